#pragma once

#include "commands/json.h"
#include "store/history.h"
#include "store/snippets.h"

namespace tavik::commands {

// The launcher entry as the front end receives it: "mode" and "kind" first,
// then the fields of its shape (text, image or snippet), in a fixed order.
Json history_item_to_dto(const store::ClipboardItem& item);
// The same, taking the item's texts over.
Json history_item_to_dto(store::ClipboardItem&& item);
Json snippet_to_dto(const store::Snippet& snippet);

}  // namespace tavik::commands
