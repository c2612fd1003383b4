#!/usr/bin/env bash
# Runs one command inside a private, headless X11 desktop session and ends the session
# afterwards: Xvfb, a D-Bus session bus, the AT-SPI bus and registry, gnome-keyring
# unlocked from a password on stdin, and Openbox without an Alt+Space binding.
# Everything lives under one temporary directory (HOME, XDG folders, runtime dir) and
# every process started here is ended by its pid when the command returns.
#
#   desktop-session.sh [--a11y] command [args…]
#
# --a11y starts with accessibility already enabled on the session bus. The command's
# exit status is the script's; PARLO_SESSION_TIMEOUT (seconds, default 600) bounds it.
# PARLO_SESSION_SCREENSHOT=<file> keeps a screenshot of the root window when the command
# fails (needs ImageMagick's import; the end-to-end programs also take their own at the
# failing step, see PARLO_E2E_SCREENSHOTS).
# PARLO_SESSION_SCREENS (default "1280x800") gives one size per screen; several screens
# are monitors side by side on one desktop, the first the primary one.
# PARLO_SESSION_FOCUS=mouse makes the focus follow the pointer instead of the clicks.
# A session that cannot start says why and fails; on a failure the tail of every log of the
# session is printed.
set -euo pipefail

a11y=0
if [ "${1:-}" = "--a11y" ]; then
  a11y=1
  shift
fi
if [ $# -eq 0 ]; then
  echo "usage: $0 [--a11y] command [args…]" >&2
  exit 2
fi

session_name=desktop-session
# The X11 tests know no skip status: a session that cannot start fails them, in CI or not.
session_may_skip=no
# shellcheck source=session-common.sh
source "$(dirname "$(readlink -f "$0")")/session-common.sh"

session_begin x11
export XDG_CURRENT_DESKTOP=Openbox

# X server: it writes its display number once it accepts connections. Several screens are
# one X screen as large as all of them side by side (top edges aligned), cut into RandR
# monitors as a graphics card's outputs would be: toolkits (Qt, GTK) and the window manager
# (through the server's Xinerama view of the monitors) then see one screen per size, which
# Xinerama over several X screens does not give them. The first is the primary one.
read -r -a sizes <<<"${PARLO_SESSION_SCREENS:-1280x800}"
desktop_width=0
desktop_height=0
for size in "${sizes[@]}"; do
  desktop_width=$((desktop_width + ${size%x*}))
  desktop_height=$((desktop_height > ${size#*x} ? desktop_height : ${size#*x}))
done
Xvfb -displayfd 3 -screen 0 "${desktop_width}x${desktop_height}x24" -nolisten tcp -noreset \
  3>"$root/display" 2>"$root/xvfb.log" &
pids+=($!)
wait_for_file "$root/display" 100 || cannot_start "Xvfb did not start"
export DISPLAY=":$(head -n1 "$root/display")"
if [ "${#sizes[@]}" -gt 1 ]; then
  output=$(xrandr --query | awk '/ connected/ { print $1; exit }')
  left=0
  for i in "${!sizes[@]}"; do
    width=${sizes[i]%x*}
    height=${sizes[i]#*x}
    # Millimetres for 96 dots per inch; the first monitor takes over the server's output, so
    # that the output's own monitor (the whole desktop) goes away.
    geometry="$width/$((width * 254 / 960))x$height/$((height * 254 / 960))+$left+0"
    if [ "$i" -eq 0 ]; then
      xrandr --setmonitor "*parlo-$i" "$geometry" "$output" >/dev/null
    else
      xrandr --setmonitor "parlo-$i" "$geometry" none >/dev/null
    fi
    left=$((left + width))
  done
fi

session_bus
session_accessibility "$a11y"
session_keyring

# Window manager without key bindings, so that Alt+Space reaches whoever grabs it, and with
# the click-to-focus every desktop has (a click into a window activates it), unless asked
# for a focus that follows the mouse at once.
follow_mouse=no
if [ "${PARLO_SESSION_FOCUS:-click}" = mouse ]; then
  follow_mouse=yes
fi
mkdir -p "$XDG_CONFIG_HOME/openbox"
cat >"$XDG_CONFIG_HOME/openbox/rc.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>$follow_mouse</followMouse><focusDelay>0</focusDelay></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard></keyboard>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Right" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
</openbox_config>
EOF
openbox --config-file "$XDG_CONFIG_HOME/openbox/rc.xml" >"$root/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    break
  fi
  sleep 0.1
done

status=0
session_timeout "$@" || status=$?
if [ "$status" -ne 0 ] && [ -n "${PARLO_SESSION_SCREENSHOT:-}" ] && command -v import >/dev/null; then
  import -window root "$PARLO_SESSION_SCREENSHOT" 2>/dev/null || true
fi
exit "$status"
