/*
 * Installs a modifier monitor that feeds a MonitorState, and switches it on and off as the
 * settings ask. The runtime owns at most one hook and makes it through the spawner it is given.
 * The monitor's callback shares the active flag and the state with the hook, so both last as long
 * as either needs them.
 */
#include "hookmod/ctrl_double_tap.h"

#include <algorithm>
#include <cstdio>

namespace tavik::hookmod {

std::string HookError::message() const {
  switch (kind_) {
    case Kind::NotMainThread:
      return "Control double-tap monitors must be installed on the main thread";
    case Kind::MonitorInstall: {
      std::string text = "failed to install Control double-tap " + which_ + " monitor";
      if (!reason_.empty()) text += ": " + reason_;
      return text;
    }
  }
  return {};
}

std::expected<std::unique_ptr<CtrlDoubleTapHook>, HookError> CtrlDoubleTapHook::spawn_with_interval(
    platform::ModifierMonitors* monitors, std::function<bool()> on_main_thread,
    std::uint64_t interval_ms, Dispatch dispatch) {
  if (!on_main_thread || !on_main_thread()) return std::unexpected(HookError::not_main_thread());
  if (monitors == nullptr) {
    return std::unexpected(
        HookError::monitor_install("global", "this desktop has no modifier monitor"));
  }
  std::unique_ptr<CtrlDoubleTapHook> hook(new CtrlDoubleTapHook());
  hook->on_main_thread_ = std::move(on_main_thread);
  hook->active_ = std::make_shared<std::atomic<bool>>(true);
  hook->state_ = std::make_shared<MonitorState>(std::move(dispatch), 0, interval_ms);
  // The monitor sees the changes going to other applications and to our own
  // windows alike, so one monitor stands for both.
  auto installed = monitors->install(
      [active = hook->active_, state = hook->state_](const platform::ModifierChange& change) {
        // A call that comes after the hook is gone finds the flag false and does nothing.
        if (active->load()) state->handle(change);
      });
  if (!installed) return std::unexpected(HookError::monitor_install("global", installed.error()));
  hook->monitor_ = std::move(*installed);
  // Starts from the monitor's present count, so earlier presses are not taken for a key pressed
  // between taps.
  hook->state_->set_input_counter(hook->monitor_->press_count());
  return hook;
}

CtrlDoubleTapHook::~CtrlDoubleTapHook() {
  if (active_) active_->store(false);
  // Off the main thread the monitor is given up without running its destructor; its callback stays
  // installed, silenced by the flag above.
  if (monitor_ && on_main_thread_ && !on_main_thread_()) {
    std::fprintf(stderr, "Control double-tap monitors leaked: dropped outside the main thread\n");
    (void)monitor_.release();
  }
}

std::uint16_t clamp_interval(std::uint16_t interval) {
  return std::clamp<std::uint16_t>(interval, 150, 800);
}

const DoubleTapStatus& CtrlDoubleTapRuntime::apply(bool enabled, std::uint16_t interval,
                                                   Dispatch dispatch, const HookSpawner& spawn) {
  const std::uint16_t clamped = clamp_interval(interval);
  const std::uint16_t previous = interval_ms;
  interval_ms = clamped;
  if (!enabled) {
    hook.reset();
    requested = false;
    status = {DoubleTapStatus::Kind::Disabled, {}};
    return status;
  }
  // Compared after clamping: with 150 active, a request for 100 also becomes 150 and keeps the
  // hook.
  if (hook && clamped == previous && requested && status.kind == DoubleTapStatus::Kind::Active) {
    return status;
  }
  // The old hook goes before the new one is made, so the runtime never has two watching at once.
  hook.reset();
  requested = true;
  auto spawned = spawn(clamped, std::move(dispatch));
  if (spawned) {
    hook = std::move(*spawned);
    status = {DoubleTapStatus::Kind::Active, {}};
  } else {
    // The hook stays empty and the status is not Active, so the next enabled apply tries again
    // even with the same interval.
    status = {DoubleTapStatus::Kind::Error, spawned.error().message()};
  }
  return status;
}

}  // namespace tavik::hookmod
