#!/usr/bin/env bash
# Without a display the studio prints one line saying so and exits 1: with none named, and with
# one named that cannot be reached (where Qt alone would abort).
set -u
studio=$1
check() {
  local what=$1; shift
  local out code
  out=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" timeout 60 "$studio" 2>&1 >/dev/null)
  code=$?
  [ "$code" -eq 1 ] || { echo "$what: exit code was $code"; exit 1; }
  [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || { echo "$what: stderr was: $out"; exit 1; }
  case "$out" in
    "No display"*"needs a desktop session"*) ;;
    *) echo "$what: stderr was: $out"; exit 1 ;;
  esac
}
check "no display named" -u DISPLAY
check "unreachable display" DISPLAY=:4711
