#pragma once

// Statement steps shared by the history and snippet tables (module-internal).

#include <string>
#include <string_view>

#include "store/error.h"
#include "store/sqlite.h"

namespace tavik::store::detail {

// Binds the head of a search: ?1 match-all flag (the normalised query is
// empty), ?2 the LIKE pattern of the normalised query, ?3 the limit.
SqliteResult<void> bind_search(Statement& stmt, std::string_view query, uint32_t limit);

// Runs "UPDATE ... SET is_pinned = ?2 WHERE id = ?1"; true when a row matched.
std::expected<bool, StoreError> set_pinned(Connection& conn, std::string_view sql,
                                           std::string_view id, bool pinned);

}  // namespace tavik::store::detail
