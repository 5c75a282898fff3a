#!/usr/bin/env bash
# Installs the studio's menu entry and icon for the current user, pointing at a built studio:
#   scripts/install-desktop-entry.sh [STUDIO]    (default: build/Vistrel3D/vistrel3d)
# Writes $XDG_DATA_HOME/applications/vistrel3d.desktop and the icon under
# $XDG_DATA_HOME/icons/hicolor (XDG_DATA_HOME defaults to ~/.local/share). Running it again
# replaces both.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
studio="${1:-$root/build/Vistrel3D/vistrel3d}"
if [ ! -x "$studio" ]; then
  echo "install-desktop-entry: no studio at $studio (build it first)" >&2
  exit 1
fi
studio="$(cd "$(dirname "$studio")" && pwd)/$(basename "$studio")"

data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"
icons="$data/icons/hicolor/scalable/apps"
mkdir -p "$apps" "$icons"

# Exec takes the path quoted, with ", `, $ and \ escaped by a backslash; the desktop file's own
# string escaping then doubles every backslash.
quoted="$studio"
quoted="${quoted//\\/\\\\}"
quoted="${quoted//\"/\\\"}"
quoted="${quoted//\`/\\\`}"
quoted="${quoted//\$/\\\$}"
quoted="\"$quoted\""
quoted="${quoted//\\/\\\\}"

entry="$(mktemp "$apps/.vistrel3d.desktop.XXXXXX")"
trap 'rm -f "$entry"' EXIT
while IFS= read -r line; do
  if [ "$line" = "Exec=@EXEC@" ]; then line="Exec=$quoted"; fi
  printf '%s\n' "$line"
done <"$root/Vistrel3D/desktop/vistrel3d.desktop.in" >"$entry"
chmod 644 "$entry"
mv -f "$entry" "$apps/vistrel3d.desktop"
trap - EXIT
install -m 644 "$root/Vistrel3D/desktop/vistrel3d.svg" "$icons/vistrel3d.svg"

# Menus pick the entry up by themselves; the caches only make it quicker where the tools exist.
if command -v update-desktop-database >/dev/null; then update-desktop-database -q "$apps" || true; fi
if command -v gtk-update-icon-cache >/dev/null && [ -f "$data/icons/hicolor/index.theme" ]; then
  gtk-update-icon-cache -q -t "$data/icons/hicolor" || true
fi
echo "Installed $apps/vistrel3d.desktop"
