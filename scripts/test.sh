#!/usr/bin/env bash
# The test command. Installs what it tests (every group of scripts/setup.sh), then
#   1. builds into build/ with the preset `plain` (CMakePresets.json): the system's compiler
#      (g++), warnings as errors, every stand-in; and runs every test;
#   2. builds into build-asan/ with the preset `sanitized`: clang, AddressSanitizer and
#      UndefinedBehaviorSanitizer, without the benchmark, which it would not run, and with the
#      fuzz targets; and runs every test again, each test program once, but those whose work is
#      all the shell's, DOSBox's and the DOS programs', which the sanitized build leaves out
#      (tests/CMakeLists.txt);
#   3. runs each fuzz target of build-asan/ for 20 s (scripts/fuzz.sh).
# Both presets are -O1 and keep only line tables for debugging (-g1, -gline-tables-only), which
# is what a failure's stack shows: the tests run much the same, and the whole command costs a
# third less processor time than at -O2 with full debugging information.
# Its last line is the verdict of the whole run: "test: passed: ..." with what ran, or
# "test: FAILED: ..." with what failed; the exit status is 0 only for the first. A failing test
# does not stop the run, a build that fails does: what would come after it would test nothing.
#
# Each test run keeps its temporary folders under its build folder (TMPDIR=build/tmp), and every
# run starts by clearing them, so that the folders of tests that were killed do not pile up.
# Folders: $BUILD_DIR, $ASAN_BUILD_DIR, $FUZZ_BUILD_DIR; fuzzing time: $FUZZ_SECONDS; jobs:
# $CMAKE_BUILD_PARALLEL_LEVEL for the builds, $CTEST_PARALLEL_LEVEL for the tests.
set -uo pipefail
cd "$(dirname "$0")/.."
# The folders, taken from the repository's top.
absolute() { case "$1" in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
plain=$(absolute "${BUILD_DIR:-build}")
sanitized=$(absolute "${ASAN_BUILD_DIR:-build-asan}")
fuzzing=$(absolute "${FUZZ_BUILD_DIR:-${ASAN_BUILD_DIR:-build-asan}}")
seconds="${FUZZ_SECONDS:-20}"
test_jobs="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

# What passed and what failed, for the verdict.
passed=()
failed=()

# The verdict, as the last line, and the exit status.
finish() {
  local line
  if [ ${#failed[@]} -eq 0 ]; then
    line="test: passed: $(joined ', ' "${passed[@]}")"
    echo "$line"
    exit 0
  fi
  line="test: FAILED: $(joined '; ' "${failed[@]}")"
  [ ${#passed[@]} -gt 0 ] && line+="; passed: $(joined ', ' "${passed[@]}")"
  echo "$line"
  exit 1
}
joined() {
  local separator="$1" result="$2"
  shift 2
  for item in "$@"; do result+="$separator$item"; done
  printf '%s' "$result"
}

# Empties a build folder's temporary folder, where its tests' runs are made.
clear_temporary() {
  chmod -R u+rwx "$1/tmp" 2>/dev/null
  rm -rf "$1/tmp"
}

# ctest on a build folder (the environment comes before), with TMPDIR in it, its outcome into the
# verdict as the tests of WHAT ("the plain build"); further arguments go to ctest. What ran,
# failed and was skipped is read from CTest's JUnit file, one <testcase> a line. Where CTest runs
# each test program whole (the sanitized build), GTEST_OUTPUT=xml:FOLDER/ comes before, and the
# cases GoogleTest skipped inside the programs are read from their own reports there, one file a
# program, so that a skipped case is counted there too.
run_tests() {
  local what="$1" folder="$2" log junit status total failures names skipped cases=""
  shift 2
  log="$folder/tests.log"
  junit="$folder/tests.xml"
  [[ "${GTEST_OUTPUT:-}" == xml:*/ ]] && cases="${GTEST_OUTPUT#xml:}"
  rm -f "$junit"
  [ -n "$cases" ] && rm -rf "$cases"
  mkdir -p "$folder/tmp"
  TMPDIR="$folder/tmp" ctest --test-dir "$folder" --output-on-failure --no-tests=error -j "$test_jobs" \
    --output-junit "$junit" "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  if [ ! -s "$junit" ]; then
    failed+=("the tests of $what did not run to the end (ctest exited $status; its output: $log)")
    return
  fi
  total=$(grep -c '<testcase ' "$junit" || true)
  if [ "$total" -eq 0 ]; then
    failed+=("no tests in $what")
    return
  fi
  names=$(sed -n 's/.*<testcase name="\([^"]*\)".* status="fail".*/\1/p' "$junit")
  failures=$(grep -c . <<<"$names" || true)
  skipped=$(grep -c '<testcase .* status="notrun"' "$junit" || true)
  if [ -n "$cases" ] && [ -d "$cases" ]; then
    skipped=$((skipped + $(cat "$cases"/*.xml 2>/dev/null | grep -c '<testcase .*result="skipped"' || true)))
  fi
  if [ "$failures" -gt 0 ] || [ "$status" -ne 0 ]; then
    local listed
    listed=$(head -n 5 <<<"$names" | paste -s -d, - | sed 's/,/, /g')
    [ "$failures" -gt 5 ] && listed+=", and $((failures - 5)) more"
    failed+=("$failures of $total tests in $what${listed:+ ($listed)}")
  else
    local note=""
    [ "$skipped" -gt 0 ] && note=" ($skipped skipped)"
    passed+=("$total tests in $what$note")
  fi
}

# Set-up: every group, for everything below.
if ! bash scripts/setup.sh all; then
  failed+=("the set-up (scripts/setup.sh all; its messages above)")
  finish
fi
for folder in "$plain" "$sanitized" "$fuzzing"; do
  clear_temporary "$folder"
done

echo "test: the plain build, in $plain"
if ! BUILD_DIR="$plain" bash scripts/build.sh --preset plain; then
  failed+=("the plain build did not build (its errors above)")
  finish
fi
run_tests "the plain build" "$plain"

# The sanitized suite. Any report ends the test that made it. The environment is third-party's
# business only (tests/sanitizer/): libraries that SDL unloads stay loaded so that LeakSanitizer
# can tell their memory from a leak, and libdbus's own is suppressed. The sanitizers' runtime of
# clang 14 tells the layout of this glibc's dynamic TLS blocks by a guess that some addresses
# defeat, and its leak check then reads a range that is no memory and dies on the way out
# ("Tracer caught signal 11", the window under the session test): intercept_tls_get_addr=0 keeps
# it from tracking those blocks, which hold no memory of the programs' own.
echo "test: the sanitized build, in $sanitized"
if ! BUILD_DIR="$sanitized" bash scripts/build.sh --preset sanitized; then
  failed+=("the sanitized build did not build (its errors above)")
  finish
fi
ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:verify_asan_link_order=0:intercept_tls_get_addr=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0" \
LD_PRELOAD="$sanitized/tests/liblumivard_keep_libraries_loaded.so" \
GTEST_OUTPUT="xml:$sanitized/cases/" \
  run_tests "the sanitized build" "$sanitized"

echo "test: fuzzing, in $fuzzing"
log="$fuzzing/fuzz.log"
mkdir -p "$fuzzing/tmp"
FUZZ_BUILD_DIR="$fuzzing" TMPDIR="$fuzzing/tmp" bash scripts/fuzz.sh all "$seconds" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
# "fuzz: exif: 452311 inputs, 843 of them new, no failing input", one line per target.
inputs=$(awk '/^fuzz: [a-z0-9_]+: [0-9]+ inputs/ { n += $3; runs++ } END { if (runs) print n }' "$log")
if [ "$status" -eq 0 ] && [ -n "$inputs" ]; then
  passed+=("$inputs fuzz inputs, no crash")
elif grep -q '^fuzz: .* found a failing input' "$log"; then
  failed+=("fuzzing found a failing input ($(sed -n 's/^fuzz: .* found a failing input (in \(.*\)):$/\1/p' "$log" | head -n 1))")
elif grep -q -E '^build: (the build in .* failed|could not configure)' "$log"; then
  failed+=("the fuzz targets did not build (their errors above)")
else
  failed+=("fuzzing did not run to the end (scripts/fuzz.sh exited $status; its output: $log)")
fi
finish
