// The last application other than this program that had the focus, kept by
// the launcher window and read by the pinned paste.
#pragma once

#include <atomic>
#include <cstdint>

namespace tavik::window {

// The last application other than this program that was seen in front or
// handed the focus (0 when none yet).
std::atomic<std::int32_t>& last_external_pid();

}  // namespace tavik::window
