#!/usr/bin/env bash
# Builds the real-mode DOS program, lumivard.com (with clang -m16 and ld.lld), into
# build/realmode/ (or $BUILD_DIR/realmode/), and prints its size and how it fills its segment.
# Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" --target lumivard_com -j "$(nproc)"

program="$build/realmode/lumivard.com"
map="$build/realmode/lumivard.map"
# The linker script's markers, as the map lists them: "VMA LMA size align NAME = ."
address() { printf '%d' "0x$(awk -v name="$1" '$5 == name && $6 == "=" { print $1; exit }' "$map")"; }
text_end=$(address __text_end)
data_end=$(address __data_end)
bss_start=$(address __bss_start)
bss_end=$(address __bss_end)
stack_bottom=$(address __stack_bottom)
stack_top=$(address __stack_top)
heap=$(awk '$5 == "heapArena" { print $3; exit }' "$map")

echo "$program: $(stat -c %s "$program") bytes:" \
  "code $((text_end - 0x100)), constants and data $((data_end - text_end))"
echo "in its 64 KiB segment: PSP 256, .bss $((bss_end - bss_start)) (the heap's arena $((0x$heap)))," \
  "stack $((stack_top - stack_bottom)): $stack_top of 65536 bytes"
