// The start-up sweep of the image folders and the check that an opened
// database holds the tables its version claims.
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <span>
#include <string_view>

#include "common/try.h"
#include "store/store.h"

namespace tavik::store {
namespace fs = std::filesystem;
namespace {

// A name this program gives its image files: a content hash (64 lowercase
// hexadecimal digits) and an extension.
bool is_hash_named(const fs::path& name, std::string_view extension) {
  if (name.extension() != extension) return false;
  const std::string stem = name.stem().native();
  if (stem.size() != 64) return false;
  for (char c : stem) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Removes the files in `dir` whose names say they are this program's and
// left over: "{hash}.tmp", and "{hash}{extension}" that no row names.
std::size_t sweep_folder(const fs::path& dir, std::string_view extension,
                         const std::set<std::string, std::less<>>& named) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_error;
    const auto status = it->symlink_status(type_error);
    if (type_error || !fs::is_regular_file(status)) continue;
    const fs::path name = it->path().filename();
    const bool leftover = is_hash_named(name, ".tmp") ||
                          (is_hash_named(name, extension) && !named.contains(name.native()));
    if (!leftover) continue;
    std::error_code remove_error;
    if (fs::remove(it->path(), remove_error)) ++removed;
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

std::expected<std::vector<Store::StrayFiles>, StoreError> Store::remove_stray_image_files() {
  // The names the rows give their files: those of their content hashes and
  // those of their stored paths, whichever folder the paths were written in.
  std::set<std::string, std::less<>> named;
  {
    TAVIK_TRY(Statement stmt,
              lift(conn_.prepare("SELECT content_hash, image_path, thumbnail_path FROM "
                                 "clipboard_items")));
    for (;;) {
      TAVIK_TRY(bool row, lift(stmt.step()));
      if (!row) break;
      TAVIK_TRY(std::string hash, lift(stmt.text(0)));
      named.insert(hash + ".png");
      named.insert(hash + ".webp");
      for (int column : {1, 2}) {
        TAVIK_TRY(std::optional<std::string> path, lift(stmt.optional_text(column)));
        if (path) named.insert(fs::path(*path).lexically_normal().filename().native());
      }
    }
  }
  return std::vector<StrayFiles>{
      {paths_.images_dir, sweep_folder(paths_.images_dir, ".png", named)},
      {paths_.thumbs_dir, sweep_folder(paths_.thumbs_dir, ".webp", named)}};
}

}  // namespace tavik::store
