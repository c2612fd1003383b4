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

root=$(mktemp -d "${TMPDIR:-/tmp}/parlo-session.XXXXXX")
pids=()

stop_session() {
  local status=$?
  trap - EXIT INT TERM
  local i pid
  # Newest first, so that clients go before the servers they talk to.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2>/dev/null || true
  done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$root"
  exit "$status"
}
trap stop_session EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits until a file has content, up to $2 tenths of a second.
wait_for_file() {
  local tries=$2
  while [ ! -s "$1" ]; do
    tries=$((tries - 1))
    if [ "$tries" -le 0 ]; then
      echo "desktop-session: timed out waiting for $1" >&2
      return 1
    fi
    sleep 0.1
  done
}

# Remembers the children of a process this script started (daemons that spawn helpers).
adopt_children() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null || true); do
    pids+=("$child")
  done
}

mkdir -p "$root"/{home,config,data,cache,state,runtime}
chmod 0700 "$root/runtime"
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache"
export XDG_STATE_HOME="$root/state" XDG_RUNTIME_DIR="$root/runtime"
export XDG_CURRENT_DESKTOP=Openbox XDG_SESSION_TYPE=x11
export GSETTINGS_BACKEND=memory
unset NO_AT_BRIDGE WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS SESSION_MANAGER
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK QT_QPA_PLATFORM DISPLAY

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
wait_for_file "$root/display" 100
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

# Session bus with a private configuration: nothing is activated behind our back, so
# every service of the session is a process of this script.
cat >"$root/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$root/runtime</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --nofork --config-file="$root/session.conf" --print-address=3 3>"$root/bus" 2>"$root/dbus.log" &
pids+=($!)
wait_for_file "$root/bus" 100
DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$root/bus")"
export DBUS_SESSION_BUS_ADDRESS

# Accessibility bus; the launcher runs its own bus daemon, the registry joins it.
/usr/libexec/at-spi-bus-launcher --launch-immediately --a11y="$a11y" 2>"$root/atspi.log" &
launcher=$!
pids+=("$launcher")
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
      >/dev/null 2>&1; then
    break
  fi
  sleep 0.1
done
adopt_children "$launcher"
/usr/libexec/at-spi2-registryd >>"$root/atspi.log" 2>&1 &
pids+=($!)

# Keyring, unlocked with a throwaway password given on stdin.
printf 'parlo-session' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  --control-directory="$root/runtime/keyring" >"$root/keyring.env" 2>"$root/keyring.log" &
pids+=($!)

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

for _ in $(seq 50); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null \
      | grep -q 'boolean true'; then
    break
  fi
  sleep 0.1
done

set +e
# A limit of our own, so the session is torn down by this script rather than killed
# from outside with everything still running.
timeout --kill-after=5 "${PARLO_SESSION_TIMEOUT:-600}" "$@"
status=$?
set -e
if [ "$status" -ne 0 ] && [ -n "${PARLO_SESSION_SCREENSHOT:-}" ] && command -v import >/dev/null; then
  import -window root "$PARLO_SESSION_SCREENSHOT" 2>/dev/null || true
fi
exit "$status"
