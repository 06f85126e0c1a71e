// The script bridge's routing, without the webview: a page's message
// {cmd, args} becomes an envelope {ok: value} or {err: value}, or a request for
// the native save dialog. Each webview has its own listener registry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/shell.h"

namespace tavik::shell {

class ListenerRegistry {
 public:
  struct Entry {
    std::uint64_t id;
    std::string event;
    Json handler;  // the page's callback number, passed back as given
  };
  std::uint64_t add(std::string event, Json handler);
  bool remove(std::uint64_t id);
  // Listeners of this event in registration order.
  std::vector<Entry> for_event(const std::string& event) const;
  // A new document starts with no listeners.
  void clear() { entries_.clear(); }

 private:
  std::uint64_t next_id_ = 1;
  std::vector<Entry> entries_;
};

struct SaveDialogRequest {
  struct Filter {
    std::string name;
    std::vector<std::string> extensions;
  };
  std::optional<std::string> default_path;
  std::vector<Filter> filters;
};

Json ok_envelope(Json value);
Json err_envelope(Json value);

// Routes one message from the window with this label. A command goes to handler
// (which may be empty: then every command is unknown).
std::variant<Json, SaveDialogRequest> route_message(const Json& message, const std::string& window,
                                                    ListenerRegistry& listeners,
                                                    const CommandHandler& handler);

// The script that delivers one event to one listener of a page.
std::string event_script(const ListenerRegistry::Entry& listener, const Json& payload);

}  // namespace tavik::shell
