// The operations of one paste, the wrapper that keeps the program's own
// pasteboard writes out of the history, and the implementation over the
// pasteboard access and the system primitives.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "clipboard/monitor.h"
#include "clipboard/pasteboard_access.h"
#include "paste/paste_types.h"
#include "paste/primitives.h"

namespace tavik::clipboard {

using paste::ForegroundRestore;
using paste::ForegroundTarget;
using paste::PastePlatform;
using paste::PastePrimitives;
using paste::PrimitiveError;
using paste::TextContent;

// Arms the own-write suppression before each pasteboard write, records the
// change count after a write that touched the pasteboard and cancels after
// one that did not; everything else goes straight to `inner`.
class SequenceRecordingPastePlatform : public PastePlatform {
 public:
  SequenceRecordingPastePlatform(PastePlatform& inner, std::function<void()> arm,
                                 std::function<void(std::uint32_t)> record,
                                 std::function<void()> cancel);
  // The three steps over the monitor's shared state.
  SequenceRecordingPastePlatform(PastePlatform& inner,
                                 std::shared_ptr<ClipboardMonitorState> state);

  std::expected<std::uint32_t, PasteStepError> set_clipboard_text(
      const TextContent& content) override;
  std::expected<std::uint32_t, PasteStepError> set_clipboard_image_png(
      std::span<const std::uint8_t> png) override;
  std::expected<std::uint32_t, PasteStepError> set_clipboard_image_forms(
      std::span<const std::uint8_t> png, std::span<const std::uint8_t> tiff) override;
  std::expected<void, PasteStepError> hide_after_selection() override;
  std::expected<ForegroundRestore, PasteStepError> restore_foreground(
      const ForegroundTarget& target) override;
  std::expected<void, PrimitiveError> send_paste_keystroke() override;

 private:
  std::expected<std::uint32_t, PasteStepError> recorded(
      const std::function<std::expected<std::uint32_t, PasteStepError>()>& write);

  PastePlatform& inner_;
  std::function<void()> arm_;
  std::function<void(std::uint32_t)> record_;
  std::function<void()> cancel_;
};

// The paste platform over the system pasteboard and primitives. `hide`
// hides the window the paste came from; `is_main_thread` tells whether the
// caller runs on the main thread (foreground restores must).
class ClipboardPastePlatform : public PastePlatform {
 public:
  ClipboardPastePlatform(std::shared_ptr<PasteboardAccess> pasteboard,
                         std::shared_ptr<PastePrimitives> primitives,
                         std::function<std::expected<void, PasteStepError>()> hide,
                         std::function<bool()> is_main_thread);

  std::expected<std::uint32_t, PasteStepError> set_clipboard_text(
      const TextContent& content) override;
  std::expected<std::uint32_t, PasteStepError> set_clipboard_image_png(
      std::span<const std::uint8_t> png) override;
  std::expected<std::uint32_t, PasteStepError> set_clipboard_image_forms(
      std::span<const std::uint8_t> png, std::span<const std::uint8_t> tiff) override;
  std::expected<void, PasteStepError> hide_after_selection() override;
  std::expected<ForegroundRestore, PasteStepError> restore_foreground(
      const ForegroundTarget& target) override;
  std::expected<void, PrimitiveError> send_paste_keystroke() override;

 private:
  std::shared_ptr<PasteboardAccess> pasteboard_;
  std::shared_ptr<PastePrimitives> primitives_;
  std::function<std::expected<void, PasteStepError>()> hide_;
  std::function<bool()> is_main_thread_;
};

}  // namespace tavik::clipboard
