/*
 * Prepares text for searching, matching and output, with ICU supplying the Unicode rules. The
 * functions are independent of one another and keep no state. Malformed UTF-8 does not make them
 * fail: trimming stops at it, and the conversion to valid UTF-8 replaces it.
 */
#include "common/text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace tavik {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string normalize_search_text(std::string_view text) {
  if (is_ascii(text)) {
    // ASCII is unchanged by NFKC, and its lower case is ASCII's own.
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString normalized;
  if (U_SUCCESS(status)) normalized = nfkc->normalize(source, status);
  // When ICU reports a failure, the text is still lower-cased without normalisation, so a search
  // keeps something to match on.
  if (U_FAILURE(status)) normalized = source;
  // The root locale keeps the result independent of the user's language; Turkish rules, for one,
  // would lower "I" differently.
  normalized.toLower(icu::Locale::getRoot());
  std::string out;
  normalized.toUTF8String(out);
  return out;
}

std::string like_contains_pattern(std::string_view text) {
  std::string pattern;
  pattern.reserve(text.size() + 2);
  pattern.push_back('%');
  for (char c : text) {
    // "50%_a" becomes "%50\%\_a%". Empty text gives "%%", which matches any text.
    if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  return pattern;
}

// The result points into the caller's buffer and is valid only as long as that buffer is.
std::string_view trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    // ICU sets `c` negative for a malformed sequence; it counts as text, so trimming stops there.
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    begin = next;
  }
  int32_t end = length;
  // Stops at `begin`, so text of white space alone yields an empty view.
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = previous;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::string to_valid_utf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  const size_t n = bytes.size();
  auto byte = [&](size_t at) { return static_cast<uint8_t>(bytes[at]); };
  while (i < n) {
    const uint8_t lead = byte(i);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // The narrowed ranges reject what the lead byte alone cannot: E0 and F0 would allow overlong
      // forms, ED surrogates, and F4 values above U+10FFFF.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // Starts at 1 so that a byte that cannot lead a sequence is still consumed and the loop moves
    // on.
    size_t valid = 1;  // bytes of the sequence seen to be well-formed so far
    if (length > 0) {
      while (valid < length && i + valid < n) {
        const uint8_t b = byte(i + valid);
        const bool ok = valid == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!ok) break;
        ++valid;
      }
    }
    if (length > 0 && valid == length) {
      out.append(bytes.substr(i, length));
    } else {
      // One replacement stands for the whole well-formed prefix: for E2 82 41 it covers E2 82, and
      // 41 is then read as "A".
      out.append(kReplacement);
    }
    i += valid;
  }
  return out;
}

}  // namespace tavik
