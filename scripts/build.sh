#!/usr/bin/env bash
# Configures and builds one build folder.
# Usage: scripts/build.sh [--runtime] [BUILD_DIR] [extra cmake args...]
#   (no option)  installs every package and builds everything: the program, its tools, tests and
#                benchmarks (a folder first configured with --runtime gets its tests now);
#   --runtime    installs only the packages the program needs and builds only the program and
#                its test-source tool (a fresh folder is configured without tests and benchmarks).
# A second run rebuilds only what changed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/ccache-env.sh"
runtime=0
if [ "${1:-}" = "--runtime" ]; then
  runtime=1
  shift
fi
build="${1:-$root/build}"
shift || true

if [ "$runtime" -eq 1 ]; then
  "$root/scripts/install-deps.sh" --runtime
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DOVREX_BUILD_TESTS=OFF -DOVREX_BUILD_BENCH=OFF "$@" >/dev/null
  elif [ "$#" -gt 0 ]; then
    cmake "$build" "$@" >/dev/null
  fi
  cmake --build "$build" --parallel "$(nproc)" --target quarn-ovrex ndi-test-source
  exit 0
fi

"$root/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
elif grep -qE '^OVREX_BUILD_(TESTS|BENCH):BOOL=OFF$' "$build/CMakeCache.txt" 2>/dev/null; then
  # Configured for the program alone (scripts/run.sh): the tests and benchmarks join now.
  cmake "$build" -DOVREX_BUILD_TESTS=ON -DOVREX_BUILD_BENCH=ON "$@" >/dev/null
elif [ "$#" -gt 0 ]; then
  cmake "$build" "$@" >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)"
