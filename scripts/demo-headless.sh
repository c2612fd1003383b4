#!/usr/bin/env bash
# Shows the program on a machine without a display: inside the headless desktop session of
# the end-to-end tests (Xvfb, D-Bus, the accessibility bus, a keyring, Openbox) it starts
# parlo-service and parlo against it, selects a line in mousepad, opens the ring with
# Ctrl+Alt+Space and saves a screenshot of the screen.
#
#   bash scripts/demo-headless.sh [screenshot.png]      (default build/demo/parlo-demo.png)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

if [ "${1:-}" != "--inside-session" ]; then
  shot=${1:-build/demo/parlo-demo.png}
  mkdir -p "$(dirname "$shot")"
  shot="$(cd "$(dirname "$shot")" && pwd)/$(basename "$shot")"
  scripts/install-deps.sh
  scripts/build.sh
  rm -f "$shot"
  status=0
  PARLO_SESSION_TIMEOUT=120 tests/e2e/desktop-session.sh --a11y bash "$repo/scripts/demo-headless.sh" \
    --inside-session "$shot" || status=$?
  if [ -f "$shot" ]; then
    echo "Screenshot of the ring over mousepad: $shot"
  fi
  exit "$status"
fi

# --- inside the session ---------------------------------------------------------------------
shot=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/parlo-demo.XXXXXX")
pids=()
stop() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop EXIT

# Waits until a command succeeds, up to $1 tenths of a second.
wait_until() {
  local tries=$1
  shift
  until "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

screenshot() {
  /usr/bin/python3 - "$1" <<'EOF'
import sys

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

root = Gdk.get_default_root_window()
picture = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
picture.savev(sys.argv[1], "png", [], [])
EOF
}

# The reference service on a free port; it prints its address once it accepts connections.
build/service/parlo-service --port 0 >"$work/service.out" 2>&1 &
pids+=($!)
wait_until 100 grep -q '^listening ' "$work/service.out" || { cat "$work/service.out" >&2; exit 1; }
url=$(sed -n 's/^listening //p' "$work/service.out" | head -n1)

printf '%s\n' \
  "Hello Dana, thanks for the quick answer." \
  "Could we move our call to Thursday afternoon?" \
  "" "Best regards, Alex" >"$work/letter.txt"
mousepad --disable-server "$work/letter.txt" >/dev/null 2>&1 &
pids+=($!)
mousepad=$!
wait_until 150 xdotool search --onlyvisible --pid "$mousepad" || { echo "mousepad did not open" >&2; exit 1; }
editor=$(xdotool search --onlyvisible --pid "$mousepad" | head -n1)

build/parlo --test-server "$url" >"$work/parlo.out" 2>&1 &
pids+=($!)

# The program grabs the shortcut a moment after it starts: until then the key goes to the
# editor, so select and press again until the ring is on the screen.
opened=0
for _ in $(seq 20); do
  xdotool windowactivate --sync "$editor" mousemove --window "$editor" 260 140 \
    key --clearmodifiers ctrl+Home Down shift+End 2>/dev/null || true
  sleep 0.3
  xdotool key --clearmodifiers ctrl+alt+space
  if wait_until 10 xdotool search --onlyvisible --name '^Kestrin Parlo menu$'; then
    opened=1
    break
  fi
done
# Let the ring finish its first paint.
sleep 0.5
screenshot "$shot"
if [ "$opened" -ne 1 ]; then
  echo "The ring did not open; the screenshot shows the screen as it was." >&2
  exit 1
fi
