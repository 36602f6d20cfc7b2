#!/usr/bin/env bash
# The figures of docs/dosbox.md: one headless DOSBox run of a short script, what making drive
# D: costs for a card of 250 photos of 448 KB (the difference between a run on that card and
# one on an empty card), the whole comparison with the native runner, the firmware stand-in's
# size and resident memory, and the time per calculator drawing in DOSBox against lumivard-x86
# (DOSBox counts no instructions, so the program's own count comes from lumivard-x86's profile;
# a drawing's time is the difference between 110 and 10 drawings, over 100).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
# The median of five runs of a command, in milliseconds.
median_ms() {
  local times=() start
  for _ in 1 2 3 4 5; do
    start=$(now)
    "$@" >/dev/null
    times+=($(( ($(now) - start) / 1000000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}

short=$(median_ms build/sim/dosbox/lumivard-dosbox --keys disp,up --trace "$work/t" --screenshot "$work/s.png")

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
on_empty=$(median_ms build/sim/dosbox/lumivard-dosbox --keys none --card "$work/empty")
on_full=$(median_ms build/sim/dosbox/lumivard-dosbox --keys none --card "$work/full")
drive_d=$((on_full - on_empty))

start=$(now)
ctest --test-dir build -j8 -R 'SameOnDosbox|DosboxCardPath|DosboxFirmware|ComparableTrace' >"$work/ctest" || { cat "$work/ctest"; exit 1; }
comparison=$(( ($(now) - start) / 1000000 ))
cases=$(grep -c 'Passed' "$work/ctest")

firmware=build/dosfirm/lumifirm.com
size=$(stat -c %s "$firmware")
top=$(awk '$NF == "." && $(NF-2) == "__stack_top" { print $1; exit }' build/dosfirm/lumifirm.map)
kept=$(( (16#$top + 15) / 16 * 16 ))
display=$(( 720 * 480 ))

drawing_us() {
  local few many
  few=$(median_ms "$@" --keys 'up*10')
  many=$(median_ms "$@" --keys 'up*110')
  echo $(( (many - few) * 1000 / 100 ))
}
dosbox_drawing=$(drawing_us build/sim/dosbox/lumivard-dosbox)
x86_drawing=$(drawing_us build/sim/x86/lumivard-x86)
# What the program itself executes for one drawing, which DOSBox cannot show: the mean of the
# profile's passes that redraw the calculator.
program_instructions=$(build/sim/x86/lumivard-x86 --keys 'up*10' --profile - |
  awk -F'\t' '$2 == "00020000" { sum += $3; n++ } END { printf "%d", sum / n }')

cat <<TABLE
| what | figure |
|---|---:|
| one headless DOSBox run of \`--keys disp,up\` with trace and screenshot (median of 5) | $short ms |
| making drive D: of $photos photos of $photo_kb KB ($((photos * photo_kb / 1024)) MB; run on that card less a run on an empty one) | $drive_d ms |
| the whole comparison, $cases cases (\`ctest -j8\`) | $comparison ms |
| lumifirm.com, the file | $size bytes |
| lumifirm.com resident: its segment up to the stack's top, given back above | $kept bytes |
| the display memory it takes from DOS | $display bytes |
| a calculator drawing in DOSBox (headless, dynamic core), refresh to the VESA screen included | $dosbox_drawing µs |
| a calculator drawing in lumivard-x86 | $x86_drawing µs |
| the program's own instructions per calculator drawing (\`lumivard-x86 --profile\`) | $program_instructions |
TABLE
