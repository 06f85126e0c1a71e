// Small Unicode helpers over UTF-8 text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavik::config {

// The full Unicode lower-case mapping (invalid bytes become U+FFFD).
std::string unicode_lower(std::string_view text);
// The number of Unicode scalar values (an invalid byte counts as one).
std::size_t count_scalar_values(std::string_view text);
bool is_valid_utf8(std::string_view bytes);

}  // namespace tavik::config
