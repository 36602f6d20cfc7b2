#!/usr/bin/env bash
# The runners' usage as the pages give it is what the programs print: lumivard's, lumivard-x86's
# and lumivard-dosbox's --help, and LUMIFIRM's /? (run in a headless DOSBox), each between its
# markers (scripts/doc-block.sh) in docs/runner.md, docs/dosbox.md and docs/dos.md.
#
#   bash scripts/docs-usage.sh           builds the programs as build-dos.sh does, writes the pages
#   bash scripts/docs-usage.sh --check   builds nothing: whether the pages give what the programs
#                                        of the build folder print (a test runs it)
#
# Build folder: build/ or $BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/doc-block.sh
build="${BUILD_DIR:-build}"
mode=write
[ "${1:-}" = --check ] && mode=check
if [ "$mode" = write ]; then
  BUILD_DIR="$build" bash scripts/build-dos.sh --no-write >/dev/null
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/lumivard-usage-XXXXXX")
trap 'rm -rf "$work"' EXIT

fenced() { echo '```'; cat; echo '```'; }
usage=()  # page|block|file
for runner in sim/lumivard sim/x86/lumivard-x86 sim/dosbox/lumivard-dosbox; do
  name=${runner##*/}
  "$build/$runner" --help | fenced >"$work/$name"
  page=docs/runner.md
  [ "$name" = lumivard-dosbox ] && page=docs/dosbox.md
  usage+=("$page|$name --help|$work/$name")
done

# LUMIFIRM /? in DOSBox with no window, no sound and a HOME of its own, so that no settings of
# the user's come in; C: holds LUMIFIRM.COM and, afterwards, what it printed.
mkdir -p "$work/c" "$work/home"
cp "$build/dosfirm/lumifirm.com" "$work/c/LUMIFIRM.COM"
cat >"$work/dosbox.conf" <<CONF
[sdl]
output=surface
[mixer]
nosound=true
[autoexec]
MOUNT C "$work/c"
C:
LUMIFIRM /? > HELP.TXT
EXIT
CONF
if ! HOME="$work/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout 60 "${LUMIVARD_DOSBOX:-dosbox}" -conf "$work/dosbox.conf" -exit >"$work/dosbox.log" 2>&1 ||
    [ ! -s "$work/c/HELP.TXT" ]; then
  echo "docs-usage.sh: DOSBox did not run LUMIFIRM /? ($(tail -n 1 "$work/dosbox.log"))" >&2
  exit 1
fi
tr -d '\r' <"$work/c/HELP.TXT" | fenced >"$work/lumifirm"
usage+=("docs/dos.md|LUMIFIRM /?|$work/lumifirm")

doc_blocks "$mode" "bash scripts/docs-usage.sh writes what the programs print now" "${usage[@]}"
