// The frontmost application, activation, keystrokes, the modifier state, the
// window list and the screens, against real windows under openbox.
// GoogleTest first: X11 defines None, a name that GoogleTest uses.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdk.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "desktop_support.h"
#include "platform/linux/screen_queries.h"
#include "platform/linux/x11_desktop.h"
#include "platform/linux/x11_pasteboard.h"
#include "platform/linux/x11_screens.h"
#include "platform/linux/x11_windows.h"

namespace tavik::platform::x11 {
namespace {

using namespace tavik::desktop_test;

// A recording GTK window run as a child process, waited for until it is mapped.
class TargetWindow : public RecordingWindow {
 public:
  // ASSERT_ macros return from the enclosing function, which a constructor does not allow, so a
  // window that never maps is recorded with EXPECT_TRUE and the test body still runs.
  explicit TargetWindow(const std::string& name, std::vector<std::string> extra = {},
                        std::vector<std::string> prefix = {})
      : RecordingWindow(name, std::move(extra), std::move(prefix)) {
    EXPECT_TRUE(eventually([&] { return lines("ready ").size() == 1; })) << name << " never mapped";
  }

  // args is taken by value so that the program name can be put in front. After the insert args[1]
  // is the subcommand, which names the failed step, so the list passed in must hold at least one
  // word.
  void xdotool(std::vector<std::string> args) const {
    args.insert(args.begin(), "xdotool");
    EXPECT_TRUE(run(args)) << args[1];
  }
  void activate_with_xdotool() const {
    xdotool({"windowactivate", "--sync", std::to_string(window())});
  }
};

// GoogleTest builds a new fixture object for each test, so no test inherits another's workspace or
// input. What lives on the X server, such as held keys, does carry over.
class DesktopTest : public ::testing::Test {
 protected:
  std::unique_ptr<Workspace> workspace = make_workspace();
  std::unique_ptr<Input> input = make_input();

  // Polls because the window manager changes the active window in its own time. A reading without
  // an application counts as not yet, not as a failure.
  bool frontmost_is(pid_t pid) {
    return eventually([&] {
      auto app = workspace->frontmost_app();
      return app && app->pid == pid;
    });
  }
};

TEST_F(DesktopTest, FrontmostApplicationIsNamedByTheIdentifierRule) {
  struct Case {
    std::string name;
    std::vector<std::string> prefix;  // how the window's process is started
    std::string window_app_id;        // a _GTK_APPLICATION_ID to set, if any
    std::optional<std::string> expected;
  };
  // In the two launcher cases the shell sets the variables and then replaces itself through exec,
  // which keeps its process number. $$ is therefore the pid of the window's own process in
  // "launched", and the desktop file's name becomes the identifier. In "inherited" the note names
  // pid 1, another process, so the class is used instead.
  const Case cases[] = {
      {"plain", {}, "", "TavikProbe"},
      {"gtk-app", {}, "org.example.Probe", "org.example.Probe"},
      // No identifier is this long: the class serves.
      {"oversized-app-id", {}, std::string(100000, 'x'), "TavikProbe"},
      // Launched from a desktop file: the launcher's note counts for this process only.
      {"launched",
       {"sh", "-c",
        "export GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.example.Launched.desktop "
        "GIO_LAUNCHED_DESKTOP_FILE_PID=$$; exec \"$0\" \"$@\""},
       "",
       "org.example.Launched"},
      {"inherited",
       {"sh", "-c",
        "export GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.example.Parent.desktop "
        "GIO_LAUNCHED_DESKTOP_FILE_PID=1; exec \"$0\" \"$@\""},
       "",
       "TavikProbe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TargetWindow window(c.name, {"--class", "TavikProbe"}, c.prefix);
    if (!c.window_app_id.empty()) {
      // Gives the window an instance name that no case expects, so an identifier taken from there
      // instead of from the class would show up as "probe".
      window.xdotool({"set_window", "--classname", "probe", std::to_string(window.window())});
      // xprop has to be told the format of a property it does not know; 8u is UTF-8 text. The
      // oversized value still fits on a command line, since Linux takes up to 131072 bytes in one
      // argument and this one has 100000.
      ASSERT_TRUE(run({"xprop", "-id", std::to_string(window.window()), "-f", "_GTK_APPLICATION_ID",
                       "8u", "-set", "_GTK_APPLICATION_ID", c.window_app_id}));
    }
    window.activate_with_xdotool();
    ASSERT_TRUE(frontmost_is(window.pid()));
    EXPECT_EQ(workspace->frontmost_app()->app_id, c.expected);
  }
}

// The test process itself owns the window here. It is given a class on purpose: the empty
// identifier must come from the window being the program's own, not from there being nothing to
// read.
TEST_F(DesktopTest, OwnWindowsGiveNoIdentifier) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 100, 0, 0, 0);
  XClassHint hint{const_cast<char*>("own"), const_cast<char*>("Own")};
  // Only the class is set, not _NET_WM_PID, so the wait below can end only if the process is found
  // without that property.
  XSetClassHint(display, window, &hint);
  XMapWindow(display, window);
  // xdotool talks to the server over a connection of its own, so the window must have reached the
  // server before its number is handed over.
  XSync(display, False);
  // The window manager may not manage the window yet when the first request
  // comes, and on a busy machine it may take a while. The reading that names
  // this process is the one checked: openbox may still be handling an earlier
  // request and briefly report no active window afterwards.
  std::optional<FrontmostApp> own;
  ASSERT_TRUE(eventually(
      [&] {
        run({"xdotool", "windowactivate", std::to_string(window)});
        own = workspace->frontmost_app();
        return own && own->pid == getpid();
      },
      30s));
  EXPECT_EQ(own->app_id, std::nullopt);
  XCloseDisplay(display);
}

TEST_F(DesktopTest, ActivatesAnotherProcessWindow) {
  TargetWindow first("first");
  TargetWindow second("second");
  // Puts the second window in front first, so that activating the first one has a visible effect.
  second.activate_with_xdotool();
  ASSERT_TRUE(frontmost_is(second.pid()));
  EXPECT_TRUE(workspace->is_running(first.pid()));

  EXPECT_EQ(workspace->activate(first.pid()), ActivationResult::Activated);
  // Read once, without polling: a result of Activated promises that the change has already taken
  // place.
  EXPECT_EQ(workspace->frontmost_app()->pid, first.pid()) << "active when activate returns";
  EXPECT_TRUE(first.recorded("focus in"));

  // A minimised window comes back too.
  second.xdotool({"windowminimize", "--sync", std::to_string(second.window())});
  EXPECT_EQ(workspace->activate(second.pid()), ActivationResult::Activated);
  EXPECT_EQ(workspace->frontmost_app()->pid, second.pid());

  // The pid of a process that did exist and has ended, as when an application quits just before it
  // is activated.
  pid_t ended = 0;
  {
    Child gone({"true"});
    gone.wait_exit();
    ended = gone.pid();
  }
  // The program's own pid is in the list although the process is alive: the workspace deals with
  // other applications only and reports itself as not running.
  for (pid_t pid : {0, -5, getpid(), ended}) {
    EXPECT_EQ(workspace->activate(pid), ActivationResult::NotRunning) << pid;
    EXPECT_FALSE(workspace->is_running(pid)) << pid;
  }
}

// Follows a paste from end to end: text on the pasteboard, the target activated, Command+V posted,
// and the text read back from what the target recorded. On X11 the owner of a selection hands over
// the data when the paste asks for it, so board has to outlive the keystroke.
TEST_F(DesktopTest, CommandVPastesIntoTheTargetAsControlV) {
  auto board = make_pasteboard();
  ASSERT_TRUE(board);
  const std::string text = "pasted by tavik";
  ASSERT_TRUE((*board)->write({{std::string(pasteboard_type::kPlainText),
                                std::vector<std::uint8_t>(text.begin(), text.end())}}));
  TargetWindow target("paste-target");
  EXPECT_EQ(workspace->activate(target.pid()), ActivationResult::Activated);
  // The keystroke goes to whichever window has the focus, so the test stops here if the target
  // never got it.
  ASSERT_TRUE(target.recorded("focus in"));
  ASSERT_TRUE(input->is_trusted());

  // The user still holds Alt from a hotkey: the keystroke carries Control alone.
  target.xdotool({"keydown", "alt"});
  // Another process pressed the key, so the state is polled. Without this wait the keystroke might
  // be posted before Alt counts as held, and the case would not be tested.
  EXPECT_TRUE(eventually([&] { return input->modifier_flags() == modifier::kOption; }));
  const KeyEvent command_v[] = {{Key::V, true, modifier::kCommand},
                                {Key::V, false, modifier::kCommand}};
  ASSERT_TRUE(input->post_key_events(command_v));
  EXPECT_TRUE(target.recorded("text " + text));
  // The number is the X modifier state. If the held Alt leaked through as Mod1 (8), the line would
  // read 4 + 8 = 12.
  EXPECT_TRUE(target.recorded("key v 4")) << "v with Control (0x4) and nothing else";
  EXPECT_EQ(input->modifier_flags(), modifier::kOption) << "the held key is put back";
  // Held keys belong to the server, not to this test. Left down, Alt would spoil later tests that
  // wait for a state of 0.
  target.xdotool({"keyup", "alt"});
  EXPECT_TRUE(eventually([&] { return input->modifier_flags() == 0; }));
}

TEST_F(DesktopTest, ModifierStateAndPressCounter) {
  TargetWindow target("keys");
  target.activate_with_xdotool();
  struct Case {
    const char* key;
    std::uint32_t flag;
  };
  // Command is read from the Super key here, although a posted Command goes out as Control. The
  // flags are compared for equality, so each key must be released before the next is pressed.
  for (const Case& c : {Case{"shift", modifier::kShift}, Case{"ctrl", modifier::kControl},
                        Case{"alt", modifier::kOption}, Case{"super", modifier::kCommand}}) {
    SCOPED_TRACE(c.key);
    target.xdotool({"keydown", c.key});
    EXPECT_TRUE(eventually([&] { return input->modifier_flags() == c.flag; }));
    target.xdotool({"keyup", c.key});
    EXPECT_TRUE(eventually([&] { return input->modifier_flags() == 0; }));
  }
  // Only growth is checked, not a count. An empty optional compares less than any number, so a
  // failed later reading cannot pass for an increase.
  std::optional<std::uint64_t> before = input->input_press_count();
  ASSERT_TRUE(before);
  target.xdotool({"key", "a"});
  EXPECT_TRUE(eventually([&] { return input->input_press_count() > before; }));
  // Read again so that the key press above cannot satisfy the check for the click.
  before = input->input_press_count();
  target.xdotool({"click", "1"});
  EXPECT_TRUE(eventually([&] { return input->input_press_count() > before; }));
}

TEST_F(DesktopTest, WindowListAndScreens) {
  // Unlike gdk_init, this returns false when no display can be opened, so the test fails here and
  // the process goes on.
  ASSERT_TRUE(gdk_init_check(nullptr, nullptr));
  auto screens = make_screens();
  TargetWindow dock("dock", {"--type", "dock", "--geometry", "1280x40+0+0", "--strut-top", "40"});
  TargetWindow back("back", {"--geometry", "300x200+100+150"});
  // The three ordinary windows do not overlap: back spans x 100 to 400, front 600 to 800 and above
  // 900 to 1050. Their order in the list must come from the stacking, not from one covering
  // another.
  TargetWindow front("front", {"--geometry", "200x100+600+300"});
  TargetWindow above("above", {"--geometry", "150x80+900+500", "--keep-above"});
  front.activate_with_xdotool();
  auto entry_of = [&](const std::vector<WindowListEntry>& list, pid_t pid) {
    return std::find_if(list.begin(), list.end(), [&](auto& e) { return e.owner_pid == pid; });
  };
  // Holds the last reading, so the order, layers and bounds below all come from one snapshot. The
  // wait also guarantees that each entry_of below finds an entry and may be dereferenced.
  std::optional<std::vector<WindowListEntry>> list;
  ASSERT_TRUE(eventually([&] {
    list = screens->window_list();
    return list && entry_of(*list, dock.pid()) != list->end() &&
           entry_of(*list, back.pid()) != list->end() &&
           entry_of(*list, front.pid()) != list->end() &&
           entry_of(*list, above.pid()) != list->end();
  }));
  // These are positions in the same vector, so a smaller one is nearer the front.
  EXPECT_LT(entry_of(*list, front.pid()), entry_of(*list, back.pid())) << "front to back";
  // The window kept above comes first although front was activated last.
  EXPECT_LT(entry_of(*list, above.pid()), entry_of(*list, front.pid()));
  EXPECT_EQ(entry_of(*list, dock.pid())->layer, 20);
  EXPECT_EQ(entry_of(*list, above.pid())->layer, 3);
  EXPECT_EQ(entry_of(*list, back.pid())->layer, 0);
  // The frame, decorations included, at the position asked for.
  FloatRect bounds = entry_of(*list, back.pid())->bounds;
  EXPECT_EQ(bounds.x, 100);
  EXPECT_EQ(bounds.y, 150);
  // The size asked for is that of the content. A theme may have no side borders, so the width may
  // stay 300, but a title bar must make the frame taller than 200.
  EXPECT_GE(bounds.width, 300);
  EXPECT_GT(bounds.height, 200);
  EXPECT_EQ(front_window_of(*list, back.pid()), bounds);
  EXPECT_EQ(front_window_of(*list, dock.pid()), std::nullopt) << "a dock is no front window";

  std::vector<Screen> all = screens->screens();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].frame, (FloatRect{0, 0, 1280, 800}));
  // The window manager works out the free area after the dock is mapped, hence the polling. A
  // strut of 40 on a screen 800 high leaves 760.
  EXPECT_TRUE(eventually([&] {
    return screens->screens()[0].work_area == FloatRect{0, 40, 1280, 760};
  })) << "the dock's strut leaves the rest";
  // The last use of screens: the queries object below takes it over and leaves this pointer null.
  EXPECT_EQ(screens->main_screen(), 0u);

  // The launcher's questions, in the same coordinates.
  WindowListScreenQueries queries(std::move(screens), make_workspace());
  const ScreenRect work{0, 40, 1280, 760};
  EXPECT_EQ(queries.window_rect_for_target(back.pid()),
            (ScreenRect{100, 150, static_cast<std::uint32_t>(bounds.width),
                        static_cast<std::uint32_t>(bounds.height)}));
  // Pid 0 names no window and so has no rectangle, while the work area query below accepts it and
  // falls back to the application in front.
  EXPECT_EQ(queries.window_rect_for_target(0), std::nullopt);
  EXPECT_EQ(queries.window_rect_for_target(getpid()), std::nullopt);
  EXPECT_EQ(queries.monitor_work_area_for_target(back.pid()), work);
  // No process: the application in front decides.
  EXPECT_EQ(queries.monitor_work_area_for_target(0), work);
  EXPECT_EQ(queries.monitor_work_area_for_target(dock.pid()), std::nullopt)
      << "a dock has no front window";
  EXPECT_EQ(queries.fallback_monitor_work_area(), work);
  // Starts out as a real area, so the empty result must have been written by the thread; join
  // makes it readable here.
  std::optional<ScreenRect> elsewhere = work;
  std::thread([&] { elsewhere = queries.fallback_monitor_work_area(); }).join();
  EXPECT_EQ(elsewhere, std::nullopt) << "main thread only";
}

// A window that is gone by the time it is asked about (it closed between
// the listing and the question) gives no answer and no lasting error.
TEST_F(DesktopTest, AWindowThatIsGoneGivesNoAnswer) {
  auto connection = thread_connection();
  ASSERT_TRUE(connection);
  Connection& c = **connection;
  Window gone = XCreateSimpleWindow(c.display(), c.root(), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(c.display(), gone);
  // Makes the server carry out the destruction first, so that the number certainly names no window
  // when the questions come.
  XSync(c.display(), False);
  EXPECT_EQ(window_info(c, gone), std::nullopt);
  EXPECT_EQ(app_id(app_identity(c, gone, 0)), std::nullopt);
  {
    // Without a handler Xlib ends the process on a protocol error. XChangeProperty has no reply
    // and returns before its error arrives, so trap.ok() must wait for the server to give the
    // right answer.
    ErrorTrap trap(c.display());
    XChangeProperty(c.display(), gone, c.atom("_TAVIK_PROBE"), XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("x"), 1);
    EXPECT_FALSE(trap.ok());
  }
  ErrorTrap after(c.display());
  // Openbox keeps this property on the root window, so the request must succeed on the very
  // connection that has just seen an error.
  EXPECT_TRUE(c.get_window_property(c.root(), "_NET_SUPPORTING_WM_CHECK"));
  EXPECT_TRUE(after.ok()) << "the earlier failure stays with its own trap";
}

}  // namespace
}  // namespace tavik::platform::x11
