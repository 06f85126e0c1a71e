#include "shell/bridge.h"

#include <cmath>
#include <exception>
#include <iostream>

namespace tavik::shell {

std::uint64_t ListenerRegistry::add(std::string event, Json handler) {
  std::uint64_t id = next_id_++;
  entries_.push_back({id, std::move(event), std::move(handler)});
  return id;
}

bool ListenerRegistry::remove(std::uint64_t id) {
  return std::erase_if(entries_, [id](const Entry& e) { return e.id == id; }) > 0;
}

std::vector<ListenerRegistry::Entry> ListenerRegistry::for_event(const std::string& event) const {
  std::vector<Entry> out;
  for (const auto& e : entries_)
    if (e.event == event) out.push_back(e);
  return out;
}

Json ok_envelope(Json value) { return Json{{"ok", std::move(value)}}; }
Json err_envelope(Json value) { return Json{{"err", std::move(value)}}; }

namespace {

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

Json invalid_args(const std::string& cmd, const std::string& why) {
  return err_envelope("invalid args for " + cmd + ": " + why);
}

Json listen(const std::string& cmd, const Json& args, ListenerRegistry& listeners) {
  const Json* event = member(args, "event");
  const Json* handler = member(args, "handler");
  if (!event || !event->is_string()) return invalid_args(cmd, "event must be a string");
  if (!handler || !handler->is_number() || !std::isfinite(handler->get<double>()))
    return invalid_args(cmd, "handler must be a number");
  return ok_envelope(listeners.add(event->get<std::string>(), *handler));
}

Json unlisten(const std::string& cmd, const Json& args, ListenerRegistry& listeners) {
  const Json* id = member(args, "eventId");
  if (!id || !id->is_number_unsigned()) return invalid_args(cmd, "eventId must be a number");
  listeners.remove(id->get<std::uint64_t>());
  return ok_envelope(nullptr);
}

std::variant<Json, SaveDialogRequest> save_dialog(const std::string& cmd, const Json& args) {
  SaveDialogRequest request;
  const Json* options = member(args, "options");
  if (options && !options->is_null() && !options->is_object())
    return invalid_args(cmd, "options must be an object");
  if (options && options->is_object()) {
    if (const Json* p = member(*options, "defaultPath"); p && !p->is_null()) {
      if (!p->is_string()) return invalid_args(cmd, "defaultPath must be a string");
      request.default_path = p->get<std::string>();
    }
    if (const Json* f = member(*options, "filters"); f && !f->is_null()) {
      if (!f->is_array()) return invalid_args(cmd, "filters must be an array");
      for (const auto& item : *f) {
        const Json* name = member(item, "name");
        const Json* exts = member(item, "extensions");
        if (!name || !name->is_string() || !exts || !exts->is_array())
          return invalid_args(cmd, "a filter needs a name and extensions");
        SaveDialogRequest::Filter filter{name->get<std::string>(), {}};
        for (const auto& e : *exts) {
          if (!e.is_string()) return invalid_args(cmd, "extensions must be strings");
          filter.extensions.push_back(e.get<std::string>());
        }
        request.filters.push_back(std::move(filter));
      }
    }
  }
  return request;
}

}  // namespace

std::variant<Json, SaveDialogRequest> route_message(const Json& message, const std::string& window,
                                                    ListenerRegistry& listeners,
                                                    const CommandHandler& handler) {
  const Json* cmd_value = member(message, "cmd");
  if (!cmd_value || !cmd_value->is_string())
    return err_envelope("a bridge message needs a string cmd");
  const std::string cmd = cmd_value->get<std::string>();
  const Json* args_value = member(message, "args");
  const Json args = args_value ? *args_value : Json(nullptr);

  if (cmd == "plugin:event|listen") return listen(cmd, args, listeners);
  if (cmd == "plugin:event|unlisten") return unlisten(cmd, args, listeners);
  if (cmd == "plugin:dialog|save") return save_dialog(cmd, args);
  if (cmd.starts_with("plugin:")) return err_envelope(not_allowed_error(cmd));
  if (!handler) return err_envelope(unknown_command_error(cmd));
  try {
    auto result = handler(CommandRequest{window, cmd, args});
    if (result) return ok_envelope(std::move(*result));
    return err_envelope(std::move(result.error()));
  } catch (const std::exception& e) {
    std::cerr << "Command " << cmd << " failed: " << e.what() << "\n";
    return err_envelope(Json{{"message", std::string("internal error: ") + e.what()}});
  }
}

std::string event_script(const ListenerRegistry::Entry& listener, const Json& payload) {
  Json detail{{"event", listener.event}, {"id", listener.id}, {"payload", payload}};
  // ASCII-only JSON is valid script text whatever the payload holds.
  return "window.__tavik_event && window.__tavik_event(" +
         listener.handler.dump(-1, ' ', true, Json::error_handler_t::replace) + ", " +
         detail.dump(-1, ' ', true, Json::error_handler_t::replace) + ");";
}

}  // namespace tavik::shell
