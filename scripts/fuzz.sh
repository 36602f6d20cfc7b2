#!/usr/bin/env bash
# Runs a fuzz target for as long as asked.
#
#   scripts/fuzz.sh [TARGET] [SECONDS] [LIBFUZZER-OPTION...]
#
#   TARGET   exif: the photo reader on any bytes, read through the simulated card (the default);
#            all: every target in turn
#   SECONDS  how long each target runs: 60 unless given; 0 runs until interrupted
#   LIBFUZZER-OPTION...  passed on, e.g. -jobs=4 -workers=4, or a finding's file to run it alone
#
# Builds the targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz
# (or $FUZZ_BUILD_DIR). Each target keeps the inputs that reach new code in
# build-fuzz/corpus/TARGET; every run also starts from the real camera files of tests/fixtures/photos,
# the photos of the sample card and the fixtures in tests/fixtures/TARGET. An input that makes the
# target fail is written to build-fuzz/findings/TARGET/ and the script fails: make it a fixture in
# tests/fixtures/TARGET with a test that reads it.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="${FUZZ_BUILD_DIR:-build-fuzz}"

target="${1:-exif}"
seconds="${2:-60}"
shift $(( $# < 2 ? $# : 2 ))
case "$seconds" in
  ''|*[!0-9]*) echo "fuzz: SECONDS must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac

# Each target: its binary, its own libFuzzer options.
declare -A binaries=([exif]=exif_reader_fuzz)
declare -A options=(
  # Large enough for an IFD that fills the camera's heap (16 KiB) and the blocks behind it.
  [exif]="-max_len=40000"
)
if [ "$target" = all ]; then
  targets=(exif)
elif [ -n "${binaries[$target]:-}" ]; then
  targets=("$target")
else
  echo "fuzz: no target '$target' (targets: ${!binaries[*]}, all)" >&2
  exit 2
fi

bash scripts/setup.sh build simulator clang
# Only the fuzz targets and the card maker: in a new folder, no tests, benchmark or real-mode parts.
built=(--target lumivard-make-card)
for name in "${targets[@]}"; do
  built+=(--target "${binaries[$name]}")
done
# A folder that is new gets nothing else (the preset `fuzz`); one configured already (the test command's sanitized
# build, say) keeps its other parts, and gets the fuzz targets turned on if they are off (a folder of another
# compiler than clang says so in one line).
BUILD_DIR="$build" bash scripts/build.sh --preset-for-new fuzz -DLUMIVARD_FUZZ=ON -DLUMIVARD_SANITIZE=ON "${built[@]}"

# The card maker's photos: the camera's own layout, which the samples only partly have.
if [ ! -d "$build/seeds/card/DCIM" ]; then
  "$build/tools/lumivard-make-card" "$build/seeds/card"
fi

status=0
for name in "${targets[@]}"; do
  corpus="$build/corpus/$name"
  findings="$build/findings/$name"
  log="$build/findings/$name.log"
  mkdir -p "$corpus" "$findings"
  seeds=("$build/seeds/card")
  for folder in "$root/tests/fixtures/photos" "tests/fixtures/$name"; do
    [ -d "$folder" ] && seeds+=("$folder")
  done
  limit=()
  [ "$seconds" -gt 0 ] && limit=("-max_total_time=$seconds")
  echo "fuzz: $name for ${seconds}s (0: until interrupted), log in $log" >&2
  # shellcheck disable=SC2086  # the target's options are words
  if "$build/fuzz/${binaries[$name]}" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$findings/" -print_final_stats=1 ${options[$name]} "$@" \
       "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    inputs=$(awk '/^stat::number_of_executed_units:/ { print $2 }' "$log")
    added=$(awk '/^stat::new_units_added:/ { print $2 }' "$log")
    echo "fuzz: $name: ${inputs:-?} inputs, ${added:-?} of them new, no failing input" >&2
  else
    echo "fuzz: $name found a failing input (in $findings/):" >&2
    tail -n 60 "$log" >&2
    status=1
  fi
done
exit "$status"
