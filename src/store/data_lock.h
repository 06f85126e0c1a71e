#pragma once

// One running instance per data folder. The single-instance lock in the
// runtime folder forwards later launches, but two launches that see
// different runtime folders would both run; this lock, on a file inside the
// data folder itself, keeps the second one from opening the same history,
// whatever path or environment led it there.

#include <expected>
#include <filesystem>

#include "store/error.h"

namespace tavik::store {

class DataFolderLock {
 public:
  // The lock file inside the data folder.
  static std::filesystem::path lock_path(const std::filesystem::path& data_dir);

  // Creates the data folder when missing (0700) and takes the lock without
  // waiting. `DataFolderInUse` when another process holds it;
  // `CreateDataDirectory` or `LockDataFolder` when it cannot be taken at all.
  static std::expected<DataFolderLock, StoreError> acquire(const std::filesystem::path& data_dir);

  DataFolderLock(DataFolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  DataFolderLock& operator=(DataFolderLock&& other) noexcept;
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;
  // Gives up the lock.
  ~DataFolderLock();

 private:
  explicit DataFolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tavik::store
