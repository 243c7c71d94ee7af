#!/usr/bin/env bash
# Installs puppeteer-core 24 (the browser driver of the control page tests) with npm into
# DIR/node_modules when it is missing. Usage: scripts/ensure-puppeteer.sh DIR
# Idempotent and offline once installed: with the package in place it does nothing. No browser
# is downloaded: the tests drive Debian's chromium.
set -euo pipefail
dir="${1:?usage: ensure-puppeteer.sh DIR}"
pkg="$dir/node_modules/puppeteer-core/package.json"
if [ -f "$pkg" ] && node -e 'process.exit(require(process.argv[1]).version.startsWith("24.") ? 0 : 1)' "$pkg"; then
  exit 0
fi
mkdir -p "$dir"
[ -f "$dir/package.json" ] || echo '{"name":"ovrex-page-tests","private":true}' >"$dir/package.json"
echo "ensure-puppeteer: installing puppeteer-core@24 into $dir" >&2
PUPPETEER_SKIP_DOWNLOAD=1 npm install --prefix "$dir" --no-audit --no-fund --loglevel=error puppeteer-core@24 >&2
