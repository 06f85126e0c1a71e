// The launch hotkey as the settings store it ("Cmd+Shift+Space"): its grammar,
// its parser and its errors.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tavik::hotkey {

// Modifier bits of a parsed hotkey.
namespace mod {
inline constexpr std::uint8_t kOption = 1;
inline constexpr std::uint8_t kControl = 2;
inline constexpr std::uint8_t kShift = 4;
inline constexpr std::uint8_t kCommand = 8;
}  // namespace mod

struct ParsedHotkey {
  // 'A'..'Z', or ' ' for the Space key.
  char key = ' ';
  std::uint8_t modifiers = 0;  // never empty

  bool is_space() const { return key == ' '; }
  friend bool operator==(const ParsedHotkey&, const ParsedHotkey&) = default;
};

class HotkeyError {
 public:
  enum class Kind { Empty, NoModifier, UnknownToken, KeyCount, Reserved };

  static HotkeyError empty() { return HotkeyError(Kind::Empty, {}); }
  static HotkeyError no_modifier() { return HotkeyError(Kind::NoModifier, {}); }
  static HotkeyError unknown_token(std::string token) {
    return HotkeyError(Kind::UnknownToken, std::move(token));
  }
  static HotkeyError key_count() { return HotkeyError(Kind::KeyCount, {}); }
  static HotkeyError reserved() { return HotkeyError(Kind::Reserved, {}); }

  Kind kind() const { return kind_; }
  // The offending token of UnknownToken.
  const std::string& token() const { return token_; }
  std::string message() const;

  friend bool operator==(const HotkeyError&, const HotkeyError&) = default;

 private:
  HotkeyError(Kind kind, std::string token) : kind_(kind), token_(std::move(token)) {}
  Kind kind_;
  std::string token_;
};

std::expected<ParsedHotkey, HotkeyError> parse_hotkey(std::string_view text);

}  // namespace tavik::hotkey
