/*
 * Drives the launcher through showing, hiding, pinning and focus changes, and reads the results
 * from fakes of the shell, workspace, screens and panel and from the shared controller state.
 * Direct calls take effect before they return, while the event listener and the delayed key
 * release post work that runs at shell.run_posted(). Some state belongs to the whole process, such
 * as last_external_pid() and launcher_may_become_key(), so the fixture resets it before each test
 * and waits for pending key releases afterwards.
 */
#include "window/launcher.h"
#include "window/fake_launcher_panel.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "fakes.h"
#include "manifest/manifest.h"
#include "platform/fake/fake_input.h"
#include "platform/fake/fake_workspace.h"
#include "shell/fake_shell.h"
#include "window/shell_launcher_window.h"

namespace tavik::window {
namespace {

using Json = shell::Json;
constexpr std::int32_t kSelf = 100;
constexpr std::int32_t kTargetPid = 4242;

// The delayed key release runs on a thread of its own that posts to the shell;
// a test must not end (and drop its shell) before it has.
void wait_for_key_releases() {
  // Polls for at most 400 times 5 ms, about two seconds, so a stuck release ends in the failed
  // assertion below and not in a hang.
  for (int i = 0; i < 400 && ShellLauncherWindowPlatform::pending_key_releases().load() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Inside a helper a fatal assertion returns from the helper alone; the calling test is marked
  // failed but carries on.
  ASSERT_EQ(ShellLauncherWindowPlatform::pending_key_releases().load(), 0);
}

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A zero delay keeps the tests quick, but the release still happens on another thread, so
    // waiting for it remains necessary.
    ShellLauncherWindowPlatform::key_release_delay = std::chrono::milliseconds(0);
    // These two values outlive a single test. A process ID left by an earlier test could otherwise
    // turn up as the target here.
    last_external_pid().store(0);
    launcher_may_become_key().store(true);
    for (const char* label : {"main", "settings"}) {
      // The windows have to exist before install() below, which configures the panel just when
      // there is a main window.
      ASSERT_TRUE(shell.create_window(*manifest::find_window(label)));
    }
    workspace.set_self("tavik", kSelf);
    workspace.set_running(kTargetPid, true);
    workspace.set_frontmost(platform::FrontmostApp{kTargetPid, "target"});
    // Pinning registers digit shortcuts, so shortcut support has to be in place first. The
    // callback is empty because these tests look at what is registered, not at presses.
    ASSERT_TRUE(
        shell.install_global_shortcuts([](const shell::Shortcut&, shell::ShortcutState) {}));
    launcher.install();
  }
  void TearDown() override { wait_for_key_releases(); }

  shell::FakeWindow& main() { return *shell.fake_window("main"); }
  LauncherController& controller() { return controller_state->controller; }
  // Calls the handler directly, past the listener and the posted queue, so its effect is visible
  // as soon as it returns.
  void request() { launcher.handle_launcher_request({LaunchTrigger::Hotkey, {}, ""}); }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& e : shell.emitted()) out.push_back(e.event + " " + e.payload.dump());
    return out;
  }
  // Expects a hidden launcher, because request() toggles and would hide a visible one. It clears
  // the recorded events and panel calls at the end, so a test sees just what happens after
  // pinning.
  void show_pinned() {
    request();
    main().deliver(shell::WindowEvent::FocusGained);
    ASSERT_EQ(launcher.set_launcher_pinned(true), true);
    shell.clear_emitted();
    panel.calls.clear();
  }

  shell::FakeShell shell;
  std::shared_ptr<platform::fake::FakeWorkspace> workspace_ptr =
      std::make_shared<platform::fake::FakeWorkspace>();
  // Refers into the object that workspace_ptr owns, so it has to be declared after it.
  platform::fake::FakeWorkspace& workspace = *workspace_ptr;
  testing::FakeScreens screens;
  FakeLauncherPanel panel;
  std::shared_ptr<LauncherControllerState> controller_state =
      std::make_shared<LauncherControllerState>();
  std::shared_ptr<shelf::ShelfHotkeyState> shelf_state =
      std::make_shared<shelf::ShelfHotkeyState>();
  // Declared last because it is built from the members above; members are destroyed in reverse
  // order, so it also goes before them.
  Launcher launcher{shell, workspace, screens, panel, controller_state, shelf_state};
};

TEST_F(LauncherTest, RequestsToggleTheWindow) {
  EXPECT_EQ(panel.calls, std::vector<std::string>{"configure"});
  request();
  EXPECT_TRUE(main().visible);
  EXPECT_TRUE(main().always_on_top);
  EXPECT_EQ(main().position, (shell::LogicalPosition{100, 49}));
  EXPECT_EQ(controller().last_target, target_for_pid(kTargetPid));

  request();
  EXPECT_FALSE(main().visible);
  EXPECT_FALSE(main().always_on_top);
  EXPECT_FALSE(controller().visible);
  // An ordinary hide forgets the target, unlike a hide during a paste.
  EXPECT_FALSE(controller().last_target);
  EXPECT_TRUE(events().empty());  // no pin change, no event
}

TEST_F(LauncherTest, WithThisProgramInFrontTheMainScreenIsUsed) {
  // No other application has been recorded yet, as SetUp stored 0 in last_external_pid(), so there
  // is nothing to fall back on and the target stays empty.
  workspace.set_frontmost(platform::FrontmostApp{kSelf, "tavik"});
  request();
  EXPECT_EQ(controller().last_target, std::nullopt);
  EXPECT_EQ(main().position, (shell::LogicalPosition{40, 0}));
}

TEST_F(LauncherTest, HidingDuringAPasteKeepsTheTarget) {
  request();
  // Set by hand to imitate a running paste. The second request still hides the window, but the
  // target must survive for as long as the flag is set.
  controller().paste_in_progress = true;
  request();
  EXPECT_FALSE(main().visible);
  EXPECT_EQ(controller().last_target, target_for_pid(kTargetPid));
}

TEST_F(LauncherTest, TheListenerOnlyParsesAndPosts) {
  launcher.on_show_launcher_requested(
      Json{{"trigger", "Tray"}, {"argv", Json::array()}, {"cwd", ""}});
  EXPECT_FALSE(main().visible);
  // The return value is the number of posted tasks that ran. Until this call the window had not
  // changed.
  EXPECT_EQ(shell.run_posted(), 1);
  EXPECT_TRUE(main().visible);
  EXPECT_EQ(controller().last_trigger, LaunchTrigger::Tray);

  ::testing::internal::CaptureStderr();
  launcher.on_show_launcher_requested(Json{{"trigger", "Tray"}, {"argv", Json::array()}});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Invalid launcher request payload: missing field `cwd`\n");
  // A payload that fails to parse is reported at once and leaves nothing in the queue.
  EXPECT_EQ(shell.posted_count(), 0u);

  // The emitted event reaches the listener that install() registered.
  ASSERT_TRUE(shell.emit("show-launcher-requested", to_json({LaunchTrigger::Hotkey, {}, ""})));
  shell.run_posted();
  // The window was already showing from the Tray request, so this further request toggles it to
  // hidden.
  EXPECT_FALSE(main().visible);
}

TEST_F(LauncherTest, AFailedToggleIsPrintedAndChangesNothing) {
  // Makes one step of showing fail. The handler prints the error, and the controller must not
  // record the launcher as visible.
  main().fail("set_always_on_top", "no window manager");
  ::testing::internal::CaptureStderr();
  request();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Launcher request failed: set_always_on_top failed: no window manager\n");
  EXPECT_FALSE(controller().visible);
}

TEST_F(LauncherTest, ARequestWhilePinnedTurnsTheShelfBackIntoTheLauncher) {
  show_pinned();
  // One shortcut for each digit from 1 to 9.
  EXPECT_EQ(shell.registered_shortcuts.size(), 9u);
  workspace.set_frontmost(platform::FrontmostApp{kSelf, "tavik"});  // shelf clicked
  request();
  EXPECT_FALSE(controller().pinned);
  EXPECT_TRUE(controller().visible);
  EXPECT_TRUE(main().visible);
  // The target is the last application seen in front, not this program.
  EXPECT_EQ(controller().last_target, target_for_pid(kTargetPid));
  EXPECT_TRUE(shell.registered_shortcuts.empty());
  // The window goes from shelf to launcher in a single request, yet listeners get one event, for
  // the pin change.
  EXPECT_EQ(events(), std::vector<std::string>{R"(launcher-pinned-changed {"pinned":false})"});
  EXPECT_EQ(panel.shape, std::nullopt);
  EXPECT_TRUE(launcher_may_become_key().load());
}

TEST_F(LauncherTest, FocusLossHidesOnlyTheShowingThatHadTheFocus) {
  request();
  // A loss counts against a showing only after that showing has gained the focus, which hasn't
  // happened yet.
  main().deliver(shell::WindowEvent::FocusLost);  // late, before this showing got the focus
  EXPECT_TRUE(main().visible);
  main().deliver(shell::WindowEvent::FocusGained);
  panel.stale_focus_report = true;  // e.g. the launch hotkey is being pressed
  main().deliver(shell::WindowEvent::FocusLost);
  EXPECT_TRUE(main().visible);
  panel.stale_focus_report = false;
  // The same event as two lines up, now with the panel no longer calling the report stale, so it
  // hides the window and drops the target.
  main().deliver(shell::WindowEvent::FocusLost);
  EXPECT_FALSE(main().visible);
  EXPECT_FALSE(controller().last_target);

  // Unpin-and-hide followed by a show: the first showing's loss arrives late.
  request();
  main().deliver(shell::WindowEvent::FocusGained);
  ASSERT_EQ(launcher.set_launcher_pinned(true), true);
  // This starts a new showing that hasn't had the focus. The gain delivered above belongs to the
  // earlier one and must not make the late loss hide this window.
  request();  // unpins, hides and shows again
  main().deliver(shell::WindowEvent::FocusLost);
  EXPECT_TRUE(main().visible);
}

TEST_F(LauncherTest, PinnedShelfHandsTheFocusBack) {
  show_pinned();
  workspace.set_frontmost(platform::FrontmostApp{kSelf, "tavik"});
  // Counted relative to the current size, because pinning has already activated the target once.
  const auto before = workspace.activations().size();
  main().deliver(shell::WindowEvent::FocusGained);
  EXPECT_EQ(workspace.activations().size(), before + 1);
  EXPECT_EQ(workspace.activations().back(), kTargetPid);
  // The delayed release reaches the main thread.
  wait_for_key_releases();
  // The order matters: the release thread has to finish posting before the queue is run, or the
  // queue might still be empty and release_key would be missed.
  shell.run_posted();
  EXPECT_EQ(panel.calls.back(), "release_key");

  // Typing into the shelf: no hand-back; losing the focus ends typing only
  // (not the late loss of the hand-back before it).
  ASSERT_TRUE(launcher.activate_pinned_launcher());
  // After activation the first loss is taken as a leftover, so typing goes on. Once a gain has
  // arrived, the next loss does end it, and the panel may no longer become key. The shelf stays
  // visible throughout.
  main().deliver(shell::WindowEvent::FocusLost);
  EXPECT_TRUE(controller().pinned_active);
  EXPECT_TRUE(launcher_may_become_key().load());
  const auto typing = workspace.activations().size();
  main().deliver(shell::WindowEvent::FocusGained);
  EXPECT_EQ(workspace.activations().size(), typing);
  main().deliver(shell::WindowEvent::FocusLost);
  EXPECT_FALSE(controller().pinned_active);
  EXPECT_TRUE(main().visible);
  EXPECT_FALSE(launcher_may_become_key().load());
}

TEST_F(LauncherTest, PinningShrinksToTheShelfAndRegistersTheDigits) {
  // With a main window present but hidden, pinning is an error and emits nothing. Without any main
  // window it yields false instead, as LauncherWithoutWindows shows.
  EXPECT_EQ(launcher.set_launcher_pinned(true).error().message(), "launcher is not visible");
  EXPECT_TRUE(events().empty());

  request();
  // One taken digit must not stop the pinning: the failure is printed, the other eight digits are
  // registered and the call still returns true.
  shell.taken_shortcuts.insert("Control+Alt+Digit4");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(launcher.set_launcher_pinned(true), true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Shelf hotkey 4 was not registered: Control+Alt+Digit4 is already taken\n");
  EXPECT_EQ(panel.shape, (ScreenRect{170, 104, 340, 640}));
  EXPECT_FALSE(launcher_may_become_key().load());
  EXPECT_EQ(shelf_state->hotkeys->digits(), (std::vector<std::uint8_t>{1, 2, 3, 5, 6, 7, 8, 9}));
  // Pinning hands the focus back to the target exactly once.
  EXPECT_EQ(workspace.activations(), std::vector<std::int32_t>{kTargetPid});
  EXPECT_EQ(events(), std::vector<std::string>{R"(launcher-pinned-changed {"pinned":true})"});

  EXPECT_EQ(launcher.set_launcher_pinned(true), true);  // again: nothing new
  EXPECT_EQ(events().size(), 1u);

  // The returned value is the new pin state, so false means success here. Unpinning this way also
  // hides the window, restores the panel shape and drops the digit shortcuts.
  EXPECT_EQ(launcher.set_launcher_pinned(false), false);
  EXPECT_FALSE(main().visible);
  EXPECT_EQ(panel.shape, std::nullopt);
  EXPECT_TRUE(shell.registered_shortcuts.empty());
  EXPECT_EQ(events().back(), R"(launcher-pinned-changed {"pinned":false})");
}

TEST_F(LauncherTest, HideLauncherUnpinsAndOnlyThenEmits) {
  request();
  ASSERT_TRUE(launcher.hide_launcher());
  EXPECT_FALSE(main().visible);
  // Hiding a launcher that wasn't pinned changes no pin state, so there is no event.
  EXPECT_TRUE(events().empty());

  show_pinned();
  ASSERT_TRUE(launcher.hide_launcher());
  EXPECT_FALSE(controller().pinned);
  EXPECT_FALSE(main().visible);
  EXPECT_EQ(events(), std::vector<std::string>{R"(launcher-pinned-changed {"pinned":false})"});
}

TEST_F(LauncherTest, SettingsWindowOpensAfterTheLauncherHides) {
  show_pinned();
  ASSERT_TRUE(launcher.open_settings_window());
  // Opening the settings also unpins the launcher, so the shelf doesn't stay on screen beside
  // them.
  EXPECT_FALSE(controller().pinned);
  EXPECT_FALSE(main().visible);
  EXPECT_TRUE(shell.fake_window("settings")->visible);
  EXPECT_TRUE(shell.fake_window("settings")->focused);
  launcher.hide_settings_window();
  EXPECT_FALSE(shell.fake_window("settings")->visible);

  // A failing window call comes back to the caller with the window's name in front of the message.
  shell.fake_window("settings")->fail("show", "gone");
  EXPECT_EQ(launcher.open_settings_window().error(), "settings show failed: gone");
}

TEST_F(LauncherTest, ReleasingTheShelfHandsTheKeyboardBack) {
  show_pinned();
  ASSERT_TRUE(launcher.activate_pinned_launcher());
  const auto before = workspace.activations().size();
  launcher.release_pinned_launcher();
  EXPECT_FALSE(controller().pinned_active);
  EXPECT_FALSE(launcher_may_become_key().load());
  // Releasing ends typing and activates an application once more, without waiting for a focus
  // event.
  EXPECT_EQ(workspace.activations().size(), before + 1);
}

TEST_F(LauncherTest, ShelfDragOnlyWhilePinned) {
  // While unpinned the command reports success but starts no drag. Once pinned, a failure of the
  // window call is passed on to the caller.
  ASSERT_TRUE(launcher.begin_launcher_shelf_drag());
  EXPECT_EQ(main().drags, 0);
  show_pinned();
  ASSERT_TRUE(launcher.begin_launcher_shelf_drag());
  EXPECT_EQ(main().drags, 1);
  main().fail("start_dragging", "no button held");
  EXPECT_EQ(launcher.begin_launcher_shelf_drag().error().message(),
            "start_dragging failed: no button held");
}

TEST_F(LauncherTest, OuterSizeIsInPointsAndNeverEmpty) {
  main().size = {1200, 800};
  EXPECT_EQ(window_outer_size(main()), (shell::LogicalSize{1200, 800}));
  // One zero side is enough to make the size unusable, even with a height of 800, and the result
  // is then empty rather than a zero-width size.
  main().size = {0, 800};
  EXPECT_EQ(window_outer_size(main()), std::nullopt);
}

// No windows are created here. Hiding succeeds and pinning yields false, while a launcher request
// is just printed and opening the settings returns an error. Nothing is emitted in any of these
// cases.
TEST(LauncherWithoutWindows, CommandsSucceedQuietly) {
  shell::FakeShell shell;
  platform::fake::FakeWorkspace workspace;
  testing::FakeScreens screens;
  FakeLauncherPanel panel;
  auto state = std::make_shared<LauncherControllerState>();
  Launcher launcher(shell, workspace, screens, panel, state,
                    std::make_shared<shelf::ShelfHotkeyState>());
  launcher.install();
  EXPECT_TRUE(panel.calls.empty());
  ::testing::internal::CaptureStderr();
  launcher.handle_launcher_request({LaunchTrigger::Hotkey, {}, ""});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Launcher request ignored: main window is missing\n");
  EXPECT_TRUE(launcher.hide_launcher());
  EXPECT_EQ(launcher.set_launcher_pinned(true), false);
  EXPECT_EQ(launcher.open_settings_window().error(), "settings window is not registered");
  EXPECT_TRUE(shell.emitted().empty());
}

TEST(ReturnFocus, RefusesBadTargetsBeforeActivating) {
  shell::FakeShell shell;
  ASSERT_TRUE(shell.create_window(*manifest::find_window("main")));
  auto workspace = std::make_shared<platform::fake::FakeWorkspace>();
  workspace->set_self("tavik", kSelf);
  paste::PastePrimitives primitives{workspace, std::make_shared<platform::fake::FakeInput>()};
  FakeLauncherPanel panel;
  DelayedCalls delayed;
  ShellPanelWindow main(*shell.window("main"));
  ShellLauncherWindowPlatform platform(shell, main, panel, primitives, delayed);
  // A recognisable earlier value, to show which refusals leave it alone and which replace it.
  last_external_pid().store(55);
  EXPECT_EQ(platform.return_focus_to({0, 0, 0}).error().message(),
            "target application is no longer available");
  EXPECT_EQ(last_external_pid().load(), 55);
  // 2147483648 is one more than the largest signed 32-bit value, 2147483647, so it can't be a
  // process ID of that type and gets a message of its own.
  EXPECT_EQ(platform.return_focus_to({0, 2147483648u, 0}).error().message(),
            "invalid target process ID");
  // Process 777 was never marked as running. The message is the same as for 0, but this ID is a
  // valid number and is recorded in last_external_pid() before the refusal.
  EXPECT_EQ(platform.return_focus_to({0, 777, 0}).error().message(),
            "target application is no longer available");
  EXPECT_EQ(last_external_pid().load(), 777);
  EXPECT_TRUE(workspace->activations().empty());
  // This test has no fixture, so it has to wait itself before its local shell is destroyed.
  wait_for_key_releases();
}

}  // namespace
}  // namespace tavik::window
