#!/usr/bin/env bash
# Installs the Debian packages quarn-ovrex needs. Usage: scripts/install-deps.sh [--runtime]
#   (no option)  everything: building and running the program, its tests, benchmarks and fuzz
#                targets (what scripts/test.sh needs);
#   --runtime    only what building and running the program needs (what scripts/run.sh needs).
# Idempotent: when every package is already installed it does nothing.
set -euo pipefail

runtime_only=0
case "${1:-}" in
  "") ;;
  --runtime) runtime_only=1 ;;
  *) echo "usage: scripts/install-deps.sh [--runtime]" >&2; exit 2 ;;
esac

# Building and running the program.
RUNTIME_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # libraries
  nlohmann-json3-dev libcli11-dev libsqlite3-dev
  libhowardhinnant-date-dev tzdata
  # audio: PortAudio and the sound libraries under it (ALSA, JACK)
  portaudio19-dev libasound2-dev libjack-jackd2-dev
  libstb-dev libfreetype-dev fonts-dejavu-core
  libboost-dev libturbojpeg0-dev libssl-dev
  # self-update: HTTPS, signatures, packages
  libcurl4-openssl-dev libsodium-dev libarchive-dev
  # windows: GLFW, OpenGL (Mesa), Dear ImGui, and the icon and symbol fonts they draw with
  libimgui-dev libglfw3-dev libgl-dev libgl1-mesa-dri
  fonts-material-design-icons-iconfont fonts-symbola
  # the layout designer's native file dialogs
  zenity
  # the README's first try: settings written with the sqlite3 command
  sqlite3
)

# Tests, benchmarks and fuzz targets on top of those.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libyuv-dev  # reference conversion in the output benchmark only
  ffmpeg      # reference mosaic in the compose benchmark only
  linux-perf  # profiles of the benchmarks
  stress-ng   # another process keeping every processor busy in the program load benchmark
  # fuzz targets: clang with its libFuzzer runtime (not a recommended package, so named here)
  clang-14 libclang-rt-14-dev
  # a JACK server with its dummy driver for the real audio-device tests
  jackd2
  # tests sign with minisign and serve HTTPS with cpp-httplib and an openssl certificate
  minisign openssl libcpp-httplib-dev
  # run-time helpers used by tests (window tests: a virtual X server, X property tools and a
  # small window manager; Xlib to ask a window to close as a window manager does)
  procps xvfb xauth x11-utils evilwm libx11-dev
  # pointer and keyboard input sent to a real window in the designer tests
  xdotool
  # control page tests: a headless browser driven from Node.js (puppeteer-core comes from npm,
  # see scripts/ensure-puppeteer.sh)
  chromium
)

PACKAGES=("${RUNTIME_PACKAGES[@]}")
if [ "$runtime_only" -eq 0 ]; then
  PACKAGES+=("${TEST_PACKAGES[@]}")
  # Node.js and npm from Debian, unless a node with its npm is already there (another Node.js
  # package brings its own npm and conflicts with Debian's).
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    PACKAGES+=(nodejs npm)
  fi
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}" >&2
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
