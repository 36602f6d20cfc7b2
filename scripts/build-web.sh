#!/usr/bin/env bash
# Builds the web page into build-web/ (or the folder in $WEB_BUILD_DIR): index.html, lumivard.js
# and lumivard.wasm, with Emscripten, and the manifest, icons and service worker that make it an
# app. The sample card it carries comes from the native build in build/ (or $BUILD_DIR), and so
# do the firmware's glyphs, rendered there with FreeType, and the icons, the native runner's
# first screen; all three are brought up to date first. It installs what it needs first (the
# build, simulator and web groups of scripts/setup.sh). Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
native="${BUILD_DIR:-build}"
web="${WEB_BUILD_DIR:-build-web}"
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
# What the page is made of, as a browser fetches it: each file its service worker keeps, with its
# size and its size compressed as a server may send it (gzip -9), and the cache's name.
worker="$web/service_worker.js"
cache=$(sed -n "s/^const CacheName = '\(.*\)';$/\1/p" "$worker")
held=""
for name in $(sed -n "s/^const CachedFiles = \[\(.*\)\];$/\1/p" "$worker" | tr -d "',"); do
  held+="${held:+, }$name $(stat -c %s "$web/$name") bytes ($(gzip -9 -c "$web/$name" | wc -c) compressed)"
done
echo "build-web: $web/ holds $held; the service worker keeps them in the cache $cache"
