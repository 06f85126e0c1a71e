#pragma once

#include "store/shared_store.h"

namespace tavik::commands {

// Runs `step` with the store locked; the lock is released before the caller
// emits anything.
template <class F>
auto with_store(store::SharedStore& shared, F&& step) {
  auto lock = shared.lock();
  return step(*lock);
}

}  // namespace tavik::commands
