/*
 * Lower-cases, counts and checks UTF-8 text through ICU. Counting and checking share one decoder:
 * a negative result adds one to the count but ends the check.
 */
#include "config/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tavik::config {
namespace {

// Decodes the code point at `i` (advancing it); a negative value is an
// invalid sequence.
UChar32 next_code_point(std::string_view text, std::size_t& i) {
  UChar32 c;
  auto length = static_cast<int32_t>(text.size());
  auto offset = static_cast<int32_t>(i);
  // Moves past at least one byte even on an invalid sequence, so the callers' loops end.
  U8_NEXT(text.data(), offset, length, c);
  i = static_cast<std::size_t>(offset);
  return c;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

std::size_t count_scalar_values(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) next_code_point(text, i);
  return count;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (next_code_point(bytes, i) < 0) return false;
  }
  return true;
}

}  // namespace tavik::config
