#!/usr/bin/env bash
# Times, in the same run, ffmpeg composing a 4x4 mosaic of sixteen 1920x1080 inputs (each scaled
# nearest-neighbour into a 476x266 tile inset by 2 pixels, then stacked with xstack onto a
# 1920x1080 canvas) against build/bin/compose_bench doing the same mosaic, and prints the ratio
# per thread setting. The inputs are sixteen distinct solid colours drawn once by lavfi in 8-bit
# RGBA, its own format for them (no decoding, no conversion per frame; 16-bit RGBA would add a
# full-picture conversion of every input to every frame); ffmpeg therefore moves half the bytes
# per pixel that compose_bench moves. ffmpeg's output goes to the null muxer.
# Installs ffmpeg (Debian package) when it is missing.
#
#   bench/compare-compose.sh [BUILD_DIR] [frames=200]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
frames="${2:-200}"
bench="$build/bin/compose_bench"

if ! command -v ffmpeg >/dev/null 2>&1; then
  echo "ffmpeg is missing: installing it"
  for attempt in 1 2 3 4 5 6; do
    if DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ffmpeg >/dev/null 2>&1; then break; fi
    sleep 5  # another installer may hold the package lock
  done
  command -v ffmpeg >/dev/null 2>&1 || { echo "could not install ffmpeg" >&2; exit 1; }
fi
[ -x "$bench" ] || { echo "build $bench first (cmake --build $build --target compose_bench)" >&2; exit 1; }

colours=(red green blue yellow cyan magenta white gray orange purple brown pink navy olive teal maroon)
inputs=()
filter=""
layout=""
for i in $(seq 0 15); do
  inputs+=(-f lavfi -i "color=c=${colours[$i]}:s=1920x1080:r=25,format=rgba")
  filter+="[$i:v]scale=476:266:flags=neighbor,pad=480:270:2:2[t$i];"
  layout+="$(( (i % 4) * 480 ))_$(( (i / 4) * 270 ))|"
done
stack=""
for i in $(seq 0 15); do stack+="[t$i]"; done
filter+="${stack}xstack=inputs=16:layout=${layout%|}[out]"

# Milliseconds of wall time per output frame, from ffmpeg's own benchmark line.
ffmpeg_ms() {
  local threads=("$@")
  local line
  line="$(ffmpeg -hide_banner -nostats -benchmark "${threads[@]}" "${inputs[@]}" -filter_complex "$filter" \
            -map "[out]" -frames:v "$frames" -f null - 2>&1 | grep -o 'rtime=[0-9.]*s' | tail -1)"
  local seconds="${line#rtime=}"
  seconds="${seconds%s}"
  awk -v s="$seconds" -v n="$frames" 'BEGIN { printf "%.3f", s * 1000 / n }'
}

echo "ffmpeg $(ffmpeg -version | head -1 | cut -d' ' -f3), $frames frames of a 4x4 mosaic of 1920x1080 inputs"
ff_one="$(ffmpeg_ms -threads 1 -filter_threads 1 -filter_complex_threads 1)"
ff_default="$(ffmpeg_ms)"
echo "ffmpeg, one thread:     $ff_one ms per frame"
echo "ffmpeg, default threads: $ff_default ms per frame"

results="$("$bench" "$frames" 4x4)"
echo "$results" | grep -v '^result '
ours_one="$(echo "$results" | sed -n 's/^result compose_4x4_one_thread_ms=//p')"
ours_pool="$(echo "$results" | sed -n 's/^result compose_4x4_pool_ms=//p')"
echo
awk -v f="$ff_one" -v o="$ours_one" 'BEGIN { printf "one thread:  compose_bench %.3f ms, ffmpeg %.3f ms: ffmpeg takes %.2fx our time\n", o, f, f / o }'
awk -v f="$ff_default" -v o="$ours_pool" 'BEGIN { printf "all threads: compose_bench %.3f ms, ffmpeg %.3f ms: ffmpeg takes %.2fx our time\n", o, f, f / o }'
