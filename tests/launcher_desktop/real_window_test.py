#!/usr/bin/python3
"""The launcher as its user sees it: the tavik program in its own WebKitGTK
window, looked at through screenshots of the X server and driven through its
accessibility tree.

    real_window_test.py TAVIK TARGET_WINDOW [--compositor]
        (inside tests/desktop/harness.sh)

With --compositor, xcompmgr runs. Either way a coloured window lies behind
everything, and what the windows' pages do not draw shows what lies behind
them (without a compositor, and with one that draws in software as here, the
windows are shaped to the page's panels); every pixel outside the palette
must look as it did when the launcher first came up, whatever opened and
closed in between.
"""
import ctypes
import fnmatch
import glob
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Atspi, GdkPixbuf  # noqa: E402

TAVIK, TARGET = sys.argv[1], sys.argv[2]
COMPOSITOR = "--compositor" in sys.argv[3:]
T = os.environ["TAVIK_DESKTOP_TMP"]
ENV = dict(os.environ, XDG_DATA_HOME=f"{T}/data", XDG_CONFIG_HOME=f"{T}/config",
           XDG_RUNTIME_DIR=f"{T}/run")
os.makedirs(ENV["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
for d in ("XDG_DATA_HOME", "XDG_CONFIG_HOME"):
    os.makedirs(ENV[d], exist_ok=True)

processes = []
failures = []


def start(args, **kw):
    p = subprocess.Popen(args, env=ENV, **kw)
    processes.append(p)
    return p


def stop_all():
    for p in reversed(processes):
        if p.poll() is None:
            p.terminate()
    for p in reversed(processes):
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()


class Failed(Exception):
    pass


def wait_for(what, seconds, condition, interval=0.05, explain=None):
    """Polls condition until it holds, at most seconds; its last value is returned.
    On failure explain(), when given, tells what the last poll saw."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            seen = f": {explain()}" if explain else ""
            raise Failed(f"{what} (not within {seconds}s){seen}")
        time.sleep(interval)


def run(*args, check=True):
    return subprocess.run(args, env=ENV, check=check, capture_output=True, text=True).stdout


def key(*keys):
    run("xdotool", "key", "--clearmodifiers", *keys)


def type_text(text):
    run("xdotool", "type", "--delay", "20", text)


# --- X windows ---------------------------------------------------------------

def active_window():
    out = run("xprop", "-root", "_NET_ACTIVE_WINDOW", check=False)
    try:
        return int(out.split()[-1], 16)
    except (IndexError, ValueError):
        return 0


def launcher_xid():
    out = run("xdotool", "search", "--pid", str(tavik.pid), "--name", "^tavik$", check=False)
    for line in out.split():
        role = run("xprop", "-id", line, "WM_WINDOW_ROLE", check=False)
        if '"main"' in role:
            return int(line)
    return 0


def capturing():
    """The program's clipboard monitor runs: it takes the clipboard as it finds
    it when it starts, so a copy made before is never captured."""
    for task in glob.glob(f"/proc/{tavik.pid}/task/*/comm"):
        try:
            if open(task).read().strip() == "clip-monitor":
                return True
        except OSError:
            pass
    return False


def viewable(xid):
    return "IsViewable" in run("xwininfo", "-id", str(xid), check=False)


def launcher_up():
    xid = launcher_xid()
    return xid and viewable(xid) and active_window() == xid


def launcher_down():
    xid = launcher_xid()
    return xid and not viewable(xid)


# --- the accessibility tree --------------------------------------------------

def application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "tavik":
            return app
    return None


def nodes(root, role=None, name=None, showing=True):
    """Nodes below root with this role name and an accessible name matching a pattern."""
    found = []

    def matches(n):
        if role is not None and n.get_role_name() != role:
            return False
        if name is not None and not fnmatch.fnmatchcase(n.get_name() or "", name):
            return False
        if showing and not n.get_state_set().contains(Atspi.StateType.SHOWING):
            return False
        return True

    def walk(n, depth):
        if n is None or depth > 40:
            return
        try:
            if matches(n):
                found.append(n)
            for i in range(n.get_child_count()):
                walk(n.get_child_at_index(i), depth + 1)
        except gi.repository.GLib.GError:
            pass  # a node that went away while being read

    walk(root, 0)
    return found


def launcher_document():
    app = application()
    if app is None:
        return None
    for frame in nodes(app, role="frame", name="tavik"):
        docs = nodes(frame, role="document web")
        if docs:
            return docs[0]
    return None


def find(role, name, within=None):
    def look():
        root = within or launcher_document()
        found = nodes(root, role, name) if root is not None else []
        return found[0] if found else None

    return wait_for(f"the {role} '{name}' is shown", 10, look)


def gone(role, name):
    root = launcher_document()
    return root is not None and not nodes(root, role, name)


def box(node):
    e = node.get_extents(Atspi.CoordType.SCREEN)
    return (e.x, e.y, e.width, e.height)


def press(node):
    node.get_action_iface().do_action(0)


def click(node, button=1, repeat=1):
    x, y, w, h = box(node)
    run("xdotool", "mousemove", str(x + min(40, w // 2)), str(y + h // 2), "click",
        "--repeat", str(repeat), "--delay", "60", str(button))


def park_pointer():
    # Away from every control, so no hover or tooltip changes the picture.
    run("xdotool", "mousemove", "1", "1")


def field_text(node):
    t = node.get_text_iface()
    return t.get_text(0, t.get_character_count()) if t else ""


def search_field():
    return find("combo box", "Search")


def typed_into_search(text, what):
    """Types text and waits until the search field holds exactly it."""
    type_text(text)
    wait_for(what, 15, lambda: field_text(search_field()) == text,
             explain=lambda: f"it holds {field_text(search_field())!r}")


def palette():
    return find("landmark", "tavik launcher")


# --- screenshots --------------------------------------------------------------

class Shot:
    def __init__(self, path):
        self.path = path
        self.ox = self.oy = 0  # where the picture's top-left corner lies on the screen
        self.pb = GdkPixbuf.Pixbuf.new_from_file(path)
        self.w, self.h = self.pb.get_width(), self.pb.get_height()
        self.n = self.pb.get_n_channels()
        self.stride = self.pb.get_rowstride()
        self.px = self.pb.get_pixels()

    def at(self, x, y):
        o = y * self.stride + x * self.n
        return tuple(self.px[o:o + 3])


shot_count = 0


def screenshot(tag, window=None):
    """The screen as the user sees it; with a compositor, the launcher
    window's own picture, which does not depend on what lies behind it."""
    global shot_count
    shot_count += 1
    path = f"{T}/shot-{shot_count:02d}-{tag}.png"
    if window is not None and COMPOSITOR:
        run("import", "-window", str(launcher_xid()), path)
        shot = Shot(path)
        shot.ox, shot.oy = window[0], window[1]
    else:
        run("import", "-window", "root", path)
        shot = Shot(path)
    return shot


def outside_differences(a, b, hole, tolerance=3):
    """Pixels of two window shots (window box, shot) outside hole that differ.

    The hole is the palette, relative to the window; both windows have one size."""
    (wa, pa), (wb, pb) = a, b
    hx, hy, hw, hh = hole
    w = wa[2]
    count = 0
    first = None
    for y in range(wa[3]):
        ya, yb = wa[1] - pa.oy + y, wb[1] - pb.oy + y
        xa, xb = wa[0] - pa.ox, wb[0] - pb.ox
        if not (0 <= ya < pa.h and 0 <= yb < pb.h and 0 <= xa and 0 <= xb
                and xa + w <= pa.w and xb + w <= pb.w):
            continue
        ra = pa.px[ya * pa.stride + xa * pa.n:ya * pa.stride + (xa + w) * pa.n]
        rb = pb.px[yb * pb.stride + xb * pb.n:yb * pb.stride + (xb + w) * pb.n]
        if ra == rb:
            continue
        inside = hy <= y < hy + hh
        for x in range(w):
            if inside and hx <= x < hx + hw:
                continue
            oa, ob = x * pa.n, x * pb.n
            if any(abs(ra[oa + c] - rb[ob + c]) > tolerance for c in range(3)):
                count += 1
                if first is None:
                    first = (x, y, tuple(ra[oa:oa + 3]), tuple(rb[ob:ob + 3]))
    return count, first


def settled_shot(tag, window):
    """A shot of the window once two in a row agree (the entrance motion has ended)."""
    last = [screenshot(tag, window)]

    def same():
        shot = screenshot(tag, window)
        equal = shot.px == last[0].px
        last[0] = shot
        return equal

    wait_for(f"the screen settles ({tag})", 10, same, interval=0.1)
    return last[0]


def window_box():
    out = run("xwininfo", "-id", str(launcher_xid()))
    get = {k.strip(): v.strip() for k, v in (l.split(":", 1) for l in out.splitlines() if ":" in l)}
    return (int(get["Absolute upper-left X"]), int(get["Absolute upper-left Y"]),
            int(get["Width"]), int(get["Height"]))


def reference():
    """The launcher as it first looks: its window, its palette and a settled shot."""
    park_pointer()
    find("list box", "History")
    window = window_box()
    x, y, w, h = box(palette())

    # The page is in the tree well before its first frame is on the screen
    # (on a new machine the renderer first compiles its shaders): a picture of
    # the bare window is no reference. The header's ground, away from every
    # control, is lit once the palette is drawn.
    def drawn():
        shot = screenshot("reference", window)
        return min(shot.at(x + w // 2 - shot.ox, y + 6 - shot.oy)) > 200

    wait_for("the palette is on the screen", 30, drawn, interval=0.1)
    return window, (x - window[0], y - window[1], w, h), settled_shot("reference", window)


def expect_clean(tag, ref):
    """Waits (bounded) until the window outside the palette looks as in the reference."""
    window, (hx, hy, hw, hh), before = ref
    # The palette's own antialiased rim may lie a fraction of a pixel apart
    # in two pictures (a busy compositor can leave an entrance's last frame
    # for later): it is left out with the palette. What a closed overlay
    # leaves behind is far larger than this ring.
    rim = 2
    hole = (hx - rim, hy - rim, hw + 2 * rim, hh + 2 * rim)
    result = {}

    def clean():
        now = window_box()
        if now[2:] != window[2:]:
            result.update(count="?", first=f"the window is {now}", path="")
            return False
        shot = screenshot(tag, now)
        count, first = outside_differences((window, before), (now, shot), hole)
        result.update(count=count, first=first, path=shot.path)
        return count == 0

    wait_for(f"{tag}: pixels outside the palette are as before", 8, clean, interval=0.2,
             explain=lambda: f"{result['count']} pixels differ, first {result['first']}, "
                             f"see {result['path']} against {before.path}")


def show_launcher():
    if launcher_up():
        return
    # Shown over the same window each time, the launcher comes up at the same place.
    run("xdotool", "windowactivate", str(editor), check=False)
    wait_for("the editor is active", 10, lambda: active_window() == editor)
    key("super+shift+space")
    wait_for("the launcher came up with the keyboard", 10, launcher_up)


def hide_launcher():
    key("super+shift+space")
    wait_for("the launcher went down", 10, launcher_down)


def zero_length_chord(*names):
    """Presses the keys and releases them in one request, with no time between,
    as a macro key or a remapped shortcut sends a chord."""
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    dpy = x11.XOpenDisplay(None)
    if not dpy:
        raise Failed("cannot open the display for a chord")
    codes = [x11.XKeysymToKeycode(dpy, x11.XStringToKeysym(n.encode())) for n in names]
    for code in codes:
        xtst.XTestFakeKeyEvent(dpy, code, 1, 0)
    for code in reversed(codes):
        xtst.XTestFakeKeyEvent(dpy, code, 0, 0)
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)


# --- the cases -------------------------------------------------------------------

BACKDROP = """
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
w = Gtk.Window(title="backdrop")
w.set_decorated(False)
w.move(0, 0)
w.set_default_size(int(sys.argv[1]), int(sys.argv[2]))
css = Gtk.CssProvider()
css.load_from_data(b"window { background: rgb(250, 0, 250); }")
w.get_style_context().add_provider(css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
w.show_all()
Gtk.main()
"""
BEHIND = (250, 0, 250)


def screen_size():
    out = run("xwininfo", "-root")
    get = {k.strip(): v.strip() for k, v in (l.split(":", 1) for l in out.splitlines() if ":" in l)}
    return int(get["Width"]), int(get["Height"])


def root_shot(tag):
    """The whole screen once two shots in a row agree."""
    last = [None]

    def same():
        shot = screenshot(tag)
        equal = last[0] is not None and shot.px == last[0].px
        last[0] = shot
        return equal

    wait_for(f"the screen settles ({tag})", 10, same, interval=0.1)
    return last[0]


def beside_panel(window, panel, rim=3):
    """The screen points of the window outside its panel (and its rim), on a 4 px grid."""
    wx, wy, ww, wh = window
    px, py, pw, ph = panel
    for y in range(wy, wy + wh, 4):
        for x in range(wx, wx + ww, 4):
            if px - rim <= x < px + pw + rim and py - rim <= y < py + ph + rim:
                continue
            yield x, y


def expect_behind_shows(tag, behind, window, panel):
    """Around the panel, the window shows the backdrop where it lay behind it
    (the editor's frame, which changes with the focus, is left out)."""
    points = [(x, y) for x, y in beside_panel(window, panel) if behind.at(x, y) == BEHIND]
    if len(points) < 1000:
        raise Failed(f"{tag}: the backdrop does not lie behind the window ({len(points)} points)")
    result = {}

    def shows():
        now = screenshot(tag)
        wrong = [(x, y, now.at(x, y)) for x, y in points
                 if any(abs(a - b) > 3 for a, b in zip(now.at(x, y), BEHIND))]
        result.update(count=len(wrong), first=wrong[:1], path=now.path)
        return not wrong

    wait_for(f"{tag}: what lies behind shows around the panel", 10, shows, interval=0.2,
             explain=lambda: f"{result['count']} of {len(points)} points of {window} differ, "
                             f"first {result['first']}, see {result['path']}")


def settings_xid():
    out = run("xdotool", "search", "--pid", str(tavik.pid), "--name", ".", check=False)
    for line in out.split():
        if '"settings"' in run("xprop", "-id", line, "WM_WINDOW_ROLE", check=False):
            return int(line)
    return 0


def window_box_of(xid):
    out = run("xwininfo", "-id", str(xid))
    get = {k.strip(): v.strip() for k, v in (l.split(":", 1) for l in out.splitlines() if ":" in l)}
    return (int(get["Absolute upper-left X"]), int(get["Absolute upper-left Y"]),
            int(get["Width"]), int(get["Height"]))


def behind_the_windows():
    """The launcher covers only its palette."""
    try:
        hide_launcher()
        park_pointer()
        behind = root_shot("behind")
        show_launcher()
        ref = reference()
        window, (hx, hy, hw, hh), _ = ref
        expect_behind_shows("the launcher", behind, window, (window[0] + hx, window[1] + hy, hw, hh))
        print("ok   around the palette the windows behind show")
    except Failed as e:
        failures.append(f"behind the windows: {e}")
        print(f"FAIL behind the windows: {e}")
    show_launcher()


def presses_beside_the_panels():
    """A press on the launcher's transparent area still reaches the launcher.
    (Late: the launcher's place is followed over the editor before.)"""
    try:
        show_launcher()
        find("list box", "History")
        window = window_box()
        # With the large preview open, a press on the transparent area closes
        # the preview alone; the next one hides the launcher.
        open_preview()
        corner = (window[0] + 6, window[1] + 6)
        run("xdotool", "mousemove", str(corner[0]), str(corner[1]), "click", "1")
        wait_for("the press beside the preview closed it", 10, lambda: gone("landmark", "Preview"))
        if not launcher_up():
            raise Failed("the press beside the preview hid the launcher")
        run("xdotool", "click", "1")
        wait_for("the second press hid the launcher", 10, launcher_down)
        print("ok   presses on the transparent area reach the launcher")
    except Failed as e:
        failures.append(f"presses beside the panels: {e}")
        print(f"FAIL presses beside the panels: {e}")


def behind_the_settings_window():
    """The settings window covers only its panel. (Last: the launcher's place
    is followed over the editor before.)"""
    try:
        if launcher_up():
            hide_launcher()
        park_pointer()
        behind = root_shot("behind")
        show_launcher()
        find("list box", "History")
        key("ctrl+comma")
        wait_for("the settings window came up", 15, lambda: settings_xid() and viewable(settings_xid()))
        sw = window_box_of(settings_xid())
        # The panel sits centred, 48 px in at the sides and 50 px above and below.
        panel = (sw[0] + 48, sw[1] + 50, sw[2] - 96, sw[3] - 100)
        park_pointer()
        try:
            expect_behind_shows("the settings window", behind, sw, panel)
        finally:
            key("Escape")
            wait_for("the settings window closed", 10, lambda: not viewable(settings_xid()))
        print("ok   around the settings panel the windows behind show")
    except Failed as e:
        failures.append(f"behind the settings window: {e}")
        print(f"FAIL behind the settings window: {e}")

def copy_texts(texts):
    """Copies each text with xclip and waits until the launcher's list has it."""
    for text in texts:
        owner = start(["xclip", "-selection", "clipboard", "-quiet"], stdin=subprocess.PIPE,
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        owner.stdin.write(text.encode())
        owner.stdin.close()
        wait_for(f"'{text}' was captured", 10, lambda: captured(text))
        owner.terminate()
        owner.wait()


def captured(text):
    db = f"{ENV['XDG_DATA_HOME']}/app.tavik/app.db"
    if not os.path.exists(db):
        return False
    quoted = "'" + text.replace("'", "''") + "'"
    query = f"SELECT count(*) FROM clipboard_items WHERE text_content = {quoted}"
    out = subprocess.run(["sqlite3", "-readonly", db, query], capture_output=True, text=True).stdout.strip()
    return out not in ("", "0")


def open_preview():
    key("shift+space")
    find("landmark", "Preview")


def close_preview():
    key("Escape")
    wait_for("the large preview closed", 15, lambda: gone("landmark", "Preview"))


def open_row_menu():
    rows = nodes(find("list box", "History"), role="list item")
    click(rows[1], button=3)
    find("menu", "Item actions")


def close_row_menu():
    key("Escape")
    wait_for("the row menu closed", 15, lambda: gone("menu", "Item actions"))


def open_snippet_dialog():
    press(find("toggle button", "Snippets"))
    press(find("push button", "Add snippet"))
    find("dialog", "New snippet")


def close_snippet_dialog():
    key("Escape")
    wait_for("the snippet dialog closed", 15, lambda: gone("dialog", "New snippet"))
    press(find("toggle button", "History"))
    find("list box", "History")


def open_shelf():
    key("ctrl+d")
    find("list box", "Shelf")


def close_shelf():
    # The shelf handed the keyboard back to the editor: its close button unpins it.
    press(find("push button", "Close shelf"))
    unpinned()


def unpinned():
    wait_for("the shelf was closed", 10, lambda: gone("list box", "Shelf") or launcher_down())
    show_launcher()
    find("list box", "History")


def painting_cases():
    cases = [
        ("large preview", open_preview, close_preview),
        ("row menu", open_row_menu, close_row_menu),
        ("snippet dialog", open_snippet_dialog, close_snippet_dialog),
        ("shelf", open_shelf, close_shelf),
    ]
    for name, opened, closed in cases:
        try:
            ref = reference()
            opened()
            closed()
            park_pointer()
            expect_clean(f"after the {name}", ref)
            print(f"ok   painting after the {name}")
        except Failed as e:
            failures.append(f"painting after the {name}: {e}")
            print(f"FAIL painting after the {name}: {e}")
            show_launcher()
    try:
        ref = reference()
        for _ in range(10):
            hide_launcher()
            show_launcher()
        park_pointer()
        expect_clean("after ten show and hide cycles", ref)
        print("ok   painting after ten show and hide cycles")
    except Failed as e:
        failures.append(f"painting after ten show and hide cycles: {e}")
        print(f"FAIL painting after ten show and hide cycles: {e}")


def shelf_first_show():
    """The shelf is drawn at its first show, at its pinned size."""
    key("ctrl+d")
    find("list box", "Shelf")

    def drawn():
        x, y, w, h = box(palette())
        if (w, h) != (340, 640):
            return False
        shot = screenshot("shelf")
        ground = shot.at(x + w // 2, y + 6)  # the header's ground, away from every control
        ink = sum(1 for yy in range(y + 60, y + 300, 3) for xx in range(x, x + w, 3)
                  if max(shot.at(xx, yy)) < 110)  # dark pixels: the rows' text
        return min(ground) > 200 and ink > 50

    try:
        wait_for("the shelf window has its pinned size", 10, lambda: window_box()[2:] == (340, 640))
        wait_for("the shelf is drawn at 340 by 640 with its ground and its rows", 15, drawn, 0.2)
        print("ok   the shelf is drawn at its first show")
    except Failed as e:
        failures.append(f"shelf first show: {e}")
        print(f"FAIL shelf first show: {e}")
    press(find("push button", "Close shelf"))
    unpinned()


def placement_after_shelf():
    """Shown over the same window, the launcher takes the same rectangle before
    and after the shelf, whichever way the shelf was closed."""
    def by_close_button():
        press(find("push button", "Close shelf"))
        wait_for("the shelf went down", 10, launcher_down)
        show_launcher()

    def by_hotkey():
        # While pinned the hotkey turns the shelf back into the launcher.
        key("super+shift+space")
        wait_for("the shelf went back to the launcher", 10,
                 lambda: gone("list box", "Shelf") and launcher_up())

    cases = [("closed with its close button", by_close_button),
             ("closed with the launch hotkey", by_hotkey)]
    # Earlier cases opened the shelf too: the launcher's first rectangle is the one it keeps.
    before = first_box
    for name, close in cases:
        try:
            open_shelf()
            wait_for("the window took the shelf's size", 10, lambda: window_box()[2:] == (340, 640))
            close()
            find("list box", "History")
            for showing in ("at once", "after another hide and show"):
                wait_for(f"the launcher is back at {before} {showing}", 5,
                         lambda: window_box() == before,
                         explain=lambda: f"it is at {window_box()}")
                hide_launcher()
                show_launcher()
            print(f"ok   the launcher keeps its place after the shelf {name}")
        except Failed as e:
            failures.append(f"placement after the shelf {name}: {e}")
            print(f"FAIL placement after the shelf {name}: {e}")
            show_launcher()


def keys_after_snippet_dialog():
    """Typing reaches the search field after a snippet is saved in the dialog."""
    def create_by_keys():
        open_snippet_dialog()
        type_text("Greeting")
        key("Tab")
        type_text("Hello there")
        key("ctrl+Return")
        wait_for("the dialog closed", 15, lambda: gone("dialog", "New snippet"))

    def edit_and_save_by_button():
        find("list item", "*Greeting*")
        open_preview()
        key("e")
        find("dialog", "Edit snippet")
        type_text(" again")
        click(find("push button", "Save*"))
        wait_for("the dialog closed", 15, lambda: gone("dialog", "Edit snippet"))

    def edit_and_save_by_keys():
        open_preview()
        key("e")
        find("dialog", "Edit snippet")
        type_text("!")
        key("ctrl+Return")
        wait_for("the dialog closed", 15, lambda: gone("dialog", "Edit snippet"))

    cases = [
        ("creating a snippet, saved with Ctrl+Enter", create_by_keys),
        ("editing a snippet, saved with the Save button", edit_and_save_by_button),
        ("editing a snippet, saved with Ctrl+Enter", edit_and_save_by_keys),
    ]
    for name, steps in cases:
        try:
            steps()
            typed_into_search("gre", "the typed letters reach the search field")
            key("Escape")  # the launcher still hears its keys: Escape hides it
            wait_for("Escape hides the launcher", 15, launcher_down)
            print(f"ok   keys work after {name}")
        except Failed as e:
            failures.append(f"keys after {name}: {e}")
            print(f"FAIL keys after {name}: {e}")
        show_launcher()
        press(find("toggle button", "Snippets"))
        find("list box", "Snippets")


def edit_menu_keeps_palette():
    """The search field's editing menu opens over the palette, which stays drawn
    while it is open; closed, it gives the keyboard back to the field."""
    def menu_items():
        app = application()
        return [n.get_name() for n in nodes(app, role="menu item")] if app is not None else []

    def right_click():
        click(search_field(), button=3)

    cases = [
        ("a right click", right_click),
        ("the Menu key", lambda: key("Menu")),
        ("Shift+F10", lambda: key("shift+F10")),
    ]
    for name, open_menu in cases:
        try:
            show_launcher()
            window = window_box()
            x, y, w, h = box(palette())
            open_menu()
            wait_for(f"{name} opened the field's editing menu", 10, lambda: "Paste" in menu_items())

            def lit():
                # The header's ground, away from every control and from the menu.
                shot = screenshot("edit-menu", window)
                return min(shot.at(x + w // 2 - shot.ox, y + 6 - shot.oy)) > 200

            # Drawn on end while the menu is open, not only at first: the page
            # blanks it a moment after the menu takes the keyboard.
            seen = []

            def lit_for_a_while():
                seen.append(lit())
                return len(seen) >= 8 and all(seen[-8:])

            wait_for("the palette is drawn while the menu is open", 10, lit_for_a_while,
                     interval=0.1,
                     explain=lambda: f"the palette went blank under the menu "
                                     f"({seen.count(False)} of {len(seen)} shots)")
            if not launcher_up() and not viewable(launcher_xid()):
                raise Failed("the launcher hid while the menu was open")
            key("Escape")
            wait_for("Escape closed the menu", 10, lambda: "Paste" not in menu_items())
            wait_for("the launcher is still up", 10, launcher_up)
            typed_into_search("abc", "typing after the menu reaches the search field")
            print(f"ok   the editing menu opened by {name} leaves the palette in place")
        except Failed as e:
            failures.append(f"editing menu by {name}: {e}")
            print(f"FAIL editing menu by {name}: {e}")
            key("Escape")
        if launcher_up():
            hide_launcher()
    show_launcher()


def keys_after_quick_hotkey():
    """The first key typed reaches the search field after the launch hotkey came
    as a zero-length chord, whichever way the chord went."""
    chord = ("Super_L", "Shift_L", "space")

    def editor_in_front():
        run("xdotool", "windowactivate", str(editor), check=False)
        wait_for("the editor is active", 10, lambda: active_window() == editor)

    def hidden_by_chord():
        show_launcher()
        zero_length_chord(*chord)
        wait_for("the quick chord hid the launcher", 10, launcher_down)

    def shown_by_chord():
        editor_in_front()
        zero_length_chord(*chord)
        wait_for("the quick chord showed the launcher", 10, launcher_up)

    cases = [
        ("hidden by a quick chord, shown by the hotkey", [hidden_by_chord, show_launcher]),
        ("shown by a quick chord", [shown_by_chord]),
        ("hidden and shown by quick chords", [hidden_by_chord, shown_by_chord]),
    ]
    for name, steps in cases:
        try:
            for step in steps:
                step()
            wait_for("the search field is empty", 10, lambda: field_text(search_field()) == "")
            typed_into_search("qzebra", "every typed letter reaches the search field")
            print(f"ok   typing after the launcher was {name}")
        except Failed as e:
            failures.append(f"typing after the launcher was {name}: {e}")
            print(f"FAIL typing after the launcher was {name}: {e}")
        if launcher_up():
            key("Escape")
            wait_for("Escape hides the launcher", 15, launcher_down)
    show_launcher()


def double_click_pastes_once():
    """A double click on a row pastes once into the window that had the focus."""
    try:
        hide_launcher()
        run("xdotool", "windowactivate", str(editor), check=False)
        wait_for("the editor is active", 10, lambda: active_window() == editor)
        show_launcher()
        start = os.path.getsize(f"{T}/editor.rec")

        def since_click():
            with open(f"{T}/editor.rec") as f:
                f.seek(start)
                return [l.rstrip("\n") for l in f]

        def pasted():
            lines = [l for l in since_click() if l.startswith("text ")]
            return lines and lines[-1]

        row = find("list item", "*https://example.com/page*")
        click(row, repeat=2)
        wait_for("the launcher hid after the paste", 10, launcher_down)
        wait_for("the editor has the focus again", 10, lambda: active_window() == editor)
        wait_for("the editor received the paste", 10, pasted)
        # A second paste of the same double click would have been asked for
        # before the first arrived, and the program serves its requests in
        # order: once the launch hotkey has shown and hidden the launcher after
        # it, every Control+V the program sent has reached the X server. A key
        # of our own typed then reaches the editor after all of them.
        show_launcher()
        hide_launcher()
        wait_for("the editor has the focus back", 10, lambda: active_window() == editor)
        key("F9")
        wait_for("the editor received a key typed after the paste", 10,
                 lambda: any(l.startswith("key F9 ") for l in since_click()))
        pastes = [l for l in since_click()
                  if l.startswith("key v ") and int(l.split()[2], 16) & 0x4]
        if len(pastes) != 1 or pasted() != "text https://example.com/page":
            raise Failed(f"the editor saw {len(pastes)} Control+V and holds {pasted()!r}, "
                         "not the item pasted once")
        print("ok   a double click pastes once into the editor")
    except Failed as e:
        failures.append(f"double click: {e}")
        print(f"FAIL double click: {e}")


def glyphs_rendered():
    """Japanese and Chinese rows are drawn as glyphs, in the faces the stylesheet names."""
    # The faces that the font stacks name for these languages are installed and
    # hold every character shown (the shelf's hint has the wave dash too).
    for family, sample in (("Noto Sans CJK JP", "日本語のテキストです〜"), ("Noto Sans CJK SC", "中文文本内容")):
        chars = ",".join(f"{ord(c):x}" for c in sample)
        if not run("fc-list", f"{family}:charset={chars}", "family").strip():
            failures.append(f"{family} is not installed or lacks some of {sample}")
            print(f"FAIL {family} is not installed or lacks some of {sample}")
        else:
            print(f"ok   {family} holds {sample}")
    for sample in ("日本語のテキストです", "中文文本内容"):
        try:
            x, y, w, h = box(find("list item", f"*{sample}*"))
            seen = [0]

            # A missing glyph is drawn as the same hollow box again and again:
            # a few distinct pixel columns. Real glyphs give many. The row is
            # in the tree a moment before its frame reaches the screen.
            def glyphs():
                shot = screenshot("glyphs")
                cols = set()
                for xx in range(x + 50, x + w - 90):
                    cols.add(tuple(max(shot.at(xx, yy)) < 140 for yy in range(y + 8, y + h - 8)))
                seen[0] = len(cols)
                return len(cols) >= 25

            try:
                wait_for(f"'{sample}' is drawn", 15, glyphs, interval=0.2)
            except Failed:
                raise Failed(f"'{sample}' shows only {seen[0]} distinct columns (boxes?)")
            print(f"ok   '{sample}' is drawn as glyphs")
        except Failed as e:
            failures.append(f"glyphs: {e}")
            print(f"FAIL glyphs: {e}")


# --- the run -----------------------------------------------------------------------

try:
    width, height = screen_size()
    backdrop = start([sys.executable, "-c", BACKDROP, str(width), str(height)])
    # The window manager hands a new window the focus and raises it: the
    # backdrop is up before the editor, or it may take the editor's place in
    # front while the launcher first comes up.
    wait_for("the backdrop came up", 30, lambda: any(
        viewable(xid) for xid in run("xdotool", "search", "--pid", str(backdrop.pid),
                                     "--name", "^backdrop$", check=False).split()))
    if COMPOSITOR:
        start(["xcompmgr"], stderr=subprocess.DEVNULL)
    # A small editor: the launcher's rows lie over the desktop beside it, where
    # the second click of a double click would land once the launcher is gone.
    start([TARGET, "--record", f"{T}/editor.rec", "--title", "editor",
           "--geometry", "400x300+440+250"])
    wait_for("the editor came up", 10, lambda: os.path.exists(f"{T}/editor.rec")
             and "ready" in open(f"{T}/editor.rec").read())
    editor = int(open(f"{T}/editor.rec").read().split("ready ")[1].split()[0], 16)
    run("xdotool", "windowactivate", str(editor), check=False)
    wait_for("the editor is active", 10, lambda: active_window() == editor)

    err = open(f"{T}/tavik.err", "w")
    tavik = start([TAVIK], stdout=subprocess.DEVNULL, stderr=err)
    wait_for("the launcher window was created", 30, launcher_xid)
    wait_for("the clipboard monitor runs", 30, capturing)
    copy_texts([f"entry {i}" for i in range(1, 12)]
               + ["hello world", "日本語のテキストです", "中文文本内容", "https://example.com/page"])

    # The launch hotkey is registered a moment after the window exists. The
    # launcher first comes up over the editor, as it does in every later showing.
    def first_show():
        run("xdotool", "windowactivate", str(editor), check=False)
        wait_for("the editor is active", 10, lambda: active_window() == editor)
        key("super+shift+space")
        try:
            return wait_for("up", 1, launcher_up)
        except Failed:
            return False

    wait_for("the hotkey showed the launcher", 20, first_show, interval=0.2)
    find("list item", "*https://example.com/page*")
    first_box = window_box()

    edit_menu_keeps_palette()
    keys_after_quick_hotkey()
    painting_cases()
    behind_the_windows()
    shelf_first_show()
    placement_after_shelf()
    glyphs_rendered()
    keys_after_snippet_dialog()
    double_click_pastes_once()
    presses_beside_the_panels()
    behind_the_settings_window()
    if tavik.poll() is not None:
        failures.append("the program ended")
except Failed as e:
    failures.append(str(e))
finally:
    stop_all()

keep = os.environ.get("TAVIK_SHOTS_DIR")  # where to keep the screenshots, if anywhere
if keep:
    # Each mode keeps its own, for the two runs may share the folder.
    keep = os.path.join(keep, "composited" if COMPOSITOR else "plain")
    os.makedirs(keep, exist_ok=True)
    subprocess.run(["sh", "-c", f'cp "{T}"/shot-*.png "{keep}"/'], check=False)
if failures:
    print("--- failed:\n" + "\n".join(failures))
    try:
        print("--- tavik stderr\n" + open(f"{T}/tavik.err").read()[-4000:])
    except OSError:
        pass
    sys.exit(1)
print("all real-window checks passed")
