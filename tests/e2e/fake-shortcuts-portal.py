#!/usr/bin/python3
# A GlobalShortcuts portal backend for the portal lane, behind the real xdg-desktop-portal
# frontend, that behaves as one desktop does:
#   kde527   reads the shortcuts only from CreateSession's options, gives each its preferred
#            trigger, and answers BindShortcuts at once without looking at its shortcuts
#   dialog   ignores CreateSession's shortcuts; BindShortcuts answers after a pause, as a
#            dialog the user confirms, with the trigger the user picked (Shift+Super+P)
#   v2token  as dialog, and Activated's options carry an activation token
#   refusing BindShortcuts answers "cancelled" (1)
#   silent   never answers CreateSession, as a backend that hangs
#
#   fake-shortcuts-portal.py MODE BUS_NAME
#
# What it holds lasts as long as the process, keyed by application and session token as the
# desktops key theirs, so a second start of the same program finds its shortcut again. A test
# interface at /org/parlo/FakePortal fires a shortcut (Activate) and tells what was asked
# (Calls, as JSON).
import json
import sys

from gi.repository import Gio, GLib

IMPL = "org.freedesktop.impl.portal.GlobalShortcuts"
PATH = "/org/freedesktop/portal/desktop"

XML = """
<node>
  <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/>
      <arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.parlo.FakePortal">
    <method name="Activate">
      <arg type="s" name="shortcut_id" direction="in"/>
      <arg type="u" name="sessions" direction="out"/>
    </method>
    <method name="Calls">
      <arg type="s" name="json" direction="out"/>
    </method>
  </interface>
</node>
"""

mode, bus_name = sys.argv[1], sys.argv[2]
node = Gio.DBusNodeInfo.new_for_xml(XML)
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

# calls left unanswered on purpose
pending = []
# (app id, session token) -> {shortcut id: {description, trigger_description}}
held = {}
# open session path -> (app id, session token)
sessions = {}
calls = {"CreateSession": [], "BindShortcuts": [], "ListShortcuts": []}
registrations = []


def kde_trigger(preferred):
    """CTRL+ALT+space as KDE's settings write it: Ctrl+Alt+Space."""
    names = {"CTRL": "Ctrl", "ALT": "Alt", "SHIFT": "Shift", "LOGO": "Meta"}
    parts = preferred.split("+")
    key = parts[-1]
    key = {"space": "Space", "period": "."}.get(key, key[:1].upper() + key[1:])
    return "+".join([names.get(p.upper(), p) for p in parts[:-1]] + [key])


def listing(key):
    entries = held.get(key, {})
    return GLib.Variant("a(sa{sv})", [
        (sid, {name: GLib.Variant("s", value) for name, value in props.items()})
        for sid, props in entries.items()])


def unpack(shortcuts):
    return {sid: {k: v for k, v in props.items() if k in ("description", "preferred_trigger")}
            for sid, props in shortcuts}


def session_key(app_id, session_handle):
    return (app_id, session_handle.rsplit("/", 1)[-1])


def answer(invocation, response, results):
    invocation.return_value(GLib.Variant("(ua{sv})", (response, results)))


def create_session(invocation, handle, session_handle, app_id, options):
    calls["CreateSession"].append(sorted(options.keys()))
    if mode == "silent":
        # Kept, so the call stays open without an answer.
        pending.append(invocation)
        return
    key = session_key(app_id, session_handle)
    sessions[session_handle] = key
    if session_handle not in registrations:
        registrations.append(session_handle)
        # With its property readable: a frontend started anew asks for it, and waits.
        bus.register_object(session_handle, node.interfaces[1], on_session_call, on_get, None)
    if mode == "kde527" and "shortcuts" in options:
        entries = held.setdefault(key, {})
        for sid, props in unpack(options["shortcuts"]).items():
            if sid not in entries:
                entries[sid] = {"description": props.get("description", ""),
                                "trigger_description": kde_trigger(props.get("preferred_trigger", ""))}
    answer(invocation, 0, {"session_handle": GLib.Variant("s", session_handle)})


def bind_shortcuts(invocation, handle, session_handle, shortcuts, parent_window, options):
    calls["BindShortcuts"].append([sid for sid, _ in shortcuts])
    key = sessions.get(session_handle)
    if key is None:
        answer(invocation, 2, {})
        return
    if mode == "kde527":
        answer(invocation, 0, {"shortcuts": listing(key)})
        return
    if mode == "refusing":
        answer(invocation, 1, {})
        return

    def confirmed():
        entries = held.setdefault(key, {})
        for sid, props in unpack(shortcuts).items():
            entries[sid] = {"description": props.get("description", ""), "trigger_description": "Shift+Super+P"}
        answer(invocation, 0, {"shortcuts": listing(key)})
        return GLib.SOURCE_REMOVE

    GLib.timeout_add(1500, confirmed)


def list_shortcuts(invocation, handle, session_handle):
    calls["ListShortcuts"].append(session_handle)
    key = sessions.get(session_handle)
    if key is None:
        answer(invocation, 2, {})
        return
    answer(invocation, 0, {"shortcuts": listing(key)})


def activate(shortcut_id):
    fired = 0
    for path, key in sessions.items():
        if shortcut_id not in held.get(key, {}):
            continue
        options = {}
        if mode == "v2token":
            options["activation_token"] = GLib.Variant("s", "parlo-fake-token")
        now = GLib.get_monotonic_time() // 1000
        for name in ("Activated", "Deactivated"):
            bus.emit_signal(None, PATH, IMPL, name,
                            GLib.Variant("(osta{sv})", (path, shortcut_id, now, options)))
        fired += 1
    return fired


def on_call(connection, sender, path, interface, method, parameters, invocation):
    args = parameters.unpack()
    if interface == IMPL:
        {"CreateSession": create_session, "BindShortcuts": bind_shortcuts,
         "ListShortcuts": list_shortcuts}[method](invocation, *args)
    elif method == "Activate":
        invocation.return_value(GLib.Variant("(u)", (activate(args[0]),)))
    elif method == "Calls":
        invocation.return_value(GLib.Variant("(s)", (json.dumps(calls),)))


def on_get(connection, sender, path, interface, prop):
    return GLib.Variant("u", 2 if mode == "v2token" else 1)


def on_session_call(connection, sender, path, interface, method, parameters, invocation):
    # Closing a session ends it here; what it held stays, as a desktop keeps the user's keys.
    sessions.pop(path, None)
    invocation.return_value(None)


bus.register_object(PATH, node.interfaces[0], on_call, on_get, None)
bus.register_object("/org/parlo/FakePortal", node.interfaces[2], on_call, None, None)
loop = GLib.MainLoop()
Gio.bus_own_name_on_connection(bus, bus_name, Gio.BusNameOwnerFlags.NONE, None, lambda *_: loop.quit())
loop.run()
