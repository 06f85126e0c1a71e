// Running applications: which one is in front, this program's own identity,
// and bringing another application to the front.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavik::platform {

struct FrontmostApp {
  std::int32_t pid = 0;  // above 0 for a real application, 0 when unknown
  // The application's identifier as history records it as a copy's source
  // (a bundle identifier, or on X11 the program name); nullopt when it has none.
  std::optional<std::string> app_id;
};

enum class ActivationResult {
  Activated,   // the request was accepted (nothing waits for it to take effect)
  NotRunning,  // no such process, or it has ended
  Rejected,    // the window system refused the request
};

class Workspace {
 public:
  virtual ~Workspace() = default;

  // The application in front, or nullopt when there is none. Any thread.
  virtual std::optional<FrontmostApp> frontmost_app() = 0;

  // This program's own identifier (compared with FrontmostApp::app_id) and
  // process identifier.
  virtual std::optional<std::string> self_app_id() = 0;
  virtual std::int32_t self_pid() = 0;

  // Whether a process with this identifier runs and has windows to activate.
  virtual bool is_running(std::int32_t pid) = 0;

  // Asks the window system to bring the application's front window forward and
  // give it the keyboard focus. Main thread.
  virtual ActivationResult activate(std::int32_t pid) = 0;
};

}  // namespace tavik::platform
