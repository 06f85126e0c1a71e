#include "store/history_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "common/text.h"
#include "common/try.h"

namespace tavik::store {
namespace {

constexpr std::string_view kLoadAll =
    "SELECT rowid, kind, search_text, is_pinned, last_used_at FROM clipboard_items";
constexpr std::string_view kLoadRow =
    "SELECT rowid, kind, search_text, is_pinned, last_used_at FROM clipboard_items\n"
    "WHERE rowid = ?1";
constexpr std::string_view kDataVersion = "PRAGMA data_version";
constexpr std::string_view kMatchRow =
    "SELECT search_text LIKE ?2 ESCAPE '\\' FROM clipboard_items WHERE rowid = ?1";

// LIKE folds ASCII letters only; both sides are folded the same way here.
void fold_ascii(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

// The length of the LIKE pattern the search statement binds for a query.
std::size_t pattern_length(std::string_view query) {
  std::size_t n = query.size() + 2;
  for (char c : query) n += c == '%' || c == '_' || c == '\\';
  return n;
}

// Whether the needle (not empty) occurs in the text: sixteen places at a time
// are tested for the needle's first and last bytes, and only places where both
// match are compared in full.
bool contains(std::string_view text, std::string_view needle) {
  const std::size_t k = needle.size();
  if (text.size() < k) return false;
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
#ifdef __SSE2__
  if (k > 1) {
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    for (; i + k + 15 <= n; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + k - 1));
      unsigned mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      while (mask) {
        const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
        if (std::memcmp(s + i + bit + 1, needle.data() + 1, k - 2) == 0) return true;
        mask &= mask - 1;
      }
    }
  }
#endif
  return ::memmem(s + i, n - i, needle.data(), k) != nullptr;
}

}  // namespace

HistoryIndex::HistoryIndex(sqlite3* db) : db_(db) {
  sqlite3_update_hook(db_, &HistoryIndex::on_update, this);
  sqlite3_rollback_hook(db_, &HistoryIndex::on_rollback, this);
}

struct HistoryIndex::Prepared {
  bool failed = false;
  std::unordered_map<int64_t, Entry> entries{};
  std::size_t inexact = 0;
  std::size_t copied = 0;
};

// The Store closes its connection before it drops the index, so the hooks
// never outlive it. A reading still under way is interrupted.
HistoryIndex::~HistoryIndex() {
  {
    std::lock_guard lock(prepared_mutex_);
    if (preparing_db_) sqlite3_interrupt(preparing_db_);
  }
  if (preparing_thread_.joinable()) preparing_thread_.join();
}

void HistoryIndex::prepare(Connection& conn, const std::filesystem::path& path) {
  if (loaded_ || preparing_) return;
  auto version = data_version(conn);
  if (!version) return;
  // Everything the hooks report from now on is read again when the copy is
  // taken over; the reading sees at least the table as it is now.
  data_version_ = *version;
  changes_seen_ = 0;
  changes_base_ = sqlite3_total_changes64(db_);
  stale_ = false;
  preparing_ = true;
  preparing_thread_ = std::thread([this, path] {
    auto prepared = std::make_unique<Prepared>();
    auto own = Connection::open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    prepared->failed = !own;
    if (own) {
      {
        std::lock_guard lock(prepared_mutex_);
        preparing_db_ = own->handle();
      }
      auto stmt = own->prepare(kLoadAll);
      prepared->failed = !stmt;
      while (stmt) {
        auto has_row = stmt->step();
        if (!has_row) prepared->failed = true;
        if (!has_row || !*has_row) break;
        auto entry = read_entry(*stmt, 1, sqlite3_column_int64(stmt->handle(), 0));
        if (!entry) {
          prepared->failed = true;
          break;
        }
        if (!entry->exact) ++prepared->inexact;
        fit(*entry, prepared->copied);
        const int64_t rowid = entry->rowid;
        prepared->entries.insert_or_assign(rowid, std::move(*entry));
      }
    }
    std::lock_guard lock(prepared_mutex_);
    preparing_db_ = nullptr;
    prepared_ = std::move(prepared);
  });
}

std::unique_ptr<HistoryIndex::Prepared> HistoryIndex::take_prepared() {
  std::lock_guard lock(prepared_mutex_);
  return std::move(prepared_);
}

void HistoryIndex::on_update(void* self, int, const char* db, const char* table, long long rowid) {
  auto* index = static_cast<HistoryIndex*>(self);
  ++index->changes_seen_;
  if (std::strcmp(table, "clipboard_items") == 0 && std::strcmp(db, "main") == 0) {
    index->dirty_.insert(rowid);
  }
}

void HistoryIndex::on_rollback(void* self) { static_cast<HistoryIndex*>(self)->stale_ = true; }

void HistoryIndex::release() {
  std::unordered_map<int64_t, Entry>().swap(entries_);
  std::vector<const Entry*>().swap(order_);
  std::unordered_set<int64_t>().swap(dirty_);
  inexact_ = 0;
  copied_bytes_ = 0;
  loaded_ = false;
  stale_ = true;
}

std::expected<int64_t, StoreError> HistoryIndex::data_version(Connection& conn) {
  TAVIK_TRY(Statement stmt, lift(conn.cached(kDataVersion)));
  TAVIK_TRY_VOID(lift(stmt.step_row()));
  return lift(stmt.integer(0));
}

SqliteResult<HistoryIndex::Entry> HistoryIndex::read_entry(const Statement& row, int first,
                                                           int64_t rowid) {
  sqlite3_stmt* stmt = row.handle();
  Entry entry;
  entry.rowid = rowid;
  if (sqlite3_column_type(stmt, first) == SQLITE_TEXT) {
    const std::string_view kind(reinterpret_cast<const char*>(sqlite3_column_text(stmt, first)),
                                static_cast<std::size_t>(sqlite3_column_bytes(stmt, first)));
    entry.image = kind == "image";
    entry.exact = kind == "text" || kind == "image";
  } else {
    entry.exact = false;
  }
  switch (sqlite3_column_type(stmt, first + 1)) {
    case SQLITE_NULL:
      break;
    case SQLITE_TEXT: {
      entry.has_text = true;
      // LIKE reads the text as a C string: nothing after a NUL counts.
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, first + 1));
      const std::size_t length =
          ::strnlen(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, first + 1)));
      if (length > kLongestCopied) {
        entry.in_table = true;
        break;
      }
      entry.text.assign(text, length);
      fold_ascii(entry.text);
      break;
    }
    default:
      entry.exact = false;
  }
  if (sqlite3_column_type(stmt, first + 2) != SQLITE_INTEGER ||
      sqlite3_column_type(stmt, first + 3) != SQLITE_INTEGER) {
    entry.exact = false;
  }
  entry.pinned = sqlite3_column_int64(stmt, first + 2);
  entry.last_used_at = sqlite3_column_int64(stmt, first + 3);
  return entry;
}

void HistoryIndex::fit(Entry& entry, std::size_t& copied) {
  if (entry.in_table) return;
  if (copied + entry.text.size() > kCopyBudget) {
    std::string().swap(entry.text);
    entry.in_table = true;
    return;
  }
  copied += entry.text.size();
}

void HistoryIndex::put(Entry entry) {
  auto [it, inserted] = entries_.try_emplace(entry.rowid);
  if (!inserted) {
    if (!it->second.exact) --inexact_;
    copied_bytes_ -= it->second.text.size();
  }
  if (!entry.exact) ++inexact_;
  fit(entry, copied_bytes_);
  it->second = std::move(entry);
}

void HistoryIndex::erase(std::unordered_map<int64_t, Entry>::iterator it) {
  if (!it->second.exact) --inexact_;
  copied_bytes_ -= it->second.text.size();
  entries_.erase(it);
}

std::expected<bool, StoreError> HistoryIndex::matches_in_table(Connection& conn, int64_t rowid,
                                                               const std::string& pattern) {
  TAVIK_TRY(Statement stmt, lift(conn.cached(kMatchRow)));
  TAVIK_TRY_VOID(lift(stmt.bind(1, rowid)));
  TAVIK_TRY_VOID(lift(stmt.bind(2, std::string_view(pattern))));
  TAVIK_TRY(bool has_row, lift(stmt.step()));
  return has_row && sqlite3_column_int64(stmt.handle(), 0) == 1;
}

std::expected<void, StoreError> HistoryIndex::load_all(Connection& conn) {
  release();
  TAVIK_TRY(data_version_, data_version(conn));
  {
    TAVIK_TRY(Statement stmt, lift(conn.prepare(kLoadAll)));
    entries_.reserve(1024);
    while (true) {
      TAVIK_TRY(bool has_row, lift(stmt.step()));
      if (!has_row) break;
      TAVIK_TRY(Entry entry, lift(read_entry(stmt, 1, sqlite3_column_int64(stmt.handle(), 0))));
      put(std::move(entry));
    }
  }
  changes_seen_ = 0;
  changes_base_ = sqlite3_total_changes64(db_);
  dirty_.clear();
  loaded_ = true;
  stale_ = false;
  sorted_ = false;
  ++full_loads_;
  return {};
}

std::expected<void, StoreError> HistoryIndex::reload_row(Connection& conn, int64_t rowid) {
  TAVIK_TRY(Statement stmt, lift(conn.cached(kLoadRow)));
  TAVIK_TRY_VOID(lift(stmt.bind(1, rowid)));
  TAVIK_TRY(bool has_row, lift(stmt.step()));
  if (!has_row) {
    if (auto it = entries_.find(rowid); it != entries_.end()) erase(it);
    return {};
  }
  TAVIK_TRY(Entry entry, lift(read_entry(stmt, 1, rowid)));
  put(std::move(entry));
  return {};
}

std::expected<void, StoreError> HistoryIndex::refresh(Connection& conn) {
  if (!stale_ && loaded_) {
    TAVIK_TRY(int64_t version, data_version(conn));
    // Another connection wrote, or a statement changed rows that the hook did
    // not report one by one.
    if (version != data_version_ || sqlite3_total_changes64(db_) != changes_base_ + changes_seen_) {
      stale_ = true;
    }
  }
  if (stale_ || !loaded_) return load_all(conn);
  if (dirty_.empty()) return {};
  // The rows are read while the hook keeps listening; reads change nothing.
  std::unordered_set<int64_t> dirty;
  dirty.swap(dirty_);
  for (int64_t rowid : dirty) {
    auto reloaded = reload_row(conn, rowid);
    if (!reloaded) {
      stale_ = true;
      return std::unexpected(std::move(reloaded).error());
    }
  }
  sorted_ = false;
  return {};
}

void HistoryIndex::sort() {
  order_.clear();
  order_.reserve(entries_.size());
  for (const auto& [rowid, entry] : entries_) order_.push_back(&entry);
  // The order of the search statement's index: is_pinned DESC, last_used_at
  // DESC, and the table's rowid order among equals.
  std::sort(order_.begin(), order_.end(), [](const Entry* a, const Entry* b) {
    if (a->pinned != b->pinned) return a->pinned > b->pinned;
    if (a->last_used_at != b->last_used_at) return a->last_used_at > b->last_used_at;
    return a->rowid < b->rowid;
  });
  sorted_ = true;
}

std::expected<std::optional<std::vector<int64_t>>, StoreError> HistoryIndex::search(
    Connection& conn, std::string_view query, std::optional<ClipboardKind> kind, uint32_t limit) {
  using Answer = std::optional<std::vector<int64_t>>;
  // Queries the statement reads differently from a plain substring: one with
  // a NUL (LIKE stops there) or one over SQLite's pattern length limit (LIKE
  // fails).
  if (query.find('\0') != std::string_view::npos ||
      pattern_length(query) >
          static_cast<std::size_t>(sqlite3_limit(db_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1))) {
    return Answer{};
  }
  if (preparing_) {
    auto prepared = take_prepared();
    if (!prepared) return Answer{};  // still reading: the statement answers meanwhile
    preparing_thread_.join();
    preparing_ = false;
    if (prepared->failed) {
      stale_ = true;
    } else {
      entries_ = std::move(prepared->entries);
      inexact_ = prepared->inexact;
      copied_bytes_ = prepared->copied;
      loaded_ = true;
      sorted_ = false;
      ++full_loads_;
    }
  }
  TAVIK_TRY_VOID(refresh(conn));
  if (inexact_ > 0) return Answer{};
  if (!sorted_) sort();

  std::string needle(query);
  fold_ascii(needle);
  const std::string pattern = like_contains_pattern(query);
  std::vector<int64_t> rows;
  rows.reserve(std::min<std::size_t>(limit, order_.size()));
  for (const Entry* entry : order_) {
    if (rows.size() >= limit) break;
    if (kind && entry->image != (*kind == ClipboardKind::Image)) continue;
    if (!needle.empty()) {
      if (!entry->has_text) continue;
      if (entry->in_table) {
        TAVIK_TRY(bool found, matches_in_table(conn, entry->rowid, pattern));
        if (!found) continue;
      } else if (!contains(entry->text, needle)) {
        continue;
      }
    }
    rows.push_back(entry->rowid);
  }
  return Answer(std::move(rows));
}

}  // namespace tavik::store
