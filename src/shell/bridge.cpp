/*
 * Turns the text of a page's message into a Json value and that value into an answer.
 * parse_message tries MessageParser and falls back to nlohmann's parser; route_message then serves
 * the listener and save dialog commands itself and passes ordinary commands to the handler. The
 * ids and callback numbers kept by ListenerRegistry return to the page through event_script.
 * SaveDialogGrants stands apart, counting under its own mutex how many writes each path still
 * allows.
 */
#include "shell/bridge.h"

#include <cmath>
#include <exception>
#include <iostream>

namespace tavik::shell {

// Ids count up from 1 and clear() leaves the counter alone, so an id held by an earlier document
// cannot match a later listener.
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

// Looks a key up without throwing. Null means that object is no JSON object or lacks the key; a
// key holding JSON null gives a pointer to that null, so callers test for it. The pointer refers
// into object and must not outlive it.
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
  // event_script sends this number back through dump, which writes NaN and infinity as null, so
  // only finite numbers are accepted.
  if (!handler || !handler->is_number() || !std::isfinite(handler->get<double>()))
    return invalid_args(cmd, "handler must be a number");
  return ok_envelope(listeners.add(event->get<std::string>(), *handler));
}

Json unlisten(const std::string& cmd, const Json& args, ListenerRegistry& listeners) {
  const Json* id = member(args, "eventId");
  // nlohmann parses 7 as unsigned, -7 as signed and 7.0 as floating point, so the last two are
  // refused.
  if (!id || !id->is_number_unsigned()) return invalid_args(cmd, "eventId must be a number");
  // An unknown id is no error: the result is ignored and the page gets ok with null either way.
  listeners.remove(id->get<std::uint64_t>());
  return ok_envelope(nullptr);
}

}  // namespace

// Missing or null options, defaultPath and filters count as not given, so args of null yield an
// empty request. A wrong type ends the reading at once, and no partly filled request is returned.
std::variant<Json, SaveDialogRequest> read_save_dialog_request(const std::string& cmd,
                                                               const Json& args) {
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

std::variant<Json, SaveDialogRequest> route_message(const Json& message, const std::string& window,
                                                    ListenerRegistry& listeners,
                                                    const CommandHandler& handler) {
  const Json* cmd_value = member(message, "cmd");
  if (!cmd_value || !cmd_value->is_string())
    return err_envelope("a bridge message needs a string cmd");
  const std::string cmd = cmd_value->get<std::string>();
  const Json* args_value = member(message, "args");
  const Json args = args_value ? *args_value : Json(nullptr);

  // The three names served here must be tested before the prefix check, which refuses every other
  // "plugin:" name; the handler therefore never sees one.
  if (cmd == "plugin:event|listen") return listen(cmd, args, listeners);
  if (cmd == "plugin:event|unlisten") return unlisten(cmd, args, listeners);
  if (cmd == "plugin:dialog|save") return read_save_dialog_request(cmd, args);
  if (cmd.starts_with("plugin:")) return err_envelope(not_allowed_error(cmd));
  if (!handler) return err_envelope(unknown_command_error(cmd));
  // The handler reports expected failures through its result. A std::exception becomes an err
  // envelope as well, so the page still gets an answer.
  try {
    auto result = handler(CommandRequest{window, cmd, args});
    if (result) return ok_envelope(std::move(*result));
    return err_envelope(std::move(result.error()));
  } catch (const std::exception& e) {
    std::cerr << "Command " << cmd << " failed: " << e.what() << "\n";
    return err_envelope(Json{{"message", std::string("internal error: ") + e.what()}});
  }
}

// The replace option writes U+FFFD for invalid UTF-8, where dump would otherwise throw. The
// leading test makes the script do nothing in a page that has not defined __tavik_event.
std::string event_script(const ListenerRegistry::Entry& listener, const Json& payload) {
  Json detail{{"event", listener.event}, {"id", listener.id}, {"payload", payload}};
  // ASCII-only JSON is valid script text whatever the payload holds.
  return "window.__tavik_event && window.__tavik_event(" +
         listener.handler.dump(-1, ' ', true, Json::error_handler_t::replace) + ", " +
         detail.dump(-1, ' ', true, Json::error_handler_t::replace) + ");";
}

std::filesystem::path save_dialog_folder(const SaveDialogRequest& request,
                                         const std::optional<std::filesystem::path>& pictures,
                                         const std::filesystem::path& home) {
  if (request.default_path) {
    // "/home/u/a.png" gives "/home/u"; a bare "a.png" is relative and falls through to the
    // pictures folder.
    std::filesystem::path p(*request.default_path);
    if (p.is_absolute() && p.has_parent_path()) return p.parent_path();
  }
  // With an error code argument is_directory returns false on failure instead of throwing, so a
  // pictures folder that cannot be examined leads to home.
  std::error_code ignored;
  if (pictures && pictures->is_absolute() && std::filesystem::is_directory(*pictures, ignored))
    return *pictures;
  return home;
}

void SaveDialogGrants::grant(const std::string& path) {
  std::lock_guard lock(mutex_);
  ++granted_[path];
}

bool SaveDialogGrants::take(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = granted_.find(path);
  if (it == granted_.end()) return false;
  // Stored counts are at least 1, so finding the entry is enough to allow a write. A path granted
  // twice goes from 2 to 1, then is erased, and a third take returns false.
  if (--it->second == 0) granted_.erase(it);
  return true;
}

namespace {

// A JSON reader for the bridge's messages. It follows the structure itself
// and hands every scalar that is not plain to nlohmann's parser, so values
// come out as nlohmann would make them; long runs of byte values are read in
// one pass. Anything it does not expect makes it give up, and the caller
// parses the whole text with nlohmann instead.
class MessageParser {
 public:
  explicit MessageParser(std::string_view text) : text_(text) {}

  std::optional<Json> parse() {
    auto value = parse_value(0);
    if (!value) return std::nullopt;
    skip_space();
    if (pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  // Bounds the recursion of parse_value through parse_object and parse_array, so deeply nested
  // text cannot exhaust the stack here. The outermost value has depth 0.
  static constexpr int kMaxDepth = 256;

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  void skip_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\n' || peek() == '\r' || peek() == '\t'))
      ++pos_;
  }

  std::optional<Json> parse_value(int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    skip_space();
    if (at_end()) return std::nullopt;
    switch (peek()) {
      case '{':
        return parse_object(depth);
      case '[':
        return parse_array(depth);
      case '"': {
        auto text = parse_string();
        if (!text) return std::nullopt;
        return Json(std::move(*text));
      }
      case 't':
        return literal("true", Json(true));
      case 'f':
        return literal("false", Json(false));
      case 'n':
        return literal("null", Json(nullptr));
      default:
        return parse_number();
    }
  }

  // substr stops at the end of the text, so a cut-off "tru" just fails to match. The extra letter
  // of "truex" is left for the caller, which gives up on it.
  std::optional<Json> literal(std::string_view word, Json value) {
    if (text_.substr(pos_, word.size()) != word) return std::nullopt;
    pos_ += word.size();
    return value;
  }

  // Gathers the characters a number can hold and leaves the grammar to nlohmann: "1-2" is
  // collected whole, then refused by scalar. An empty run means that no value starts here.
  std::optional<Json> parse_number() {
    const std::size_t start = pos_;
    while (!at_end()) {
      const char c = peek();
      if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E') {
        ++pos_;
      } else {
        break;
      }
    }
    if (pos_ == start) return std::nullopt;
    return scalar(text_.substr(start, pos_ - start));
  }

  // A token handed to nlohmann: a number, or a string with escapes or
  // characters beyond ASCII.
  static std::optional<Json> scalar(std::string_view token) {
    Json value = Json::parse(token, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  }

  std::optional<std::string> parse_string() {
    const std::size_t start = pos_++;
    bool plain = true;
    while (!at_end()) {
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        const std::string_view token = text_.substr(start, pos_ - start);
        if (plain) return std::string(token.substr(1, token.size() - 2));
        auto value = scalar(token);
        if (!value || !value->is_string()) return std::nullopt;
        return value->get<std::string>();
      }
      if (c == '\\') {
        plain = false;
        // Steps over the escaped character too, so an escaped quote does not end the string. A
        // backslash at the very end moves pos_ past the text, which at_end() allows for by
        // comparing with >=.
        pos_ += 2;
        continue;
      }
      // JSON forbids raw control characters in strings, and bytes from 0x80 up need a UTF-8 check,
      // so such tokens go to nlohmann.
      if (c < 0x20 || c >= 0x80) plain = false;
      ++pos_;
    }
    return std::nullopt;
  }

  std::optional<Json> parse_object(int depth) {
    ++pos_;  // '{'
    Json object = Json::object();
    skip_space();
    if (!at_end() && peek() == '}') {
      ++pos_;
      return object;
    }
    for (;;) {
      skip_space();
      if (at_end() || peek() != '"') return std::nullopt;
      auto key = parse_string();
      if (!key) return std::nullopt;
      skip_space();
      if (at_end() || peek() != ':') return std::nullopt;
      ++pos_;
      auto value = parse_value(depth + 1);
      if (!value) return std::nullopt;
      // A repeated key overwrites the earlier value, as in nlohmann's own parser.
      object[*key] = std::move(*value);
      skip_space();
      if (at_end()) return std::nullopt;
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() != '}') return std::nullopt;
      ++pos_;
      return object;
    }
  }

  // The bytes of an array made only of integers 0..255 (no sign, fraction,
  // exponent or leading zero), ending at its "]"; none for any other array.
  std::optional<Json::binary_t::container_type> byte_run() {
    // Reads with its own position and moves pos_ only on success, so after a refusal parse_array
    // can start again at the "[".
    std::size_t p = pos_ + 1;  // after '['
    Json::binary_t::container_type bytes;
    auto space = [&] {
      while (p < text_.size() &&
             (text_[p] == ' ' || text_[p] == '\n' || text_[p] == '\r' || text_[p] == '\t'))
        ++p;
    };
    for (;;) {
      space();
      if (p >= text_.size() || text_[p] < '0' || text_[p] > '9') return std::nullopt;
      unsigned value = static_cast<unsigned>(text_[p++] - '0');
      if (value != 0) {
        // The first digit is read already; "255" goes through 2, 25 and 255. A fourth digit ends
        // the run before value can grow further.
        for (int digits = 1; p < text_.size() && text_[p] >= '0' && text_[p] <= '9'; ++digits) {
          if (digits == 3) return std::nullopt;
          value = value * 10 + static_cast<unsigned>(text_[p++] - '0');
        }
        if (value > 255) return std::nullopt;
      }
      // A leading 0 skips the loop above, so "05" arrives with its 5 unread and is refused, as are
      // "1.0" and "1e2".
      if (p < text_.size() && (text_[p] == '.' || text_[p] == 'e' || text_[p] == 'E' ||
                               (text_[p] >= '0' && text_[p] <= '9')))
        return std::nullopt;
      bytes.push_back(static_cast<std::uint8_t>(value));
      space();
      if (p >= text_.size()) return std::nullopt;
      if (text_[p] == ',') {
        ++p;
        continue;
      }
      if (text_[p] != ']') return std::nullopt;
      pos_ = p + 1;
      return bytes;
    }
  }

  std::optional<Json> parse_array(int depth) {
    const std::size_t start = pos_;
    if (auto bytes = byte_run()) {
      // 1024 bytes become one binary value; a run of 1023 is read again below as an ordinary
      // array. An empty array takes that path too, since byte_run needs a digit.
      if (bytes->size() >= kMinBinaryArrayLength) return Json::binary(std::move(*bytes));
      pos_ = start;
    }
    ++pos_;  // '['
    Json array = Json::array();
    skip_space();
    if (!at_end() && peek() == ']') {
      ++pos_;
      return array;
    }
    for (;;) {
      auto value = parse_value(depth + 1);
      if (!value) return std::nullopt;
      array.push_back(std::move(*value));
      skip_space();
      if (at_end()) return std::nullopt;
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() != ']') return std::nullopt;
      ++pos_;
      return array;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

Json parse_message(std::string_view text) {
  // Giving up is no verdict on the text: nlohmann reads it again from the start and decides. The
  // last argument turns its parse errors into a discarded value instead of an exception.
  if (auto parsed = MessageParser(text).parse()) return std::move(*parsed);
  return Json::parse(text, nullptr, false);
}

}  // namespace tavik::shell
