// Listing, searching, pinning, deleting, clearing and counting history items
// and snippets, and the snippet form.

#include "commands/history_commands.h"
#include "commands/asset_url.h"
#include "commands/events.h"
#include "commands/handlers.h"
#include "commands/records.h"
#include "commands/store_access.h"
#include "common/time.h"
#include "shell/shell.h"

namespace tavik::commands {
namespace {

// Caps one search answer at 100 entries in either mode. The answer is a bare list, so a reply with
// exactly 100 entries does not tell the caller whether more of them matched.
constexpr std::uint32_t kSearchLimit = 100;

// Overloaded for both store error types, so a handler whose store call fails with either one
// builds the same {"message": text} rejection.
Json store_failure(const store::StoreError& error) { return message_error(error.message()); }
Json store_failure(const store::SnippetMutationError& error) {
  return message_error(error.message());
}

// An empty result means that no kind is filtered out, which is how All reaches the store. The
// return after the switch also covers a value outside the enumerators, so such a value widens the
// search instead of failing it.
std::optional<store::ClipboardKind> to_kind(HistoryKindFilter filter) {
  switch (filter) {
    case HistoryKindFilter::Text:
      return store::ClipboardKind::Text;
    case HistoryKindFilter::Image:
      return store::ClipboardKind::Image;
    case HistoryKindFilter::All:
      break;
  }
  return std::nullopt;
}

// Converts a store result into the command's answer.
template <class T, class E, class F>
Reply answer(std::expected<T, E>&& result, F&& to_json) {
  // The converter receives the value as an lvalue of the result that this function was given. That
  // lets search_items take a non-const string and move the finished list out of it instead of
  // copying it.
  if (!result) return std::unexpected(store_failure(result.error()));
  return to_json(*result);
}

}  // namespace

std::expected<std::string, store::StoreError> search_launcher_items(store::Store& store,
                                                                    LauncherMode mode,
                                                                    std::string_view query,
                                                                    HistoryKindFilter filter,
                                                                    std::uint32_t limit) {
  // The records are written as JSON text straight from the rows.
  std::string out = "[";
  // The text starts as a single bracket, so a size above 1 means that a record has already been
  // written. Two records a and b become [a,b], one becomes [a], and no match leaves [] with no
  // stray comma.
  auto separate = [&out] {
    if (out.size() > 1) out += ',';
  };
  if (mode == LauncherMode::Snippets) {
    auto snippets = store.search_snippets(query, limit);
    if (!snippets) return std::unexpected(std::move(snippets.error()));
    for (const auto& snippet : *snippets) {
      separate();
      append_snippet_json(out, snippet);
    }
  } else {
    auto items = store.search_history(query, to_kind(filter), limit);
    if (!items) return std::unexpected(std::move(items.error()));
    for (const auto& item : *items) {
      separate();
      append_history_item_json(out, item);
    }
  }
  out += ']';
  return out;
}

namespace handlers {

// The list is already JSON text when it leaves the store callback, so it goes to the shell as text
// and no record is built as a Json value here.
Reply search_items(Call& call) {
  TAVIK_TRY(auto shared, call.state<store::SharedStore>("store"));
  TAVIK_TRY(auto mode, call.args.mode("mode"));
  TAVIK_TRY(auto query, call.args.text("query"));
  TAVIK_TRY(auto filter, call.args.kind_filter("kindFilter"));
  auto found = with_store(*shared, [&](store::Store& store) {
    return search_launcher_items(store, mode, query, filter, kSearchLimit);
  });
  return answer(std::move(found),
                [](std::string& list) { return shell::json_text(std::move(list)); });
}

// The form is moved into the store call, so it must not be read afterwards. The reply is built
// from the row the store returned, and the update event goes out only once the store has accepted
// the snippet.
Reply create_snippet(Call& call) {
  TAVIK_TRY(auto shared, call.state<store::SharedStore>("store"));
  TAVIK_TRY(auto form, call.args.snippet_form("input"));
  auto created = with_store(*shared, [&](store::Store& store) {
    // The clock is read inside the store callback, so time spent waiting for the store does not
    // make the timestamp older than the write.
    return store.create_snippet({.title = std::move(form.title),
                                 .content = std::move(form.content),
                                 .group_name = std::move(form.group_name),
                                 .now = now_millis(),
                                 .is_secret = form.is_secret});
  });
  if (!created) return std::unexpected(store_failure(created.error()));
  emit_items_updated(call.app, LauncherMode::Snippets);
  return snippet_to_dto(*created);
}

// The id is read before the form, so when both are bad the rejection is about the id. Every
// successful update emits an event, whether or not the new values differ from the old ones.
Reply update_snippet(Call& call) {
  TAVIK_TRY(auto shared, call.state<store::SharedStore>("store"));
  TAVIK_TRY(auto id, call.args.text("id"));
  TAVIK_TRY(auto form, call.args.snippet_form("input"));
  auto updated = with_store(*shared, [&](store::Store& store) {
    return store.update_snippet({.id = std::move(id),
                                 .title = std::move(form.title),
                                 .content = std::move(form.content),
                                 .group_name = std::move(form.group_name),
                                 .now = now_millis(),
                                 .is_secret = form.is_secret});
  });
  if (!updated) return std::unexpected(store_failure(updated.error()));
  emit_items_updated(call.app, LauncherMode::Snippets);
  return snippet_to_dto(*updated);
}

Reply delete_snippet(Call& call) {
  TAVIK_TRY(auto shared, call.state<store::SharedStore>("store"));
  TAVIK_TRY(auto id, call.args.text("id"));
  auto deleted = with_store(*shared, [&](store::Store& store) { return store.delete_snippet(id); });
  if (!deleted) return std::unexpected(store_failure(deleted.error()));
  // False means that nothing was deleted. That is still a successful reply, but without an event,
  // since no view has anything to reload.
  if (*deleted) emit_items_updated(call.app, LauncherMode::Snippets);
  return Json(*deleted);
}

// The mode decides which kind of entry the id refers to, so an id is only meaningful together with
// it. The same mode is passed on in the event, and a call that changed nothing answers false and
// emits none.
Reply set_item_pinned(Call& call) {
  TAVIK_TRY(auto shared, call.state<store::SharedStore>("store"));
  TAVIK_TRY(auto mode, call.args.mode("mode"));
  TAVIK_TRY(auto id, call.args.text("id"));
  TAVIK_TRY(auto pinned, call.args.flag("pinned"));
  auto changed = with_store(*shared, [&](store::Store& store) {
    return mode == LauncherMode::Snippets ? store.set_snippet_pinned(id, pinned)
                                          : store.set_clipboard_item_pinned(id, pinned);
  });
  if (!changed) return std::unexpected(store_failure(changed.error()));
  if (*changed) emit_items_updated(call.app, mode);
  return Json(*changed);
}

Reply delete_item(Call& call) {
  TAVIK_TRY(auto shared, call.state<store::SharedStore>("store"));
  TAVIK_TRY(auto mode, call.args.mode("mode"));
  TAVIK_TRY(auto id, call.args.text("id"));
  // The callback's return type is written out because its branches return different things: a
  // store result for snippets, an error, or a plain bool for history items.
  auto deleted =
      with_store(*shared, [&](store::Store& store) -> std::expected<bool, store::StoreError> {
        if (mode == LauncherMode::Snippets) return store.delete_snippet(id);
        auto result = store.delete_clipboard_item(id);
        if (!result) return std::unexpected(std::move(result.error()));
        // The files go while the store is still locked, so no capture can reuse
        // them in between.
        store.remove_item_files(*result);
        return result->deleted;
      });
  if (!deleted) return std::unexpected(store_failure(deleted.error()));
  if (*deleted) emit_items_updated(call.app, mode);
  return Json(*deleted);
}

// Answers how many entries were cleared. Clearing an empty list answers 0 and emits no event.
Reply clear_items(Call& call) {
  TAVIK_TRY(auto shared, call.state<store::SharedStore>("store"));
  TAVIK_TRY(auto mode, call.args.mode("mode"));
  auto cleared = with_store(
      *shared, [&](store::Store& store) -> std::expected<std::int64_t, store::StoreError> {
        if (mode == LauncherMode::Snippets) return store.clear_snippets();
        auto results = store.clear_clipboard_items();
        if (!results) return std::unexpected(std::move(results.error()));
        // This loop runs inside the store callback, as the file removal in delete_item does, so
        // the rows and their files go under one hold of the store.
        for (const auto& result : *results) store.remove_item_files(result);
        // History clearing yields one result per item, so the count is the size of that list:
        // three results answer 3. The cast gives it the signed type that the snippet branch
        // returns.
        return static_cast<std::int64_t>(results->size());
      });
  if (!cleared) return std::unexpected(store_failure(cleared.error()));
  if (*cleared != 0) emit_items_updated(call.app, mode);
  return Json(*cleared);
}

Reply count_items(Call& call) {
  TAVIK_TRY(auto shared, call.state<store::SharedStore>("store"));
  TAVIK_TRY(auto mode, call.args.mode("mode"));
  auto count = with_store(*shared, [&](store::Store& store) {
    return mode == LauncherMode::Snippets ? store.count_snippets() : store.count_clipboard_items();
  });
  return answer(std::move(count), [](std::int64_t n) { return Json(n); });
}

// An unknown id is not a failure here: it answers null, while an error from the store rejects the
// call. Callers have to handle both.
Reply get_snippet(Call& call) {
  TAVIK_TRY(auto shared, call.state<store::SharedStore>("store"));
  TAVIK_TRY(auto id, call.args.text("id"));
  auto found = with_store(*shared, [&](store::Store& store) { return store.get_snippet(id); });
  return answer(std::move(found), [](const std::optional<store::Snippet>& snippet) {
    return snippet ? snippet_to_dto(*snippet) : Json(nullptr);
  });
}

}  // namespace handlers
}  // namespace tavik::commands
