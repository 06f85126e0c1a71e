#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "store/sqlite.h"

namespace tavik::store {

// The error of every store operation.
struct StoreError {
  enum class Kind {
    CreateDataDirectory,       // path, io
    OpenDatabase,              // path, sqlite
    SqliteOperation,           // sqlite
    QuarantineDatabase,        // path (from), to, io
    UnsupportedSchemaVersion,  // found, supported
    DataFolderInUse,           // path (the data folder)
    LockDataFolder,            // path (the lock file), io
  };

  Kind kind = Kind::SqliteOperation;
  std::filesystem::path path{};
  std::filesystem::path to{};
  std::error_code io{};
  SqliteError sqlite{};
  int32_t found = 0;
  int32_t supported = 0;

  static StoreError create_data_directory(std::filesystem::path path, std::error_code io);
  static StoreError open_database(std::filesystem::path path, SqliteError sqlite);
  static StoreError sqlite_operation(SqliteError sqlite);
  static StoreError quarantine_database(std::filesystem::path from, std::filesystem::path to,
                                        std::error_code io);
  static StoreError unsupported_schema_version(int32_t found, int32_t supported);
  static StoreError data_folder_in_use(std::filesystem::path data_dir);
  static StoreError lock_data_folder(std::filesystem::path lock_path, std::error_code io);

  // The display text, passed to the front end unchanged.
  std::string message() const;
  // Whether another connection held the database (SQLite's busy or locked
  // answer): the same write may succeed later.
  bool busy() const;
};

// Lifts a SQLite result into a store result (`SqliteOperation`).
template <typename T>
std::expected<T, StoreError> lift(SqliteResult<T>&& result) {
  if (!result) return std::unexpected(StoreError::sqlite_operation(std::move(result).error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace tavik::store
