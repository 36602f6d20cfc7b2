#!/usr/bin/env bash
# The scripts a user runs: from any folder, set-up that takes installed packages as they are and
# installs only the groups a command needs, a build that is quiet unless it has work or fails,
# and a test command whose last line is the verdict of the whole run.
#   scripts_test.sh SOURCE_DIR BUILD_DIR [CMAKE]
set -euo pipefail
source_dir="$1"
build_dir="$2"
real_cmake="${3:-$(command -v cmake)}"
work="$(mktemp -d "${TMPDIR:-/tmp}/lumivard-scripts-XXXXXX")"
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# 1. run.sh from another folder, on the build this test belongs to, which is up to date: relative
#    paths are the user's, standard output is the trace, and nothing is said about the build.
mkdir -p "$work/here/mycard/DCIM"
(
  cd "$work/here"
  BUILD_DIR="$build_dir" bash "$source_dir/scripts/run.sh" --keys disp --card mycard \
    --screenshot shot.png --trace - >trace.txt 2>errors.txt
) || fail "run.sh from another folder exited $? ($(tail -n 3 "$work/here/errors.txt"))"
[ -s "$work/here/shot.png" ] || fail "run.sh did not write shot.png in the folder it was run from"
[ -s "$work/here/trace.txt" ] || fail "run.sh printed no trace"
if grep -qvE '^(Host|Dos|Heap)[A-Za-z]+( |$)' "$work/here/trace.txt"; then
  fail "run.sh printed something besides the trace: $(grep -vE '^(Host|Dos|Heap)' "$work/here/trace.txt" | head -n 2)"
fi
grep -q '^DosChangeDir "d:\\DCIM" -> 0$' "$work/here/trace.txt" || fail "run.sh did not mount the relative card folder"
[ ! -s "$work/here/errors.txt" ] ||
  fail "run.sh with its build up to date printed: $(head -n 3 "$work/here/errors.txt")"

# Stand-ins for a machine of our own making, on PATH before the real tools:
#   dpkg-query  every package in the state $STATE, or not installed when $MISSING names it or is *
#   apt-get     notes its calls in $CALLS, and fails when $APT_FAILS is set
#   sudo        runs its command
#   cmake       a configure goes to the real CMake, or with $CONFIGURE=stand-in only notes its
#               arguments in $CALLS and leaves a cache naming the compiler (clang++ for the
#               presets sanitized and fuzz, as CMakePresets.json names it); a build notes its
#               targets in $CALLS, prints
#               what make prints for $BUILD (uptodate, work or broken; by folder: $BUILD_plain
#               and so on for the folder's last part), and leaves stand-ins for what it builds
#   ctest       prints what ctest prints for $TESTS (pass, fail, cut; by folder: $TESTS_plain),
#               writes the JUnit file that --output-junit names, as CTest writes it (none for
#               a run that was cut), and notes its TMPDIR and whether the stale file there
#               survived
#   the fuzzer  runs 1000 inputs, or with $FUZZ=crash writes a finding and fails
bin="$work/bin"
mkdir -p "$bin"
cat >"$bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
package="${@: -1}"
[ "${MISSING:-}" = "*" ] || [ "$package" = "${MISSING:-}" ] && exit 1
printf 'install ok %s' "${STATE:-installed}"
STUB
cat >"$bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$CALLS"
[ -z "${APT_FAILS:-}" ] || { echo "E: Unable to locate package" >&2; exit 100; }
STUB
printf '#!/usr/bin/env bash\n"$@"\n' >"$bin/sudo"
cat >"$bin/cmake" <<'STUB'
#!/usr/bin/env bash
if [ "$1" != --build ]; then
  if [ "${CONFIGURE:-}" != stand-in ]; then
    echo "real-configure $*" >>"$CALLS"
    exec "$REAL_CMAKE" "$@"
  fi
  compiler=c++
  for argument in "$@"; do
    case "$argument" in -DCMAKE_CXX_COMPILER=*) compiler="${argument#*=}" ;; esac
    [ "${previous:-}" = -B ] && folder="$argument"
    [ "${previous:-}" = --preset ] && case "$argument" in sanitized|fuzz) compiler=clang++ ;; esac
    previous="$argument"
  done
  echo "configure $(basename "$folder") $*" >>"$CALLS"
  mkdir -p "$folder"
  echo "CMAKE_CXX_COMPILER:FILEPATH=$(command -v "$compiler")" >"$folder/CMakeCache.txt"
  touch "$folder/Makefile"
  exit 0
fi
folder="$2"
shift 2
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
  --target) shift; while [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; do targets+=("$1"); shift; done ;;
  *) shift ;;
  esac
done
echo "build $(basename "$folder") ${targets[*]:-all}" >>"$CALLS"
key="BUILD_$(basename "$folder")"
case "${!key:-${BUILD:-uptodate}}" in
uptodate)
  echo "[ 50%] Built target lumivard_device"
  echo "[100%] Built target lumivard" ;;
work)
  echo "[ 50%] Building CXX object sim/CMakeFiles/lumivard.dir/main.cpp.o"
  echo "[100%] Linking CXX executable lumivard"
  echo "[100%] Built target lumivard" ;;
broken)
  echo "[ 50%] Building CXX object sim/CMakeFiles/lumivard.dir/main.cpp.o"
  echo "/src/sim/main.cpp:74:12: error: expected primary-expression at end of input"
  echo "gmake[2]: *** [sim/CMakeFiles/lumivard.dir/build.make:76: sim/CMakeFiles/lumivard.dir/main.cpp.o] Error 1"
  exit 2 ;;
esac
mkdir -p "$folder/sim" "$folder/tools" "$folder/fuzz" "$folder/tests"
# The web page's files, as its service worker names them.
if [ "$(basename "$folder")" = web ]; then
  echo page >"$folder/index.html"
  printf "const CacheName = 'lumivard-stand-in';\nconst CachedFiles = ['index.html'];\n" >"$folder/service_worker.js"
fi
# lumivard.com, with a map that marks its parts as the linker script does.
if [[ " ${targets[*]} " == *" lumivard_com "* ]]; then
  mkdir -p "$folder/realmode"
  head -c 5000 /dev/zero >"$folder/realmode/lumivard.com"
  for mark in "1000 __text_end" "1300 __data_end" "1300 __bss_start" "1400 __bss_end" "5500 __stack_bottom" "6500 __stack_top"; do
    printf '%8s %8s %8s %5s %s = .\n' "${mark% *}" "${mark% *}" 0 1 "${mark#* }"
  done >"$folder/realmode/lumivard.map"
  printf '%8s %8s %8s %5s %s\n' 1400 1400 4000 16 heapArena >>"$folder/realmode/lumivard.map"
fi
printf '#!/usr/bin/env bash\necho "simulator: $*"\n' >"$folder/sim/lumivard"
printf '#!/usr/bin/env bash\nmkdir -p "$1/DCIM"\n' >"$folder/tools/lumivard-make-card"
cat >"$folder/fuzz/exif_reader_fuzz" <<'FUZZER'
#!/usr/bin/env bash
for option in "$@"; do
  case "$option" in -artifact_prefix=*) findings="${option#*=}" ;; esac
done
if [ "${FUZZ:-}" = crash ]; then
  echo "==1==ERROR: AddressSanitizer: heap-buffer-overflow"
  echo crash >"${findings}crash-0123"
  exit 1
fi
printf 'stat::number_of_executed_units: 1000\nstat::new_units_added:          7\n'
FUZZER
chmod +x "$folder/sim/lumivard" "$folder/tools/lumivard-make-card" "$folder/fuzz/exif_reader_fuzz"
cc -shared -o "$folder/tests/liblumivard_keep_libraries_loaded.so" -x c /dev/null
STUB
cat >"$bin/ctest" <<'STUB'
#!/usr/bin/env bash
folder="$2"
junit=""
previous=""
for argument in "$@"; do
  [ "$previous" = --output-junit ] && junit="$argument"
  previous="$argument"
done
[ -e "$TMPDIR/stale/file" ] && stale=kept || stale=gone
echo "ctest $(basename "$folder") TMPDIR=$TMPDIR stale=$stale" >>"$CALLS"
key="TESTS_$(basename "$folder")"
echo "Test project $folder"
# A JUnit file as CTest writes it: one <testcase> a line, NAME:STATUS for each.
write_junit() {
  {
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="(empty)"\n\ttests="%s"\n\t>\n' "$#"
    for item in "$@"; do
      printf '\t<testcase name="%s" classname="%s" time="0.01" status="%s">\n\t</testcase>\n' \
        "${item%%:*}" "${item%%:*}" "${item#*:}"
    done
    printf '</testsuite>\n'
  } >"$junit"
}
# A test program run whole reports its cases where GTEST_OUTPUT says, one skipped among them.
if [[ "${GTEST_OUTPUT:-}" == xml:*/ ]]; then
  mkdir -p "${GTEST_OUTPUT#xml:}"
  printf '<testsuites>\n  <testsuite name="Card">\n    <testcase name="Mounts" status="run" result="completed" />\n    <testcase name="ReadOnly" status="run" result="skipped" />\n  </testsuite>\n</testsuites>\n' \
    >"${GTEST_OUTPUT#xml:}card_test.xml"
fi
case "${!key:-${TESTS:-pass}}" in
pass)
  echo "1/3 Test #1: Optics.Limits ....   Passed    0.01 sec"
  echo "2/3 Test #2: dosbox_test ....***Skipped   0.00 sec"
  echo "3/3 Test #3: window_e2e ....   Passed    0.50 sec"
  printf '\n100%% tests passed, 0 tests failed out of 3\n\nTotal Test time (real) =   0.52 sec\n'
  printf '\nThe following tests did not run:\n\t  2 - dosbox_test (Skipped)\n'
  write_junit Optics.Limits:run dosbox_test:notrun window_e2e:run ;;
fail)
  echo "1/3 Test #1: Optics.Limits ....***Failed    0.01 sec"
  echo "3/3 Test #3: window_e2e ....***Timeout  120.00 sec"
  printf '\n33%% tests passed, 2 tests failed out of 3\n\nTotal Test time (real) = 120.52 sec\n'
  printf '\nThe following tests FAILED:\n\t  1 - Optics.Limits (Failed)\n\t  3 - window_e2e (Timeout)\n'
  echo "Errors while running CTest"
  write_junit Optics.Limits:fail dosbox_test:run window_e2e:fail
  exit 8 ;;
cut)
  echo "1/3 Test #1: Optics.Limits ....   Passed    0.01 sec"
  exit 137 ;;
esac
STUB
chmod +x "$bin/"*
on_stand_ins() { PATH="$bin:$PATH" REAL_CMAKE="$real_cmake" CALLS="$work/calls" "$@"; }
# The packages of the groups named, one a line, from setup.sh's own list.
packages_of() {
  bash "$source_dir/scripts/setup.sh" --list |
    awk -v wanted=" $* " 'wanted == " all " || index(wanted, " " $1 " ") {
      sub(/^[^:]*: /, ""); gsub(/ /, "\n"); print }' | sort -u
}
installed_packages() { sed -n 's/^apt-get install .* --no-install-recommends //p' "$work/calls" | tr ' ' '\n' | sort -u; }

# 2. setup.sh against the stand-in package database.
for state in installed triggers-pending triggers-awaited; do
  : >"$work/calls"
  out=$(on_stand_ins env STATE=$state bash "$source_dir/scripts/setup.sh" 2>&1) ||
    fail "setup.sh failed with every package $state"
  [ -z "$out" ] || fail "setup.sh printed '$out' with every package $state"
  [ ! -s "$work/calls" ] || fail "setup.sh ran apt-get with every package $state: $(cat "$work/calls")"
done
: >"$work/calls"
out=$(on_stand_ins env STATE=triggers-pending MISSING=libx86emu-dev bash "$source_dir/scripts/setup.sh" 2>&1) ||
  fail "setup.sh failed to install one missing package"
grep -q 'install .*DPkg::Lock::Timeout=.* libx86emu-dev$' "$work/calls" ||
  fail "setup.sh did not install libx86emu-dev alone, waiting for the lock: $(cat "$work/calls")"
echo "$out" | grep -q '^setup: installing libx86emu-dev (x86emu: ' || fail "setup.sh did not say what it installs and why: $out"
: >"$work/calls"
if out=$(on_stand_ins env MISSING='*' bash "$source_dir/scripts/setup.sh" build webb 2>&1); then
  fail "setup.sh took an unknown group"
fi
[ "$(echo "$out" | wc -l)" -eq 1 ] && echo "$out" | grep -q "no group 'webb' (groups: build .*web" ||
  fail "setup.sh did not name the unknown group and the groups in one line: $out"
[ ! -s "$work/calls" ] || fail "setup.sh installed something before refusing an unknown group: $(cat "$work/calls")"
: >"$work/calls"
on_stand_ins env MISSING='*' bash "$source_dir/scripts/setup.sh" dosbox build 2>/dev/null ||
  fail "setup.sh failed to install two groups"
[ "$(installed_packages)" = "$(packages_of build dosbox)" ] ||
  fail "setup.sh dosbox build installed $(installed_packages | paste -s -d' ') instead of $(packages_of build dosbox | paste -s -d' ')"

# docs/setup.md's table of the groups is setup.sh's own: the same groups, in order, with the
# same packages.
documented=$(awk -F' [|] ' '/^[|] group [|] for [|] packages [|]/ { table = 1; next }
  table && !/^[|]/ { exit }
  table && /^[|] `/ { name = $1; gsub(/^[|] `|`$/, "", name); print name ": " $3 }' "$source_dir/docs/setup.md")
listed=$(bash "$source_dir/scripts/setup.sh" --list | sed 's/^\([a-z0-9-]*\) .*: /\1: /')
[ "$documented" = "$listed" ] ||
  fail "docs/setup.md's groups are not setup.sh's: $(diff <(echo "$documented") <(echo "$listed") | grep '^[<>]' | head -n 4)"

# 3. run.sh on a machine that lacks every package, into a folder of its own: it installs the
#    build and simulator groups alone, its configure looks for nothing of the other groups, and
#    it builds the simulator and its card alone.
fresh="$work/fresh"
: >"$work/calls"
(cd "$work/here" && on_stand_ins env MISSING='*' BUILD=work BUILD_DIR="$fresh" \
  bash "$source_dir/scripts/run.sh" --keys disp >out.txt 2>errors.txt) ||
  fail "run.sh on a bare machine exited $? ($(tail -n 3 "$work/here/errors.txt"))"
[ "$(installed_packages)" = "$(packages_of build simulator)" ] ||
  fail "run.sh installed $(installed_packages | paste -s -d' ') instead of the build and simulator groups"
if [ -f "$fresh/CMakeCache.txt" ]; then
  # A package or program CMake looked for leaves its path, or its NOTFOUND, in the cache.
  # CMake's own entries name the compilers and their tools, whichever they are. The source
  # folder's own path says nothing of packages, whatever words it holds.
  looked=$(grep -v -e '^//' -e '^CMAKE_' "$fresh/CMakeCache.txt" | sed -n 's/^[^=]*=//p' | sed "s|$source_dir||g" |
    grep -i -E 'gtest|gmock|benchmark|clang|lld|x86emu|exiv2|libexif|xtst|xvfb|python|dosbox|emscripten' || true)
  [ -z "$looked" ] || fail "run.sh's configure looked for packages it did not install: $(echo "$looked" | head -n 3)"
else
  fail "run.sh did not configure $fresh"
fi
[ "$(grep '^build ' "$work/calls")" = "build fresh lumivard sample_card" ] ||
  fail "run.sh built $(grep '^build ' "$work/calls" | paste -s -d';') instead of lumivard and sample_card"
[ "$(cat "$work/here/out.txt")" = "simulator: --keys disp" ] ||
  fail "run.sh's standard output was not the simulator's alone: $(head -n 3 "$work/here/out.txt")"
said=$(grep '^build: ' "$work/here/errors.txt" || true)
[ -n "$said" ] && [ "$(echo "$said" | wc -l)" -le 2 ] ||
  fail "run.sh did not say briefly that it builds: $(cat "$work/here/errors.txt")"
if grep -q -E 'Built target|Building CXX' "$work/here/errors.txt"; then
  fail "run.sh printed make's progress: $(grep -E 'Built target|Building CXX' "$work/here/errors.txt" | head -n 2)"
fi

# The same folder again, up to date: nothing on standard error, and its configuration untouched.
cache_before=$(md5sum <"$fresh/CMakeCache.txt")
(cd "$work/here" && on_stand_ins env BUILD=uptodate BUILD_DIR="$fresh" \
  bash "$source_dir/scripts/run.sh" --keys set >out.txt 2>errors.txt) || fail "run.sh up to date exited $?"
[ ! -s "$work/here/errors.txt" ] || fail "run.sh up to date printed: $(head -n 3 "$work/here/errors.txt")"
[ "$(cat "$work/here/out.txt")" = "simulator: --keys set" ] || fail "run.sh up to date did not run the simulator"
[ "$(md5sum <"$fresh/CMakeCache.txt")" = "$cache_before" ] || fail "run.sh configured a folder configured already"

# A build that fails: the compiler's error, a last line that says so, no simulator.
rm -f "$fresh/sim/lumivard"
if (cd "$work/here" && on_stand_ins env BUILD=broken BUILD_DIR="$fresh" \
    bash "$source_dir/scripts/run.sh" --keys set >out.txt 2>errors.txt); then
  fail "run.sh succeeded with a build that failed"
fi
grep -q 'main.cpp:74:12: error: expected primary-expression' "$work/here/errors.txt" ||
  fail "run.sh did not show the compiler's error: $(cat "$work/here/errors.txt")"
tail -n 1 "$work/here/errors.txt" | grep -q '^build: the build in .* failed' ||
  fail "run.sh's last line did not say the build failed: $(tail -n 1 "$work/here/errors.txt")"
[ ! -s "$work/here/out.txt" ] || fail "run.sh ran something after a failed build: $(cat "$work/here/out.txt")"

# 3b. build-dos.sh on run.sh's folder, where the real-mode parts are off: it installs its own
#     groups, turns those parts on (and, on a second run, leaves the folder's configuration as it
#     is), builds what the README names, and prints the figures of the .COM it built.
: >"$work/calls"
(cd "$work/here" && on_stand_ins env MISSING='*' BUILD=work BUILD_DIR="$fresh" \
  bash "$source_dir/scripts/build-dos.sh" --no-write >out.txt 2>errors.txt) ||
  fail "build-dos.sh after run.sh exited $? ($(tail -n 3 "$work/here/errors.txt"))"
[ "$(installed_packages)" = "$(packages_of build simulator clang x86emu dosbox)" ] ||
  fail "build-dos.sh installed $(installed_packages | paste -s -d' ') instead of the build, simulator, clang, x86emu and dosbox groups"
for option in LUMIVARD_REALMODE LUMIVARD_X86 LUMIVARD_DOSBOX; do
  grep -q "^$option:BOOL=ON$" "$fresh/CMakeCache.txt" || fail "build-dos.sh did not turn $option on in run.sh's folder"
done
[ "$(grep '^build ' "$work/calls")" = "build fresh lumivard_com lumifirm_com lumivard-x86 lumivard-dosbox" ] ||
  fail "build-dos.sh built $(grep '^build ' "$work/calls" | paste -s -d';') instead of both .COM files and both runners"
grep -q -x -F -- '- `lumivard.com`: 5,000 bytes, SHA-256 `'"$(head -c 5000 /dev/zero | sha256sum | cut -d' ' -f1)"'`' "$work/here/out.txt" ||
  fail "build-dos.sh did not print the .COM's size and SHA-256: $(cat "$work/here/out.txt")"
grep -q ': 25,856 of 65,536 bytes$' "$work/here/out.txt" || fail "build-dos.sh did not print the segment's use: $(cat "$work/here/out.txt")"
: >"$work/calls"
(cd "$work/here" && on_stand_ins env BUILD=uptodate BUILD_DIR="$fresh" \
  bash "$source_dir/scripts/build-dos.sh" --no-write >out.txt 2>errors.txt) || fail "build-dos.sh a second time exited $?"
! grep -q '^real-configure' "$work/calls" || fail "build-dos.sh configured again a folder that has its parts on: $(grep '^real-configure' "$work/calls")"
[ ! -s "$work/here/errors.txt" ] || fail "build-dos.sh up to date printed: $(head -n 3 "$work/here/errors.txt")"

# build-web.sh after run.sh installs Emscripten's group itself and builds into $WEB_BUILD_DIR,
# which serve-web.sh serves.
printf '#!/usr/bin/env bash\necho "emcmake $*" >>"$CALLS"\n' >"$bin/emcmake"
chmod +x "$bin/emcmake"
: >"$work/calls"
(cd "$work/here" && on_stand_ins env MISSING='*' BUILD=uptodate BUILD_DIR="$fresh" WEB_BUILD_DIR="$work/web" \
  bash "$source_dir/scripts/build-web.sh" --no-write >out.txt 2>errors.txt) ||
  fail "build-web.sh after run.sh exited $? ($(tail -n 3 "$work/here/errors.txt"))"
[ "$(installed_packages)" = "$(packages_of build simulator web)" ] ||
  fail "build-web.sh installed $(installed_packages | paste -s -d' ') instead of the build, simulator and web groups"
grep -q "^emcmake cmake -S . -B $work/web --preset web " "$work/calls" ||
  fail "build-web.sh did not configure $work/web with Emscripten: $(grep emcmake "$work/calls")"
grep -q "^build web all$" "$work/calls" || fail "build-web.sh did not build $work/web: $(grep '^build' "$work/calls")"
[ "$(tail -n 1 "$work/here/out.txt")" = "build-web: $work/web/ holds index.html 5 bytes ($(gzip -9 -c "$work/web/index.html" | wc -c) compressed); the service worker keeps them in the cache lumivard-stand-in" ] ||
  fail "build-web.sh did not say what the page in $work/web is made of: $(cat "$work/here/out.txt")"
mkdir -p "$work/web-none"
if out=$(WEB_BUILD_DIR="$work/web-none" bash "$source_dir/scripts/serve-web.sh" 2>&1); then
  fail "serve-web.sh served a folder without a page"
fi
[[ "$out" == *"no page in $work/web-none"* ]] || fail "serve-web.sh did not look in \$WEB_BUILD_DIR: $out"

# 4. test.sh, in a copy of the repository's scripts, its builds, tests and fuzzer stand-ins: the
#    groups it installs, its temporary folders, and its last line for each outcome.
repo="$work/repo"
mkdir -p "$repo/tests"
cp -r "$source_dir/scripts" "$repo/"
cp "$source_dir/CMakePresets.json" "$repo/"
cp -r "$source_dir/tests/sanitizer" "$repo/tests/"
# test.sh's outcome: its exit status, and its last line in $last.
test_command() {
  local status=0 folder
  chmod -R u+rwx "$work/plain" "$work/asan" "$work/fuzz" 2>/dev/null || true
  rm -rf "$work/plain" "$work/asan" "$work/fuzz"
  for folder in plain asan; do
    mkdir -p "$work/$folder/tmp/stale"
    touch "$work/$folder/tmp/stale/file"
    chmod a-w "$work/$folder/tmp/stale"
  done
  : >"$work/calls"
  on_stand_ins env CONFIGURE=stand-in BUILD_DIR="$work/plain" ASAN_BUILD_DIR="$work/asan" FUZZ_BUILD_DIR="$work/fuzz" \
    FUZZ_SECONDS=1 "$@" bash "$repo/scripts/test.sh" >"$work/test.out" 2>&1 || status=$?
  last=$(tail -n 1 "$work/test.out")
  return "$status"
}

test_command MISSING='*' || fail "test.sh failed with every step passing: $last"
[ "$(installed_packages)" = "$(packages_of all)" ] ||
  fail "test.sh did not install every group: $(installed_packages | paste -s -d' ')"
[ "$last" = "test: passed: 3 tests in the plain build (1 skipped), 3 tests in the sanitized build (2 skipped), 1000 fuzz inputs, no crash" ] ||
  fail "test.sh's last line after a run that passed: $last"
grep -q '^configure asan .*--preset sanitized' "$work/calls" ||
  fail "test.sh did not configure the sanitized build with its preset: $(grep '^configure asan' "$work/calls")"
grep -q '^configure plain .*--preset plain' "$work/calls" ||
  fail "test.sh did not configure the plain build with its preset: $(grep '^configure plain' "$work/calls")"
for folder in plain asan; do
  grep -q "^ctest $folder TMPDIR=$work/$folder/tmp stale=gone$" "$work/calls" ||
    fail "test.sh's $folder tests did not get an emptied $work/$folder/tmp: $(grep "^ctest $folder" "$work/calls")"
done

# A sanitized build folder that an older command configured with g++ is started afresh with clang.
mkdir -p "$work/oldasan"
echo "CMAKE_CXX_COMPILER:FILEPATH=/usr/bin/g++" >"$work/oldasan/CMakeCache.txt"
touch "$work/oldasan/Makefile" "$work/oldasan/object-of-g++.o"
test_command ASAN_BUILD_DIR="$work/oldasan" || fail "test.sh failed on a sanitized folder configured with g++: $last"
[ ! -e "$work/oldasan/object-of-g++.o" ] || fail "test.sh kept the objects g++ built in the sanitized folder"
grep -q "^CMAKE_CXX_COMPILER:FILEPATH=$(command -v clang++)$" "$work/oldasan/CMakeCache.txt" ||
  fail "test.sh did not configure the old sanitized folder with clang: $(cat "$work/oldasan/CMakeCache.txt")"

# Each failing run: what the stand-ins do, then what its last line must hold.
failing_runs=(
  "TESTS_plain=fail|^test: FAILED: 2 of 3 tests in the plain build \(Optics.Limits, window_e2e\); passed: 3 tests in the sanitized build \(2 skipped\), 1000 fuzz inputs, no crash$"
  "TESTS_asan=cut|^test: FAILED: the tests of the sanitized build did not run to the end \(ctest exited 137; its output: .*\); passed: 3 tests in the plain build"
  "BUILD_asan=broken|^test: FAILED: the sanitized build did not build \(its errors above\); passed: 3 tests in the plain build \(1 skipped\)$"
  "BUILD_plain=broken|^test: FAILED: the plain build did not build \(its errors above\)$"
  "BUILD_fuzz=broken|^test: FAILED: the fuzz targets did not build \(their errors above\); passed: 3 tests in the plain build"
  "FUZZ=crash|^test: FAILED: fuzzing found a failing input \(.*/fuzz/findings/exif/\); passed: 3 tests in the plain build \(1 skipped\), 3 tests in the sanitized build"
  "MISSING=cmake APT_FAILS=1|^test: FAILED: the set-up \(scripts/setup.sh all; its messages above\)$"
)
for run in "${failing_runs[@]}"; do
  IFS='|' read -r settings pattern <<<"$run"
  read -r -a settings <<<"$settings"
  if test_command "${settings[@]}"; then
    fail "test.sh succeeded with ${settings[*]}: $last"
  elif ! grep -q -E "$pattern" <<<"$last"; then
    fail "test.sh's last line with ${settings[*]}: $last"
  fi
done
# A build that fails ends the run: nothing is tested after it.
test_command BUILD_asan=broken || true
grep -q -E '^ctest asan|^build fuzz' "$work/calls" &&
  fail "test.sh went on after the sanitized build failed: $(grep -E '^ctest asan|^build fuzz' "$work/calls")"
grep -q 'main.cpp:74:12: error' "$work/test.out" || fail "test.sh did not show the sanitized build's error"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "scripts: all passed"
