#!/usr/bin/env bash
# Installs every Debian package that building, testing and running quarn-ovrex needs.
# Idempotent: when every package is already installed it does nothing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libyuv-dev  # reference conversion in the output benchmark only
  ffmpeg      # reference mosaic in the compose benchmark only
  linux-perf  # profiles of the benchmarks
  # fuzz targets: clang with its libFuzzer runtime (not a recommended package, so named here)
  clang-14 libclang-rt-14-dev
  # libraries
  nlohmann-json3-dev libcli11-dev libsqlite3-dev sqlite3
  libhowardhinnant-date-dev tzdata
  portaudio19-dev jackd2
  libstb-dev libfreetype-dev fonts-dejavu-core
  libboost-dev libturbojpeg0-dev libssl-dev
  # self-update: HTTPS, signatures, packages; tests sign with minisign and serve with cpp-httplib
  libcurl4-openssl-dev libsodium-dev libarchive-dev minisign openssl libcpp-httplib-dev
  # windows: GLFW, OpenGL (Mesa), Dear ImGui, and the icon and symbol fonts they draw with
  libimgui-dev libglfw3-dev libgl-dev libgl1-mesa-dri
  fonts-material-design-icons-iconfont fonts-symbola
  # run-time helpers used by tests (window tests: a virtual X server, X property tools and a
  # small window manager; Xlib to ask a window to close as a window manager does)
  procps xvfb xauth x11-utils evilwm libx11-dev
  # pointer and keyboard input sent to a real window in the designer tests
  xdotool
  # the layout designer's native file dialogs
  zenity
  # control page tests: a headless browser driven from Node.js (puppeteer-core comes from npm,
  # see scripts/ensure-puppeteer.sh)
  chromium
)
# Node.js and npm from Debian, unless a node with its npm is already there (another Node.js
# package brings its own npm and conflicts with Debian's).
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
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
