#!/usr/bin/env bash
# What the real-mode program costs on the camera's processor, step by step, measured by
# lumivard-x86 --profile: the instructions it executes (the emulator's own count), their code
# bytes and of them the prefix bytes, the elements of its REP string instructions, the bytes of
# data it moves, its firmware calls and DOS calls (interrupt 21h), and its modelled 80386 clocks
# (sim/x86/clock_model.h), as the manual counts them and on the bus of a 386DX and of a 386SX
# with 0 and 1 wait states, with what they come to in milliseconds; for the program of a commit
# before (1c6d449 unless told) and the program of the work tree, in one run. Prints two Markdown
# tables, writes them into docs/performance.md between its markers, and fails when a figure is
# above its goal, saying which figures are above which goals.
#
#   bash scripts/bench-x86.sh [--before COMMIT|none] [--no-write]
#
# The program before is built from `git archive COMMIT` in a temporary folder; none leaves its
# columns out. Builds into build-bench/ (or $BENCH_BUILD_DIR), with $JOBS jobs (4), in Release,
# turning on there the parts it needs (the real-mode program and lumivard-x86) and installing
# what they need first (every group, with a program before: its commit may need any of them).
#
#   bash scripts/bench-x86.sh --check
#
# builds nothing and measures the program of the build folder $BUILD_DIR (build/) alone: whether
# the page's figures of the program now are those it measures (a test runs it; the figures
# are instructions and modelled clocks, the same on every machine).
#
# The cards: the card maker's, 250 photos in 8 folders at 5.81 mm with the image numbers rising
# or falling with the folders; the same with the photo that [disp] reads replaced by each real
# camera photo of tests/fixtures/photos in turn (those with the camera's layout: the Exif block
# right behind the start-of-image marker, in Intel order); a card of those real photos; and a
# card of their bare twins, which the card maker writes (--shot) with the focal length, F-number
# and subject distance that the program shows for each real photo, and which must show the same.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/doc-block.sh
before="1c6d449"
page="docs/performance.md"
mode=write
while [ $# -gt 0 ]; do
    case "$1" in
    --before) before="${2:?--before needs a commit, or none}"; shift 2 ;;
    --no-write) mode=print; shift ;;
    --check) mode=check; shift ;;
    *) echo "bench-x86.sh: unknown argument $1 (--before COMMIT|none, --no-write, --check)" >&2; exit 2 ;;
    esac
done
[ "$before" = none ] || [ "$mode" = check ] && before=""
if [ -n "$before" ] && ! git rev-parse --verify --quiet "$before^{commit}" >/dev/null; then
    echo "bench-x86.sh: no commit '$before' in this clone (--before COMMIT|none)" >&2
    exit 2
fi
if [ "$mode" != print ]; then
    doc_block_read "$page" "bench-x86 table" >/dev/null || exit 2
fi
jobs="${JOBS:-4}"
work="$(mktemp -d "${TMPDIR:-/tmp}/lumivard-bench-x86-XXXXXX")"
trap 'rm -rf "$work"' EXIT
# A build's output is shown only when it fails.
quietly() {
    local log="$work/build.log"
    "$@" >"$log" 2>&1 || { cat "$log" >&2; return 1; }
}
if [ "$mode" = check ]; then
    build="${BUILD_DIR:-build}"
else
    build="${BENCH_BUILD_DIR:-build-bench}"
    if [ -n "$before" ]; then
        bash scripts/setup.sh all
    else
        bash scripts/setup.sh build simulator clang x86emu
    fi
    BUILD_DIR="$build" CMAKE_BUILD_PARALLEL_LEVEL="$jobs" bash scripts/build.sh --preset-for-new simulator \
        -DCMAKE_BUILD_TYPE=Release -DLUMIVARD_REALMODE=ON -DLUMIVARD_X86=ON \
        --target lumivard-x86 --target lumivard-make-card --target lumivard_com
fi
runner="$build/sim/x86/lumivard-x86"
make_card="$build/tools/lumivard-make-card"

programs=(now)
declare -A program=([now]="$build/realmode/lumivard.com")
if [ -n "$before" ]; then
    mkdir "$work/before-src"
    git archive "$before" | tar -x -C "$work/before-src"
    quietly cmake -S "$work/before-src" -B "$work/before-build" -DCMAKE_BUILD_TYPE=Release \
        -DLUMIVARD_TESTS=OFF -DLUMIVARD_BENCH=OFF
    quietly cmake --build "$work/before-build" -j "$jobs" --target lumivard_com
    program[before]="$work/before-build/realmode/lumivard.com"
    programs=(before now)
fi

# The real camera photos: those whose first bytes are SOI, APP1, a length, "Exif\0\0" and "II".
real=()
for photo in tests/fixtures/photos/*.jpg; do
    [[ "$(od -An -tx1 -N14 "$photo" | tr -d ' \n')" == ffd8ffe1????4578696600004949 ]] &&
        real+=("$(basename "$photo" .jpg)")
done
[ ${#real[@]} -gt 0 ] || { echo "bench-x86.sh: no photo of tests/fixtures/photos has the camera's layout" >&2; exit 1; }

"$make_card" "$work/rising" --photos 250 --folders rising --focal 5.81
"$make_card" "$work/falling" --photos 250 --folders falling --focal 5.81
mkdir -p "$work/camera/DCIM/100CANON"
for i in "${!real[@]}"; do
    cp "tests/fixtures/photos/${real[$i]}.jpg" "$(printf '%s/camera/DCIM/100CANON/IMG_%04d.JPG' "$work" $((i + 1)))"
    for order in rising falling; do
        cp -r "$work/$order" "$work/${order}_real$i"
        # [disp] reads the photo of the highest image number.
        cp "tests/fixtures/photos/${real[$i]}.jpg" "$(find "$work/${order}_real$i" -name IMG_0250.JPG)"
    done
done

# Runs, each with its card and keys; one profile and one trace per program and run; the
# table's steps are passes of these runs.
#   calculator:  start-up and first drawing, two selection moves, distance up and down at 5.81 mm
#   long:        eight zoom steps up to 20.69 mm, two selection moves, distance up and down
#   help:        the first drawing, then [set]
#   rising:      [disp] into the browser on the sorted card, then a step up
#   falling:     [disp] into the browser on the card whose numbers fall with the folders
#   ORDER_realN: [disp] on that card, reading real photo N
#   camera:      [disp] on the card of real photos, then a step up to each of them in turn
#   twins:       the same on the card of their twins
declare -A keys=([calculator]="none,right,right,up,down" [long]="up*8,right,right,up,down"
                 [help]="none,set" [rising]="none,disp,up" [falling]="none,disp"
                 [camera]="none,disp,up*${#real[@]}" [twins]="none,disp,up*${#real[@]}")
declare -A card=([calculator]="$work/rising" [long]="$work/rising" [help]="$work/rising"
                 [rising]="$work/rising" [falling]="$work/falling" [camera]="$work/camera"
                 [twins]="$work/twins")
runs=(calculator long help rising falling camera twins)
for i in "${!real[@]}"; do
    for order in rising falling; do
        keys[${order}_real$i]="none,disp"
        card[${order}_real$i]="$work/${order}_real$i"
        runs+=("${order}_real$i")
    done
done
# What a run says of its card (its photos without a maker note, say) is no news here: its
# messages are shown only when it fails.
measure() {  # program run
    "$runner" --program "${program[$1]}" --card "${card[$2]}" --keys "${keys[$2]}" \
        --profile "$work/$1-$2.profile" --trace "$work/$1-$2.trace" >/dev/null 2>"$work/run.err" ||
        { cat "$work/run.err" >&2; return 1; }
}

# Each pass of a trace that draws a shot's values: "pass<TAB>image number<TAB>values" (the
# number of the photo it opened, or 0).
shown() {
    awk '/^HostPollInput/ { pass++ }
         /^DosOpen / { image = $2; gsub(/.*img_|\.jpg.*/, "", image) }
         /^HostDrawText .*"f=/ { text = $0; sub(/^[^"]*/, "", text); print pass "\t" image + 0 "\t" text; image = 0 }' "$1"
}

# The twins: each real photo's values as the program of the work tree shows them in the camera
# run, as --shot MM,F,CM for the card maker.
measure now camera
declare -A shot
while IFS=$'\t' read -r pass image text; do
    if [ "$image" -gt 0 ] && [[ "$text" =~ f=([0-9]+\.[0-9]+)mm\ F/([0-9]+\.[0-9])\ +([0-9]+)\.([0-9]+)m ]]; then
        shot[$image]="${BASH_REMATCH[1]},${BASH_REMATCH[2]},$((10#${BASH_REMATCH[3]} * 100 + 10#${BASH_REMATCH[4]}))"
    fi
done < <(shown "$work/now-camera.trace")
shots=()
for i in "${!real[@]}"; do
    shots+=(--shot "${shot[$((i + 1))]:?the camera run showed no values for ${real[$i]}}")
done
"$make_card" "$work/twins" "${shots[@]}"

for name in "${programs[@]}"; do
    for run in "${runs[@]}"; do
        [ "$name/$run" = now/camera ] || measure "$name" "$run"
    done
    if ! cmp -s <(shown "$work/$name-camera.trace" | cut -f1,3) <(shown "$work/$name-twins.trace" | cut -f1,3); then
        echo "bench-x86.sh: the twins do not show what the real photos show to the program $name:" >&2
        diff <(shown "$work/$name-camera.trace") <(shown "$work/$name-twins.trace") >&2 || true
        exit 1
    fi
done

# The passes of the camera run that step onto each real photo, by the photo's index.
declare -A step_onto
while IFS=$'\t' read -r pass image text; do
    [ "$pass" -ge 3 ] && [ "$image" -gt 0 ] && step_onto[$((image - 1))]=$pass
done < <(shown "$work/now-camera.trace")

# Every figure of the profiles' first tables: cell[program/run/pass/column], the columns
# numbered from 1 as the profile's header names them.
declare -A cell
for name in "${programs[@]}"; do
    for run in "${runs[@]}"; do
        while IFS=$'\t' read -r -a fields; do
            [ ${#fields[@]} -eq 0 ] && break
            [ "${fields[0]}" = pass ] && continue
            for column in 3 4 5 7 9 10 11 12 13 14 15 16; do
                cell[$name/$run/${fields[0]}/$column]=${fields[$((column - 1))]}
            done
        done <"$work/$name-$run.profile"
    done
done
# Columns: 3 instructions, 4 the manual's clocks, 5 firmware calls, 7 interrupt 21h calls,
# 9 code bytes, 10 prefix bytes, 11 REP elements, 12 data bytes, 13-16 clocks on the buses of a
# 386DX with 0 and 1 wait states and a 386SX with 0 and 1.

# A step's figure in COLUMN for PROGRAM: "value<TAB>label". A step is one or more alternatives
# split by "/", of which the one with the most instructions counts, each an optional "label="
# and then passes "run:pass" added ("+") or taken away ("-").
figure() {
    local name=$1 step=$2 column=$3 alternative label terms factor term key instructions value
    local best_instructions="" best_value="" best_label=""
    IFS='/' read -r -a alternatives <<<"$step"
    for alternative in "${alternatives[@]}"; do
        label=""
        terms="+$alternative"
        if [[ "$alternative" == *=* ]]; then
            label=${alternative%%=*}
            terms="+${alternative#*=}"
        fi
        instructions=0
        value=0
        while [[ "$terms" =~ ^([+-])([^+-]+)(.*)$ ]]; do
            factor=1
            [ "${BASH_REMATCH[1]}" = - ] && factor=-1
            term=${BASH_REMATCH[2]}
            terms=${BASH_REMATCH[3]}
            key="$name/${term%%:*}/${term#*:}"
            instructions=$((instructions + factor * ${cell[$key/3]:?no pass $term}))
            value=$((value + factor * ${cell[$key/$column]}))
        done
        if [ -z "$best_instructions" ] || [ "$instructions" -gt "$best_instructions" ]; then
            best_instructions=$instructions
            best_value=$value
            best_label=$label
        fi
    done
    printf '%s\t%s\n' "$best_value" "$best_label"
}
value() { figure "$@" | cut -f1; }

# 1234567 as 1,234,567.
grouped() { echo "$1" | sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta'; }
# Clocks as milliseconds at MHz.
ms() { awk -v clocks="$1" -v mhz="$2" 'BEGIN { printf "%.1f", clocks / (mhz * 1000) }'; }

# The steps over the real photos, one alternative per photo.
alternatives() {  # passes with PHOTO for the photo's index and STEP for the pass onto it
    local i one steps=""
    for i in "${!real[@]}"; do
        one=${1//PHOTO/$i}
        steps+="${steps:+/}${real[$i]}=${one//STEP/${step_onto[$i]:?no browser step onto ${real[$i]}}}"
    done
    echo "$steps"
}

# step ({photo}: the real photo that gave its figure); goal for instructions (- for none); goal
# for interrupt 21h calls (- for none); passes. The card maker's photo that [disp] reads has no
# maker note, a real photo has one: the goal for DOS calls is the card maker's cards'.
steps=(
    "start-up and the first calculator drawing;22000;-;calculator:0+calculator:1"
    "a calculator key press at 5.81 mm (distance up or down, the larger);22000;-;calculator:4/calculator:5"
    "a calculator key press at 20.69 mm (distance up or down, the larger);-;-;long:11/long:12"
    "[set]: the help screen;-;-;help:2"
    "a browser step on the card maker's photos at 5.81 mm (highlight moves, photo read, drawing);25000;-;rising:3"
    "a browser step onto a real camera photo (the largest over them: {photo});25000;-;$(alternatives camera:STEP)"
    "[disp] into the browser, 250 photos in 8 folders, numbers rising with the folders (scan, sort, read, drawing);35000;300;rising:2"
    "the same, the photo it reads a real camera's (the largest over them: {photo});35000;-;$(alternatives rising_realPHOTO:2)"
    "the same with the numbers falling with the folders (the first folder holds 219-250);37500;300;falling:2"
    "the same, the photo it reads a real camera's (the largest over them: {photo});37500;-;$(alternatives falling_realPHOTO:2)"
    "reading a real camera photo, beyond a bare photo with the same three values (a browser step onto it less one onto its twin, the largest over them: {photo});1000;-;$(alternatives camera:STEP-twins:STEP)"
)

# The row's text, with the photo that gave its figure.
what_of() {  # what step
    local label
    label=$(figure now "$2" 3 | cut -f2)
    echo "${1//\{photo\}/$label}"
}

counts="$work/counts.md"
times="$work/times.md"
# The first table's head without the program before (the head --check reads the page's as).
now_head="| step | instructions | goal | code bytes | prefix bytes | REP elements | data bytes | firmware calls | interrupt 21h calls | goal |"
now_rule="|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
{
    if [ -n "$before" ]; then
        echo "| step | instructions before | now | goal | code bytes before | now | prefix bytes before | now | REP elements | data bytes | firmware calls | interrupt 21h calls before | now | goal |"
        echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    else
        echo "$now_head"
        echo "$now_rule"
    fi
} >"$counts"
{
    echo "| step | 386 clocks, the manual's | 386DX 0 ws | ms at 25 MHz | 386DX 1 ws | ms at 25 MHz | 386SX 0 ws | ms at 25 / 16 MHz | 386SX 1 ws | ms at 25 / 16 MHz |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
} >"$times"
failed=""
for step in "${steps[@]}"; do
    IFS=';' read -r what goal dosGoal passes <<<"$step"
    what=$(what_of "$what" "$passes")
    now_instructions=$(value now "$passes" 3)
    now_dos=$(value now "$passes" 7)
    goalText="—"
    [ "$goal" != "-" ] && goalText="≤ $(grouped "$goal")"
    dosGoalText="—"
    [ "$dosGoal" != "-" ] && dosGoalText="≤ $dosGoal"
    row="| $what"
    for name in "${programs[@]}"; do
        [ "$name" = now ] && row+=" | $(grouped "$now_instructions") | $goalText" ||
            row+=" | $(grouped "$(value before "$passes" 3)")"
    done
    for column in 9 10; do
        for name in "${programs[@]}"; do
            row+=" | $(grouped "$(value "$name" "$passes" "$column")")"
        done
    done
    row+=" | $(grouped "$(value now "$passes" 11)") | $(grouped "$(value now "$passes" 12)")"
    row+=" | $(grouped "$(value now "$passes" 5)")"
    for name in "${programs[@]}"; do
        row+=" | $(value "$name" "$passes" 7)"
    done
    echo "$row | $dosGoalText |" >>"$counts"

    row="| $what | $(grouped "$(value now "$passes" 4)")"
    for column in 13 14 15 16; do
        clocks=$(value now "$passes" "$column")
        row+=" | $(grouped "$clocks") | $(ms "$clocks" 25)"
        [ "$column" -ge 15 ] && row+=" / $(ms "$clocks" 16)"
    done
    echo "$row |" >>"$times"

    if [ "$goal" != "-" ] && [ "$now_instructions" -gt "$goal" ]; then
        failed+="  $what: $(grouped "$now_instructions") instructions, goal ≤ $(grouped "$goal") ($(grouped $((now_instructions - goal))) above)"$'\n'
    fi
    if [ "$dosGoal" != "-" ] && [ "$now_dos" -gt "$dosGoal" ]; then
        failed+="  $what: $now_dos interrupt 21h calls, goal ≤ $dosGoal"$'\n'
    fi
done

# A key press's bytes, and its time on the slowest bus against the manual's.
press="calculator:4/calculator:5"
press_instructions=$(value now "$press" 3)
press_code=$(value now "$press" 9)
press_prefixes=$(value now "$press" 10)
declare -A layout
while read -r name size; do layout[$name]=$size; done < <(bash scripts/com-layout.sh "${program[now]}")
table="$work/table.md"
{
    cat "$counts"
    echo
    cat "$times"
    echo
    sizes="\`lumivard.com\`: ${layout[bytes]} bytes, ${layout[code]} of them code"
    if [ -n "$before" ]; then
        declare -A old
        while read -r name size; do old[$name]=$size; done < <(bash scripts/com-layout.sh "${program[before]}")
        sizes+=" (before: ${old[bytes]} and ${old[code]})"
        echo "Before: the program of commit $(git rev-parse --short "$before"), measured in the same run. $sizes."
    else
        echo "$sizes."
    fi
    echo "Real camera photos: $(printf '%s, ' "${real[@]}" | sed 's/, $//'); their twins showed the same values."
    awk -v n="$press_instructions" -v code="$press_code" -v prefixes="$press_prefixes" \
        -v manual="$(value now "$press" 4)" -v slow="$(value now "$press" 16)" 'BEGIN {
        printf "A key press at 5.81 mm executes %.2f code bytes an instruction, %.0f %% of them prefix bytes,\n", code / n, 100 * prefixes / code
        printf "and takes %.2f times the manual'"'"'s clocks on a 386SX with one wait state.\n", slow / manual }'
    echo "Program time only: the firmware's drawing and the card's reads come on top. A key press or a"
    echo "browser step reads one photo; [disp] scans the card (folder and photo searches), sorts the"
    echo "list, reads the last photo and draws."
} >"$table"

# The page's table as a run without the program before gives it: the columns and the sizes of
# the program before left out.
now_only() {
    awk -F' [|] ' -v head="$now_head" -v rule="$now_rule" '
        /^[|] step [|] instructions before [|]/ { before = 1; print head; next }
        before && /^[|]---/ { print rule; next }
        before && /^[|]/ {
            line = $1 " | " $3 " | " $4 " | " $6 " | " $8
            for (i = 9; i <= 11; i++) line = line " | " $i
            print line " | " $13 " | " $14
            next
        }
        { before = 0 }
        /^Before: the program of commit / {
            sub(/^Before: the program of commit [^.]*[.] /, "")
            sub(/ [(]before: [^)]*[)][.]$/, ".")
        }
        { print }
    '
}

case "$mode" in
check)
    doc_block_read "$page" "bench-x86 table" | now_only >"$work/page.md"
    if ! cmp -s "$work/page.md" "$table"; then
        echo "bench-x86.sh: $page gives other figures of the program now than it measures (< the page, > now):" >&2
        diff --old-line-format='< %L' --new-line-format='> %L' --unchanged-line-format='' "$work/page.md" "$table" >&2 || true
        echo "bench-x86.sh: bash scripts/bench-x86.sh measures both programs again and writes the page" >&2
        exit 1
    fi ;;
*)
    echo "### The real-mode program under lumivard-x86"
    echo
    cat "$table"
    if [ "$mode" = write ]; then
        echo
        doc_block_write "$page" "bench-x86 table" "$table"
    fi ;;
esac
if [ -n "$failed" ]; then
    printf 'bench-x86.sh: figures above their goals:\n%s' "$failed" >&2
    exit 1
fi
