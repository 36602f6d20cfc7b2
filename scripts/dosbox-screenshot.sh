#!/usr/bin/env bash
# Makes the README's picture of the program in DOSBox's own window: lumivard-dosbox without
# --keys on a virtual X server, the window captured once the first screen is up. Installs what it
# needs first: the dosbox and xvfb groups of scripts/setup.sh, and the capture group
# (ImageMagick's import, xwininfo), which nothing else needs. Builds lumivard-dosbox as
# build-dos.sh does.
#
# When DOSBox's window does not show within $WAIT_SECONDS (20), or the picture is not written, it
# says why in one line and exits 1; it never hands import an empty window, which would wait for
# a click on the screen for ever.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build simulator clang x86emu dosbox xvfb capture
build="${BUILD_DIR:-build}"
BUILD_DIR="$build" bash scripts/build-dos.sh --no-write >/dev/null
out=docs/screens/dosbox-window.png
picture=$(mktemp --suffix=.png)
trap 'rm -f "$picture"' EXIT
status=0
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  runner=$1 picture=$2 wait=$3
  "$runner" 2>/dev/null & pid=$!
  stop() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  # The window, once DOSBox has mapped it; and a second more for the first screen to be drawn.
  window=""
  for _ in $(seq $((wait * 4))); do
    window=$(xwininfo -root -tree 2>/dev/null | awk "/\"DOSBox/ { print \$1; exit }")
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "dosbox-screenshot: lumivard-dosbox ended before its window showed" >&2; exit 1; }
    sleep 0.25
  done
  if [ -z "$window" ]; then
    stop
    echo "dosbox-screenshot: no DOSBox window showed within $wait seconds" >&2
    exit 1
  fi
  sleep 1
  if ! import -window "$window" "$picture" 2>/dev/null; then
    stop
    echo "dosbox-screenshot: import could not capture the window $window" >&2
    exit 1
  fi
  # The runner ends DOSBox and removes its work folder.
  stop
' capture "$build/sim/dosbox/lumivard-dosbox" "$picture" "${WAIT_SECONDS:-20}" || status=$?
[ "$status" -eq 0 ] || exit 1
if [ ! -s "$picture" ]; then
  echo "dosbox-screenshot: the picture was not written" >&2
  exit 1
fi
cp "$picture" "$out"
echo "written to $out"
