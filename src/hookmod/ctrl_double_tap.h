// The Control double-tap trigger: the hook (a modifier monitor feeding a
// MonitorState) and the runtime that turns it on and off from the settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "hookmod/monitor_state.h"
#include "platform/modifier_monitor.h"

namespace tavik::hookmod {

class HookError {
 public:
  enum class Kind { NotMainThread, MonitorInstall };

  static HookError not_main_thread() { return HookError(Kind::NotMainThread, {}, {}); }
  // `which` is "global" or "local"; `reason` is the platform's explanation
  // (may be empty).
  static HookError monitor_install(std::string which, std::string reason) {
    return HookError(Kind::MonitorInstall, std::move(which), std::move(reason));
  }

  Kind kind() const { return kind_; }
  std::string message() const;

 private:
  HookError(Kind kind, std::string which, std::string reason)
      : kind_(kind), which_(std::move(which)), reason_(std::move(reason)) {}
  Kind kind_;
  std::string which_;
  std::string reason_;
};

// The installed monitor with its state. Destroying it on the main thread
// removes the monitor; elsewhere the monitor is left installed but inert.
class CtrlDoubleTapHook {
 public:
  // `on_main_thread` tells whether the calling thread is the main thread.
  static std::expected<std::unique_ptr<CtrlDoubleTapHook>, HookError> spawn_with_interval(
      platform::ModifierMonitors* monitors, std::function<bool()> on_main_thread,
      std::uint64_t interval_ms, Dispatch dispatch);

  CtrlDoubleTapHook(const CtrlDoubleTapHook&) = delete;
  CtrlDoubleTapHook& operator=(const CtrlDoubleTapHook&) = delete;
  ~CtrlDoubleTapHook();

  // The recogniser, for tests.
  const MonitorState& state() const { return *state_; }

 private:
  CtrlDoubleTapHook() = default;
  std::shared_ptr<std::atomic<bool>> active_;
  std::shared_ptr<MonitorState> state_;
  std::unique_ptr<platform::ModifierMonitor> monitor_;
  std::function<bool()> on_main_thread_;
};

struct DoubleTapStatus {
  enum class Kind { Active, Disabled, Error };
  Kind kind = Kind::Disabled;
  std::string error;  // Error only: the HookError message

  bool operator==(const DoubleTapStatus&) const = default;
};

// Builds a hook for an interval and a dispatch.
using HookSpawner = std::function<std::expected<std::unique_ptr<CtrlDoubleTapHook>, HookError>(
    std::uint64_t interval_ms, Dispatch dispatch)>;

// One per run, behind its mutex ("ctrl double-tap runtime poisoned"), held for
// the whole of an apply.
struct CtrlDoubleTapRuntime {
  std::mutex mutex;
  DoubleTapStatus status;
  std::uint16_t interval_ms = 300;
  bool requested = false;
  std::unique_ptr<CtrlDoubleTapHook> hook;

  // Turns the trigger on or off. The interval is clamped to 150..800. An
  // active trigger asked again with the same interval keeps its hook (and its
  // state); a changed interval reinstalls it. The dispatch is kept by a new
  // hook or dropped.
  const DoubleTapStatus& apply(bool enabled, std::uint16_t interval, Dispatch dispatch,
                               const HookSpawner& spawn);
};

std::uint16_t clamp_interval(std::uint16_t interval);

}  // namespace tavik::hookmod
