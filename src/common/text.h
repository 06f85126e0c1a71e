#pragma once

#include <string>
#include <string_view>

namespace tavik {

// The text that history and snippet searches match on: NFKC normalisation of
// the whole text, then full Unicode lower-casing (one character may become
// several). White space is kept.
std::string normalize_search_text(std::string_view text);

// A LIKE pattern (escape character: backslash) matching every text that
// contains `text` as a substring: "%", the text with each "%", "_" and
// backslash preceded by a backslash, "%".
std::string like_contains_pattern(std::string_view text);

// The text without the characters of the Unicode White_Space property at
// both ends.
std::string_view trim_white_space(std::string_view text);

// The bytes read as UTF-8, each invalid sequence (its maximal part) replaced
// by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace tavik
