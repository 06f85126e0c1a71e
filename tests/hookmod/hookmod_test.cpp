/*
 * Feeds timed modifier changes to the state machine that recognises a double tap of Control, then
 * drives the runtime that puts a hook around it. The first tests call MonitorState directly and
 * look at which event makes the callback fire. The Runtime tests go through apply, which spawns a
 * hook on fake monitors; played changes then travel from the fake through the hook to the fired
 * counter. Times are plain numbers in milliseconds, so no test waits for a clock. The fake
 * monitors have to outlive the runtime whose hook points at them.
 */
#include <gtest/gtest.h>

#include <thread>

#include "hookmod/ctrl_double_tap.h"
#include "hookmod/monitor_state.h"
#include "platform/fake/fake_modifier_monitor.h"

namespace tavik::hookmod {
namespace {

using platform::ModifierChange;
constexpr std::uint32_t C = platform::modifier::kControl;
constexpr std::uint32_t S = platform::modifier::kShift;
constexpr std::uint32_t L = platform::modifier::kCapsLock;
constexpr std::uint32_t F = platform::modifier::kFunction;

// A double tap fires on the second release, so fires_at holds the index of a release.
TEST(MonitorState, RecognisesTheDoubleTapExactlyAsTheTableSays) {
  struct Case {
    const char* name;
    std::vector<ModifierChange> events;  // {time ms, flags, press count}
    std::vector<int> fires_at;           // indices of the events that fire
  };
  // The interval is 300 ms, counted from the first release. A release at 50 sets the deadline to
  // 350: a second release at 350 still fires, one at 351 does not and becomes the first release of
  // a new wait. The third number is a running count of key and button presses, so a count that
  // changes during or between taps means something else was pressed, and the sequence is spoiled.
  const Case cases[] = {
      {"two taps within the interval", {{0, C, 0}, {50, 0, 0}, {200, C, 0}, {250, 0, 0}}, {3}},
      {"second release exactly at the deadline",
       {{0, C, 0}, {50, 0, 0}, {340, C, 0}, {350, 0, 0}},
       {3}},
      {"second press 350 ms after the first release is a new first press; one more tap fires",
       {{0, C, 0}, {50, 0, 0}, {400, C, 0}, {450, 0, 0}, {500, C, 0}, {550, 0, 0}},
       {5}},
      {"second release after the deadline starts a new wait; a third tap within it fires",
       {{0, C, 0}, {50, 0, 0}, {300, C, 0}, {351, 0, 0}, {600, C, 0}, {640, 0, 0}},
       {5}},
      {"Control+C spoils the sequence; the next tap is only a first tap",
       {{0, C, 0}, {100, 0, 1}, {200, C, 1}, {250, 0, 1}, {300, C, 1}, {350, 0, 1}},
       {5}},
      {"a key or click between the taps makes the second a first tap",
       {{0, C, 0}, {50, 0, 0}, {150, C, 1}, {200, 0, 1}, {250, C, 1}, {300, 0, 1}},
       {5}},
      {"Control pressed while Shift is held",
       {{0, S, 0}, {50, S | C, 0}, {100, S, 0}, {150, 0, 0}, {200, C, 0}, {250, 0, 0}},
       {}},
      {"Shift pressed while Control is held; releasing it changes nothing",
       {{0, C, 0}, {50, C | S, 0}, {100, C, 0}, {150, 0, 0}, {200, C, 0}, {250, 0, 0}},
       {}},
      {"Shift pressed between the taps",
       {{0, C, 0}, {50, 0, 0}, {100, S, 0}, {120, 0, 0}, {150, C, 0}, {200, 0, 0}},
       {}},
      {"Function held during a tap spoils it",
       {{0, F, 0}, {10, F | C, 0}, {50, F, 0}, {60, 0, 0}, {100, C, 0}, {150, 0, 0}},
       {}},
      {"Caps Lock toggled between the taps goes back to Idle",
       {{0, C, 0}, {50, 0, 0}, {100, L, 0}, {150, L | C, 0}, {200, L, 0}},
       {}},
      {"Caps Lock held on does not spoil a double tap",
       {{0, L, 0}, {10, L | C, 0}, {50, L, 0}, {100, L | C, 0}, {150, L, 0}},
       {4}},
      {"four quick taps are two double taps",
       {{0, C, 0},
        {50, 0, 0},
        {100, C, 0},
        {150, 0, 0},
        {200, C, 0},
        {250, 0, 0},
        {300, C, 0},
        {350, 0, 0}},
       {3, 7}},
      {"a repeated change with the same flags is ignored",
       {{0, C, 0}, {20, C, 0}, {50, 0, 0}, {60, 0, 0}, {200, C, 0}, {250, 0, 0}},
       {5}},
      {"Control held long is still one tap",
       {{0, C, 0}, {5000, 0, 0}, {5100, C, 0}, {5150, 0, 0}},
       {3}},
  };
  for (const auto& c : cases) {
    int fired = 0;
    // A new state for each case, so nothing carries over from the row before.
    MonitorState state([&] { ++fired; }, 0, 300);
    std::vector<int> fires;
    for (std::size_t i = 0; i < c.events.size(); ++i) {
      // Comparing the counter before and after the call ties a firing to the event that caused it,
      // so a case fails also when it fires at the wrong moment.
      const int before = fired;
      state.handle(c.events[i]);
      if (fired != before) fires.push_back(static_cast<int>(i));
    }
    EXPECT_EQ(fires, c.fires_at) << c.name;
  }
}

// The release at top - 50 plus 300 would wrap round to 249, long past already, and the second tap
// could not fire. Held at the maximum, the deadline still lies after the release at top - 10.
TEST(MonitorState, TheDeadlineSaturatesInsteadOfWrapping) {
  int fired = 0;
  MonitorState state([&] { ++fired; }, 0, 300);
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  state.handle({top - 100, C, 0});
  state.handle({top - 50, 0, 0});
  EXPECT_EQ(state.deadline_ms(), top);
  state.handle({top - 20, C, 0});
  state.handle({top - 10, 0, 0});
  EXPECT_EQ(fired, 1);
}

class Runtime : public ::testing::Test {
 protected:
  // Applies settings as the program would, but with a spawner that uses the fake monitors. The
  // spawner receives the interval from the runtime and passes it on unchanged, and it counts as
  // the main thread the one that built the fixture.
  const DoubleTapStatus& apply(bool enabled, std::uint16_t interval) {
    const HookSpawner spawn = [this](std::uint64_t ms, Dispatch dispatch) {
      return CtrlDoubleTapHook::spawn_with_interval(
          &monitors, [this] { return std::this_thread::get_id() == main_; }, ms,
          std::move(dispatch));
    };
    return runtime.apply(
        enabled, interval, [this] { ++fired; }, spawn);
  }
  // One clean tap of 20 ms. Press and release carry the same press count, so the tap itself does
  // not look like a key combination.
  void tap(std::uint64_t at) {
    monitors.play({at, C, monitors.press_count});
    monitors.play({at + 20, 0, monitors.press_count});
  }

  std::thread::id main_ = std::this_thread::get_id();
  // Declared before runtime, so it is destroyed after it: the hook keeps a pointer to these
  // monitors.
  platform::fake::FakeModifierMonitors monitors;
  CtrlDoubleTapRuntime runtime;
  int fired = 0;
};

TEST_F(Runtime, TurnsTheHookOnAndOffWithAClampedInterval) {
  EXPECT_EQ(runtime.status.kind, DoubleTapStatus::Kind::Disabled);
  EXPECT_EQ(apply(true, 100).kind, DoubleTapStatus::Kind::Active);
  // The interval is raised to the minimum of 150, and the taps show that the hook uses it. The
  // first release is at 20 and the second at 160, 140 ms later: within 150, but too late for the
  // 100 asked for.
  EXPECT_EQ(runtime.interval_ms, 150);
  tap(0);
  tap(140);  // the second tap ends 140 ms after the first release
  EXPECT_EQ(fired, 1);

  EXPECT_EQ(apply(true, 1000).kind, DoubleTapStatus::Kind::Active);
  // Lowered to the maximum of 800. The changed interval replaces the hook, hence a second install
  // and one removal.
  EXPECT_EQ(runtime.interval_ms, 800);
  EXPECT_EQ(monitors.installs, 2);
  EXPECT_EQ(monitors.removals, 1);

  EXPECT_EQ(apply(false, 1000).kind, DoubleTapStatus::Kind::Disabled);
  EXPECT_FALSE(monitors.installed());
  EXPECT_FALSE(runtime.requested);
  // These two taps are close enough to fire if a hook were still listening.
  tap(5000);
  tap(5100);
  EXPECT_EQ(fired, 1);
}

TEST_F(Runtime, SameSettingsKeepTheRunningStateAChangedIntervalStartsAfresh) {
  monitors.press_count = 7;  // presses before the hook started are no news to it
  apply(true, 300);
  tap(0);
  tap(100);
  EXPECT_EQ(fired, 1);

  tap(1000);
  apply(true, 300);  // mid-sequence: the hook and its state are kept
  EXPECT_EQ(monitors.installs, 1);
  EXPECT_EQ(runtime.hook->state().phase(), DoubleTapPhase::AwaitingSecondPress);
  // Completes the sequence begun at 1000, which works only if the second apply left the state
  // alone.
  tap(1100);
  EXPECT_EQ(fired, 2);

  tap(2000);
  apply(true, 400);
  EXPECT_EQ(monitors.installs, 2);
  EXPECT_EQ(runtime.hook->state().phase(), DoubleTapPhase::Idle);
  // The old hook would have fired here, since its wait from the release at 2020 ran until 2320.
  tap(2100);  // only a first tap for the new hook
  EXPECT_EQ(fired, 2);
}

TEST_F(Runtime, AFailedInstallIsReportedAndTriedAgainNextTime) {
  monitors.install_error = "the X server has no XInput extension";
  // A copy, because apply returns a reference and is called again below.
  const auto status = apply(true, 300);
  EXPECT_EQ(status.kind, DoubleTapStatus::Kind::Error);
  EXPECT_EQ(status.error,
            "failed to install Control double-tap global monitor: the X server has no XInput "
            "extension");
  // The wish to have the hook on is kept although there is no hook. That is why the same settings
  // applied again make a new attempt and are not taken as unchanged.
  EXPECT_TRUE(runtime.requested);
  EXPECT_EQ(runtime.hook, nullptr);
  monitors.install_error.reset();
  EXPECT_EQ(apply(true, 300).kind, DoubleTapStatus::Kind::Active);
  EXPECT_EQ(monitors.installs, 1);
}

TEST_F(Runtime, OffTheMainThreadNothingIsInstalledAndNothingRemoved) {
  // Joined at once, so the threads never touch the runtime at the same time.
  std::thread([&] {
    EXPECT_EQ(apply(true, 300).error,
              "Control double-tap monitors must be installed on the main thread");
  }).join();
  EXPECT_FALSE(monitors.installed());

  apply(true, 300);
  ::testing::internal::CaptureStderr();
  // The hook is destroyed away from the main thread, where it may not remove its monitors. It says
  // so on stderr and leaves them installed, and the taps below reach them without firing.
  std::thread([&] { runtime.hook.reset(); }).join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Control double-tap monitors leaked: dropped outside the main thread\n");
  // Left installed, but inert.
  EXPECT_TRUE(monitors.installed());
  tap(0);
  tap(100);
  EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace tavik::hookmod
