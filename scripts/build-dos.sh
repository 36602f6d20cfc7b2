#!/usr/bin/env bash
# Builds the real-mode DOS program, lumivard.com (with clang -m16 and ld.lld), into
# build/realmode/ (or $BUILD_DIR/realmode/), and prints its size, its SHA-256 and how it fills
# its segment. Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" --target lumivard_com -j "${JOBS:-4}"

program="$build/realmode/lumivard.com"
declare -A layout
while read -r name value; do layout[$name]=$value; done < <(bash scripts/com-layout.sh "$program")
echo "$program: ${layout[bytes]} bytes, SHA-256 ${layout[sha256]}"
echo "  code ${layout[code]}, constants and data ${layout[data]}"
echo "  in its 64 KiB segment: PSP 256, .bss ${layout[bss]} (zeroed at the start)," \
  "never zeroed ${layout[noinit]} (the heap's arena ${layout[heap]}), stack ${layout[stack]}:" \
  "${layout[top]} of 65536 bytes"
