// The vocabulary of a paste: what called up the launcher, where the paste
// goes back to, what it writes, and the report its steps fill in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavik::paste {

enum class LaunchTrigger { Hotkey, CtrlDoubleTap, SingleInstanceSignal, Tray, DevCommand, Shelf };

// The value's name ("Hotkey", ...), as it travels in JSON; read case-sensitively.
std::string_view to_string(LaunchTrigger trigger);
std::optional<LaunchTrigger> parse_launch_trigger(std::string_view text);

// The application a paste goes back to; only process_id is used here.
struct ForegroundTarget {
  std::int64_t hwnd = 0;
  std::uint32_t process_id = 0;
  std::uint32_t thread_id = 0;

  friend bool operator==(const ForegroundTarget&, const ForegroundTarget&) = default;
};

struct TextContent {
  std::string text;
  std::optional<std::string> html;
  std::optional<std::string> rtf;

  friend bool operator==(const TextContent&, const TextContent&) = default;
};

struct ImagePngContent {
  std::vector<std::uint8_t> png;

  friend bool operator==(const ImagePngContent&, const ImagePngContent&) = default;
};

using PasteClipboardContent = std::variant<TextContent, ImagePngContent>;

struct ForegroundRestore {
  bool attach_thread_input = false;
  bool set_foreground_window = false;
};

enum class SpikeKind { PasteFocus };

struct SpikeLogEvent {
  SpikeKind spike = SpikeKind::PasteFocus;
  std::string step;
  bool ok = false;
  std::optional<std::int32_t> code;
  std::string message;

  friend bool operator==(const SpikeLogEvent&, const SpikeLogEvent&) = default;
};

struct PasteSpikeReport {
  LaunchTrigger trigger = LaunchTrigger::DevCommand;
  std::optional<ForegroundTarget> captured_target;
  bool clipboard_set = false;
  std::optional<std::uint32_t> clipboard_sequence_number;
  bool hide_called = false;
  bool attach_thread_input = false;
  bool set_foreground_window = false;
  bool send_input = false;
  std::vector<SpikeLogEvent> events;
};

// A paste sequence that failed; it owns the whole report.
struct PasteError {
  PasteSpikeReport report;
  std::string message() const { return "paste focus spike failed"; }
};

}  // namespace tavik::paste
