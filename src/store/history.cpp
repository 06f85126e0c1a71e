#include <sqlite3.h>

#include <limits>

#include "common/blake3.h"
#include "common/text.h"
#include "common/try.h"
#include "common/uuid.h"
#include "store/statements.h"
#include "store/store.h"

namespace tavik::store {
namespace fs = std::filesystem;
namespace {

// The two upserts share their column list and their conflict clause.
#define TAVIK_INSERT_ITEM                                             \
  "INSERT INTO clipboard_items (\n"                                   \
  "id, kind, text_content, html_content, rtf_content, search_text,\n" \
  "image_path, thumbnail_path, width, height, byte_size,\n"           \
  "content_hash, source_app,\n"                                       \
  "created_at, last_used_at, used_count, is_pinned\n"                 \
  ")\n"
// Names only what a repeat capture changes: id, created_at and is_pinned stay as stored, so a
// pinned item remains pinned. A new row starts with used_count 0, so the second capture of the
// same content makes it 1 and the third makes it 2. SQLite accepts this clause only if
// content_hash has a unique constraint or index.
#define TAVIK_ON_SAME_HASH                         \
  "ON CONFLICT(content_hash) DO UPDATE SET\n"      \
  "last_used_at = excluded.last_used_at,\n"        \
  "used_count = clipboard_items.used_count + 1,\n" \
  "source_app = excluded.source_app"

// ?8 fills both created_at and last_used_at, which therefore start equal. COALESCE keeps the
// stored HTML or RTF when the new capture has none: copying the same words from a plain-text
// source does not erase the formatting saved earlier, while a new non-NULL value replaces it.
constexpr std::string_view kUpsertText = TAVIK_INSERT_ITEM
    "VALUES (?1, 'text', ?2, ?3, ?4, ?5, NULL, NULL, NULL, NULL, NULL,\n"
    "?6, ?7, ?8, ?8, 0, 0)\n" TAVIK_ON_SAME_HASH
    ",\n"
    "html_content = COALESCE(excluded.html_content, clipboard_items.html_content),\n"
    "rtf_content = COALESCE(excluded.rtf_content, clipboard_items.rtf_content)";

// search_text is NULL for images, and LIKE on NULL is never true, so an image is found only when
// the search skips its text test. On a repeated hash the stored paths and dimensions stay, and the
// paths bound for this capture are not written.
constexpr std::string_view kUpsertImage = TAVIK_INSERT_ITEM
    "VALUES (?1, 'image', NULL, NULL, NULL, NULL,\n"
    "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9, 0, 0)\n" TAVIK_ON_SAME_HASH;
#undef TAVIK_INSERT_ITEM
#undef TAVIK_ON_SAME_HASH

constexpr std::string_view kFindIdByHash = "SELECT id FROM clipboard_items WHERE content_hash = ?1";

// row_to_clipboard_item reads these columns by position, from id at 0 to is_pinned at 16. Adding
// or moving one means renumbering there too.
#define TAVIK_ITEM_COLUMNS                                                   \
  "SELECT id, kind, text_content, html_content, rtf_content, search_text,\n" \
  "image_path, thumbnail_path, width, height, byte_size,\n"                  \
  "content_hash, source_app,\n"                                              \
  "created_at, last_used_at, used_count, is_pinned\n"                        \
  "FROM clipboard_items\n"

constexpr std::string_view kGetById = TAVIK_ITEM_COLUMNS "WHERE id = ?1";
constexpr std::string_view kGetByHash = TAVIK_ITEM_COLUMNS "WHERE content_hash = ?1";
constexpr std::string_view kGetByRowid = TAVIK_ITEM_COLUMNS "WHERE rowid = ?1";
// ?1 = 1 switches the text test off and a NULL ?4 switches the kind test off, so one statement
// serves every combination of filters. The ORDER BY has to agree with HistoryIndex::sort, or
// results would change order depending on which of the two answered.
constexpr std::string_view kSearch = TAVIK_ITEM_COLUMNS
    "WHERE (?1 = 1 OR search_text LIKE ?2 ESCAPE '\\')\n"
    "AND (?4 IS NULL OR kind = ?4)\n"
    "ORDER BY is_pinned DESC, last_used_at DESC\n"
    "LIMIT ?3";
#undef TAVIK_ITEM_COLUMNS

constexpr std::string_view kSetPinned = "UPDATE clipboard_items SET is_pinned = ?2 WHERE id = ?1";
constexpr std::string_view kMarkUsed =
    "UPDATE clipboard_items\n"
    "SET last_used_at = ?2, used_count = used_count + 1\n"
    "WHERE id = ?1";
constexpr std::string_view kSelectPaths =
    "SELECT image_path, thumbnail_path FROM clipboard_items WHERE id = ?1";
constexpr std::string_view kDeleteById = "DELETE FROM clipboard_items WHERE id = ?1";
constexpr std::string_view kSelectAllPaths =
    "SELECT id, image_path, thumbnail_path FROM clipboard_items";
// Without a WHERE clause SQLite may empty the table without calling the update hook for each row.
// HistoryIndex::refresh notices because the connection's change total then exceeds what the hook
// counted, and it reloads the whole table.
constexpr std::string_view kDeleteAll = "DELETE FROM clipboard_items";
constexpr std::string_view kCount = "SELECT COUNT(*) FROM clipboard_items";

constexpr uint64_t kU32Max = std::numeric_limits<uint32_t>::max();
// SQLite integers are signed 64-bit, so this is the largest byte_size a column can hold.
constexpr uint64_t kI64Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// Expects a statement standing on a row with the TAVIK_ITEM_COLUMNS layout. The first column that
// fails to convert ends the conversion with its error, so a partly filled item is never returned.
SqliteResult<ClipboardItem> row_to_clipboard_item(const Statement& row) {
  ClipboardItem item;
  TAVIK_TRY(item.id, row.text(0));
  TAVIK_TRY(std::string kind, row.text(1));
  auto parsed = parse_clipboard_kind(kind);
  // An unknown kind is reported as an error on column 1 rather than treated as text, so a search
  // that meets such a row fails as a whole.
  if (!parsed) return std::unexpected(row.column_error(1, "invalid column type Text"));
  item.kind = *parsed;
  TAVIK_TRY(item.text_content, row.optional_text(2));
  TAVIK_TRY(item.html_content, row.optional_text(3));
  TAVIK_TRY(item.rtf_content, row.optional_text(4));
  TAVIK_TRY(item.search_text, row.optional_text(5));
  TAVIK_TRY(item.image_path, row.optional_text(6));
  TAVIK_TRY(item.thumbnail_path, row.optional_text(7));
  // The kU32Max limit given to both reads is what the narrowing casts below rely on. NULL, as
  // stored for text rows, leaves width and height empty.
  TAVIK_TRY(auto width, row.optional_unsigned(8, kU32Max));
  TAVIK_TRY(auto height, row.optional_unsigned(9, kU32Max));
  if (width) item.width = static_cast<uint32_t>(*width);
  if (height) item.height = static_cast<uint32_t>(*height);
  TAVIK_TRY(item.byte_size, row.optional_unsigned(10, kI64Max));
  TAVIK_TRY(item.content_hash, row.text(11));
  TAVIK_TRY(item.source_app, row.optional_text(12));
  TAVIK_TRY(item.created_at, row.integer(13));
  TAVIK_TRY(item.last_used_at, row.integer(14));
  TAVIK_TRY(uint64_t used, row.unsigned_integer(15, kU32Max));
  item.used_count = static_cast<uint32_t>(used);
  TAVIK_TRY(int64_t pinned, row.integer(16));
  item.is_pinned = pinned != 0;
  return item;
}

// Runs a full-row query bound to one text parameter, returning its first row.
std::expected<std::optional<ClipboardItem>, StoreError> first_item(Connection& conn,
                                                                   std::string_view sql,
                                                                   std::string_view key) {
  TAVIK_TRY(Statement stmt, lift(conn.cached(sql)));
  TAVIK_TRY_VOID(lift(stmt.bind(1, key)));
  TAVIK_TRY(bool has_row, lift(stmt.step()));
  // A missing row is a successful empty answer, distinct from a StoreError.
  if (!has_row) return std::optional<ClipboardItem>{};
  TAVIK_TRY(ClipboardItem item, lift(row_to_clipboard_item(stmt)));
  return std::optional<ClipboardItem>(std::move(item));
}

std::optional<std::string> optional_path_text(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  return path_to_db(*path);
}

}  // namespace

std::string_view to_string(ClipboardKind kind) {
  return kind == ClipboardKind::Image ? "image" : "text";
}

std::optional<ClipboardKind> parse_clipboard_kind(std::string_view text) {
  if (text == "text") return ClipboardKind::Text;
  if (text == "image") return ClipboardKind::Image;
  return std::nullopt;
}

std::expected<std::optional<std::string>, StoreError> Store::find_clipboard_id_by_hash(
    std::string_view hash) {
  TAVIK_TRY(Statement stmt, lift(conn_.cached(kFindIdByHash)));
  TAVIK_TRY_VOID(lift(stmt.bind(1, hash)));
  TAVIK_TRY(bool has_row, lift(stmt.step()));
  if (!has_row) return std::optional<std::string>{};
  TAVIK_TRY(std::string id, lift(stmt.text(0)));
  return std::optional<std::string>(std::move(id));
}

// The upsert keeps the old id when the hash exists, so the id to report must be looked up
// beforehand; a fresh UUID would name no row. The second value becomes UpsertResult::inserted and
// reflects this lookup, not the statement's outcome, so no other write of the same hash may come
// between the two.
std::expected<std::pair<std::string, bool>, StoreError> Store::id_for_hash(std::string_view hash) {
  TAVIK_TRY(std::optional<std::string> existing, find_clipboard_id_by_hash(hash));
  if (existing) return std::pair{std::move(*existing), false};
  return std::pair{new_uuid_v4(), true};
}

std::expected<UpsertResult, StoreError> Store::upsert_clipboard_text(
    const UpsertClipboardTextInput& input) {
  TAVIK_TRY_VOID(follow_database_file());
  std::string hash = content_hash(input.text);
  TAVIK_TRY(auto resolved, id_for_hash(hash));
  auto& [id, inserted] = resolved;
  const std::string search_text = normalize_search_text(input.text);

  TAVIK_TRY(Statement stmt, lift(conn_.cached(kUpsertText)));
  TAVIK_TRY_VOID(lift(stmt.bind(1, std::string_view(id))));
  TAVIK_TRY_VOID(lift(stmt.bind(2, std::string_view(input.text))));
  TAVIK_TRY_VOID(lift(stmt.bind(3, input.html)));
  TAVIK_TRY_VOID(lift(stmt.bind(4, input.rtf)));
  TAVIK_TRY_VOID(lift(stmt.bind(5, std::string_view(search_text))));
  TAVIK_TRY_VOID(lift(stmt.bind(6, std::string_view(hash))));
  TAVIK_TRY_VOID(lift(stmt.bind(7, input.source_app)));
  TAVIK_TRY_VOID(lift(stmt.bind(8, input.captured_at)));
  TAVIK_TRY_VOID(lift(stmt.run()));
  return UpsertResult{std::move(id), std::move(hash), inserted};
}

std::expected<UpsertResult, StoreError> Store::upsert_clipboard_image(
    const UpsertClipboardImageInput& input) {
  TAVIK_TRY_VOID(follow_database_file());
  std::string hash = content_hash(std::span<const uint8_t>(input.bytes));
  TAVIK_TRY(auto resolved, id_for_hash(hash));
  auto& [id, inserted] = resolved;

  const std::string image_path = path_to_db(input.image_path);
  TAVIK_TRY(Statement stmt, lift(conn_.cached(kUpsertImage)));
  TAVIK_TRY_VOID(lift(stmt.bind(1, std::string_view(id))));
  TAVIK_TRY_VOID(lift(stmt.bind(2, std::string_view(image_path))));
  TAVIK_TRY_VOID(lift(stmt.bind(3, optional_path_text(input.thumbnail_path))));
  TAVIK_TRY_VOID(lift(stmt.bind(4, static_cast<int64_t>(input.width))));
  TAVIK_TRY_VOID(lift(stmt.bind(5, static_cast<int64_t>(input.height))));
  TAVIK_TRY_VOID(lift(stmt.bind(6, static_cast<int64_t>(input.bytes.size()))));
  TAVIK_TRY_VOID(lift(stmt.bind(7, std::string_view(hash))));
  TAVIK_TRY_VOID(lift(stmt.bind(8, input.source_app)));
  TAVIK_TRY_VOID(lift(stmt.bind(9, input.captured_at)));
  TAVIK_TRY_VOID(lift(stmt.run()));
  return UpsertResult{std::move(id), std::move(hash), inserted};
}

std::expected<std::optional<ClipboardItem>, StoreError> Store::get_clipboard_item(
    std::string_view id) {
  TAVIK_TRY(auto item, first_item(conn_, kGetById, id));
  if (item) item = with_current_files(std::move(*item));
  return item;
}

std::expected<std::optional<ClipboardItem>, StoreError> Store::get_clipboard_item_by_hash(
    std::string_view hash) {
  TAVIK_TRY(auto item, first_item(conn_, kGetByHash, hash));
  if (item) item = with_current_files(std::move(*item));
  return item;
}

std::expected<std::vector<ClipboardItem>, StoreError> Store::search_history(
    std::string_view query, std::optional<ClipboardKind> kind, uint32_t limit) {
  // The in-memory copy finds the rows; only the rows answered are read.
  TAVIK_TRY(auto rows, index_->search(conn_, normalize_search_text(query), kind, limit));
  if (rows) {
    std::vector<ClipboardItem> items;
    items.reserve(rows->size());
    TAVIK_TRY(Statement stmt, lift(conn_.cached(kGetByRowid)));
    for (int64_t rowid : *rows) {
      TAVIK_TRY_VOID(lift(stmt.bind(1, rowid)));
      TAVIK_TRY(bool has_row, lift(stmt.step()));
      if (has_row) {
        TAVIK_TRY(ClipboardItem item, lift(row_to_clipboard_item(stmt)));
        items.push_back(with_current_files(std::move(item)));
      }
      sqlite3_reset(stmt.handle());
    }
    return items;
  }
  return search_history_by_statement(query, kind, limit);
}

std::expected<std::vector<ClipboardItem>, StoreError> Store::search_history_by_statement(
    std::string_view query, std::optional<ClipboardKind> kind, uint32_t limit) {
  TAVIK_TRY(Statement stmt, lift(conn_.cached(kSearch)));
  TAVIK_TRY_VOID(lift(detail::bind_search(stmt, query, limit)));
  if (kind) {
    TAVIK_TRY_VOID(lift(stmt.bind(4, to_string(*kind))));
  } else {
    TAVIK_TRY_VOID(lift(stmt.bind_null(4)));
  }
  TAVIK_TRY(auto items, lift(stmt.collect<ClipboardItem>(row_to_clipboard_item)));
  for (ClipboardItem& item : items) item = with_current_files(std::move(item));
  return items;
}

std::expected<bool, StoreError> Store::set_clipboard_item_pinned(std::string_view id, bool pinned) {
  TAVIK_TRY_VOID(follow_database_file());
  return detail::set_pinned(conn_, kSetPinned, id, pinned);
}

std::expected<void, StoreError> Store::mark_clipboard_item_used(std::string_view id,
                                                                int64_t time_ms) {
  TAVIK_TRY_VOID(follow_database_file());
  TAVIK_TRY(Statement stmt, lift(conn_.cached(kMarkUsed)));
  TAVIK_TRY_VOID(lift(stmt.bind(1, id)));
  TAVIK_TRY_VOID(lift(stmt.bind(2, time_ms)));
  return lift(stmt.run());
}

std::expected<DeleteResult, StoreError> Store::delete_clipboard_item(std::string_view id) {
  TAVIK_TRY_VOID(follow_database_file());
  DeleteResult result;
  {
    TAVIK_TRY(Statement stmt, lift(conn_.cached(kSelectPaths)));
    TAVIK_TRY_VOID(lift(stmt.bind(1, id)));
    TAVIK_TRY(bool has_row, lift(stmt.step()));
    if (!has_row) return result;
    TAVIK_TRY(auto image, lift(stmt.optional_text(0)));
    TAVIK_TRY(auto thumbnail, lift(stmt.optional_text(1)));
    result.image_path = owned_file(image, paths_.images_dir);
    result.thumbnail_path = owned_file(thumbnail, paths_.thumbs_dir);
  }
  TAVIK_TRY(Statement stmt, lift(conn_.cached(kDeleteById)));
  TAVIK_TRY_VOID(lift(stmt.bind(1, id)));
  TAVIK_TRY_VOID(lift(stmt.run()));
  result.deleted = true;
  return result;
}

std::expected<std::vector<DeleteResult>, StoreError> Store::clear_clipboard_items() {
  TAVIK_TRY_VOID(follow_database_file());
  std::vector<DeleteResult> results;
  {
    TAVIK_TRY(Statement stmt, lift(conn_.cached(kSelectAllPaths)));
    while (true) {
      TAVIK_TRY(bool has_row, lift(stmt.step()));
      if (!has_row) break;
      TAVIK_TRY(std::string id, lift(stmt.text(0)));
      TAVIK_TRY(auto image, lift(stmt.optional_text(1)));
      TAVIK_TRY(auto thumbnail, lift(stmt.optional_text(2)));
      results.push_back(DeleteResult{owned_file(image, paths_.images_dir),
                                     owned_file(thumbnail, paths_.thumbs_dir), true});
    }
  }
  TAVIK_TRY(Statement stmt, lift(conn_.cached(kDeleteAll)));
  TAVIK_TRY_VOID(lift(stmt.run()));
  return results;
}

std::expected<int64_t, StoreError> Store::count_clipboard_items() {
  return count_rows(conn_, kCount);
}

}  // namespace tavik::store
