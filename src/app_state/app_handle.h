#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app_state/state_registry.h"
#include "shell/shell.h"

namespace tavik::clipboard {
class PasteboardAccess;
}
namespace tavik::paste {
class PastePrimitives;
}
namespace tavik::window {
class Launcher;
}
namespace tavik::autostart {
class LoginItemService;
}
namespace tavik::platform {
class ModifierMonitors;
}

namespace tavik::app {

// The desktop services and the launcher that the commands act through; each
// is null where the program (or a test) runs without it.
struct AppServices {
  std::shared_ptr<clipboard::PasteboardAccess> pasteboard;
  std::shared_ptr<paste::PastePrimitives> primitives;
  window::Launcher* launcher = nullptr;
  std::shared_ptr<autostart::LoginItemService> login_items;
  std::shared_ptr<platform::ModifierMonitors> modifier_monitors;
};

// What commands and event handlers reach the running application through:
// its shell (windows, events, main-thread posting), its shared state and its
// services.
class AppHandle {
 public:
  explicit AppHandle(shell::Shell& shell) : shell_(shell) {}
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;

  shell::Shell& shell() { return shell_; }
  StateRegistry& state() { return state_; }
  AppServices& services() { return services_; }

  // Broadcasts an event to every window, from any thread. A failure to
  // deliver is dropped: no emitter reacts to it.
  void emit(std::string_view event, const shell::Json& payload) {
    (void)shell_.emit(std::string(event), payload);
  }

 private:
  shell::Shell& shell_;
  StateRegistry state_;
  AppServices services_;
};

}  // namespace tavik::app
