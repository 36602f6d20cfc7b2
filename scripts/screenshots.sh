#!/usr/bin/env bash
# Regenerates the README's screenshots with the simulator's own headless runner, on the
# built-in sample card, and the web page's pictures in headless Chromium
# (scripts/web-screenshots.sh). The captions of the calculator's and the browser's pictures say
# what they show, the values the program drew in them: they are written into the README between
# the markers "screens calculator" and "screens browser" (scripts/doc-block.sh).
#
#   bash scripts/screenshots.sh
#   bash scripts/screenshots.sh --check   builds and writes nothing: whether the README's captions
#                                         are what the build folder's lumivard draws (a test runs it)
#
# Build folder: build/ or $BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/doc-block.sh
build="${BUILD_DIR:-build}"
mode=write
[ "${1:-}" = --check ] && mode=check
work=$(mktemp -d "${TMPDIR:-/tmp}/lumivard-screens-XXXXXX")
trap 'rm -rf "$work"' EXIT
out=docs/screens
if [ "$mode" = write ]; then
  bash scripts/setup.sh
  BUILD_DIR="$build" bash scripts/build.sh --preset-for-new simulator --target lumivard --target sample_card
  mkdir -p "$out"
else
  out="$work"
fi
shot() { "$build/sim/lumivard" --keys "$2" --screenshot "$out/$1.png" --trace "$work/$1.trace" "${@:3}"; }
# What the calculator's status line shows last in the picture's run: "5.81 mm, F/2.8, 3.30 m".
values() {
  sed -n 's/^HostDrawText .*"f=\([0-9.]*\)mm *F\/\([0-9.]*\) *\([0-9.]*\)m *"$/\1 mm, F\/\2, \3 m/p' "$work/$1.trace" | tail -n 1
}
# The browser's highlighted photo as its first line shows it: "d:\DCIM\101CANON\img_0111.jpg".
photo() {
  sed -n 's/^HostDrawText [0-9]* 0 [0-9]* [0-9]* " *\(d:[^"]*\.jpg\)"$/\1/p' "$work/$1.trace" | tail -n 1 | sed 's/\\\\/\\/g'
}
up=5
shot calculator       "none"
shot calculator-long  "up*8,right,up*3,right,up*26"
shot calculator-demo  "right,right,down*4" --model 0x3070
shot help             "set"
shot help-russian     "set" --language 11
shot calculator-russian "none" --language 11
shot browser          "disp"
shot browser-up       "disp,up*$up"

cat >"$work/calculator" <<TABLE
| Start: $(values calculator) | $(values calculator-long) | An unknown camera model: DEMO |
|---|---|---|
| ![calculator](docs/screens/calculator.png) | ![calculator, long end](docs/screens/calculator-long.png) | ![demo](docs/screens/calculator-demo.png) |
TABLE
cat >"$work/browser" <<TABLE
| The sample card: \`$(photo browser)\` | $up photos up: \`$(photo browser-up)\` |
|---|---|
| ![browser](docs/screens/browser.png) | ![browser](docs/screens/browser-up.png) |
TABLE
doc_blocks "$mode" "bash scripts/screenshots.sh draws the pictures again and writes what they show" \
  "README.md|screens calculator|$work/calculator" "README.md|screens browser|$work/browser"
[ "$mode" = check ] && exit
# The web page in headless Chromium, on a desktop and on a phone.
bash scripts/web-screenshots.sh
echo "screenshots written to $out/"
