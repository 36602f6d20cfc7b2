#!/usr/bin/env bash
# Regenerates the README's session: recorded in lumivard's window on a virtual X server from key
# events that xdotool sends as a keyboard does (a key held until it repeats), its link as the web
# page's Copy link makes it (in headless Chromium), and its contact sheet made by lumivard's
# headless runner. Writes docs/sessions/walk.session and walk-sheet.png, and the README's block
# between its session markers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build simulator xvfb web browser
bash scripts/build.sh --target lumivard --target sample_card
out=docs/sessions
session="$out/walk.session"
sheet="$out/walk-sheet.png"
mkdir -p "$out"
recorded=$(mktemp)
trap 'rm -f "$recorded"' EXIT
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  build/sim/lumivard --scale 1 --record "$1" & runner=$!
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --name "^Lumivard" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    echo "session-example: lumivard opened no window" >&2
    kill "$runner"
    exit 1
  fi
  xdotool windowfocus --sync "$window"
  sleep 0.5
  # The distance: [right] twice, [up] held until it repeats; L, help in Russian and back, L; the
  # browser, two photos up, and back to the calculator with that photo'"'"'s distance; [menu].
  xdotool key --delay 150 Right Right
  xdotool keydown Up; sleep 1; xdotool keyup Up
  xdotool key --delay 150 l s s l d Up Up d m
  wait "$runner"
' record "$recorded"
cp "$recorded" "$session"
build/sim/lumivard --session "$session" --contact-sheet "$sheet"
bash scripts/build-web.sh >/dev/null
link="http://127.0.0.1:8000/#$(/usr/bin/python3 web/page_session_link.py "$session")"
block=$(mktemp)
trap 'rm -f "$recorded" "$block"' EXIT
{
  echo '```'
  cat "$session"
  echo '```'
  echo
  echo "Its link, as the page's \"Copy link\" makes it (the page as \`bash scripts/serve-web.sh\` serves it):"
  echo "[\`$link\`]($link)"
  echo
  echo "Its contact sheet, \`build/sim/lumivard --session $session --contact-sheet $sheet\`:"
  echo
  echo "![the session's contact sheet: each drawing under its number]($sheet)"
} >"$block"
awk -v block="$block" '
  /^<!-- session: / { print; while ((getline line < block) > 0) print line; skip = 1; next }
  /^<!-- end of session -->/ { skip = 0 }
  !skip { print }
' README.md >README.md.new
mv README.md.new README.md
echo "session-example: $session, $sheet and the README's session block written"
