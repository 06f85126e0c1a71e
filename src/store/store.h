#pragma once

// The history store: one SQLite database with the clipboard history and the
// snippets, its data directory, opening with integrity check and recovery,
// the schema migrations, and every statement on its tables.
//
// A Store is not thread-safe; share it behind a mutex (see SharedStore).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "retention/retention.h"
#include "store/data_paths.h"
#include "store/error.h"
#include "store/history.h"
#include "store/history_index.h"
#include "store/snippets.h"
#include "store/sqlite.h"

namespace tavik::store {

inline constexpr int32_t kSchemaVersion = 3;

// How long a statement waits for a lock that another connection to the same
// file holds before it answers busy.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// A corrupt database was moved aside: the new paths of the moved files, in
// the order database file, "-wal" file, "-shm" file (those that existed).
struct DatabaseRecovery {
  std::vector<std::filesystem::path> quarantined_paths{};
};

// The database file was found deleted or replaced under the running program,
// and the store opened the file at its path again, as at start: what was
// there, or a new empty database when nothing was.
struct DatabaseReopened {
  std::filesystem::path path;
  bool created = false;  // nothing was at the path: a new empty database
  // What was at the path could not be read and was moved aside.
  std::optional<DatabaseRecovery> recovery{};
};

// What the store tells its owner about the database file itself. Each runs on
// the thread of the write that found it, with the store lock held: it must be
// quick and must not use the store.
struct StoreWatch {
  std::function<void(const DatabaseReopened&)> reopened;
  // A write failed because the database cannot be written (a read-only file
  // or file system, a full disk, a failing disk), with the write's error.
  std::function<void(const StoreError&)> unwritable;
};

// Whether a failed write says the database cannot be written at all, as
// opposed to a write refused for the moment (busy, locked) or a bad statement.
bool cannot_write(const SqliteError& error);

struct OpenedStore;

class Store {
 public:
  // Creates the directories (0700), opens and configures the database
  // (0600), checks its integrity, moves a corrupt database aside and starts
  // a new one, and migrates the schema to the current version.
  static std::expected<OpenedStore, StoreError> open_with_recovery(DataPaths paths);

  Store(Store&&) noexcept = default;
  Store& operator=(Store&& other) noexcept;

  const DataPaths& paths() const { return paths_; }

  // Where the store tells of its database file (see StoreWatch); set once,
  // before the store is shared.
  void watch(StoreWatch watch);
  // Whether the database could only be opened for reading: its file, or the
  // file system it lies on, cannot be written, so every write will fail.
  bool read_only() const;

  // History.
  std::expected<UpsertResult, StoreError> upsert_clipboard_text(
      const UpsertClipboardTextInput& input);
  std::expected<UpsertResult, StoreError> upsert_clipboard_image(
      const UpsertClipboardImageInput& input);
  std::expected<std::optional<std::string>, StoreError> find_clipboard_id_by_hash(
      std::string_view content_hash);
  std::expected<std::optional<ClipboardItem>, StoreError> get_clipboard_item(std::string_view id);
  std::expected<std::optional<ClipboardItem>, StoreError> get_clipboard_item_by_hash(
      std::string_view content_hash);
  // Pinned rows first, then the most recently used; an empty (normalised)
  // query matches every row.
  std::expected<std::vector<ClipboardItem>, StoreError> search_history(
      std::string_view query, std::optional<ClipboardKind> kind, uint32_t limit);
  // The same search through the search statement alone, without the
  // in-memory copy: what search_history answers whenever the copy cannot.
  std::expected<std::vector<ClipboardItem>, StoreError> search_history_by_statement(
      std::string_view query, std::optional<ClipboardKind> kind, uint32_t limit);
  std::expected<bool, StoreError> set_clipboard_item_pinned(std::string_view id, bool pinned);
  std::expected<void, StoreError> mark_clipboard_item_used(std::string_view id, int64_t time_ms);
  std::expected<DeleteResult, StoreError> delete_clipboard_item(std::string_view id);
  std::expected<std::vector<DeleteResult>, StoreError> clear_clipboard_items();
  std::expected<int64_t, StoreError> count_clipboard_items();

  // The files of a row inside the images or thumbnails directory (see
  // file_within): the stored file when it lies there, or its namesake there
  // after the data folder was reached by another path, moved or restored; a
  // row naming a file elsewhere yields none.
  std::optional<std::filesystem::path> image_file(const ClipboardItem& item) const;
  std::optional<std::filesystem::path> thumbnail_file(const ClipboardItem& item) const;
  // Removes the files a deletion handed back (see remove_file_if_present).
  void remove_item_files(const DeleteResult& result) const;
  // What an interrupted run can leave in one image folder, and how many of
  // those files were removed.
  struct StrayFiles {
    std::filesystem::path folder;
    std::size_t removed = 0;
  };
  // Removes what an interrupted run left in the images and thumbnails
  // folders, told by name alone: "{hash}.png" (images) or "{hash}.webp"
  // (thumbnails) that no row's content hash or stored file name names, and
  // "{hash}.tmp", the temporary file of an unfinished write. Anything else is
  // left alone. Answers both folders in that order; nothing is removed when
  // the rows cannot be read.
  std::expected<std::vector<StrayFiles>, StoreError> remove_stray_image_files();

  // Snippets.
  std::expected<Snippet, SnippetMutationError> create_snippet(CreateSnippetInput input);
  std::expected<Snippet, SnippetMutationError> update_snippet(UpdateSnippetInput input);
  std::expected<std::optional<Snippet>, StoreError> get_snippet(std::string_view id);
  std::expected<std::vector<Snippet>, StoreError> search_snippets(std::string_view query,
                                                                  uint32_t limit);
  std::expected<bool, StoreError> set_snippet_pinned(std::string_view id, bool pinned);
  std::expected<void, StoreError> mark_snippet_used(std::string_view id);
  std::expected<bool, StoreError> delete_snippet(std::string_view id);
  std::expected<int64_t, StoreError> clear_snippets();
  std::expected<int64_t, StoreError> count_snippets();

  // Retention: the plan over every history row, and carrying it out (rows
  // deleted one by one, then their files).
  std::expected<retention::RetentionPlan, StoreError> preview_retention(
      const retention::RetentionLimits& limits, int64_t now_ms);
  std::expected<retention::RetentionPlan, StoreError> apply_retention(
      const retention::RetentionLimits& limits, int64_t now_ms);
  // The rows of a retention plan deleted, their files left for the caller to
  // remove (once the transaction around it has committed).
  struct RetainedRows {
    retention::RetentionPlan plan;
    std::vector<DeleteResult> deleted;
  };
  std::expected<RetainedRows, StoreError> delete_retained_rows(
      const retention::RetentionLimits& limits, int64_t now_ms);

  // A transaction that holds the database's write lock from its start (see
  // Transaction::begin_immediate).
  std::expected<Transaction, StoreError> begin_write();
  // How long the next statements wait for another connection's lock
  // (kBusyTimeout unless changed).
  void set_busy_timeout(std::chrono::milliseconds timeout);

  // The connection itself, for tests and tools.
  Connection& connection() { return conn_; }
  // Begins reading what the history search scans into memory, on a thread of
  // its own, so that the first searches do not wait for it.
  void prepare_history_search() { index_->prepare(conn_, paths_.database_path); }
  // The in-memory copy the history search scans (for tests and benchmarks).
  HistoryIndex& history_index() { return *index_; }

 private:
  Store(DataPaths paths, Connection conn)
      : paths_(std::move(paths)),
        index_(std::make_unique<HistoryIndex>(conn.handle())),
        conn_(std::move(conn)) {}
  // Every write begins here. A database file deleted or replaced under the
  // program would take every later write with it unseen: the connection then
  // leaves the old file (its pending log folded into it) and opens the file at
  // the database path again, as at start.
  std::expected<void, StoreError> follow_database_file();
  void tell_write_failures();
  // The id of the row with this hash and false, or a new id and true.
  std::expected<std::pair<std::string, bool>, StoreError> id_for_hash(std::string_view hash);
  std::optional<std::filesystem::path> owned_file(const std::optional<std::string>& stored,
                                                  const std::filesystem::path& dir) const;
  // Points a row read from the database at its files inside the current
  // folders, where they are found there under another path.
  ClipboardItem with_current_files(ClipboardItem item) const;

  DataPaths paths_;
  std::shared_ptr<StoreWatch> watch_ = std::make_shared<StoreWatch>();
  // Declared before the connection: the connection closes first, while the
  // index its hooks report to still exists.
  std::unique_ptr<HistoryIndex> index_;
  Connection conn_;
};

struct OpenedStore {
  Store store;
  std::optional<DatabaseRecovery> recovery{};
};

// The steps of opening, usable on their own.
std::expected<Connection, StoreError> open_connection(const std::filesystem::path& path);
std::expected<void, StoreError> configure_connection(Connection& conn);
std::expected<std::vector<std::filesystem::path>, StoreError> quarantine_database_files(
    const std::filesystem::path& database_path);
std::expected<void, StoreError> migrate(Connection& conn);
// Whether the tables and columns that the database's schema version claims
// are there (always true for a new file or a newer version).
std::expected<bool, StoreError> schema_matches_version(Connection& conn);

// The text form of a path in the database: its bytes as UTF-8, invalid
// sequences replaced by U+FFFD.
std::string path_to_db(const std::filesystem::path& path);

// Column 0 of the first row of a parameterless count statement.
std::expected<int64_t, StoreError> count_rows(Connection& conn, std::string_view sql);

// Removes a file; a missing file is fine, any other failure is printed to
// standard error and the caller goes on.
void remove_file_if_present(const std::optional<std::filesystem::path>& path);

}  // namespace tavik::store
