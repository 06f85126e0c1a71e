/*
 * Builds the URL the views use to load a stored file by percent-encoding its path byte by byte.
 */
#include "commands/asset_url.h"

#include "common/text.h"

namespace tavik::commands {

std::string asset_file_url(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string text = to_valid_utf8(path);
  std::string out = "asset://localhost/";
  out.reserve(out.size() + text.size() * 3);
  for (const char ch : text) {
    // A signed char would turn bytes from 0x80 up negative and index outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // High half first: "/" is 0x2F and becomes "%2F".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace tavik::commands
