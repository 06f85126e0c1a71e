#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavik::commands {

// The URL under which the views load a stored image or thumbnail file:
// "asset://localhost/" and the path, every byte but ASCII letters, digits and
// "-._~" percent-encoded (the slashes included). Invalid UTF-8 in the path
// becomes U+FFFD first.
std::string asset_file_url(std::string_view path);

// The text with every invalid UTF-8 sequence replaced by U+FFFD (one per
// maximal invalid subpart).
std::string utf8_lossy(std::string_view bytes);

// Milliseconds since the Unix epoch: 0 before the epoch, saturating at the
// signed 64-bit maximum.
std::int64_t unix_millis_i64();

}  // namespace tavik::commands
