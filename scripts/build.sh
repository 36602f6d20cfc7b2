#!/usr/bin/env bash
# Configures and builds into build/ (or the folder in $BUILD_DIR, taken from the repository's
# top), quietly: nothing when everything is up to date, one line on standard error when there is
# work to do, and the compiler's errors when it fails. The whole log of the last build is
# BUILD_DIR/build.log.
#
#   bash scripts/build.sh [--preset NAME | --preset-for-new NAME] [--target NAME]... [CMAKE-ARGUMENT...]
#
# --preset NAME configures the folder with that preset of CMakePresets.json, and the CMake
# arguments after it; CMake keeps what has not changed. --preset-for-new NAME configures the
# folder with the preset only when it is new, and leaves one configured already as it is. Without
# either, a new folder gets the project's defaults, and CMake arguments configure the folder
# again, unless its cache holds every -DNAME=VALUE of them already: a script that needs a part
# of the build turned on (-DLUMIVARD_REALMODE=ON) says so at every run, and a folder that has it
# is neither configured again nor told so. --target builds that target (and what it needs)
# instead of everything. Jobs: $CMAKE_BUILD_PARALLEL_LEVEL, else one per processor.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

targets=()
arguments=()
preset=""
preset_for_new=""
while [ $# -gt 0 ]; do
  case "$1" in
  --target) targets+=("${2:?build: --target needs a name}"); shift 2 ;;
  --preset) preset="${2:?build: --preset needs a name}"; shift 2 ;;
  --preset-for-new) preset_for_new="${2:?build: --preset-for-new needs a name}"; shift 2 ;;
  *) arguments+=("$1"); shift ;;
  esac
done

mkdir -p "$build"
log="$build/build.log"
: >"$log"
configured() { [ -f "$build/CMakeCache.txt" ] && { [ -f "$build/Makefile" ] || [ -f "$build/build.ninja" ]; }; }
if [ -n "$preset_for_new" ] && ! configured; then
  preset="$preset_for_new"
fi

# The compiler a preset names, from its block in CMakePresets.json; nothing for one that leaves
# it to the system.
preset_compiler() {
  awk -v name="\"$1\"" '
    $1 == "\"name\":" { current = $2; sub(/,$/, "", current) }
    current == name && $1 == "\"CMAKE_CXX_COMPILER\":" { value = $2; gsub(/[",]/, "", value); print value; exit }
  ' CMakePresets.json
}

# A folder configured with another compiler than the one asked for is started afresh: CMake
# would throw its cache away itself in the middle of a configure, which then fails, and would
# keep objects of the other compiler. Only a build folder is removed, never a source tree.
compiler=""
[ -n "$preset" ] && compiler=$(preset_compiler "$preset")
for argument in "${arguments[@]}"; do
  case "$argument" in -DCMAKE_CXX_COMPILER=*|-DCMAKE_CXX_COMPILER:*=*) compiler="${argument#*=}" ;; esac
done
if [ -n "$compiler" ] && [ -f "$build/CMakeCache.txt" ]; then
  configured_with=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  wanted=$(command -v "$compiler" || echo "$compiler")
  if [ "$configured_with" != "$wanted" ]; then
    if [ -e "$build/CMakeLists.txt" ]; then
      echo "build: $build was configured with $configured_with, not $wanted, and holds sources: give another BUILD_DIR" >&2
      exit 1
    fi
    echo "build: $build was configured with $configured_with: starting it afresh with $wanted" >&2
    rm -rf "$build"
    mkdir -p "$build"
  fi
fi

# Whether the folder's cache holds every -DNAME=VALUE argument already (a switch as ON or OFF,
# however it is spelt), and no argument is of another kind.
bool_word() {
  case "${1^^}" in
  ON|TRUE|YES|Y|1) echo ON ;;
  OFF|FALSE|NO|N|0|'') echo OFF ;;
  *) echo "$1" ;;
  esac
}
cache_holds_arguments() {
  local argument name value held
  for argument in "${arguments[@]}"; do
    [[ "$argument" =~ ^-D([A-Za-z0-9_]+)(:[A-Z]+)?=(.*)$ ]] || return 1
    name=${BASH_REMATCH[1]}
    value=${BASH_REMATCH[3]}
    held=$(sed -n "s/^$name:[A-Z]*=//p" "$build/CMakeCache.txt" | head -n 1)
    grep -q "^$name:" "$build/CMakeCache.txt" || return 1
    [ "$held" = "$value" ] || [ "$(bool_word "$held")" = "$(bool_word "$value")" ] || return 1
  done
}

configure=()
reconfigure=no
if [ -n "$preset" ]; then
  configure=(--preset "$preset" "${arguments[@]}")
  reconfigure=yes
elif ! configured || { [ ${#arguments[@]} -gt 0 ] && ! cache_holds_arguments; }; then
  configure=("${arguments[@]}")
  reconfigure=yes
fi
if ! configured; then
  echo "build: configuring $build${preset:+ with the preset $preset}" >&2
fi
if [ "$reconfigure" = yes ] && ! cmake -S . -B "$build" "${configure[@]}" >>"$log" 2>&1; then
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
    { print }' >>"$log"; then
  # The compiler's messages, without make's progress.
  grep -v -E '^\[ *[0-9]+%\] |^g?make(\[[0-9]+\])?: (Entering|Leaving)' "$log" >&2 || true
  echo "build: the build in $build failed (the errors above; the whole log: $log)" >&2
  exit 1
fi
