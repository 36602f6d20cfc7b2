#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks of the groups of packages asked for, one line per
# step on standard error. Packages already present are left alone; nothing is installed (and
# nothing printed) when all are there.
#
#   bash scripts/setup.sh [GROUP...]    the groups named, or every group with none (or "all")
#   bash scripts/setup.sh --list        each group, what it is for and its packages
#
# run.sh asks for build and simulator; test.sh for all.
set -euo pipefail

# Each group: its name, what it is for, its packages.
groups=(
  "build|to build|g++ make cmake pkg-config"
  "simulator|for the simulated camera's font, pictures and window|libfreetype-dev libfontconfig-dev fontconfig fonts-dejavu-core libpng-dev libjpeg-dev libsdl2-dev"
  "tests|for the tests and benchmarks|googletest libgtest-dev libgmock-dev libbenchmark-dev libexiv2-dev libexif-dev strace"
  "xvfb|for the window's tests on a virtual X server, and the README's recorded session|xvfb xauth libx11-dev libxtst-dev xdotool"
  "clang|for the real-mode build, the sanitized build and fuzzing|clang lld libclang-rt-14-dev"
  "x86emu|for lumivard-x86, the real-mode program in an emulated x86|libx86emu-dev"
  "dosbox|for the real-mode program on a real DOS and the checks of its card image|dosbox mtools dosfstools fdisk"
  "web|for the web page (Emscripten)|emscripten"
  "capture|for the picture of DOSBox's window (ImageMagick's import, xwininfo)|imagemagick x11-utils"
  "browser|for the web page's test and pictures in a headless browser|chromium chromium-driver python3-selenium python3-pil"
)
names=()
for group in "${groups[@]}"; do
  names+=("${group%%|*}")
done

usage() { echo "usage: setup.sh [GROUP...] (groups: ${names[*]}, or all; --list says what each holds)"; }

wanted=()
for argument in "$@"; do
  case "$argument" in
  --list)
    for group in "${groups[@]}"; do
      IFS='|' read -r name why packages <<<"$group"
      printf '%-10s %s: %s\n' "$name" "$why" "$packages"
    done
    exit 0 ;;
  -h|--help) usage; exit 0 ;;
  all) wanted+=("${names[@]}") ;;
  *)
    if [[ " ${names[*]} " != *" $argument "* ]]; then
      echo "setup: no group '$argument' (groups: ${names[*]}, or all)" >&2
      exit 2
    fi
    wanted+=("$argument") ;;
  esac
done
[ ${#wanted[@]} -eq 0 ] && wanted=("${names[@]}")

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

# The groups asked for, in the table's order, each once.
todo=()
for group in "${groups[@]}"; do
  [[ " ${wanted[*]} " == *" ${group%%|*} "* ]] || continue
  [ -n "$(missing_of "${group##*|}")" ] && todo+=("$group")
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
  IFS='|' read -r name why packages <<<"$group"
  read -r -a packages <<<"$(missing_of "$packages")"
  echo "setup: installing ${packages[*]} ($name: $why)" >&2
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
echo "setup: done (${wanted[*]})" >&2
