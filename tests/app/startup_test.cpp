#include "app/application.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "../commands/launcher_fixture.h"
#include "app/shared_state.h"
#include "commands/dispatcher.h"
#include "config/shared_config.h"
#include "imaging/image.h"
#include "platform/fake/fake_input.h"
#include "platform/fake/fake_modifier_monitor.h"
#include "platform/fake/fake_pasteboard.h"
#include "platform/lib_image_converter.h"
#include "shell/fake_shell.h"
#include "store/store.h"
#include "tray/tray.h"

namespace tavik::app {
namespace {

namespace fs = std::filesystem;

class FakeLoginItems : public autostart::LoginItemService {
 public:
  autostart::LoginItemStatus value = autostart::LoginItemStatus::NotRegistered;
  autostart::LoginItemStatus status() override { return value; }
  std::expected<void, std::string> register_item() override { return {}; }
  std::expected<void, std::string> unregister_item() override { return {}; }
};

// A fresh data directory, the in-memory shell with its "main" window and
// the in-memory desktop.
class Rig {
 public:
  Rig() {
    static int count = 0;
    dir = fs::temp_directory_path() /
          ("tavik-startup-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    fs::remove_all(dir);
    shell.data_directory = dir;
    // The shell creates "main" before the hook runs.
    EXPECT_TRUE(shell.create_window(*manifest::find_window("main")));
    workspace->set_self("tavik", commands::testing::kSelfPid);
  }
  ~Rig() {
    application.reset();
    fs::remove_all(dir);
  }

  PlatformParts parts() {
    PlatformParts p;
    p.pasteboard = pasteboard;
    p.workspace = workspace;
    p.input = std::make_shared<platform::fake::FakeInput>();
    p.image_converter = std::make_shared<platform::LibImageConverter>();
    p.screens = std::make_shared<commands::testing::OneScreen>();
    p.panel = std::make_shared<window::FakeLauncherPanel>();
    p.login_items = login_items;
    p.modifier_monitors = monitors;
    return p;
  }
  // Runs the setup hook; answers its error text, or "ok", and what it printed.
  std::pair<std::string, std::string> start(PlatformParts p) {
    application = std::make_unique<Application>(shell, std::move(p));
    ::testing::internal::CaptureStderr();
    auto result = application->setup();
    return {result ? "ok" : result.error(), ::testing::internal::GetCapturedStderr()};
  }
  std::pair<std::string, std::string> start() { return start(parts()); }
  std::string log_text() {
    std::ifstream in(dir / "logs" / "tavik.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string call(const char* name, const char* payload = "{}") {
    const commands::Json args = commands::Json::parse(payload);
    auto reply = commands::handle_command(application->handle(), name, &args);
    return reply ? reply->dump() : "err:" + reply.error().dump();
  }

  fs::path dir;
  shell::FakeShell shell;
  std::shared_ptr<platform::fake::FakePasteboard> pasteboard =
      std::make_shared<platform::fake::FakePasteboard>();
  std::shared_ptr<platform::fake::FakeWorkspace> workspace =
      std::make_shared<platform::fake::FakeWorkspace>();
  std::shared_ptr<FakeLoginItems> login_items = std::make_shared<FakeLoginItems>();
  std::shared_ptr<platform::fake::FakeModifierMonitors> monitors =
      std::make_shared<platform::fake::FakeModifierMonitors>();
  std::unique_ptr<Application> application;
};

TEST(Startup, RegistersTheSharedStateInOrderAndStartsEverything) {
  Rig r;
  const auto [result, printed] = r.start();
  ASSERT_EQ(result, "ok");
  EXPECT_EQ(printed, "");
  EXPECT_EQ(
      r.application->handle().state().names(),
      (std::vector<std::string>{
          "launcher controller", "annotate target", "recovery notice", "hotkey capture flag",
          "shelf hotkeys", "local log", "store", "settings", "autostart status", "launch hotkey",
          "ctrl double-tap runtime", "tray icon", "clipboard monitor state", "clipboard monitor"}));
  EXPECT_TRUE(fs::exists(r.dir / "app.db"));
  EXPECT_TRUE(fs::exists(r.dir / "config.json"));
  EXPECT_NE(r.shell.window("settings"), nullptr);
  EXPECT_NE(r.shell.window("annotate"), nullptr);
  EXPECT_FALSE(r.shell.fake_window("settings")->visible);
  ASSERT_TRUE(r.shell.tray.has_value());
  EXPECT_EQ(r.shell.registered_shortcuts.size(), 1u);
  EXPECT_EQ(shell::FakeShell::describe(r.shell.registered_shortcuts[0]), "Shift+Super+Space");
  EXPECT_TRUE(r.monitors->installed());  // the Control double tap is on by default
  EXPECT_EQ(r.call("get_recovery_notice"), "null");
  EXPECT_TRUE(r.shell.emitted().empty());
  EXPECT_EQ(r.call("count_items", R"({"mode":"history"})"), "0");
}

TEST(Startup, FatalStepsEndStartUpWithTheirWords) {
  struct Case {
    const char* name;
    void (*arrange)(Rig&);
    const char* error_prefix;
    const char* log_prefix;  // the ERROR line's message, or "" for none
  };
  const Case cases[] = {
      {"no data dir", [](Rig& t) { t.shell.data_dir_error = "no home"; },
       "failed to resolve app data dir: no home", ""},
      {"database file is a directory", [](Rig& t) { fs::create_directories(t.dir / "app.db"); },
       "failed to open store: failed to open sqlite database", "failed to open sqlite database"},
      {"settings file is a directory",
       [](Rig& t) { fs::create_directories(t.dir / "config.json"); },
       "failed to load config: ", "failed to read"},
      {"settings file is a FIFO",
       [](Rig& t) {
         fs::create_directories(t.dir);
         ASSERT_EQ(::mkfifo((t.dir / "config.json").c_str(), 0600), 0);
       },
       "failed to load config: failed to read config file ", "failed to read config file"},
      {"tray", [](Rig& t) { t.shell.tray_error = "no tray host"; }, "no tray host", ""},
      {"deferred window", [](Rig& t) { t.shell.window_create_error = "no display"; }, "no display",
       ""},
  };
  for (const auto& c : cases) {
    Rig rig;
    c.arrange(rig);
    const auto [result, printed] = rig.start();
    EXPECT_EQ(result.rfind(c.error_prefix, 0), 0u) << c.name << ": " << result;
    const std::string log = rig.log_text();
    if (*c.log_prefix) {
      EXPECT_NE(log.find(std::string(" [ERROR] ") + c.log_prefix), std::string::npos)
          << c.name << ": " << log;
    } else {
      EXPECT_EQ(log, "") << c.name;
    }
  }
}

TEST(Startup, SoftFailuresArePrintedAndStartUpGoesOn) {
  Rig r;
  r.shell.taken_shortcuts.insert("Shift+Super+Space");
  r.monitors->install_error = "the X server has no XInput 2";
  PlatformParts p = r.parts();
  p.pasteboard = nullptr;
  p.pasteboard_error = "cannot open the display";
  const auto [result, printed] = r.start(std::move(p));
  ASSERT_EQ(result, "ok");
  EXPECT_EQ(printed,
            "Launch hotkey disabled: Shift+Super+Space is already taken\n"
            "Ctrl double-tap hook disabled: failed to install Control double-tap global monitor: "
            "the X server has no XInput 2\n"
            "Clipboard monitor disabled: clipboard monitor could not start: cannot open the "
            "display\n");
  const auto names = r.application->handle().state().names();
  EXPECT_EQ(names.size(), 13u);  // no running monitor
  EXPECT_EQ(names.back(), "clipboard monitor state");
  EXPECT_TRUE(r.shell.registered_shortcuts.empty());
}

TEST(Startup, ACorruptDatabaseIsMovedAsideAndAnnounced) {
  Rig r;
  fs::create_directories(r.dir);
  std::ofstream(r.dir / "app.db") << "this is not a database, just some bytes that fill a page";
  const auto [result, printed] = r.start();
  ASSERT_EQ(result, "ok");
  ASSERT_EQ(r.shell.emitted().size(), 1u);
  EXPECT_EQ(r.shell.emitted()[0].event, "recovery_notice");
  const std::string notice = r.call("get_recovery_notice");
  EXPECT_EQ(notice, r.shell.emitted()[0].payload.dump());
  EXPECT_EQ(
      notice.rfind(
          R"({"kind":"database_recovered","message":"Clipboard database was corrupt, so tavik moved it aside and created a new empty database.","quarantinedPaths":[")",
          0),
      0u)
      << notice;
  EXPECT_EQ(r.call("get_recovery_notice"), notice);
  EXPECT_NE(r.log_text().find(" [WARN] database recovered after corruption; quarantined_paths=["),
            std::string::npos);
}

TEST(Startup, AnUnparsableSettingsFileIsMovedAsideWithAWarning) {
  Rig r;
  fs::create_directories(r.dir);
  std::ofstream(r.dir / "config.json") << "{\"theme\": ";
  const auto [result, printed] = r.start();
  ASSERT_EQ(result, "ok");
  EXPECT_EQ(printed, "");
  const std::string log = r.log_text();
  const std::string marker =
      " [WARN] config file could not be parsed and was replaced by "
      "defaults; quarantined_path=";
  const auto at = log.find(marker);
  ASSERT_NE(at, std::string::npos) << log;
  const fs::path moved = log.substr(at + marker.size(), log.find('\n', at) - at - marker.size());
  EXPECT_EQ(moved.parent_path(), r.dir);
  EXPECT_TRUE(moved.filename().string().starts_with("config.corrupt."));
  std::ifstream in(moved);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"theme\": ");
}

TEST(Startup, WhatAnInterruptedRunLeftInTheImageFoldersIsGoneBeforeCapture) {
  Rig r;
  const auto paths = store::data_paths_in(r.dir);
  const std::string hash(64, 'a');
  const fs::path image = paths.images_dir / (hash + ".png");
  const fs::path thumb = paths.thumbs_dir / (hash + ".webp");
  {
    auto opened = store::Store::open_with_recovery(paths);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(opened->store.upsert_clipboard_image(
        {.bytes = {1, 2, 3}, .image_path = image, .thumbnail_path = thumb, .captured_at = 1}));
  }
  const fs::path leftovers[] = {paths.images_dir / (std::string(64, 'b') + ".tmp"),
                                paths.images_dir / (std::string(64, 'c') + ".png"),
                                paths.thumbs_dir / (std::string(64, 'b') + ".tmp"),
                                paths.thumbs_dir / (std::string(64, 'c') + ".webp")};
  for (const fs::path& file : {image, thumb}) std::ofstream(file) << "kept";
  for (const fs::path& file : leftovers) std::ofstream(file) << "left";
  ASSERT_EQ(r.start().first, "ok");
  for (const fs::path& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::exists(image));
  EXPECT_TRUE(fs::exists(thumb));
}

TEST(Startup, LoginItemAwaitingApprovalCountsAsOn) {
  Rig r;
  r.login_items->value = autostart::LoginItemStatus::RequiresApproval;
  ASSERT_EQ(r.start().first, "ok");
  auto settings = r.application->handle().state().try_get<config::SharedConfig>();
  EXPECT_TRUE(settings->autostart_enabled());
  auto status = r.application->handle().state().try_get<tray::AutostartStatusState>();
  EXPECT_EQ(status->get(), autostart::AutostartStatus::blocked_by_user());
  EXPECT_EQ(r.call("get_autostart_status"), R"({"kind":"blockedByUser"})");
  r.login_items->value = autostart::LoginItemStatus::Enabled;
  EXPECT_EQ(r.call("get_autostart_status"), R"({"kind":"synced","enabled":true})");
  EXPECT_EQ(status->get(), autostart::AutostartStatus::synced(true));
}

TEST(Startup, SettingsPageEndingDuringAHotkeyRecordingEndsTheRecording) {
  Rig r;
  ASSERT_EQ(r.start().first, "ok");
  auto flag = r.application->handle().state().try_get<HotkeyCaptureSuspendFlag>();
  EXPECT_EQ(r.call("begin_hotkey_capture"), "null");
  EXPECT_TRUE(r.shell.registered_shortcuts.empty());
  // The settings page's web process ends: its recording can never end itself.
  r.shell.fake_window("settings")->end_content();
  EXPECT_FALSE(flag->suspended.load());
  ASSERT_EQ(r.shell.registered_shortcuts.size(), 1u);
  EXPECT_EQ(shell::FakeShell::describe(r.shell.registered_shortcuts[0]), "Shift+Super+Space");
  // Outside a recording it changes nothing.
  r.shell.fake_window("settings")->end_content();
  EXPECT_EQ(r.shell.registered_shortcuts.size(), 1u);
}

TEST(Startup, ASecondLaunchAsksForTheLauncher) {
  Rig r;
  ASSERT_EQ(r.start().first, "ok");
  r.application->on_second_instance({"--x", "y z"}, "/home/u");
  ASSERT_FALSE(r.shell.emitted().empty());
  EXPECT_EQ(r.shell.emitted().back().event, "show-launcher-requested");
  EXPECT_EQ(r.shell.emitted().back().payload.dump(),
            R"({"trigger":"SingleInstanceSignal","argv":["--x","y z"],"cwd":"/home/u"})");
  // The launcher's own listener heard it: the toggle runs on the main thread.
  r.shell.run_posted();
  EXPECT_TRUE(r.shell.fake_window("main")->visible);
}

}  // namespace
}  // namespace tavik::app
