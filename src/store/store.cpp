#include "store/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "common/files.h"
#include "common/text.h"
#include "common/time.h"
#include "common/try.h"
#include "store/early_check.h"

namespace tavik::store {
namespace fs = std::filesystem;
namespace {

// Databases already at version 1 never run this step again, so later changes to the tables belong
// in a new step. The table check makes a text row carry text and no image path, and an image row
// the reverse; the unique index allows one row for each content hash.
constexpr std::string_view kMigrationStep1 = R"sql(
CREATE TABLE clipboard_items (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('text', 'image')),
  text_content TEXT,
  search_text TEXT,
  image_path TEXT,
  thumbnail_path TEXT,
  width INTEGER,
  height INTEGER,
  byte_size INTEGER,
  content_hash TEXT NOT NULL,
  source_app TEXT,
  created_at INTEGER NOT NULL,
  last_used_at INTEGER NOT NULL,
  used_count INTEGER NOT NULL DEFAULT 0,
  is_pinned INTEGER NOT NULL DEFAULT 0,
  CHECK (
    (kind = 'text' AND text_content IS NOT NULL AND image_path IS NULL)
    OR (kind = 'image' AND text_content IS NULL AND image_path IS NOT NULL)
  )
);
CREATE UNIQUE INDEX idx_clipboard_hash ON clipboard_items(content_hash);
CREATE INDEX idx_clipboard_order
ON clipboard_items(is_pinned DESC, last_used_at DESC);
CREATE INDEX idx_clipboard_kind_order
ON clipboard_items(kind, is_pinned DESC, last_used_at DESC);
CREATE INDEX idx_clipboard_search
ON clipboard_items(search_text);
CREATE TABLE snippets (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  search_text TEXT,
  group_name TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  used_count INTEGER NOT NULL DEFAULT 0,
  is_pinned INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_snippets_order
ON snippets(is_pinned DESC, updated_at DESC);
CREATE INDEX idx_snippets_search
ON snippets(search_text);
PRAGMA user_version = 1;
)sql";

// Both columns may be NULL, so rows from version 1 stay valid without a rewrite.
constexpr std::string_view kMigrationStep2 = R"sql(
ALTER TABLE clipboard_items ADD COLUMN html_content TEXT;
ALTER TABLE clipboard_items ADD COLUMN rtf_content TEXT;
PRAGMA user_version = 2;
)sql";

// SQLite needs a default to add a NOT NULL column; existing snippets become not secret.
constexpr std::string_view kMigrationStep3 = R"sql(
ALTER TABLE snippets ADD COLUMN is_secret INTEGER NOT NULL DEFAULT 0;
PRAGMA user_version = 3;
)sql";

bool is_corruption(const StoreError& error) {
  if (error.kind != StoreError::Kind::SqliteOperation) return false;
  // Extended codes carry the primary code in their low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
  // 0xff is 11, SQLITE_CORRUPT.
  const int code = error.sqlite.primary_code();
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

// True when the integrity check answers exactly "ok".
std::expected<bool, StoreError> integrity_ok(Connection& conn) {
  TAVIK_TRY(Statement stmt, lift(conn.prepare("PRAGMA integrity_check")));
  // A sound database answers with the single row "ok"; otherwise the first row already describes a
  // problem, so one row is enough.
  TAVIK_TRY_VOID(lift(stmt.step_row()));
  auto answer = stmt.text(0);
  if (!answer) return std::unexpected(StoreError::sqlite_operation(std::move(answer).error()));
  return answer->size() == 2 && answer->compare("ok") == 0;
}

std::expected<int32_t, StoreError> user_version(Connection& conn) {
  // SQLite reports 0 for a database that never had its version set, such as a new file.
  TAVIK_TRY(Statement stmt, lift(conn.prepare("PRAGMA user_version")));
  TAVIK_TRY_VOID(lift(stmt.step_row()));
  TAVIK_TRY(int64_t version, lift(stmt.integer(0)));
  return static_cast<int32_t>(version);
}

std::expected<void, StoreError> run_migration_step(Connection& conn, std::string_view script) {
  // The tables and the new user_version are committed together. If the script fails, the early
  // return destroys tx, which rolls both back, and the step can run again at the next start.
  TAVIK_TRY(Transaction tx, lift(Transaction::begin(conn)));
  TAVIK_TRY_VOID(lift(conn.execute_batch(std::string(script))));
  return lift(tx.commit());
}

}  // namespace

std::expected<Connection, StoreError> open_connection(const fs::path& path) {
  // Create a missing file ourselves so that it (and SQLite's companion files,
  // which take its mode) is readable by the user alone.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // With O_EXCL an existing file gives a negative fd and is left untouched. Other failures are not
  // reported here, since opening through SQLite follows and returns its own error.
  if (fd >= 0) ::close(fd);
  auto conn = Connection::open(
      path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!conn) return std::unexpected(StoreError::open_database(path, std::move(conn).error()));
  return std::move(*conn);
}

std::expected<void, StoreError> configure_connection(Connection& conn) {
  {
    TAVIK_TRY(Statement stmt, lift(conn.prepare("PRAGMA journal_mode = WAL")));
    TAVIK_TRY_VOID(lift(stmt.run()));
  }
  TAVIK_TRY_VOID(lift(conn.execute_batch("PRAGMA foreign_keys = ON")));
  if (int rc = sqlite3_busy_timeout(conn.handle(), static_cast<int>(kBusyTimeout.count()));
      rc != SQLITE_OK) {
    return std::unexpected(StoreError::sqlite_operation(conn.last_error()));
  }
  return {};
}

std::expected<std::vector<fs::path>, StoreError> quarantine_database_files(
    const fs::path& database_path) {
  // One stamp for all three files keeps the set together: app.db-wal becomes app.db-wal.corrupt.
  // followed by the same number as app.db. The companions must move too, as a WAL file left behind
  // would sit beside the new database.
  const std::string stamp = ".corrupt." + std::to_string(now_unsigned_millis());
  const std::string base = database_path.native();
  std::vector<fs::path> moved;
  for (const fs::path& candidate :
       {fs::path(base), fs::path(base + "-wal"), fs::path(base + "-shm")}) {
    std::error_code ec;
    (void)fs::status(candidate, ec);
    // A file that cannot be examined, such as a missing -wal, is skipped.
    if (ec) continue;
    const std::string name =
        candidate.has_filename() ? candidate.filename().native() : std::string("app.db");
    const fs::path target = candidate.parent_path() / (name + stamp);
    fs::rename(candidate, target, ec);
    // Files renamed before this failure stay under their new names.
    if (ec) return std::unexpected(StoreError::quarantine_database(candidate, target, ec));
    moved.push_back(target);
  }
  return moved;
}

std::expected<void, StoreError> migrate(Connection& conn) {
  TAVIK_TRY(int32_t version, user_version(conn));
  // A database written with a newer schema is refused and left as it is.
  if (version > kSchemaVersion) {
    return std::unexpected(StoreError::unsupported_schema_version(version, kSchemaVersion));
  }
  const std::string_view steps[] = {kMigrationStep1, kMigrationStep2, kMigrationStep3};
  // Steps count from 1 and the array from 0: a database at version 1 begins with step 2, which is
  // steps[1]. kSchemaVersion must not exceed the number of entries in the array.
  for (int32_t step = version < 1 ? 1 : version + 1; step <= kSchemaVersion; ++step) {
    TAVIK_TRY_VOID(run_migration_step(conn, steps[step - 1]));
  }
  return {};
}

namespace {

struct OpenedDatabase {
  Connection conn;
  std::optional<DatabaseRecovery> recovery{};
};

// The opening steps on the files at the paths: the folders, the connection,
// the checks, the migration, and a new database in place of a corrupt one.
std::expected<OpenedDatabase, StoreError> open_database(const DataPaths& paths) {
  for (const fs::path* dir : {&paths.data_dir, &paths.images_dir, &paths.thumbs_dir}) {
    if (std::error_code ec = create_private_directories(*dir)) {
      return std::unexpected(StoreError::create_data_directory(*dir, ec));
    }
  }
  // Folders left open by an earlier run or by hand are closed to others.
  for (const fs::path& dir :
       {paths.data_dir, paths.images_dir.parent_path(), paths.images_dir, paths.thumbs_dir}) {
    make_own_directory_private(dir);
  }
  // An early check of these very files, finished before they are opened here,
  // stands for this one when it found them sound.
  const bool checked_sound = take_early_integrity_ok(paths.database_path);
  TAVIK_TRY(Connection conn, open_connection(paths.database_path));
  // A database of a newer schema is refused before anything writes to it,
  // the switch to WAL included. A version that cannot be read is judged by
  // the steps below, as before.
  if (auto version = user_version(conn); version && *version > kSchemaVersion) {
    return std::unexpected(StoreError::unsupported_schema_version(*version, kSchemaVersion));
  }

  // A database SQLite cannot read (not a database, or damaged pages) or one
  // whose integrity check finds problems is moved aside and started afresh.
  bool corrupt = false;
  if (auto configured = configure_connection(conn); !configured) {
    if (!is_corruption(configured.error())) return std::unexpected(configured.error());
    corrupt = true;
  }
  if (!corrupt && !checked_sound) {
    auto ok = integrity_ok(conn);
    if (!ok && !is_corruption(ok.error())) return std::unexpected(ok.error());
    corrupt = !ok || !*ok;
  }
  // A database whose version claims tables it lacks would fail every write.
  if (!corrupt) {
    TAVIK_TRY(bool complete, schema_matches_version(conn));
    corrupt = !complete;
  }
  if (!corrupt) {
    TAVIK_TRY_VOID(migrate(conn));
    return OpenedDatabase{std::move(conn)};
  }

  conn.close();
  TAVIK_TRY(std::vector<fs::path> moved, quarantine_database_files(paths.database_path));
  TAVIK_TRY(Connection fresh, open_connection(paths.database_path));
  TAVIK_TRY_VOID(configure_connection(fresh));
  TAVIK_TRY_VOID(migrate(fresh));
  return OpenedDatabase{std::move(fresh), DatabaseRecovery{std::move(moved)}};
}

}  // namespace

bool cannot_write(const SqliteError& error) {
  switch (error.primary_code()) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_FULL:
      return true;
    default:
      return false;
  }
}

std::expected<OpenedStore, StoreError> Store::open_with_recovery(DataPaths paths) {
  TAVIK_TRY(OpenedDatabase opened, open_database(paths));
  return OpenedStore{Store(std::move(paths), std::move(opened.conn)), std::move(opened.recovery)};
}

void Store::watch(StoreWatch watch) {
  *watch_ = std::move(watch);
  tell_write_failures();
}

void Store::tell_write_failures() {
  conn_.on_write_failure([watch = watch_](const SqliteError& error) {
    if (watch->unwritable && cannot_write(error)) {
      watch->unwritable(StoreError::sqlite_operation(error));
    }
  });
}

bool Store::read_only() const { return sqlite3_db_readonly(conn_.handle(), "main") == 1; }

std::expected<void, StoreError> Store::follow_database_file() {
  // Within a transaction the file stays the one the transaction began on.
  if (!sqlite3_get_autocommit(conn_.handle())) return {};
  int moved = 0;
  if (sqlite3_file_control(conn_.handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK ||
      !moved) {
    return {};
  }
  // What the write-ahead log holds goes into the old file, kept whole
  // wherever it went, and the log is left empty. The log and its index at
  // the path are the old file's: the file now there must not take them for
  // its own, and the index, still mapped by the old connection, must not be
  // reused by the new one; a log of the file now there (one with pages in
  // it) stays.
  if (sqlite3_wal_checkpoint_v2(conn_.handle(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                nullptr) != SQLITE_OK) {
    return std::unexpected(StoreError::sqlite_operation(conn_.last_error()));
  }
  const std::string base = paths_.database_path.native();
  std::error_code ec;
  if (fs::file_size(base + "-wal", ec) == 0 && !ec) fs::remove(base + "-wal", ec);
  fs::remove(base + "-shm", ec);
  const bool created = !fs::exists(fs::symlink_status(paths_.database_path, ec));
  TAVIK_TRY(OpenedDatabase opened, open_database(paths_));
  auto index = std::make_unique<HistoryIndex>(opened.conn.handle());
  conn_ = std::move(opened.conn);  // the old connection closes while its index still exists
  index_ = std::move(index);
  tell_write_failures();
  if (watch_->reopened) {
    watch_->reopened(DatabaseReopened{paths_.database_path, created, std::move(opened.recovery)});
  }
  return {};
}

Store& Store::operator=(Store&& other) noexcept {
  // The old connection closes while its index still exists.
  conn_ = std::move(other.conn_);
  index_ = std::move(other.index_);
  paths_ = std::move(other.paths_);
  watch_ = std::move(other.watch_);
  return *this;
}

std::expected<Transaction, StoreError> Store::begin_write() {
  // A database file deleted or replaced is followed before the transaction
  // holds the connection.
  TAVIK_TRY_VOID(follow_database_file());
  return lift(Transaction::begin_immediate(conn_));
}

void Store::set_busy_timeout(std::chrono::milliseconds timeout) {
  sqlite3_busy_timeout(conn_.handle(), static_cast<int>(timeout.count()));
}

// Text columns hold UTF-8 while a path may hold any bytes, so a path that is not valid UTF-8 is
// changed by this and may no longer name the same file.
std::string path_to_db(const fs::path& path) { return to_valid_utf8(path.native()); }

std::expected<int64_t, StoreError> count_rows(Connection& conn, std::string_view sql) {
  TAVIK_TRY(Statement stmt, lift(conn.cached(sql)));
  TAVIK_TRY_VOID(lift(stmt.step_row()));
  // The query must give one non-NULL integer in its first column, as COUNT(*) does even for an
  // empty table.
  return lift(stmt.integer(0));
}

namespace {

// A path as Rust-like debug text: between double quotes, with quotes,
// backslashes and control characters escaped.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (static_cast<unsigned char>(c) >= 0x10) out += kHex[(c >> 4) & 0xf];
          out += kHex[c & 0xf];
          out += "}";
        } else {
          out += c;
        }
    }
  }
  out += "\"";
  return out;
}

}  // namespace

void remove_file_if_present(const std::optional<fs::path>& path) {
  if (!path) return;
  std::error_code ec;
  // fs::remove returns false without an error when the file does not exist, so both outcomes count
  // as done. A real failure is just logged, and callers carry on.
  if (fs::remove(*path, ec) || !ec) return;  // removed, or nothing was there
  if (ec == std::errc::no_such_file_or_directory) return;
  std::cerr << "Failed to remove retained clipboard image file "
            << debug_quoted(to_valid_utf8(path->native())) << ": " << ec.message() << "\n";
}

std::optional<fs::path> Store::owned_file(const std::optional<std::string>& stored,
                                          const fs::path& dir) const {
  if (!stored) return std::nullopt;
  return file_within(dir, fs::path(*stored));
}

ClipboardItem Store::with_current_files(ClipboardItem item) const {
  if (auto image = owned_file(item.image_path, paths_.images_dir)) {
    item.image_path = image->native();
  }
  if (auto thumbnail = owned_file(item.thumbnail_path, paths_.thumbs_dir)) {
    item.thumbnail_path = thumbnail->native();
  }
  return item;
}

std::optional<fs::path> Store::image_file(const ClipboardItem& item) const {
  return owned_file(item.image_path, paths_.images_dir);
}

std::optional<fs::path> Store::thumbnail_file(const ClipboardItem& item) const {
  return owned_file(item.thumbnail_path, paths_.thumbs_dir);
}

void Store::remove_item_files(const DeleteResult& result) const {
  // Checked again here: a result may have been built by hand.
  if (result.image_path && lies_directly_in(paths_.images_dir, *result.image_path)) {
    remove_file_if_present(result.image_path);
  }
  if (result.thumbnail_path && lies_directly_in(paths_.thumbs_dir, *result.thumbnail_path)) {
    remove_file_if_present(result.thumbnail_path);
  }
}

}  // namespace tavik::store
