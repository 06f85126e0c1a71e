#pragma once

// An in-memory copy of what the history search reads from every row (kind,
// search text, pin and last use), so that a search scans memory instead of
// the table.
//
// The copy follows the table through the connection's change hooks: every
// row that a statement on this connection inserts, updates or deletes is
// noted and read again before the next search, however the statement came
// (an upsert, a pin, a paste, a deletion, the retention plan, a capture on
// another thread). A change it cannot follow row by row (a rollback, a write
// through another connection, a table emptied at once) makes it read the
// whole table again. Whenever it cannot answer exactly as the search
// statement would (a value of an unexpected type, a query SQLite would
// refuse), it says so and the caller runs the statement.
//
// The copy is bounded: a search text longer than kLongestCopied bytes, or one
// that would take the copy past kCopyBudget bytes, stays in the table alone,
// and the search asks SQLite's own LIKE about that row when it comes to it.
//
// Like the Store, it is used with the store mutex held.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/error.h"
#include "store/history.h"
#include "store/sqlite.h"

struct sqlite3;

namespace tavik::store {

class HistoryIndex {
 public:
  explicit HistoryIndex(sqlite3* db);
  ~HistoryIndex();
  HistoryIndex(const HistoryIndex&) = delete;
  HistoryIndex& operator=(const HistoryIndex&) = delete;

  // The rowids of the rows that the history search answers for this
  // normalised query, in its order (pinned first, then the most recent use,
  // then the table's own order); nullopt when the statement must answer.
  std::expected<std::optional<std::vector<int64_t>>, StoreError> search(
      Connection& conn, std::string_view normalized_query, std::optional<ClipboardKind> kind,
      uint32_t limit);

  // Begins reading the whole table on a thread of its own, through a
  // connection of its own to the database at `path`; the first search after
  // it has finished takes its copy over (and reads again what changed
  // meanwhile). Until then searches answer through the statement.
  void prepare(Connection& conn, const std::filesystem::path& path);

  static constexpr std::size_t kLongestCopied = 64 * 1024;
  static constexpr std::size_t kCopyBudget = 32 * 1024 * 1024;

  // How often the whole table was read (for tests and benchmarks).
  uint64_t full_loads() const { return full_loads_; }
  // The bytes of search text the copy holds.
  std::size_t copied_bytes() const { return copied_bytes_; }
  // Gives back the copy; the next search reads the table again.
  void release();

 private:
  struct Entry {
    int64_t rowid = 0;
    int64_t pinned = 0;  // as stored: any non-zero value is pinned, higher first
    int64_t last_used_at = 0;
    bool image = false;
    bool has_text = false;
    bool exact = true;      // every value had the type the search expects
    bool in_table = false;  // the search text was not copied (see kLongestCopied)
    std::string text{};     // the search text as LIKE sees it: up to a NUL, ASCII folded
  };

  static void on_update(void* self, int op, const char* db, const char* table, long long rowid);
  static void on_rollback(void* self);

  std::expected<void, StoreError> refresh(Connection& conn);
  std::expected<void, StoreError> load_all(Connection& conn);
  std::expected<void, StoreError> reload_row(Connection& conn, int64_t rowid);
  static SqliteResult<Entry> read_entry(const Statement& row, int first_column, int64_t rowid);
  // Keeps the entry's text only while the copy stays within its budget;
  // copied counts the bytes of the copy the entry goes to.
  static void fit(Entry& entry, std::size_t& copied);
  void put(Entry entry);
  void erase(std::unordered_map<int64_t, Entry>::iterator it);
  // Whether the row's search text in the table matches the pattern.
  std::expected<bool, StoreError> matches_in_table(Connection& conn, int64_t rowid,
                                                   const std::string& pattern);
  void sort();
  std::expected<int64_t, StoreError> data_version(Connection& conn);

  struct Prepared;
  // The copy read by prepare(), once it is ready; null otherwise.
  std::unique_ptr<Prepared> take_prepared();

  sqlite3* db_;
  std::mutex prepared_mutex_;
  std::unique_ptr<Prepared> prepared_{};
  sqlite3* preparing_db_ = nullptr;  // the reading thread's connection, for interrupting it
  bool preparing_ = false;
  std::thread preparing_thread_;
  bool loaded_ = false;
  bool stale_ = true;  // the whole table must be read again
  bool sorted_ = false;
  std::unordered_map<int64_t, Entry> entries_{};
  std::vector<const Entry*> order_{};
  std::unordered_set<int64_t> dirty_{};
  std::size_t inexact_ = 0;
  std::size_t copied_bytes_ = 0;
  int64_t changes_seen_ = 0;  // row changes the hook reported since the last load
  int64_t changes_base_ = 0;  // the connection's change count at the last load
  int64_t data_version_ = -1;
  uint64_t full_loads_ = 0;
};

}  // namespace tavik::store
