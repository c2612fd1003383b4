#!/usr/bin/env bash
# Puts the GlobalShortcuts portal on the session bus, for a command run inside a Wayland session
# (wayland-session.sh with sway): the real xdg-desktop-portal frontend, in front of a fake
# backend that behaves as one desktop does (fake-shortcuts-portal.py), chosen through a folder
# of its own .portal file (XDG_DESKTOP_PORTAL_DIR). The program runs on Qt's wayland platform
# as in any Wayland session, unless the command asks for XWayland (QT_QPA_PLATFORM=xcb).
#
#   portal-session.sh MODE command [args…]
#
# MODE is a backend's behaviour (kde527, dialog, v2token, refusing, silent) or "absent": no
# backend, so the frontend offers no GlobalShortcuts at all. Frontend 1.16 picks a backend by
# the UseIn line of its .portal file against XDG_CURRENT_DESKTOP (portals.conf came later),
# trying the list's names in order, and the program picks its overlay's cover from the same
# variable; sway draws black below a full-screen window, so the cover must be the output-sized
# window it gets on sway and on GNOME. A GNOME-like mode is GNOME alone (the program then
# behaves as on GNOME throughout); a KDE-like one is KDE with the session's compositor after
# it, "KDE:sway", as KDE alone would cover the output full-screen. The command finds the
# backend's bus name in PARLO_PORTAL_BACKEND and the mode in PARLO_PORTAL_MODE. A portal that
# cannot start says why; in CI (CI set) that fails, elsewhere it skips (status 77).
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 MODE command [args…]" >&2
  exit 2
fi
mode=$1
shift

session_name=portal-session
# shellcheck source=session-common.sh
source "$(dirname "$(readlink -f "$0")")/session-common.sh"

frontend=/usr/libexec/xdg-desktop-portal
session_require "$frontend"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -n "${WAYLAND_DISPLAY:-}" ] \
  || cannot_start "no Wayland session with its bus (run inside wayland-session.sh)"
/usr/bin/python3 -c 'from gi.repository import Gio, GLib' 2>/dev/null || cannot_start "python3-gi is not installed"

case $mode in
  kde527 | absent | silent) desktop=KDE current=KDE${XDG_CURRENT_DESKTOP:+:$XDG_CURRENT_DESKTOP} ;;
  dialog | v2token | refusing) desktop=GNOME current=GNOME ;;
  *)
    echo "portal-session: unknown mode $mode" >&2
    exit 2
    ;;
esac

# Files and processes of its own only: the session's folders and bus are the outer session's.
session_root

backend=org.freedesktop.impl.portal.desktop.parlofake
mkdir -p "$root/portals"
export XDG_CURRENT_DESKTOP=$current XDG_DESKTOP_PORTAL_DIR="$root/portals"
export PARLO_PORTAL_BACKEND=$backend PARLO_PORTAL_MODE=$mode
if [ "$mode" != absent ]; then
  cat >"$root/portals/parlofake.portal" <<EOF
[portal]
DBusName=$backend
Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;
UseIn=$desktop
EOF
  /usr/bin/python3 "$(dirname "$0")/fake-shortcuts-portal.py" "$mode" "$backend" >"$root/backend.log" 2>&1 &
  pids+=($!)
  wait_for_name "$backend" 100 || cannot_start "the fake backend did not come up"
fi

# The frontend reads the .portal files once, at its start: the backend is there first.
"$frontend" --verbose >"$root/frontend.log" 2>&1 &
pids+=($!)
# The test may end it and start its own, as a desktop restarts its portal.
export PARLO_PORTAL_FRONTEND_PID=$!
wait_for_name org.freedesktop.portal.Desktop 100 || cannot_start "xdg-desktop-portal did not come up"

set +e
"$@"
status=$?
set -e
exit "$status"
