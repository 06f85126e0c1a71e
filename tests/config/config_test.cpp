/*
 * Checks how the settings are loaded, repaired, saved and matched against application names, using
 * real files in a temporary directory. Loading has three outcomes: a missing file is created with
 * defaults, content that cannot be accepted is moved aside and replaced by defaults, and a path
 * that cannot be read gives an error and is left alone. Saving goes through a temporary file that
 * is then renamed over the target. The last tests need no files and cover the list of excluded
 * applications.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "config/app_config.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using tavik::config::AppConfig;
using tavik::config::ConfigError;
using tavik::config::LanguagePreference;
using tavik::config::ThemePreference;

namespace {

// Googletest builds a new fixture for each test, so each one starts with its own directory and no
// settings file in it.
class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override { path_ = dir_ / "config.json"; }

  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next call loads it. Earlier content is replaced, and zero bytes inside the string are written
  // too.
  void put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  static std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Finds the files moved aside by their name, which begins with "config.corrupt." and ends with
  // ".json". The order of the directory listing is unspecified, so callers check the count before
  // they use an element.
  std::vector<fs::path> quarantined() const {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      auto name = entry.path().filename().string();
      if (name.starts_with("config.corrupt.") && name.ends_with(".json")) out.push_back(entry);
    }
    return out;
  }

  // The declaration order matters: members are initialized from top to bottom, and dir_ takes its
  // value from temp_.
  tavik::testing::TempDir temp_;
  const fs::path dir_ = temp_.path();
  fs::path path_;
};

// The exact bytes of a file with default settings: fixed key order, two-space indent and no line
// break at the end. A change to a default or to the layout must be made here too.
const char* kDefaultFile = R"({
  "theme": "system",
  "language": "system",
  "launch_hotkey": "Cmd+Shift+Space",
  "auto_paste": true,
  "ctrl_double_tap_enabled": true,
  "ctrl_double_tap_interval_ms": 300,
  "autostart_enabled": false,
  "max_text_items": 1000,
  "max_image_items": 300,
  "auto_delete_days": 30,
  "max_image_total_bytes": 1073741824,
  "max_single_image_bytes": 10485760,
  "max_text_chars": 100000,
  "max_rich_text_bytes": 1048576,
  "excluded_apps": [
    "com.onepassword.OnePassword",
    "1password",
    "com.bitwarden.desktop",
    "bitwarden",
    "org.keepassxc.KeePassXC",
    "keepassxc"
  ]
})";

TEST_F(ConfigFile, MissingFileIsCreatedWithDefaultsInFixedForm) {
  auto loaded = AppConfig::load_or_create(path_);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*loaded, AppConfig{});
  EXPECT_EQ(slurp(path_), kDefaultFile);
  // The temporary file was renamed into place, so nothing of it remains.
  EXPECT_FALSE(fs::exists(dir_ / "config.json.tmp"));
}

TEST_F(ConfigFile, MissingParentDirectoriesAreCreated) {
  auto nested = dir_ / "a" / "b" / "config.json";
  ASSERT_TRUE(AppConfig::load_or_create(nested));
  EXPECT_EQ(slurp(nested), kDefaultFile);
}

TEST_F(ConfigFile, PartialFileLoadsWithDefaultsAndStaysUnchanged) {
  // Zero and the largest 64-bit value, 18446744073709551615, are both accepted as they are,
  // without clamping, and the unknown key is skipped whatever it holds.
  const std::string text = R"({"theme": "dark", "unknown": {"x": [1, null]}, "max_text_items": 0,
    "auto_delete_days": 100000, "max_image_total_bytes": 18446744073709551615})";
  put(text);
  auto loaded = AppConfig::load_or_create(path_);
  ASSERT_TRUE(loaded);
  AppConfig expected;
  expected.theme = ThemePreference::Dark;
  expected.max_text_items = 0;
  expected.auto_delete_days = 100000;
  expected.max_image_total_bytes = 18446744073709551615ull;
  EXPECT_EQ(*loaded, expected);
  // Loading a file that parses does not write it back, even when keys are missing.
  EXPECT_EQ(slurp(path_), text);
  // The unknown key disappears at the next save.
  ASSERT_TRUE(loaded->save_to_path(path_));
  EXPECT_EQ(slurp(path_).find("unknown"), std::string::npos);
}

TEST_F(ConfigFile, ArrayFormFillsFieldsInOrder) {
  // Elements map to fields by position, in the order of the keys in the default file. The four
  // given here set theme up to auto_paste; the fifth field, ctrl_double_tap_enabled, keeps its
  // default of true.
  put(R"(["light", "zh-Hans", "Ctrl+K", false])");
  auto loaded = AppConfig::load_or_create(path_);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->theme, ThemePreference::Light);
  EXPECT_EQ(loaded->language, LanguagePreference::ZhHans);
  EXPECT_EQ(loaded->launch_hotkey, "Ctrl+K");
  EXPECT_FALSE(loaded->auto_paste);
  EXPECT_TRUE(loaded->ctrl_double_tap_enabled);
}

TEST_F(ConfigFile, UnparsableFilesAreMovedAsideAndReplacedByDefaults) {
  // One unacceptable value condemns the whole file; no field is salvaged. The numbers sit just
  // past a limit or well over it: 70000 exceeds 65535, 4294967296 is 2^32 and 18446744073709551616
  // is 2^64. Sixteen elements are one more than the fifteen fields. Strings with a zero byte carry
  // their length, as the constructor would otherwise stop there: "{}", the zero and "garbage" make
  // 2 + 1 + 7 = 10.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"truncated", R"({"theme": "dark")"},
      {"trailing garbage", R"({"theme": "dark"} x)"},
      {"second value", R"({} {})"},
      {"garbage after a zero byte", std::string("{}\0garbage", 10)},
      {"zero byte after the value", std::string("{\"theme\": \"dark\"}\0", 18)},
      {"byte-order mark", "\xEF\xBB\xBF{\"theme\": \"dark\"}"},
      {"duplicate known key", R"({"theme": "dark", "theme": "light"})"},
      {"negative", R"({"max_text_items": -1})"},
      {"fraction", R"({"max_text_items": 1.5})"},
      {"exponent", R"({"max_text_items": 1e3})"},
      {"integral fraction", R"({"max_text_items": 10.0})"},
      {"string number", R"({"max_text_items": "10"})"},
      {"null", R"({"max_text_items": null})"},
      {"above 16 bits", R"({"ctrl_double_tap_interval_ms": 70000})"},
      {"above 32 bits", R"({"max_text_chars": 4294967296})"},
      {"above 64 bits", R"({"max_rich_text_bytes": 18446744073709551616})"},
      {"wrong case preference", R"({"language": "zh-hans"})"},
      {"bool as number", R"({"auto_paste": 1})"},
      {"list with a number", R"({"excluded_apps": ["a", 1]})"},
      {"list as string", R"({"excluded_apps": "a"})"},
      {"hotkey as null", R"({"launch_hotkey": null})"},
      {"not UTF-8", "{\"launch_hotkey\": \"\xFF\"}"},
      {"scalar", "42"},
      {"sixteen elements", R"(["system","system","x",true,true,1,false,1,1,1,1,1,1,1,[],0])"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    // Clears what the previous case moved aside, so that the count of one below belongs to this
    // case.
    for (const auto& old : quarantined()) fs::remove(old);
    put(text);
    auto loaded = AppConfig::load_or_create(path_);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(*loaded, AppConfig{});
    EXPECT_EQ(slurp(path_), kDefaultFile);
    auto moved = quarantined();
    ASSERT_EQ(moved.size(), 1u);
    // The damaged text survives byte for byte, so the user can still recover settings from it.
    EXPECT_EQ(slurp(moved[0]), text);
  }
  // The loading tells where the file went, for the log.
  put("{");
  auto reported = AppConfig::load_or_create_reporting(path_);
  ASSERT_TRUE(reported);
  ASSERT_TRUE(reported->quarantined);
  EXPECT_EQ(slurp(*reported->quarantined), "{");
  EXPECT_EQ(reported->quarantined->parent_path(), dir_);
  put("{}");
  // An empty object is valid, so nothing is moved and no path is reported.
  EXPECT_EQ(AppConfig::load_or_create_reporting(path_)->quarantined, std::nullopt);
}

// A settings file is read up to a ceiling: a valid file of exactly that size
// loads; one byte more is unreadable as settings and goes the way of a
// damaged file, whole, however valid its JSON. Settings that would not load
// again are not written.
TEST_F(ConfigFile, FileOverTheCeilingIsMovedAsideAndNeverWritten) {
  const std::string dark = R"({"theme": "dark"})";
  // Trailing spaces are legal after the value, so the padding brings the file to the exact size
  // without changing its meaning.
  const std::string at_ceiling =
      dark + std::string(tavik::config::kMaxConfigFileBytes - dark.size(), ' ');
  put(at_ceiling);
  auto loaded = AppConfig::load_or_create_reporting(path_);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->config.theme, ThemePreference::Dark);
  EXPECT_EQ(loaded->quarantined, std::nullopt);

  put(at_ceiling + " ");
  loaded = AppConfig::load_or_create_reporting(path_);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_TRUE(loaded->config == AppConfig{});
  EXPECT_TRUE(slurp(path_) == kDefaultFile);
  ASSERT_TRUE(loaded->quarantined);
  // Compared without printing a megabyte when they differ.
  EXPECT_TRUE(slurp(*loaded->quarantined) == at_ceiling + " ");

  AppConfig huge;
  // Each entry takes at least 10 bytes as JSON, seven letters, two quotes and a comma, so a count
  // of one eighth of the ceiling is sure to exceed it.
  huge.excluded_apps.assign(tavik::config::kMaxConfigFileBytes / 8, "app.one");
  auto saved = huge.save_to_path(path_);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), ConfigError::Kind::SerializeConfig);
  EXPECT_TRUE(saved.error().message().starts_with("failed to serialize config file: "));
  // The refused save leaves the defaults from the previous step in place and no temporary file
  // beside them.
  EXPECT_EQ(slurp(path_), kDefaultFile);
  EXPECT_FALSE(fs::exists(tavik::config::temp_config_path(path_)));
}

TEST_F(ConfigFile, ToleratedForms) {
  // Only a repeated known key at the top level is an error. The nested "theme" lies inside an
  // unknown value, so it is not taken for the setting.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"duplicate unknown key", R"({"x": 1, "x": 2})"},
      {"nested duplicate", R"({"x": {"theme": 1, "theme": 2}})"},
      {"white space after", "{}\n\t \r\n"},
      {"empty array", "[]"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    put(text);
    auto loaded = AppConfig::load_or_create(path_);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, AppConfig{});
    EXPECT_EQ(slurp(path_), text);
    // The directory is not cleared between cases, so this holds for the earlier ones as well.
    EXPECT_TRUE(quarantined().empty());
  }
}

TEST_F(ConfigFile, UnreadableFileIsAnErrorAndNeverOverwritten) {
  // A directory in the place of the file.
  fs::create_directory(path_);
  // Content that cannot be read may still be good, so the answer is an error and not a fresh
  // default file.
  auto loaded = AppConfig::load_or_create(path_);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind(), ConfigError::Kind::ReadConfig);
  EXPECT_TRUE(
      loaded.error().message().starts_with("failed to read config file " + path_.string() + ": "));
  EXPECT_TRUE(fs::is_directory(path_));

  fs::remove(path_);

  // A FIFO (or any other file that is not a regular one) is refused at once,
  // without waiting for a writer, and left where it is.
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears. Loading on another thread
  // lets the test report such a wait after five seconds instead of hanging.
  auto pending = std::async(std::launch::async, [&] { return AppConfig::load_or_create(path_); });
  if (pending.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "reading a FIFO in the place of the settings waits for a writer";
    // Release the reader: a writer that comes and goes.
    int writer = ::open(path_.c_str(), O_WRONLY);
    ::close(writer);
  }
  auto from_fifo = pending.get();
  ASSERT_FALSE(from_fifo);
  EXPECT_EQ(from_fifo.error().kind(), ConfigError::Kind::ReadConfig);
  EXPECT_EQ(from_fifo.error().message(),
            "failed to read config file " + path_.string() + ": not a regular file");
  EXPECT_TRUE(fs::is_fifo(path_));
  EXPECT_TRUE(quarantined().empty());
  fs::remove(path_);

  // A path that cannot be looked at (a file in the place of its directory)
  // is not taken for a missing file.
  put("{}");
  // This is config.json/config.json with a regular file as the parent, so the lookup fails because
  // the parent is not a directory, which differs from a missing file.
  auto below = path_ / "config.json";
  fs::remove(path_);
  put("{}");
  auto through_file = AppConfig::load_or_create(below);
  ASSERT_FALSE(through_file);
  EXPECT_EQ(through_file.error().kind(), ConfigError::Kind::ReadConfig);
  EXPECT_EQ(slurp(path_), "{}");
}

TEST_F(ConfigFile, PathsThatAreNotUtf8PrintAsValidText) {
  // The message reaches the front end as JSON text, so it must be UTF-8.
  const fs::path odd = dir_ / "bad\xFFname";
  // Making config.json a directory forces a read error, whose message has to contain the odd path.
  // The byte FF appears there as one replacement character.
  fs::create_directories(odd / "config.json");
  auto loaded = AppConfig::load_or_create(odd / "config.json");
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().message().starts_with(
      "failed to read config file " + (dir_ / "bad\xEF\xBF\xBDname").string() + "/config.json: "))
      << loaded.error().message();
}

TEST_F(ConfigFile, FailedRenameLeavesTemporaryAndOldFile) {
  // A non-empty directory in the target's place makes the rename fail.
  fs::create_directories(path_ / "keep");
  auto saved = AppConfig{}.save_to_path(path_);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), ConfigError::Kind::ReplaceConfig);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(saved.error().message().rfind("failed to replace config file " +
                                              (dir_ / "config.json.tmp").string() + " with " +
                                              path_.string() + ": ",
                                          0),
            0u);
  // The new content was written in full before the rename, so it is still available in the
  // temporary file.
  EXPECT_EQ(slurp(dir_ / "config.json.tmp"), kDefaultFile);
  EXPECT_TRUE(fs::is_directory(path_ / "keep"));
}

TEST_F(ConfigFile, StringsAreEscapedOnlyWhereJsonRequires) {
  AppConfig config;
  config.launch_hotkey = "a\"b\\c\n\x01 é 日本";
  config.excluded_apps = {};
  auto text = tavik::config::serialize_config(config);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(R"("launch_hotkey": "a\"b\\c\n\u0001 é 日本",)"), std::string::npos);
  EXPECT_TRUE(text->ends_with("  \"excluded_apps\": []\n}"));
  ASSERT_TRUE(config.save_to_path(path_));
  auto loaded = AppConfig::load_or_create(path_);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, config);

  // A lone lead byte is not valid UTF-8. Serializing refuses it and does not substitute a
  // character, so a saved hotkey cannot differ from the one in memory.
  config.launch_hotkey = "\xC3";
  auto bad = tavik::config::serialize_config(config);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ConfigError::Kind::SerializeConfig);
}

TEST(ExcludedApps, MatchingByComparisonForm) {
  struct Case {
    std::vector<std::string> entries;
    const char* app;
    bool excluded;
  };
  // Both sides are trimmed, cut to the part after the last slash or backslash, and lower-cased:
  // "C:\Tools\Vault.EXE" and "/usr/bin/vault.exe" both become "vault.exe". "Foo/" leaves an empty
  // name, which matches nothing, not even an empty application. The shorter display name is tried
  // for the application only, so the entry "org.xfce.mousepad" does not cover a plain "mousepad".
  const std::vector<Case> cases = {
      {{"/Applications/KeePassXC.app"}, "keepassxc.app", true},
      {{"/Applications/KeePassXC.app"}, "KEEPASSXC.APP", true},
      {{"/Applications/KeePassXC.app"}, "org.keepassxc.keepassxc", false},
      {{"Foo/"}, "", false},
      {{"Foo/"}, "foo", false},
      {{"  COM.Bitwarden.Desktop\u3000"}, "com.bitwarden.desktop", true},
      {{"C:\\Tools\\Vault.EXE"}, "/usr/bin/vault.exe", true},
      {{"ÉDITEUR"}, "éditeur", true},
      {{}, "anything", false},
      // The name the launcher shows for an application (after the id's last
      // full stop, or without ".exe") counts as well as the whole id.
      {{"mousepad"}, "org.xfce.mousepad", true},
      {{"Mousepad"}, "org.xfce.mousepad", true},
      {{" MOUSEPAD "}, "org.xfce.Mousepad", true},
      {{"org.xfce.mousepad"}, "org.xfce.mousepad", true},
      {{"tavik"}, "tavik.exe", true},
      {{"tavik"}, "TAVIK.EXE", true},
      {{"Safari"}, "com.apple.Safari", true},
      // Neither a middle piece of the id nor a name the launcher never shows.
      {{"xfce"}, "org.xfce.mousepad", false},
      {{"org.xfce"}, "org.xfce.mousepad", false},
      {{"mouse"}, "org.xfce.mousepad", false},
      {{"exe"}, "tavik.exe", false},
      {{"org.xfce.mousepad"}, "mousepad", false},
      {{"mousepad"}, "org.xfce.mousepad.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.app << " against " << ::testing::PrintToString(c.entries));
    AppConfig config;
    config.excluded_apps = c.entries;
    EXPECT_EQ(config.excludes_app(c.app), c.excluded);
  }
  // Only the directory part and the case go; the ".app" ending stays, so an entry with it does not
  // match a name without it.
  EXPECT_EQ(tavik::config::normalize_exe_name("/Applications/Foo.app"), "foo.app");
}

TEST(ExcludedApps, DefaultsExcludeThePasswordManagersAsThisDesktopNamesThem) {
  // Each password manager under every name a copy from it can carry here: its
  // Flatpak id, its desktop-file id, its window class.
  const char* excluded[] = {
      "com.onepassword.OnePassword", "1password", "1Password",  // 1Password
      "com.bitwarden.desktop",       "bitwarden", "Bitwarden",  // Bitwarden
      "org.keepassxc.KeePassXC",     "keepassxc", "KeePassXC",  // KeePassXC
  };
  const AppConfig defaults;
  for (const char* app : excluded) EXPECT_TRUE(defaults.excludes_app(app)) << app;
  // "desktop" is the last piece of a default entry, and "keepass2" shares its first letters with
  // another; neither is enough for a match.
  for (const char* app : {"org.xfce.mousepad", "firefox", "desktop", "keepass2"}) {
    EXPECT_FALSE(defaults.excludes_app(app)) << app;
  }
}

TEST_F(ConfigFile, AnExistingListIsKeptAsItStands) {
  // A file written with other identifiers keeps them: the defaults are for a
  // new file, or a file without the key.
  const std::string text =
      R"({"excluded_apps": ["com.1password.1password", "com.apple.Passwords"]})";
  put(text);
  auto loaded = AppConfig::load_or_create(path_);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->excluded_apps,
            (std::vector<std::string>{"com.1password.1password", "com.apple.Passwords"}));
  EXPECT_EQ(slurp(path_), text);
  // An empty list is a choice of its own and not a missing key: the defaults do not come back, and
  // even keepassxc is allowed.
  put(R"({"excluded_apps": []})");
  loaded = AppConfig::load_or_create(path_);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->excluded_apps.empty());
  EXPECT_FALSE(loaded->excludes_app("keepassxc"));
}

TEST(ExcludedApps, NormalizeForSaveKeepsFirstOfEachNameWithItsCase) {
  AppConfig config;
  // Entries are cut to their names and compared without case, and the first spelling wins: " A "
  // becomes "A" and drops "a", "x/B" becomes "B" and drops "b", and the path ending in "Émile"
  // drops "émile". The empty entry and "dir/" have no name left and go, so eight entries become
  // three.
  config.excluded_apps = {" A ", "a", "x/B", "", "b", "C:\\dir\\Émile", "émile", "dir/"};
  config.normalize_for_save();
  EXPECT_EQ(config.excluded_apps, (std::vector<std::string>{"A", "B", "Émile"}));
}

}  // namespace
