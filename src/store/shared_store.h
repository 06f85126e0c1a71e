#pragma once

#include <mutex>

#include "store/store.h"

namespace tavik::store {

// The one store of a run, shared by the commands and the capture threads.
// Every store operation runs with the lock held; the lock is released by
// RAII however its holder leaves, so a failed holder leaves nothing behind.
class SharedStore {
 public:
  explicit SharedStore(Store store) : store_(std::move(store)) {}

  class Lock {
   public:
    Store& operator*() const { return *store_; }
    Store* operator->() const { return store_; }

   private:
    friend class SharedStore;
    Lock(std::mutex& mutex, Store& store) : lock_(mutex), store_(&store) {}
    std::unique_lock<std::mutex> lock_;
    Store* store_;
  };

  Lock lock() { return Lock(mutex_, store_); }

 private:
  std::mutex mutex_;
  Store store_;
};

}  // namespace tavik::store
