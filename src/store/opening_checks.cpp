// The start-up sweep of the image folders and the check that an opened
// database holds the tables its version claims.
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <span>

#include "common/try.h"
#include "store/store.h"

namespace tavik::store {
namespace fs = std::filesystem;
namespace {

// Paths compared as the database holds them, so that a folder name with
// bytes that are not UTF-8 compares the same on both sides.
std::string db_key(const fs::path& path) {
  return fs::path(path_to_db(path)).lexically_normal().native();
}

bool is_temporary(const fs::path& file) { return file.extension() == ".tmp"; }

std::size_t sweep_folder(const fs::path& dir, const std::set<std::string>& named) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_error;
    const auto status = it->symlink_status(type_error);
    if (type_error || fs::is_directory(status)) continue;
    const fs::path& file = it->path();
    if (!is_temporary(file) && named.contains(db_key(file))) continue;
    std::error_code remove_error;
    if (fs::remove(file, remove_error)) ++removed;
  }
  return removed;
}

// The columns of each table, in the order the schema's steps add them, with
// the version that adds each.
struct SchemaColumn {
  std::string_view name;
  int32_t since;
};
constexpr SchemaColumn kHistoryColumns[] = {
    {"id", 1},           {"kind", 1},           {"text_content", 1}, {"search_text", 1},
    {"image_path", 1},   {"thumbnail_path", 1}, {"width", 1},        {"height", 1},
    {"byte_size", 1},    {"content_hash", 1},   {"source_app", 1},   {"created_at", 1},
    {"last_used_at", 1}, {"used_count", 1},     {"is_pinned", 1},    {"html_content", 2},
    {"rtf_content", 2}};
constexpr SchemaColumn kSnippetColumns[] = {
    {"id", 1},         {"title", 1},      {"content", 1},    {"search_text", 1}, {"group_name", 1},
    {"created_at", 1}, {"updated_at", 1}, {"used_count", 1}, {"is_pinned", 1},   {"is_secret", 3}};

std::expected<bool, StoreError> table_has(Connection& conn, std::string_view table,
                                          std::span<const SchemaColumn> columns, int32_t version) {
  TAVIK_TRY(Statement stmt, lift(conn.prepare("SELECT name FROM pragma_table_info(?1)")));
  TAVIK_TRY_VOID(lift(stmt.bind(1, table)));
  std::set<std::string, std::less<>> present;
  for (;;) {
    TAVIK_TRY(bool row, lift(stmt.step()));
    if (!row) break;
    TAVIK_TRY(std::string name, lift(stmt.text(0)));
    present.insert(std::move(name));
  }
  for (const SchemaColumn& column : columns) {
    if (column.since <= version && !present.contains(column.name)) return false;
  }
  return true;
}

}  // namespace

std::expected<bool, StoreError> schema_matches_version(Connection& conn) {
  TAVIK_TRY(Statement stmt, lift(conn.prepare("PRAGMA user_version")));
  TAVIK_TRY_VOID(lift(stmt.step_row()));
  TAVIK_TRY(int64_t version, lift(stmt.integer(0)));
  // A new file (version 0 or below) has nothing yet; a newer version is
  // refused by the migration, untouched.
  if (version < 1 || version > kSchemaVersion) return true;
  const auto v = static_cast<int32_t>(version);
  TAVIK_TRY(bool history, table_has(conn, "clipboard_items", kHistoryColumns, v));
  if (!history) return false;
  return table_has(conn, "snippets", kSnippetColumns, v);
}

std::expected<std::size_t, StoreError> Store::remove_stray_image_files() {
  std::set<std::string> named;
  {
    TAVIK_TRY(Statement stmt,
              lift(conn_.prepare("SELECT image_path, thumbnail_path FROM clipboard_items")));
    for (;;) {
      TAVIK_TRY(bool row, lift(stmt.step()));
      if (!row) break;
      for (int column : {0, 1}) {
        TAVIK_TRY(std::optional<std::string> path, lift(stmt.optional_text(column)));
        if (path) named.insert(fs::path(*path).lexically_normal().native());
      }
    }
  }
  return sweep_folder(paths_.images_dir, named) + sweep_folder(paths_.thumbs_dir, named);
}

}  // namespace tavik::store
