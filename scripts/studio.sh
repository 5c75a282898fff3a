#!/usr/bin/env bash
# Installs what is missing, builds the studio and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cmake --build build -j "$(nproc)" --target vistrel-kit >/dev/null
  echo "No display: the studio needs a desktop session; build/tools/vistrel-kit renders launch kits headless (see its --help)." >&2
  exit 1
fi
cmake --build build -j "$(nproc)" --target vistrel3d
# The menu entry and icon, for this user, pointing at this build.
scripts/install-desktop-entry.sh build/Vistrel3D/vistrel3d >/dev/null
exec build/Vistrel3D/vistrel3d "$@"
