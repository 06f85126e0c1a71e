// Test helper: the asset-URL path encoding (every byte but letters, digits and
// "-._~" as %XX, slashes included).
#pragma once

#include <cctype>
#include <cstdio>
#include <string>

inline std::string percent_encode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}
