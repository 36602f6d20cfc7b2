#!/usr/bin/env bash
# Regenerates the README's screenshots with the simulator's own headless runner, on the
# built-in sample card.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh --preset-for-new simulator --target lumivard --target sample_card
out=docs/screens
mkdir -p "$out"
shot() { build/sim/lumivard --keys "$2" --screenshot "$out/$1.png" "${@:3}"; }
shot calculator       "none"
shot calculator-long  "up*8,right,up*3,right,up*26"
shot calculator-demo  "right,right,down*4" --model 0x3070
shot help             "set"
shot help-russian     "set" --language 11
shot calculator-russian "none" --language 11
shot browser          "disp"
shot browser-up       "disp,up*5"
# The web page in headless Chromium, on a desktop and on a phone.
bash scripts/web-screenshots.sh
echo "screenshots written to $out/"
