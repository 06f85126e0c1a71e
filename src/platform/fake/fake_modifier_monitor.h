// In-memory modifier monitors for tests: installs and removals are counted,
// and the test plays modifier changes into the installed monitor.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/modifier_monitor.h"

namespace tavik::platform::fake {

class FakeModifierMonitors : public ModifierMonitors {
 public:
  std::expected<std::unique_ptr<ModifierMonitor>, std::string> install(
      ModifierChangeHandler handler) override;

  // Plays one change into the live monitor (nothing when none is installed).
  void play(const ModifierChange& change);
  // The press count that the live monitor reports now.
  std::uint64_t press_count = 0;

  std::optional<std::string> install_error;  // install() fails with it
  int installs = 0;
  int removals = 0;
  bool installed() const { return live_ != nullptr; }
  // Every install and removal in order ("install", "remove"); appended to
  // `log` too when a test shares one log among several fakes.
  std::vector<std::string>* log = nullptr;

 private:
  class Monitor;
  Monitor* live_ = nullptr;
};

}  // namespace tavik::platform::fake
