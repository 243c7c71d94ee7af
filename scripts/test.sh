#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. Usage: scripts/test.sh
#
# The real audio-device tests need a sound server that paces its callbacks: a JACK server with
# its dummy driver is started for the run (unless one is already running) and stopped on exit.
# The lock-free ring's stress test also runs in a small ThreadSanitizer build (build-tsan).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

"$root/scripts/build.sh" "$root/build"

jackd_pid=""
stop_jackd() {
  if [ -n "$jackd_pid" ]; then
    kill "$jackd_pid" 2>/dev/null || true
    wait "$jackd_pid" 2>/dev/null || true
  fi
}
trap stop_jackd EXIT
if [ "$(jack_wait -c 2>/dev/null)" != "running" ]; then
  jackd --no-realtime -d dummy -r 48000 -p 256 -C 2 -P 2 >"$root/build/jackd.log" 2>&1 &
  jackd_pid=$!
  if ! jack_wait -w -t 10 >/dev/null; then
    echo "test: the JACK server did not start:" >&2
    cat "$root/build/jackd.log" >&2
    exit 1
  fi
fi
# With a server up, the real-device tests must run rather than skip.
export OVREX_REQUIRE_JACK=1

ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs" --timeout 600

# ThreadSanitizer build of the shared concurrency pieces only (the audio libraries are not
# instrumented, so the audio tests stay in the normal build).
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
tsan="$root/build-tsan"
if [ ! -f "$tsan/build.ninja" ]; then
  cmake -S "$root" -B "$tsan" -G Ninja -DOVREX_SANITIZE=thread -DOVREX_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$tsan" --parallel "$jobs" --target common_concurrency_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$tsan/bin/common_concurrency_test" --gtest_brief=1
