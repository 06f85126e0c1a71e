// The settings of a run, shared behind a reader-writer lock: captures read
// them on their own threads, the main thread replaces them when they are saved.
#pragma once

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
    AppConfig& operator*() const { return *config_; }
    AppConfig* operator->() const { return config_; }

   private:
    friend class SharedConfig;
    WriteLock(std::shared_mutex& mutex, AppConfig& config) : lock_(mutex), config_(&config) {}
    std::unique_lock<std::shared_mutex> lock_;
    AppConfig* config_;
  };

  ReadLock read() const { return ReadLock(mutex_, config_); }
  WriteLock write() { return WriteLock(mutex_, config_); }
  AppConfig snapshot() const { return *read(); }

 private:
  mutable std::shared_mutex mutex_;
  AppConfig config_;
};

}  // namespace tavik::config
