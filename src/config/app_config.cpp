#include "config/app_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_set>

#include "common/text.h"
#include "config/durable_file.h"
#include "config/text.h"

namespace tavik::config {
namespace {

using nlohmann::json;

// The order is part of the format: a key's index selects the case in read_field() and is also its
// position when the file holds an array. A new key belongs at the end, with a case of its own and
// a line in serialize_config().
constexpr std::array<std::string_view, 15> kKeys = {
    "theme",
    "language",
    "launch_hotkey",
    "auto_paste",
    "ctrl_double_tap_enabled",
    "ctrl_double_tap_interval_ms",
    "autostart_enabled",
    "max_text_items",
    "max_image_items",
    "auto_delete_days",
    "max_image_total_bytes",
    "max_single_image_bytes",
    "max_text_chars",
    "max_rich_text_bytes",
    "excluded_apps",
};

bool is_known_key(std::string_view key) {
  for (auto known : kKeys) {
    if (known == key) return true;
  }
  return false;
}

// Takes only non-negative integers that fit T and leaves `out` unchanged otherwise: 5.0, "5" and
// -1 are refused, as is 4294967296 for a 32-bit field.
template <typename T>
bool read_unsigned(const json& value, T& out) {
  std::uint64_t number;
  if (value.is_number_unsigned()) {
    number = value.get<std::uint64_t>();
  } else if (value.is_number_integer() && value.get<std::int64_t>() == 0) {
    number = 0;  // "-0"
  } else {
    return false;
  }
  if (number > std::numeric_limits<T>::max()) return false;
  out = static_cast<T>(number);
  return true;
}

bool read_bool(const json& value, bool& out) {
  if (!value.is_boolean()) return false;
  out = value.get<bool>();
  return true;
}

bool read_text(const json& value, std::string& out) {
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

// Sets the field at `index` (table order) from `value`; false when the value
// does not have the field's type.
bool read_field(AppConfig& config, std::size_t index, const json& value) {
  switch (index) {
    case 0: {
      if (!value.is_string()) return false;
      auto theme = parse_theme(value.get_ref<const std::string&>());
      // An unknown name counts as a wrong type, which makes parse_config() reject the whole file.
      if (!theme) return false;
      config.theme = *theme;
      return true;
    }
    case 1: {
      if (!value.is_string()) return false;
      auto language = parse_language(value.get_ref<const std::string&>());
      if (!language) return false;
      config.language = *language;
      return true;
    }
    case 2:
      return read_text(value, config.launch_hotkey);
    case 3:
      return read_bool(value, config.auto_paste);
    case 4:
      return read_bool(value, config.ctrl_double_tap_enabled);
    case 5:
      return read_unsigned(value, config.ctrl_double_tap_interval_ms);
    case 6:
      return read_bool(value, config.autostart_enabled);
    case 7:
      return read_unsigned(value, config.max_text_items);
    case 8:
      return read_unsigned(value, config.max_image_items);
    case 9:
      return read_unsigned(value, config.auto_delete_days);
    case 10:
      return read_unsigned(value, config.max_image_total_bytes);
    case 11:
      return read_unsigned(value, config.max_single_image_bytes);
    case 12:
      return read_unsigned(value, config.max_text_chars);
    case 13:
      return read_unsigned(value, config.max_rich_text_bytes);
    case 14: {
      if (!value.is_array()) return false;
      // Collected separately so that a bad entry leaves the configured list untouched.
      std::vector<std::string> apps;
      for (const auto& entry : value) {
        if (!entry.is_string()) return false;
        apps.push_back(entry.get<std::string>());
      }
      config.excluded_apps = std::move(apps);
      return true;
    }
  }
  return false;
}

// Accepts both kinds of separator, so "C:\Apps\Foo.exe" and "/opt/Foo.exe" both give "Foo.exe".
// Text that ends in a separator gives an empty piece.
std::string_view last_path_piece(std::string_view text) {
  auto slash = text.find_last_of("/\\");
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

std::uint64_t unix_millis_unsigned() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Why a file that is no regular file is not read.
class NotRegularFileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "config file"; }
  std::string message(int) const override { return "not a regular file"; }
};

std::error_code not_a_regular_file() {
  // Static because an error_code keeps a pointer to its category.
  static const NotRegularFileCategory category;
  // The value must not be 0, or the code would test as "no error" and the refusal would be lost.
  return {1, category};
}

// Reads a regular file only: the open never waits (a FIFO with no writer, a
// device), and anything else in the file's place is refused before a read.
// At most `ceiling` + 1 bytes are read: a longer answer tells the caller the
// file is over its ceiling without the rest of it ever being held.
std::expected<std::string, std::error_code> read_file_within(const std::filesystem::path& path,
                                                             std::size_t ceiling) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  struct stat info {};
  std::error_code refused;
  if (::fstat(fd, &info) != 0) {
    refused = std::error_code(errno, std::system_category());
  } else if (S_ISDIR(info.st_mode)) {
    refused = std::error_code(EISDIR, std::system_category());
  } else if (!S_ISREG(info.st_mode)) {
    refused = not_a_regular_file();
  }
  if (refused) {
    ::close(fd);
    return std::unexpected(refused);
  }
  // Reads of a regular file do not block; the flag only kept the open from waiting.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string out;
  char buffer[65536];
  while (out.size() <= ceiling) {
    const std::size_t wanted = std::min(sizeof buffer, ceiling + 1 - out.size());
    ssize_t n = ::read(fd, buffer, wanted);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      std::error_code error(errno, std::system_category());
      ::close(fd);
      return std::unexpected(error);
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// Returns the defaults only once they are on disk; a failed save is returned as the error.
std::expected<AppConfig, ConfigError> save_defaults(const std::filesystem::path& path) {
  AppConfig defaults;
  auto saved = defaults.save_to_path(path);
  if (!saved) return std::unexpected(saved.error());
  return defaults;
}

}  // namespace

// A value outside the enumeration also ends up as "system".
std::string_view to_string(ThemePreference value) {
  switch (value) {
    case ThemePreference::Light:
      return "light";
    case ThemePreference::Dark:
      return "dark";
    case ThemePreference::System:
      break;
  }
  return "system";
}

std::string_view to_string(LanguagePreference value) {
  switch (value) {
    case LanguagePreference::En:
      return "en";
    case LanguagePreference::Ja:
      return "ja";
    case LanguagePreference::ZhHans:
      return "zh-Hans";
    case LanguagePreference::System:
      break;
  }
  return "system";
}

// Compares against to_string(), so both directions share one spelling. The match is exact: "Dark"
// is not accepted. A new enumerator must be added to this list as well, or its own saved text
// would be refused on loading.
std::optional<ThemePreference> parse_theme(std::string_view text) {
  for (auto value : {ThemePreference::System, ThemePreference::Light, ThemePreference::Dark}) {
    if (to_string(value) == text) return value;
  }
  return std::nullopt;
}

std::optional<LanguagePreference> parse_language(std::string_view text) {
  for (auto value : {LanguagePreference::System, LanguagePreference::En, LanguagePreference::Ja,
                     LanguagePreference::ZhHans}) {
    if (to_string(value) == text) return value;
  }
  return std::nullopt;
}

std::string default_launch_hotkey() { return "Cmd+Shift+Space"; }

std::vector<std::string> default_excluded_apps() {
  // The password managers that run on Linux, each by the identifiers this
  // desktop gives its windows: its Flatpak or desktop-file id, and the window
  // class (or desktop-file name) that a copy made outside those carries.
  return {"com.onepassword.OnePassword", "1password",   // 1Password
          "com.bitwarden.desktop",       "bitwarden",   // Bitwarden
          "org.keepassxc.KeePassXC",     "keepassxc"};  // KeePassXC
}

// Common constructor behind the named ones below, which leave the paths they do not need empty.
ConfigError ConfigError::make(Kind kind, std::filesystem::path path, std::filesystem::path to,
                              std::string source) {
  ConfigError e;
  e.kind_ = kind;
  e.path_ = std::move(path);
  e.to_ = std::move(to);
  e.source_ = std::move(source);
  return e;
}

ConfigError ConfigError::create_directory(std::filesystem::path path, std::error_code source) {
  return make(Kind::CreateConfigDirectory, std::move(path), {}, source.message());
}

ConfigError ConfigError::read(std::filesystem::path path, std::error_code source) {
  return make(Kind::ReadConfig, std::move(path), {}, source.message());
}

ConfigError ConfigError::serialize(std::string source) {
  return make(Kind::SerializeConfig, {}, {}, std::move(source));
}

ConfigError ConfigError::write(std::filesystem::path path, std::error_code source) {
  return make(Kind::WriteConfig, std::move(path), {}, source.message());
}

ConfigError ConfigError::replace(std::filesystem::path from, std::filesystem::path to,
                                 std::error_code source) {
  return make(Kind::ReplaceConfig, std::move(from), std::move(to), source.message());
}

ConfigError ConfigError::quarantine(std::filesystem::path from, std::filesystem::path to,
                                    std::error_code source) {
  return make(Kind::QuarantineConfig, std::move(from), std::move(to), source.message());
}

// Paths are passed through to_valid_utf8() because a POSIX file name may hold any bytes but "/"
// and zero.
std::string ConfigError::message() const {
  switch (kind_) {
    case Kind::CreateConfigDirectory:
      return "failed to create config directory " + to_valid_utf8(path_.native()) + ": " + source_;
    case Kind::ReadConfig:
      return "failed to read config file " + to_valid_utf8(path_.native()) + ": " + source_;
    case Kind::SerializeConfig:
      return "failed to serialize config file: " + source_;
    case Kind::WriteConfig:
      return "failed to write config file " + to_valid_utf8(path_.native()) + ": " + source_;
    case Kind::ReplaceConfig:
      return "failed to replace config file " + to_valid_utf8(path_.native()) + " with " +
             to_valid_utf8(to_.native()) + ": " + source_;
    case Kind::QuarantineConfig:
      return "failed to move corrupt config file " + to_valid_utf8(path_.native()) + " to " +
             to_valid_utf8(to_.native()) + ": " + source_;
  }
  return source_;
}

std::optional<AppConfig> parse_config(std::string_view bytes) {
  // The JSON reader would skip a byte-order mark; the file format has none.
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // A zero byte is never part of a JSON text, but the reader takes one as the
  // end of its input and would accept whatever follows it.
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;

  // The parsed object keeps one value per key, so repeats can be noticed only while parsing. Only
  // known keys of the outermost object count (depth 1); unknown or nested keys may repeat.
  bool duplicate = false;
  std::set<std::string, std::less<>> seen;
  json::parser_callback_t on_event = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (is_known_key(key) && !seen.insert(key).second) duplicate = true;
    }
    // Returning false would drop the element from the result.
    return true;
  };
  // With exceptions off, a syntax error yields a discarded value, which the next line tests.
  json value = json::parse(bytes.begin(), bytes.end(), on_event, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;

  // Starts from the defaults, so a key absent from the file keeps its default value and "{}" is a
  // valid file.
  AppConfig config;
  if (value.is_object()) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      auto it = value.find(kKeys[i]);
      // One bad value rejects the file as a whole; unknown keys are not looked at.
      if (it != value.end() && !read_field(config, i, *it)) return std::nullopt;
    }
    return config;
  }
  // The array form gives the values in table order and may stop early: ["dark", "ja"] sets theme
  // and language and leaves the rest at their defaults. More values than keys is an error.
  if (value.is_array()) {
    if (value.size() > kKeys.size()) return std::nullopt;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!read_field(config, i, value[i])) return std::nullopt;
    }
    return config;
  }
  return std::nullopt;
}

std::expected<std::string, ConfigError> serialize_config(const AppConfig& config) {
  // Keeps the keys in the order they are added; the plain json type would sort them by name.
  nlohmann::ordered_json out;
  out["theme"] = to_string(config.theme);
  out["language"] = to_string(config.language);
  out["launch_hotkey"] = config.launch_hotkey;
  out["auto_paste"] = config.auto_paste;
  out["ctrl_double_tap_enabled"] = config.ctrl_double_tap_enabled;
  out["ctrl_double_tap_interval_ms"] = config.ctrl_double_tap_interval_ms;
  out["autostart_enabled"] = config.autostart_enabled;
  out["max_text_items"] = config.max_text_items;
  out["max_image_items"] = config.max_image_items;
  out["auto_delete_days"] = config.auto_delete_days;
  out["max_image_total_bytes"] = config.max_image_total_bytes;
  out["max_single_image_bytes"] = config.max_single_image_bytes;
  out["max_text_chars"] = config.max_text_chars;
  out["max_rich_text_bytes"] = config.max_rich_text_bytes;
  // Assigned before the loop so that an empty list is written as [] and the key is present.
  out["excluded_apps"] = nlohmann::ordered_json::array();
  for (const auto& app : config.excluded_apps) out["excluded_apps"].push_back(app);
  try {
    // The strict handler throws on a string that is not valid UTF-8. The catch turns that into an
    // error value, so callers need not expect exceptions from serialising.
    return out.dump(2, ' ', /*ensure_ascii=*/false, json::error_handler_t::strict);
  } catch (const json::exception& e) {
    return std::unexpected(ConfigError::serialize(e.what()));
  }
}

// Both sides of an exclusion test go through this, so case, directory and surrounding white space
// do not matter: "C:\Apps\Foo.EXE " becomes "foo.exe".
std::string normalize_exe_name(std::string_view name) {
  return unicode_lower(trim_white_space(last_path_piece(name)));
}

std::string_view shown_app_name(std::string_view app) {
  std::string_view a = trim_white_space(app);
  constexpr std::string_view exe = ".exe";
  if (a.size() >= exe.size()) {
    std::string_view tail = a.substr(a.size() - exe.size());
    bool is_exe = std::equal(tail.begin(), tail.end(), exe.begin(), [](char x, char y) {
      return static_cast<char>(std::tolower(static_cast<unsigned char>(x))) == y;
    });
    if (is_exe) return a.substr(0, a.size() - exe.size());
  }
  auto dot = a.rfind('.');
  return dot == std::string_view::npos ? a : a.substr(dot + 1);
}

bool AppConfig::excludes_app(std::string_view app) const {
  std::unordered_set<std::string> names;
  for (const auto& entry : excluded_apps) {
    auto normalized = normalize_exe_name(entry);
    if (!normalized.empty()) names.insert(std::move(normalized));
  }
  if (app.empty() || names.empty()) return false;
  if (names.contains(normalize_exe_name(app))) return true;
  auto shown = normalize_exe_name(shown_app_name(app));
  return !shown.empty() && names.contains(shown);
}

// Reduces the entries to bare names and drops empty and repeated ones. save_to_path() does not
// call this, so callers that want a tidy list must do so first.
void AppConfig::normalize_for_save() {
  std::vector<std::string> kept;
  std::unordered_set<std::string> lowered;
  for (const auto& entry : excluded_apps) {
    std::string piece(trim_white_space(last_path_piece(entry)));
    if (piece.empty()) continue;
    // Duplicates are found by lower case, but the first spelling is kept: of "Foo.exe" and
    // "foo.EXE", "Foo.exe" stays, in its place in the list.
    if (!lowered.insert(unicode_lower(piece)).second) continue;
    kept.push_back(std::move(piece));
  }
  excluded_apps = std::move(kept);
}

// Stays in the target's directory, because a rename cannot cross file systems: "config.json" gives
// "config.json.tmp" beside it.
std::filesystem::path temp_config_path(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.empty()) name = "config.json";
  return path.parent_path() / (to_valid_utf8(name) + ".tmp");
}

std::expected<std::filesystem::path, ConfigError> quarantine_corrupt_config(
    const std::filesystem::path& path) {
  // Renamed within the same directory, with the time in milliseconds in the name, for example
  // config.corrupt.1700000000000.json.
  auto target =
      path.parent_path() / ("config.corrupt." + std::to_string(unix_millis_unsigned()) + ".json");
  if (::rename(path.c_str(), target.c_str()) != 0) {
    return std::unexpected(
        ConfigError::quarantine(path, target, std::error_code(errno, std::system_category())));
  }
  return target;
}

std::expected<void, ConfigError> AppConfig::save_to_path(const std::filesystem::path& path) const {
  auto parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return std::unexpected(ConfigError::create_directory(parent, error));
  }
  auto text = serialize_config(*this);
  if (!text) return std::unexpected(text.error());
  // What is written must load again at the next start.
  if (text->size() > kMaxConfigFileBytes) {
    return std::unexpected(ConfigError::serialize(
        "the settings take " + std::to_string(text->size()) + " bytes, more than the " +
        std::to_string(kMaxConfigFileBytes) + " a settings file may hold"));
  }
  auto temp = temp_config_path(path);
  if (auto written = write_file_synced(temp, *text, kPrivateFileMode); !written) {
    return std::unexpected(ConfigError::write(temp, written.error()));
  }
  if (auto renamed = rename_synced(temp, path); !renamed) {
    return std::unexpected(ConfigError::replace(temp, path, renamed.error()));
  }
  return {};
}

// For callers that do not need to know whether a corrupt file was set aside; that path is dropped
// here.
std::expected<AppConfig, ConfigError> AppConfig::load_or_create(const std::filesystem::path& path) {
  auto loaded = load_or_create_reporting(path);
  if (!loaded) return std::unexpected(loaded.error());
  return std::move(loaded->config);
}

std::expected<AppConfig::Loaded, ConfigError> AppConfig::load_or_create_reporting(
    const std::filesystem::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    // Only a file that is not there gets the defaults; a file that is there
    // but cannot be looked at is never overwritten.
    if (errno != ENOENT) {
      return std::unexpected(
          ConfigError::read(path, std::error_code(errno, std::system_category())));
    }
    auto created = save_defaults(path);
    if (!created) return std::unexpected(created.error());
    return Loaded{std::move(*created), std::nullopt};
  }
  auto bytes = read_file_within(path, kMaxConfigFileBytes);
  if (!bytes) return std::unexpected(ConfigError::read(path, bytes.error()));
  // A file over the ceiling is unreadable as settings, like a damaged one.
  if (bytes->size() <= kMaxConfigFileBytes) {
    if (auto config = parse_config(*bytes)) return Loaded{std::move(*config), std::nullopt};
  }
  auto moved = quarantine_corrupt_config(path);
  if (!moved) return std::unexpected(moved.error());
  auto defaults = save_defaults(path);
  if (!defaults) return std::unexpected(defaults.error());
  return Loaded{std::move(*defaults), std::move(*moved)};
}

}  // namespace tavik::config
