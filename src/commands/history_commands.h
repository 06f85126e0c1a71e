#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "commands/args.h"
#include "commands/json.h"
#include "store/store.h"

namespace tavik::commands {

// The launcher entries of `mode` that match `query`, in the store's order, at
// most `limit` of them, as the JSON text of their list; the kind filter
// narrows history searches only.
std::expected<std::string, store::StoreError> search_launcher_items(store::Store& store,
                                                                    LauncherMode mode,
                                                                    std::string_view query,
                                                                    HistoryKindFilter filter,
                                                                    std::uint32_t limit);

}  // namespace tavik::commands
