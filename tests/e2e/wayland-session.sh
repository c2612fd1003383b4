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

session_name=wayland-session
# shellcheck source=session-common.sh
source "$(dirname "$(readlink -f "$0")")/session-common.sh"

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

session_require "${tools[@]}" dbus-daemon gnome-keyring-daemon /usr/libexec/at-spi-bus-launcher
session_as_test_user "$0" "$@"
session_begin wayland
export XDG_CURRENT_DESKTOP=$desktop

session_bus
session_accessibility 1
session_keyring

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
    wait_for_socket "$socket" 100 || cannot_start "wayvnc did not start on HEADLESS-$i"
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
  wait_for_socket "$XDG_RUNTIME_DIR/pipewire-0" 100 || cannot_start "PipeWire did not start"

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
  wait_for_name org.gnome.Mutter.RemoteDesktop 100 || cannot_start "mutter offers no remote desktop on the session bus"
}

"start_$compositor"
session_run "$@"
