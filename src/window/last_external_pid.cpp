#include "window/last_external_pid.h"

namespace tavik::window {

std::atomic<std::int32_t>& last_external_pid() {
  static std::atomic<std::int32_t> value{0};
  return value;
}

}  // namespace tavik::window
