#!/usr/bin/env bash
# Builds the web page into build-web/ (or the folder in $WEB_BUILD_DIR): index.html, lumivard.js
# and lumivard.wasm, with Emscripten, and the manifest, icons and service worker that make it an
# app. The sample card it carries comes from the native build in build/ (or $BUILD_DIR), and so
# do the firmware's glyphs, rendered there with FreeType, and the icons, the native runner's
# first screen; all three are brought up to date first. It installs what it needs first (the
# build, simulator and web groups of scripts/setup.sh). Extra arguments go to CMake.
#
#   bash scripts/build-web.sh [--no-write] [CMAKE-ARGUMENT...]
#   bash scripts/build-web.sh --check      builds nothing: whether docs/web.md gives what the
#                                          page built in the folder is made of (a test runs it)
#
# Its last line, what the page is made of, is written into docs/web.md between the markers
# "build-web" (scripts/doc-block.sh); --no-write leaves the page alone.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/doc-block.sh
native="${BUILD_DIR:-build}"
web="${WEB_BUILD_DIR:-build-web}"
mode=$(doc_block_mode "${1:-}")
[ "$mode" = write ] || shift
if [ "$mode" != check ]; then
  bash scripts/setup.sh build simulator web
  # Only the three from the native build; a new folder is configured as run.sh configures one, without
  # the parts that need other packages.
  BUILD_DIR="$native" bash scripts/build.sh --preset-for-new simulator --target sample_card --target glyph_table \
    --target lumivard
  native="$(cd "$native" && pwd)"
  # Debian's Emscripten runs its optimising passes with Debian's acorn, which lives here.
  export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
  # emcmake names the command it runs on standard error; its output is shown only when it fails.
  if ! configured=$(emcmake cmake -S . -B "$web" --preset web -DLUMIVARD_WEB_SAMPLE_CARD="$native/sample-card" \
      -DLUMIVARD_GLYPH_TABLE_SOURCE="$native/glyphs/glyph_table.cpp" -DLUMIVARD_WEB_RUNNER="$native/sim/lumivard" \
      "$@" 2>&1); then
    echo "$configured" >&2
    exit 1
  fi
  cmake --build "$web" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
fi
# What the page is made of, as a browser fetches it: each file its service worker keeps, with its
# size and its size compressed as a server may send it (gzip -9), and the cache's name.
worker="$web/service_worker.js"
[ -f "$worker" ] || { echo "build-web: no page in $web/: run bash scripts/build-web.sh first" >&2; exit 2; }
cache=$(sed -n "s/^const CacheName = '\(.*\)';$/\1/p" "$worker")
held=""
for name in $(sed -n "s/^const CachedFiles = \[\(.*\)\];$/\1/p" "$worker" | tr -d "',"); do
  held+="${held:+, }$name $(stat -c %s "$web/$name") bytes ($(gzip -9 -c "$web/$name" | wc -c) compressed)"
done
line="holds $held; the service worker keeps them in the cache $cache"
if [ "$mode" != check ]; then
  echo "build-web: ${web%/}/ $line"
fi
# The page names the folder as the script builds it unless told otherwise.
made=$(mktemp)
trap 'rm -f "$made"' EXIT
printf '```\nbuild-web: build-web/ %s\n```\n' "$line" >"$made"
[ "$mode" = print ] || doc_blocks "$mode" "bash scripts/build-web.sh writes what the page is made of now" "docs/web.md|build-web|$made"
