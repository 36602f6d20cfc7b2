#!/usr/bin/env bash
# What the test command costs: scripts/test.sh run from a clean clone of this repository's HEAD in
# a temporary folder, its time on the clock and its processor time (the shell's own account of
# the command and everything it ran), written into docs/setup.md between the markers "test cost"
# (scripts/doc-block.sh), with the machine, the day, the jobs and the verdict. It takes as long
# as the test command does; --no-write leaves the page alone.
#
#   CMAKE_BUILD_PARALLEL_LEVEL=2 CTEST_PARALLEL_LEVEL=2 bash scripts/test-cost.sh [--no-write]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/doc-block.sh
write=yes
[ "${1:-}" = --no-write ] && write=no
work=$(mktemp -d "${TMPDIR:-/tmp}/lumivard-test-cost-XXXXXX")
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
git clone --quiet . "$work/clone"
commit=$(git -C "$work/clone" rev-parse --short HEAD)
build_jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
test_jobs="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
echo "test-cost: bash scripts/test.sh in a clean clone of $commit (its output: $work/test.log)" >&2
TIMEFORMAT='%R %U %S'
status=0
{ time CMAKE_BUILD_PARALLEL_LEVEL="$build_jobs" CTEST_PARALLEL_LEVEL="$test_jobs" \
    bash "$work/clone/scripts/test.sh" >"$work/test.log" 2>&1; } 2>"$work/time" || status=$?
read -r real user system <"$work/time"
verdict=$(tail -n 1 "$work/test.log")
seconds() { printf '%.0f' "$1"; }
clock=$(seconds "$real")
block="$work/cost"
cat >"$block" <<COST
- $(doc_block_measured)
- from a clean clone of commit $commit, everything installed, with $build_jobs build jobs and $test_jobs test jobs
- \`bash scripts/test.sh\`: $(seconds "$user") s of user and $(seconds "$system") s of system time, \
$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.0f", u + s }') s of processor time in all, $((clock / 60)) min $((clock % 60)) s on the clock
- its verdict: \`$verdict\`
COST
cat "$block"
if [ "$status" -ne 0 ]; then
  tail -n 30 "$work/test.log" >&2
  echo "test-cost: the test command failed (exit $status); its last lines above" >&2
  exit 1
fi
[ "$write" = no ] || doc_blocks write "" "docs/setup.md|test cost|$block"
