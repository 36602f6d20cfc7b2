#!/usr/bin/env bash
# Configures and builds into build/ (or the folder in $BUILD_DIR, taken from the repository's
# top), quietly: nothing when everything is up to date, one line on standard error when there is
# work to do, and the compiler's errors when it fails. The whole log of the last build is
# BUILD_DIR/build.log.
#
#   bash scripts/build.sh [--target NAME]... [--if-new CMAKE-ARGUMENT]... [CMAKE-ARGUMENT...]
#
# A new folder is configured as RelWithDebInfo (unless the arguments say otherwise) with the
# --if-new arguments too; a folder configured already only when CMake arguments are given, and
# without those. --target builds that target (and what it needs) instead of everything. Jobs: $CMAKE_BUILD_PARALLEL_LEVEL, else one per
# processor.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

targets=()
arguments=()
if_new=()
while [ $# -gt 0 ]; do
  case "$1" in
  --target) targets+=("${2:?build: --target needs a name}"); shift 2 ;;
  --if-new) if_new+=("${2:?build: --if-new needs a CMake argument}"); shift 2 ;;
  *) arguments+=("$1"); shift ;;
  esac
done

mkdir -p "$build"
log="$build/build.log"

# A folder configured with another compiler than the arguments name is started afresh: CMake
# would throw its cache away itself, and the other arguments with it, and keep objects of the
# other compiler. Only a build folder is removed, never a source tree.
compiler=""
for argument in "${arguments[@]}"; do
  case "$argument" in -DCMAKE_CXX_COMPILER=*|-DCMAKE_CXX_COMPILER:*=*) compiler="${argument#*=}" ;; esac
done
if [ -n "$compiler" ] && [ -f "$build/CMakeCache.txt" ]; then
  configured=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  wanted=$(command -v "$compiler" || echo "$compiler")
  if [ "$configured" != "$wanted" ]; then
    if [ -e "$build/CMakeLists.txt" ]; then
      echo "build: $build was configured with $configured, not $wanted, and holds sources: give another BUILD_DIR" >&2
      exit 1
    fi
    echo "build: $build was configured with $configured: starting it afresh with $wanted" >&2
    rm -rf "$build"
    mkdir -p "$build"
  fi
fi

# Configured: a cache and the build system generated from it (a configure that failed leaves
# the cache alone).
if [ ! -f "$build/CMakeCache.txt" ] || { [ ! -f "$build/Makefile" ] && [ ! -f "$build/build.ninja" ]; }; then
  echo "build: configuring $build" >&2
  arguments=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "${if_new[@]}" "${arguments[@]}")
fi
if [ ${#arguments[@]} -gt 0 ] && ! cmake -S . -B "$build" "${arguments[@]}" >"$log" 2>&1; then
  cat "$log" >&2
  echo "build: could not configure $build (CMake's messages above)" >&2
  exit 1
fi

# Work is any line but make's account of what is up to date already.
what="${targets[*]:-everything}"
built=(cmake --build "$build" -j "$jobs")
[ ${#targets[@]} -gt 0 ] && built+=(--target "${targets[@]}")
if ! "${built[@]}" 2>&1 | awk -v note="build: building ${what// /, } in $build" '
    !said && !/Built target |^Consolidate compiler generated dependencies|^g?make(\[[0-9]+\])?: (Entering|Leaving|Nothing to be done)/ {
      print note >"/dev/stderr"; fflush("/dev/stderr"); said = 1
    }
    { print }' >"$log"; then
  # The compiler's messages, without make's progress.
  grep -v -E '^\[ *[0-9]+%\] |^g?make(\[[0-9]+\])?: (Entering|Leaving)' "$log" >&2 || true
  echo "build: the build in $build failed (the errors above; the whole log: $log)" >&2
  exit 1
fi
