#!/usr/bin/env bash
# Builds the Debian package from the already-built tree, unpacks it into a temporary root
# (no root rights needed) and checks it as a user's machine would meet it: its fields and
# dependencies, every installed file, the desktop entry and AppStream data, the session's
# user unit and the scripts that enable it, the programs starting from the root, and the
# icon found by name through the icon theme.
#
#   check-package.sh --build DIR --icon-lookup PROGRAM --version VERSION
#
# cpack only installs what the build made, so it never rebuilds the tree: build first.
# Prints one line per check and exits 1 when any failed.
set -uo pipefail

build='' lookup='' version=''
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --icon-lookup) lookup=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    *) echo "usage: $0 --build DIR --icon-lookup PROGRAM --version VERSION" >&2; exit 2 ;;
  esac
done
if [ -z "$build" ] || [ -z "$lookup" ] || [ -z "$version" ]; then
  echo "usage: $0 --build DIR --icon-lookup PROGRAM --version VERSION" >&2
  exit 2
fi

name=kestrin-parlo
icon_sizes=(16 22 24 32 48 64 128 256)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/parlo-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

passed=0 failed=0
pass() { echo "ok - $1"; passed=$((passed + 1)); }
fail() { echo "FAILED - $1"; failed=$((failed + 1)); }
skip() { echo "skipped - $1"; }
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

# --- the package ---------------------------------------------------------------------------
if ! cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  fail "cpack builds the package"
  finish
fi
shopt -s nullglob
debs=("$tmp/out/${name}_${version}_"*.deb)
shopt -u nullglob
if [ ${#debs[@]} -ne 1 ]; then
  ls "$tmp/out"
  fail "cpack writes one ${name}_${version}_<arch>.deb"
  finish
fi
deb=${debs[0]}
pass "cpack writes $(basename "$deb")"

# Control fields: name, field, expected value.
while read -r field expected; do
  actual=$(dpkg-deb -f "$deb" "$field")
  if [ "$actual" = "$expected" ]; then
    pass "$field is $expected"
  else
    fail "$field is '$actual', expected '$expected'"
  fi
done <<EOF
Package $name
Version $version
Section utils
Architecture $(dpkg --print-architecture)
EOF
for field in Maintainer Description; do
  if [ -n "$(dpkg-deb -f "$deb" "$field")" ]; then pass "$field is set"; else fail "$field is empty"; fi
done

# Depends: the libraries the programs link, as dpkg-shlibdeps names their packages, and the
# theme the icon is installed into.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 libqt6network6 libqt6dbus6 \
  libsecret-1-0 libatspi2.0-0 hicolor-icon-theme; do
  if grep -Eq "(^|[ ,|])${package//./\\.}([ ,(]|$)" <<<"$depends"; then
    pass "Depends names $package"
  else
    fail "Depends lacks $package: $depends"
  fi
done

# --- the files -----------------------------------------------------------------------------
root=$tmp/root
dpkg-deb -x "$deb" "$root"

expected=(
  usr/bin/parlo
  usr/bin/parlo-service
  usr/lib/systemd/user/parlo-service.service
  "usr/share/applications/$name.desktop"
  "usr/share/metainfo/$name.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$name.svg"
)
for size in "${icon_sizes[@]}"; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$name.png")
done
# Exactly these files: a stray install rule (a test program, a library's headers) shows here.
actual_list=$(cd "$root" && find . -type f -printf '%P\n' | sort)
expected_list=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$actual_list" = "$expected_list" ]; then
  pass "the package holds exactly the ${#expected[@]} expected files"
else
  fail "the package's files differ from the expected ones (< expected, > packaged):"
  diff <(echo "$expected_list") <(echo "$actual_list") | grep '^[<>]'
fi
for program in parlo parlo-service; do
  if [ -x "$root/usr/bin/$program" ]; then pass "$program is executable"; else fail "$program is not executable"; fi
done

# Each PNG is as large as the folder it lies in says (width and height from the PNG header).
for size in "${icon_sizes[@]}"; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$name.png
  [ -f "$png" ] || continue
  dimensions=$(od -An -tu1 -j16 -N8 "$png" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
  if [ "$dimensions" = "${size}x${size}" ]; then
    pass "the ${size}x${size} icon is $dimensions"
  else
    fail "the ${size}x${size} icon is $dimensions"
  fi
done

# --- desktop entry and AppStream data -----------------------------------------------------
desktop=$root/usr/share/applications/$name.desktop
metainfo=$root/usr/share/metainfo/$name.metainfo.xml
if command -v desktop-file-validate >/dev/null; then
  if out=$(desktop-file-validate "$desktop" 2>&1); then
    pass "desktop-file-validate accepts the desktop entry"
  else
    fail "desktop-file-validate: $out"
  fi
else
  skip "desktop-file-validate is not installed"
fi
# Every command the entry launches (its own and its actions') is a program of the package,
# and the icon it names is the one the package installs.
while IFS= read -r exec_line; do
  program=${exec_line#Exec=}
  program=${program%% *}
  if [ -x "$root/usr/bin/$program" ]; then
    pass "$exec_line starts a packaged program"
  else
    fail "$exec_line starts $program, which the package lacks"
  fi
done < <(grep '^Exec=' "$desktop")
if grep -qx "Icon=$name" "$desktop"; then pass "the entry's icon is $name"; else fail "the entry names another icon than $name"; fi

if command -v appstreamcli >/dev/null; then
  # The component's id follows the desktop id kestrin-parlo (the program's desktop file name),
  # which is not a reverse domain name; everything else must pass.
  if out=$(appstreamcli validate-tree --no-net --override=cid-desktopapp-is-not-rdns=info "$root" 2>&1); then
    pass "appstreamcli validate-tree accepts the metainfo and its desktop entry"
  else
    fail "appstreamcli validate-tree: $out"
  fi
else
  skip "appstreamcli is not installed"
fi
newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n1 | cut -d'"' -f2)
if [ "$newest" = "$version" ]; then
  pass "the newest release in the metainfo is $version"
else
  fail "the newest release in the metainfo is '$newest', the project is $version"
fi
if grep -q "<launchable type=\"desktop-id\">$name.desktop</launchable>" "$metainfo"; then
  pass "the metainfo launches $name.desktop"
else
  fail "the metainfo's launchable is not $name.desktop"
fi

# --- the session service ----------------------------------------------------------------------
# The user unit starts parlo-service with the session on this user's own port; the desktop
# entry starts parlo without an address, so that it finds the one the service published.
unit=$root/usr/lib/systemd/user/parlo-service.service
exec_start=$(grep '^ExecStart=' "$unit" | head -n1)
base=$(sed -n 's/.*--base-path \([^ ]*\).*/\1/p' <<<"$exec_start")
if [ "${exec_start%% *}" = "ExecStart=parlo-service" ] && [[ "$exec_start" == *" --port auto "* ]] && [ -n "$base" ]; then
  pass "the unit starts parlo-service on the user's own port under $base"
else
  fail "the unit's '$exec_start' does not start parlo-service with --port auto and --base-path"
fi
if grep -qx 'WantedBy=default.target' "$unit"; then
  pass "the unit starts with the session (default.target)"
else
  fail "the unit is not wanted by default.target"
fi
while IFS= read -r exec_line; do
  if [[ "$exec_line" =~ ^Exec=parlo(\ --toggle|\ --settings)?$ ]]; then
    pass "$exec_line finds the user's own service"
  else
    fail "$exec_line names an address instead of finding the user's own service"
  fi
done < <(grep '^Exec=' "$desktop")
if command -v systemd-analyze >/dev/null; then
  # systemd looks the bare program name up in its own fixed path; here it is the root's.
  mkdir -p "$tmp/units" "$tmp/runtime" && chmod 700 "$tmp/runtime"
  sed "s|^ExecStart=parlo-service|ExecStart=$root/usr/bin/parlo-service|" "$unit" >"$tmp/units/parlo-service.service"
  if out=$(XDG_RUNTIME_DIR="$tmp/runtime" systemd-analyze --user verify "$tmp/units/parlo-service.service" 2>&1) \
      && [ -z "$out" ]; then
    pass "systemd-analyze --user verify accepts the unit without a remark"
  else
    fail "systemd-analyze --user verify: $out"
  fi
else
  skip "systemd-analyze is not installed"
fi

# The maintainer scripts enable the unit for every user, and a purge takes that back; run
# here against the unpacked root (DPKG_ROOT) as dpkg would run them.
control=$tmp/control
dpkg-deb -e "$deb" "$control"
for script in postinst postrm; do
  if [ -x "$control/$script" ] && sh -n "$control/$script"; then
    pass "$script is an executable shell script"
  else
    fail "$script is missing, not executable or not valid shell"
  fi
done
wants=$root/etc/systemd/user/default.target.wants/parlo-service.service
if [ -x /usr/bin/deb-systemd-helper ] && [ -x "$control/postinst" ]; then
  maintain() { DPKG_ROOT=$root DPKG_MAINTSCRIPT_PACKAGE=$name DPKG_MAINTSCRIPT_NAME=$1 sh "$control/$1" "$2"; }
  maintain postinst configure
  if [ "$(readlink "$wants")" = /usr/lib/systemd/user/parlo-service.service ]; then
    pass "postinst enables the unit for every user's session"
  else
    fail "postinst left no default.target.wants link to the unit"
  fi
  maintain postrm remove
  maintain postrm purge
  if [ ! -e "$wants" ] && [ ! -L "$wants" ]; then
    pass "removing and purging the package takes the unit's link away"
  else
    fail "the unit's link is still there after a purge"
  fi
else
  skip "deb-systemd-helper is not installed"
fi

# --- the programs ---------------------------------------------------------------------------
# Run as from a terminal without a desktop: answering --version must not need a display.
headless=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
out=$("${headless[@]}" timeout 20 "$root/usr/bin/parlo" --version 2>"$tmp/version.err")
status=$?
if [ "$status" -eq 0 ] && [ "$(head -n1 <<<"$out")" = "Kestrin Parlo $version" ]; then
  pass "parlo --version prints 'Kestrin Parlo $version'"
else
  fail "parlo --version exited $status and printed '$out' $(head -c 300 "$tmp/version.err")"
fi

out=$("${headless[@]}" timeout 20 "$root/usr/bin/parlo-service" --help 2>&1)
status=$?
if [ "$status" -eq 0 ] && grep -q -- '--port' <<<"$out"; then
  pass "parlo-service --help lists its options"
else
  fail "parlo-service --help exited $status and printed '$(head -c 300 <<<"$out")'"
fi

# --- the icon through the icon theme --------------------------------------------------------
# The theme's index comes from the hicolor-icon-theme package the package depends on; the
# icons only from the unpacked root.
if [ -f /usr/share/icons/hicolor/index.theme ]; then
  mkdir -p "$tmp/theme/icons/hicolor" "$tmp/data-home"
  cp /usr/share/icons/hicolor/index.theme "$tmp/theme/icons/hicolor/"
  if out=$(env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$tmp" XDG_DATA_HOME="$tmp/data-home" \
      XDG_DATA_DIRS="$root/usr/share:$tmp/theme" "$lookup" "$name" "${icon_sizes[@]}" 2>&1); then
    pass "QIcon::fromTheme finds $name in the root at every size"
  else
    fail "icon lookup: $out"
  fi
else
  fail "/usr/share/icons/hicolor/index.theme is missing (install hicolor-icon-theme)"
fi

finish
