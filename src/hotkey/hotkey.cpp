/*
 * Turns text such as "Cmd+Shift+Space" into one key and a set of modifier bits, or into an error
 * that says what was wrong. The text is cut at each '+', and each piece is trimmed of Unicode
 * white space, lower-cased and tried as a modifier before it is tried as a key. A bad piece or a
 * second key ends the loop at once, so those errors win over the checks on the whole combination,
 * which run after the last piece.
 */
#include "hotkey/hotkey.h"

#include <array>
#include <optional>

namespace tavik::hotkey {

namespace {

// Length of the Unicode white-space character that starts `text` at `pos`
// (0 when it is none). Covers the characters of the Unicode White_Space
// property in their UTF-8 forms.
std::size_t space_at(std::string_view text, std::size_t pos) {
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  auto rest = text.substr(pos);
  static constexpr std::string_view kWide[] = {"\u0085", "\u00a0", "\u1680", "\u2000", "\u2001",
                                               "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
                                               "\u2007", "\u2008", "\u2009", "\u200a", "\u2028",
                                               "\u2029", "\u202f", "\u205f", "\u3000"};
  for (auto space : kWide) {
    if (rest.starts_with(space)) return space.size();
  }
  return 0;
}

// Tries suffixes of one to three bytes; a suffix counts only when the white-space character
// starting there fills it exactly. `length` is written only when the answer is true.
bool ends_with_space(std::string_view text, std::size_t& length) {
  // UTF-8 white space is at most three bytes long.
  for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    const std::size_t start = text.size() - n;
    if (space_at(text, start) == n) {
      length = n;
      return true;
    }
  }
  return false;
}

std::string_view trim(std::string_view text) {
  for (std::size_t n; !text.empty() && (n = space_at(text, 0)) > 0;) text.remove_prefix(n);
  for (std::size_t n; !text.empty() && ends_with_space(text, n);) text.remove_suffix(n);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::uint8_t> modifier_bit(std::string_view word) {
  if (word == "alt" || word == "option") return mod::kOption;
  if (word == "ctrl" || word == "control") return mod::kControl;
  if (word == "shift") return mod::kShift;
  if (word == "cmd" || word == "command" || word == "meta" || word == "super" || word == "win") {
    return mod::kCommand;
  }
  return std::nullopt;
}

}  // namespace

std::string HotkeyError::message() const {
  switch (kind_) {
    case Kind::Empty:
      return "hotkey is empty";
    case Kind::NoModifier:
      return "hotkey must include at least one modifier";
    case Kind::UnknownToken:
      return "hotkey has an unknown token: " + token_;
    case Kind::KeyCount:
      return "hotkey must include exactly one key";
    case Kind::Reserved:
      return "Ctrl+Shift+V is reserved by paste without formatting";
  }
  return {};
}

std::expected<ParsedHotkey, HotkeyError> parse_hotkey(std::string_view text) {
  if (trim(text).empty()) return std::unexpected(HotkeyError::empty());

  std::uint8_t modifiers = 0;
  std::optional<char> key;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    const std::string_view raw =
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    const std::string_view token = trim(raw);
    // Catches "Ctrl++A" and a leading or trailing '+'. The error carries the piece untrimmed, so
    // it may be empty or only spaces.
    if (token.empty()) return std::unexpected(HotkeyError::unknown_token(std::string(raw)));

    const std::string word = ascii_lower(token);
    if (auto bit = modifier_bit(word)) {
      // A repeated modifier sets the same bit again, so "ctrl+control+a" parses like "ctrl+a".
      modifiers |= *bit;
    } else {
      char this_key;
      if (word == "space") {
        this_key = ' ';
      } else if (token.size() == 1 &&
                 ((token[0] >= 'a' && token[0] <= 'z') || (token[0] >= 'A' && token[0] <= 'Z'))) {
        // `word` is already lower case, so "k" and "K" both give 'K'.
        this_key = word[0] - 'a' + 'A';
      } else {
        return std::unexpected(HotkeyError::unknown_token(std::string(token)));
      }
      // Any second key fails, even the same one again, as in "Ctrl+A+A".
      if (key) return std::unexpected(HotkeyError::key_count());
      key = this_key;
    }

    if (plus == std::string_view::npos) break;
    // After a trailing '+', `start` equals text.size(), which substr accepts; the next round then
    // sees an empty piece and fails.
    start = plus + 1;
  }

  // The order decides the error: "A" alone reports the missing modifier, "Shift" alone the key
  // count.
  if (modifiers == 0) return std::unexpected(HotkeyError::no_modifier());
  if (!key) return std::unexpected(HotkeyError::key_count());
  if (*key == 'V' && modifiers == (mod::kShift | mod::kCommand)) {
    return std::unexpected(HotkeyError::reserved());
  }
  return ParsedHotkey{*key, modifiers};
}

}  // namespace tavik::hotkey
