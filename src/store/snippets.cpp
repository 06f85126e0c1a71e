/*
 * Stores and finds snippets: a form is trimmed and checked, written through a cached statement,
 * and read back by id so that the caller gets the row as the table holds it. The methods that
 * write call follow_database_file before they use the connection, while get_snippet and
 * search_snippets go straight to it. The SQL constants, bind_form and row_to_snippet agree on
 * parameter and column positions, so they have to change together.
 */
#include "store/snippets.h"

#include <limits>

#include "common/kind_text.h"
#include "common/text.h"
#include "common/try.h"
#include "common/uuid.h"
#include "store/statements.h"
#include "store/store.h"

namespace tavik::store {
namespace {

// ?6 fills both created_at and updated_at, so a new snippet starts with equal times, unpinned and
// with no uses.
constexpr std::string_view kInsert =
    "INSERT INTO snippets (\n"
    "id, title, content, search_text, group_name,\n"
    "created_at, updated_at, used_count, is_pinned, is_secret\n"
    ")\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, 0, 0, ?7)";
// Leaves created_at, used_count and is_pinned as they are, so an edit loses neither the pin nor
// the use count.
constexpr std::string_view kUpdate =
    "UPDATE snippets\n"
    "SET title = ?2,\n"
    "content = ?3,\n"
    "search_text = ?4,\n"
    "group_name = ?5,\n"
    "updated_at = ?6,\n"
    "is_secret = ?7\n"
    "WHERE id = ?1";

// row_to_snippet reads these columns by position, 0 for id to 9 for is_secret; a column put in the
// middle shifts every later index there.
#define TAVIK_SNIPPET_COLUMNS                                  \
  "SELECT id, title, content, search_text, group_name,\n"      \
  "created_at, updated_at, used_count, is_pinned, is_secret\n" \
  "FROM snippets\n"
constexpr std::string_view kGet = TAVIK_SNIPPET_COLUMNS "WHERE id = ?1";
// With ?1 = 1 the LIKE does not matter and rows with a NULL search_text are answered too;
// otherwise LIKE on NULL is not true and such a row is left out. A backslash in ?2 makes a
// following % or _ literal.
constexpr std::string_view kSearch = TAVIK_SNIPPET_COLUMNS
    "WHERE (?1 = 1 OR search_text LIKE ?2 ESCAPE '\\')\n"
    "ORDER BY is_pinned DESC, updated_at DESC\n"
    "LIMIT ?3";
#undef TAVIK_SNIPPET_COLUMNS

constexpr std::string_view kSetPinned = "UPDATE snippets SET is_pinned = ?2 WHERE id = ?1";
// updated_at stays untouched, so using a snippet does not move it up in the order of kSearch.
constexpr std::string_view kMarkUsed =
    "UPDATE snippets\n"
    "SET used_count = used_count + 1\n"
    "WHERE id = ?1";
constexpr std::string_view kDelete = "DELETE FROM snippets WHERE id = ?1";
constexpr std::string_view kDeleteAll = "DELETE FROM snippets";
constexpr std::string_view kCount = "SELECT COUNT(*) FROM snippets";

SqliteResult<Snippet> row_to_snippet(const Statement& row) {
  Snippet s;
  TAVIK_TRY(s.id, row.text(0));
  TAVIK_TRY(s.title, row.text(1));
  TAVIK_TRY(s.content, row.text(2));
  TAVIK_TRY(s.search_text, row.optional_text(3));
  TAVIK_TRY(s.group_name, row.optional_text(4));
  TAVIK_TRY(s.created_at, row.integer(5));
  TAVIK_TRY(s.updated_at, row.integer(6));
  // The bound makes the narrowing cast below lossless: 4294967295 is accepted, while 4294967296 or
  // a negative count fails the row.
  TAVIK_TRY(uint64_t used, row.unsigned_integer(7, std::numeric_limits<uint32_t>::max()));
  s.used_count = static_cast<uint32_t>(used);
  TAVIK_TRY(int64_t pinned, row.integer(8));
  TAVIK_TRY(int64_t secret, row.integer(9));
  // Any stored value other than 0 counts as true.
  s.is_pinned = pinned != 0;
  s.is_secret = secret != 0;
  return s;
}

// Binds ?1 id and ?2..?7 of the insert and the update, which share them.
SqliteResult<void> bind_form(Statement& stmt, std::string_view id, const PreparedSnippetForm& form,
                             int64_t now, bool is_secret) {
  TAVIK_TRY_VOID(stmt.bind(1, id));
  TAVIK_TRY_VOID(stmt.bind(2, std::string_view(form.title)));
  TAVIK_TRY_VOID(stmt.bind(3, std::string_view(form.content)));
  TAVIK_TRY_VOID(stmt.bind(4, std::string_view(form.search_text)));
  // A form without a group binds NULL here.
  TAVIK_TRY_VOID(stmt.bind(5, form.group_name));
  TAVIK_TRY_VOID(stmt.bind(6, now));
  return stmt.bind(7, int64_t{is_secret ? 1 : 0});
}

// Runs a statement bound to the id alone and reports the changed rows.
std::expected<int64_t, StoreError> change_by_id(Connection& conn, std::string_view sql,
                                                std::string_view id) {
  TAVIK_TRY(Statement stmt, lift(conn.cached(sql)));
  TAVIK_TRY_VOID(lift(stmt.bind(1, id)));
  TAVIK_TRY_VOID(lift(stmt.run()));
  // Read straight after the run, because the connection reports the count of its latest insert,
  // update or delete. An unknown id gives 0 and no error.
  return conn.changes();
}

}  // namespace

std::string SnippetMutationError::message() const {
  using K = Kind;
  static constexpr common::KindText<K> kTexts[] = {
      {K::TitleRequired, "snippet title is required"},
      {K::ContentRequired, "snippet content is required"},
      {K::SnippetNotFound, "snippet was not found"},
      {K::Store, "", true},
  };
  // The last argument also covers an error of kind Store that carries no StoreError, which is what
  // the default constructor makes.
  return common::kind_message(kTexts, kind, store ? store->message() : "sqlite operation failed");
}

std::expected<PreparedSnippetForm, SnippetMutationError> prepare_snippet_form(
    std::string_view title, std::string_view content, const std::optional<std::string>& group_name,
    bool is_secret) {
  PreparedSnippetForm form;
  // The title is checked before the content, so a form with both blank reports TitleRequired.
  form.title = trim_white_space(title);
  if (form.title.empty()) {
    return std::unexpected(SnippetMutationError::of(SnippetMutationError::Kind::TitleRequired));
  }
  form.content = trim_white_space(content);
  if (form.content.empty()) {
    return std::unexpected(SnippetMutationError::of(SnippetMutationError::Kind::ContentRequired));
  }
  // A group of nothing but white space is treated like no group: group_name stays empty and
  // nothing is added to the search text.
  if (group_name) {
    std::string group(trim_white_space(*group_name));
    if (!group.empty()) form.group_name = std::move(group);
  }
  std::string source = form.title;
  // Leaving the content out keeps a secret snippet from being found by it. Title "Key", content
  // "abc" and group "Work" give "Key abc Work" before normalisation, or "Key Work" when secret.
  if (!is_secret) source += " " + form.content;
  if (form.group_name) source += " " + *form.group_name;
  form.search_text = normalize_search_text(source);
  return form;
}

std::expected<Snippet, SnippetMutationError> Store::create_snippet(CreateSnippetInput input) {
  TAVIK_TRY_VOID(follow_database_file());
  TAVIK_TRY(PreparedSnippetForm form,
            prepare_snippet_form(input.title, input.content, input.group_name, input.is_secret));
  const std::string id = new_uuid_v4();
  {
    // The inner scope ends the statement before the row is read back, which resets it and drops
    // its bindings for the next use.
    TAVIK_TRY(Statement stmt, lift(conn_.cached(kInsert)));
    TAVIK_TRY_VOID(lift(bind_form(stmt, id, form, input.now, input.is_secret)));
    TAVIK_TRY_VOID(lift(stmt.run()));
  }
  TAVIK_TRY(std::optional<Snippet> stored, get_snippet(id));
  if (!stored) {
    return std::unexpected(SnippetMutationError::of(SnippetMutationError::Kind::SnippetNotFound));
  }
  return std::move(*stored);
}

std::expected<Snippet, SnippetMutationError> Store::update_snippet(UpdateSnippetInput input) {
  TAVIK_TRY_VOID(follow_database_file());
  TAVIK_TRY(PreparedSnippetForm form,
            prepare_snippet_form(input.title, input.content, input.group_name, input.is_secret));
  {
    TAVIK_TRY(Statement stmt, lift(conn_.cached(kUpdate)));
    TAVIK_TRY_VOID(lift(bind_form(stmt, input.id, form, input.now, input.is_secret)));
    TAVIK_TRY_VOID(lift(stmt.run()));
  }
  // An update that matches no row still succeeds, so only the count reveals an unknown id. SQLite
  // counts a matched row even when its new values equal the old ones, so saving an unchanged form
  // is not mistaken for a missing snippet.
  if (conn_.changes() == 0) {
    return std::unexpected(SnippetMutationError::of(SnippetMutationError::Kind::SnippetNotFound));
  }
  TAVIK_TRY(std::optional<Snippet> stored, get_snippet(input.id));
  if (!stored) {
    return std::unexpected(SnippetMutationError::of(SnippetMutationError::Kind::SnippetNotFound));
  }
  return std::move(*stored);
}

std::expected<std::optional<Snippet>, StoreError> Store::get_snippet(std::string_view id) {
  TAVIK_TRY(Statement stmt, lift(conn_.cached(kGet)));
  TAVIK_TRY_VOID(lift(stmt.bind(1, id)));
  TAVIK_TRY(bool has_row, lift(stmt.step()));
  if (!has_row) return std::optional<Snippet>{};
  // The conversion copies the column values out while the statement still stands on its row; they
  // would be gone once it is reset at the end of this method.
  TAVIK_TRY(Snippet snippet, lift(row_to_snippet(stmt)));
  return std::optional<Snippet>(std::move(snippet));
}

std::expected<std::vector<Snippet>, StoreError> Store::search_snippets(std::string_view query,
                                                                       uint32_t limit) {
  TAVIK_TRY(Statement stmt, lift(conn_.cached(kSearch)));
  // The raw query is passed on; bind_search supplies all three parameters of kSearch.
  TAVIK_TRY_VOID(lift(detail::bind_search(stmt, query, limit)));
  return lift(stmt.collect<Snippet>(row_to_snippet));
}

std::expected<bool, StoreError> Store::set_snippet_pinned(std::string_view id, bool pinned) {
  TAVIK_TRY_VOID(follow_database_file());
  return detail::set_pinned(conn_, kSetPinned, id, pinned);
}

// The count of changed rows is dropped, so marking an unknown id succeeds without effect.
std::expected<void, StoreError> Store::mark_snippet_used(std::string_view id) {
  TAVIK_TRY_VOID(follow_database_file());
  TAVIK_TRY_VOID(change_by_id(conn_, kMarkUsed, id));
  return {};
}

std::expected<bool, StoreError> Store::delete_snippet(std::string_view id) {
  TAVIK_TRY_VOID(follow_database_file());
  TAVIK_TRY(int64_t changed, change_by_id(conn_, kDelete, id));
  // False means that no row had this id; a failure of the statement arrives as an error instead.
  return changed > 0;
}

std::expected<int64_t, StoreError> Store::clear_snippets() {
  TAVIK_TRY_VOID(follow_database_file());
  TAVIK_TRY(Statement stmt, lift(conn_.cached(kDeleteAll)));
  TAVIK_TRY_VOID(lift(stmt.run()));
  // SQLite counts the rows of a DELETE without WHERE as well, so this is the number of snippets
  // removed, 0 for an empty table.
  return conn_.changes();
}

std::expected<int64_t, StoreError> Store::count_snippets() { return count_rows(conn_, kCount); }

}  // namespace tavik::store
