#!/usr/bin/env bash
# Without any EGL driver there is no engine: the studio prints one line and exits non-zero before
# it opens a window (no display is given, so reaching Qt would fail differently).
set -u
studio=$1
out=$(env -u DISPLAY -u WAYLAND_DISPLAY __EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent \
      timeout 30 "$studio" 2>&1 >/dev/null)
code=$?
[ "$code" -ne 0 ] || { echo "exit code was 0"; exit 1; }
[ "$code" -ne 124 ] || { echo "the studio hung"; exit 1; }
[ "$out" = "OpenGL 4.5 GPU required." ] || { echo "stderr was: $out"; exit 1; }
