#!/usr/bin/env bash
# How a real-mode .COM fills its segment, from the linker's map beside it (FILE.map):
#
#   bash scripts/com-layout.sh FILE.COM
#
# prints one "name value" line each: bytes (the file), sha256, code, data (constants and data),
# bss (zeroed at the start), noinit (never zeroed: the heap's arena and the callback's stack),
# heap (the arena), stack, top (the segment offset where the stack ends, of 65536).
set -euo pipefail
program="${1:?usage: com-layout.sh FILE.COM}"
map="${program%.*}.map"
[ -f "$program" ] || { echo "com-layout.sh: no program '$program'" >&2; exit 2; }
[ -f "$map" ] || { echo "com-layout.sh: no map '$map' beside the program" >&2; exit 2; }
# The linker script's markers, as the map lists them: "VMA LMA size align NAME = ."
address() {
    local at
    at=$(awk -v name="$1" '$5 == name && $6 == "=" { print $1; exit }' "$map")
    [ -n "$at" ] || { echo "com-layout.sh: $map does not mark $1" >&2; exit 2; }
    printf '%d' "0x$at"
}
text_end=$(address __text_end)
data_end=$(address __data_end)
bss_start=$(address __bss_start)
bss_end=$(address __bss_end)
stack_bottom=$(address __stack_bottom)
stack_top=$(address __stack_top)
heap=$(awk '$5 == "heapArena" { print $3; exit }' "$map")
echo "bytes $(stat -c %s "$program")"
echo "sha256 $(sha256sum "$program" | cut -d' ' -f1)"
echo "code $((text_end - 0x100))"
echo "data $((data_end - text_end))"
echo "bss $((bss_end - bss_start))"
echo "noinit $((stack_bottom - bss_end))"
echo "heap $((0x${heap:-0}))"
echo "stack $((stack_top - stack_bottom))"
echo "top $stack_top"
