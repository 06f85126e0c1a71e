// Synthetic keystrokes, the keyboard's modifier state and the permission to
// post keystrokes into other applications.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tavik::platform {

// Modifier bits, as the modifier state reports them and key events carry them.
namespace modifier {
inline constexpr std::uint32_t kShift = 0x20000;
inline constexpr std::uint32_t kControl = 0x40000;
inline constexpr std::uint32_t kOption = 0x80000;    // Alt
inline constexpr std::uint32_t kCommand = 0x100000;  // Super
inline constexpr std::uint32_t kAny = kShift | kControl | kOption | kCommand;
}  // namespace modifier

enum class Key { V };

struct KeyEvent {
  Key key = Key::V;
  bool down = true;
  std::uint32_t modifiers = 0;  // the modifier bits held for this event, alone

  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

class Input {
 public:
  virtual ~Input() = default;

  // Posts the events in order, with no pause between them, to the
  // application that has the keyboard focus. False when they could not be
  // created or posted (nothing, or only a prefix, was posted).
  virtual bool post_key_events(std::span<const KeyEvent> events) = 0;

  // The modifier keys held right now, as modifier bits.
  virtual std::uint32_t modifier_flags() = 0;

  // A counter that changes whenever a key or mouse button is pressed anywhere
  // (the sum of the system's key-down and button-down counts); nullopt when
  // the platform cannot count.
  virtual std::optional<std::uint64_t> input_press_count() = 0;

  // Whether this program may post keystrokes into other applications.
  virtual bool is_trusted() = 0;
  // Shows the system's own request for that permission (when it has one).
  virtual void request_trust() = 0;
  // Opens the system settings page where the permission is granted; an error
  // text when it cannot.
  virtual std::optional<std::string> open_trust_settings() = 0;
};

}  // namespace tavik::platform
