#!/usr/bin/env bash
# Builds the real-mode DOS program and what runs it into build/ (or $BUILD_DIR), whatever built
# that folder before: lumivard.com (clang -m16 and ld.lld) in realmode/, the firmware stand-in
# LUMIFIRM.COM in dosfirm/, and the runners lumivard-x86 (the .COM in an emulated x86,
# sim/x86/) and lumivard-dosbox (both .COM files in DOSBox, sim/dosbox/). It installs what they
# need first (the clang, x86emu and dosbox groups of scripts/setup.sh) and turns those parts of
# the build on in a folder that has them off (run.sh's, say). Then it prints the .COM's size,
# its SHA-256 and how it fills its segment, and writes them into the pages that give them, between
# their markers "lumivard.com" (scripts/doc-block.sh).
#
#   bash scripts/build-dos.sh [--no-write] [CMAKE-ARGUMENT...]
#   bash scripts/build-dos.sh --check     builds nothing: whether the pages give the figures of
#                                         the .COM the folder holds (a test runs it)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/doc-block.sh
build="${BUILD_DIR:-build}"
mode=$(doc_block_mode "${1:-}")
[ "$mode" = write ] || shift
pages=(README.md docs/realmode.md docs/firmware.md)

if [ "$mode" != check ]; then
  bash scripts/setup.sh build simulator clang x86emu dosbox
  BUILD_DIR="$build" bash scripts/build.sh --preset-for-new simulator \
    -DLUMIVARD_REALMODE=ON -DLUMIVARD_X86=ON -DLUMIVARD_DOSBOX=ON "$@" \
    --target lumivard_com --target lumifirm_com --target lumivard-x86 --target lumivard-dosbox
fi

program="$build/realmode/lumivard.com"
declare -A layout
while read -r name value; do layout[$name]=$value; done < <(bash scripts/com-layout.sh "$program")
grouped() { echo "$1" | sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta'; }
figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
cat >"$figures" <<FIGURES
- \`lumivard.com\`: $(grouped "${layout[bytes]}") bytes, SHA-256 \`${layout[sha256]}\`
- in its 64 KiB segment: the PSP (256 bytes), code $(grouped "${layout[code]}"), constants and data \
$(grouped "${layout[data]}"), \`.bss\` $(grouped "${layout[bss]}") (zeroed at the start), \`.noinit\` \
$(grouped "${layout[noinit]}") (never zeroed: the heap's arena of $(grouped "${layout[heap]}") and the \
callback's stack), the stack $(grouped "${layout[stack]}"): $(grouped "${layout[top]}") of 65,536 bytes
FIGURES

items=()
for page in "${pages[@]}"; do
  items+=("$page|lumivard.com|$figures")
done
if [ "$mode" = check ]; then
  doc_blocks check "bash scripts/build-dos.sh writes the figures of this build" "${items[@]}"
  exit
fi
echo "$program:"
cat "$figures"
[ "$mode" = print ] || doc_blocks write "" "${items[@]}"
