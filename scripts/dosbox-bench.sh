#!/usr/bin/env bash
# The figures of docs/dosbox.md, written there between the markers "dosbox sizes" and "dosbox
# times" (scripts/doc-block.sh):
# - sizes, the same on every machine: the firmware stand-in's file and resident memory, the
#   display memory it takes from DOS, and the program's own instructions per calculator drawing
#   (DOSBox counts no instructions, so they come from lumivard-x86's profile);
# - times, with the machine and the day: one headless DOSBox run of a short script, what making
#   drive D: costs for a card of 250 photos of 448 KB (a run on that card less one on an empty
#   card), the whole comparison with the native runner, and a calculator drawing in DOSBox
#   against lumivard-x86 (the difference between 110 and 10 drawings, over 100).
#
#   bash scripts/dosbox-bench.sh [--no-write]
#   bash scripts/dosbox-bench.sh --check   builds and times nothing: whether the page gives the
#                                          sizes of the build folder's programs (a test runs it)
#
# Builds into build/ (or $BUILD_DIR) what it runs, turning on there the real-mode parts and the
# tests, after installing every group.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/doc-block.sh
build="${BUILD_DIR:-build}"
page=docs/dosbox.md
mode=$(doc_block_mode "${1:-}")
[ "$mode" = write ] || shift
if [ "$mode" != check ]; then
  bash scripts/setup.sh
  BUILD_DIR="$build" bash scripts/build.sh --preset-for-new plain -DLUMIVARD_TESTS=ON -DLUMIVARD_REALMODE=ON \
    -DLUMIVARD_X86=ON -DLUMIVARD_DOSBOX=ON >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
grouped() { echo "$1" | sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta'; }

firmware="$build/dosfirm/lumifirm.com"
size=$(stat -c %s "$firmware")
top=$(awk '$NF == "." && $(NF-2) == "__stack_top" { print $1; exit }' "$build/dosfirm/lumifirm.map")
kept=$(( (16#$top + 15) / 16 * 16 ))
# The display memory: a palette index for each pixel, as big as the frame file's picture.
display=$(( $(sed -n 's/^constexpr std::uint16_t DisplayWidth = \([0-9]*\);/\1/p' platform/display.h) *
            $(sed -n 's/^constexpr std::uint16_t DisplayHeight = \([0-9]*\);/\1/p' platform/display.h) ))
# What the program itself executes for one drawing, which DOSBox cannot show: the mean of the
# profile's passes that redraw the calculator.
program_instructions=$("$build/sim/x86/lumivard-x86" --keys 'up*10' --profile - |
  awk -F'\t' '$2 == "00020000" { sum += $3; n++ } END { printf "%d", sum / n }')
cat >"$work/sizes" <<TABLE
| what | figure |
|---|---:|
| lumifirm.com, the file | $(grouped "$size") bytes |
| lumifirm.com resident: its segment up to the stack's top, given back above | $(grouped "$kept") bytes |
| the display memory it takes from DOS | $(grouped "$display") bytes |
| the program's own instructions per calculator drawing (\`lumivard-x86 --profile\`) | $(grouped "$program_instructions") |
TABLE
if [ "$mode" = check ]; then
  doc_blocks check "bash scripts/dosbox-bench.sh measures the page's figures again and writes them" "$page|dosbox sizes|$work/sizes"
  exit
fi

now() { date +%s%N; }
# The median of five runs of a command, in milliseconds. What a run says of its card (a card of
# random bytes holds no photo in the camera's layout) is shown only when it fails.
median_ms() {
  local times=() start
  for _ in 1 2 3 4 5; do
    start=$(now)
    "$@" >/dev/null 2>"$work/run.err" || { cat "$work/run.err" >&2; return 1; }
    times+=($(( ($(now) - start) / 1000000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}
dosbox="$build/sim/dosbox/lumivard-dosbox"
short=$(median_ms "$dosbox" --keys disp,up --trace "$work/t" --screenshot "$work/s.png")

# 250 photos of 448 KB in five folders; their bytes are random, so that none is a hole.
photos=250
photo_kb=448
for folder in 100 101 102 103 104; do
  mkdir -p "$work/full/DCIM/${folder}CANON"
done
for i in $(seq 1 $photos); do
  head -c $((photo_kb * 1024)) /dev/urandom >"$work/full/DCIM/$((100 + i % 5))CANON/IMG_$(printf %04d "$i").JPG"
done
mkdir -p "$work/empty"
on_empty=$(median_ms "$dosbox" --keys none --card "$work/empty")
on_full=$(median_ms "$dosbox" --keys none --card "$work/full")
drive_d=$((on_full - on_empty))
rate=$(awk -v kb=$((photos * photo_kb)) -v ms="$drive_d" 'BEGIN { if (ms > 0) printf "%.1f GB/s", kb * 1024 / ms / 1e6; else print "no time to speak of" }')

test_jobs="${CTEST_PARALLEL_LEVEL:-8}"
start=$(now)
ctest --test-dir "$build" -j "$test_jobs" -R 'SameOnDosbox|DosboxCardPath|DosboxFirmware|ComparableTrace' >"$work/ctest" || { cat "$work/ctest"; exit 1; }
comparison=$(( ($(now) - start) / 1000000 ))
cases=$(grep -c 'Passed' "$work/ctest")

drawing_us() {
  local few many
  few=$(median_ms "$@" --keys 'up*10')
  many=$(median_ms "$@" --keys 'up*110')
  echo $(( (many - few) * 1000 / 100 ))
}
dosbox_drawing=$(drawing_us "$dosbox")
x86_drawing=$(drawing_us "$build/sim/x86/lumivard-x86")

cat >"$work/times" <<TABLE
$(doc_block_measured), the card's files in the host's cache:

| what | time |
|---|---:|
| one headless DOSBox run of \`--keys disp,up\` with trace and screenshot (median of 5) | $short ms |
| making drive D: of $photos photos of $photo_kb KB ($((photos * photo_kb / 1024)) MB; run on that card less a run on an empty one) | $drive_d ms ($rate) |
| the whole comparison, $cases cases (\`ctest -j $test_jobs\`) | $comparison ms |
| a calculator drawing in DOSBox (headless, dynamic core), refresh to the VESA screen included | $dosbox_drawing µs |
| a calculator drawing in lumivard-x86 | $x86_drawing µs |
TABLE
cat "$work/sizes"
echo
cat "$work/times"
[ "$mode" = print ] || doc_blocks write "" "$page|dosbox sizes|$work/sizes" "$page|dosbox times|$work/times"
