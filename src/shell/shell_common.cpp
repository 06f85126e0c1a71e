/*
 * Carries ready-made JSON text inside a Json tree and builds error values, shortcut text and the
 * data directory path. The text travels as a binary value with its own subtype: json_text wraps
 * it, json_text_of recognizes it, dump_json pastes it into the output unparsed, and
 * expand_json_text parses it into ordinary nodes.
 */
#include "shell/shell.h"

namespace tavik::shell {
namespace {

constexpr std::uint64_t kJsonTextSubtype = 0x4a54;  // "JT"

void dump_into(std::string& out, const Json& value) {
  // The tagged text is copied as it stands, so it has to be valid JSON already or the whole output
  // stops being JSON.
  if (const auto* text = json_text_of(value)) {
    out.append(reinterpret_cast<const char*>(text->data()), text->size());
  } else if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      if (!first) out += ',';
      first = false;
      // Keys go through dump for quoting and escaping; the replace handler puts U+FFFD in place of
      // invalid UTF-8, where the default handler would throw.
      out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
      out += ':';
      dump_into(out, member);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) out += ',';
      dump_into(out, value[i]);
    }
    out += ']';
  } else {
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

}  // namespace

Json json_text(std::string text) {
  return Json::binary(Json::binary_t::container_type(text.begin(), text.end()), kJsonTextSubtype);
}

const std::vector<std::uint8_t>* json_text_of(const Json& value) {
  if (!value.is_binary()) return nullptr;
  const auto& binary = value.get_binary();
  if (!binary.has_subtype() || binary.subtype() != kJsonTextSubtype) return nullptr;
  return &binary;
}

std::string dump_json(const Json& value) {
  // Containers need the walk because the library's own dump would write a tagged value as an
  // object of bytes and subtype.
  if (!value.is_binary() && !value.is_object() && !value.is_array())
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out;
  dump_into(out, value);
  return out;
}

Json expand_json_text(Json value) {
  // Parsing throws when the text is not valid JSON.
  if (const auto* text = json_text_of(value)) return Json::parse(text->begin(), text->end());
  if (value.is_object() || value.is_array())
    for (auto& member : value) member = expand_json_text(std::move(member));
  return value;
}

Json unknown_command_error(const std::string& command) {
  return "command " + command + " not found";
}

Json not_allowed_error(const std::string& command) { return command + " not allowed"; }

std::string describe(const Shortcut& shortcut) {
  // The order of the names is fixed: kShift and kControl with code "K" give "Control+Shift+K".
  std::string text;
  if (shortcut.modifiers & kControl) text += "Control+";
  if (shortcut.modifiers & kAlt) text += "Alt+";
  if (shortcut.modifiers & kShift) text += "Shift+";
  if (shortcut.modifiers & kSuper) text += "Super+";
  return text + shortcut.code;
}

std::expected<std::filesystem::path, ShellError> resolve_data_dir(const std::string& xdg_data_home,
                                                                  const std::string& home) {
  // With XDG_DATA_HOME unset and HOME=/home/u the base is /home/u/.local/share. Nothing is created
  // on disk here.
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is invalid and is ignored, as the base directory rules say.
  if (!xdg_data_home.empty() && xdg_data_home.front() == '/') {
    base = xdg_data_home;
  } else if (!home.empty() && home.front() == '/') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::unexpected(
        ShellError("neither XDG_DATA_HOME nor HOME names an absolute directory"));
  }
  return base / std::string(manifest::package().identifier);
}

}  // namespace tavik::shell
