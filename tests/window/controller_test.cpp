/*
 * Checks how LauncherController shows, hides and unpins the launcher window, and when it changes
 * its own record of that. Each test passes in a FakeWindowPlatform, which logs every operation as
 * text, and the showing tests add FakeScreens with fixed rectangles. Comparing the whole log
 * checks both which operations ran and their order. Injected failures then show which state must
 * stay as it was when an operation does not succeed.
 */
#include "window/launcher_controller.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace tavik::window {
namespace {

using testing::FakeScreens;
using testing::FakeWindowPlatform;
using Calls = std::vector<std::string>;

// The middle value is the process id, which the fake prints in "return_focus_to(4242)".
const ForegroundTarget kTarget{0, 4242, 0};
const LauncherRequest kHotkey{LaunchTrigger::Hotkey, {}, ""};

TEST(ShowAtTarget, PlacesOnTheTargetsScreenAndRecords) {
  LauncherController c;
  FakeWindowPlatform p;
  FakeScreens screens;
  ASSERT_TRUE(c.show_at_target(kHotkey, kTarget, p, screens));
  // Size and position are each applied twice before the window is raised and shown. The x of 100
  // centres the 1200 wide launcher on the target window: 200 + 1000 / 2 - 600.
  EXPECT_EQ(p.calls, (Calls{"set_size(1200,800)", "set_position(100,49)", "set_size(1200,800)",
                            "set_position(100,49)", "on_top(true)", "show_and_focus"}));
  EXPECT_TRUE(c.visible);
  EXPECT_EQ(c.last_target, kTarget);
  EXPECT_EQ(c.last_trigger, LaunchTrigger::Hotkey);
  ASSERT_TRUE(c.last_geometry);
  EXPECT_EQ(c.last_geometry->x, 100);
  EXPECT_EQ(c.last_geometry->y, 49);
  EXPECT_EQ(c.last_geometry->scale, 1.0);
}

TEST(ShowAtTarget, WithoutTargetUsesTheMainScreen) {
  LauncherController c;
  FakeWindowPlatform p;
  FakeScreens screens;
  ASSERT_TRUE(c.show_at_target(kHotkey, std::nullopt, p, screens));
  // Here x is centred on the main area instead: (1280 - 1200) / 2 = 40.
  EXPECT_EQ(p.calls[1], "set_position(40,0)");
  EXPECT_EQ(c.last_target, std::nullopt);

  screens.main_area.reset();
  // A new fake starts with an empty log, which shows that the missing work area is noticed before
  // any window operation.
  FakeWindowPlatform untouched;
  auto r = c.show_at_target(kHotkey, std::nullopt, untouched, screens);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "monitor work area unavailable");
  EXPECT_TRUE(untouched.calls.empty());
}

TEST(ShowAtTarget, AFailedStepRecordsNothing) {
  for (const char* failing : {"set_size", "set_position", "set_always_on_top", "show_and_focus"}) {
    LauncherController c;
    // The old target and trigger differ from the ones passed in, so an early write by the failing
    // call would show up below.
    c.last_target = ForegroundTarget{0, 7, 0};
    c.last_trigger = LaunchTrigger::Tray;
    FakeWindowPlatform p;
    FakeScreens screens;
    p.failures[failing] = std::string(failing) + " failed: boom";
    auto r = c.show_at_target(kHotkey, kTarget, p, screens);
    ASSERT_FALSE(r) << failing;
    EXPECT_EQ(r.error().message(), std::string(failing) + " failed: boom");
    EXPECT_FALSE(c.visible) << failing;
    EXPECT_EQ(c.last_target, (ForegroundTarget{0, 7, 0})) << failing;
    EXPECT_EQ(c.last_trigger, LaunchTrigger::Tray) << failing;
    EXPECT_FALSE(c.last_geometry) << failing;
  }
}

TEST(HideWithPlatform, UnpinnedHidesAndForgetsTheTargetUnlessAPasteNeedsIt) {
  struct {
    HideReason reason;
    bool paste_in_progress;
    bool keeps_target;
  } cases[] = {
      {HideReason::FocusLost, false, false},
      {HideReason::FocusLost, true, true},
      {HideReason::AfterPaste, false, true},
  };
  for (const auto& k : cases) {
    LauncherController c;
    c.visible = true;
    c.last_target = kTarget;
    c.paste_in_progress = k.paste_in_progress;
    FakeWindowPlatform p;
    ASSERT_TRUE(c.hide_with_platform(p, k.reason));
    EXPECT_EQ(p.calls, (Calls{"hide", "on_top(false)"}));
    EXPECT_FALSE(c.visible);
    EXPECT_EQ(c.last_target.has_value(), k.keeps_target);
  }

  LauncherController c;
  c.visible = true;
  c.last_target = kTarget;
  FakeWindowPlatform p;
  // The hide itself succeeds and only the step after it fails, yet the launcher still counts as
  // visible and keeps its target. State is updated only after both steps.
  p.failures["set_always_on_top"] = "set_always_on_top failed: x";
  EXPECT_FALSE(c.hide_with_platform(p, HideReason::FocusLost));
  EXPECT_TRUE(c.visible);
  EXPECT_EQ(c.last_target, kTarget);
}

TEST(HideWithPlatform, PinnedShelfStaysAndStopsTakingTyping) {
  struct {
    HideReason reason;
    bool pinned_active;
    Calls calls;
  } cases[] = {
      {HideReason::FocusLost, false, {}},
      {HideReason::FocusLost, true, {"non_activating(true)"}},
      {HideReason::AfterPaste, false, {"non_activating(true)", "return_focus_to(4242)"}},
      {HideReason::AfterPaste, true, {"non_activating(true)", "return_focus_to(4242)"}},
  };
  for (const auto& k : cases) {
    LauncherController c;
    c.visible = c.pinned = true;
    c.pinned_active = k.pinned_active;
    c.last_target = kTarget;
    FakeWindowPlatform p;
    // Side-step failures are printed, never returned.
    p.failures["set_non_activating"] = "denied";
    p.failures["return_focus_to"] = "gone";
    ::testing::internal::CaptureStderr();
    // Both side steps are set to fail, and the call must still succeed, with the second step
    // running after the first has failed.
    EXPECT_TRUE(c.hide_with_platform(p, k.reason));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.calls, k.calls);
    EXPECT_TRUE(c.visible && c.pinned);
    EXPECT_FALSE(c.pinned_active);
    if (!k.calls.empty()) {
      EXPECT_NE(err.find("Pinned launcher set_non_activating failed: denied\n"), std::string::npos);
    }
    if (k.reason == HideReason::AfterPaste) {
      EXPECT_NE(err.find("Pinned launcher return_focus_to failed: gone\n"), std::string::npos);
    }
  }
}

TEST(UnpinAndHide, RestoresThePanelOnlyWhenItWasPinned) {
  LauncherController c;
  c.visible = c.pinned = c.pinned_active = true;
  FakeWindowPlatform p;
  p.failures["hide"] = "hide failed: x";
  auto r = c.unpin_and_hide(p);
  ASSERT_FALSE(r);
  // The pinned flags are cleared and the clean-up runs even though the hide failed.
  EXPECT_FALSE(c.pinned || c.pinned_active);
  // The hide failed, so the window is still on screen and visible must say so, although the pin is
  // gone.
  EXPECT_TRUE(c.visible);
  EXPECT_EQ(p.calls, (Calls{"hide", "non_activating(false)", "shape(none)"}));

  LauncherController plain;
  plain.visible = true;
  FakeWindowPlatform q;
  ASSERT_TRUE(plain.unpin_and_hide(q));
  // A launcher that was never pinned gets the same calls as an ordinary hide, with no panel
  // clean-up.
  EXPECT_EQ(q.calls, (Calls{"hide", "on_top(false)"}));
  EXPECT_FALSE(plain.visible);
}

TEST(FocusLoss, CountsOnlyForTheLatestRequestThatGainedTheFocus) {
  LauncherController c;
  FakeWindowPlatform p;
  FakeScreens screens;
  EXPECT_FALSE(c.focus_loss_is_current());
  ASSERT_TRUE(c.show_at_target(kHotkey, kTarget, p, screens));
  EXPECT_FALSE(c.focus_loss_is_current());  // not focused yet
  c.note_focus_gained();
  EXPECT_TRUE(c.focus_loss_is_current());
  // Showing again starts a new request, so the focus gained by the first one no longer counts
  // until note_focus_gained is called again.
  ASSERT_TRUE(c.show_at_target(kHotkey, kTarget, p, screens));
  EXPECT_FALSE(c.focus_loss_is_current());  // a late loss of the first showing
}

}  // namespace
}  // namespace tavik::window
