#!/usr/bin/env bash
# Installs every Debian package the project builds, runs and tests with.
# Idempotent: packages already present are skipped, so repeated runs are quick.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build ccache mold g++ pkg-config
  # libraries
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qcoro-qt6-dev
  libsecret-1-dev libatspi2.0-dev libglib2.0-dev
  libxcb1-dev libxcb-keysyms1-dev libxcb-xfixes0-dev libxkbcommon-x11-dev libx11-dev libxi-dev
  libxcb-randr0-dev
  libcpp-httplib-dev
  # Qt's wayland platform, which the program runs on in a Wayland session
  qt6-wayland
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  gnome-keyring libsecret-tools dbus dbus-x11
  xvfb openbox mousepad xdotool at-spi2-core x11-utils x11-xkb-utils trayer
  procps python3-gi gir1.2-gtk-3.0 libxcb-xtest0-dev libxcb-damage0-dev libxcb-shape0-dev libxcb-res0-dev
  xcompmgr
  # xrandr: the end-to-end sessions with two screens cut the X screen into RandR monitors
  x11-xserver-utils
  # the Wayland lane: sway headless with XWayland, wayvnc for the seat's keyboard and
  # pointer, grim for its screenshots
  sway xwayland wayvnc grim
  # setfacl: the Wayland lanes run as a user of their own, let through to the build tree
  acl
  # the mutter lane: mutter headless; PipeWire carries its screen casts, which absolute
  # pointer motion of its remote desktop needs and from which the test's screenshots are
  # read (libpipewire's headers for that small reader)
  mutter pipewire libpipewire-0.3-dev
  # the KWin lane: kwin_wayland on a virtual output, KDE's backend of the GlobalShortcuts
  # portal, and the fake-input protocol with libwayland's scanner and client for the test's
  # input helper
  kwin-wayland xdg-desktop-portal-kde plasma-wayland-protocols libwayland-dev
  # the portal lane (and the KWin lane's portal): the real GlobalShortcuts portal frontend
  xdg-desktop-portal
  # the stock desktops' default key bindings (schemas only, no desktop), which the test of
  # the default shortcut reads; Xfce's and KDE Plasma's come with their whole desktops
  mutter-common gnome-shell-common cinnamon-desktop-data marco-common
  # the package test: building and unpacking the .deb, validating its desktop entry and
  # AppStream data and its systemd user unit (systemd-analyze), running its maintainer
  # scripts (deb-systemd-helper), the icon theme's index
  dpkg-dev desktop-file-utils appstream hicolor-icon-theme systemd init-system-helpers
)

bash "$(dirname "$0")/apt-install.sh" "${packages[@]}"
