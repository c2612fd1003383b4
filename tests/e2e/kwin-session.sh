#!/usr/bin/env bash
# Runs one command inside a private, headless KDE Wayland session and ends the session
# afterwards: a D-Bus session bus, the AT-SPI bus with accessibility on, gnome-keyring
# unlocked, KWin on a virtual 1280x800 output with XWayland, and the desktop portal with KDE's
# backend, so that org.freedesktop.portal.GlobalShortcuts is on the bus. Meta+P runs
# "$PARLO_PROGRAM --toggle": a command shortcut of the user's, written before KWin starts.
#
#   kwin-session.sh command [args…]
#
# KWin's virtual output has no seat devices: the command drives keys and the pointer through
# KWin's fake-input protocol and takes pictures through org.kde.KWin.ScreenShot2, both open to
# every client here. As root, the script runs as the ordinary user parlo-e2e (KWin refuses
# root). The command's exit status is the script's; PARLO_SESSION_TIMEOUT (seconds, default
# 600) bounds it. A session that cannot start says why; in CI (CI set) that fails, elsewhere it
# skips (status 77). PARLO_E2E_SCREENSHOTS, when set, is made writable for that user.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 command [args…]" >&2
  exit 2
fi

session_name=kwin-session
# shellcheck source=session-common.sh
source "$(dirname "$(readlink -f "$0")")/session-common.sh"

portal_kde=/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde
session_require kwin_wayland Xwayland dbus-daemon gnome-keyring-daemon /usr/libexec/at-spi-bus-launcher \
  /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-permission-store "$portal_kde"
session_as_test_user "$0" "$@"
session_begin wayland
export XDG_CURRENT_DESKTOP=KDE
# What the tests' probe takes its pictures with.
export PARLO_SESSION_COMPOSITOR=kwin
unset KDE_FULL_SESSION

session_bus
session_accessibility 1
session_keyring

# The user's command shortcut, as System Settings writes one: a desktop entry that
# kglobalaccel (inside KWin) runs, and its key in kglobalshortcutsrc.
mkdir -p "$XDG_DATA_HOME/kglobalaccel"
cat >"$XDG_DATA_HOME/kglobalaccel/parlo-toggle.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Toggle Kestrin Parlo
Exec='${PARLO_PROGRAM:-parlo}' --toggle
NoDisplay=false
EOF
cat >"$XDG_CONFIG_HOME/kglobalshortcutsrc" <<EOF
[parlo-toggle.desktop]
_k_friendly_name=Toggle Kestrin Parlo
_launch=Meta+P,none,Toggle Kestrin Parlo
EOF
# Keys repeat only when held for seconds: KWin answered nothing for about 650 ms right after it
# launched the command (measured here, software rendering), so the shortcut's key, released
# meanwhile, repeated after KWin's default delay and toggled the ring closed again. KWin 5.27
# reads the delay, not the switch (KeyRepeat=nothing) nor a rate of 0.
cat >"$XDG_CONFIG_HOME/kcminputrc" <<EOF
[Keyboard]
RepeatDelay=5000
EOF

# The installed binary carries a file capability, which a container may refuse to exec; a
# plain copy runs. KWin's own platform plugin loads only in a program named kwin_wayland.
mkdir -p "$root/bin"
cp "$(command -v kwin_wayland)" "$root/bin/kwin_wayland"
# KWin starts it once its sockets are up: the environment it gives its clients. The keymap is
# US whatever the machine's: the tests press evdev codes and mean US keys.
printf '#!/bin/sh\nenv > "%s"\n' "$root/kwin.env" >"$root/bin/started"
chmod +x "$root/bin/started"
KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 KWIN_XKB_DEFAULT_KEYMAP=1 \
  XKB_DEFAULT_LAYOUT=us "$root/bin/kwin_wayland" --virtual --xwayland --width 1280 --height 800 \
  --socket parlo-kwin --no-lockscreen --no-kactivities \
  "$root/bin/started" >"$root/kwin.log" 2>&1 &
pids+=($!)
wait_for_file "$root/kwin.env" 300 || cannot_start "kwin_wayland did not start"
for name in WAYLAND_DISPLAY DISPLAY; do
  value=$(sed -n "s/^$name=//p" "$root/kwin.env")
  [ -n "$value" ] || cannot_start "KWin did not name $name"
  export "$name=$value"
done
wait_for_name org.kde.kglobalaccel 100 || cannot_start "KWin's kglobalaccel is not on the bus"
wait_for_name org.kde.KWin 100 || cannot_start "KWin is not on the bus"

# The portal's store, KDE's backend, then the frontend, which offers an interface only when its
# backend answers. Started here rather than through D-Bus activation, which the machine's
# session services would answer with systemd units.
/usr/libexec/xdg-permission-store >"$root/permission-store.log" 2>&1 &
pids+=($!)
wait_for_name org.freedesktop.impl.portal.PermissionStore 100 || cannot_start "xdg-permission-store did not start"
QT_QPA_PLATFORM=wayland "$portal_kde" >"$root/portal-kde.log" 2>&1 &
pids+=($!)
wait_for_name org.freedesktop.impl.portal.desktop.kde 100 || cannot_start "xdg-desktop-portal-kde did not start"
/usr/libexec/xdg-desktop-portal >"$root/portal.log" 2>&1 &
pids+=($!)
wait_for_name org.freedesktop.portal.Desktop 100 || cannot_start "xdg-desktop-portal did not start"

session_run "$@"
