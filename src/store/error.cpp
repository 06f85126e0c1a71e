#include "store/error.h"

#include <sqlite3.h>

#include "common/text.h"

namespace tavik::store {
namespace {

// Path names on Linux are plain bytes and need not be UTF-8, so they are converted before they
// enter a message.
std::string path_text(const std::filesystem::path& path) { return to_valid_utf8(path.native()); }

}  // namespace

StoreError StoreError::create_data_directory(std::filesystem::path path, std::error_code io) {
  StoreError e;
  e.kind = Kind::CreateDataDirectory;
  e.path = std::move(path);
  e.io = io;
  return e;
}

StoreError StoreError::open_database(std::filesystem::path path, SqliteError sqlite) {
  StoreError e;
  e.kind = Kind::OpenDatabase;
  e.path = std::move(path);
  e.sqlite = std::move(sqlite);
  return e;
}

StoreError StoreError::sqlite_operation(SqliteError sqlite) {
  StoreError e;
  e.kind = Kind::SqliteOperation;
  e.sqlite = std::move(sqlite);
  return e;
}

StoreError StoreError::quarantine_database(std::filesystem::path from, std::filesystem::path to,
                                           std::error_code io) {
  StoreError e;
  e.kind = Kind::QuarantineDatabase;
  e.path = std::move(from);
  e.to = std::move(to);
  e.io = io;
  return e;
}

// The numbers are not compared here, yet the message calls found the newer one, so the caller must
// have established that.
StoreError StoreError::unsupported_schema_version(int32_t found, int32_t supported) {
  StoreError e;
  e.kind = Kind::UnsupportedSchemaVersion;
  e.found = found;
  e.supported = supported;
  return e;
}

StoreError StoreError::data_folder_in_use(std::filesystem::path data_dir) {
  StoreError e;
  e.kind = Kind::DataFolderInUse;
  e.path = std::move(data_dir);
  return e;
}

StoreError StoreError::lock_data_folder(std::filesystem::path lock_path, std::error_code io) {
  StoreError e;
  e.kind = Kind::LockDataFolder;
  e.path = std::move(lock_path);
  e.io = io;
  return e;
}

std::string StoreError::message() const {
  switch (kind) {
    case Kind::CreateDataDirectory:
      return "failed to create data directory " + path_text(path) + ": " + io.message();
    case Kind::OpenDatabase:
      return "failed to open sqlite database " + path_text(path) + ": " + sqlite.message;
    case Kind::SqliteOperation:
      return "sqlite operation failed: " + sqlite.message;
    case Kind::QuarantineDatabase:
      return "failed to move corrupt database file " + path_text(path) + " to " + path_text(to) +
             ": " + io.message();
    case Kind::UnsupportedSchemaVersion:
      return "database schema version " + std::to_string(found) +
             " is newer than supported version " + std::to_string(supported);
    case Kind::DataFolderInUse:
      return "another tavik is already running with the data folder " + path_text(path) +
             "; not starting a second one";
    case Kind::LockDataFolder:
      return "failed to lock the data folder with " + path_text(path) + ": " + io.message();
  }
  return "sqlite operation failed";
}

bool StoreError::busy() const {
  if (kind != Kind::SqliteOperation) return false;
  const int code = sqlite.primary_code();
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

}  // namespace tavik::store
