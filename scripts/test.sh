#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. Usage: scripts/test.sh
#
# The real audio-device tests need a sound server that paces its callbacks: a JACK server with
# its dummy driver is started for the run (unless one is already running) and stopped on exit.
# The lock-free ring's stress test, the NDI media engine's, the audio engine's, the file chooser
# child's and the diagnostic viewer's tests also run in a small ThreadSanitizer build (build-tsan);
# the common, audio, NDI, output, engine, web, window, designer and diagnostic viewer tests without
# a display in an AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan). The fuzz targets (clang,
# build-fuzz) run once over their saved corpora and crash reproducers.
#
# A failing step does not end the run: every test program runs, and the last line counts them
# all as "N passed, N failed" (each CTest entry of the normal build, the node page tests among
# them; each sanitizer test program; each fuzz target; a build that fails counts as one failure).
# The exit status is 0 only when nothing failed.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/ccache-env.sh"
jobs="$(nproc)"
# A test program that runs this long has hung (the longest take a few minutes on a busy
# two-core machine).
program_hang_seconds=3600

# One line per test program run: "passed NAME" or "failed NAME" (the fuzz script adds its own).
results="$(mktemp "${TMPDIR:-/tmp}/ovrex-test-results.XXXXXX")"
export OVREX_TEST_RESULTS="$results"
record() {  # record STATUS NAME
  if [ "$1" -eq 0 ]; then echo "passed $2" >>"$results"; else echo "failed $2" >>"$results"; fi
}
# Runs a test program with the hang bound and records its outcome under NAME.
run_program() {  # run_program NAME COMMAND...
  local name="$1"
  shift
  timeout --kill-after=30 "$program_hang_seconds" "$@"
  local status=$?
  [ "$status" -eq 124 ] && echo "test: $name was still running after ${program_hang_seconds}s: stopped" >&2
  record "$status" "$name"
}

jackd_pid=""
finish() {
  if [ -n "$jackd_pid" ]; then
    kill "$jackd_pid" 2>/dev/null || true
    wait "$jackd_pid" 2>/dev/null || true
  fi
  rm -f "$results"
}
trap finish EXIT

summary() {
  local passed failed
  passed="$(grep -c '^passed ' "$results")"
  failed="$(grep -c '^failed ' "$results")"
  echo
  echo "test: summary (CTest entries, sanitizer test programs, fuzz targets; a failed build counts as one)"
  if [ "$failed" -gt 0 ]; then
    sed -n 's/^failed /  failed: /p' "$results"
  fi
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

built=0
"$root/scripts/build.sh" "$root/build" && built=1
[ "$built" -eq 1 ] || record 1 "build: the normal build"

if [ "$(jack_wait -c 2>/dev/null)" != "running" ]; then
  mkdir -p "$root/build"
  jackd --no-realtime -d dummy -r 48000 -p 256 -C 2 -P 2 >"$root/build/jackd.log" 2>&1 &
  jackd_pid=$!
  if ! jack_wait -w -t 10 >/dev/null; then
    echo "test: the JACK server did not start:" >&2
    cat "$root/build/jackd.log" >&2
    record 1 "the JACK server for the audio-device tests"
  fi
fi
# With a server up, the real-device tests must run rather than skip.
export OVREX_REQUIRE_JACK=1
# The tests drive the built-in loopback NDI runtime (its test control, its rendezvous folder),
# also on a machine where an NDI runtime library is installed; the tests of the runtime choice
# set their own value.
export OVREX_NDI_RUNTIME=loopback


# ThreadSanitizer build of the shared concurrency pieces, the media engine, the audio engine
# over its scripted device facility, the file chooser's child and the diagnostic viewer's finder
# thread (the real-device tests stay in the other builds: the
# sound libraries are not instrumented).
tsan="$root/build-tsan"
tsan_tests=(common_concurrency_test ndi_media_engine_test audio_test framework_dialog_child_test viewer_app_test)
if { [ -f "$tsan/build.ninja" ] ||
     cmake -S "$root" -B "$tsan" -G Ninja -DOVREX_SANITIZE=thread -DOVREX_BUILD_BENCH=OFF >/dev/null; } &&
   cmake --build "$tsan" --parallel "$jobs" --target "${tsan_tests[@]}"; then
  for t in "${tsan_tests[@]}"; do
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_program "build-tsan/bin/$t" "$tsan/bin/$t" \
      --gtest_brief=1
  done
else
  record 1 "build: the ThreadSanitizer build (build-tsan)"
fi

# AddressSanitizer + UndefinedBehaviorSanitizer build of the common, audio, NDI, output, engine,
# web, window, designer and diagnostic viewer tests and the file chooser's child (build-asan); each test program runs once, the JACK server above still up.
asan="$root/build-asan"
asan_tests=(common_foundation_test common_json_test common_concurrency_test audio_test audio_device_test
  ndi_config_test ndi_network_test ndi_receive_unit_test ndi_media_engine_test ndi_finder_test
  ndi_init_failure_test ndi_hostile_source_test platform_ndi_runtime_test platform_ndi_loader_test
  e2e_ndi_receive_test
  common_image_resize_test output_render_test output_encoder_test output_decklink_test output_compositor_test
  platform_decklink_standin_test core_unit_test core_engine_test
  web_dispatch_test web_server_test web_stream_test web_http_server_test web_commands_test
  window_rules_test window_frame_test window_overview_rules_test window_overview_test window_prefs_tabs_test
  window_prefs_engine_test window_tile_rules_test window_tile_gui_test window_menus_test window_launchpad_ops_test
  window_launchpad_order_test designer_editing_test designer_dialogs_test designer_gui_test
  framework_dialog_child_test viewer_app_test)
if { [ -f "$asan/build.ninja" ] ||
     cmake -S "$root" -B "$asan" -G Ninja -DOVREX_SANITIZE=address -DOVREX_BUILD_BENCH=OFF >/dev/null; } &&
   cmake --build "$asan" --parallel "$jobs" --target "${asan_tests[@]}"; then
  for t in "${asan_tests[@]}"; do
    ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" run_program "build-asan/bin/$t" "$asan/bin/$t" \
      --gtest_brief=1
  done
else
  record 1 "build: the AddressSanitizer build (build-asan)"
fi

# The fuzz targets (clang, build-fuzz), once over their saved corpora and crash reproducers; the
# script records each target's outcome itself.
fuzz_recorded="$(wc -l <"$results")"
OVREX_JOBS="$jobs" "$root/scripts/fuzz.sh" --regress
fuzz_status=$?
if [ "$fuzz_status" -ne 0 ] && ! tail -n "+$((fuzz_recorded + 1))" "$results" | grep -q '^failed '; then
  record 1 "fuzz: the fuzz build or run (status $fuzz_status)"
fi

# The whole suite in the normal build, last; its entries are counted from its own summary line
# ("NN% tests passed, F tests failed out of T").
if [ "$built" -eq 1 ]; then
  ctest_log="$root/build/ctest-summary.log"
  ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs" --timeout 600 2>&1 | tee "$ctest_log"
  ctest_status=${PIPESTATUS[0]}
  counts="$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) \(tests\{0,1\} \)\{0,1\}failed out of \([0-9]*\)$/\1 \3/p' \
    "$ctest_log" | tail -n 1)"
  if [ -n "$counts" ]; then
    read -r ctest_failed ctest_total <<<"$counts"
    for ((i = 0; i < ctest_total - ctest_failed; i++)); do echo "passed ctest" >>"$results"; done
    # The failed entries by name, from the list that follows the summary line.
    awk -v want="$ctest_failed" '
      /^The following tests FAILED:/ { listing = 1; next }
      listing && named < want && /^[[:space:]]*[0-9]+ - / { sub(/^[[:space:]]*[0-9]+ - /, ""); print "failed ctest: " $0; named++ }
      END { for (; named < want; named++) print "failed ctest: an entry not named in its list" }' \
      "$ctest_log" >>"$results"
  else
    record 1 "ctest: no summary line (the run ended with status $ctest_status)"
  fi
fi

summary
