#!/usr/bin/python3
# Reads and drives the tavik program's pages through the accessibility tree.
#
#   atspi_probe.py enabled NAME   exit 0 when a push button NAME is showing and enabled
#   atspi_probe.py disabled NAME  exit 0 when a push button NAME is showing and disabled
#   atspi_probe.py press NAME     runs the default action of push button NAME
#   atspi_probe.py selected-row   exit 0 when a list row is showing and selected
#   atspi_probe.py status NAME TEXT  exit 0 when a status region NAME is showing with TEXT in it
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MAX_NODES = 20000


def nodes(role, name=None):
    desktop = Atspi.get_desktop(0)
    stack = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "tavik":
            stack.append(app)
    seen = 0
    while stack and seen < MAX_NODES:
        node = stack.pop()
        seen += 1
        try:
            if node.get_role() == role and (name is None or node.get_name() == name):
                yield node
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                if child is not None:
                    stack.append(child)
        except gi.repository.GLib.GError:
            continue


def text_around(node):
    """The text a node shows. WebKit gives some roles (a status region among
    them) no text of their own: their words are in the text of the nearest
    ancestor that has one."""
    for _ in range(12):
        if node is None:
            return ""
        if "Text" in node.get_interfaces():
            return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
        node = node.get_parent()
    return ""


def usable(node):
    states = node.get_state_set()
    return states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.ENABLED)


def main():
    command = sys.argv[1]
    if command == "selected-row":
        for node in nodes(Atspi.Role.LIST_ITEM):
            if usable(node) and node.get_state_set().contains(Atspi.StateType.SELECTED):
                return 0
        return 1
    name = sys.argv[2]
    if command == "status":
        for node in nodes(Atspi.Role.STATUS_BAR, name):
            if node.get_state_set().contains(Atspi.StateType.SHOWING) and sys.argv[3] in text_around(node):
                return 0
        return 1
    for node in nodes(Atspi.Role.PUSH_BUTTON, name):
        if command == "disabled":
            states = node.get_state_set()
            if states.contains(Atspi.StateType.SHOWING) and not states.contains(Atspi.StateType.ENABLED):
                return 0
            continue
        if not usable(node):
            continue
        if command == "enabled":
            return 0
        if command == "press":
            node.get_action_iface().do_action(0)
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
