# shellcheck shell=bash
# The parts the headless sessions of the end-to-end tests share, sourced by a session script
# after it has set session_name (the word its messages begin with):
#
#   session_require TOOL…          each tool installed, or cannot_start
#   session_as_test_user "$0" "$@" as root: runs the script again as parlo-e2e, made for the test
#   session_root                   a private folder ($root) for the session's files, and the
#                                  teardown of every process in $pids
#   session_begin TYPE             session_root, with HOME, the XDG folders and the runtime dir
#                                  inside it, XDG_SESSION_TYPE TYPE (x11, wayland) and the
#                                  caller's own session unset
#   session_bus                    a private D-Bus session bus, without the machine's services
#   session_accessibility 1|0      the AT-SPI bus with accessibility on (or off), and its registry
#   session_keyring                gnome-keyring's secrets unlocked, waited for
#   session_timeout COMMAND…       the command, bounded by PARLO_SESSION_TIMEOUT
#   session_run COMMAND…           the same, its exit status the script's
#
# A session that cannot start says why; in CI (CI set) that fails, elsewhere it skips
# (status 77), unless the script set session_may_skip=no (then it always fails). On a
# failure the tail of every log in $root is printed.
: "${session_name:?the session script names itself before it sources this}"

cannot_start() {
  echo "$session_name: cannot start: $*" >&2
  if [ -n "${CI:-}" ] || [ "${session_may_skip:-yes}" = no ]; then
    exit 1
  fi
  echo "$session_name: skipped" >&2
  exit 77
}

session_require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || cannot_start "$tool is not installed (scripts/install-deps.sh installs it)"
  done
}

# Compositors refuse to run as root: as root, the script runs again as parlo-e2e, made for the
# test, with its own groups only and the environment as it is.
session_as_test_user() {
  [ "$(id -u)" -eq 0 ] || return 0
  local script=$1 user=parlo-e2e
  shift
  if ! id "$user" >/dev/null 2>&1; then
    useradd --system --create-home --home-dir "/var/lib/$user" --shell /usr/sbin/nologin "$user" \
      || cannot_start "could not make the user $user"
  fi
  if [ -n "${PARLO_E2E_SCREENSHOTS:-}" ]; then
    mkdir -p "$PARLO_E2E_SCREENSHOTS"
    # Pictures of an earlier run as root are replaced too.
    chown -R "$user:" "$PARLO_E2E_SCREENSHOTS"
  fi
  # The build tree and the scripts must be open to that user.
  local path
  for path in "$(command -v "$1")" "$script" "${PARLO_PROGRAM:-}"; do
    [ -n "$path" ] && session_open_path "$user" "$path"
  done
  setpriv --reuid="$user" --regid="$user" --init-groups -- test -x "$(command -v "$1")" \
    || cannot_start "$user cannot run $1 (a folder on its path is closed to other users)"
  exec setpriv --reuid="$user" --regid="$user" --init-groups -- "$script" "$@"
}

# Lets the user pass through every folder above the path, from the root down: a checkout under
# /root or in a private temporary folder is closed to other users. Each closed folder gets an
# access entry for that user alone, to pass through and nothing more; where the file system
# keeps no such entries, passing through is opened to everybody instead.
session_open_path() {
  local user=$1 path folder
  path=$(readlink -f "$2") || return 0
  local -a folders=()
  folder=$(dirname "$path")
  while [ "$folder" != / ]; do
    folders=("$folder" "${folders[@]}")
    folder=$(dirname "$folder")
  done
  for folder in "${folders[@]}"; do
    setpriv --reuid="$user" --regid="$user" --init-groups -- test -x "$folder" && continue
    setfacl -m "u:$user:x" "$folder" 2>/dev/null || chmod o+x "$folder" || return 0
  done
}

session_stop() {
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

session_root() {
  root=$(mktemp -d "${TMPDIR:-/tmp}/parlo-$session_name.XXXXXX")
  pids=()
  trap session_stop EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

session_begin() {
  session_root
  mkdir -p "$root"/{home,config,data,cache,state,runtime}
  chmod 0700 "$root/runtime"
  export HOME="$root/home"
  export XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache"
  export XDG_STATE_HOME="$root/state" XDG_RUNTIME_DIR="$root/runtime"
  export XDG_SESSION_TYPE="$1" GSETTINGS_BACKEND=memory
  unset NO_AT_BRIDGE WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS SESSION_MANAGER
  unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK QT_QPA_PLATFORM DISPLAY XAUTHORITY SWAYSOCK XDG_ACTIVATION_TOKEN DESKTOP_STARTUP_ID
}

# Waits up to $1 tenths of a second until the command succeeds.
wait_until() {
  local tries=$1
  shift
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

has_owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# Each up to $2 tenths of a second: until a file has content, a socket is there, a bus name
# has an owner.
wait_for_file() { wait_until "$2" test -s "$1"; }
wait_for_socket() { wait_until "$2" test -S "$1"; }
wait_for_name() { wait_until "$2" has_owner "$1"; }

# Remembers the children of a process this script started (daemons that spawn helpers).
adopt_children() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null || true); do
    pids+=("$child")
  done
}

# A private configuration: nothing is activated behind our back, so every service of the
# session is a process of this script.
session_bus() {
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
}

# The launcher runs its own bus daemon, the registry joins it.
session_accessibility() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y="$1" 2>"$root/atspi.log" &
  local launcher=$!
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
}

# Unlocked with a throwaway password given on stdin.
session_keyring() {
  printf 'parlo-session' | gnome-keyring-daemon --foreground --unlock --components=secrets \
    --control-directory="$root/runtime/keyring" >"$root/keyring.env" 2>"$root/keyring.log" &
  pids+=($!)
  wait_for_name org.freedesktop.secrets 50 || true
}

# A limit of our own, so that the session is torn down by its script rather than killed
# from outside with everything still running.
session_timeout() {
  timeout --kill-after=5 "${PARLO_SESSION_TIMEOUT:-600}" "$@"
}

session_run() {
  local status=0
  session_timeout "$@" || status=$?
  exit "$status"
}
