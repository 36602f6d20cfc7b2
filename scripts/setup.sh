#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Lumivard.
# Packages already present are left alone; nothing is installed when all are there.
set -euo pipefail

packages=(
  # build
  g++ make cmake pkg-config
  # the simulated camera: font, pictures, window
  libfreetype-dev libfontconfig-dev fontconfig fonts-dejavu-core libpng-dev libjpeg-dev libsdl2-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libexiv2-dev libexif-dev strace
  xvfb xauth libx11-dev libxtst-dev
  # fuzzing and sanitizers, the real-mode build and its emulator
  clang lld libclang-rt-14-dev libx86emu-dev
  # the web page and its test in a headless browser
  emscripten chromium chromium-driver python3-selenium python3-pil
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# A machine that has never updated its package lists knows no packages to install.
if [ -z "$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -e lock -e partial)" ] ||
   ! $sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1; then
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
