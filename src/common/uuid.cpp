#include "common/uuid.h"

#include <uuid/uuid.h>

namespace tavik {

std::string new_uuid_v4() {
  uuid_t raw;
  uuid_generate_random(raw);
  // libuuid already sets the version and variant bits; keep them explicit so
  // the form never depends on the library's choice of generator.
  raw[6] = static_cast<unsigned char>((raw[6] & 0x0f) | 0x40);
  raw[8] = static_cast<unsigned char>((raw[8] & 0x3f) | 0x80);
  char text[37];
  uuid_unparse_lower(raw, text);
  return std::string(text, 36);
}

}  // namespace tavik
