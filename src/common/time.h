#pragma once

#include <chrono>
#include <cstdint>

namespace tavik {

// Milliseconds since the Unix epoch as stored in the database and sent to the
// front end: 0 for a time before the epoch, saturating at the largest signed
// 64-bit value.
int64_t millis_since_epoch(std::chrono::system_clock::time_point time);
int64_t now_millis();

// The same count without saturation, as an unsigned number (0 before the
// epoch); quarantined file names and log lines print it.
uint64_t unsigned_millis_since_epoch(std::chrono::system_clock::time_point time);
uint64_t now_unsigned_millis();

}  // namespace tavik
