// The settings commands and the hotkey recording through the real dispatcher
// on a real store, with the shell, the login items and the modifier monitor
// faked and every effect they see recorded in order.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app_state/shared_state.h"
#include "autostart/autostart.h"
#include "commands/dispatcher.h"
#include "commands/settings_commands.h"
#include "common/time.h"
#include "config/shared_config.h"
#include "hookmod/apply.h"
#include "hotkey/launch_hotkey.h"
#include "i18n/i18n.h"
#include "platform/fake/fake_modifier_monitor.h"
#include "shell/fake_shell.h"
#include "store/shared_store.h"
#include "testing/temp_dir.h"
#include "tray/tray.h"

namespace tavik::commands {
namespace {

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

// The in-memory shell, logging the effects a save can have.
class RecordingShell : public shell::FakeShell {
 public:
  // Keeps a reference, so the log has to outlive the shell. The login items and the monitors write
  // to the same log, which gives one sequence across all three.
  explicit RecordingShell(Log& log) : log_(log) {}
  shell::ShellResult register_shortcut(const shell::Shortcut& s) override {
    // The base class decides first, so that a refusal can be marked in the log line.
    auto r = FakeShell::register_shortcut(s);
    log_.push_back("register " + describe(s) + (r ? "" : " (refused)"));
    return r;
  }
  shell::ShellResult unregister_shortcut(const shell::Shortcut& s) override {
    log_.push_back("unregister " + describe(s));
    return FakeShell::unregister_shortcut(s);
  }
  shell::ShellResult set_tray_menu(std::vector<shell::TrayMenuEntry> menu) override {
    // Only the first entry's label is logged; that is enough to see which language the menu was
    // built in.
    log_.push_back("tray menu " + (menu.empty() ? std::string() : menu.front().label));
    return FakeShell::set_tray_menu(std::move(menu));
  }
  shell::ShellResult emit(const std::string& event, const shell::Json& payload) override {
    log_.push_back("emit " + event);
    return FakeShell::emit(event, payload);
  }

 private:
  Log& log_;
};

class RecordingLoginItems : public autostart::LoginItemService {
 public:
  explicit RecordingLoginItems(Log& log) : log_(log) {}
  // Public, so that a test can change what the system reports without going through the app.
  // Registering and unregistering move it too, so a later status() agrees with them.
  autostart::LoginItemStatus value = autostart::LoginItemStatus::NotRegistered;
  // Not logged, so commands that only look at the status leave the log empty.
  autostart::LoginItemStatus status() override { return value; }
  std::expected<void, std::string> register_item() override {
    log_.push_back("login item on");
    value = autostart::LoginItemStatus::Enabled;
    return {};
  }
  std::expected<void, std::string> unregister_item() override {
    log_.push_back("login item off");
    value = autostart::LoginItemStatus::NotRegistered;
    return {};
  }

 private:
  Log& log_;
};

// A running application as start-up leaves it: a real store and settings
// file in a fresh data directory, the launch hotkey registered, the Control
// double tap on.
class SettingsCommands : public ::testing::Test {
 protected:
  // The state is filled before the hotkey, the tray and the double tap are set up, so that these
  // steps and the commands work on the same shared objects.
  void SetUp() override {
    auto opened = store::Store::open_with_recovery(store::data_paths_in(dir_));
    ASSERT_TRUE(opened) << opened.error().message();
    store_ = std::make_shared<store::SharedStore>(std::move(opened->store));
    auto loaded = config::AppConfig::load_or_create(dir_ / "config.json");
    ASSERT_TRUE(loaded);
    settings_ = std::make_shared<config::SharedConfig>(*loaded);

    // Installing and removing the double-tap monitor is logged in sequence with the shell's
    // effects.
    monitors_->log = &log_;
    app_.services().login_items = login_items_;
    app_.services().modifier_monitors = monitors_;
    auto& state = app_.state();
    state.manage(flag_);
    state.manage(store_);
    state.manage(settings_);
    state.manage(autostart_);
    state.manage(slot_);
    state.manage(runtime_);
    ASSERT_TRUE(hotkey::setup_launch_hotkey_plugin(shell_));
    // The same text as the default setting. The fake shell describes it as "Shift+Super+Space",
    // the form the log checks use.
    auto registered = hotkey::register_launch_hotkey_text(shell_, "Cmd+Shift+Space");
    ASSERT_TRUE(registered);
    // The slot holds the hotkey now registered, which a save has to release before it can swap in
    // another.
    slot_->hotkey.emplace(std::move(*registered));
    ASSERT_TRUE(tray::setup_tray(shell_, *settings_->read(), [] {}));
    hookmod::apply_ctrl_double_tap_config(app_, *settings_->read());
    // Start-up has already logged a registration and a tray menu; each test begins with an empty
    // log.
    log_.clear();
  }
  // Lets go of the monitor hook while the shell, the app and the log still exist, instead of
  // leaving it to the order in which members are destroyed.
  void TearDown() override { runtime_->hook.reset(); }

  std::string call(std::string_view name, const Json& payload = Json::object()) {
    auto reply = handle_command(app_, name, &payload);
    return reply ? reply->dump() : "err:" + reply.error().dump();
  }
  Json answer(std::string_view name, const Json& payload = Json::object()) {
    auto reply = handle_command(app_, name, &payload);
    // The streamed part is evaluated only when the check fails, so error() is not touched on a
    // good reply. The check is not fatal: the test goes on with a JSON null.
    EXPECT_TRUE(reply) << name << ": " << reply.error().dump();
    return reply ? *reply : Json();
  }
  // The settings as get_settings answers them, with some keys changed.
  Json input(const Json& changes = Json::object()) {
    // Starts from the settings in force, not from the defaults, so changes saved earlier in a test
    // carry over. After a save of "Ctrl+Alt+K", an input that changes only the theme still holds
    // that hotkey. Keys unknown to the record are added as they are.
    Json dto = to_dto(*settings_->read());
    for (auto it = changes.begin(); it != changes.end(); ++it) dto[it.key()] = it.value();
    return dto;
  }
  Json save(const Json& changes, bool confirm = false) {
    // A good reply does not mean that anything was saved: an invalid hotkey or a pending
    // confirmation also comes back as a normal answer, described in its preview.
    return answer("save_settings", {{"input", input(changes)}, {"confirmDelete", confirm}});
  }
  std::string file_text() {
    std::ifstream in(dir_ / "config.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> registered() {
    std::vector<std::string> out;
    for (const auto& s : shell_.registered_shortcuts) out.push_back(shell::FakeShell::describe(s));
    return out;
  }
  std::string add_text(const std::string& text, std::int64_t at) {
    auto r = store_->lock()->upsert_clipboard_text(
        {.text = text, .html = {}, .rtf = {}, .source_app = {}, .captured_at = at});
    EXPECT_TRUE(r);
    return r ? r->id : "";
  }
  // Dereferences the result without checking it, so it relies on the count succeeding.
  std::int64_t count_history() { return *store_->lock()->count_clipboard_items(); }

  ::tavik::testing::TempDir temp_;
  // Taken from temp_, which therefore has to be declared first.
  const fs::path dir_ = temp_.path();
  Log log_;
  // Members are built in the order they are declared: the log before the shell that refers to it,
  // and the shell before the app.
  RecordingShell shell_{log_};
  app::AppHandle app_{shell_};
  std::shared_ptr<store::SharedStore> store_;
  std::shared_ptr<config::SharedConfig> settings_;
  std::shared_ptr<app::HotkeyCaptureSuspendFlag> flag_ =
      std::make_shared<app::HotkeyCaptureSuspendFlag>();
  std::shared_ptr<tray::AutostartStatusState> autostart_ =
      std::make_shared<tray::AutostartStatusState>(tray::AutostartStatus::synced(false));
  std::shared_ptr<hotkey::LaunchHotkeySlot> slot_ = std::make_shared<hotkey::LaunchHotkeySlot>();
  std::shared_ptr<hookmod::CtrlDoubleTapRuntime> runtime_ =
      std::make_shared<hookmod::CtrlDoubleTapRuntime>();
  std::shared_ptr<RecordingLoginItems> login_items_ = std::make_shared<RecordingLoginItems>(log_);
  std::shared_ptr<platform::fake::FakeModifierMonitors> monitors_ =
      std::make_shared<platform::fake::FakeModifierMonitors>();
};

// Compared as text, so the order of the 16 keys matters as well as their values.
constexpr const char* kDefaultsDto =
    R"({"theme":"system","language":"system","launchHotkey":"Cmd+Shift+Space","autoPaste":true,)"
    R"("ctrlDoubleTapEnabled":true,"ctrlDoubleTapIntervalMs":300,"ctrlDoubleTapAvailable":true,)"
    R"("autostartEnabled":false,"maxTextItems":1000,"maxImageItems":300,"autoDeleteDays":30,)"
    R"("maxImageTotalBytes":1073741824,"maxSingleImageBytes":10485760,"maxTextChars":100000,)"
    R"("maxRichTextBytes":1048576,"excludedApps":["com.onepassword.OnePassword","1password",)"
    R"("com.bitwarden.desktop","bitwarden","org.keepassxc.KeePassXC","keepassxc"]})";

TEST_F(SettingsCommands, GetSettingsAnswersTheRecordAndRefreshesStartAtLogin) {
  EXPECT_EQ(call("get_settings"), kDefaultsDto);
  const std::string file_before = file_text();
  // The user switched the login item on (or it awaits approval) elsewhere.
  login_items_->value = autostart::LoginItemStatus::RequiresApproval;
  // An item that awaits approval counts as switched on in the settings, while the separate status
  // command reports it as blocked by the user.
  EXPECT_EQ(answer("get_settings")["autostartEnabled"], true);
  EXPECT_TRUE(settings_->autostart_enabled());
  EXPECT_EQ(call("get_autostart_status"), R"({"kind":"blockedByUser"})");
  EXPECT_EQ(autostart_->get(), tray::AutostartStatus::blocked_by_user());
  // A login item that the system cannot find reads as plainly off, with no trace of the earlier
  // block.
  login_items_->value = autostart::LoginItemStatus::NotFound;
  EXPECT_EQ(answer("get_settings")["autostartEnabled"], false);
  EXPECT_EQ(call("get_autostart_status"), R"({"kind":"synced","enabled":false})");
  EXPECT_EQ(file_text(), file_before);  // never written by a read
  EXPECT_TRUE(log_.empty());
}

TEST_F(SettingsCommands, GetSettingsDoesNotWaitForACaptureReadingTheSettings) {
  login_items_->value = autostart::LoginItemStatus::Enabled;
  // A capture holds the settings' read lock through its image work.
  std::promise<void> holding, release;
  // Keeps the read lock until told to let go. A get_settings that waited for the write lock to
  // store the refreshed start-at-login value would hang here.
  std::thread capture([&] {
    auto held = settings_->read();
    holding.set_value();
    release.get_future().wait();
  });
  holding.get_future().wait();
  // Runs on a thread of its own, so that a blocked call shows up as a timeout instead of stopping
  // the test.
  auto answered = std::async(std::launch::async, [&] { return answer("get_settings"); });
  const bool in_time = answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // The lock is released and the thread joined before anything is asserted. A fatal failure
  // returns at once, and destroying a thread that is still joinable ends the process; a blocked
  // answer would also hold up the future's destructor.
  release.set_value();
  capture.join();
  ASSERT_TRUE(in_time) << "get_settings waited for the capture";
  EXPECT_EQ(answered.get()["autostartEnabled"], true);
  // What a save starts from afterwards.
  EXPECT_TRUE(settings_->snapshot().autostart_enabled);
  EXPECT_TRUE(settings_->write()->autostart_enabled);
}

TEST_F(SettingsCommands, InputIsReadAsObjectOrArrayWithTheReadersComplaints) {
  // The array form: the 16 values in the record's order.
  const Json object = input({{"theme", "dark"}});
  Json array = Json::array();
  // Relies on the object keeping its keys in the order of the record, since the array form has
  // only positions to go by.
  for (const auto& value : object) array.push_back(value);
  EXPECT_EQ(answer("preview_settings_save", {{"input", array}})["deleteItemCount"], 0);

  Json without_rich = input({{"maxRichTextBytes", 1}});
  // This key may be left out and then reads as 1048576, but an explicit null for it is rejected in
  // the table below.
  without_rich.erase("maxRichTextBytes");
  auto read = read_app_config_dto(without_rich);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->max_rich_text_bytes, 1048576u);
  // A key that the record does not know is ignored, whatever its value.
  EXPECT_TRUE(read_app_config_dto(input({{"unknownKey", nullptr}})));

  // The answers are JSON text, so quotes inside a complaint appear escaped, and the table below
  // writes them that way.
  const std::string prefix = "err:\"invalid args `input` for command `preview_settings_save`: ";
  struct Case {
    Json input;
    std::string complaint;
  };
  Json missing_available = input();
  missing_available.erase("ctrlDoubleTapAvailable");
  Json missing_two = input();
  // With both the first and the last field missing, only the first one is reported.
  missing_two.erase("theme");
  missing_two.erase("excludedApps");
  Json short_array = array;
  // Dropping the last value leaves 15, which is rejected: the array form has no optional tail
  // here.
  short_array.erase(short_array.size() - 1);
  // Numbers are checked against the width of their field: 65536 is one too many for u16 and
  // 4294967296 for u32, and both are an "invalid value". A fraction, a string or a null is an
  // "invalid type".
  const Case cases[] = {
      {missing_available, "missing field `ctrlDoubleTapAvailable`"},
      {missing_two, "missing field `theme`"},
      {input({{"maxRichTextBytes", nullptr}}), "invalid type: null, expected u64"},
      {input({{"theme", "Dark"}}),
       "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
      {input({{"language", "zh-hans"}}),
       "unknown variant `zh-hans`, expected one of `system`, `en`, `ja`, `zh-Hans`"},
      {input({{"launchHotkey", nullptr}}), "invalid type: null, expected a string"},
      {input({{"autoPaste", 1}}), "invalid type: integer `1`, expected a boolean"},
      {input({{"ctrlDoubleTapEnabled", "yes"}}),
       "invalid type: string \\\"yes\\\", expected a boolean"},
      {input({{"ctrlDoubleTapIntervalMs", 65536}}), "invalid value: integer `65536`, expected u16"},
      {input({{"ctrlDoubleTapAvailable", nullptr}}), "invalid type: null, expected a boolean"},
      {input({{"autostartEnabled", nullptr}}), "invalid type: null, expected a boolean"},
      {input({{"maxTextItems", -1}}), "invalid value: integer `-1`, expected u32"},
      {input({{"maxImageItems", 1.5}}), "invalid type: floating point `1.5`, expected u32"},
      {input({{"autoDeleteDays", 4294967296}}),
       "invalid value: integer `4294967296`, expected u32"},
      {input({{"maxImageTotalBytes", "1"}}), "invalid type: string \\\"1\\\", expected u64"},
      {input({{"maxSingleImageBytes", nullptr}}), "invalid type: null, expected u64"},
      {input({{"maxTextChars", true}}), "invalid type: boolean `true`, expected u32"},
      {input({{"excludedApps", "a"}}), "invalid type: string \\\"a\\\", expected a sequence"},
      {input({{"excludedApps", {"a", 2}}}), "invalid type: integer `2`, expected a string"},
      {short_array, "invalid length 15, expected struct AppConfigDto with 16 elements"},
      {"dark", "invalid type: string \\\"dark\\\", expected struct AppConfigDto"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("preview_settings_save", {{"input", c.input}}), prefix + c.complaint + "\"")
        << c.input.dump();
  }
  EXPECT_EQ(call("preview_settings_save", Json::object()),
            "err:\"invalid args `input` for command `preview_settings_save`: missing required "
            "key input\"");
  // The input itself is good, so the complaint is about the missing confirmation. It has no
  // default.
  EXPECT_EQ(call("save_settings", {{"input", input()}}),
            "err:\"invalid args `confirmDelete` for command `save_settings`: missing required "
            "key confirmDelete\"");
  EXPECT_TRUE(log_.empty());
}

TEST_F(SettingsCommands, EveryRangeEndIsAcceptedAndOnePastItRejectedInOrder) {
  struct Case {
    const char* key;
    // Both ends belong to the allowed range.
    std::uint64_t low, high;
    // The message names the field as the settings file spells it, not by the key used in the
    // request.
    const char* field;
  };
  const Case ranges[] = {
      {"maxTextItems", 1, 5000, "max_text_items"},
      {"maxImageItems", 1, 1000, "max_image_items"},
      {"autoDeleteDays", 0, 365, "auto_delete_days"},
      {"maxImageTotalBytes", 67108864, 10737418240, "max_image_total_bytes"},
      {"maxSingleImageBytes", 1048576, 104857600, "max_single_image_bytes"},
      {"ctrlDoubleTapIntervalMs", 150, 800, "ctrl_double_tap_interval_ms"},
      {"maxTextChars", 1000, 1000000, "max_text_chars"},
  };
  for (const auto& r : ranges) {
    const std::string message = R"(err:{"message":")" + std::string(r.field) + " must be between " +
                                std::to_string(r.low) + " and " + std::to_string(r.high) + "\"}";
    for (std::uint64_t ok : {r.low, r.high}) {
      EXPECT_EQ(answer("preview_settings_save",
                       {{"input", input({{r.key, ok}})}})["requiresConfirmation"],
                false)
          << r.key << " " << ok;
    }
    // For a lower end of 0, as with autoDeleteDays, subtracting 1 would wrap round to a huge
    // unsigned number, so that case is left out.
    if (r.low > 0) {
      EXPECT_EQ(call("preview_settings_save", {{"input", input({{r.key, r.low - 1}})}}), message);
    }
    // The upper end goes through a save with deletion confirmed, which shows that the range check
    // comes before any effect and that confirming does not get past it.
    EXPECT_EQ(
        call("save_settings", {{"input", input({{r.key, r.high + 1}})}, {"confirmDelete", true}}),
        message);
  }
  // The first field out of range decides.
  EXPECT_EQ(call("preview_settings_save",
                 {{"input", input({{"maxTextItems", 0}, {"maxImageItems", 0}})}}),
            R"(err:{"message":"max_text_items must be between 1 and 5000"})");
  // Both values are out of range. The interval is checked before the text length, so its message
  // is the one returned.
  EXPECT_EQ(call("preview_settings_save",
                 {{"input", input({{"maxTextChars", 1}, {"ctrlDoubleTapIntervalMs", 149}})}}),
            R"(err:{"message":"ctrl_double_tap_interval_ms must be between 150 and 800"})");
  // Nothing was saved or applied by any of them.
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(call("get_settings"), kDefaultsDto);
}

TEST_F(SettingsCommands, PreviewCountsWhatTheNewLimitsWouldDeleteAndHotkeyStatus) {
  const std::int64_t now = now_millis();
  for (int i = 0; i < 5; ++i) add_text("text " + std::to_string(i), now - 1000 + i);
  // Forty days old, so past the default limit of 30 days. The LL suffix keeps the product, about
  // 3.4 billion, from overflowing a 32-bit int.
  add_text("old", now - 40LL * 86400000);
  auto image = store_->lock()->upsert_clipboard_image({.bytes = std::vector<std::uint8_t>(700, 1),
                                                       .image_path = dir_ / "a.png",
                                                       .thumbnail_path = std::nullopt,
                                                       .source_app = std::nullopt,
                                                       .captured_at = now - 50LL * 86400000,
                                                       .width = 1,
                                                       .height = 1});
  ASSERT_TRUE(image);
  // The old text has expired, and of the five recent ones three exceed the limit of 2, which makes
  // 4 texts. The image, 50 days old, has expired too: 5 items in all, and its 700 bytes.
  EXPECT_EQ(call("preview_settings_save", {{"input", input({{"maxTextItems", 2}})}}),
            R"({"requiresConfirmation":true,"deleteItemCount":5,"textCountToDelete":4,)"
            R"("imageCountToDelete":1,"imageBytesToDelete":700,"hotkeyStatus":{"kind":"valid"}})");
  // Zero days switches off deletion by age, and the counts are below the other limits, so nothing
  // would go. A reserved hotkey is reported inside the preview instead of rejecting the call, and
  // its message says Ctrl for what was entered as Cmd.
  EXPECT_EQ(call("preview_settings_save",
                 {{"input", input({{"autoDeleteDays", 0}, {"launchHotkey", "Cmd+Shift+V"}})}}),
            R"({"requiresConfirmation":false,"deleteItemCount":0,"textCountToDelete":0,)"
            R"("imageCountToDelete":0,"imageBytesToDelete":0,"hotkeyStatus":{"kind":"invalid",)"
            R"("message":"Ctrl+Shift+V is reserved by paste without formatting"}})");
  // Blank text counts as empty, an unknown key is named in the message, and a key without a
  // modifier is refused.
  const struct {
    const char* text;
    const char* message;
  } hotkeys[] = {
      {"   ", "hotkey is empty"},
      {"Cmd+F5", "hotkey has an unknown token: F5"},
      {"Space", "hotkey must include at least one modifier"},
  };
  for (const auto& h : hotkeys) {
    EXPECT_EQ(answer("preview_settings_save",
                     {{"input",
                       input({{"autoDeleteDays", 0}, {"launchHotkey", h.text}})}})["hotkeyStatus"]
                  .dump(),
              Json({{"kind", "invalid"}, {"message", h.message}}).dump());
  }
  // Five recent texts, one old text and the image.
  EXPECT_EQ(count_history(), 7);  // a preview deletes nothing
}

TEST_F(SettingsCommands, SaveAppliesItsEffectsInOrder) {
  const Json result =
      save({{"launchHotkey", "  Ctrl+Alt+K "},
            {"autostartEnabled", true},
            {"ctrlDoubleTapIntervalMs", 500},
            {"language", "ja"},
            {"excludedApps", {" /Applications/Foo.app ", "foo.APP", "", "x\\Bar"}}});
  // The old hotkey is released before the new one is registered, the monitor is replaced because
  // its interval changed, and the event comes last, once the other effects are done.
  EXPECT_EQ(log_, (Log{"unregister Shift+Super+Space", "register Control+Alt+KeyK", "login item on",
                       "remove double-tap monitor", "install double-tap monitor",
                       "tray menu " + tray::tray_menu_model(i18n::Language::Japanese).front().label,
                       "emit settings_updated"}));
  EXPECT_EQ(result["config"]["launchHotkey"], "Ctrl+Alt+K");
  // Each entry is trimmed and cut down to the part after its last slash or backslash. "foo.APP"
  // then repeats "Foo.app" apart from letter case and is dropped, as is the empty entry.
  EXPECT_EQ(result["config"]["excludedApps"].dump(), R"(["Foo.app","Bar"])");
  EXPECT_EQ(result["preview"].dump(),
            R"({"requiresConfirmation":false,"deleteItemCount":0,"textCountToDelete":0,)"
            R"("imageCountToDelete":0,"imageBytesToDelete":0,"hotkeyStatus":{"kind":"valid"}})");
  EXPECT_EQ(result["autostartStatus"].dump(), R"({"kind":"synced","enabled":true})");
  // Collects the keys in the order they are sent, which the next check fixes.
  const auto keys = [&] {
    std::vector<std::string> out;
    for (auto& [k, v] : result.items()) out.push_back(k);
    return out;
  }();
  EXPECT_EQ(keys, (std::vector<std::string>{"config", "preview", "autostartStatus"}));
  EXPECT_EQ(registered(), (std::vector<std::string>{"Control+Alt+KeyK"}));
  EXPECT_EQ(runtime_->interval_ms, 500);
  // The file spells its keys in snake case, unlike the request and the reply.
  EXPECT_NE(file_text().find("\"launch_hotkey\": \"Ctrl+Alt+K\""), std::string::npos);
  EXPECT_EQ(settings_->read()->launch_hotkey, "Ctrl+Alt+K");

  // Only the theme: no re-registration, no login-item call, no tray refresh,
  // the monitor kept; the file is rewritten.
  log_.clear();
  // The input is built from the settings just saved, so the hotkey, the login item, the interval
  // and the language are equal to those in force and their steps are skipped.
  save({{"theme", "dark"}});
  EXPECT_EQ(log_, (Log{"emit settings_updated"}));
  EXPECT_NE(file_text().find("\"theme\": \"dark\""), std::string::npos);
  // The toolkit's own widgets (a select's list of choices) follow the theme;
  // "system" leaves them to the desktop, as a reset does.
  EXPECT_EQ(shell_.dark_widgets, std::optional<bool>(true));
  save({{"theme", "light"}});
  EXPECT_EQ(shell_.dark_widgets, std::optional<bool>(false));
  EXPECT_EQ(call("reset_settings_to_defaults"), kDefaultsDto);
  EXPECT_EQ(shell_.dark_widgets, std::nullopt);
}

TEST_F(SettingsCommands, SaveAsksBeforeDeletingAndDeletesOnConfirmation) {
  const std::int64_t now = now_millis();
  for (int i = 0; i < 4; ++i) add_text("t" + std::to_string(i), now - 100 + i);
  const std::string file_before = file_text();
  // Without confirmation the save stops before its first effect, so the new hotkey sent along is
  // not registered either.
  const Json asked = save({{"maxTextItems", 1}, {"launchHotkey", "Ctrl+Alt+K"}});
  EXPECT_EQ(asked["preview"].dump(),
            R"({"requiresConfirmation":true,"deleteItemCount":3,"textCountToDelete":3,)"
            R"("imageCountToDelete":0,"imageBytesToDelete":0,"hotkeyStatus":{"kind":"valid"}})");
  // The reply shows the settings as requested, although they were not stored.
  EXPECT_EQ(asked["config"]["maxTextItems"], 1);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(file_text(), file_before);
  EXPECT_EQ(count_history(), 4);

  // Built again from the settings in force, which still hold the old hotkey; the limit is
  // therefore the only change, and no shortcut is touched.
  const Json done = save({{"maxTextItems", 1}}, true);
  EXPECT_EQ(log_, (Log{"emit history_updated", "emit settings_updated"}));
  // Once confirmed, the preview asks for nothing more but still tells how much was deleted: 4
  // texts cut to 1 gives 3.
  EXPECT_EQ(done["preview"].dump(),
            R"({"requiresConfirmation":false,"deleteItemCount":3,"textCountToDelete":3,)"
            R"("imageCountToDelete":0,"imageBytesToDelete":0,"hotkeyStatus":{"kind":"valid"}})");
  EXPECT_EQ(count_history(), 1);
}

TEST_F(SettingsCommands, AnInvalidOrRefusedHotkeySavesNothing) {
  const std::string file_before = file_text();
  // The theme is valid, but the settings are saved as a whole, so a bad hotkey holds it back too.
  const Json invalid = save({{"launchHotkey", "Cmd+Shift+V"}, {"theme", "dark"}});
  EXPECT_EQ(
      invalid["preview"]["hotkeyStatus"].dump(),
      R"({"kind":"invalid","message":"Ctrl+Shift+V is reserved by paste without formatting"})");
  EXPECT_EQ(invalid["config"]["theme"], "dark");  // the new settings, not saved
  EXPECT_TRUE(log_.empty());

  // Another client holds the combination: the old hotkey is put back.
  shell_.taken_shortcuts.insert("Control+Alt+KeyK");
  // Whether a combination is free shows only on registration. By then the old hotkey has been
  // released, so a refusal has to register it again.
  const Json refused = save({{"launchHotkey", "Ctrl+Alt+K"}, {"theme", "dark"}});
  EXPECT_EQ(refused["preview"]["hotkeyStatus"].dump(),
            R"({"kind":"registrationFailed","message":"Control+Alt+KeyK is already taken"})");
  EXPECT_EQ(refused["config"].dump(), kDefaultsDto);  // the settings in force
  EXPECT_EQ(log_, (Log{"unregister Shift+Super+Space", "register Control+Alt+KeyK (refused)",
                       "register Shift+Super+Space"}));
  EXPECT_EQ(registered(), (std::vector<std::string>{"Shift+Super+Space"}));
  EXPECT_EQ(file_text(), file_before);
  EXPECT_EQ(settings_->read()->theme, config::ThemePreference::System);
}

TEST_F(SettingsCommands, ASettingsFileThatCannotBeWrittenKeepsTheEarlierStepsDone) {
  fs::create_directory(dir_ / "config.json.tmp");  // the temporary file cannot be written
  const std::string answer_text = call(
      "save_settings",
      {{"input",
        input({{"launchHotkey", "Ctrl+Alt+K"}, {"autostartEnabled", true}, {"theme", "dark"}})},
       {"confirmDelete", false}});
  // Only the start is compared, because the text goes on with a path inside the temporary
  // directory.
  EXPECT_TRUE(answer_text.starts_with(R"(err:{"message":"failed to write config file )"))
      << answer_text;
  EXPECT_NE(answer_text.find("config.json.tmp"), std::string::npos);
  // The hotkey and the login item stay changed; the settings in force do not.
  EXPECT_EQ(log_,
            (Log{"unregister Shift+Super+Space", "register Control+Alt+KeyK", "login item on"}));
  EXPECT_EQ(autostart_->get(), tray::AutostartStatus::synced(true));
  // The settings in memory are replaced only after the file has been written, so a failed write
  // leaves the old theme in force.
  EXPECT_EQ(settings_->read()->theme, config::ThemePreference::System);
}

TEST_F(SettingsCommands, ResetRestoresTheDefaultsInOrder) {
  // Moves each setting that has an effect away from its default, so that the reset has something
  // to undo in every step.
  save({{"launchHotkey", "Ctrl+Alt+K"},
        {"autostartEnabled", true},
        {"language", "zh-Hans"},
        {"ctrlDoubleTapEnabled", false},
        {"maxTextItems", 10}});
  // With the double tap switched off its monitor is gone, so the reset must install one without
  // removing any first.
  ASSERT_FALSE(monitors_->installed());
  log_.clear();
  EXPECT_EQ(call("reset_settings_to_defaults"), kDefaultsDto);
  // The default language follows the system, so the expected tray label is worked out from the
  // locale of the machine that runs the test.
  EXPECT_EQ(log_, (Log{"unregister Control+Alt+KeyK", "register Shift+Super+Space",
                       "login item off", "install double-tap monitor",
                       "tray menu " + tray::tray_menu_model(
                                          i18n::resolve_language(config::LanguagePreference::System,
                                                                 i18n::system_locale()))
                                          .front()
                                          .label,
                       "emit settings_updated"}));
  EXPECT_EQ(*settings_->read(), config::AppConfig{});
  // Reads the file afresh, to show that the defaults reached the disk and not just the memory.
  EXPECT_EQ(config::AppConfig::load_or_create(dir_ / "config.json").value(), config::AppConfig{});
  EXPECT_EQ(autostart_->get(), tray::AutostartStatus::synced(false));

  // The defaults again: nothing to swap, no login item, no tray.
  log_.clear();
  EXPECT_EQ(call("reset_settings_to_defaults"), kDefaultsDto);
  // The event is sent even when the reset changes nothing.
  EXPECT_EQ(log_, (Log{"emit settings_updated"}));

  // A default hotkey that another client holds fails the reset first.
  save({{"launchHotkey", "Ctrl+Alt+K"}});
  // Marked as taken only now, after the save above has released the default combination, as if
  // another client had picked it up in the meantime.
  shell_.taken_shortcuts.insert("Shift+Super+Space");
  EXPECT_EQ(call("reset_settings_to_defaults"),
            R"(err:{"message":"Shift+Super+Space is already taken"})");
  // The custom hotkey is in force again after the failed swap, both in the shell and in the
  // settings.
  EXPECT_EQ(registered(), (std::vector<std::string>{"Control+Alt+KeyK"}));
  EXPECT_EQ(settings_->read()->launch_hotkey, "Ctrl+Alt+K");
}

TEST_F(SettingsCommands, RecordingAHotkeySuspendsTheHotkeyAndTheDoubleTap) {
  const Json valid = Json::parse(R"({"hotkeyStatus":{"kind":"valid"}})");
  // End without a begin: nothing registered twice.
  EXPECT_EQ(answer("end_hotkey_capture"), valid);
  EXPECT_TRUE(log_.empty());

  EXPECT_EQ(call("begin_hotkey_capture"), "null");
  // The second begin finds the hotkey already released; the log check further down shows a single
  // unregister.
  EXPECT_EQ(call("begin_hotkey_capture"), "null");  // harmless
  EXPECT_TRUE(registered().empty());
  EXPECT_TRUE(flag_->suspended.load());
  // The double tap is recognised but emits nothing.
  const auto tap = [&](std::uint64_t at) {
    // One tap: Control goes down and comes up again 40 ms later.
    monitors_->play({at, platform::modifier::kControl, 0});
    monitors_->play({at + 40, 0, 0});
  };
  tap(1000);
  // The taps start 100 ms apart, well within the default interval of 300 ms, so this would be a
  // double tap if nothing were suspended.
  tap(1100);
  EXPECT_EQ(log_, (Log{"unregister Shift+Super+Space"}));

  EXPECT_EQ(answer("end_hotkey_capture"), valid);
  EXPECT_EQ(registered(), (std::vector<std::string>{"Shift+Super+Space"}));
  EXPECT_FALSE(flag_->suspended.load());
  log_.clear();
  tap(5000);
  // The same spacing as before. Now that the recording has ended, the double tap asks for the
  // launcher.
  tap(5100);
  EXPECT_EQ(log_, (Log{"emit show-launcher-requested"}));
  EXPECT_EQ(shell_.emitted().back().payload.dump(),
            R"({"trigger":"CtrlDoubleTap","argv":[],"cwd":""})");

  // A save during a recording resumes first, then swaps the hotkey.
  answer("begin_hotkey_capture");
  log_.clear();
  save({{"launchHotkey", "Ctrl+Alt+K"}});
  // The save ends the recording first, which registers the old hotkey again, so that the usual
  // swap finds it in place and can release it.
  EXPECT_EQ(log_, (Log{"register Shift+Super+Space", "unregister Shift+Super+Space",
                       "register Control+Alt+KeyK", "emit settings_updated"}));
  EXPECT_FALSE(flag_->suspended.load());
}

TEST_F(SettingsCommands, EndingARecordingReportsAStoredHotkeyThatDoesNotParse) {
  // Written straight into the shared settings, past the checks that a save makes.
  settings_->write()->launch_hotkey = "Cmd+";  // a hand-edited settings file
  answer("begin_hotkey_capture");
  ::testing::internal::CaptureStderr();
  // Nothing follows the plus sign, so the unknown token is empty and the message ends in a colon
  // and a space.
  EXPECT_EQ(
      call("end_hotkey_capture"),
      R"({"hotkeyStatus":{"kind":"registrationFailed","message":"hotkey has an unknown token: "}})");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "end_hotkey_capture failed to re-register hotkey: hotkey has an unknown token: \n");
  EXPECT_TRUE(registered().empty());
  // The suspension is lifted even though the hotkey could not be registered again; otherwise the
  // double tap would stay silent as well.
  EXPECT_FALSE(flag_->suspended.load());
}

}  // namespace
}  // namespace tavik::commands
