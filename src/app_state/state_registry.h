#pragma once

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace tavik::app {

// A piece of shared state that the program reads before it was registered is
// a fault of the program, not a condition to handle: the running thread (on
// the main thread, the program) ends with a message that names it.
[[noreturn]] inline void missing_state_entry(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::fprintf(stderr, "tavik: the shared state has no entry of type %s\n",
               status == 0 && name ? name : type.name());
  std::free(name);
  std::abort();
}

// The application's shared state, looked up by type. Each entry is registered
// once during start-up and lives for the whole run; lookups may come from any
// thread.
class StateRegistry {
 public:
  // Registers `value` under its type. Returns false (and keeps the first
  // entry) when the type is registered already.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    for (const auto& entry : entries_) {
      if (entry.type == std::type_index(typeid(T))) return false;
    }
    entries_.push_back({std::type_index(typeid(T)), std::move(value)});
    return true;
  }

  // The entry of type T, or null when none was registered.
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::shared_lock lock(mutex_);
    for (const auto& entry : entries_) {
      if (entry.type == std::type_index(typeid(T))) return std::static_pointer_cast<T>(entry.value);
    }
    return nullptr;
  }

  // The entry of type T, for readers that an earlier step of start-up
  // registered it for; a missing one ends the program (missing_state_entry).
  template <class T>
  std::shared_ptr<T> get() const {
    if (auto value = try_get<T>()) return value;
    missing_state_entry(typeid(T));
  }

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> value;
  };
  mutable std::shared_mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace tavik::app
