#pragma once

#include <string_view>

#include "app/state_registry.h"
#include "commands/json.h"

namespace tavik::app {

// What commands and event handlers reach the running application through:
// its shared state and its event broadcast.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual StateRegistry& state() = 0;

  // Broadcasts an event to every window, from any thread. A failure to
  // deliver is dropped: no emitter reacts to it.
  virtual void emit(std::string_view event, const commands::Json& payload) = 0;
};

}  // namespace tavik::app
