// The system primitives a paste needs: the frontmost application, bringing
// an application back to the front, the permission to post keystrokes, and
// the paste keystroke itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "paste/paste_types.h"
#include "platform/input.h"
#include "platform/workspace.h"

namespace tavik::paste {

// The paste shortcut is Control+V on this system.
inline constexpr std::uint32_t kPasteModifier = platform::modifier::kControl;

// One instance lives for the whole run (it remembers whether the system's
// permission request was shown).
class PastePrimitives {
 public:
  PastePrimitives(std::shared_ptr<platform::Workspace> workspace,
                  std::shared_ptr<platform::Input> input);

  // The frontmost application's process identifier, when above 0.
  std::optional<std::int32_t> frontmost_application();
  std::int32_t self_pid();

  // Brings the application with this process identifier to the front.
  std::expected<void, PrimitiveError> restore_foreground_application(std::int32_t pid);

  // Whether a caller that wants to paste may post the keystroke. The first
  // refusal of a run shows the system's permission request; later ones do not.
  bool paste_permitted(bool wants_paste);
  // The plain permission check: never shows the system's request.
  bool is_trusted() { return input_->is_trusted(); }

  std::expected<void, std::string> open_accessibility_settings();

  // Posts the paste keystroke: key down, then key up, each with only the
  // paste modifier.
  std::expected<void, PrimitiveError> send_paste_keystroke();

  // The modifier bits held right now.
  std::uint32_t modifier_flags();

 private:
  std::shared_ptr<platform::Workspace> workspace_;
  std::shared_ptr<platform::Input> input_;
  std::atomic<bool> prompted_{false};
};

}  // namespace tavik::paste
