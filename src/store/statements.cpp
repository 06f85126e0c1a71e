/*
 * Binds the search parameters and runs the pin update for tables that share these statement
 * shapes.
 */
#include "store/statements.h"

#include "common/text.h"
#include "common/try.h"

namespace tavik::store::detail {

SqliteResult<void> bind_search(Statement& stmt, std::string_view query, uint32_t limit) {
  const std::string normalized = normalize_search_text(query);
  TAVIK_TRY_VOID(stmt.bind(1, int64_t{normalized.empty() ? 1 : 0}));
  // The pattern is a temporary that ends with this statement; bind copies it.
  TAVIK_TRY_VOID(stmt.bind(2, std::string_view(like_contains_pattern(normalized))));
  return stmt.bind(3, static_cast<int64_t>(limit));
}

std::expected<bool, StoreError> set_pinned(Connection& conn, std::string_view sql,
                                           std::string_view id, bool pinned) {
  TAVIK_TRY(Statement stmt, lift(conn.cached(sql)));
  TAVIK_TRY_VOID(lift(stmt.bind(1, id)));
  TAVIK_TRY_VOID(lift(stmt.bind(2, int64_t{pinned ? 1 : 0})));
  TAVIK_TRY_VOID(lift(stmt.run()));
  // Setting a pin to the value it already has still counts as a match.
  return conn.changes() > 0;
}

}  // namespace tavik::store::detail
