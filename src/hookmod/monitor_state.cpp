/*
 * Recognises two quick presses of Control alone in a stream of modifier changes. Each event is
 * first checked for other input since the last one, then reduced to a tap kind by comparing its
 * flags with the previous ones, and then moves the phase on; the dispatch runs when the second
 * release comes in time.
 */
#include "hookmod/monitor_state.h"

#include <limits>

namespace tavik::hookmod {
namespace {

using platform::modifier::kCapsLock;
using platform::modifier::kControl;

enum class Tap { ControlDownAlone, ControlUp, Other };

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

}  // namespace

void MonitorState::handle(const platform::ModifierChange& event) {
  using P = DoubleTapPhase;
  const std::uint64_t now = event.time_ms;
  const std::uint32_t flags = event.flags;

  // A key or mouse button pressed since the last change.
  if (event.press_count != input_counter_) {
    input_counter_ = event.press_count;
    switch (phase_) {
      case P::FirstPress:
      case P::SecondPress:
        // With Ctrl+C the count has changed by the time Control's release arrives: the phase turns
        // Tainted here, and the same event then takes it to Idle without a tap.
        phase_ = P::Tainted;
        break;
      case P::AwaitingSecondPress:
        phase_ = P::Idle;
        break;
      case P::Idle:
      case P::Tainted:
        break;
    }
  }

  const std::uint32_t changed = flags ^ last_flags_;
  const bool other_pressed = (flags & ~last_flags_ & kOtherModifiers) != 0;
  if ((changed & kControl) == 0 && (changed & kCapsLock) == 0 && !other_pressed) {
    // Releasing Shift, Option, Command or Function changes nothing.
    last_flags_ = flags;
    return;
  }

  Tap tap = Tap::Other;
  if ((changed & kControl) != 0 && (flags & kControl) == 0) {
    tap = Tap::ControlUp;
  } else if ((changed & kControl) != 0 && (flags & kOtherModifiers) == 0) {
    // Control pressed while another modifier is held stays Other, so no tap begins.
    tap = Tap::ControlDownAlone;
  }

  if (phase_ == P::AwaitingSecondPress && now > deadline_ms_) {
    // Too late for a second press, but a lone Control press can begin a new pair.
    phase_ = tap == Tap::ControlDownAlone ? P::FirstPress : P::Idle;
    last_flags_ = flags;
    return;
  }

  bool fire = false;
  switch (phase_) {
    case P::Idle:
      if (tap == Tap::ControlDownAlone) phase_ = P::FirstPress;
      break;
    case P::FirstPress:
      if (tap == Tap::ControlUp) {
        phase_ = P::AwaitingSecondPress;
        // A release at 1000 with an interval of 300 gives 1300; the second press and its release
        // must both come by then.
        deadline_ms_ = saturating_add(now, interval_ms_);
      } else if (tap == Tap::Other) {
        phase_ = P::Tainted;
      }
      break;
    case P::Tainted:
      if (tap == Tap::ControlUp) phase_ = P::Idle;
      break;
    case P::AwaitingSecondPress:
      if (tap == Tap::ControlDownAlone) {
        phase_ = P::SecondPress;
      } else if (tap == Tap::Other) {
        phase_ = P::Idle;
      }
      break;
    case P::SecondPress:
      if (tap == Tap::ControlUp) {
        if (now <= deadline_ms_) {
          phase_ = P::Idle;
          fire = true;
        } else {
          // The late release counts as the first tap of a new pair: at 1350 the wait runs to 1650.
          phase_ = P::AwaitingSecondPress;
          deadline_ms_ = saturating_add(now, interval_ms_);
        }
      } else if (tap == Tap::Other) {
        phase_ = P::Tainted;
      }
      break;
  }
  last_flags_ = flags;
  // Runs last, with phase and flags already settled for the next event.
  if (fire && dispatch_) dispatch_();
}

}  // namespace tavik::hookmod
