#pragma once

// The integrity check of the history database, begun early on a thread of
// its own so that it runs while the toolkit starts. The store's opening takes
// its answer when it was exactly "ok" for the same, unchanged files; in every
// other case the opening checks as it always does.

#include <filesystem>

namespace tavik::store {

// Begins checking the database at this path (nothing when it does not exist).
void begin_early_integrity_check(const std::filesystem::path& database_path);

// True when an early check of this path answered exactly "ok" and the
// database and its "-wal" file have not changed since it began. Waits for a
// check still running, so that its connection is closed when this returns;
// the answer is given once.
bool take_early_integrity_ok(const std::filesystem::path& database_path);

}  // namespace tavik::store
