/*
 * Runs SQLite's integrity check on a background thread and hands out its verdict once. One static
 * EarlyCheck serves both public functions: begin records the state of the files and starts the
 * thread, and take joins it and compares verdict, path and files. The mutex guards only the
 * connection pointer; the other members pass between the threads through thread start and join.
 */
#include "store/early_check.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

namespace tavik::store {
namespace fs = std::filesystem;
namespace {

// What tells one version of a file from another.
using Identity = std::tuple<dev_t, ino_t, off_t, long, long>;

std::optional<Identity> identity(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

struct Files {
  std::optional<Identity> database, wal;
  // The same files, but for an empty "-wal" file that the check's own
  // connection created where there was none.
  bool same_as_checked(const Files& checked) const {
    if (database != checked.database) return false;
    if (wal == checked.wal) return true;
    // Element 2 is the size; a "-wal" file of 0 bytes holds no changes.
    return !checked.wal && wal && std::get<2>(*wal) == 0;
  }
};

Files files_of(const fs::path& database_path) {
  fs::path wal = database_path;
  wal += "-wal";
  return {identity(database_path), identity(wal)};
}

// The one early check of a run. Ending the program interrupts a check still
// running and joins its thread.
class EarlyCheck {
 public:
  ~EarlyCheck() {
    {
      std::lock_guard lock(mutex_);
      if (db_) sqlite3_interrupt(db_);
    }
    if (thread_.joinable()) thread_.join();
  }

  void begin(const fs::path& database_path) {
    if (thread_.joinable() || !fs::exists(database_path)) return;
    path_ = database_path;
    // Recorded before the thread starts, so a change made during the check shows up as a
    // difference in take.
    files_ = files_of(database_path);
    thread_ = std::thread([this] { run(); });
  }

  bool take(const fs::path& database_path) {
    if (!thread_.joinable()) return false;
    thread_.join();
    const bool ok =
        ok_ && path_ == database_path && files_of(database_path).same_as_checked(files_);
    ok_ = false;
    return ok;
  }

 private:
  void run() {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      // A failed open can still leave a handle to release, and closing null does nothing.
      sqlite3_close(db);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      db_ = db;
    }
    sqlite3_stmt* stmt = nullptr;
    bool ok = false;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_TEXT) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      // A sound database gives the text "ok"; otherwise the row describes a problem. The length is
      // tested too, so longer text starting with "ok" fails.
      ok = sqlite3_column_bytes(stmt, 0) == 2 && std::memcmp(text, "ok", 2) == 0;
    }
    sqlite3_finalize(stmt);
    {
      // Cleared before the close, so the destructor cannot interrupt a connection that is already
      // closed.
      std::lock_guard lock(mutex_);
      db_ = nullptr;
    }
    sqlite3_close(db);
    ok_ = ok;
  }

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::thread thread_;
  fs::path path_;
  Files files_;
  bool ok_ = false;
};

EarlyCheck& early_check() {
  static EarlyCheck check;
  return check;
}

}  // namespace

void begin_early_integrity_check(const fs::path& database_path) {
  early_check().begin(database_path);
}

bool take_early_integrity_ok(const fs::path& database_path) {
  return early_check().take(database_path);
}

}  // namespace tavik::store
