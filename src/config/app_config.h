// The user's settings and their file "config.json".
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tavik::config {

enum class ThemePreference { System, Light, Dark };
enum class LanguagePreference { System, En, Ja, ZhHans };

// The JSON strings of the preferences ("system", "light", "dark"; "system",
// "en", "ja", "zh-Hans"), read case-sensitively.
std::string_view to_string(ThemePreference value);
std::string_view to_string(LanguagePreference value);
std::optional<ThemePreference> parse_theme(std::string_view text);
std::optional<LanguagePreference> parse_language(std::string_view text);

// The longest settings file that is read: a longer one is treated as
// unreadable (moved aside and replaced by the defaults), and settings whose
// text would be longer are not written.
inline constexpr std::size_t kMaxConfigFileBytes = 1 << 20;  // 1 MiB

std::string default_launch_hotkey();
// The password managers' identifiers on this desktop, excluded by default.
std::vector<std::string> default_excluded_apps();

class ConfigError {
 public:
  enum class Kind {
    CreateConfigDirectory,
    ReadConfig,
    SerializeConfig,
    WriteConfig,
    ReplaceConfig,
    QuarantineConfig,
  };

  static ConfigError create_directory(std::filesystem::path path, std::error_code source);
  static ConfigError read(std::filesystem::path path, std::error_code source);
  static ConfigError serialize(std::string source);
  static ConfigError write(std::filesystem::path path, std::error_code source);
  static ConfigError replace(std::filesystem::path from, std::filesystem::path to,
                             std::error_code source);
  static ConfigError quarantine(std::filesystem::path from, std::filesystem::path to,
                                std::error_code source);

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& to_path() const { return to_; }
  std::string message() const;

 private:
  static ConfigError make(Kind kind, std::filesystem::path path, std::filesystem::path to,
                          std::string source);

  Kind kind_ = Kind::ReadConfig;
  std::filesystem::path path_;
  std::filesystem::path to_;
  std::string source_;
};

struct AppConfig {
  ThemePreference theme = ThemePreference::System;
  LanguagePreference language = LanguagePreference::System;
  std::string launch_hotkey = default_launch_hotkey();
  bool auto_paste = true;
  bool ctrl_double_tap_enabled = true;
  std::uint16_t ctrl_double_tap_interval_ms = 300;
  bool autostart_enabled = false;
  std::uint32_t max_text_items = 1000;
  std::uint32_t max_image_items = 300;
  std::uint32_t auto_delete_days = 30;
  std::uint64_t max_image_total_bytes = 1073741824;
  std::uint64_t max_single_image_bytes = 10485760;
  std::uint32_t max_text_chars = 100000;
  std::uint64_t max_rich_text_bytes = 1048576;
  std::vector<std::string> excluded_apps = default_excluded_apps();

  friend bool operator==(const AppConfig&, const AppConfig&) = default;

  // Reads the file; a missing file is created with the defaults and an
  // unparsable one (or one over kMaxConfigFileBytes) moved aside as "config.corrupt.<ms>.json" and
  // replaced by the defaults. Any other failure to read it is an error and leaves it alone.
  static std::expected<AppConfig, ConfigError> load_or_create(const std::filesystem::path& path);

  // The same, also telling where an unparsable file was moved.
  struct Loaded;
  static std::expected<Loaded, ConfigError> load_or_create_reporting(
      const std::filesystem::path& path);

  // Writes the settings through "<name>.tmp" beside the target, flushed to
  // disk before it is renamed over the target.
  std::expected<void, ConfigError> save_to_path(const std::filesystem::path& path) const;

  // Whether the application (an identifier, a name or a path) matches an
  // entry of excluded_apps by its whole name or by the name the launcher shows
  // for it (shown_app_name), each compared by normalize_exe_name: the entries
  // "mousepad", "Mousepad" and "org.xfce.mousepad" all exclude
  // "org.xfce.mousepad".
  bool excludes_app(std::string_view app) const;

  // Rewrites excluded_apps into its stored form: last path piece, trimmed,
  // empty entries and case-insensitive repeats left out, order and case kept.
  void normalize_for_save();
};

struct AppConfig::Loaded {
  AppConfig config;
  // The new path of a file that could not be parsed and was replaced.
  std::optional<std::filesystem::path> quarantined;
};

// The settings file's text: pretty-printed, keys in their fixed order, no
// final line break. Fails only when a text is not valid UTF-8.
std::expected<std::string, ConfigError> serialize_config(const AppConfig& config);

// Parses a settings file's bytes by the file's strict rules; nullopt when the
// text is unparsable.
std::optional<AppConfig> parse_config(std::string_view bytes);

// The comparison form of an application name: the last piece after "/" or
// "\", trimmed of white space, lower-cased.
std::string normalize_exe_name(std::string_view name);

// The name the launcher shows for an application: without a final ".exe" in
// any case, else the part after its last full stop (com.apple.Safari gives
// Safari), trimmed of white space.
std::string_view shown_app_name(std::string_view app);

std::filesystem::path temp_config_path(const std::filesystem::path& path);
// Moves the file aside as "config.corrupt.<ms>.json"; answers the new path.
std::expected<std::filesystem::path, ConfigError> quarantine_corrupt_config(
    const std::filesystem::path& path);

}  // namespace tavik::config
