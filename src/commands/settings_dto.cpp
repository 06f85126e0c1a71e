// The settings' transfer form, its validation and the records of a preview.

#include <array>
#include <limits>

#include "commands/args.h"
#include "commands/settings_commands.h"
#include "common/text.h"

namespace tavik::commands {
namespace {

// The position of a name is its enum value, because read_enum casts the index. Keep both name
// lists in the order of their enums.
constexpr std::array<std::string_view, 3> kThemeNames = {"system", "light", "dark"};
constexpr std::array<std::string_view, 4> kLanguageNames = {"system", "en", "ja", "zh-Hans"};
constexpr std::uint64_t kDefaultRichTextBytes = 1048576;

using FieldError = std::optional<std::string>;

// Reads a non-negative integer that fits T. `type` is only the name used in the error, and `out`
// is left alone on failure.
template <class T>
FieldError read_unsigned(const Json& value, T& out, std::string_view type) {
  // The JSON library keeps integers as either signed or unsigned, so a non-negative value may come
  // in both forms.
  const bool non_negative =
      value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
  if (non_negative) {
    const auto n = value.get<std::uint64_t>();
    // Checked before the cast, which would wrap silently: 70000 read as a u16 would become 4464.
    if (n > std::numeric_limits<T>::max()) {
      return "invalid value: " + describe_json(value) + ", expected " + std::string(type);
    }
    out = static_cast<T>(n);
    return std::nullopt;
  }
  // Only negative integers are left here. They have the right type but a bad value, so -1 gives
  // "invalid value", while 1.5 or a string falls through to the type error.
  if (value.is_number_integer()) {
    return "invalid value: " + describe_json(value) + ", expected " + std::string(type);
  }
  return invalid_type(value, type);
}

FieldError read_flag(const Json& value, bool& out) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  out = value.get<bool>();
  return std::nullopt;
}

FieldError read_text(const Json& value, std::string& out) {
  if (!value.is_string()) return invalid_type(value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

FieldError read_texts(const Json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  // Collected in a local list first, so a wrong element halfway through leaves `out` unchanged.
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const auto& element : value) {
    if (!element.is_string()) return invalid_type(element, "a string");
    texts.push_back(element.get<std::string>());
  }
  out = std::move(texts);
  return std::nullopt;
}

// read_variant returns the index of the matching name, which becomes the enum value.
template <class E, std::size_t N>
FieldError read_enum(const Json& value, E& out, const std::array<std::string_view, N>& names) {
  auto index = read_variant(value, names);
  if (!index) return index.error();
  out = static_cast<E>(*index);
  return std::nullopt;
}

// Ties a key to the function that stores its value. `read` is a plain function pointer, so the
// lambdas in the table cannot capture anything, and an empty result means success.
struct Field {
  std::string_view key;
  FieldError (*read)(const Json&, AppConfigDto&);
};

// The 16 keys in the record's order.
const std::array<Field, 16> kFields = {{
    {"theme", [](const Json& v, AppConfigDto& c) { return read_enum(v, c.theme, kThemeNames); }},
    {"language",
     [](const Json& v, AppConfigDto& c) { return read_enum(v, c.language, kLanguageNames); }},
    {"launchHotkey", [](const Json& v, AppConfigDto& c) { return read_text(v, c.launch_hotkey); }},
    {"autoPaste", [](const Json& v, AppConfigDto& c) { return read_flag(v, c.auto_paste); }},
    {"ctrlDoubleTapEnabled",
     [](const Json& v, AppConfigDto& c) { return read_flag(v, c.ctrl_double_tap_enabled); }},
    {"ctrlDoubleTapIntervalMs",
     [](const Json& v, AppConfigDto& c) {
       return read_unsigned(v, c.ctrl_double_tap_interval_ms, "u16");
     }},
    {"ctrlDoubleTapAvailable",
     [](const Json& v, AppConfigDto&) {
       // The value is dropped but its type still counts: anything other than a boolean fails the
       // whole read.
       bool ignored = false;
       return read_flag(v, ignored);
     }},
    {"autostartEnabled",
     [](const Json& v, AppConfigDto& c) { return read_flag(v, c.autostart_enabled); }},
    {"maxTextItems",
     [](const Json& v, AppConfigDto& c) { return read_unsigned(v, c.max_text_items, "u32"); }},
    {"maxImageItems",
     [](const Json& v, AppConfigDto& c) { return read_unsigned(v, c.max_image_items, "u32"); }},
    {"autoDeleteDays",
     [](const Json& v, AppConfigDto& c) { return read_unsigned(v, c.auto_delete_days, "u32"); }},
    {"maxImageTotalBytes",
     [](const Json& v, AppConfigDto& c) {
       return read_unsigned(v, c.max_image_total_bytes, "u64");
     }},
    {"maxSingleImageBytes",
     [](const Json& v, AppConfigDto& c) {
       return read_unsigned(v, c.max_single_image_bytes, "u64");
     }},
    {"maxTextChars",
     [](const Json& v, AppConfigDto& c) { return read_unsigned(v, c.max_text_chars, "u32"); }},
    {"maxRichTextBytes",
     [](const Json& v, AppConfigDto& c) { return read_unsigned(v, c.max_rich_text_bytes, "u64"); }},
    {"excludedApps", [](const Json& v, AppConfigDto& c) { return read_texts(v, c.excluded_apps); }},
}};
// The index of "maxRichTextBytes" in kFields, counted from 0. It must be changed along with the
// table if a key is added or moved before it.
constexpr std::size_t kRichTextField = 14;

}  // namespace

std::expected<AppConfigDto, std::string> read_app_config_dto(const Json& value) {
  AppConfigDto out;
  // In the array form the position alone selects the field, so the values must follow the order of
  // kFields. No default applies here: 15 values are refused even if only the rich text limit was
  // left out.
  if (value.is_array()) {
    if (value.size() != kFields.size()) {
      return std::unexpected("invalid length " + std::to_string(value.size()) +
                             ", expected struct AppConfigDto with 16 elements");
    }
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (auto error = kFields[i].read(value[i], out)) return std::unexpected(std::move(*error));
    }
    return out;
  }
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct AppConfigDto"));
  // The values are read in the order they were given, so the first bad value
  // decides; missing keys are reported afterwards, in the record's order.
  std::array<bool, kFields.size()> seen{};
  for (auto it = value.begin(); it != value.end(); ++it) {
    // A key that matches no entry runs through this loop without effect, which is how unknown keys
    // are ignored.
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (it.key() != kFields[i].key) continue;
      if (auto error = kFields[i].read(it.value(), out)) return std::unexpected(std::move(*error));
      seen[i] = true;
      break;
    }
  }
  // Only the first missing key is reported. "ctrlDoubleTapAvailable" is required too, although its
  // value is not kept.
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (seen[i]) continue;
    if (i == kRichTextField) {
      out.max_rich_text_bytes = kDefaultRichTextBytes;
      continue;
    }
    return std::unexpected("missing field `" + std::string(kFields[i].key) + "`");
  }
  return out;
}

// Writes the same 16 keys that kFields reads. A field added to one has to be added to the other,
// or an object sent back by the view would be refused or lose the value.
Json to_dto(const config::AppConfig& s) {
  Json out = Json::object();
  out["theme"] = config::to_string(s.theme);
  out["language"] = config::to_string(s.language);
  out["launchHotkey"] = s.launch_hotkey;
  out["autoPaste"] = s.auto_paste;
  out["ctrlDoubleTapEnabled"] = s.ctrl_double_tap_enabled;
  out["ctrlDoubleTapIntervalMs"] = s.ctrl_double_tap_interval_ms;
  out["ctrlDoubleTapAvailable"] = true;
  out["autostartEnabled"] = s.autostart_enabled;
  out["maxTextItems"] = s.max_text_items;
  out["maxImageItems"] = s.max_image_items;
  out["autoDeleteDays"] = s.auto_delete_days;
  out["maxImageTotalBytes"] = s.max_image_total_bytes;
  out["maxSingleImageBytes"] = s.max_single_image_bytes;
  out["maxTextChars"] = s.max_text_chars;
  out["maxRichTextBytes"] = s.max_rich_text_bytes;
  out["excludedApps"] = s.excluded_apps;
  return out;
}

// The field appears under the name given in validate_settings, not its JSON key, as in
// "max_text_items must be between 1 and 5000".
std::string SettingsValidationError::message() const {
  return std::string(field) + " must be between " + std::to_string(min) + " and " +
         std::to_string(max);
}

std::expected<config::AppConfig, SettingsValidationError> validate_settings(AppConfigDto input) {
  // The values are widened to 64 bits so that fields of different sizes share one table; the limit
  // 10737418240 would not fit in 32 bits.
  struct Range {
    std::string_view field;
    std::uint64_t value, min, max;
  };
  const Range ranges[] = {
      {"max_text_items", input.max_text_items, 1, 5000},
      {"max_image_items", input.max_image_items, 1, 1000},
      {"auto_delete_days", input.auto_delete_days, 0, 365},
      {"max_image_total_bytes", input.max_image_total_bytes, 67108864, 10737418240},
      {"max_single_image_bytes", input.max_single_image_bytes, 1048576, 104857600},
      {"ctrl_double_tap_interval_ms", input.ctrl_double_tap_interval_ms, 150, 800},
      {"max_text_chars", input.max_text_chars, 1000, 1000000},
  };
  // Both ends are allowed, and the first row that fails decides the error. With max_text_items at
  // 0 and max_image_items at 2000, only max_text_items is reported. The field names are literals,
  // so the error may outlive the table.
  for (const auto& range : ranges) {
    if (range.value < range.min || range.value > range.max) {
      return std::unexpected(SettingsValidationError{range.field, range.min, range.max});
    }
  }
  // Trimmed here so that surrounding white space reaches neither the hotkey parser nor the
  // comparison with the current hotkey in save_settings.
  input.launch_hotkey = std::string(trim_white_space(input.launch_hotkey));
  input.normalize_for_save();
  return input;
}

Json to_json(const HotkeyValidationStatus& status) {
  Json out = Json::object();
  switch (status.kind) {
    case HotkeyValidationStatus::Kind::Valid:
      out["kind"] = "valid";
      // A valid status returns early because it has no "message" key; the other two kinds go on to
      // add one.
      return out;
    case HotkeyValidationStatus::Kind::Invalid:
      out["kind"] = "invalid";
      break;
    case HotkeyValidationStatus::Kind::RegistrationFailed:
      out["kind"] = "registrationFailed";
      break;
  }
  out["message"] = status.message;
  return out;
}

// Counts are copied from the plan and the status is taken over as given; the hotkey has no
// influence on whether confirmation is needed.
SettingsSavePreview SettingsSavePreview::from_plan(const retention::RetentionPlan& plan,
                                                   HotkeyValidationStatus hotkey_status) {
  SettingsSavePreview preview;
  preview.delete_item_count = plan.delete_ids.size();
  preview.text_count_to_delete = plan.text_count;
  preview.image_count_to_delete = plan.image_count;
  preview.image_bytes_to_delete = plan.image_bytes;
  // A single deletion is enough: a plan with one id requires confirmation, and an empty plan does
  // not.
  preview.requires_confirmation = preview.delete_item_count > 0;
  preview.hotkey_status = std::move(hotkey_status);
  return preview;
}

Json to_json(const SettingsSavePreview& p) {
  Json out = Json::object();
  out["requiresConfirmation"] = p.requires_confirmation;
  out["deleteItemCount"] = p.delete_item_count;
  out["textCountToDelete"] = p.text_count_to_delete;
  out["imageCountToDelete"] = p.image_count_to_delete;
  out["imageBytesToDelete"] = p.image_bytes_to_delete;
  // Nested as its own object, so its "kind" and "message" stay apart from the retention counts.
  out["hotkeyStatus"] = to_json(p.hotkey_status);
  return out;
}

}  // namespace tavik::commands
