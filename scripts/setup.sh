#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Lumivard, one line per
# step on standard error. Packages already present are left alone; nothing is installed (and
# nothing printed) when all are there.
set -euo pipefail

# What each group of packages is for, then the packages.
groups=(
  "to build|g++ make cmake pkg-config"
  "for the simulated camera's font, pictures and window|libfreetype-dev libfontconfig-dev fontconfig fonts-dejavu-core libpng-dev libjpeg-dev libsdl2-dev"
  "for the tests and benchmarks|googletest libgtest-dev libgmock-dev libbenchmark-dev libexiv2-dev libexif-dev strace"
  "for the window's tests on a virtual X server|xvfb xauth libx11-dev libxtst-dev"
  "for fuzzing, the sanitizers, the real-mode build and its emulator|clang lld libclang-rt-14-dev libx86emu-dev"
  "for the real-mode program on a real DOS and the checks of its card image|dosbox mtools dosfstools fdisk"
  "for the web page and its test in a headless browser|emscripten chromium chromium-driver python3-selenium python3-pil"
)

# Installed, whatever its triggers' state: a package whose triggers are pending (or awaited) is
# unpacked and configured, and a run of apt that is still going will process them.
installed() {
  local status
  status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) || return 1
  [[ "$status" =~ ^(install|hold)\ ok\ (installed|triggers-pending|triggers-awaited)$ ]]
}

missing_of() {
  local package
  for package in $1; do
    installed "$package" || printf '%s ' "$package"
  done
}

todo=()
for group in "${groups[@]}"; do
  [ -n "$(missing_of "${group#*|}")" ] && todo+=("$group")
done
[ ${#todo[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root (or sudo) to install packages" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt or dpkg run may hold the lock: wait for it rather than fail.
apt_options=(-y -q -o DPkg::Lock::Timeout=600 --no-install-recommends)

# A machine that has never updated its package lists knows no packages to install.
updated=no
update() {
  echo "setup: updating the package lists" >&2
  $sudo apt-get -q -o DPkg::Lock::Timeout=600 update >/dev/null
  updated=yes
}
if [ -z "$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -e lock -e partial)" ]; then
  update
fi

for group in "${todo[@]}"; do
  why="${group%%|*}"
  read -r -a packages <<<"$(missing_of "${group#*|}")"
  echo "setup: installing ${packages[*]} ($why)" >&2
  if ! log=$($sudo apt-get install "${apt_options[@]}" "${packages[@]}" 2>&1); then
    # The lists may be too old to know a package, or know a version no longer there.
    if [ "$updated" = no ]; then
      update
      log=$($sudo apt-get install "${apt_options[@]}" "${packages[@]}" 2>&1) && continue
    fi
    printf '%s\n' "$log" | tail -n 20 >&2
    echo "setup: could not install ${packages[*]}" >&2
    exit 1
  fi
done
echo "setup: done" >&2
