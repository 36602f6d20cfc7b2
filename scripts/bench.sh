#!/usr/bin/env bash
# Builds the benchmarks in Release (into build-bench/, or the folder in $BENCH_BUILD_DIR, turning
# on there the benchmark and the tests it runs) and measures, in Markdown:
# - the photo readers side by side (this reader, exiv2, libexif, and the floors of reading value
#   by value and of one 2 KiB read) on two cards of 250 photos, with the page cache warm and
#   cold, with every reader's system calls counted by strace (scripts/count-syscalls.awk);
# - what the program asks of the card and the firmware (lumivard-bench --counts);
# - the card scan and one drawing of each result screen on the simulated firmware;
# - the CPU time of an idle window over one second, under a virtual X server;
# - the calculator's integer arithmetic against the exact formulas;
# - the real-mode program's instructions, 386 clocks and calls per step (scripts/bench-x86.sh;
#   BENCH_BEFORE=COMMIT puts that commit's figures beside them), failing when one is above its
#   goal.
# It prints them and writes them into docs/benchmarks.md between its markers "bench readers",
# "bench counts", "bench camera" and "bench accuracy" (scripts/doc-block.sh), the timings with the
# machine and the day they were measured on; bench-x86.sh writes docs/performance.md.
#
#   bash scripts/bench.sh [--no-write] [BENCHMARK-FLAG...]
#   bash scripts/bench.sh --check    builds and times nothing: whether docs/benchmarks.md gives
#                                    the counts and the accuracy that the build folder $BUILD_DIR
#                                    (build/) gives now, the figures that are the same on every
#                                    machine (a test runs it)
#
# Benchmark flags go to the benchmark program (Google Benchmark's, such as
# --benchmark_filter=draw or --benchmark_min_time=2).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/doc-block.sh
page=docs/benchmarks.md
mode=$(doc_block_mode "${1:-}")
[ "$mode" = write ] || shift
work="$(mktemp -d "${TMPDIR:-/tmp}/lumivard-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The figures that are the same on every machine: what the program asks of the card and the
# firmware, and the accuracy table, which is the test's own output.
counts() {
    {
        echo "Counted by \`lumivard-bench --counts\`, the same on every machine:"
        echo
        "$1/bench/lumivard-bench" --counts
    } >"$work/page-counts"
    "$1/tests/accuracy_test" --gtest_brief=1 | sed -n '/^###/,/^Far side/p' >"$work/page-accuracy"
}

if [ "$mode" = check ]; then
    counts "${BUILD_DIR:-build}"
    doc_blocks check "bash scripts/bench.sh measures the page's figures again and writes them" \
        "$page|bench counts|$work/page-counts" "$page|bench accuracy|$work/page-accuracy"
    exit
fi

bash scripts/setup.sh
build="${BENCH_BUILD_DIR:-build-bench}"
BUILD_DIR="$build" bash scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DLUMIVARD_BENCH=ON -DLUMIVARD_TESTS=ON \
    --target lumivard-bench --target lumivard --target accuracy_test
bench="$build/bench/lumivard-bench"
"$bench" --write-cards="$work"
measured=$(doc_block_measured)

# Each reader reads every photo once to warm up, then once more between two marker calls; the
# calls between the markers are that pass's.
syscalls="$work/syscalls.tsv"
printf 'reader\tcalls\treads\tbytes\tmapped\n' >"$syscalls"
strace_note=""
if command -v strace >/dev/null; then
    for set in made camera; do
        photos="$(find "$work/$set/DCIM" -type f | wc -l)"
        for reader in this floor block exiv2 libexif; do
            log="$work/$set-$reader.strace"
            strace -f -qq -o "$log" "$bench" --card="$work/$set" --io-pass="$reader" >/dev/null
            awk -v key="$set/$reader" -v photos="$photos" -f scripts/count-syscalls.awk "$log" >>"$syscalls"
        done
    done
else
    strace_note="(strace is not installed: no system call counts)"
fi

# The readers' tables and the goals, then the scan's and the drawings' table.
"$bench" --card="$work/made" --camera-card="$work/camera" --syscalls="$syscalls" \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_color=false "$@" >"$work/bench.md"
{
    echo "$measured."
    echo
    [ -z "$strace_note" ] || { echo "$strace_note"; echo; }
    # From the summary on: Google Benchmark's own lines of each run come before it.
    sed -n '/^### Reading/,$p' "$work/bench.md" | sed '/^### The card scan/,$d'
} >"$work/page-readers"
{
    echo "$measured."
    echo
    sed -n '/^### The card scan/,$p' "$work/bench.md"
    # An idle window: the program waits in its poll for a key. Its CPU time over one second,
    # from the scheduler's own account, and how often it woke.
    echo
    echo "### An idle window"
    echo
    if command -v xvfb-run >/dev/null; then
        xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
            "$1" --card "$2" &
            pid=$!
            sleep 2
            cpu() { cut -d" " -f1 "/proc/$pid/schedstat"; }
            wakes() { awk "/^voluntary_ctxt_switches/ { print \$2 }" "/proc/$pid/status"; }
            cpu0=$(cpu); wakes0=$(wakes)
            sleep 1
            cpu1=$(cpu); wakes1=$(wakes)
            kill "$pid"
            wait "$pid" 2>/dev/null || true
            echo "| window | CPU time to open and draw the first screen | CPU time over the next 1 s, idle | wake-ups in that second |"
            echo "|---|---:|---:|---:|"
            echo "| the simulator on the card maker'"'"'s card | $(( cpu0 / 1000000 )) ms | $(( (cpu1 - cpu0) / 1000 )) µs | $(( wakes1 - wakes0 )) |"
        ' _ "$build/sim/lumivard" "$work/made"
    else
        echo "(xvfb-run is not installed: no idle window)"
    fi
} >"$work/page-camera"
counts "$build"

for block in readers counts camera accuracy; do
    cat "$work/page-$block"
    echo
done
if [ "$mode" = write ]; then
    doc_blocks write "" "$page|bench readers|$work/page-readers" "$page|bench counts|$work/page-counts" \
        "$page|bench camera|$work/page-camera" "$page|bench accuracy|$work/page-accuracy"
fi

BENCH_BUILD_DIR="$build" bash scripts/bench-x86.sh ${BENCH_BEFORE:+--before "$BENCH_BEFORE"} \
    $([ "$mode" = write ] || echo --no-write)
