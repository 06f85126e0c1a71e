/*
 * Converts launcher requests to and from JSON, answering a readable message when the input does
 * not fit. Text is parsed and checked for repeated keys, then handed to parse_launcher_request,
 * which accepts an object with named fields or an array of three. Both forms end in read_fields,
 * which stops at the first bad field. to_json writes the object form.
 */
#include "window/launch_request.h"

#include <array>
#include <optional>
#include <set>

namespace tavik::window {

namespace {

// Used only to list the choices in the error text, in this order; parse_launch_trigger decides
// what is accepted. A new trigger has to be added here too for the message to name it.
constexpr LaunchTrigger kTriggers[] = {
    LaunchTrigger::Hotkey, LaunchTrigger::CtrlDoubleTap, LaunchTrigger::SingleInstanceSignal,
    LaunchTrigger::Tray,   LaunchTrigger::DevCommand,    LaunchTrigger::Shelf};

constexpr std::string_view kTypeName = "struct LauncherRequest";

// Names the kind of a JSON value for an error message. Scalars include their value, so 5 gives
// "integer `5`", while arrays and objects are named without their contents. Strings get no
// backticks because dump already adds quotes.
std::string describe(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::null:
      return "null";
    case nlohmann::ordered_json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case nlohmann::ordered_json::value_t::number_integer:
    case nlohmann::ordered_json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case nlohmann::ordered_json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case nlohmann::ordered_json::value_t::string:
      return "string " + value.dump();
    case nlohmann::ordered_json::value_t::array:
      return "sequence";
    case nlohmann::ordered_json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const nlohmann::ordered_json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::expected<LaunchTrigger, std::string> read_trigger(const nlohmann::ordered_json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "enum LaunchTrigger"));
  const auto& text = value.get_ref<const std::string&>();
  if (auto trigger = paste::parse_launch_trigger(text)) return *trigger;
  std::string variants;
  for (std::size_t i = 0; i < std::size(kTriggers); ++i) {
    // The last name is joined with ", or ", the ones before it with a plain comma.
    if (i > 0) variants += i + 1 == std::size(kTriggers) ? ", or " : ", ";
    variants += "`" + std::string(paste::to_string(kTriggers[i])) + "`";
  }
  return std::unexpected("unknown variant `" + text + "`, expected one of " + variants);
}

std::expected<std::vector<std::string>, std::string> read_argv(
    const nlohmann::ordered_json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  // One element that is not a string rejects the whole list, and the message describes that
  // element. An empty array is valid and gives an empty argv.
  for (const auto& element : value) {
    if (!element.is_string()) return std::unexpected(invalid_type(element, "a string"));
    out.push_back(element.get<std::string>());
  }
  return out;
}

std::expected<std::string, std::string> read_cwd(const nlohmann::ordered_json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::expected<LauncherRequest, std::string> read_fields(const nlohmann::ordered_json& trigger,
                                                        const nlohmann::ordered_json& argv,
                                                        const nlohmann::ordered_json& cwd) {
  LauncherRequest request;
  // The fields are read in a fixed order, so when several are wrong the error is about the trigger
  // first, then argv, then cwd.
  auto t = read_trigger(trigger);
  if (!t) return std::unexpected(t.error());
  request.trigger = *t;
  auto a = read_argv(argv);
  if (!a) return std::unexpected(a.error());
  request.argv = std::move(*a);
  auto c = read_cwd(cwd);
  if (!c) return std::unexpected(c.error());
  request.cwd = std::move(*c);
  return request;
}

}  // namespace

nlohmann::ordered_json to_json(const LauncherRequest& request) {
  nlohmann::ordered_json out;
  out["trigger"] = std::string(paste::to_string(request.trigger));
  out["argv"] = request.argv;
  out["cwd"] = request.cwd;
  return out;
}

std::expected<LauncherRequest, std::string> parse_launcher_request(
    const nlohmann::ordered_json& value) {
  // In the array form position replaces the key: trigger, argv, cwd. Two elements give "invalid
  // length 2, expected struct LauncherRequest with 3 elements".
  if (value.is_array()) {
    if (value.size() != 3) {
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected " +
                             std::string(kTypeName) + " with 3 elements");
    }
    return read_fields(value[0], value[1], value[2]);
  }
  if (!value.is_object()) return std::unexpected(invalid_type(value, kTypeName));
  // Presence is checked for all three keys before any value is read, so {"trigger": 5} reports the
  // missing argv, not the wrong type. Other keys are ignored.
  for (const char* key : {"trigger", "argv", "cwd"}) {
    if (!value.contains(key)) return std::unexpected(std::string("missing field `") + key + "`");
  }
  return read_fields(value.at("trigger"), value.at("argv"), value.at("cwd"));
}

std::expected<LauncherRequest, std::string> parse_launcher_request_text(std::string_view text) {
  // Keys of the top-level object, to catch one given twice (the JSON value
  // keeps only the last).
  std::set<std::string> seen;
  std::optional<std::string> duplicate;
  auto watch = [&](int depth, nlohmann::ordered_json::parse_event_t event,
                   nlohmann::ordered_json& parsed) {
    // Depth 1 means a key of the outermost object; repeats inside nested objects are not reported.
    // Only the first repeated key is remembered.
    if (event == nlohmann::ordered_json::parse_event_t::key && depth == 1 && !duplicate) {
      const auto key = parsed.get<std::string>();
      if (!seen.insert(key).second) duplicate = key;
    }
    // Returning false would make the parser discard the value, so the watcher accepts everything
    // and only takes notes.
    return true;
  };
  nlohmann::ordered_json value;
  try {
    value = nlohmann::ordered_json::parse(text.begin(), text.end(), watch);
  } catch (const nlohmann::ordered_json::parse_error& error) {
    // A syntax error is answered at once, even if a repeated key was seen before it.
    return std::unexpected(std::string(error.what()));
  }
  // Checked ahead of the fields, so a repeated key is reported before a missing or mistyped one,
  // even if its name is not one of the three.
  if (duplicate && value.is_object()) {
    return std::unexpected("duplicate field `" + *duplicate + "`");
  }
  return parse_launcher_request(value);
}

}  // namespace tavik::window
