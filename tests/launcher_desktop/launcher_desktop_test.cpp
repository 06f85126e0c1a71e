// The launcher under openbox: the launch hotkey, focus loss, a held hotkey,
// a second launch, the focus hand-back after a pick and the pinned shelf.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <thread>

#include "desktop_support.h"
#include "launcher_rig.h"
#include "window/geometry.h"

namespace tavik::launcher_test {
namespace {

using namespace tavik::desktop_test;

// A recording GTK window of the test fixtures, waited for until it is mapped.
class Target : public RecordingWindow {
 public:
  Target(const std::string& name, std::vector<std::string> extra, LauncherRig& rig)
      : RecordingWindow(name, std::move(extra)) {
    EXPECT_TRUE(rig.pump_until([&] { return ready(); }, 10s)) << name;
  }
  unsigned long xid() const { return window(); }
};

void xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  ASSERT_TRUE(run(args).has_value()) << args[1];
}

class LauncherDesktop : public ::testing::Test {
 protected:
  // A dock reserving the top 40 pixels, and the application the user works in.
  void start_target(std::vector<std::string> geometry = {"--geometry", "1200x700+300+200"}) {
    dock_ = std::make_unique<Target>("dock",
                                     std::vector<std::string>{"--type", "dock", "--strut-top", "40",
                                                              "--geometry", "1920x40+0+0"},
                                     rig_);
    target_ = std::make_unique<Target>("editor", geometry, rig_);
    (void)rig_.workspace().activate(target_->pid());
    ASSERT_TRUE(rig_.pump_until([&] { return rig_.active_window() == target_->xid(); }))
        << "the target window never became active";
  }
  void press_hotkey() { xdotool({"key", "super+shift+space"}); }
  void show_by_hotkey() {
    press_hotkey();
    ASSERT_TRUE(rig_.pump_until([&] { return rig_.launcher_focused(); }))
        << "the launcher did not come up focused";
  }

  LauncherRig rig_;
  std::unique_ptr<Target> dock_, target_;
};

TEST_F(LauncherDesktop, HotkeyShowsTheLauncherOverTheTargetAndHidesItAgain) {
  start_target();
  show_by_hotkey();
  const auto target = window::target_for_pid(target_->pid());
  EXPECT_EQ(rig_.controller().last_target, target);

  auto work_area = rig_.screens().monitor_work_area_for_target(target.process_id);
  ASSERT_TRUE(work_area);
  EXPECT_EQ(work_area->y, 40);  // below the dock's strut
  auto expected = window::launcher_window_geometry(
      *work_area, rig_.screens().window_rect_for_target(target.process_id), 1.0);
  ASSERT_TRUE(rig_.pump_until([&] {
    auto box = rig_.launcher_box();
    return box == WindowBox{expected.x, expected.y, int(expected.width), int(expected.height)};
  })) << "placed at "
      << rig_.launcher_box().x << "," << rig_.launcher_box().y << ", expected " << expected.x << ","
      << expected.y;

  press_hotkey();
  EXPECT_TRUE(rig_.pump_until([&] { return !rig_.launcher_mapped(); }));
  EXPECT_FALSE(rig_.controller().visible);
  // The press's keyboard grab did not count as losing the focus (which would
  // have hidden the launcher and let the press show it once more).
  EXPECT_EQ(rig_.controller().focus_requests(), 1u);
  // A second round works the same way, and the window manager, which dropped
  // the panel's states when it was withdrawn, has them again.
  show_by_hotkey();
  auto states = [&] {
    return run({"xprop", "-id", std::to_string(rig_.launcher_xid()), "_NET_WM_STATE",
                "_NET_WM_DESKTOP"})
        .value_or("");
  };
  EXPECT_TRUE(rig_.pump_until([&] {
    const auto s = states();
    return s.find("_NET_WM_STATE_ABOVE") != std::string::npos &&
           s.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos &&
           s.find("_NET_WM_STATE_SKIP_PAGER") != std::string::npos &&
           s.find("4294967295") != std::string::npos;
  })) << states();
}

TEST_F(LauncherDesktop, HotkeyWorksWithNumLockAndCapsLockOn) {
  start_target();
  xdotool({"key", "Num_Lock", "Caps_Lock"});
  show_by_hotkey();
  press_hotkey();
  EXPECT_TRUE(rig_.pump_until([&] { return !rig_.launcher_mapped(); }));
  xdotool({"key", "Num_Lock", "Caps_Lock"});
}

TEST_F(LauncherDesktop, ACombinationTakenByAnotherApplicationIsReported) {
  // Another client holds Control+Alt+K.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const KeyCode k = XKeysymToKeycode(other, XK_k);
  XGrabKey(other, k, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync,
           GrabModeAsync);
  XSync(other, False);

  const shell::Shortcut shortcut{shell::kControl | shell::kAlt, "KeyK"};
  auto taken = rig_.shell().register_shortcut(shortcut);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().message(), "Control+Alt+KeyK is already taken by another application");

  XCloseDisplay(other);  // lets the combination go
  EXPECT_TRUE(rig_.shell().register_shortcut(shortcut));
  EXPECT_TRUE(rig_.shell().unregister_shortcut(shortcut));
}

TEST_F(LauncherDesktop, AClickIntoTheTargetHidesTheLauncher) {
  start_target({"--geometry", "1900x900+0+100"});
  show_by_hotkey();
  const auto box = rig_.launcher_box();
  ASSERT_GT(box.x, 150) << "the launcher covers the place to click";
  xdotool({"mousemove", "80", "600", "click", "1"});
  EXPECT_TRUE(rig_.pump_until([&] { return !rig_.launcher_mapped(); }));
  EXPECT_FALSE(rig_.controller().visible);
  EXPECT_TRUE(rig_.pump_until([&] { return rig_.active_window() == target_->xid(); }));
}

TEST_F(LauncherDesktop, HoldingTheHotkeyTogglesOnce) {
  start_target();
  xdotool({"keydown", "super+shift+space"});
  // While the keys are held the keyboard stays grabbed: the launcher is up and
  // active, and takes the keyboard when they are let go.
  ASSERT_TRUE(rig_.pump_until(
      [&] { return rig_.launcher_mapped() && rig_.active_window() == rig_.launcher_xid(); }));
  // The held keys auto-repeat meanwhile; none of the repeats may toggle.
  EXPECT_FALSE(rig_.pump_until([&] { return !rig_.launcher_mapped(); }, 1500ms));
  xdotool({"keyup", "super+shift+space"});
  ASSERT_TRUE(rig_.pump_until([&] { return rig_.launcher_focused(); }));
  EXPECT_FALSE(rig_.pump_until([&] { return !rig_.launcher_focused(); }, 500ms));
}

TEST_F(LauncherDesktop, ASecondLaunchTogglesTheLauncher) {
  start_target();
  auto second_launch = [&] {
    // The shell hands a second launch over on a thread of its own.
    std::thread([&] {
      window::LauncherRequest request{window::LaunchTrigger::SingleInstanceSignal, {"--x"}, "/"};
      (void)rig_.shell().emit("show-launcher-requested", window::to_json(request));
    }).join();
  };
  second_launch();
  ASSERT_TRUE(rig_.pump_until([&] { return rig_.launcher_focused(); }));
  EXPECT_EQ(rig_.controller().last_trigger, window::LaunchTrigger::SingleInstanceSignal);
  second_launch();
  EXPECT_TRUE(rig_.pump_until([&] { return !rig_.launcher_mapped(); }));
}

TEST_F(LauncherDesktop, AfterAPickTheTargetHasTheKeyboardAgain) {
  start_target();
  show_by_hotkey();
  {
    // What a pick does before its keystroke: hide for the paste, bring the
    // target back.
    auto platform = rig_.launcher().main_window_platform();
    std::lock_guard lock(rig_.launcher().controller_state().mutex);
    ASSERT_TRUE(rig_.controller().hide_with_platform(*platform, window::HideReason::AfterPaste));
    ASSERT_TRUE(rig_.controller().last_target);
    EXPECT_EQ(rig_.workspace().activate(int(rig_.controller().last_target->process_id)),
              platform::ActivationResult::Activated);
  }
  ASSERT_TRUE(rig_.pump_until([&] { return rig_.active_window() == target_->xid(); }));
  xdotool({"type", "--delay", "20", "picked"});
  EXPECT_TRUE(rig_.pump_until([&] { return !target_->lines("text picked").empty(); }))
      << "the target did not receive the keystrokes";
  EXPECT_FALSE(rig_.launcher_mapped());
}

TEST_F(LauncherDesktop, PinnedShelfLeavesTheTargetFocusedAndTakesTheDigits) {
  start_target();
  show_by_hotkey();
  ASSERT_EQ(rig_.launcher().set_launcher_pinned(true), true);
  const auto geometry = *rig_.controller().last_geometry;
  const auto shape = window::pinned_shape(geometry);
  const WindowBox shelf{geometry.x + shape.x, geometry.y + shape.y, int(shape.width),
                        int(shape.height)};
  ASSERT_TRUE(rig_.pump_until([&] { return rig_.launcher_box() == shelf; }))
      << "the shelf is at " << rig_.launcher_box().x << "," << rig_.launcher_box().y << " "
      << rig_.launcher_box().width << "x" << rig_.launcher_box().height;
  ASSERT_TRUE(rig_.pump_until([&] { return rig_.active_window() == target_->xid(); }))
      << "the target did not get the keyboard back";

  // A click on the shelf leaves the keyboard with the target.
  xdotool({"mousemove", std::to_string(shelf.x + shelf.width / 2),
           std::to_string(shelf.y + shelf.height / 2), "click", "1"});
  EXPECT_FALSE(rig_.pump_until([&] { return rig_.active_window() != target_->xid(); }, 700ms));
  EXPECT_TRUE(rig_.launcher_mapped());

  xdotool({"key", "ctrl+alt+2"});
  ASSERT_TRUE(rig_.pump_until([&] { return !rig_.events("shelf-digit-pressed").empty(); }));
  EXPECT_EQ(rig_.events("shelf-digit-pressed").front(), (shell::Json{{"digit", 2}}));

  // Unpinning hides the launcher and gives Control+Alt+digits back to the
  // application in front.
  ASSERT_EQ(rig_.launcher().set_launcher_pinned(false), false);
  EXPECT_TRUE(rig_.pump_until([&] { return !rig_.launcher_mapped(); }));
  ASSERT_TRUE(rig_.pump_until([&] { return rig_.active_window() == target_->xid(); }));
  xdotool({"key", "ctrl+alt+3"});
  EXPECT_TRUE(rig_.pump_until([&] { return !target_->lines("key 3 ").empty(); }))
      << "Control+Alt+3 did not reach the target";
  EXPECT_EQ(rig_.events("shelf-digit-pressed").size(), 1u);
}

TEST_F(LauncherDesktop, TypingIntoTheShelfAndTheHotkeyWhilePinned) {
  start_target();
  show_by_hotkey();
  ASSERT_EQ(rig_.launcher().set_launcher_pinned(true), true);
  ASSERT_TRUE(rig_.pump_until([&] { return rig_.active_window() == target_->xid(); }));

  // Clicking into the shelf to type takes the keyboard; ending it gives it back.
  ASSERT_TRUE(rig_.launcher().activate_pinned_launcher());
  ASSERT_TRUE(rig_.pump_until([&] { return rig_.launcher_focused(); }));
  rig_.launcher().release_pinned_launcher();
  ASSERT_TRUE(rig_.pump_until([&] { return rig_.active_window() == target_->xid(); }));

  // While typing into the shelf, the hotkey turns it back into the launcher:
  // the focus loss of the shelf that was hidden arrives after the new showing
  // and must not hide it.
  ASSERT_TRUE(rig_.launcher().activate_pinned_launcher());
  ASSERT_TRUE(rig_.pump_until([&] { return rig_.launcher_focused(); }));
  press_hotkey();
  ASSERT_TRUE(rig_.pump_until([&] {
    return !rig_.controller().pinned && rig_.launcher_focused() &&
           rig_.launcher_box().width == int(rig_.controller().last_geometry->width);
  }));
  EXPECT_FALSE(rig_.pump_until([&] { return !rig_.launcher_mapped(); }, 700ms));
  EXPECT_EQ(rig_.events("launcher-pinned-changed").back(), (shell::Json{{"pinned", false}}));
}

}  // namespace
}  // namespace tavik::launcher_test
