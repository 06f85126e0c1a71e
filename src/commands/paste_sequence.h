#pragma once

// The ordered steps of a paste, shared by the launcher's paste, the pinned
// shelf's paste and the annotate view's copy-and-paste.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>

#include "paste/paste_types.h"

namespace tavik::commands {

// The launcher form hides the launcher and pastes into the target it
// remembered; the pinned form keeps the shelf and finds its target itself.
enum class SequenceForm { Launcher, Pinned };

struct PasteRun {
  SequenceForm form = SequenceForm::Launcher;
  bool permitted = false;  // the keystroke may be sent
  paste::LaunchTrigger trigger = paste::LaunchTrigger::DevCommand;
  std::optional<paste::ForegroundTarget> target;
  bool needs_restore = false;       // pinned form: the target must be re-activated
  bool wait_for_modifiers = false;  // pinned form: started by a hotkey
};

// The sequence's pauses and the keyboard's modifier state.
class PasteWaits {
 public:
  virtual ~PasteWaits() = default;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // The modifier bits held right now (Shift 0x20000, Control 0x40000,
  // Option 0x80000, Command 0x100000).
  virtual std::uint32_t modifier_flags() = 0;
};

// Runs the steps in order, filling the report; the report's flags decide
// success, and a failure carries the whole report.
std::expected<paste::PasteSpikeReport, paste::PasteError> run_paste_sequence(
    paste::PastePlatform& platform, const paste::PasteClipboardContent& content,
    const PasteRun& run, PasteWaits& waits);

}  // namespace tavik::commands
