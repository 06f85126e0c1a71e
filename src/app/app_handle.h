#pragma once

#include <string>
#include <string_view>

#include "app/state_registry.h"
#include "commands/json.h"
#include "shell/shell.h"

namespace tavik::app {

// What commands and event handlers reach the running application through:
// its shell (windows, events, main-thread posting) and its shared state.
class AppHandle {
 public:
  explicit AppHandle(shell::Shell& shell) : shell_(shell) {}
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;

  shell::Shell& shell() { return shell_; }
  StateRegistry& state() { return state_; }

  // Broadcasts an event to every window, from any thread. A failure to
  // deliver is dropped: no emitter reacts to it.
  void emit(std::string_view event, const commands::Json& payload) {
    (void)shell_.emit(std::string(event), payload);
  }

 private:
  shell::Shell& shell_;
  StateRegistry state_;
};

}  // namespace tavik::app
