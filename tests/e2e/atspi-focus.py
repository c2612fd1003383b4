#!/usr/bin/python3
# Gives the focus to an object of another application from outside the test process,
# so that the test's own AT-SPI connection hears of the move only when it next reads.
#   atspi-focus.py PID ROLE [INDEX]
# ROLE is an AT-SPI role name such as "text" or "password text"; INDEX counts the
# objects of that role depth first (default 0). Exits 0 once the object reports the
# focus, 1 when it never does within 5 s.
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

pid, role = int(sys.argv[1]), sys.argv[2]
index = int(sys.argv[3]) if len(sys.argv) > 3 else 0


def objects(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None:
            continue
        yield from objects(child)
        if child.get_role_name() == role:
            yield child


def target():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            found = list(objects(app))
            return found[index] if index < len(found) else None
    return None


node = target()
if node is None:
    sys.exit(1)
node.get_component_iface().grab_focus()
deadline = time.monotonic() + 5
while time.monotonic() < deadline:
    if node.get_state_set().contains(Atspi.StateType.FOCUSED):
        sys.exit(0)
    time.sleep(0.02)
sys.exit(1)
