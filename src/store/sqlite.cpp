/*
 * Wraps the SQLite C interface so that failures come back as SqliteError values and handles are
 * released by destructors. A Connection hands out Statements, which are bound, stepped, and read
 * while they stand on a row. A prepared Statement owns its handle; a cached one borrows it from
 * the connection, which keeps it by SQL text. Failed writes are also passed to a sink that the
 * connection shares with its statements. A Transaction rolls back on destruction unless its commit
 * succeeded.
 */
#include "store/sqlite.h"

#include <sqlite3.h>

#include <limits>
#include <utility>

namespace tavik::store {
namespace {

// SQLite keeps the message of the connection's latest call only, so this must run before anything
// else uses the connection. Without a connection the general text for the code is used.
SqliteError error_of(sqlite3* db, int code) {
  const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return SqliteError{code, text ? text : sqlite3_errstr(code)};
}

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

}  // namespace

Statement::Statement(Statement&& other) noexcept
    : stmt_(other.stmt_), owned_(other.owned_), sink_(other.sink_) {
  // Leaves the moved-from object with nothing to release, otherwise both destructors would
  // finalize or reset the same handle.
  other.stmt_ = nullptr;
}

Statement::~Statement() {
  if (!stmt_) return;
  if (owned_) {
    sqlite3_finalize(stmt_);
  } else {
    // A borrowed handle goes back to the cache rewound and with its parameters NULL, so the next
    // user of the same SQL inherits neither a position nor values. The Statement must be gone
    // before the connection closes, since close() finalizes this handle.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
}

SqliteResult<void> Statement::bind(int index, int64_t value) {
  if (int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK) {
    return std::unexpected(error_of(sqlite3_db_handle(stmt_), rc));
  }
  return {};
}

SqliteResult<void> Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may end before the
  // statement is stepped.
  if (int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
      rc != SQLITE_OK) {
    return std::unexpected(error_of(sqlite3_db_handle(stmt_), rc));
  }
  return {};
}

SqliteResult<void> Statement::bind(int index, const std::optional<std::string>& value) {
  if (!value) return bind_null(index);
  return bind(index, std::string_view(*value));
}

SqliteResult<void> Statement::bind_null(int index) {
  if (int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK) {
    return std::unexpected(error_of(sqlite3_db_handle(stmt_), rc));
  }
  return {};
}

SqliteResult<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  SqliteError error = error_of(sqlite3_db_handle(stmt_), rc);
  // A failed read is told to the caller alone. The error is built first, so a sink that uses the
  // connection cannot alter its text.
  if (sink_ && *sink_ && !sqlite3_stmt_readonly(stmt_)) (*sink_)(error);
  return std::unexpected(std::move(error));
}

// Steps to the end and discards any rows, so a statement that returns some is still carried out
// completely.
SqliteResult<void> Statement::run() {
  while (true) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

SqliteResult<void> Statement::step_row() {
  auto has_row = step();
  if (!has_row) return std::unexpected(std::move(has_row).error());
  // An empty result is turned into an error, so after success the caller can read columns at once.
  if (!*has_row) return std::unexpected(SqliteError{SQLITE_DONE, "query returned no rows"});
  return {};
}

// Names the column by index and name, for example "invalid column type Text at index: 1, name:
// kind".
SqliteError Statement::column_error(int column, std::string_view what) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return SqliteError{SQLITE_MISMATCH, std::string(what) + " at index: " + std::to_string(column) +
                                          ", name: " + (name ? name : "?")};
}

SqliteResult<std::optional<std::string>> Statement::optional_text(int column) const {
  // The type is checked before the value is read, because SQLite would convert silently: an
  // integer 5 would come back as the text "5".
  const int type = sqlite3_column_type(stmt_, column);
  if (type == SQLITE_NULL) return std::optional<std::string>{};
  if (type != SQLITE_TEXT) {
    return std::unexpected(
        column_error(column, std::string("invalid column type ") + storage_class_name(type)));
  }
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // Asked after sqlite3_column_text, so that it counts the bytes of the UTF-8 form. Using this
  // length keeps what follows an embedded NUL.
  const int size = sqlite3_column_bytes(stmt_, column);
  return std::optional<std::string>(std::string(data ? data : "", static_cast<size_t>(size)));
}

SqliteResult<std::string> Statement::text(int column) const {
  auto value = optional_text(column);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(column_error(column, "invalid column type Null"));
  return std::move(**value);
}

SqliteResult<std::optional<int64_t>> Statement::optional_integer(int column) const {
  const int type = sqlite3_column_type(stmt_, column);
  if (type == SQLITE_NULL) return std::optional<int64_t>{};
  // Refuses a REAL rather than letting SQLite cut 3.5 down to 3.
  if (type != SQLITE_INTEGER) {
    return std::unexpected(
        column_error(column, std::string("invalid column type ") + storage_class_name(type)));
  }
  return std::optional<int64_t>(sqlite3_column_int64(stmt_, column));
}

SqliteResult<int64_t> Statement::integer(int column) const {
  auto value = optional_integer(column);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(column_error(column, "invalid column type Null"));
  return **value;
}

SqliteResult<std::optional<uint64_t>> Statement::optional_unsigned(int column, uint64_t max) const {
  auto value = optional_integer(column);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<uint64_t>{};
  // The sign is tested before the cast: -1 would become 18446744073709551615 and pass when max is
  // the largest uint64_t.
  if (**value < 0 || static_cast<uint64_t>(**value) > max) {
    return std::unexpected(
        column_error(column, "integer " + std::to_string(**value) + " out of range"));
  }
  return std::optional<uint64_t>(static_cast<uint64_t>(**value));
}

SqliteResult<uint64_t> Statement::unsigned_integer(int column, uint64_t max) const {
  auto value = optional_unsigned(column, max);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::unexpected(column_error(column, "invalid column type Null"));
  return **value;
}

SqliteResult<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually gives out a handle even when opening fails; the message and the extended code
    // must be read from it before it is closed.
    SqliteError error = error_of(db, rc);
    error.code = db ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close_v2(db);
    return std::unexpected(error);
  }
  // Later calls then return detailed codes, such as 2067 for a broken UNIQUE constraint instead of
  // the general 19.
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept
    : db_(other.db_),
      write_failure_(std::exchange(other.write_failure_, std::make_unique<WriteFailureSink>())),
      cache_(std::move(other.cache_)) {
  other.db_ = nullptr;
  other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The old database and its cached statements are released before their handles are
    // overwritten; the self-check above keeps this from closing the very handle being moved.
    close();
    db_ = other.db_;
    write_failure_ = std::exchange(other.write_failure_, std::make_unique<WriteFailureSink>());
    cache_ = std::move(other.cache_);
    other.db_ = nullptr;
    other.cache_.clear();
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // Cached statements go first, since sqlite3_close_v2 keeps a database open in the background
  // until its last statement is finalized. Clearing both members makes a second call harmless.
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

SqliteError Connection::last_error() const { return error_of(db_, sqlite3_extended_errcode(db_)); }

SqliteResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so the view needs no terminating NUL. Only the first statement in the
  // text is compiled.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  return Statement(stmt, true, write_failure_.get());
}

SqliteResult<Statement> Connection::cached(std::string_view sql) {
  // Equal SQL text yields the same handle, so a Statement from here must end before the same SQL
  // is asked for again; two at once would rebind and step each other's query.
  if (auto found = cache_.find(sql); found != cache_.end()) {
    return Statement(found->second, false, write_failure_.get());
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  // The key is a copy, as the view may not outlive the call. SQL that failed to compile is not
  // kept and is compiled anew next time.
  cache_.emplace(std::string(sql), stmt);
  return Statement(stmt, false, write_failure_.get());
}

SqliteResult<void> Connection::execute_batch(const std::string& sql) {
  // Runs the statements in turn and stops at the first failure; outside a transaction the earlier
  // ones stay in effect.
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    SqliteError error = error_of(db_, rc);
    if (*write_failure_) (*write_failure_)(error);
    return std::unexpected(std::move(error));
  }
  return {};
}

int64_t Connection::changes() const { return sqlite3_changes64(db_); }

SqliteResult<Transaction> Transaction::begin(Connection& conn) {
  if (auto begun = conn.execute_batch("BEGIN DEFERRED"); !begun) {
    return std::unexpected(begun.error());
  }
  return Transaction(&conn);
}

SqliteResult<Transaction> Transaction::begin_immediate(Connection& conn) {
  // Takes the write lock at once, so a competing writer shows up here; a deferred transaction
  // takes no lock until its first read or write.
  if (auto begun = conn.execute_batch("BEGIN IMMEDIATE"); !begun) {
    return std::unexpected(begun.error());
  }
  return Transaction(&conn);
}

Transaction::~Transaction() {
  // SQLite ends a transaction by itself after some errors, and a ROLLBACK would then fail, hence
  // the autocommit test. The connection is held by plain pointer and must stay in place until this
  // object is gone.
  if (conn_ && conn_->handle() && !sqlite3_get_autocommit(conn_->handle())) {
    sqlite3_exec(conn_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

// Must not be called again after it succeeded, because conn_ is null from then on.
SqliteResult<void> Transaction::commit() {
  Connection* conn = conn_;
  auto committed = conn->execute_batch("COMMIT");
  if (committed) conn_ = nullptr;  // a failed COMMIT is still rolled back
  return committed;
}

}  // namespace tavik::store
