// Recognises a double tap of Control in the stream of modifier changes: two
// presses and releases of Control alone, the second press no later than the
// interval after the first release, with no key, mouse button or other
// modifier involved.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/modifier_monitor.h"

namespace tavik::hookmod {

enum class DoubleTapPhase { Idle, FirstPress, Tainted, AwaitingSecondPress, SecondPress };

// The modifiers other than Control and Caps Lock: Shift, Option, Command and
// Function.
inline constexpr std::uint32_t kOtherModifiers =
    platform::modifier::kShift | platform::modifier::kOption | platform::modifier::kCommand |
    platform::modifier::kFunction;

// Runs when a double tap is recognised.
using Dispatch = std::function<void()>;

// One per installed hook; entered only on the main thread, never re-entrantly.
// Handling an event allocates nothing.
class MonitorState {
 public:
  MonitorState(Dispatch dispatch, std::uint64_t input_counter, std::uint64_t interval_ms)
      : dispatch_(std::move(dispatch)), input_counter_(input_counter), interval_ms_(interval_ms) {}

  void handle(const platform::ModifierChange& event);

  DoubleTapPhase phase() const { return phase_; }
  std::uint64_t deadline_ms() const { return deadline_ms_; }
  void set_input_counter(std::uint64_t counter) { input_counter_ = counter; }

 private:
  Dispatch dispatch_;
  DoubleTapPhase phase_ = DoubleTapPhase::Idle;
  std::uint64_t deadline_ms_ = 0;
  std::uint32_t last_flags_ = 0;
  std::uint64_t input_counter_;
  std::uint64_t interval_ms_;
};

}  // namespace tavik::hookmod
