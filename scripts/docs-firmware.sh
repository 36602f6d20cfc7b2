#!/usr/bin/env bash
# docs/firmware.md's tables: what the contract in platform/ says (lumivard-firmware-page, which
# is made from its headers), and how often the program calls each service and DOS function in a
# drawing, counted from the trace of lumivard's runs on the sample card; each between its
# markers "firmware BLOCK" (scripts/doc-block.sh). The counts are the program's own, the same on
# every machine and for every runner.
#
#   bash scripts/docs-firmware.sh           builds what it runs (the simulator's parts of the
#                                           build), writes the page
#   bash scripts/docs-firmware.sh --check   builds nothing: whether the page gives what the
#                                           build folder's programs say now (a test runs it)
#
# Build folder: build/ or $BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/doc-block.sh
build="${BUILD_DIR:-build}"
page=docs/firmware.md
mode=write
[ "${1:-}" = --check ] && mode=check
if [ "$mode" = write ]; then
  bash scripts/setup.sh build simulator
  BUILD_DIR="$build" bash scripts/build.sh --preset-for-new simulator \
    --target lumivard --target sample_card --target lumivard-firmware-page
fi
tables="$build/tools/lumivard-firmware-page"
work=$(mktemp -d "${TMPDIR:-/tmp}/lumivard-firmware-page-XXXXXX")
trap 'rm -rf "$work"' EXIT

blocks=()
for block in $("$tables" --list); do
  "$tables" "$block" >"$work/$block"
  blocks+=("$block")
done

# Each drawing: its column's head, the keys of a run of lumivard on the sample card, and the
# pass of that run that draws it (pass 0 is the start, before the first poll; pass n follows the
# nth poll).
drawings=(
  "the start, before the first poll|none|0"
  "the first drawing: the calculator|none|1"
  "the calculator after a distance step|right,right,up|3"
  "the calculator after a zoom step to the long end|up*8|8"
  "[set]: help|none,set|2"
  "[disp]: the browser, its scan of the card and its photo read|none,disp|2"
  "a browser step: the highlight moves, a photo is read|none,disp,up|3"
)
head="| call |"
rule="|---|"
counts=()
for drawing in "${drawings[@]}"; do
  IFS='|' read -r what keys pass <<<"$drawing"
  head+=" $what |"
  rule+="---:|"
  "$build/sim/lumivard" --keys "$keys" --trace "$work/trace" >/dev/null
  # "NAME COUNT" for each call of the pass, in the order of its first call; the heap's lines are
  # the program's own, no call.
  awk -v want="$pass" '
    /^HostPollInput/ { pass++ }
    pass == want && !/^Heap/ { if (!($1 in n)) order[++calls] = $1; n[$1]++ }
    END { for (i = 1; i <= calls; i++) print order[i], n[order[i]] }' \
    "$work/trace" >"$work/pass-$pass-${keys//[*,]/_}"
  counts+=("$work/pass-$pass-${keys//[*,]/_}")
done
# The rows: the services in the table's order, then the DOS calls in the order the browser makes them.
services=$(sed -n 's/^| `\(Host[A-Za-z]*\)` .*/\1/p' "$work/services")
dos=$(cat "${counts[@]}" | awk '$1 ~ /^Dos/ && !seen[$1]++ { print $1 }')
{
  echo "$head"
  echo "$rule"
  for call in $services $dos; do
    row="| \`$call\` |"
    for file in "${counts[@]}"; do
      n=$(awk -v call="$call" '$1 == call { print $2 }' "$file")
      row+=" ${n:-—} |"
    done
    echo "$row"
  done
} >"$work/calls"
blocks+=(calls)

items=()
for block in "${blocks[@]}"; do
  items+=("$page|firmware $block|$work/$block")
done
doc_blocks "$mode" "bash scripts/docs-firmware.sh writes what the build says now" "${items[@]}"
