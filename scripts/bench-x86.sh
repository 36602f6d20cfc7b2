#!/usr/bin/env bash
# What the real-mode program costs on the camera's processor, step by step, measured by
# lumivard-x86 --profile: instructions executed (the emulator's own count), modelled 80386
# clocks and what they come to at 25 and 16 MHz, firmware calls and DOS calls (interrupt 21h),
# for the program of a commit before (9094acd unless told) and the program of the work tree,
# in one run. Prints a Markdown table, writes it into docs/performance.md between its markers,
# and fails when a figure is above its goal.
#
#   bash scripts/bench-x86.sh [--before COMMIT|none] [--no-write]
#
# The program before is built from `git archive COMMIT` in a temporary folder; none leaves its
# columns out. Builds into build-bench/ (or $BENCH_BUILD_DIR), with $JOBS jobs (4).
#
# The clocks are those of Intel's 80386 Programmer's Reference Manual (1986, chapter 17) at
# their best case: no wait states, a full instruction queue, multiplies and divides at their
# fastest, a jump's m counted from the instruction it leads to (sim/x86/clock_model.h).
set -euo pipefail
cd "$(dirname "$0")/.."
before="9094acd"
write="docs/performance.md"
while [ $# -gt 0 ]; do
    case "$1" in
    --before) before="${2:?--before needs a commit, or none}"; shift 2 ;;
    --no-write) write=""; shift ;;
    *) echo "bench-x86.sh: unknown argument $1 (--before COMMIT|none, --no-write)" >&2; exit 2 ;;
    esac
done
[ "$before" = none ] && before=""
if [ -n "$before" ] && ! git rev-parse --verify --quiet "$before^{commit}" >/dev/null; then
    echo "bench-x86.sh: no commit '$before' in this clone (--before COMMIT|none)" >&2
    exit 2
fi
for marker in begins ends; do
    if [ -n "$write" ] && ! grep -q "^<!-- bench-x86 table $marker -->\$" "$write" 2>/dev/null; then
        echo "bench-x86.sh: $write lacks the line '<!-- bench-x86 table $marker -->' (--no-write)" >&2
        exit 2
    fi
done
build="${BENCH_BUILD_DIR:-build-bench}"
jobs="${JOBS:-4}"
work="$(mktemp -d "${TMPDIR:-/tmp}/lumivard-bench-x86-XXXXXX")"
trap 'rm -rf "$work"' EXIT
# A build's output is shown only when it fails.
quietly() {
    local log="$work/build.log"
    "$@" >"$log" 2>&1 || { cat "$log" >&2; return 1; }
}
quietly cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
quietly cmake --build "$build" -j "$jobs" --target lumivard-x86 lumivard-make-card lumivard_com
runner="$build/sim/x86/lumivard-x86"

"$build/tools/lumivard-make-card" "$work/rising" --photos 250 --folders rising --focal 5.81
"$build/tools/lumivard-make-card" "$work/falling" --photos 250 --folders falling --focal 5.81

programs=(now)
declare -A program=([now]="$build/realmode/lumivard.com")
if [ -n "$before" ]; then
    mkdir "$work/before-src"
    git archive "$before" | tar -x -C "$work/before-src"
    quietly cmake -S "$work/before-src" -B "$work/before-build" -DCMAKE_BUILD_TYPE=Release
    quietly cmake --build "$work/before-build" -j "$jobs" --target lumivard_com
    program[before]="$work/before-build/realmode/lumivard.com"
    programs=(before now)
fi

# One profile per program and run; the table's steps are passes of these runs.
#   calculator:  start-up and first drawing, two selection moves, distance up and down at 5.81 mm
#   long:        eight zoom steps up to 20.69 mm, two selection moves, distance up and down
#   help:        the first drawing, then [set]
#   rising:      [disp] into the browser on the sorted card, then a step up
#   falling:     [disp] into the browser on the card whose numbers fall with the folders
declare -A keys=([calculator]="none,right,right,up,down" [long]="up*8,right,right,up,down"
                 [help]="none,set" [rising]="none,disp,up" [falling]="none,disp")
declare -A card=([calculator]="$work/rising" [long]="$work/rising" [help]="$work/rising"
                 [rising]="$work/rising" [falling]="$work/falling")
for name in "${programs[@]}"; do
    for run in calculator long help rising falling; do
        "$runner" --program "${program[$name]}" --card "${card[$run]}" --keys "${keys[$run]}" \
            --profile "$work/$name-$run.profile" >/dev/null
    done
done

# Column N of the passes of a profile's first table: "P", "P+Q" (their sum) or "P/Q" (the
# larger). Columns: 3 instructions, 4 clocks, 5 firmware calls, 7 interrupt 21h calls.
figure() {
    awk -F'\t' -v passes="$2" -v column="$3" '
        BEGIN { larger = index(passes, "/") > 0; n = split(passes, wanted, /[+\/]/) }
        NF == 0 { exit }
        NR > 1 { for (i = 1; i <= n; i++) if ($1 == wanted[i]) value[i] = $column + 0 }
        END {
            result = 0
            for (i = 1; i <= n; i++) result = larger ? (value[i] > result ? value[i] : result) : result + value[i]
            print result
        }' "$1"
}

# 1234567 as 1,234,567.
grouped() { echo "$1" | sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta'; }
# Clocks as milliseconds of program time at 25 and at 16 MHz: "12.2 / 19.0".
milliseconds() { awk -v clocks="$1" 'BEGIN { printf "%.1f / %.1f", clocks / 25000, clocks / 16000 }'; }

# step; run; passes; goal for instructions; what a hand-written program that makes the same
# calls takes; goal for interrupt 21h calls (- for none)
steps=(
    "start-up and the first calculator drawing;calculator;0+1;32000;~17,900;-"
    "a calculator key press at 5.81 mm (distance up or down, the larger);calculator;4/5;30000;17,624;-"
    "a calculator key press at 20.69 mm (distance up or down, the larger);long;11/12;-;-;-"
    "[set]: the help screen;help;2;-;-;-"
    "a browser step on photos at 5.81 mm (highlight moves, photo read, drawing);rising;3;35000;~19,800;-"
    "[disp] into the browser, 250 photos in 8 folders, numbers rising with the folders (scan, sort, read, drawing);rising;2;45000;~28,000;300"
    "the same with the numbers falling with the folders (the first folder holds 219-250);falling;2;50000;~30,000;300"
)

table="$work/table.md"
{
    if [ -n "$before" ]; then
        echo "| step | instructions before | now | goal | floor | 386 clocks before | now | ms at 25 / 16 MHz before | now | firmware calls | interrupt 21h calls before | now | goal |"
        echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    else
        echo "| step | instructions | goal | floor | 386 clocks | ms at 25 / 16 MHz | firmware calls | interrupt 21h calls | goal |"
        echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
    fi
} >"$table"
failed=""
for step in "${steps[@]}"; do
    IFS=';' read -r what run passes goal floor dosGoal <<<"$step"
    for name in "${programs[@]}"; do
        file="$work/$name-$run.profile"
        declare "${name}_instructions=$(figure "$file" "$passes" 3)"
        declare "${name}_clocks=$(figure "$file" "$passes" 4)"
        declare "${name}_dos=$(figure "$file" "$passes" 7)"
    done
    firmware=$(figure "$work/now-$run.profile" "$passes" 5)
    goalText="—"
    [ "$goal" != "-" ] && goalText="≤ $(grouped "$goal")"
    floorText="—"
    [ "$floor" != "-" ] && floorText="$floor"
    dosGoalText="—"
    [ "$dosGoal" != "-" ] && dosGoalText="≤ $dosGoal"
    row="| $what"
    if [ -n "$before" ]; then
        row+=" | $(grouped "$before_instructions") | $(grouped "$now_instructions") | $goalText | $floorText"
        row+=" | $(grouped "$before_clocks") | $(grouped "$now_clocks") | $(milliseconds "$before_clocks")"
        row+=" | $(milliseconds "$now_clocks") | $(grouped "$firmware") | $before_dos | $now_dos | $dosGoalText |"
    else
        row+=" | $(grouped "$now_instructions") | $goalText | $floorText | $(grouped "$now_clocks")"
        row+=" | $(milliseconds "$now_clocks") | $(grouped "$firmware") | $now_dos | $dosGoalText |"
    fi
    echo "$row" >>"$table"
    if [ "$goal" != "-" ] && [ "$now_instructions" -gt "$goal" ]; then
        failed+="  $what: $now_instructions instructions, goal $goal"$'\n'
    fi
    if [ "$dosGoal" != "-" ] && [ "$now_dos" -gt "$dosGoal" ]; then
        failed+="  $what: $now_dos interrupt 21h calls, goal $dosGoal"$'\n'
    fi
done

declare -A layout
while read -r name value; do layout[$name]=$value; done < <(bash scripts/com-layout.sh "${program[now]}")
{
    echo
    sizes="\`lumivard.com\`: ${layout[bytes]} bytes, ${layout[code]} of them code"
    if [ -n "$before" ]; then
        declare -A old
        while read -r name value; do old[$name]=$value; done < <(bash scripts/com-layout.sh "${program[before]}")
        sizes+=" (before: ${old[bytes]} and ${old[code]})"
        echo "Before: the program of commit $(git rev-parse --short "$before"), measured in the same run. $sizes."
    else
        echo "$sizes."
    fi
    echo "Program time only: the firmware's drawing and the card's reads come on top. A key press or a"
    echo "browser step reads one photo; [disp] scans the card (folder and photo searches), sorts the"
    echo "list, reads the last photo and draws. The floor is what a hand-written program that makes"
    echo "exactly the same firmware and DOS calls takes; for [disp]'s DOS calls it is 291."
} >>"$table"

echo "### The real-mode program under lumivard-x86"
echo
cat "$table"
if [ -n "$write" ]; then
    # The table replaces what lies between the markers.
    awk -v table="$table" '
        /^<!-- bench-x86 table ends -->$/ { skipping = 0 }
        !skipping { print }
        /^<!-- bench-x86 table begins -->$/ { while ((getline line < table) > 0) print line; skipping = 1 }
    ' "$write" >"$work/page.md"
    cp "$work/page.md" "$write"
    echo
    echo "bench-x86.sh: wrote the table into $write"
fi
if [ -n "$failed" ]; then
    printf 'bench-x86.sh: figures above their goals:\n%s' "$failed" >&2
    exit 1
fi
