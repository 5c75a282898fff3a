#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   scripts/test.sh              release build + fuzzers (brief runs) + all tests
#   scripts/test.sh --sanitize   the same tests built with address + undefined-behaviour sanitizers
#   scripts/test.sh --tsan       the same tests built with the thread sanitizer
#   scripts/test.sh --no-fuzz    skip the fuzzer stage
#   scripts/test.sh --no-format  skip the format check (scripts/check-format.sh), e.g. while a
#                                change is still being written
# Extra arguments after "--" go to ctest (e.g. -- -R Engine).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
sanitize=""
fuzz=1
format=1
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) build=build-asan; sanitize=address,undefined ;;
    --tsan) build=build-tsan; sanitize=thread; fuzz=0 ;;
    --no-fuzz) fuzz=0 ;;
    --no-format) format=0 ;;
    --) shift; ctest_args=("$@"); break ;;
    *) echo "usage: scripts/test.sh [--sanitize|--tsan] [--no-fuzz] [--no-format] [-- ctest args]" >&2
       exit 2 ;;
  esac
  shift
done

scripts/install-deps.sh
if [ "$format" = 1 ]; then
  scripts/check-format.sh
fi
jobs=$(nproc)
fuzz_seconds=${VISTREL_FUZZ_SECONDS:-8}

if [ "$fuzz" = 1 ] && command -v clang++ >/dev/null; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVISTREL_FUZZ=ON -DVISTREL_SANITIZE=address,undefined >/dev/null
  cmake --build build-fuzz --target fuzzers -j "$jobs"
  while read -r name corpus; do
    [ -n "$name" ] || continue
    work=$(mktemp -d)
    [ -n "$corpus" ] && [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
    echo "fuzzing $name for ${fuzz_seconds}s"
    if ! build-fuzz/fuzz/"$name" -max_total_time="$fuzz_seconds" -print_final_stats=0 \
         -artifact_prefix=build-fuzz/ "$work" >build-fuzz/"$name".log 2>&1; then
      tail -n 40 build-fuzz/"$name".log >&2
      echo "fuzzer $name found a fault (log: build-fuzz/$name.log)" >&2
      exit 1
    fi
    rm -rf "$work"
  done < build-fuzz/fuzzers.txt
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTREL_SANITIZE="$sanitize" >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:suppressions=$PWD/scripts/tsan.supp}
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 900 "${ctest_args[@]}"
