#include "clipboard/paste_platform.h"

namespace tavik::clipboard {

SequenceRecordingPastePlatform::SequenceRecordingPastePlatform(
    PastePlatform& inner, std::function<void()> arm, std::function<void(std::uint32_t)> record,
    std::function<void()> cancel)
    : inner_(inner), arm_(std::move(arm)), record_(std::move(record)), cancel_(std::move(cancel)) {}

// Each lambda holds its own copy of the shared pointer, so the monitor state lives at least as
// long as this wrapper.
SequenceRecordingPastePlatform::SequenceRecordingPastePlatform(
    PastePlatform& inner, std::shared_ptr<ClipboardMonitorState> state)
    : SequenceRecordingPastePlatform(
          inner, [state] { state->arm(); },
          [state](std::uint32_t sequence) { state->record(sequence); },
          [state] { state->cancel(); }) {}

namespace {

// Cancels the armed suppression when the write leaves by an exception: the
// monitor then judges the changes at once instead of holding each one back as
// undecided.
class CancelUnlessSettled {
 public:
  explicit CancelUnlessSettled(const std::function<void()>& cancel) : cancel_(cancel) {}
  ~CancelUnlessSettled() {
    if (!settled_) cancel_();
  }
  CancelUnlessSettled(const CancelUnlessSettled&) = delete;
  CancelUnlessSettled& operator=(const CancelUnlessSettled&) = delete;
  void settled() { settled_ = true; }

 private:
  const std::function<void()>& cancel_;
  bool settled_ = false;
};

}  // namespace

std::expected<std::uint32_t, PasteStepError> SequenceRecordingPastePlatform::recorded(
    const std::function<std::expected<std::uint32_t, PasteStepError>()>& write) {
  arm_();
  CancelUnlessSettled guard(cancel_);
  auto written = write();
  guard.settled();
  if (written) {
    record_(*written);
  } else if (written.error().clipboard_written) {
    record_(written.error().sequence_number);
  } else {
    cancel_();
  }
  return written;
}

std::expected<std::uint32_t, PasteStepError> SequenceRecordingPastePlatform::set_clipboard_text(
    const TextContent& content) {
  // Capturing by reference is enough because recorded() calls the lambda before it returns and
  // does not keep it.
  return recorded([&] { return inner_.set_clipboard_text(content); });
}

std::expected<std::uint32_t, PasteStepError>
SequenceRecordingPastePlatform::set_clipboard_image_png(std::span<const std::uint8_t> png) {
  return recorded([&] { return inner_.set_clipboard_image_png(png); });
}

std::expected<std::uint32_t, PasteStepError>
SequenceRecordingPastePlatform::set_clipboard_image_forms(std::span<const std::uint8_t> png,
                                                          std::span<const std::uint8_t> tiff) {
  return recorded([&] { return inner_.set_clipboard_image_forms(png, tiff); });
}

std::expected<void, PasteStepError> SequenceRecordingPastePlatform::hide_after_selection() {
  return inner_.hide_after_selection();
}

std::expected<ForegroundRestore, PasteStepError> SequenceRecordingPastePlatform::restore_foreground(
    const ForegroundTarget& target) {
  return inner_.restore_foreground(target);
}

std::expected<void, PrimitiveError> SequenceRecordingPastePlatform::send_paste_keystroke() {
  return inner_.send_paste_keystroke();
}

ClipboardPastePlatform::ClipboardPastePlatform(
    std::shared_ptr<PasteboardAccess> pasteboard, std::shared_ptr<PastePrimitives> primitives,
    std::function<std::expected<void, PasteStepError>()> hide, std::function<bool()> is_main_thread)
    : pasteboard_(std::move(pasteboard)),
      primitives_(std::move(primitives)),
      hide_(std::move(hide)),
      is_main_thread_(std::move(is_main_thread)) {}

std::expected<std::uint32_t, PasteStepError> ClipboardPastePlatform::set_clipboard_text(
    const TextContent& content) {
  std::optional<std::vector<std::uint8_t>> rtf_bytes;
  // Absent RTF stays nullopt and offers no RTF form, while RTF that is present but empty is still
  // offered.
  if (content.rtf) rtf_bytes.emplace(content.rtf->begin(), content.rtf->end());
  return pasteboard_->write_clipboard_text_rich(content.text, content.html, rtf_bytes,
                                                content.concealed);
}

std::expected<std::uint32_t, PasteStepError> ClipboardPastePlatform::set_clipboard_image_png(
    std::span<const std::uint8_t> png) {
  return pasteboard_->write_clipboard_png_image(png);
}

std::expected<std::uint32_t, PasteStepError> ClipboardPastePlatform::set_clipboard_image_forms(
    std::span<const std::uint8_t> png, std::span<const std::uint8_t> tiff) {
  return pasteboard_->write_clipboard_image_forms(png, tiff);
}

std::expected<void, PasteStepError> ClipboardPastePlatform::hide_after_selection() {
  return hide_();
}

std::expected<ForegroundRestore, PasteStepError> ClipboardPastePlatform::restore_foreground(
    const ForegroundTarget& target) {
  if (!is_main_thread_()) {
    return std::unexpected(
        PasteStepError{"foreground restore requires the main thread", std::nullopt, false, 0});
  }
  auto pid = static_cast<std::int32_t>(target.process_id);
  // The cast can turn a large ID negative: 4294967295 becomes -1 and is refused here, while 0
  // passes on to the primitive. As in the other errors of this step, clipboard_written is false
  // and the sequence number 0, since nothing was written.
  if (pid < 0) {
    return std::unexpected(PasteStepError{"invalid target process ID", std::nullopt, false, 0});
  }
  auto restored = primitives_->restore_foreground_application(pid);
  if (!restored) {
    return std::unexpected(
        PasteStepError{std::string(message(restored.error())), std::nullopt, false, 0});
  }
  return ForegroundRestore{true, true};
}

std::expected<void, PrimitiveError> ClipboardPastePlatform::send_paste_keystroke() {
  return primitives_->send_paste_keystroke();
}

}  // namespace tavik::clipboard
