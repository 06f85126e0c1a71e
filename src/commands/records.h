#pragma once

#include <string>

#include "commands/json.h"
#include "store/history.h"
#include "store/snippets.h"

namespace tavik::commands {

// The launcher entry as the front end receives it: "mode" and "kind" first,
// then the fields of its shape (text, image or snippet), in a fixed order.
// Written as JSON text onto the end of `out`...
void append_history_item_json(std::string& out, const store::ClipboardItem& item);
void append_snippet_json(std::string& out, const store::Snippet& snippet);
// ...or as a JSON value.
Json history_item_to_dto(const store::ClipboardItem& item);
Json snippet_to_dto(const store::Snippet& snippet);

}  // namespace tavik::commands
