// System-wide key combinations on X11: a passive key grab on the root window
// for every combination, in each of its Num Lock and Caps Lock variants, with
// the presses read by a GDK filter on the root window (so they arrive on the
// main thread). Held keys auto-repeat as a run of presses with one release at
// the end; only the first press of a run reaches the handler. Main thread.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace tavik::platform::x11 {

enum KeyModifier : std::uint8_t {
  kAltKey = 1 << 0,
  kControlKey = 1 << 1,
  kShiftKey = 1 << 2,
  kSuperKey = 1 << 3,
};

// A modifier set and a W3C UI Events key code ("KeyA".."KeyZ", "Space",
// "Digit0".."Digit9").
struct KeyCombination {
  std::uint8_t modifiers = 0;  // bitwise or of KeyModifier
  std::string code;
  bool operator==(const KeyCombination&) const = default;
};

struct KeyGrabError {
  enum class Kind {
    UnsupportedCode,  // not a key code this layer knows
    NoKey,            // the keyboard has no key for the code
    AlreadyHeld,      // grabbed here before
    NotHeld,          // never grabbed here
    Taken,            // another client holds the combination
    Refused,          // the server refused with another error (x_error)
  };
  Kind kind;
  int x_error = 0;
};

class KeyGrabs {
 public:
  using Handler = std::function<void(const KeyCombination&, bool pressed)>;

  // None when the display is not X11.
  static std::unique_ptr<KeyGrabs> open(GdkDisplay* display, Handler handler);
  virtual ~KeyGrabs() = default;

  virtual std::expected<void, KeyGrabError> grab(const KeyCombination& keys) = 0;
  virtual std::expected<void, KeyGrabError> ungrab(const KeyCombination& keys) = 0;
};

}  // namespace tavik::platform::x11
