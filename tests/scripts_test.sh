#!/usr/bin/env bash
# The scripts a user runs: from any folder, and set-up that takes installed packages as they are.
#   scripts_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$1"
build_dir="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/lumivard-scripts-XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# 1. run.sh from another folder: relative paths are the user's, standard output is the trace.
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

# 2. setup.sh against a package database of our own making: a stand-in dpkg-query that reports
#    every package in the state named by $STATE, and apt-get and sudo that only note their calls.
mkdir -p "$work/bin"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
package="${@: -1}"
[ "$package" = "${MISSING:-}" ] && exit 1
printf 'install ok %s' "$STATE"
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $*" >>"$CALLS"
STUB
printf '#!/usr/bin/env bash\n"$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*
for state in installed triggers-pending triggers-awaited; do
  : >"$work/calls"
  out=$(PATH="$work/bin:$PATH" STATE=$state CALLS="$work/calls" bash "$source_dir/scripts/setup.sh" 2>&1) ||
    fail "setup.sh failed with every package $state"
  [ -z "$out" ] || fail "setup.sh printed '$out' with every package $state"
  [ ! -s "$work/calls" ] || fail "setup.sh ran apt-get with every package $state: $(cat "$work/calls")"
done
: >"$work/calls"
out=$(PATH="$work/bin:$PATH" STATE=triggers-pending MISSING=libx86emu-dev CALLS="$work/calls" \
  bash "$source_dir/scripts/setup.sh" 2>&1) || fail "setup.sh failed to install one missing package"
grep -q 'install .*DPkg::Lock::Timeout=.* libx86emu-dev$' "$work/calls" ||
  fail "setup.sh did not install libx86emu-dev alone, waiting for the lock: $(cat "$work/calls")"
echo "$out" | grep -q '^setup: installing libx86emu-dev (' || fail "setup.sh did not say what it installs and why: $out"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "scripts: all passed"
