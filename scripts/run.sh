#!/usr/bin/env bash
# Builds (when needed) and runs quarn-ovrex with the given flags, e.g. scripts/run.sh --headless.
# Installs and builds only what the program needs; scripts/test.sh adds the tests.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh" --runtime "$root/build" >&2
exec "$root/build/bin/quarn-ovrex" "$@"
