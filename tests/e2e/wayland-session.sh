#!/usr/bin/env bash
# Runs one command inside a private, headless Wayland session and ends the session
# afterwards: a D-Bus session bus, the AT-SPI bus with accessibility on, gnome-keyring
# unlocked from a password on stdin, and a compositor on a headless output with XWayland.
# PARLO_SESSION_COMPOSITOR chooses it (exported to the command as chosen):
#  - sway (the default): wayvnc gives the seat a keyboard and a pointer, driven through its
#    socket ($PARLO_VNC_SOCKET) by the command. Super+P runs "$PARLO_PROGRAM --toggle", as a
#    user's binding would.
#  - mutter: the command drives keys and the pointer through mutter's own remote desktop
#    API on the session bus; PipeWire runs for its screen casts. A bare mutter binds no
#    command to a key (GNOME's are gnome-settings-daemon's), so the command runs the toggle
#    itself.
#
#   wayland-session.sh command [args…]
#
# The compositors refuse to run as root: started as root, the script makes an ordinary user
# for the test (parlo-e2e) and runs as that user. The command's exit status is the script's;
# PARLO_SESSION_TIMEOUT (seconds, default 600) bounds it. A session that cannot start says
# why; in CI (CI set) that fails, elsewhere it skips (status 77).
# PARLO_E2E_SCREENSHOTS, when set, is made writable for that user. PARLO_SESSION_OUTPUTS (1 or
# more, default 1) gives that many 1280x800 outputs side by side; with sway each has its own
# remote input: the first through $PARLO_VNC_SOCKET, the n-th through $PARLO_VNC_SOCKET_n.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 command [args…]" >&2
  exit 2
fi

cannot_start() {
  echo "wayland-session: cannot start: $*" >&2
  if [ -n "${CI:-}" ]; then
    exit 1
  fi
  echo "wayland-session: skipped" >&2
  exit 77
}

compositor=${PARLO_SESSION_COMPOSITOR:-sway}
case "$compositor" in
  sway) tools=(sway wayvnc grim) desktop=sway ;;
  mutter) tools=(mutter pipewire) desktop=GNOME ;;
  *)
    echo "$0: PARLO_SESSION_COMPOSITOR is sway or mutter, not $compositor" >&2
    exit 2
    ;;
esac
export PARLO_SESSION_COMPOSITOR=$compositor

for tool in "${tools[@]}" dbus-daemon gnome-keyring-daemon /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || cannot_start "$tool is not installed (scripts/install-deps.sh installs it)"
done

if [ "$(id -u)" -eq 0 ]; then
  user=parlo-e2e
  if ! id "$user" >/dev/null 2>&1; then
    useradd --system --create-home --home-dir "/var/lib/$user" --shell /usr/sbin/nologin "$user" \
      || cannot_start "could not make the user $user"
  fi
  if [ -n "${PARLO_E2E_SCREENSHOTS:-}" ]; then
    mkdir -p "$PARLO_E2E_SCREENSHOTS"
    # Pictures of an earlier run as root are replaced too.
    chown -R "$user:" "$PARLO_E2E_SCREENSHOTS"
  fi
  # The build tree must be open to that user.
  setpriv --reuid="$user" --regid="$user" --init-groups -- test -x "$(command -v "$1")" \
    || cannot_start "$user cannot run $1 (a folder on its path is closed to other users)"
  # The user's own groups only, the environment as it is.
  exec setpriv --reuid="$user" --regid="$user" --init-groups -- "$0" "$@"
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/parlo-wayland.XXXXXX")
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
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    for log in "$root"/*.log; do
      [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 20 "$log"; } >&2
    done
  fi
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
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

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
export XDG_CURRENT_DESKTOP=$desktop XDG_SESSION_TYPE=wayland
export GSETTINGS_BACKEND=memory
unset NO_AT_BRIDGE WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS SESSION_MANAGER
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK QT_QPA_PLATFORM DISPLAY XAUTHORITY SWAYSOCK XDG_ACTIVATION_TOKEN DESKTOP_STARTUP_ID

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
wait_for_file "$root/bus" 100 || cannot_start "the session bus did not start"
DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$root/bus")"
export DBUS_SESSION_BUS_ADDRESS

/usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 2>"$root/atspi.log" &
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

printf 'parlo-session' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  --control-directory="$root/runtime/keyring" >"$root/keyring.env" 2>"$root/keyring.log" &
pids+=($!)

outputs=${PARLO_SESSION_OUTPUTS:-1}

# A headless output drawn without a GPU, no input devices of its own (wayvnc brings them),
# XWayland for X clients, and a binding that runs the program's toggle.
start_sway() {
  mkdir -p "$XDG_CONFIG_HOME/sway"
  {
    echo "xwayland enable"
    for ((i = 1; i <= outputs; i++)); do
      echo "output HEADLESS-$i mode 1280x800 position $(((i - 1) * 1280)) 0"
    done
    echo "default_border none"
    echo "bindsym Mod4+p exec '${PARLO_PROGRAM:-parlo}' --toggle"
    echo "exec env > '$root/sway.env'"
  } >"$XDG_CONFIG_HOME/sway/config"
  WLR_BACKENDS=headless WLR_HEADLESS_OUTPUTS=$outputs WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$XDG_CONFIG_HOME/sway/config" >"$root/sway.log" 2>&1 &
  pids+=($!)
  wait_for_file "$root/sway.env" 100 || cannot_start "sway did not start"
  for name in WAYLAND_DISPLAY DISPLAY SWAYSOCK; do
    value=$(sed -n "s/^$name=//p" "$root/sway.env")
    [ -n "$value" ] || cannot_start "sway did not name $name"
    export "$name=$value"
  done

  for ((i = 1; i <= outputs; i++)); do
    socket="$root/runtime/vnc-$i"
    wayvnc --unix-socket --output="HEADLESS-$i" --keyboard=us "$socket" >"$root/wayvnc-$i.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
      [ -S "$socket" ] && break
      sleep 0.1
    done
    [ -S "$socket" ] || cannot_start "wayvnc did not start on HEADLESS-$i"
    if [ "$i" -eq 1 ]; then
      export PARLO_VNC_SOCKET="$socket"
    else
      export "PARLO_VNC_SOCKET_$i=$socket"
    fi
  done
}

# PipeWire first: mutter's remote desktop session starts a screen cast of the monitor (the
# frame of absolute pointer motion) and fails without it. mutter draws with Mesa's software
# GL on virtual monitors and starts XWayland; once ready it runs the command given after its
# options, here one that tells the names of its displays and stays.
start_mutter() {
  pipewire >"$root/pipewire.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break
    sleep 0.1
  done
  [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] || cannot_start "PipeWire did not start"

  local monitors=() mutter_pid
  for ((i = 1; i <= outputs; i++)); do
    monitors+=(--virtual-monitor 1280x800)
  done
  mutter --headless --wayland "${monitors[@]}" --wayland-display parlo-wayland \
    -- sh -c "env > '$root/mutter.env.part' && mv '$root/mutter.env.part' '$root/mutter.env' && exec sleep infinity" \
    >"$root/mutter.log" 2>&1 &
  mutter_pid=$!
  pids+=("$mutter_pid")
  wait_for_file "$root/mutter.env" 200 || cannot_start "mutter did not start"
  adopt_children "$mutter_pid"
  for name in WAYLAND_DISPLAY DISPLAY; do
    value=$(sed -n "s/^$name=//p" "$root/mutter.env")
    [ -n "$value" ] || cannot_start "mutter did not name $name"
    export "$name=$value"
  done
  # XWayland admits only clients with mutter's cookie, as in a GNOME session.
  value=$(sed -n "s/^XAUTHORITY=//p" "$root/mutter.env")
  [ -z "$value" ] || export XAUTHORITY="$value"
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.gnome.Mutter.RemoteDesktop 2>/dev/null \
        | grep -q 'boolean true'; then
      return
    fi
    sleep 0.1
  done
  cannot_start "mutter offers no remote desktop on the session bus"
}

"start_$compositor"

for _ in $(seq 50); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null \
      | grep -q 'boolean true'; then
    break
  fi
  sleep 0.1
done

set +e
timeout --kill-after=5 "${PARLO_SESSION_TIMEOUT:-600}" "$@"
status=$?
set -e
exit "$status"
