/*
 * Runs one paste from clipboard write to keystroke and notes each step in a report. The entry
 * point seeds the report with trigger and target and hands it to the launcher or the pinned form.
 * Both write the clipboard first and stop if that fails; many later failures are only recorded,
 * and the success test at the end weighs them. Success returns the report, and failure returns it
 * inside the error, so a caller can still see how far the run got. Platform calls and waiting go
 * through interfaces, so nothing here touches the system directly.
 */
#include "commands/paste_sequence.h"

#include <string>

namespace tavik::commands {
namespace {

using namespace std::chrono_literals;

// A key counts as held when any of bits 17 to 20 is set; all other flag bits are ignored.
constexpr std::uint32_t kModifierMask = 0x1E0000;
constexpr auto kKeystrokeDelay = 100ms;
constexpr auto kKeystrokeDelayNoRestore = 30ms;
constexpr auto kModifierDeadline = 500ms;
constexpr auto kModifierPoll = 10ms;

const char* text(bool value) { return value ? "true" : "false"; }

std::string target_text(const paste::ForegroundTarget& target) {
  return "hwnd=" + std::to_string(target.hwnd) + " pid=" + std::to_string(target.process_id) +
         " tid=" + std::to_string(target.thread_id);
}

// Appends to a report owned by the form that created it, in the order the steps run. It keeps a
// reference, so no step may be recorded once that report has been moved into judge.
class Recorder {
 public:
  explicit Recorder(paste::PasteSpikeReport& report) : report_(report) {}
  void step(std::string name, bool ok, std::string message,
            std::optional<std::int32_t> code = std::nullopt) {
    report_.events.push_back(
        {paste::SpikeKind::PasteFocus, std::move(name), ok, code, std::move(message)});
  }

 private:
  paste::PasteSpikeReport& report_;
};

// Writes the content; false when the write failed (the run then ends).
bool set_clipboard_content(paste::PastePlatform& platform,
                           const paste::PasteClipboardContent& content,
                           paste::PasteSpikeReport& report, Recorder& record) {
  // The callback names its return type so that both kinds of content give the same result: the
  // clipboard's sequence number or a step error.
  auto written = std::visit(
      [&](const auto& c) -> std::expected<std::uint32_t, paste::PasteStepError> {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, paste::TextContent>) {
          return platform.set_clipboard_text(c);
        } else {
          return platform.set_clipboard_image_png(c.png);
        }
      },
      content);
  if (!written) {
    record.step("set_clipboard_content", false, written.error().message, written.error().code);
    return false;
  }
  report.clipboard_set = true;
  report.clipboard_sequence_number = *written;
  record.step("set_clipboard_content", true, "sequence_number=" + std::to_string(*written));
  return true;
}

void restore_foreground(paste::PastePlatform& platform, const paste::ForegroundTarget& target,
                        paste::PasteSpikeReport& report, Recorder& record) {
  // Returns nothing: the outcome is left in the report's two flags and in the recorded step. The
  // step is ok only when both flags are true, so a call that succeeds with one of them false still
  // counts as a failed restore.
  auto restored = platform.restore_foreground(target);
  if (!restored) {
    record.step("restore_foreground", false, restored.error().message, restored.error().code);
    return;
  }
  report.attach_thread_input = restored->attach_thread_input;
  report.set_foreground_window = restored->set_foreground_window;
  record.step("restore_foreground",
              restored->attach_thread_input && restored->set_foreground_window,
              std::string("attach_thread_input=") + text(restored->attach_thread_input) +
                  " set_foreground_window=" + text(restored->set_foreground_window));
}

void send_keystroke(paste::PastePlatform& platform, paste::PasteSpikeReport& report,
                    Recorder& record) {
  // A failed send is only recorded. The forms learn of it through send_input, which is set on
  // success alone.
  auto sent = platform.send_paste_keystroke();
  if (!sent) {
    record.step("send_ctrl_v", false, std::string(paste::message(sent.error())));
    return;
  }
  report.send_input = true;
  record.step("send_ctrl_v", true, "sent");
}

// The keys are checked before the clock, so keys that are already up cost no wait and a release
// seen right at the deadline still counts. Held keys are polled every 10 ms and given up on after
// 500 ms.
bool modifiers_released(PasteWaits& waits) {
  const auto deadline = waits.now() + kModifierDeadline;
  while (waits.modifier_flags() & kModifierMask) {
    if (waits.now() >= deadline) return false;
    waits.sleep(kModifierPoll);
  }
  return true;
}

// The report travels with both outcomes; paste_pinned_item depends on this to read clipboard_set
// from a failed run.
std::expected<paste::PasteSpikeReport, paste::PasteError> judge(paste::PasteSpikeReport report,
                                                                bool success) {
  if (success) return report;
  return std::unexpected(paste::PasteError{std::move(report)});
}

std::expected<paste::PasteSpikeReport, paste::PasteError> launcher_form(
    paste::PastePlatform& platform, const paste::PasteClipboardContent& content,
    const PasteRun& run, PasteWaits& waits, paste::PasteSpikeReport report) {
  Recorder record(report);
  if (run.target) {
    record.step("use_captured_foreground", true, "captured " + target_text(*run.target));
  } else {
    record.step("use_captured_foreground", false, "no saved target");
  }
  // Stopping here means that the launcher is not hidden when there is nothing on the clipboard to
  // paste.
  if (!set_clipboard_content(platform, content, report, record))
    return judge(std::move(report), false);

  // A failed hide does not stop the run, but it rules out success in both cases below.
  if (auto hidden = platform.hide_after_selection(); hidden) {
    report.hide_called = true;
    record.step("hide_launcher", true, "hidden after selection");
  } else {
    record.step("hide_launcher", false, hidden.error().message, hidden.error().code);
  }
  if (run.permitted) {
    if (run.target) restore_foreground(platform, *run.target, report, record);
    waits.sleep(kKeystrokeDelay);
    send_keystroke(platform, report, record);
  }
  // Without permission, writing the clipboard and hiding are enough. With it, every step must have
  // worked: if set_foreground_window is false, the run fails even though the keystroke was sent.
  const bool success = run.permitted ? run.target && report.clipboard_set && report.hide_called &&
                                           report.attach_thread_input &&
                                           report.set_foreground_window && report.send_input
                                     : report.clipboard_set && report.hide_called;
  return judge(std::move(report), success);
}

std::expected<paste::PasteSpikeReport, paste::PasteError> pinned_form(
    paste::PastePlatform& platform, const paste::PasteClipboardContent& content,
    const PasteRun& run, PasteWaits& waits, paste::PasteSpikeReport report) {
  Recorder record(report);
  if (run.target) {
    record.step("resolve_pinned_target", true,
                "target " + target_text(*run.target) + " needs_restore=" + text(run.needs_restore));
  } else {
    record.step("resolve_pinned_target", false, "no paste target");
  }
  if (!set_clipboard_content(platform, content, report, record))
    return judge(std::move(report), false);

  // The content is already on the clipboard at this point, so giving up on held keys loses only
  // the keystroke, and paste_pinned_item answers copiedOnly.
  if (run.wait_for_modifiers) {
    if (!modifiers_released(waits)) {
      record.step("wait_for_modifiers_released", false,
                  "modifiers still held; left on the clipboard");
      return judge(std::move(report), false);
    }
    record.step("wait_for_modifiers_released", true, "released");
  }
  const bool restore = run.target && run.needs_restore;
  bool restore_ok = true;
  if (restore) {
    // restore_foreground returns no result, so its outcome is read from the step it has just
    // added. Comparing the counts makes sure that the last event is that step and not an earlier
    // one.
    const auto events_before = report.events.size();
    restore_foreground(platform, *run.target, report, record);
    restore_ok = report.events.size() > events_before && report.events.back().ok;
  }
  // Bringing another application forward gets 100 ms before the keystroke; a target that is
  // already in front gets 30 ms.
  waits.sleep(restore ? kKeystrokeDelay : kKeystrokeDelayNoRestore);
  if (run.permitted) {
    send_keystroke(platform, report, record);
  } else {
    record.step("send_ctrl_v", false, "paste keystroke not permitted; left on the clipboard");
  }
  // When no restore was needed, restore_ok keeps its initial true and does not count against the
  // run. A refused permission leaves send_input unset, so that run always ends as a failure.
  return judge(std::move(report), run.target && restore_ok && report.send_input);
}

}  // namespace

std::expected<paste::PasteSpikeReport, paste::PasteError> run_paste_sequence(
    paste::PastePlatform& platform, const paste::PasteClipboardContent& content,
    const PasteRun& run, PasteWaits& waits) {
  paste::PasteSpikeReport report;
  report.trigger = run.trigger;
  report.captured_target = run.target;
  if (run.form == SequenceForm::Pinned) {
    return pinned_form(platform, content, run, waits, std::move(report));
  }
  return launcher_form(platform, content, run, waits, std::move(report));
}

}  // namespace tavik::commands
