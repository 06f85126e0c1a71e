// The program on a real X server: a double tap of Control toggles the
// launcher, the sequences that are no double tap do not, and a launch hotkey
// saved through the settings commands takes over from the old one.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop_support.h"
#include "foreign_grab.h"
#include "real_program_fixture.h"

namespace tavik::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using commands::Json;
using desktop_test::scratch_path;

class DoubleTap : public testing::RealProgram {
 protected:
  void SetUp() override {
    start("double-tap", [this] {
      shell_->listen("show-launcher-requested", [this](const Json& request) {
        triggers_.push_back(request.value("trigger", ""));
      });
    });
  }

  // Input as the user makes it, through the X server (xdotool's own command
  // chain, so its pauses are part of the input).
  void user(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_TRUE(desktop_test::run(args)) << args[1];
  }
  int count(const std::string& trigger) {
    return static_cast<int>(std::ranges::count(triggers_, trigger));
  }
  // Waits until `trigger` has asked for the launcher `n` times in all.
  bool requested(const std::string& trigger, int n) {
    return pump_until([&] { return count(trigger) >= n; }, 5s) && count(trigger) == n;
  }
  bool launcher_up() { return shell_->is_mapped("main") && shell_->is_active("main"); }
  bool launcher_down() { return !shell_->is_mapped("main"); }
  // A double tap that is known to count, well apart from what came before.
  void marker_double_tap() { user({"sleep", pause_, "key", "ctrl", "ctrl"}); }
  // Longer than the double-tap interval.
  std::string pause_ = "0.45";

  std::vector<std::string> triggers_;
};

TEST_F(DoubleTap, TogglesTheLauncherAndIgnoresWhatIsNoDoubleTap) {
  // The longest interval, so that a busy machine cannot stretch a quick tap
  // beyond it; saving it installs the monitor afresh.
  Json settings = invoke("get_settings")["ok"];
  settings["ctrlDoubleTapIntervalMs"] = 800;
  ASSERT_EQ(invoke("save_settings",
                   {{"input", settings},
                    {"confirmDelete", false}})["ok"]["config"]["ctrlDoubleTapIntervalMs"],
            800);
  pause_ = "0.9";
  desktop_test::RecordingWindow editor("editor");
  ASSERT_TRUE(pump_until([&] { return editor.ready(); }));
  ASSERT_TRUE(
      desktop_test::run({"xdotool", "windowactivate", "--sync", std::to_string(editor.window()),
                         "mousemove", "--window", std::to_string(editor.window()), "200", "200"}));

  user({"key", "ctrl", "ctrl"});
  ASSERT_TRUE(pump_until([&] { return launcher_up(); })) << "the double tap showed no launcher";
  EXPECT_EQ(count("CtrlDoubleTap"), 1);
  // The launcher's own window has the keyboard now: the double tap is seen there too.
  user({"key", "ctrl", "ctrl"});
  ASSERT_TRUE(pump_until([&] { return launcher_down(); })) << "the double tap did not hide it";
  EXPECT_TRUE(requested("CtrlDoubleTap", 2));

  // A scroll step between the taps is no press: it still counts.
  user({"sleep", pause_, "key", "ctrl", "click", "4", "key", "ctrl"});
  EXPECT_TRUE(requested("CtrlDoubleTap", 3));
  ASSERT_TRUE(pump_until([&] { return launcher_up(); }));
  invoke("hide_launcher");
  ASSERT_TRUE(pump_until([&] { return launcher_down(); }));

  struct Case {
    const char* name;
    std::vector<std::string> input;
  };
  const Case none[] = {
      {"the second press after the interval", {"key", "ctrl", "sleep", pause_, "key", "ctrl"}},
      {"Control+C, then a tap", {"key", "ctrl+c", "ctrl"}},
      {"a click between the taps", {"key", "ctrl", "click", "1", "key", "ctrl"}},
      {"Shift held", {"keydown", "shift", "key", "ctrl", "ctrl", "keyup", "shift"}},
      {"a letter between the taps", {"key", "ctrl", "x", "ctrl"}},
  };
  int expected = 3;
  for (const auto& c : none) {
    user(c.input);
    marker_double_tap();
    ++expected;
    EXPECT_TRUE(requested("CtrlDoubleTap", expected)) << c.name;
    // The marker toggled the launcher: put it back down.
    ASSERT_TRUE(pump_until([&] { return launcher_up(); })) << c.name;
    invoke("hide_launcher");
    ASSERT_TRUE(pump_until([&] { return launcher_down(); }));
  }

  // During a hotkey recording the double tap is muted.
  EXPECT_EQ(invoke("begin_hotkey_capture").dump(), R"({"ok":null})");
  user({"sleep", pause_, "key", "ctrl", "ctrl"});
  EXPECT_EQ(invoke("end_hotkey_capture").dump(), R"({"ok":{"hotkeyStatus":{"kind":"valid"}}})");
  marker_double_tap();
  EXPECT_TRUE(requested("CtrlDoubleTap", expected + 1));
  EXPECT_TRUE(pump_until([&] { return launcher_up(); }));
}

TEST_F(DoubleTap, ASavedHotkeyTakesOverAndATakenOneIsRefused) {
  user({"key", "super+shift+space"});
  ASSERT_TRUE(requested("Hotkey", 1)) << "the stored hotkey does not work";
  ASSERT_TRUE(pump_until([&] { return launcher_up(); }));
  invoke("hide_launcher");

  Json settings = invoke("get_settings")["ok"];
  settings["launchHotkey"] = "Ctrl+Alt+K";
  const Json saved = invoke("save_settings", {{"input", settings}, {"confirmDelete", false}});
  EXPECT_EQ(saved["ok"]["preview"]["hotkeyStatus"].dump(), R"({"kind":"valid"})");
  EXPECT_EQ(saved["ok"]["config"]["launchHotkey"], "Ctrl+Alt+K");

  user({"key", "super+shift+space"});  // the old one is free again: nothing
  user({"key", "ctrl+alt+k"});
  EXPECT_TRUE(requested("Hotkey", 2));
  ASSERT_TRUE(pump_until([&] { return launcher_up(); }));
  invoke("hide_launcher");

  // Another X client holds Ctrl+Alt+J: the save is refused and Ctrl+Alt+K stays.
  auto other = std::make_unique<ForeignGrab>('j');
  ASSERT_TRUE(other->held());
  settings["launchHotkey"] = "Ctrl+Alt+J";
  settings["theme"] = "dark";
  const Json refused = invoke("save_settings", {{"input", settings}, {"confirmDelete", false}});
  EXPECT_EQ(refused["ok"]["preview"]["hotkeyStatus"]["kind"], "registrationFailed")
      << refused.dump();
  EXPECT_EQ(refused["ok"]["config"]["launchHotkey"], "Ctrl+Alt+K");
  EXPECT_EQ(refused["ok"]["config"]["theme"], "system");
  other.reset();
  user({"key", "ctrl+alt+k"});
  EXPECT_TRUE(requested("Hotkey", 3)) << "the hotkey in force was not put back";
}

// The web process of this test's pages (they share one).
pid_t web_process() {
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    const auto open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self && line.substr(open + 1, close - open - 1).starts_with("WebKitWebProces")) {
      return static_cast<pid_t>(std::stol(entry.path().filename().string()));
    }
  }
  return -1;
}

TEST_F(DoubleTap, APageThatEndsDuringARecordingEndsTheRecording) {
  EXPECT_EQ(invoke("begin_hotkey_capture").dump(), R"({"ok":null})");
  const pid_t web = web_process();
  ASSERT_GT(web, 0);
  ASSERT_EQ(::kill(web, SIGKILL), 0);
  // The hotkey works again and the double tap is heard again.
  ASSERT_TRUE(pump_until(
      [&] {
        user({"key", "super+shift+space"});
        return pump_until([&] { return count("Hotkey") > 0; }, 500ms);
      },
      20s))
      << "the launch hotkey stayed off";
  marker_double_tap();
  EXPECT_TRUE(requested("CtrlDoubleTap", 1));
}

}  // namespace
}  // namespace tavik::app
