#!/usr/bin/env bash
# Installs the applications of the end-to-end table (Debian packages) and runs the table: a
# sentence selected in each, the shortcut, Reply, Insert, and the field read back. Each row
# runs in a headless desktop session of its own; pictures of every step land in
# build/e2e-screenshots. Needs root for apt-get and a built tree (scripts/build.sh).
#
#   scripts/test-apps.sh [--no-install] [ctest arguments…]
#
# The install takes about two minutes and 1.2 GB of disk on a machine with the project's
# other dependencies; without it, a row whose application is missing is skipped and says so.
set -euo pipefail
cd "$(dirname "$0")/.."

install=1
if [ "${1:-}" = "--no-install" ]; then
  install=0
  shift
fi

# GTK 4, KDE (Qt 5), Qt 6, Gecko, Chromium, LibreOffice with its GTK 3 face (the one on the
# accessibility bus), and a terminal.
apps=(gnome-text-editor kwrite focuswriter firefox-esr chromium libreoffice-writer libreoffice-gtk3 xfce4-terminal)

if [ "$install" -eq 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y -o DPkg::Lock::Timeout=600 "${apps[@]}"
fi

cmake --build --preset default --target e2e_apps parlo
ctest --preset default -L apps "$@"
