// The GTK shell in a real X session: windows, the two schemes, the script bridge
// and events, driven through the fixture page.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "desktop_support.h"
#include "percent_encode.h"
#include "shell/gtk_shell_probe.h"
#include "testing/temp_dir.h"

namespace tavik_test {
// The fixture page's files and script hashes. ShellDesktop hands the table to the shell by
// address, and the policy test reads the hashes from it.
const tavik::manifest::AssetTable& fixture_assets();
}

namespace {

using namespace tavik::shell;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The whole absolute path becomes a single URL segment, since percent_encode also turns its
// slashes into %2F.
std::string asset_url(const fs::path& p) {
  return "asset://localhost/" + percent_encode(p.native());
}

// Web content processes started by this process.
int web_processes() {
  // Walks /proc and counts the direct children of this process whose name is that of a WebKit web
  // process.
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // Many entries in /proc are no processes, and a process can end during the walk; both leave no
    // line to read.
    if (!std::getline(stat, line)) continue;
    // The name stands in parentheses and may itself hold spaces or brackets, so the fields are
    // counted from the last closing one. For "812 (WebKitWebProces) S 790" the text from two
    // characters on is "S 790", giving the state and then the parent.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid;
    rest >> state >> ppid;
    if (ppid != ::getpid()) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    // The kernel keeps 15 characters of a name, so "WebKitWebProcess" appears as "WebKitWebProces"
    // and the longer word alone would miss it.
    if (name.find("WebProcess") != std::string::npos || name.find("WebKitWebProces") == 0) ++count;
  }
  return count;
}

// Starts a fresh shell on the fixture page for each test, with all three windows loaded and a data
// folder of its own. Every command that reaches the handler is noted in calls_ as
// "window:command".
class ShellDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder and the variable come before the shell is made, so that its data lands in the
    // temporary tree, at the path data_ names.
    fs::create_directories(tmp_ / "data");
    ::setenv("XDG_DATA_HOME", (tmp_ / "data").c_str(), 1);
    fs::create_directories(data_ / "images" / "thumb");
    fs::create_directories(data_ / "images" / "original");

    shell_ =
        std::make_unique<ProbedGtkShell>(GtkShellOptions{&tavik_test::fixture_assets(), false});
    // One command for each kind of answer: a value, an error object, an error that is a bare
    // string, and the error for an unknown command.
    shell_->set_command_handler([this](const CommandRequest& r) -> CommandResult {
      calls_.push_back(r.window + ":" + r.command);
      if (r.command == "echo") return r.args;
      if (r.command == "fails") return std::unexpected(Json{{"message", "it failed"}});
      if (r.command == "bare")
        return std::unexpected(Json("could not open accessibility settings"));
      return std::unexpected(unknown_command_error(r.command));
    });
    auto started = shell_->start(0, nullptr);
    // Two conditions: the start reported no error, and the value it returned is true.
    ASSERT_TRUE(started && *started);
    for (const char* label : {"settings", "annotate"})
      ASSERT_TRUE(shell_->create_window(*tavik::manifest::find_window(label)));
    // The main window is in this list but not in the one above, as starting the shell already
    // creates it. Each page sets testReady itself, and a test that ran sooner might find its
    // functions missing.
    for (const char* label : {"main", "settings", "annotate"}) {
      std::expected<Json, std::string> last;
      bool ready = shell_->pump_until(
          [&] {
            // Kept outside the lambda so that a timeout can report the last answer or error.
            last = shell_->evaluate(label, "return window.testReady === true", 5s);
            return last && *last == true;
          },
          60s);
      ASSERT_TRUE(ready) << label << " never loaded: at " << shell_->page_uri(label) << ", "
                         << (last ? last->dump() : last.error());
    }
  }

  // Ends the shell while the other members still exist. Left to the destructor, calls_ would go
  // first, as it is declared after shell_, although the shell's handler writes to it.
  void TearDown() override { shell_.reset(); }

  // A script that fails marks the test as failed, but the test goes on with a null value, so
  // callers can compare the result without checking it first.
  Json eval(const std::string& label, const std::string& script) {
    auto r = shell_->evaluate(label, script, 10s);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : Json();
  }

  tavik::testing::TempDir temp_;
  // Declared after temp_ and before data_, because members are built in this order and each path
  // needs the one before.
  const fs::path tmp_ = temp_.path();
  const fs::path data_ = tmp_ / "data" / "app.tavik";
  std::unique_ptr<ProbedGtkShell> shell_;
  std::vector<std::string> calls_;
};

TEST_F(ShellDesktop, StartsWithNoWindowVisibleAndOneSharedWebProcess) {
  for (const char* label : {"main", "settings", "annotate"}) {
    Window* w = shell_->window(label);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(*w->is_visible()) << label;
    EXPECT_FALSE(shell_->is_mapped(label)) << label;
  }
  // Three pages are loaded at this point, yet one process serves them all.
  EXPECT_EQ(web_processes(), 1);
}

TEST_F(ShellDesktop, PageCarriesThePolicyWithBothHashesAndItsScriptsRun) {
  auto hashes = tavik_test::fixture_assets().script_hashes;
  ASSERT_EQ(hashes.size(), 2u);
  // The page fetches itself, so the header is read as the web view received it, not as the shell
  // meant to send it.
  Json policy =
      eval("main",
           "const r = await fetch('/index.html'); return r.headers.get('content-security-policy')");
  ASSERT_TRUE(policy.is_string());
  // Built from the table's hashes in their order, so a changed fixture script needs no change
  // here.
  std::string expected = "default-src 'self' ipc:; img-src 'self' asset:; script-src 'self' " +
                         std::string(hashes[0]) + " " + std::string(hashes[1]);
  EXPECT_EQ(policy, expected);
  // Module scripts and the lazily loaded chunk ran; the inline script did not.
  EXPECT_EQ(eval("annotate", "return window.chunkLoaded === true"), true);
  EXPECT_EQ(eval("main", "return window.inlineRan === undefined"), true);
  // The colour comes from the page's own styling, so it shows that styles apply under this policy
  // as well.
  EXPECT_EQ(
      eval("main", "return getComputedStyle(document.getElementById('root')).backgroundColor"),
      "rgb(10, 200, 30)");
}

TEST_F(ShellDesktop, BridgeAnswersEnvelopesForResultsAndBothErrorForms) {
  EXPECT_EQ(eval("settings", "return await call('echo', {a: [1, 'x']})"),
            (Json{{"ok", {{"a", {1, "x"}}}}}));
  EXPECT_EQ(eval("main", "return await call('fails', {})"),
            (Json{{"err", {{"message", "it failed"}}}}));
  EXPECT_EQ(eval("main", "return await call('bare', {})"),
            (Json{{"err", "could not open accessibility settings"}}));
  EXPECT_EQ(eval("main", "return await call('nope', {})"),
            (Json{{"err", "command nope not found"}}));
  // Plugin calls outside the allowed ones are refused before the command handler, so they get a
  // different text from that of an unknown command.
  EXPECT_EQ(eval("main", "return await call('plugin:window|show', {})"),
            (Json{{"err", "plugin:window|show not allowed"}}));
  EXPECT_EQ(eval("main", "return await call('plugin:event|emit', {event: 'x'})"),
            (Json{{"err", "plugin:event|emit not allowed"}}));
  // The two plugin calls are absent, and the first entry shows that the calling window is passed
  // along.
  EXPECT_EQ(calls_,
            (std::vector<std::string>{"settings:echo", "main:fails", "main:bare", "main:nope"}));
}

TEST_F(ShellDesktop, EventsReachEveryWindowInOrderFromAnyThread) {
  for (const char* label : {"main", "settings", "annotate"}) {
    // Every window uses the same handler numbers, 7 and 8, so the events below show which
    // registration they came through.
    Json r = eval(label,
                  "const a = await call('plugin:event|listen', {event: 'history_updated', target: "
                  "{kind: 'Any'}, handler: 7});"
                  "const b = await call('plugin:event|listen', {event: 'launcher-pinned-changed', "
                  "target: {kind: 'Any'}, handler: 8});"
                  "return [a.ok, b.ok]");
    ASSERT_TRUE(r.is_array() && r[0].is_number() && r[1].is_number()) << r;
  }
  int heard = 0;
  // A listener in the program itself, next to those in the pages.
  shell_->listen("history_updated", [&](const Json&) { ++heard; });
  // The main loop does not run during the join, so emit must neither wait for the main thread nor
  // need it to succeed.
  std::thread([&] {
    ASSERT_TRUE(shell_->emit("history_updated", nullptr));
    ASSERT_TRUE(shell_->emit("launcher-pinned-changed", Json{{"pinned", true}}));
    // An event without a listener is no error. It also adds nothing to the pages' counts below.
    ASSERT_TRUE(shell_->emit("nobody-listens", 1));
  }).join();
  // Read straight after the join with no pumping in between: the listener has to run within emit.
  // The join also makes the plain int fit to read here.
  EXPECT_EQ(heard, 1);
  for (const char* label : {"main", "settings", "annotate"}) {
    // Pages get their events later, through the main loop, so each window is polled until both
    // have come.
    ASSERT_TRUE(shell_->pump_until(
        [&] {
          auto r = shell_->evaluate(label, "return window.events.length", 5s);
          return r && *r == 2;
        },
        10s))
        << label;
    Json events = eval(label, "return window.events");
    // Order matters as much as content: the first event emitted must be the first one in the
    // page's list.
    EXPECT_EQ(events[0]["handler"], 7);
    EXPECT_EQ(events[0]["event"], "history_updated");
    EXPECT_EQ(events[0]["payload"], nullptr);
    EXPECT_EQ(events[1]["handler"], 8);
    EXPECT_EQ(events[1]["payload"], (Json{{"pinned", true}}));
  }
  // After unlisten the page hears nothing more of that event.
  Json id = eval("main", "return window.events[0].id");
  // The id is taken from an event the page received, which shows that events carry the same id
  // that unlisten expects.
  EXPECT_EQ(eval("main",
                 "return await call('plugin:event|unlisten', {event: 'history_updated', "
                 "eventId: " +
                     id.dump() + "})"),
            (Json{{"ok", nullptr}}));
  ASSERT_TRUE(shell_->emit("history_updated", nullptr));
  // That nothing arrives in main cannot be waited for. The settings window still listens, so its
  // third event is the sign that this emit has gone through.
  ASSERT_TRUE(shell_->pump_until(
      [&] {
        auto r = shell_->evaluate("settings", "return window.events.length", 5s);
        return r && *r == 3;
      },
      10s));
  // Still the two from before, while the same event did reach another window.
  EXPECT_EQ(eval("main", "return window.events.length"), 2);
}

TEST_F(ShellDesktop, AssetUrlsServeOnlyStoredImagesAndThumbnails) {
  // A 1x1 PNG.
  static const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
      0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
      0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  // The same valid picture goes under every name, config.json and the outside file included. A
  // load that fails below is therefore refused for its path, not for what the file holds.
  auto write = [&](const fs::path& p) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
  };
  write(data_ / "images" / "thumb" / "abc.png");
  write(data_ / "images" / "original" / "abc.png");
  write(data_ / "config.json");
  write(tmp_ / "outside.png");
  fs::create_symlink(tmp_ / "outside.png", data_ / "images" / "thumb" / "link.png");
  fs::create_hard_link(data_ / "config.json", data_ / "images" / "original" / "config.png");

  // Dumping the URL as JSON gives a quoted script string with everything escaped that needs it.
  auto load = [&](const std::string& url) {
    return eval("annotate", "return await loadImage(" + Json(url).dump() + ")");
  };
  Json thumb = load(asset_url(data_ / "images" / "thumb" / "abc.png"));
  EXPECT_EQ(thumb["loaded"], true);
  EXPECT_EQ(thumb["exported"], true) << thumb;  // the canvas may export what it drew
  EXPECT_EQ(load(asset_url(data_ / "images" / "original" / "abc.png"))["loaded"], true);
  EXPECT_EQ(load(asset_url(data_ / "config.json"))["loaded"], false);
  EXPECT_EQ(load(asset_url(data_ / "images" / "thumb" / "link.png"))["loaded"], false);
  // A hard link to the settings file is no image, whatever its name.
  EXPECT_EQ(load(asset_url(data_ / "images" / "original" / "config.png"))["loaded"], false);
  // Two steps up from images/thumb end at data_/config.json, a file that exists and holds a
  // picture, so only the path check can stop it.
  std::string dotdot = asset_url(data_ / "images" / "thumb") + "%2F..%2F..%2Fconfig.json";
  EXPECT_EQ(load(dotdot)["loaded"], false);
  EXPECT_EQ(load(asset_url(data_ / "images" / "thumb" / "missing.png"))["loaded"], false);
}

TEST_F(ShellDesktop, NavigationToAnotherOriginIsBlocked) {
  fs::path page = tmp_ / "page.html";
  std::ofstream(page) << "<p>elsewhere</p>";
  // Another server, a local file and the blank page: three kinds of address, none of them under
  // the shell's own scheme.
  for (const std::string& target :
       std::vector<std::string>{"http://127.0.0.1:9/", "file://" + page.string(), "about:blank"}) {
    eval("main", "location.href = " + Json(target).dump() + "; return null");
    // A blocked navigation leaves the page alive: the same document answers later.
    ASSERT_TRUE(shell_->pump_until(
        [&] { return shell_->page_uri("main").starts_with("tavik://localhost/"); }, 2s));
    EXPECT_EQ(eval("main", "return window.testReady === true"), true) << target;
  }
  // A page cannot get a second window either: the call returns null instead of a window object.
  EXPECT_EQ(eval("main", "return window.open('http://127.0.0.1:9/') === null"), true);
}

// Writes of the code under test to standard error, kept while it lives.
class CapturedErrors {
 public:
  // text_ is declared before old_, so its buffer exists by the time the stream is switched over to
  // it. Only what goes through std::cerr is caught.
  CapturedErrors() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
  // The old buffer has to be back before text_ is destroyed, or std::cerr would go on writing to a
  // buffer that is gone.
  ~CapturedErrors() { std::cerr.rdbuf(old_); }
  bool contains(const std::string& part) const {
    return text_.str().find(part) != std::string::npos;
  }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

TEST_F(ShellDesktop, PagesAreNeverReloadedOrNavigatedByTheUser) {
  // Lives in the document's window object, so any new document, even the same page loaded again,
  // would come without it.
  eval("main", "window.marker = 'kept'; return null");
  struct Case {
    const char* name;
    const char* script;
  };
  // All three stay on the shell's own scheme and pages, so a check of the origin alone would let
  // them pass.
  const Case cases[] = {
      {"a reload", "location.reload()"},
      {"a link to a page of its own",
       "const a = document.createElement('a'); a.href = '/index.html?window=settings'; "
       "document.body.append(a); a.click(); a.remove()"},
      {"a form sent to a page of its own",
       "const f = document.createElement('form'); f.action = '/index.html'; "
       "document.body.append(f); f.submit(); f.remove()"},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so a message from the case before cannot count for this one.
    CapturedErrors errors;
    eval("main", std::string(c.script) + "; return null");
    // The decision is made after the script has returned, so the message is waited for. Without
    // this the marker could be read too early and prove nothing.
    EXPECT_TRUE(shell_->pump_until(
        [&] { return errors.contains("Navigation of main to tavik://localhost/"); }, 10s))
        << c.name << " was not refused";
    EXPECT_EQ(eval("main", "return window.marker"), "kept") << c.name << " replaced the page";
  }
}

// What the web view would show on a right click: the stock actions of each
// menu it offers; none is shown.
gboolean record_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                     gpointer data) {
  // Each call adds one list, so the outer size counts the menus offered and the inner lists tell
  // what was in them.
  std::vector<int> actions;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next)
    actions.push_back(
        webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(l->data)));
  static_cast<std::vector<std::vector<int>>*>(data)->push_back(actions);
  // TRUE tells WebKit that the menu has been dealt with, so none opens and the clicks that follow
  // still reach the page.
  return TRUE;
}

TEST_F(ShellDesktop, ContextMenusOfferNothingThatNavigates) {
  Window* main = shell_->window("main");
  // At 400 by 300 in the corner of the screen, the screen positions given to xdotool below are
  // also positions in the page.
  ASSERT_TRUE(main->set_size({400, 300}));
  ASSERT_TRUE(main->set_position({0, 0}));
  ASSERT_TRUE(main->show());
  ASSERT_TRUE(main->set_focus());
  std::vector<std::vector<int>> menus;
  // The signal hands over the address of menus, a local variable, so the handler is disconnected
  // at the end of the test while the web view still exists.
  g_signal_connect(main->native_webview(), "context-menu", G_CALLBACK(record_menu), &menus);
  eval("main",
       "const i = document.createElement('input'); i.value = 'some text'; "
       "i.style = 'position:fixed; left:200px; top:200px; width:150px'; document.body.append(i); "
       "window.pressed = 0; document.addEventListener('mousedown', () => window.pressed++); "
       "return null");
  // A pixel can be read only once the window has been drawn; a click before that might meet no
  // page.
  ASSERT_TRUE(
      shell_->pump_until([&] { return shell_->read_pixel("main", 50, 50).has_value(); }, 20s));
  // The page's bare ground, where the web view offers only Back, Forward,
  // Stop and Reload: no menu at all. Then a text field: its editing menu.
  ASSERT_EQ(std::system("xdotool mousemove 300 100 click 3"), 0);
  // The page has seen the press on its bare ground, so the click did arrive and the missing menu
  // is not merely a missing click.
  ASSERT_TRUE(shell_->pump_until([&] { return eval("main", "return window.pressed") == 1; }, 10s));
  // The field covers x from 200 to 350 and starts at y = 200, so this point lies inside it.
  ASSERT_EQ(std::system("xdotool mousemove 250 210 click 3"), 0);
  ASSERT_TRUE(shell_->pump_until([&] { return !menus.empty(); }, 10s))
      << "the field offered no menu";
  // Both clicks are through by now. One entry means that the first made none, so menus[0] belongs
  // to the field.
  ASSERT_EQ(menus.size(), 1u) << "the bare page offered a menu";
  const std::vector<int> refused = {
      WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
      WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD};
  for (int action : menus[0])
    EXPECT_EQ(std::count(refused.begin(), refused.end(), action), 0) << "action " << action;
  // Paste must be there, otherwise an empty menu would pass the loop above.
  EXPECT_NE(std::count(menus[0].begin(), menus[0].end(), WEBKIT_CONTEXT_MENU_ACTION_PASTE), 0);
  g_signal_handlers_disconnect_by_data(main->native_webview(), &menus);
}

TEST_F(ShellDesktop, WindowOperationsAndFocusEvents) {
  Window* settings = shell_->window("settings");
  std::vector<WindowEvent> events;
  settings->on_event([&](WindowEvent e) { events.push_back(e); });
  // Shown for the first time, a fixed-size window has its manifest size.
  ASSERT_TRUE(settings->show());
  // Showing only asks the window manager, which maps and sizes the window in its own time, so the
  // result is polled.
  ASSERT_TRUE(shell_->pump_until(
      [&] {
        return shell_->is_mapped("settings") && settings->outer_size() == LogicalSize{756, 660};
      },
      10s))
      << settings->outer_size()->width << "x" << settings->outer_size()->height;
  // Hidden while size and place change, so the next show has to bring both along.
  ASSERT_TRUE(settings->hide());
  ASSERT_TRUE(settings->set_size({500, 400}));
  ASSERT_TRUE(settings->set_position({40, 60}));
  ASSERT_TRUE(settings->show());
  ASSERT_TRUE(settings->set_focus());
  // The last event is what counts, since showing and focusing may produce others on the way.
  ASSERT_TRUE(shell_->pump_until(
      [&] { return !events.empty() && events.back() == WindowEvent::FocusGained; }, 20s));
  // Both are compared in the same pass, so a moment at which only one of them is right does not
  // end the wait.
  ASSERT_TRUE(shell_->pump_until(
      [&] {
        auto size = settings->outer_size();
        auto pos = settings->outer_position();
        return size && *size == LogicalSize{500, 400} && pos && *pos == LogicalPosition{40, 60};
      },
      20s));
  EXPECT_TRUE(*settings->is_visible());
  // The test expects a desktop at scale 1, where logical sizes and pixels are the same.
  EXPECT_EQ(*settings->scale_factor(), 1.0);
  EXPECT_TRUE(settings->set_always_on_top(true));
  // No button is held, so no drag starts.
  EXPECT_FALSE(settings->start_dragging());
  // It also shrinks, visible, as the pinned shelf needs.
  ASSERT_TRUE(settings->set_size({340, 300}));
  // Smaller than the size just before in both directions, so a window that could only grow would
  // time out here.
  ASSERT_TRUE(shell_->pump_until(
      [&] {
        return settings->outer_size() == LogicalSize{340, 300};
      },
      5s));
  ASSERT_TRUE(settings->hide());
  EXPECT_FALSE(*settings->is_visible());
  // Off the main thread, window work is refused.
  std::thread([&] { EXPECT_FALSE(settings->show()); }).join();
}

// Runs a command line and answers its first output line.
std::string run(const std::string& command) {
  std::string out;
  // Reads at most 255 characters up to the first line end and drops the rest. A command that
  // cannot be started or prints nothing gives an empty string, which callers treat as "not there
  // yet". The call blocks until the command ends, and the shell's main loop stands still
  // meanwhile.
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    if (std::fgets(buf, sizeof buf, p)) out = buf;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A solid window of one colour, where the windows under test lie.
class Backdrop {
 public:
  Backdrop(int width, int height) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Without a frame the coloured area starts exactly at the corner of the screen.
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
    gtk_window_move(GTK_WINDOW(window_), 0, 0);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background: rgb(250, 0, 250); }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context holds its own reference to the provider, so this one can go.
    g_object_unref(css);
    gtk_widget_show(window_);
  }
  ~Backdrop() { gtk_widget_destroy(window_); }
  // The destructor destroys the widget, so a copy would destroy it a second time.
  Backdrop(const Backdrop&) = delete;
  Backdrop& operator=(const Backdrop&) = delete;

 private:
  GtkWidget* window_;
};

// Where no compositing manager runs, and where one draws with a software GL
// (as here: this machine has no GPU), a window cannot be see-through at a
// cost worth paying: the page is painted on an opaque ground and the window
// is shaped to the boxes the page reports, so the window behind shows around
// them. The presses beside the boxes still reach the page.
TEST_F(ShellDesktop, WhatThePageDoesNotDrawShowsTheWindowBehind) {
  using Rgb = std::array<std::uint8_t, 3>;
  // Three colours far apart, compared exactly, so any mixing with what lies behind would show as a
  // mismatch.
  constexpr Rgb kBehind{250, 0, 250}, kPanel{10, 200, 30}, kOverlay{20, 40, 220};
  Backdrop backdrop(400, 300);
  // The backdrop must be on screen before the window under test covers it, or a missing backdrop
  // could pass for a window that hides it.
  ASSERT_TRUE(
      shell_->pump_until([&] { return shell_->read_screen_pixel(300, 200) == kBehind; }, 10s));

  Window* main = shell_->window("main");
  // Same size and place as the backdrop, so every point read below has either the page or the
  // backdrop to show, and screen and page positions agree.
  ASSERT_TRUE(main->set_size({400, 300}));
  ASSERT_TRUE(main->set_position({0, 0}));
  ASSERT_TRUE(main->show());
  ASSERT_TRUE(main->set_focus());
  // The fixture's panel (#root) is 100 x 100 and green; an overlay comes and goes.
  eval("main", R"(
    window.presses = [];
    document.addEventListener('mousedown', (e) => window.presses.push([e.clientX, e.clientY]));
    window.overlay = (shown) => {
      let o = document.getElementById('overlay');
      if (shown && !o) {
        o = document.createElement('div');
        o.id = 'overlay';
        o.style.cssText = 'position:absolute;left:150px;top:120px;width:200px;height:100px;' +
                          'border-radius:20px;background:rgb(20,40,220)';
        document.body.append(o);
      } else if (!shown && o) {
        o.remove();
      }
      const boxes = [{ x: 0, y: 0, width: 100, height: 100 }];
      if (shown) boxes.push({ x: 150, y: 120, width: 200, height: 100, radius: 20 });
      return call('plugin:window|drawn_boxes', { boxes });
    };
    return null)");
  // A missing attribute becomes null, which differs from the "true" expected in both rounds.
  const std::string mark = "return document.documentElement.dataset.opaqueWindow ?? null";

  auto check = [&](const char* desktop) {
    SCOPED_TRACE(desktop);
    EXPECT_EQ(eval("main", mark), Json("true"));
    // The function changes the page and reports the new boxes in one go; 'ok' in the answer says
    // that the shell accepted them.
    EXPECT_EQ(eval("main", "return 'ok' in await window.overlay(true)"), Json(true));
    auto shows = [&](std::initializer_list<std::pair<std::array<int, 2>, Rgb>> expected) {
      // All points must be right in the same pass, because page and window shape may change at
      // different moments.
      return shell_->pump_until(
          [&] {
            for (const auto& [at, colour] : expected)
              if (shell_->read_screen_pixel(at[0], at[1]) != colour) return false;
            return true;
          },
          10s);
    };
    // Panel and overlay drawn, their rounded corners and the rest the backdrop.
    EXPECT_TRUE(shows({{{50, 50}, kPanel},
                       {{250, 170}, kOverlay},
                       {{300, 260}, kBehind},
                       {{151, 121}, kBehind},
                       {{380, 20}, kBehind}}));
    // The overlay closed leaves the backdrop where it was, no stale pixels.
    EXPECT_EQ(eval("main", "return 'ok' in await window.overlay(false)"), Json(true));
    // The last two points lay inside the overlay a moment ago; they must show the backdrop again
    // once its box is no longer reported.
    EXPECT_TRUE(shows({{{50, 50}, kPanel}, {{250, 170}, kBehind}, {{200, 130}, kBehind}}));
    // A press beside the panel reaches the page, not the backdrop.
    eval("main", "window.presses = []; return null");
    // The point is outside the panel, whose box ends at 100, and the overlay is closed, so it
    // shows the backdrop while the press belongs to the page.
    run("xdotool mousemove 300 200 click 1");
    EXPECT_TRUE(shell_->pump_until(
        [&] { return eval("main", "return window.presses") == Json::parse("[[300,200]]"); }, 10s));
    EXPECT_TRUE(*main->is_visible());
  };
  // The first round means something only without a compositing manager, so a desktop that already
  // runs one stops the test here.
  ASSERT_FALSE(ProbedGtkShell::screen_composited());
  check("no compositing manager");
  tavik::desktop_test::Child compositor({"xcompmgr"});
  // Starting the program is not enough: the second round must wait until the screen really counts
  // as composited. The child object lives until the test ends, past that round.
  ASSERT_TRUE(shell_->pump_until([] { return ProbedGtkShell::screen_composited(); }, 20s));
  check("xcompmgr on a software GL");
}

TEST_F(ShellDesktop, DragMovesTheWindowWhileTheButtonIsHeld) {
  Window* settings = shell_->window("settings");
  ASSERT_TRUE(settings->set_position({100, 100}));
  ASSERT_TRUE(settings->show());
  ASSERT_TRUE(settings->set_focus());
  // The drag is measured from this place, so the window must have arrived before the first press.
  ASSERT_TRUE(shell_->pump_until(
      [&] {
        auto p = settings->outer_position();
        return shell_->is_mapped("settings") && p && *p == LogicalPosition{100, 100};
      },
      10s));
  eval("settings",
       "document.addEventListener('mousedown', () => window.pressed = true); return null");
  // Under a heavy load openbox now and then takes the move request but never
  // follows the pointer; like a user, the test presses and drags again then
  // (three gestures at most), and every gesture must move the window exactly.
  bool moved = false;
  std::optional<LogicalPosition> p;
  for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
    // Cleared for each gesture, or the press of the last attempt would let this one go ahead at
    // once.
    eval("settings", "window.pressed = false; return null");
    // The press is 50 pixels into the window on both axes, and the button stays down for the drag.
    ASSERT_EQ(std::system("xdotool mousemove 150 150 mousedown 1"), 0);
    // As in use, the page asks for the drag once it has seen the press.
    ASSERT_TRUE(shell_->pump_until(
        [&] {
          auto r = shell_->evaluate("settings", "return window.pressed === true", 5s);
          return r && *r == true;
        },
        10s));
    ASSERT_TRUE(settings->start_dragging());
    // In the background, so the shell keeps talking to the window manager meanwhile;
    // the pointer keeps moving until the window manager follows it, ending at (300, 250).
    const std::string mover = (tmp_ / "mover.pid").string();
    // Every round goes to (299, 249) and then to (300, 250), so there is always real movement to
    // follow. Its 40 rounds take at least 8 seconds, most of the 10 allowed below. The process
    // number goes to a file so that the loop can be stopped early.
    ASSERT_EQ(std::system(("bash -c 'for i in $(seq 40); do xdotool mousemove 299 249 mousemove "
                           "300 250; sleep 0.2; done' >/dev/null 2>&1 & echo $! > " +
                           mover)
                              .c_str()),
              0);
    moved = shell_->pump_until(
        [&] {
          auto now = settings->outer_position();
          // Kept for the message when the test fails.
          p = now ? std::optional<LogicalPosition>(*now) : std::nullopt;
          // The pointer goes from (150, 150) to (300, 250), that is 150 right and 100 down, so the
          // window must go from (100, 100) to (250, 200).
          return p && *p == LogicalPosition{250, 200};
        },
        10s);
    // Stops the mover before letting go of the button, and does so after a failed attempt too, so
    // the next gesture starts with the button up.
    std::system(("kill $(cat " + mover + ") 2>/dev/null; xdotool mouseup 1").c_str());
    if (!moved) {
      // Back to the start for the next gesture.
      ASSERT_TRUE(settings->set_position({100, 100}));
      // The next press is aimed at a window at (100, 100), so the move back has to be complete
      // first.
      shell_->pump_until(
          [&] {
            auto q = settings->outer_position();
            return q && *q == LogicalPosition{100, 100};
          },
          10s);
    }
  }
  EXPECT_TRUE(moved) << (p ? std::to_string(p->x) + "," + std::to_string(p->y) : "no position");
}

TEST_F(ShellDesktop, SaveDialogAnswersTheChosenPathOrNull) {
  ASSERT_TRUE(shell_->window("annotate")->show());
  // The call is stored as a promise and the script returns null at once. Waiting for the answer
  // here would block the test before it could press a key in the dialog.
  std::string start = "window.saved = call('plugin:dialog|save', {options: {defaultPath: " +
                      Json((tmp_ / "edited.png").string()).dump() +
                      ", filters: [{name: 'PNG image', extensions: ['png']}]}}); return null";
  // Return accepts the suggested path and Escape cancels. Each round opens a dialog of its own.
  for (const char* key : {"Return", "Escape"}) {
    eval("annotate", start);
    std::string dialog;
    ASSERT_TRUE(shell_->pump_until(
        [&] {
          // Keeps the window number that xdotool prints, for the comparison with the active window
          // below.
          dialog = run("xdotool search --onlyvisible --name '^Save$' 2>/dev/null");
          return !dialog.empty();
        },
        10s));
    // Let the dialog settle with the suggested name before answering it.
    ASSERT_TRUE(shell_->pump_until(
        [&] { return run("xdotool getactivewindow 2>/dev/null") == dialog; }, 10s));
    // In the background: the dialog must keep running meanwhile.
    ASSERT_EQ(std::system(("xdotool sleep 0.3 key " + std::string(key) + " &").c_str()), 0);
    // Waiting on the promise runs the main loop, and with it the dialog, while the key press
    // arrives from the background.
    Json answer = eval("annotate", "return await window.saved");
    if (std::string(key) == "Return") {
      EXPECT_EQ(answer, (Json{{"ok", (tmp_ / "edited.png").string()}}));
    } else {
      // A cancelled dialog is a normal answer with a null value, not an error.
      EXPECT_EQ(answer, (Json{{"ok", nullptr}}));
    }
  }
}

// The flags of the manifest reach the window manager: no decorations, the launcher
// off the taskbar, settings fixed in size and annotate resizable.
TEST_F(ShellDesktop, WindowManagerSeesTheManifestFlags) {
  // xprop finds its window by title and the window manager sets properties on shown windows, so
  // all three are opened first.
  for (const char* label : {"main", "settings", "annotate"})
    ASSERT_TRUE(shell_->window(label)->show());
  // Asks again until xprop names the property, as the window manager may set it late. After 10
  // seconds the last output is returned as it is, and the caller's check decides.
  auto prop = [&](const std::string& title, const std::string& name) {
    std::string out;
    shell_->pump_until(
        [&] {
          // Newlines become spaces because run() keeps only the first line, while the size hints
          // take several.
          out = run("xprop -name '" + title + "' " + name + " 2>/dev/null | tr '\\n' ' '");
          return out.find("not found") == std::string::npos && !out.empty() &&
                 out.find("no such") == std::string::npos;
        },
        10s);
    return out;
  };
  // In these hints the first number says that the decorations field is in use, and the third, also
  // 0, sits in that field and asks for none.
  for (const char* title : {"tavik", "tavik Settings", "tavik Annotate"})
    EXPECT_NE(prop(title, "_MOTIF_WM_HINTS").find("0x2, 0x0, 0x0"), std::string::npos) << title;
  ASSERT_TRUE(shell_->pump_until(
      [&] {
        // A state property can exist before this flag is in it, so the flag itself is waited for,
        // beyond what prop() does.
        return prop("tavik", "_NET_WM_STATE").find("_NET_WM_STATE_SKIP_TASKBAR") !=
               std::string::npos;
      },
      10s));
  EXPECT_EQ(prop("tavik Settings", "_NET_WM_STATE").find("SKIP_TASKBAR"), std::string::npos);
  std::string fixed = prop("tavik Settings", "WM_NORMAL_HINTS");
  // The smallest and the largest size are equal, which is how a fixed size reaches the window
  // manager.
  EXPECT_NE(fixed.find("minimum size: 756 by 660"), std::string::npos) << fixed;
  EXPECT_NE(fixed.find("maximum size: 756 by 660"), std::string::npos) << fixed;
  // With no largest size the user can enlarge the window.
  EXPECT_EQ(prop("tavik Annotate", "WM_NORMAL_HINTS").find("maximum size"), std::string::npos);
}

// The program's own front end, as embedded, starts in all three windows under the policy.
TEST(EmbeddedFrontEnd, RendersInEveryWindow) {
  // Declared before the shell, so the folder is removed only after the shell has gone.
  const tavik::testing::TempDir data_home;
  ::setenv("XDG_DATA_HOME", data_home.path().c_str(), 1);
  // No asset table is given, unlike in the fixture above, so the shell uses the embedded front
  // end.
  ProbedGtkShell shell(GtkShellOptions{nullptr, false});
  shell.set_command_handler([](const CommandRequest& r) -> CommandResult {
    // Every command fails here, so the front end has to draw something even without settings or
    // items.
    return std::unexpected(unknown_command_error(r.command));
  });
  ASSERT_TRUE(shell.start(0, nullptr));
  for (const char* label : {"settings", "annotate"})
    ASSERT_TRUE(shell.create_window(*tavik::manifest::find_window(label)));
  for (const char* label : {"main", "settings", "annotate"}) {
    EXPECT_TRUE(shell.pump_until(
        [&] {
          // The root element is part of the page; its children appear only when the scripts have
          // run, which the policy must allow.
          auto r = shell.evaluate(label,
                                  "const root = document.getElementById('root'); return !!root && "
                                  "root.childElementCount > 0",
                                  5s);
          return r && *r == true;
        },
        60s))
        << label;
  }
}

// The program's own front end in the launcher window, shown at its manifest
// size, answering the settings with a language; other commands are refused.
class EmbeddedLauncher {
 public:
  EmbeddedLauncher() {
    ::setenv("XDG_DATA_HOME", data_home_.path().c_str(), 1);
    shell_.set_command_handler([this](const CommandRequest& r) -> CommandResult {
      // Reads the member at each call, so speak() can switch the language without a new handler.
      if (r.command == "get_settings") return Json{{"theme", "light"}, {"language", language}};
      if (r.command == "get_system_locale") return Json(nullptr);
      if (r.command == "search_items") return Json::array();
      return std::unexpected(unknown_command_error(r.command));
    });
    // EXPECT rather than ASSERT, because ASSERT returns from the function, which a constructor
    // does not allow.
    EXPECT_TRUE(shell_.start(0, nullptr));
    Window* main = shell_.window("main");
    EXPECT_TRUE(main->set_size({1200, 800}));
    EXPECT_TRUE(main->show());
  }

  // Shows the texts of a language (the settings' "language") and waits until
  // the footer's select hint reads `select`.
  bool speak(const std::string& code, const std::string& select) {
    // Set before the event goes out, so that a page which asks for the settings in response gets
    // the new language.
    language = code;
    (void)shell_.emit("settings_updated", nullptr);
    // The text on screen is the proof that the switch is complete. The long limit also covers the
    // first load of the page, as the constructor does not wait for it.
    return shell_.pump_until(
        [&] {
          // Gives null while the footer is not there yet, which equals no hint text, so the wait
          // goes on.
          auto r = eval(
              "const s = document.querySelector('.panel-footer .shortcut-hint span'); "
              "return s ? s.textContent : null");
          return r == select;
        },
        60s);
  }
  // Unlike the fixture's eval, a failure here is only a null value and marks nothing, so it can be
  // used inside a wait while the page is still loading.
  Json eval(const std::string& script) {
    auto r = shell_.evaluate("main", script, 5s);
    return r ? *r : Json();
  }
  ProbedGtkShell& shell() { return shell_; }
  // Declared before shell_, as is the data folder, so both outlast the shell and the handler that
  // reads the language.
  std::string language = "en";

 private:
  tavik::testing::TempDir data_home_;
  ProbedGtkShell shell_{GtkShellOptions{nullptr, false}};
};

// The footer's hints keep one row, and the shelf's search field shows its
// whole placeholder, with this desktop's fonts in every language.
TEST(EmbeddedFrontEnd, LauncherTextsFitTheirRowsInEveryLanguage) {
  EmbeddedLauncher launcher;
  // The second text is the hint as the front end shows it in that language, so a changed
  // translation must be changed here too.
  const std::pair<std::string, std::string> languages[] = {
      {"en", "Select"}, {"ja", "選択"}, {"zh-Hans", "选择"}};
  for (const auto& [code, select] : languages) {
    ASSERT_TRUE(launcher.speak(code, select)) << code;
    // Yields the number of different vertical centres, the footer's height and the number of hints
    // that end beyond its right edge. Centres are used because elements of different height in one
    // row have different tops. A hint that wrapped would make the first number 2.
    EXPECT_EQ(
        launcher.eval("const f = document.querySelector('.panel-footer'); "
                      "const tops = [...f.querySelectorAll('.shortcut-hint, .panel-settings')]"
                      "  .map((e) => Math.round(e.getBoundingClientRect().top + "
                      "e.getBoundingClientRect().height / 2)); "
                      "const hidden = [...f.querySelectorAll('.shortcut-hint')].filter((e) => "
                      "e.getBoundingClientRect().right > f.getBoundingClientRect().right); "
                      "return [new Set(tops).size, f.offsetHeight, hidden.length]"),
        (Json{1, 48, 0}))
        << code << ": rows, footer height, hints cut off";

    (void)launcher.shell().emit("launcher-pinned-changed", Json{{"pinned", true}});
    // Waits for the pinned shelf and returns its measurements, or null if it never opens. The
    // placeholder is measured on a canvas in the input's own font, because the input does not
    // report that its text is cut off.
    const Json room = [&] {
      Json r;
      launcher.shell().pump_until(
          [&] {
            r = launcher.eval(
                "if (!document.querySelector('.palette[data-pinned=\"true\"]')) return null; "
                "const i = document.querySelector('.search-bar input'); "
                "const c = document.createElement('canvas').getContext('2d'); "
                "c.font = getComputedStyle(i).font; "
                "return {needs: Math.ceil(c.measureText(i.placeholder).width), has: "
                "i.clientWidth}");
            return r.is_object();
          },
          10s);
      return r;
    }();
    ASSERT_TRUE(room.is_object()) << code << ": the shelf did not open";
    // The need is rounded up, so a text of 180.2 pixels counts as 181 and fails in a field of 180.
    EXPECT_LE(room["needs"].get<int>(), room["has"].get<int>()) << code << ": " << room.dump();
    (void)launcher.shell().emit("launcher-pinned-changed", Json{{"pinned", false}});
    // The shelf must be closed again before the next language, since speak() looks for its hint in
    // the launcher's footer.
    ASSERT_TRUE(launcher.shell().pump_until(
        [&] {
          return launcher.eval("return !document.querySelector('.palette[data-pinned]')") == true;
        },
        10s));
  }
}

// Under a Chinese locale fontconfig binds every family it lacks strongly to
// its proportional CJK face: monospaced text must still be monospaced.
TEST(EmbeddedFrontEnd, MonospacedTextStaysMonospacedUnderAChineseLocale) {
  ::setenv("LANG", "zh_CN.UTF-8", 1);
  // Created after LANG is set, so the web process it starts inherits the Chinese locale.
  EmbeddedLauncher launcher;
  ASSERT_TRUE(launcher.speak("zh-Hans", "选择"));
  // Eight narrow and eight wide letters have the same width only in a monospaced font. They are
  // measured twice, once through the font variable and once through the class of the shortcut
  // keys, so each route to the font is checked.
  const Json widths = launcher.eval(
      "const w = (text, cls) => { const e = document.createElement(cls ? 'kbd' : 'span'); "
      "if (cls) e.className = cls; else e.style.fontFamily = 'var(--font-mono)'; "
      "e.textContent = text; document.body.append(e); const r = e.getBoundingClientRect().width; "
      "e.remove(); return Math.round(r); }; "
      "return [[w('iiiiiiii'), w('WWWWWWWW')], [w('iiiiiiii', 'shortcut-key'), "
      "w('WWWWWWWW', 'shortcut-key')]]");
  ASSERT_TRUE(widths.is_array()) << widths.dump();
  for (const auto& pair : widths) EXPECT_EQ(pair[0], pair[1]) << widths.dump();
}

}  // namespace
