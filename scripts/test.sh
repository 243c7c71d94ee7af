#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. Usage: scripts/test.sh
#
# The real audio-device tests need a sound server that paces its callbacks: a JACK server with
# its dummy driver is started for the run (unless one is already running) and stopped on exit.
# The lock-free ring's stress test, the NDI media engine's and the audio engine's tests also run in
# a small ThreadSanitizer build (build-tsan); the common, audio, NDI, output, engine, web, window
# and designer tests without a display in an AddressSanitizer + UndefinedBehaviorSanitizer build
# (build-asan). The fuzz targets (clang,
# build-fuzz) run once over their saved corpora and crash reproducers.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/ccache-env.sh"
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
# The tests drive the built-in loopback NDI runtime (its test control, its rendezvous folder),
# also on a machine where an NDI runtime library is installed; the tests of the runtime choice
# set their own value.
export OVREX_NDI_RUNTIME=loopback


# ThreadSanitizer build of the shared concurrency pieces, the media engine and the audio engine
# over its scripted device facility (the real-device tests stay in the other builds: the
# sound libraries are not instrumented).
tsan="$root/build-tsan"
if [ ! -f "$tsan/build.ninja" ]; then
  cmake -S "$root" -B "$tsan" -G Ninja -DOVREX_SANITIZE=thread -DOVREX_BUILD_BENCH=OFF >/dev/null
fi
tsan_tests=(common_concurrency_test ndi_media_engine_test audio_test)
cmake --build "$tsan" --parallel "$jobs" --target "${tsan_tests[@]}"
# The full-HD frame goes through oneTBB's worker pool, whose task hand-off happens inside the
# uninstrumented library: ThreadSanitizer reports the pool's own bookkeeping there, so that
# one test runs in the other builds only.
for t in "${tsan_tests[@]}"; do
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$tsan/bin/$t" --gtest_brief=1 \
    --gtest_filter=-MediaEngineTest.FullHdBgraFrameIsPublishedAsWidenedRgba
done

# AddressSanitizer + UndefinedBehaviorSanitizer build of the common, audio, NDI, output, engine,
# web, window and designer tests (build-asan); each test program runs once, the JACK server above still up.
asan="$root/build-asan"
if [ ! -f "$asan/build.ninja" ]; then
  cmake -S "$root" -B "$asan" -G Ninja -DOVREX_SANITIZE=address -DOVREX_BUILD_BENCH=OFF >/dev/null
fi
asan_tests=(common_foundation_test common_json_test common_concurrency_test audio_test audio_device_test
  ndi_config_test ndi_network_test ndi_receive_unit_test ndi_media_engine_test ndi_finder_test
  ndi_init_failure_test ndi_hostile_source_test platform_ndi_runtime_test platform_ndi_loader_test
  e2e_ndi_receive_test
  common_image_resize_test output_render_test output_encoder_test output_decklink_test output_compositor_test
  platform_decklink_standin_test core_unit_test core_engine_test
  web_dispatch_test web_server_test web_stream_test web_http_server_test web_commands_test
  window_rules_test window_frame_test window_overview_rules_test window_overview_test window_prefs_tabs_test
  window_prefs_engine_test window_tile_rules_test window_tile_gui_test window_menus_test window_launchpad_ops_test
  window_launchpad_order_test designer_editing_test designer_dialogs_test designer_gui_test)
cmake --build "$asan" --parallel "$jobs" --target "${asan_tests[@]}"
for t in "${asan_tests[@]}"; do
  ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" "$asan/bin/$t" --gtest_brief=1
done

# The fuzz targets (clang, build-fuzz), once over their saved corpora and crash reproducers.
OVREX_JOBS="$jobs" "$root/scripts/fuzz.sh" --regress

# The whole suite in the normal build, last, so its summary closes the run.
ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs" --timeout 600
