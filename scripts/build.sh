#!/usr/bin/env bash
# Configures and builds one build folder. Usage: scripts/build.sh [BUILD_DIR] [extra cmake args...]
# A second run rebuilds only what changed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/ccache-env.sh"
build="${1:-$root/build}"
shift || true

"$root/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
elif [ "$#" -gt 0 ]; then
  cmake "$build" "$@" >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)"
