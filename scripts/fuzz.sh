#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, folder build-fuzz) and runs them.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]  fuzzes each target (default: all) for SECONDS (default 60)
#                                          from its saved corpus; new inputs go to
#                                          build-fuzz/corpus/<target>, crashes to fuzz/crashes/<target>
#   scripts/fuzz.sh --regress              runs each target once over its saved corpus and its crash
#                                          reproducers (what the test command does); fails when
#                                          any target did
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/ccache-env.sh"
build="$root/build-fuzz"
targets_all=(json_parse_fuzz custom_layout_fuzz launchpad_fuzz config_values_fuzz ndi_config_fuzz ndi_message_fuzz ndi_rendezvous_fuzz request_head_fuzz)

"$root/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DOVREX_BUILD_FUZZ=ON -DOVREX_BUILD_TESTS=OFF -DOVREX_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --parallel "${OVREX_JOBS:-4}" --target ovrex_fuzz

# Inputs of a target: its corpus and, when there are any, its crash reproducers.
inputs() {
  local t="$1"
  echo "$root/fuzz/corpus/$t"
  if [ -d "$root/fuzz/crashes/$t" ] && [ -n "$(ls -A "$root/fuzz/crashes/$t")" ]; then
    echo "$root/fuzz/crashes/$t"
  fi
}

if [ "${1:-}" = "--regress" ]; then
  # Every target runs, whatever the others did; with OVREX_TEST_RESULTS set, each one's outcome
  # is added to that file as "passed NAME" or "failed NAME" (the test command counts them).
  failures=0
  for t in "${targets_all[@]}"; do
    mapfile -t dirs < <(inputs "$t")
    echo "fuzz: $t over ${#dirs[@]} folder(s)"
    # An input's time-out bounds a hang, not a speed: a busy two-core machine stays far inside it.
    if "$build/bin/$t" -runs=0 -rss_limit_mb=2048 -timeout=60 "${dirs[@]}" 2>"$build/$t.regress.log"; then
      outcome=passed
    else
      cat "$build/$t.regress.log" >&2
      echo "fuzz: $t failed on a saved input" >&2
      outcome=failed
      failures=$((failures + 1))
    fi
    [ -z "${OVREX_TEST_RESULTS:-}" ] || echo "$outcome build-fuzz/bin/$t" >>"$OVREX_TEST_RESULTS"
  done
  [ "$failures" -eq 0 ]
  exit
fi

seconds="${1:-60}"
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=("${targets_all[@]}")
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$root/fuzz/crashes/$t"
  mapfile -t dirs < <(inputs "$t")
  echo "fuzz: $t for ${seconds}s"
  "$build/bin/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$root/fuzz/crashes/$t/" "$build/corpus/$t" "${dirs[@]}"
done
