/*
 * Runs the paste sequence against a scripted platform and compares three things for each run: the
 * calls and waits in order, the step events of the report, and whether the result is a value or an
 * error. One ScriptedPaste object serves as both the platform and the source of waits, so
 * operations and sleeps land in a single log. Its clock moves when sleep is called, so no real
 * time passes. A table covers launcher and pinned runs with text, and a separate test sends an
 * image.
 */
#include "commands/paste_sequence.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace tavik::commands {
namespace {

using namespace std::chrono_literals;

// A paste platform whose steps succeed unless told otherwise; it logs the
// operations and the waits in one line so their order shows.
class ScriptedPaste : public paste::PastePlatform, public PasteWaits {
 public:
  // A set error makes its operation fail on every call. The operation logs itself before it looks
  // at the error, so a failed step still shows among the calls.
  std::optional<paste::PasteStepError> write_fails;
  std::optional<paste::PasteStepError> hide_fails;
  std::optional<paste::PasteStepError> restore_fails;
  // Unlike restore_fails, a false flag here leaves the call itself successful, which lets a test
  // check how the sequence judges the flags.
  paste::ForegroundRestore restore_result{true, true};
  std::optional<paste::PrimitiveError> keystroke_fails;
  // Successive readings for modifier_flags, taken from the front. The last one stays and repeats,
  // so {0} means nothing is held and {0x40000} means a modifier that is never released. It must
  // not be empty, because front() is called without a check.
  std::deque<std::uint32_t> modifiers{0};
  std::vector<std::string> log;
  std::chrono::steady_clock::time_point clock{};

  std::expected<std::uint32_t, paste::PasteStepError> set_clipboard_text(
      const paste::TextContent& content) override {
    log.push_back("write:" + content.text);
    if (write_fails) return std::unexpected(*write_fails);
    // Text answers 42 and an image 43, so the sequence number in the report tells which writer
    // ran.
    return 42u;
  }
  std::expected<std::uint32_t, paste::PasteStepError> set_clipboard_image_png(
      std::span<const std::uint8_t> png) override {
    log.push_back("write-png:" + std::to_string(png.size()));
    if (write_fails) return std::unexpected(*write_fails);
    return 43u;
  }
  std::expected<void, paste::PasteStepError> hide_after_selection() override {
    log.push_back("hide");
    if (hide_fails) return std::unexpected(*hide_fails);
    return {};
  }
  std::expected<paste::ForegroundRestore, paste::PasteStepError> restore_foreground(
      const paste::ForegroundTarget& target) override {
    log.push_back("restore:" + std::to_string(target.process_id));
    if (restore_fails) return std::unexpected(*restore_fails);
    return restore_result;
  }
  std::expected<void, paste::PrimitiveError> send_paste_keystroke() override {
    log.push_back("keystroke");
    if (keystroke_fails) return std::unexpected(*keystroke_fails);
    return {};
  }
  // Merges a repeat of the same wait into the last log entry. Three waits of 10 ms turn "sleep:10"
  // into "sleep:10x2" and then "sleep:10x3"; a 30 ms wait after them starts an entry of its own.
  void sleep(std::chrono::milliseconds duration) override {
    // A caller that measures a deadline with now() would never reach it if the clock did not move
    // here.
    clock += duration;
    if (!log.empty() && log.back().rfind("sleep:", 0) == 0) {
      // Fold the modifier poll into one entry: "sleep:10x50".
      auto& last = log.back();
      // An entry without an 'x' stands for one wait. Then x is npos and x - 6 below is still a
      // huge length, so substr takes everything after "sleep:" as the duration.
      const auto x = last.find('x');
      const int n = x == std::string::npos ? 1 : std::stoi(last.substr(x + 1));
      if (last.substr(6, x - 6) == std::to_string(duration.count())) {
        last = "sleep:" + std::to_string(duration.count()) + "x" + std::to_string(n + 1);
        return;
      }
    }
    log.push_back("sleep:" + std::to_string(duration.count()));
  }
  std::chrono::steady_clock::time_point now() override { return clock; }
  std::uint32_t modifier_flags() override {
    const auto flags = modifiers.front();
    // The last reading is kept, so front() stays valid however long the caller polls.
    if (modifiers.size() > 1) modifiers.pop_front();
    return flags;
  }
};

// Puts the name, outcome and message of the events into one string, so a missing, extra or
// reordered step fails the comparison too.
std::string steps(const paste::PasteSpikeReport& report) {
  std::string out;
  for (const auto& e : report.events) {
    out += (out.empty() ? "" : " | ") + e.step + (e.ok ? " ok " : " FAIL ") + e.message;
  }
  return out;
}

std::string joined(const std::vector<std::string>& log) {
  std::string out;
  for (const auto& entry : log) out += (out.empty() ? "" : " ") + entry;
  return out;
}

const paste::PasteClipboardContent kText = paste::TextContent{"hi", std::nullopt, std::nullopt};
// The 77 appears as "restore:77" in the calls and as "pid=77" in the steps.
const paste::ForegroundTarget kTarget{0, 77, 0};

// setup scripts the platform before the run; calls is compared with the joined log and steps with
// the rendered events. setup is a plain function pointer, so the lambdas given for it cannot
// capture anything.
struct Case {
  const char* name;
  PasteRun run;
  void (*setup)(ScriptedPaste&);
  bool success;
  const char* calls;
  const char* steps;
};

TEST(PasteSequence, StepsWaitsAndSuccessRules) {
  using paste::PasteStepError;
  // The second value of a run permits the keystroke. In a pinned run the fifth asks for the
  // foreground to be restored and the sixth for a wait until the modifiers are released. Pinned
  // runs wait 100 ms after a restore and 30 ms without one; launcher runs that paste wait 100 ms
  // even when there is no target to restore.
  const Case cases[] = {
      {"launcher paste",
       {SequenceForm::Launcher, true, paste::LaunchTrigger::Hotkey, kTarget},
       [](ScriptedPaste&) {},
       true,
       "write:hi hide restore:77 sleep:100 keystroke",
       "use_captured_foreground ok captured hwnd=0 pid=77 tid=0 | set_clipboard_content ok "
       "sequence_number=42 | hide_launcher ok hidden after selection | restore_foreground ok "
       "attach_thread_input=true set_foreground_window=true | send_ctrl_v ok sent"},
      {"launcher copy only",
       {SequenceForm::Launcher, false, paste::LaunchTrigger::Hotkey, kTarget},
       [](ScriptedPaste&) {},
       true,
       "write:hi hide",
       "use_captured_foreground ok captured hwnd=0 pid=77 tid=0 | set_clipboard_content ok "
       "sequence_number=42 | hide_launcher ok hidden after selection"},
      {"launcher without target still sends the keystroke and fails",
       {SequenceForm::Launcher, true, paste::LaunchTrigger::Hotkey, std::nullopt},
       [](ScriptedPaste&) {},
       false,
       "write:hi hide sleep:100 keystroke",
       "use_captured_foreground FAIL no saved target | set_clipboard_content ok "
       "sequence_number=42 | hide_launcher ok hidden after selection | send_ctrl_v ok sent"},
      {"launcher write failure ends the run",
       {SequenceForm::Launcher, true, paste::LaunchTrigger::Hotkey, kTarget},
       [](ScriptedPaste& p) {
         // A failed write ends the run before the hide, the restore and the keystroke, since a
         // keystroke now would paste whatever the clipboard held before.
         p.write_fails = PasteStepError{"clipboard write failed", {}, true, 9};
       },
       false,
       "write:hi",
       "use_captured_foreground ok captured hwnd=0 pid=77 tid=0 | set_clipboard_content FAIL "
       "clipboard write failed"},
      {"launcher hide failure goes on but fails",
       {SequenceForm::Launcher, false, paste::LaunchTrigger::Hotkey, kTarget},
       [](ScriptedPaste& p) {
         // Hiding is the last step of a copy-only run. Its failure makes the result an error
         // although the text is already on the clipboard.
         p.hide_fails = PasteStepError{"hide failed: gone", {}, false, 0};
       },
       false,
       "write:hi hide",
       "use_captured_foreground ok captured hwnd=0 pid=77 tid=0 | set_clipboard_content ok "
       "sequence_number=42 | hide_launcher FAIL hide failed: gone"},
      {"launcher restore refused still sends",
       {SequenceForm::Launcher, true, paste::LaunchTrigger::Hotkey, kTarget},
       [](ScriptedPaste& p) {
         // The keystroke is still sent and reports ok, yet the run fails: a good last step does
         // not make up for an earlier failed one.
         p.restore_fails = PasteStepError{"activation request was rejected", {}, false, 0};
       },
       false,
       "write:hi hide restore:77 sleep:100 keystroke",
       "use_captured_foreground ok captured hwnd=0 pid=77 tid=0 | set_clipboard_content ok "
       "sequence_number=42 | hide_launcher ok hidden after selection | restore_foreground FAIL "
       "activation request was rejected | send_ctrl_v ok sent"},
      {"pinned click, target in front",
       {SequenceForm::Pinned, true, paste::LaunchTrigger::Shelf, kTarget, false, false},
       [](ScriptedPaste&) {},
       true,
       "write:hi sleep:30 keystroke",
       "resolve_pinned_target ok target hwnd=0 pid=77 tid=0 needs_restore=false | "
       "set_clipboard_content ok sequence_number=42 | send_ctrl_v ok sent"},
      {"pinned hotkey, remembered target, modifiers released at once",
       {SequenceForm::Pinned, true, paste::LaunchTrigger::Shelf, kTarget, true, true},
       [](ScriptedPaste&) {},
       true,
       "write:hi restore:77 sleep:100 keystroke",
       "resolve_pinned_target ok target hwnd=0 pid=77 tid=0 needs_restore=true | "
       "set_clipboard_content ok sequence_number=42 | wait_for_modifiers_released ok released | "
       "restore_foreground ok attach_thread_input=true set_foreground_window=true | send_ctrl_v ok "
       "sent"},
      {"pinned hotkey, Control released after 30 ms",
       {SequenceForm::Pinned, true, paste::LaunchTrigger::Shelf, kTarget, false, true},
       [](ScriptedPaste& p) {
         // Three held readings cost three waits of 10 ms and the fourth reads 0, hence
         // "sleep:10x3". The 30 ms wait follows because no restore was asked for. In the next case
         // the single held reading repeats, so the run gives up after 50 polls, 500 ms in all, and
         // sends no keystroke.
         p.modifiers = {0x40000, 0x40000, 0x40000, 0};
       },
       true,
       "write:hi sleep:10x3 sleep:30 keystroke",
       "resolve_pinned_target ok target hwnd=0 pid=77 tid=0 needs_restore=false | "
       "set_clipboard_content ok sequence_number=42 | wait_for_modifiers_released ok released | "
       "send_ctrl_v ok sent"},
      {"pinned hotkey, Control held past the deadline",
       {SequenceForm::Pinned, true, paste::LaunchTrigger::Shelf, kTarget, false, true},
       [](ScriptedPaste& p) { p.modifiers = {0x40000}; },
       false,
       "write:hi sleep:10x50",
       "resolve_pinned_target ok target hwnd=0 pid=77 tid=0 needs_restore=false | "
       "set_clipboard_content ok sequence_number=42 | wait_for_modifiers_released FAIL modifiers "
       "still held; left on the clipboard"},
      {"pinned without permission",
       {SequenceForm::Pinned, false, paste::LaunchTrigger::Shelf, kTarget, false, false},
       [](ScriptedPaste&) {},
       false,
       "write:hi sleep:30",
       "resolve_pinned_target ok target hwnd=0 pid=77 tid=0 needs_restore=false | "
       "set_clipboard_content ok sequence_number=42 | send_ctrl_v FAIL paste keystroke not "
       "permitted; left on the clipboard"},
      {"pinned without target",
       {SequenceForm::Pinned, true, paste::LaunchTrigger::Shelf, std::nullopt, false, false},
       [](ScriptedPaste&) {},
       false,
       "write:hi sleep:30 keystroke",
       "resolve_pinned_target FAIL no paste target | set_clipboard_content ok sequence_number=42 "
       "| send_ctrl_v ok sent"},
      {"pinned restore with a false flag fails",
       {SequenceForm::Pinned, true, paste::LaunchTrigger::Shelf, kTarget, true, false},
       [](ScriptedPaste& p) {
         // The call returns a value, but the false second flag turns the event into a failure. As
         // with a refused restore, the keystroke still follows.
         p.restore_result = {true, false};
       },
       false,
       "write:hi restore:77 sleep:100 keystroke",
       "resolve_pinned_target ok target hwnd=0 pid=77 tid=0 needs_restore=true | "
       "set_clipboard_content ok sequence_number=42 | restore_foreground FAIL "
       "attach_thread_input=true set_foreground_window=false | send_ctrl_v ok sent"},
      {"keystroke failure",
       {SequenceForm::Launcher, true, paste::LaunchTrigger::Hotkey, kTarget},
       [](ScriptedPaste& p) { p.keystroke_fails = paste::PrimitiveError::KeyboardEventFailed; },
       false,
       "write:hi hide restore:77 sleep:100 keystroke",
       "use_captured_foreground ok captured hwnd=0 pid=77 tid=0 | set_clipboard_content ok "
       "sequence_number=42 | hide_launcher ok hidden after selection | restore_foreground ok "
       "attach_thread_input=true set_foreground_window=true | send_ctrl_v FAIL could not create "
       "keyboard events"},
  };
  for (const auto& c : cases) {
    // A new platform for each case keeps the log, the clock and the scripted readings from
    // carrying over.
    ScriptedPaste platform;
    c.setup(platform);
    auto result = run_paste_sequence(platform, kText, c.run, platform);
    EXPECT_EQ(result.has_value(), c.success) << c.name;
    // A failed run carries its report inside the error, so the events can be compared for both
    // outcomes.
    const auto& report = result ? *result : result.error().report;
    EXPECT_EQ(joined(platform.log), c.calls) << c.name;
    EXPECT_EQ(steps(report), c.steps) << c.name;
    EXPECT_EQ(report.trigger, c.run.trigger) << c.name;
  }
}

// The three bytes show up as "write-png:3" and the number 43 comes from the image writer, so the
// text writer was not used. The run is copy only and stops after the hide.
TEST(PasteSequence, ImagesGoThroughThePngWriter) {
  ScriptedPaste platform;
  const paste::PasteClipboardContent png = paste::ImagePngContent{{1, 2, 3}};
  auto result = run_paste_sequence(
      platform, png, {SequenceForm::Launcher, false, paste::LaunchTrigger::Tray, kTarget},
      platform);
  // The result is dereferenced next, so a failure has to stop the test here.
  ASSERT_TRUE(result);
  EXPECT_EQ(result->clipboard_sequence_number, 43u);
  EXPECT_EQ(joined(platform.log), "write-png:3 hide");
}

}  // namespace
}  // namespace tavik::commands
