#pragma once

#include <string>
#include <string_view>

namespace tavik::commands {

// The URL under which the views load a stored image or thumbnail file:
// "asset://localhost/" and the path, every byte but ASCII letters, digits and
// "-._~" percent-encoded (the slashes included). Invalid UTF-8 in the path
// becomes U+FFFD first.
std::string asset_file_url(std::string_view path);

}  // namespace tavik::commands
