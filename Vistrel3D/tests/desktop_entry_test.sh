#!/usr/bin/env bash
# The set-up's menu entry: installed for the user under XDG_DATA_HOME, valid, with the icon, and
# an Exec line that names the studio even when its path has spaces and shell characters.
set -euo pipefail
script=$1
studio=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dir="$tmp/my builds/\$HOME\"x"
mkdir -p "$dir"
cp "$studio" "$dir/vistrel3d"
XDG_DATA_HOME="$tmp/share" "$script" "$dir/vistrel3d" >/dev/null
entry="$tmp/share/applications/vistrel3d.desktop"
desktop-file-validate "$entry"
[ -f "$tmp/share/icons/hicolor/scalable/apps/vistrel3d.svg" ] || { echo "no icon"; exit 1; }
grep -qx 'Icon=vistrel3d' "$entry" || { echo "no icon line"; exit 1; }
expected="Exec=\"$tmp/my builds/\\\\\$HOME\\\\\"x/vistrel3d\""
actual=$(grep '^Exec=' "$entry")
[ "$actual" = "$expected" ] || { echo "Exec was: $actual, expected: $expected"; exit 1; }
# A missing studio is refused and installs nothing.
if XDG_DATA_HOME="$tmp/other" "$script" "$tmp/none" 2>/dev/null; then echo "accepted a missing studio"; exit 1; fi
[ ! -e "$tmp/other/applications/vistrel3d.desktop" ] || { echo "installed for a missing studio"; exit 1; }
