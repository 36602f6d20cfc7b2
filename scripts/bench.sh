#!/usr/bin/env bash
# Builds the benchmarks in Release (into build-bench/, or the folder in $BENCH_BUILD_DIR) and
# prints, in Markdown:
# - the photo readers side by side (this reader, exiv2, libexif, and the floors of reading value
#   by value and of one 2 KiB read) on two cards of 250 photos, with the page cache warm and
#   cold, with every reader's system calls counted by strace (scripts/count-syscalls.awk);
# - the card scan and one drawing of each result screen on the simulated firmware;
# - the CPU time of an idle window over one second, under a virtual X server;
# - the calculator's integer arithmetic against the exact formulas;
# - the real-mode program's instructions, 386 clocks and calls per step (scripts/bench-x86.sh;
#   BENCH_BEFORE=COMMIT puts that commit's figures beside them), failing when one is above its
#   goal.
# Extra arguments go to the benchmark program (Google Benchmark flags, such as
# --benchmark_filter=draw or --benchmark_min_time=2).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build="${BENCH_BUILD_DIR:-build-bench}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target lumivard-bench lumivard accuracy_test >/dev/null
bench="$build/bench/lumivard-bench"

work="$(mktemp -d "${TMPDIR:-/tmp}/lumivard-bench-XXXXXX")"
trap 'rm -rf "$work"' EXIT
"$bench" --write-cards="$work"

echo "## Measured on $(nproc) × $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(uname -sr)"
echo

# Each reader reads every photo once to warm up, then once more between two marker calls; the
# calls between the markers are that pass's.
syscalls="$work/syscalls.tsv"
printf 'reader\tcalls\treads\tbytes\tmapped\n' >"$syscalls"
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
    echo "(strace is not installed: no system call counts)"
fi

"$bench" --card="$work/made" --camera-card="$work/camera" --syscalls="$syscalls" \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_color=false "$@"

# An idle window: the program waits in its poll for a key. Its CPU time over one second, from
# the scheduler's own account, and how often it woke.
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

# The accuracy table is the test's own output.
echo
"$build/tests/accuracy_test" --gtest_brief=1 | sed -n '/^###/,/^Far side/p'

echo
BENCH_BUILD_DIR="$build" bash scripts/bench-x86.sh ${BENCH_BEFORE:+--before "$BENCH_BEFORE"}
