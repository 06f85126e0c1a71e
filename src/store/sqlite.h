#pragma once

// A thin RAII layer over libsqlite3: connections, prepared statements with
// bound parameters, checked column reads and a transaction guard.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tavik::store {

struct SqliteError {
  int code = 0;  // extended result code
  std::string message{};

  int primary_code() const { return code & 0xff; }
  const std::string& to_string() const { return message; }
};

template <typename T>
using SqliteResult = std::expected<T, SqliteError>;

// Told of every failed statement that would have written (and of every failed
// script), with its error.
using WriteFailureSink = std::function<void(const SqliteError&)>;

// One prepared statement. Statements from `Connection::cached` are kept by
// the connection; this handle then only resets them when it goes away.
class Statement {
 public:
  Statement(sqlite3_stmt* stmt, bool owned, const WriteFailureSink* sink = nullptr)
      : stmt_(stmt), owned_(owned), sink_(sink) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  SqliteResult<void> bind(int index, int64_t value);
  SqliteResult<void> bind(int index, std::string_view value);
  SqliteResult<void> bind(int index, const std::optional<std::string>& value);
  SqliteResult<void> bind_null(int index);

  // True when a row is ready, false when the statement is done.
  SqliteResult<bool> step();
  // Steps until done, for statements that return no rows.
  SqliteResult<void> run();
  // Steps to the first row; no row at all is an error.
  SqliteResult<void> step_row();
  // Maps every remaining row with `map` (Statement -> SqliteResult<T>).
  template <typename T, typename Map>
  SqliteResult<std::vector<T>> collect(Map map) {
    std::vector<T> rows;
    while (true) {
      auto has_row = step();
      if (!has_row) return std::unexpected(std::move(has_row).error());
      if (!*has_row) return rows;
      auto row = map(*this);
      if (!row) return std::unexpected(std::move(row).error());
      rows.push_back(std::move(*row));
    }
  }

  // Checked column reads: a value of another storage class is an error.
  SqliteResult<std::string> text(int column) const;
  SqliteResult<std::optional<std::string>> optional_text(int column) const;
  SqliteResult<int64_t> integer(int column) const;
  SqliteResult<std::optional<int64_t>> optional_integer(int column) const;
  // An integer column that must fit in [0, max].
  SqliteResult<uint64_t> unsigned_integer(int column, uint64_t max) const;
  SqliteResult<std::optional<uint64_t>> optional_unsigned(int column, uint64_t max) const;

  SqliteError column_error(int column, std::string_view what) const;
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
  bool owned_;
  const WriteFailureSink* sink_;
};

class Connection {
 public:
  // Opens `path` with the given sqlite3_open_v2 flags, extended result codes on.
  static SqliteResult<Connection> open(const std::filesystem::path& path, int flags);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  ~Connection();

  // A statement prepared anew and finalised when the handle goes away.
  SqliteResult<Statement> prepare(std::string_view sql);
  // A statement prepared once per connection and kept for the next call
  // with the same text.
  SqliteResult<Statement> cached(std::string_view sql);
  // Runs a script of one or more statements, ignoring their rows.
  SqliteResult<void> execute_batch(const std::string& sql);
  int64_t changes() const;
  SqliteError last_error() const;
  // Where the failed writes on this connection are told (none by default).
  void on_write_failure(WriteFailureSink sink) { *write_failure_ = std::move(sink); }

  sqlite3* handle() const { return db_; }
  void close();

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
  // On the heap, so that statements keep reaching it when the connection moves.
  std::unique_ptr<WriteFailureSink> write_failure_ = std::make_unique<WriteFailureSink>();
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> cache_;
};

// BEGIN DEFERRED (or IMMEDIATE) on construction; rolls back on destruction
// unless committed.
class Transaction {
 public:
  static SqliteResult<Transaction> begin(Connection& conn);
  // Takes the write lock at once: another connection's lock answers busy
  // here, not in the middle of the writes.
  static SqliteResult<Transaction> begin_immediate(Connection& conn);
  Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  Transaction(const Transaction&) = delete;
  ~Transaction();
  SqliteResult<void> commit();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

}  // namespace tavik::store
