#!/usr/bin/python3
# Reads and drives the real tavik windows through the accessibility tree, by
# window title, role and accessible name (robust to layout and theme).
#
#   tavik_atspi.py wait   WINDOW ROLE NAME [SECONDS]   until a showing, enabled node exists
#   tavik_atspi.py press  WINDOW ROLE NAME [SECONDS]   its default action, once it is usable
#   tavik_atspi.py type   WINDOW ROLE NAME TEXT        replaces the text of an entry
#   tavik_atspi.py value  WINDOW ROLE NAME             prints the node's text
#   tavik_atspi.py focus  WINDOW ROLE NAME             gives the node the keyboard focus
#   tavik_atspi.py pressed WINDOW ROLE NAME            exit 0 when the node is pressed or checked
#   tavik_atspi.py focused WINDOW ROLE NAME            exit 0 when one such node has the keyboard focus
#   tavik_atspi.py dump   WINDOW                       prints the showing nodes (for failures)
#   tavik_atspi.py texts  WINDOW                       prints the text of each showing node, one a line
#   tavik_atspi.py click  WINDOW ROLE NAME [BUTTON]    a real click (xdotool) at the node's centre
#   tavik_atspi.py box    WINDOW ROLE NAME             prints the node's screen box: x y width height
#   tavik_atspi.py popup                               prints the items of tavik's popups on screen (a
#                                                      context menu, a select's list), one a line
#   tavik_atspi.py whole  WINDOW TEXT                  exit 0 when a showing node holds exactly TEXT and
#                                                      draws every character of it inside its own box and
#                                                      the window's (nothing cut off or clipped away)
#   tavik_atspi.py table  LANGUAGE KEY                 prints the views' text for KEY in LANGUAGE (en, ja,
#                                                      zh-Hans), read from the front end's text tables
# ROLE is an Atspi role name such as push_button, spin_button, dialog, entry.
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The per-interface getters are deprecated in newer libatspi; they are what
# Debian 12's has.
warnings.filterwarnings("ignore", category=DeprecationWarning)

MAX_NODES = 20000


def toplevels():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_name() != "tavik":
            continue
        for j in range(app.get_child_count()):
            top = app.get_child_at_index(j)
            if top is not None:
                yield top


def frames(title):
    for frame in toplevels():
        if frame.get_name() == title:
            yield frame


def popup_items():
    """The items of the popups on screen (the toolkit's own, outside the pages):
    a menu's entries, a list's cells."""
    for top in toplevels():
        try:
            if top.get_role() != Atspi.Role.WINDOW or not top.get_state_set().contains(Atspi.StateType.SHOWING):
                continue
        except GLib.GError:
            continue
        for node, _ in walk(top):
            try:
                if node.get_role() in (Atspi.Role.MENU_ITEM, Atspi.Role.TABLE_CELL):
                    yield node.get_name()
            except GLib.GError:
                continue


def walk(frame):
    """(node, depth) for the frame and every node below it, in document order."""
    stack, seen = [(frame, 0)], 0
    while stack and seen < MAX_NODES:
        node, depth = stack.pop()
        seen += 1
        yield node, depth
        try:
            for i in range(node.get_child_count() - 1, -1, -1):
                child = node.get_child_at_index(i)
                if child is not None:
                    stack.append((child, depth + 1))
        except GLib.GError:
            continue


def nodes(title, role, name):
    want = getattr(Atspi.Role, role.upper())
    for frame in frames(title):
        if not frame.get_state_set().contains(Atspi.StateType.SHOWING):
            continue
        for node, _ in walk(frame):
            try:
                if node.get_role() == want and node.get_name() == name:
                    yield node
            except GLib.GError:
                continue


def usable(node):
    try:
        states = node.get_state_set()
        return states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.ENABLED)
    except GLib.GError:
        return False


def find(title, role, name, seconds=0.0):
    """The first usable node, polled every 20 ms for at most `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        for node in nodes(title, role, name):
            if usable(node):
                return node
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.02)


def text_of(node):
    iface = node.get_text_iface()
    return iface.get_text(0, iface.get_character_count()) if iface else ""


def dump(title):
    for frame in frames(title):
        for node, depth in walk(frame):
            try:
                showing = node.get_state_set().contains(Atspi.StateType.SHOWING)
                print(f"{'  ' * depth}{node.get_role_name()} {node.get_name()!r}{'' if showing else ' (hidden)'}")
            except GLib.GError:
                continue


def texts(title):
    for frame in frames(title):
        # Containers above the page may count as not showing; their content does.
        for node, _ in walk(frame):
            try:
                text = text_of(node).strip()
                if text and node.get_state_set().contains(Atspi.StateType.SHOWING):
                    print(text)
            except GLib.GError:
                continue


def focus(node, name):
    if not node.get_component_iface().grab_focus():
        print(f"could not focus {name!r}", file=sys.stderr)
        return False
    deadline = time.monotonic() + 5
    while not node.get_state_set().contains(Atspi.StateType.FOCUSED):
        if time.monotonic() > deadline:
            print(f"{name!r} never took the focus", file=sys.stderr)
            return False
        time.sleep(0.02)
    return True


def table_text(language, key):
    """The text of KEY in the front end's table for LANGUAGE."""
    import os
    import re
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "src", "shell", "texts.ts")
    source = open(path, encoding="utf-8").read()
    start = source.index({"en": "export const en ", "ja": "export const ja:", "zh-Hans": "export const zhHans:"}[language])
    block = source[start:source.index("\n};", start)]
    found = re.search(r"'" + re.escape(key) + r"':\s*'((?:[^'\\]|\\.)*)'", block)
    return found.group(1).replace("\\'", "'") if found else None


def inside(inner, outer, slack=1):
    return (inner.x >= outer.x - slack and inner.y >= outer.y - slack
            and inner.x + inner.width <= outer.x + outer.width + slack
            and inner.y + inner.height <= outer.y + outer.height + slack)


def whole(title, text):
    """Whether a showing node holds exactly text with every character drawn inside its box and the window's."""
    screen = Atspi.CoordType.SCREEN
    for frame in frames(title):
        window = frame.get_component_iface().get_extents(screen)
        for node, _ in walk(frame):
            try:
                if text_of(node) != text or not node.get_state_set().contains(Atspi.StateType.SHOWING):
                    continue
                box = node.get_component_iface().get_extents(screen)
                iface = node.get_text_iface()
                outside = []
                for i in range(iface.get_character_count()):
                    c = iface.get_character_extents(i, screen)
                    if c.width > 0 and not (inside(c, box) and inside(c, window)):
                        outside.append(f"{text[i]!r} at {c.x},{c.y} {c.width}x{c.height}")
                if not outside:
                    return True
                print(f"{text!r} in {box.x},{box.y} {box.width}x{box.height}: drawn outside it: "
                      + ", ".join(outside), file=sys.stderr)
            except GLib.GError:
                continue
    return False


def main(argv):
    if argv[1] == "table":
        value = table_text(argv[2], argv[3])
        if value is None:
            print(f"no text {argv[3]!r} for {argv[2]!r}", file=sys.stderr)
            return 1
        print(value)
        return 0
    if argv[1] == "whole":
        return 0 if whole(argv[2], argv[3]) else 1
    if argv[1] in ("dump", "texts"):
        (dump if argv[1] == "dump" else texts)(argv[2])
        return 0
    if argv[1] == "popup":
        for name in popup_items():
            print(name)
        return 0
    command, title, role, name = argv[1:5]
    if command == "focused":
        for node in nodes(title, role, name):
            try:
                if node.get_state_set().contains(Atspi.StateType.FOCUSED):
                    return 0
            except GLib.GError:
                continue
        return 1
    if command in ("wait", "press"):
        node = find(title, role, name, float(argv[5]) if len(argv) > 5 else 10.0)
        if node is None:
            print(f"no usable {role} {name!r} in {title!r}", file=sys.stderr)
            return 1
        if command == "press":
            Atspi.Action.do_action(node, 0)
        return 0
    node = find(title, role, name, 10.0)
    if node is None:
        print(f"no usable {role} {name!r} in {title!r}", file=sys.stderr)
        return 1
    if command == "type":
        editable = node.get_editable_text_iface()
        if editable is not None:
            editable.set_text_contents(argv[5])
            return 0
        # A number field has no editable text: focus it and type as a user would.
        if not focus(node, name):
            return 1
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"], check=True)
        subprocess.run(["xdotool", "type", "--delay", "20", argv[5]], check=True)
        return 0
    if command == "focus":
        return 0 if focus(node, name) else 1
    if command == "pressed":
        states = node.get_state_set()
        return 0 if states.contains(Atspi.StateType.PRESSED) or states.contains(Atspi.StateType.CHECKED) else 1
    if command == "click":
        e = node.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
        subprocess.run(["xdotool", "mousemove", str(e.x + e.width // 2), str(e.y + e.height // 2),
                        "click", argv[5] if len(argv) > 5 else "1"], check=True)
        return 0
    if command == "value":
        print(text_of(node))
        return 0
    if command == "box":
        e = node.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
        print(e.x, e.y, e.width, e.height)
        return 0
    print(f"unknown command {command}", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
