#!/usr/bin/env bash
# Builds (when needed) and runs quarn-ovrex with the given flags, e.g. scripts/run.sh --headless
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh" "$root/build" >&2
exec "$root/build/bin/quarn-ovrex" "$@"
