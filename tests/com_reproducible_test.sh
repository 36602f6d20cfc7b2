#!/usr/bin/env bash
# lumivard.com is the same file whoever builds it wherever: two copies of the sources at
# different paths, each configured and built on its own, give the same bytes, and the same
# as this build's.
#   com_reproducible_test.sh SOURCE_DIR BUILT_PROGRAM
set -euo pipefail
source_dir="$1"
built="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/lumivard-reproducible-XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The files a clone holds (and those added but not yet committed), not the build folders.
copy_sources() {
    mkdir -p "$1"
    if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
            xargs -0 cp --parents -t "$1" 2>/dev/null || true)
    else
        (cd "$source_dir" && tar -c --exclude='./build*' . | tar -x -C "$1")
    fi
}

declare -a programs
for place in "$work/a/lumivard" "$work/second/path/to/a/clone of it"; do
    copy_sources "$place"
    cmake -S "$place" -B "$place/build" -DLUMIVARD_BENCH=OFF >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log" >&2; exit 1; }
    cmake --build "$place/build" --target lumivard_com -j 4 >"$work/build.log" 2>&1 ||
        { cat "$work/build.log" >&2; exit 1; }
    programs+=("$place/build/realmode/lumivard.com")
done
sha256sum "${programs[@]}" "$built"
cmp "${programs[0]}" "${programs[1]}" || { echo "FAIL: the two builds differ" >&2; exit 1; }
cmp "${programs[0]}" "$built" || { echo "FAIL: a build elsewhere differs from this one" >&2; exit 1; }
echo "com_reproducible: 1 passed, 0 failed"
