#!/usr/bin/env bash
# Installs what is missing, builds the studio and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target vistrel3d
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the studio needs a desktop session; use build/tools/vistrel-kit for headless rendering." >&2
  exit 1
fi
exec build/Vistrel3D/vistrel3d "$@"
