// The settings of a run, shared behind a reader-writer lock: captures read
// them on their own threads, the main thread replaces them when they are saved.
//
// The start-at-login flag is the exception: the main thread refreshes it
// from the system each time the settings page reads the settings, and that
// must not wait for a reader that holds the read lock. It lives beside the
// lock: `snapshot` and `autostart_enabled` give its current value, a write
// lock starts from it and hands back what the writer left; the flag seen
// through `read` alone may be stale.
#pragma once

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "config/app_config.h"

namespace tavik::config {

class SharedConfig {
 public:
  explicit SharedConfig(AppConfig config) : config_(std::move(config)) {}

  class ReadLock {
   public:
    const AppConfig& operator*() const { return *config_; }
    const AppConfig* operator->() const { return config_; }

   private:
    friend class SharedConfig;
    ReadLock(std::shared_mutex& mutex, const AppConfig& config) : lock_(mutex), config_(&config) {}
    std::shared_lock<std::shared_mutex> lock_;
    const AppConfig* config_;
  };

  class WriteLock {
   public:
    AppConfig& operator*() const { return owner_->config_; }
    AppConfig* operator->() const { return &owner_->config_; }

    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    ~WriteLock() { owner_->autostart_enabled_.store(owner_->config_.autostart_enabled); }

   private:
    friend class SharedConfig;
    explicit WriteLock(SharedConfig& owner) : lock_(owner.mutex_), owner_(&owner) {
      owner_->config_.autostart_enabled = owner_->autostart_enabled_.load();
    }
    std::unique_lock<std::shared_mutex> lock_;
    SharedConfig* owner_;
  };

  ReadLock read() const { return ReadLock(mutex_, config_); }
  WriteLock write() { return WriteLock(*this); }
  // The settings with the current start-at-login flag.
  AppConfig snapshot() const {
    AppConfig copy = *read();
    copy.autostart_enabled = autostart_enabled();
    return copy;
  }
  // The start-at-login flag, read and set without the lock (main thread).
  bool autostart_enabled() const { return autostart_enabled_.load(); }
  void set_autostart_enabled(bool enabled) { autostart_enabled_.store(enabled); }

 private:
  mutable std::shared_mutex mutex_;
  AppConfig config_;
  std::atomic<bool> autostart_enabled_{config_.autostart_enabled};
};

}  // namespace tavik::config
