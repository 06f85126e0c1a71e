/*
 * Converts system clock times to whole milliseconds since the epoch; the signed form builds on the
 * unsigned one, so both give 0 for earlier times.
 */
#include "common/time.h"

#include <limits>

namespace tavik {

uint64_t unsigned_millis_since_epoch(std::chrono::system_clock::time_point time) {
  // The cast truncates, so 1.9 ms counts as 1.
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
  if (since.count() <= 0) return 0;
  return static_cast<uint64_t>(since.count());
}

int64_t millis_since_epoch(std::chrono::system_clock::time_point time) {
  const uint64_t millis = unsigned_millis_since_epoch(time);
  constexpr auto max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // Compared while still unsigned, before the cast could turn a large count negative.
  return millis > max ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(millis);
}

int64_t now_millis() { return millis_since_epoch(std::chrono::system_clock::now()); }

uint64_t now_unsigned_millis() {
  return unsigned_millis_since_epoch(std::chrono::system_clock::now());
}

}  // namespace tavik
