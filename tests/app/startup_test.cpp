#include "app/application.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../commands/launcher_fixture.h"
#include "app_state/shared_state.h"
#include "clipboard/capture.h"
#include "commands/dispatcher.h"
#include "common/blake3.h"
#include "common/time.h"
#include "config/shared_config.h"
#include "imaging/image.h"
#include "platform/fake/fake_input.h"
#include "platform/fake/fake_modifier_monitor.h"
#include "platform/fake/fake_pasteboard.h"
#include "platform/lib_image_converter.h"
#include "shell/content.h"
#include "shell/fake_shell.h"
#include "store/shared_store.h"
#include "store/store.h"
#include "testing/temp_dir.h"
#include "tray/tray.h"

namespace tavik::app {
namespace {

namespace fs = std::filesystem;

// Registering and unregistering report success but leave the status as it is, so the status
// changes when a test assigns `value` and at no other time.
class FakeLoginItems : public autostart::LoginItemService {
 public:
  // Read afresh by each status() call, so a test can also change it after start-up and have the
  // next query see it.
  autostart::LoginItemStatus value = autostart::LoginItemStatus::NotRegistered;
  autostart::LoginItemStatus status() override { return value; }
  std::expected<void, std::string> register_item() override { return {}; }
  std::expected<void, std::string> unregister_item() override { return {}; }
};

// A fresh data directory, the in-memory shell with its "main" window and
// the in-memory desktop.
class Rig {
 public:
  // The members below are already built when this body runs. The data directory is named here but
  // not created, so a test that wants files in it before the start has to create it.
  Rig() {
    shell.data_directory = dir;
    // The shell creates "main" before the hook runs.
    EXPECT_TRUE(shell.create_window(*manifest::find_window("main")));
    workspace->set_self("tavik", commands::testing::kSelfPid);
  }
  // Ends the application while the shell, the fakes and the temporary directory still exist,
  // whatever the order of the members.
  ~Rig() { application.reset(); }

  // The pasteboard, workspace, login items and monitors are the rig's own objects, so a test can
  // steer them and look into them after the start. The other parts are new at each call. A test
  // may change the returned struct before it hands it to start().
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
    // The application stays in the member when setup fails, so a test can still inspect the state
    // that a refused start left behind.
    application = std::make_unique<Application>(shell, std::move(p));
    ::testing::internal::CaptureStderr();
    // Standard error is captured around setup() alone; what a later command prints is not part of
    // the returned text.
    auto result = application->setup();
    return {result ? "ok" : result.error(), ::testing::internal::GetCapturedStderr()};
  }
  std::pair<std::string, std::string> start() { return start(parts()); }
  // A log file that does not exist reads as an empty string, because the iterators of an unopened
  // stream are at their end at once. Tests use this to check that nothing was logged.
  std::string log_text() {
    std::ifstream in(dir / "logs" / "tavik.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Sends a command with its JSON arguments and flattens the reply to text. An error gets the
  // prefix "err:" before its JSON, so an error that is a plain string still has its quotes:
  // err:"...". The payload has to be valid JSON, and start() has to come first, as the handle
  // belongs to the application.
  std::string call(const char* name, const char* payload = "{}") {
    const commands::Json args = commands::Json::parse(payload);
    auto reply = commands::handle_command(application->handle(), name, &args);
    return reply ? shell::dump_json(*reply) : "err:" + reply.error().dump();
  }

  // Declared before `dir`, which is built from its path, and before the application, so the folder
  // outlives everything that has files open in it.
  testing::TempDir temp;
  const fs::path dir = temp.path() / "app.tavik";  // made by start-up
  shell::FakeShell shell;
  std::shared_ptr<platform::fake::FakePasteboard> pasteboard =
      std::make_shared<platform::fake::FakePasteboard>();
  std::shared_ptr<platform::fake::FakeWorkspace> workspace =
      std::make_shared<platform::fake::FakeWorkspace>();
  std::shared_ptr<FakeLoginItems> login_items = std::make_shared<FakeLoginItems>();
  std::shared_ptr<platform::fake::FakeModifierMonitors> monitors =
      std::make_shared<platform::fake::FakeModifierMonitors>();
  // Null until start() runs.
  std::unique_ptr<Application> application;
};

TEST(Startup, StartsEverythingAndEveryCommandFindsItsState) {
  Rig r;
  const auto [result, printed] = r.start();
  ASSERT_EQ(result, "ok");
  // Each soft failure prints a line, so empty output means that the shortcut, the double tap and
  // the clipboard monitor all came up.
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(fs::exists(r.dir / "app.db"));
  EXPECT_TRUE(fs::exists(r.dir / "config.json"));
  // The rig made only "main"; these two windows come from the setup hook, and the settings window
  // has to be hidden at first.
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

  // A copy is captured: the monitor runs and reaches the store.
  r.pasteboard->copy({platform::fake::text_form(platform::pasteboard_type::kPlainText, "copied")});
  // The capture runs on another thread, so the count is polled: 2000 rounds of 5 ms give it at
  // least 10 s. The loop also ends when that time is used up, which is why the count is checked
  // again after it.
  for (int i = 0; i < 2000 && r.call("count_items", R"({"mode":"history"})") != "1"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(r.call("count_items", R"({"mode":"history"})"), "1");

  // Shared state is read before a command's arguments, so a call without
  // arguments meets any piece of it that start-up left out; last, as some
  // of the calls change what the checks above read.
  ::testing::internal::CaptureStderr();
  // Many commands answer with an error here for want of arguments, and that is accepted. Only the
  // two texts that point to state missing from start-up, or to an unexpected failure inside a
  // command, fail the test.
  for (std::string_view name : commands::command_names()) {
    const std::string answer = r.call(std::string(name).c_str());
    EXPECT_EQ(answer.find("state not managed"), std::string::npos) << name << ": " << answer;
    EXPECT_EQ(answer.find("internal error"), std::string::npos) << name << ": " << answer;
  }
  (void)::testing::internal::GetCapturedStderr();
}

// Each case breaks one thing before the start. The error has to begin with the given words, and
// the log has to hold the matching ERROR line, or has to be empty when the case names none.
TEST(Startup, FatalStepsEndStartUpWithTheirWords) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture and have to do all
    // their work through the rig they are given.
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
         // Opening a FIFO for reading blocks until a writer comes, so a start-up that simply
         // opened the settings file would hang here and never report an error. The ASSERT leaves
         // only this lambda, not the test.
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
    // rfind with position 0 can match only at the start of the text, so a result of 0 means
    // "begins with".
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

// A missing hotkey, double tap or clipboard monitor must not stop the program: setup still answers
// "ok", and each failure gives one printed line.
TEST(Startup, SoftFailuresArePrintedAndStartUpGoesOn) {
  Rig r;
  // The fake shell refuses a shortcut by its text form, the same form that describe() gives in the
  // first test.
  r.shell.taken_shortcuts.insert("Shift+Super+Space");
  r.monitors->install_error = "the X server has no XInput 2";
  PlatformParts p = r.parts();
  // A null pasteboard together with an error text stands for a display that could not be opened;
  // the text ends up in the monitor's line below.
  p.pasteboard = nullptr;
  p.pasteboard_error = "cannot open the display";
  const auto [result, printed] = r.start(std::move(p));
  ASSERT_EQ(result, "ok");
  // The whole output is compared, so the order of the three steps is fixed as well: hotkey, double
  // tap, monitor.
  EXPECT_EQ(printed,
            "Launch hotkey disabled: Shift+Super+Space is already taken\n"
            "Ctrl double-tap hook disabled: failed to install Control double-tap global monitor: "
            "the X server has no XInput 2\n"
            "Clipboard monitor disabled: clipboard monitor could not start: cannot open the "
            "display\n");
  // The paste commands still find the monitor's state (read before the
  // desktop services); only the missing pasteboard stops them.
  EXPECT_EQ(r.call("paste_item", R"({"mode":"history","id":"x","paste":true,"asPlainText":false})"),
            "err:\"state not managed for field `pasteboard` on command `paste_item`\"");
  EXPECT_TRUE(r.shell.registered_shortcuts.empty());
}

TEST(Startup, ACorruptDatabaseIsMovedAsideAndAnnounced) {
  Rig r;
  // Start-up would make the folder itself, but the broken file has to be there before it.
  fs::create_directories(r.dir);
  // The stream is a temporary and closes at the end of the statement, so the bytes are in the file
  // before start-up opens it.
  std::ofstream(r.dir / "app.db") << "this is not a database, just some bytes that fill a page";
  const auto [result, printed] = r.start();
  ASSERT_EQ(result, "ok");
  ASSERT_EQ(r.shell.emitted().size(), 1u);
  EXPECT_EQ(r.shell.emitted()[0].event, "recovery_notice");
  const std::string notice = r.call("get_recovery_notice");
  // The event and the command have to carry the same payload, so a window that opens after the
  // event can still ask for the notice.
  EXPECT_EQ(notice, r.shell.emitted()[0].payload.dump());
  // Only the beginning is compared, up to the opening quote of the first quarantined path, as the
  // name of the moved file is not fixed here.
  EXPECT_EQ(
      notice.rfind(
          R"({"kind":"database_recovered","message":"Clipboard database was corrupt, so tavik moved it aside and created a new empty database.","quarantinedPaths":[")",
          0),
      0u)
      << notice;
  // Asking for the notice does not use it up.
  EXPECT_EQ(r.call("get_recovery_notice"), notice);
  EXPECT_NE(r.log_text().find(" [WARN] database recovered after corruption; quarantined_paths=["),
            std::string::npos);
}

// What loses history while the program runs is said: a database deleted
// under it is noticed at the next write and started afresh with a WARN line;
// a database that cannot be written shows the notice, once; a display that
// goes away leaves its reason in the log.
TEST(Startup, WhatLosesHistoryWhileRunningIsSaid) {
  Rig r;
  ASSERT_EQ(r.start().first, "ok");
  const char* snippet = R"({"input":{"title":"kept","content":"after the deletion"}})";
  // On POSIX systems a deleted file stays usable through the handles already open on it. Without a
  // check, writes would go on succeeding into a file that no path leads to, and would be lost when
  // the program ends.
  fs::remove(r.dir / "app.db");
  // The command that meets the deletion has to succeed itself: its snippet goes into the new
  // database and is not dropped.
  ASSERT_EQ(r.call("create_snippet", snippet).rfind("err:", 0), std::string::npos);
  EXPECT_NE(r.log_text().find(" [WARN] the history database " + (r.dir / "app.db").string() +
                              " was deleted or replaced while tavik ran; a new empty database "
                              "was started in its place\n"),
            std::string::npos)
      << r.log_text();
  {
    // A second, read-only connection opened by path shows that the row is in the new file at that
    // path and not in the deleted one.
    auto conn = store::Connection::open(r.dir / "app.db", SQLITE_OPEN_READONLY);
    ASSERT_TRUE(conn);
    auto count = conn->prepare("SELECT count(*) FROM snippets");
    ASSERT_TRUE(count && *count->step());
    EXPECT_EQ(*count->integer(0), 1);
  }
  // Collects the notices by event name, so other events the shell has emitted do not disturb the
  // counts below.
  const auto notices_emitted = [&r] {
    std::vector<std::string> payloads;
    for (const auto& e : r.shell.emitted()) {
      if (e.event == "recovery_notice") payloads.push_back(e.payload.dump());
    }
    return payloads;
  };
  // The replaced database leaves a log line but raises no notice. This also sets the baseline of
  // zero for the count after the failed writes.
  EXPECT_EQ(r.call("get_recovery_notice"), "null");
  EXPECT_TRUE(notices_emitted().empty());

  auto shared = r.application->handle().state().try_get<store::SharedStore>();
  // With query_only set, SQLite refuses writes on this connection while reads go on working, which
  // gives a database that cannot be written without touching file permissions.
  ASSERT_TRUE(shared->lock()->connection().execute_batch("PRAGMA query_only = 1"));
  // Both writes have to fail with the same error, yet the notice may be emitted once: the count
  // after the loop is 1, not 2.
  for (int i = 0; i < 2; ++i) {
    const std::string failed = r.call("create_snippet", snippet);
    EXPECT_EQ(failed,
              R"(err:{"message":"sqlite operation failed: attempt to write a readonly database"})");
  }
  ASSERT_EQ(notices_emitted().size(), 1u);
  const std::string notice = r.call("get_recovery_notice");
  EXPECT_EQ(notice, notices_emitted()[0]);
  EXPECT_EQ(
      notice,
      R"({"kind":"store_unwritable","message":"Clipboard history cannot be saved: tavik cannot write its database )" +
          (r.dir / "app.db").string() +
          R"( (attempt to write a readonly database). New copies are not kept until it can.","quarantinedPaths":[]})");

  r.shell.lose_display("lost the connection to the X server :9: the X server ended");
  EXPECT_NE(
      r.log_text().find(" [ERROR] lost the connection to the X server :9: the X server ended\n"),
      std::string::npos);
}

TEST(Startup, AnUnparsableSettingsFileIsMovedAsideWithAWarning) {
  Rig r;
  fs::create_directories(r.dir);
  // JSON that breaks off after a key, as a half-written file would. The same bytes are expected in
  // the moved file at the end.
  std::ofstream(r.dir / "config.json") << "{\"theme\": ";
  const auto [result, printed] = r.start();
  ASSERT_EQ(result, "ok");
  // The warning goes to the log alone; nothing is printed for it.
  EXPECT_EQ(printed, "");
  const std::string log = r.log_text();
  const std::string marker =
      " [WARN] config file could not be parsed and was replaced by "
      "defaults; quarantined_path=";
  const auto at = log.find(marker);
  ASSERT_NE(at, std::string::npos) << log;
  // The path runs from the end of the marker to the end of that log line, so its length is the
  // position of the newline less the start and the length of the marker.
  const fs::path moved = log.substr(at + marker.size(), log.find('\n', at) - at - marker.size());
  EXPECT_EQ(moved.parent_path(), r.dir);
  EXPECT_TRUE(moved.filename().string().starts_with("config.corrupt."));
  std::ifstream in(moved);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"theme\": ");
}

// One image row with its PNG and thumbnail, as a run with this data folder
// left it.
struct EarlierImage {
  std::string id;
  std::string hash;
  // Kept to compare with what a later paste offers, byte for byte; `hash` is taken over these
  // bytes and names both files.
  std::vector<std::uint8_t> png;
};

// Writes an image, its thumbnail and its row the way an earlier run would. The store is local to
// this function, so it is closed again before the application under test opens the same folder.
EarlierImage store_image_in(const fs::path& data_dir) {
  const auto paths = store::data_paths_in(data_dir);
  EarlierImage earlier;
  // 3 x 2 pixels of four bytes each make the 24 bytes of the buffer.
  earlier.png = *imaging::encode_png(imaging::RgbaImage{3, 2, std::vector<std::uint8_t>(24, 90)});
  earlier.hash = content_hash(std::span<const std::uint8_t>(earlier.png));
  const fs::path image = paths.images_dir / (earlier.hash + ".png");
  const fs::path thumb = paths.thumbs_dir / (earlier.hash + ".webp");
  auto opened = store::Store::open_with_recovery(paths);
  EXPECT_TRUE(opened);
  // An ASSERT cannot be used in a function that returns a value, so the failure is recorded above
  // and the function leaves early with an empty id.
  if (!opened) return earlier;
  EXPECT_TRUE(clipboard::write_image_files(earlier.png, image, thumb));
  auto row = opened->store.upsert_clipboard_image({.bytes = earlier.png,
                                                   .image_path = image,
                                                   .thumbnail_path = thumb,
                                                   .captured_at = now_millis(),
                                                   .width = 3,
                                                   .height = 2});
  EXPECT_TRUE(row);
  earlier.id = row ? row->id : "";
  return earlier;
}

// Whether the asset scheme serves the file of an asset URL with this data folder.
bool served(const std::string& url, const fs::path& data_dir) {
  const std::string prefix = "asset://localhost";
  if (!url.starts_with(prefix)) return false;
  return shell::resolve_asset_path(url.substr(prefix.size()), data_dir).has_value();
}

// Start-up deletes an image file only when its folder, its name and its extension all fit a file
// the program writes and no row refers to it. The cases check both sides: files that have to go,
// and files that look similar and have to stay. Each case then uses the stored image from listing
// to deletion, to show that the cleanup and a moved folder did it no harm.
TEST(Startup, TheCleanupOfCrashLeftoversRemovesOnlyWhatTheProgramLeft) {
  // Both names are 64 hex digits, the length of a BLAKE3 hash in hex, so they look like names the
  // program gives. No row refers to them.
  const std::string leftover(64, 'c'), unfinished(64, 'b');
  struct Case {
    const char* name;
    // Leaves the earlier run's data folder where this start finds it: the
    // folder this start is given, or a path to it.
    fs::path (*arrange)(const fs::path& dir, EarlierImage& earlier);
    // Files put into the data folder before the start (below the folder),
    // and whether the start leaves each.
    std::vector<std::pair<std::string, bool>> files;
    // "{dir}" stands for the data folder, which is known only when the case runs.
    std::vector<std::string> warnings;  // the WARN lines' ends
  };
  const auto in_place = [](const fs::path& dir, EarlierImage& earlier) {
    earlier = store_image_in(dir);
    return dir;
  };
  const Case cases[] = {
      {"symlinked data folder",
       [](const fs::path& dir, EarlierImage& earlier) {
         // The row is written through the real path and start-up comes in through the link, so the
         // image has two different paths that lead to the same file.
         earlier = store_image_in(dir);
         const fs::path link = dir.string() + "-link";
         fs::create_directory_symlink(dir, link);
         return link;
       },
       {},
       {}},
      {"restored copy in another home",
       [](const fs::path& dir, EarlierImage& earlier) {
         const fs::path before = dir.string() + "-home-before";
         earlier = store_image_in(before);
         fs::copy(before, dir, fs::copy_options::recursive);
         // With the old folder gone, the paths the row was written with lead nowhere. The image
         // can be found only below the folder the program is started with.
         fs::remove_all(before);
         return dir;
       },
       {},
       {}},
      {"stray user files in images/original",
       in_place,
       {{"images/original/holiday.jpg", true},
        {"images/original/notes.png", true},
        {"images/original/draft.tmp", true},
        {"images/original/" + leftover + ".webp", true},
        {"images/thumb/" + leftover + ".png", true}},
       {}},
      {"a real leftover",
       in_place,
       {{"images/original/" + leftover + ".png", false},
        {"images/thumb/" + leftover + ".webp", false}},
       {"removed 1 leftover image files of an interrupted run from {dir}/images/original",
        "removed 1 leftover image files of an interrupted run from {dir}/images/thumb"}},
      {"a .tmp of an interrupted write",
       in_place,
       {{"images/original/" + unfinished + ".tmp", false},
        {"images/thumb/" + unfinished + ".tmp", false}},
       {"removed 1 leftover image files of an interrupted run from {dir}/images/original",
        "removed 1 leftover image files of an interrupted run from {dir}/images/thumb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    EarlierImage earlier;
    const fs::path data_dir = c.arrange(r.dir, earlier);
    // Set after the arranging step, because that step decides which path the program is given.
    r.shell.data_directory = data_dir;
    const auto paths = store::data_paths_in(data_dir);
    // The image folders exist already, made when the earlier run's image was stored.
    for (const auto& [file, kept] : c.files) std::ofstream(data_dir / file) << "user";
    ASSERT_EQ(r.start().first, "ok");

    const fs::path image = paths.images_dir / (earlier.hash + ".png");
    const fs::path thumb = paths.thumbs_dir / (earlier.hash + ".webp");
    EXPECT_TRUE(fs::exists(image));
    EXPECT_TRUE(fs::exists(thumb));
    for (const auto& [file, kept] : c.files) EXPECT_EQ(fs::exists(data_dir / file), kept) << file;
    std::string log = r.log_text();
    for (std::string line : c.warnings) {
      // Every warning in the table has to contain "{dir}": replace() throws when find() gives
      // npos.
      line.replace(line.find("{dir}"), 5, data_dir.string());
      EXPECT_NE(log.find(" [WARN] " + line + "\n"), std::string::npos) << log;
    }
    // Each log line ends in a newline, so an equal count means that there is no line beyond the
    // expected warnings, such as one about a file that was kept.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'),
              static_cast<std::ptrdiff_t>(c.warnings.size()))
        << log;

    // The row still shows, pastes and annotates its image.
    const commands::Json listed = commands::Json::parse(
        r.call("search_items", R"({"mode":"history","query":"","kindFilter":"image"})"));
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_TRUE(served(listed[0]["imageUrl"], data_dir)) << listed[0]["imageUrl"];
    EXPECT_TRUE(served(listed[0]["thumbnailUrl"], data_dir)) << listed[0]["thumbnailUrl"];
    const std::string id_args = R"({"id":")" + earlier.id + R"("})";
    const commands::Json source =
        commands::Json::parse(r.call("get_annotate_source", id_args.c_str()));
    EXPECT_TRUE(served(source["imageUrl"], data_dir)) << source.dump();
    const std::string paste_args =
        R"({"mode":"history","id":")" + earlier.id + R"(","paste":false,"asPlainText":false})";
    EXPECT_EQ(r.call("paste_item", paste_args.c_str()), "null");
    // The last write is the one of the paste just made. One of its forms has to be the PNG exactly
    // as the earlier run stored it.
    const auto writes = r.pasteboard->writes();
    ASSERT_FALSE(writes.empty());
    const auto& offers = writes.back();
    EXPECT_TRUE(std::any_of(offers.begin(), offers.end(), [&](const auto& offer) {
      return offer.type == platform::pasteboard_type::kPng && offer.bytes == earlier.png;
    }));
    // Deleting it removes the files this folder holds.
    const std::string delete_args = R"({"mode":"history","id":")" + earlier.id + R"("})";
    EXPECT_EQ(r.call("delete_item", delete_args.c_str()), "true");
    EXPECT_FALSE(fs::exists(image));
    EXPECT_FALSE(fs::exists(thumb));
    // The application has to be gone before the link it was started through is taken away.
    r.application.reset();
    // Removing a symlink takes away the link and leaves the folder behind it.
    if (data_dir != r.dir) fs::remove(data_dir);
  }
}

// The lock belongs to the folder and not to the path as it is written, so a second start is
// refused through the folder's own path and through a symlink alike.
TEST(Startup, OneDataFolderHasOneInstanceWhicheverPathLeadsToIt) {
  Rig first;
  ASSERT_EQ(first.start().first, "ok");
  const fs::path link = first.dir.string() + "-link";
  fs::create_directory_symlink(first.dir, link);
  // A file the running instance is about to name in a row.
  const fs::path fresh =
      store::data_paths_in(first.dir).images_dir / (std::string(64, 'e') + ".png");
  // No row names this file yet, and its name fits the cleanup's pattern. A second start that
  // cleaned up before it noticed the first instance would delete it.
  std::ofstream(fresh) << "png";

  for (const fs::path& path : {first.dir, link}) {
    Rig second;
    second.shell.data_directory = path;
    const auto [result, printed] = second.start();
    // The message names the path as this start was given it, so the link is shown and not its
    // target.
    EXPECT_EQ(result,
              "failed to open store: another tavik is already running with the data folder " +
                  path.string() + "; not starting a second one");
    // The refused start has to leave no store in its state, or its commands could write beside the
    // first instance.
    EXPECT_FALSE(second.application->handle().state().try_get<store::SharedStore>());
    EXPECT_TRUE(fs::exists(fresh)) << path;
  }
  // Both instances have the same folder and therefore the same log file, so the refusal can be
  // read through the first rig.
  EXPECT_NE(first.log_text().find(
                " [ERROR] another tavik is already running with the data folder " + link.string()),
            std::string::npos)
      << first.log_text();
  // The first instance still works; once it has ended, a start takes over.
  EXPECT_EQ(first.call("count_items", R"({"mode":"history"})"), "0");
  // Ending the first application has to give the folder free; otherwise the start below would be
  // refused too.
  first.application.reset();
  Rig later;
  later.shell.data_directory = first.dir;
  EXPECT_EQ(later.start().first, "ok");
  later.application.reset();
  fs::remove(link);
}

TEST(Startup, LoginItemAwaitingApprovalCountsAsOn) {
  Rig r;
  // Set before the start, as start-up takes the autostart setting over from the login item.
  r.login_items->value = autostart::LoginItemStatus::RequiresApproval;
  ASSERT_EQ(r.start().first, "ok");
  auto settings = r.application->handle().state().try_get<config::SharedConfig>();
  EXPECT_TRUE(settings->autostart_enabled());
  auto status = r.application->handle().state().try_get<tray::AutostartStatusState>();
  EXPECT_EQ(status->get(), autostart::AutostartStatus::blocked_by_user());
  EXPECT_EQ(r.call("get_autostart_status"), R"({"kind":"blockedByUser"})");
  // The command asks the service again and stores what it learns: the shared status read
  // afterwards has changed too, without a restart.
  r.login_items->value = autostart::LoginItemStatus::Enabled;
  EXPECT_EQ(r.call("get_autostart_status"), R"({"kind":"synced","enabled":true})");
  EXPECT_EQ(status->get(), autostart::AutostartStatus::synced(true));
}

TEST(Startup, SettingsPageEndingDuringAHotkeyRecordingEndsTheRecording) {
  Rig r;
  ASSERT_EQ(r.start().first, "ok");
  auto flag = r.application->handle().state().try_get<HotkeyCaptureSuspendFlag>();
  EXPECT_EQ(r.call("begin_hotkey_capture"), "null");
  // While a recording runs, the launcher's own shortcut is unregistered.
  EXPECT_TRUE(r.shell.registered_shortcuts.empty());
  // The settings page's web process ends: its recording can never end itself.
  r.shell.fake_window("settings")->end_content();
  EXPECT_FALSE(flag->suspended.load());
  ASSERT_EQ(r.shell.registered_shortcuts.size(), 1u);
  EXPECT_EQ(shell::FakeShell::describe(r.shell.registered_shortcuts[0]), "Shift+Super+Space");
  // Outside a recording it changes nothing.
  r.shell.fake_window("settings")->end_content();
  // If the page's end registered the shortcut without looking at the flag, there would be two
  // entries here.
  EXPECT_EQ(r.shell.registered_shortcuts.size(), 1u);
}

TEST(Startup, ASecondLaunchAsksForTheLauncher) {
  Rig r;
  ASSERT_EQ(r.start().first, "ok");
  // Stands for the message from a second process: its arguments and its working directory are
  // passed on unchanged in the event.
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
