// The CLIPBOARD selection as the program's pasteboard.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/pasteboard.h"

namespace tavik::platform::x11 {

// Fails with the reason when the X display cannot be opened or lacks XFIXES
// (there would be no change count to watch).
std::expected<std::unique_ptr<Pasteboard>, std::string> make_pasteboard();

}  // namespace tavik::platform::x11
