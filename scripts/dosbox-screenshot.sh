#!/usr/bin/env bash
# Makes the README's picture of the program in DOSBox's own window: lumivard-dosbox without
# --keys on a virtual X server, the window captured once the first screen is up. Needs
# ImageMagick's import (the imagemagick package) and xwininfo (x11-utils), which nothing else
# needs.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v import >/dev/null || { echo "dosbox-screenshot: needs ImageMagick's import (apt-get install imagemagick)" >&2; exit 1; }
bash scripts/build.sh >/dev/null
out=docs/screens/dosbox-window.png
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  build/sim/dosbox/lumivard-dosbox 2>/dev/null & runner=$!
  sleep 5
  window=$(xwininfo -root -tree | awk "/\"DOSBox/ { print \$1; exit }")
  import -window "$window" "$1"
  # The runner ends DOSBox and removes its work folder.
  kill "$runner" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
' capture "$out"
echo "written to $out"
