#!/usr/bin/env bash
# Makes the README's picture of the program in DOSBox's own window: lumivard-dosbox without
# --keys on a virtual X server, the window captured once the first screen is up. Installs what it
# needs first: the dosbox and xvfb groups of scripts/setup.sh, and the capture group
# (ImageMagick's import, xwininfo), which nothing else needs. Builds lumivard-dosbox as
# build-dos.sh does.
#
# The window is captured again and again until the display in it is the program's first screen,
# as a headless run of lumivard-dosbox draws it: before, DOSBox shows its splash and its prompt.
# When DOSBox's window does not show, or not that screen, within $WAIT_SECONDS (20), or the
# picture is not written, it says why in one line and exits 1; it never hands import an empty
# window, which would wait for a click on the screen for ever.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build simulator clang x86emu dosbox xvfb capture
build="${BUILD_DIR:-build}"
BUILD_DIR="$build" bash scripts/build-dos.sh --no-write >/dev/null
out=docs/screens/dosbox-window.png
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
picture="$work/window.png"
"$build/sim/dosbox/lumivard-dosbox" --keys none --screenshot "$work/first.png"
status=0
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  runner=$1 picture=$2 wait=$3 first=$4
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
  # The display lies in the middle of the window, the rest of it black; its colours come through
  # the 6-bit palette of the VGA, a step or two off the 8-bit ones of the runner.
  for _ in $(seq $((wait * 4))); do
    if ! import -window "$window" "$picture" 2>/dev/null; then
      stop
      echo "dosbox-screenshot: import could not capture the window $window" >&2
      exit 1
    fi
    read -r width height < <(identify -format "%w %h" "$picture")
    differ=$(convert "$picture" -crop "720x480+$(( (width - 720) / 2 ))+$(( (height - 480) / 2 ))" +repage png:- |
             compare -fuzz 3% -metric AE - "$first" null: 2>&1 || true)
    [ "$differ" = 0 ] && break
    sleep 0.25
  done
  # The runner ends DOSBox and removes its work folder.
  stop
  if [ "$differ" != 0 ]; then
    echo "dosbox-screenshot: DOSBox'"'"'s window did not show the first screen within $wait seconds" >&2
    exit 1
  fi
' capture "$build/sim/dosbox/lumivard-dosbox" "$picture" "${WAIT_SECONDS:-20}" "$work/first.png" || status=$?
[ "$status" -eq 0 ] || exit 1
if [ ! -s "$picture" ]; then
  echo "dosbox-screenshot: the picture was not written" >&2
  exit 1
fi
cp "$picture" "$out"
echo "written to $out"
