/*
 * Turns the JSON arguments of a command call into typed C++ values, or into a rejection that names
 * the key and the command. The work is split in two layers. The free readers look at one JSON
 * value and answer a plain complaint, without knowing which key it came from. The ArgReader
 * methods find the value under a key through lookup or required, hand it to a free reader and wrap
 * any complaint with reject. The reader keeps only a view of the command name and a pointer to the
 * payload, so both must outlive it.
 */
#include "commands/args.h"

#include <limits>

namespace tavik::commands {
namespace {

// The position of a name is the numeric value of its enumerator in args.h, because the ArgReader
// methods cast the index straight to the enum. "snippets" at index 1 becomes
// LauncherMode::Snippets. Reordering one side without the other would silently swap meanings.
constexpr std::array<std::string_view, 2> kModeNames = {"history", "snippets"};
constexpr std::array<std::string_view, 3> kKindFilterNames = {"all", "text", "image"};
constexpr std::array<std::string_view, 2> kPinnedSourceNames = {"click", "hotkey"};

std::expected<std::string, std::string> read_string(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.get<std::string>();
}

// Null gives an empty optional, while an empty string gives an optional that holds "". Callers can
// tell the two apart.
std::expected<std::optional<std::string>, std::string> read_optional_string(const Json& value) {
  if (value.is_null()) return std::optional<std::string>{};
  auto text = read_string(value);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

std::expected<bool, std::string> read_bool(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

// Takes the form either as an object with named fields or as an array in the order title, content,
// group, secret flag. Unknown object keys are ignored.
std::expected<SnippetFormInput, std::string> read_snippet_form(const Json& value) {
  constexpr std::string_view kExpected = "struct SnippetFormInput";
  SnippetFormInput form;
  if (value.is_object()) {
    // Both required fields are looked up before either is read, so an object with a numeric title
    // and no content is answered with the missing content, not with the title's type.
    auto title = value.find("title");
    if (title == value.end()) return std::unexpected(std::string("missing field `title`"));
    auto content = value.find("content");
    if (content == value.end()) return std::unexpected(std::string("missing field `content`"));
    auto t = read_string(*title);
    if (!t) return std::unexpected(t.error());
    auto c = read_string(*content);
    if (!c) return std::unexpected(c.error());
    form.title = std::move(*t);
    form.content = std::move(*c);
    if (auto group = value.find("groupName"); group != value.end()) {
      auto g = read_optional_string(*group);
      if (!g) return std::unexpected(g.error());
      form.group_name = std::move(*g);
    }
    // An absent flag leaves is_secret false, but an explicit null is rejected, unlike groupName,
    // where null means no group.
    if (auto secret = value.find("isSecret"); secret != value.end()) {
      auto s = read_bool(*secret);
      if (!s) return std::unexpected(s.error());
      form.is_secret = *s;
    }
    return form;
  }
  if (value.is_array()) {
    // Only the trailing flag may be left out. The group needs its slot even when it is null, so
    // ["a", "b", null] is accepted and ["a", "b"] fails with "invalid length 2".
    if (value.size() < 3 || value.size() > 4) {
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected " +
                             std::string(kExpected) + " with 4 elements");
    }
    auto t = read_string(value[0]);
    if (!t) return std::unexpected(t.error());
    auto c = read_string(value[1]);
    if (!c) return std::unexpected(c.error());
    auto g = read_optional_string(value[2]);
    if (!g) return std::unexpected(g.error());
    form.title = std::move(*t);
    form.content = std::move(*c);
    form.group_name = std::move(*g);
    if (value.size() == 4) {
      auto s = read_bool(value[3]);
      if (!s) return std::unexpected(s.error());
      form.is_secret = *s;
    }
    return form;
  }
  return std::unexpected(invalid_type(value, kExpected));
}

}  // namespace

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // The dump of a string brings its own quotes and escapes, so no backticks are added here.
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json(value) + ", expected " + std::string(expected);
}

// Matching is exact, including case. The result is an index and not an enum, so one routine serves
// every name list.
std::expected<std::size_t, std::string> read_variant(const Json& value,
                                                     std::span<const std::string_view> names) {
  const std::string* name = nullptr;
  if (value.is_string()) {
    // Points into the JSON value instead of copying the text. In the object form below the key
    // belongs to the object too, so the pointer stays good after the temporary iterator is gone.
    name = value.get_ptr<const std::string*>();
  } else if (value.is_object() && value.size() == 1) {
    // {"history": null} is read as "history", while {"history": 1} is rejected with "invalid type:
    // integer `1`, expected unit variant".
    if (!value.begin().value().is_null()) {
      return std::unexpected(invalid_type(value.begin().value(), "unit variant"));
    }
    name = &value.begin().key();
  } else {
    return std::unexpected(invalid_type(value, "variant identifier"));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (*name == names[i]) return i;
  }
  std::string complaint = "unknown variant `" + *name + "`, expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) complaint += ", ";
    complaint += "`" + std::string(names[i]) + "`";
  }
  return std::unexpected(std::move(complaint));
}

// The result is a bare JSON string, for example: invalid args `id` for command `delete_item`:
// missing required key id.
Json ArgReader::reject(std::string_view key, std::string_view complaint) const {
  return Json("invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
              "`: " + std::string(complaint));
}

// Has three outcomes: a rejection for a raw-bytes call, a null pointer for an absent key or a
// payload that is no object, and otherwise a pointer into the payload. A key holding JSON null
// gives a non-null pointer, so present-but-null differs from absent.
std::expected<const Json*, Json> ArgReader::lookup(std::string_view key) const {
  if (payload_ == nullptr) {
    return std::unexpected(reject(key, "the arguments are raw bytes, not a JSON object"));
  }
  if (!payload_->is_object()) return static_cast<const Json*>(nullptr);
  auto it = payload_->find(key);
  if (it == payload_->end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

std::expected<const Json*, Json> ArgReader::required(std::string_view key) const {
  auto value = lookup(key);
  // A rejection from lookup is passed on unchanged, which is why value is tested before it is
  // dereferenced. JSON null counts as present here and is left for the typed reader to judge.
  if (value && *value == nullptr) {
    return std::unexpected(reject(key, "missing required key " + std::string(key)));
  }
  return value;
}

std::expected<std::string, Json> ArgReader::text(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  // The first dereference opens the expected, the second follows the pointer, which required
  // guarantees is not null.
  auto out = read_string(**value);
  if (!out) return std::unexpected(reject(key, out.error()));
  return std::move(*out);
}

std::expected<bool, Json> ArgReader::flag(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  auto out = read_bool(**value);
  if (!out) return std::unexpected(reject(key, out.error()));
  return *out;
}

std::expected<std::optional<std::string>, Json> ArgReader::optional_text(
    std::string_view key) const {
  // Uses lookup rather than required, so an absent key and a null value both give an empty
  // optional. A raw-bytes call is still rejected.
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  if (*value == nullptr) return std::optional<std::string>{};
  auto out = read_optional_string(**value);
  if (!out) return std::unexpected(reject(key, out.error()));
  return std::move(*out);
}

std::expected<std::optional<std::uint64_t>, Json> ArgReader::optional_count(
    std::string_view key) const {
  auto value = lookup(key);
  if (!value) return std::unexpected(value.error());
  const Json* v = *value;
  if (v == nullptr || v->is_null()) return std::optional<std::uint64_t>{};
  // The unsigned test has to come first, because is_number_integer is true for unsigned numbers as
  // well. With -1 the first test fails and the second answers "invalid value"; 1.5 passes neither
  // and is reported as an invalid type.
  if (v->is_number_unsigned()) return std::optional<std::uint64_t>(v->get<std::uint64_t>());
  if (v->is_number_integer()) {
    return std::unexpected(reject(key, "invalid value: " + describe_json(*v) + ", expected u64"));
  }
  return std::unexpected(reject(key, invalid_type(*v, "u64")));
}

// Answers a copy of the bytes, independent of the payload. One bad element rejects the whole
// array.
std::expected<std::vector<std::uint8_t>, Json> ArgReader::byte_array(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  const Json* v = *value;
  // The bridge hands long arrays of byte values over already read.
  if (v->is_binary()) return static_cast<const std::vector<std::uint8_t>&>(v->get_binary());
  if (!v->is_array()) return std::unexpected(reject(key, invalid_type(*v, "a sequence")));
  std::vector<std::uint8_t> out;
  out.reserve(v->size());
  for (const auto& element : *v) {
    // The range is checked on the 64-bit value before narrowing: 255 is stored, 256 falls to the
    // "invalid value" branch instead of wrapping to 0, and a string or 1.5 is an invalid type.
    if (element.is_number_unsigned() && element.get<std::uint64_t>() <= 255) {
      out.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
    } else if (element.is_number_integer() || element.is_number_unsigned()) {
      return std::unexpected(
          reject(key, "invalid value: " + describe_json(element) + ", expected u8"));
    } else {
      return std::unexpected(reject(key, invalid_type(element, "u8")));
    }
  }
  return out;
}

std::expected<std::size_t, Json> ArgReader::variant(std::string_view key,
                                                    std::span<const std::string_view> names) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  auto index = read_variant(**value, names);
  if (!index) return std::unexpected(reject(key, index.error()));
  return *index;
}

std::expected<LauncherMode, Json> ArgReader::mode(std::string_view key) const {
  auto index = variant(key, kModeNames);
  if (!index) return std::unexpected(index.error());
  // The cast is in range because variant only answers indexes into kModeNames, which has one name
  // per enumerator.
  return static_cast<LauncherMode>(*index);
}

std::expected<HistoryKindFilter, Json> ArgReader::kind_filter(std::string_view key) const {
  auto index = variant(key, kKindFilterNames);
  if (!index) return std::unexpected(index.error());
  return static_cast<HistoryKindFilter>(*index);
}

std::expected<PinnedPasteSource, Json> ArgReader::pinned_source(std::string_view key) const {
  auto index = variant(key, kPinnedSourceNames);
  if (!index) return std::unexpected(index.error());
  return static_cast<PinnedPasteSource>(*index);
}

// A bad field inside the form is reported under the form's own key.
std::expected<SnippetFormInput, Json> ArgReader::snippet_form(std::string_view key) const {
  auto value = required(key);
  if (!value) return std::unexpected(value.error());
  auto form = read_snippet_form(**value);
  if (!form) return std::unexpected(reject(key, form.error()));
  return std::move(*form);
}

}  // namespace tavik::commands
