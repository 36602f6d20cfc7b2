#!/usr/bin/env bash
# Regenerates the README's pictures of the web page, docs/screens/web-page.png (a desktop) and
# web-page-phone.png (a phone), in headless Chromium, after building the page
# (scripts/build-web.sh, on the native build in build/ or $BUILD_DIR). Installs what it needs
# first: the browser group of scripts/setup.sh, and build-web.sh's own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh browser
bash scripts/build-web.sh --no-write >/dev/null
/usr/bin/python3 web/page_screenshots.py docs/screens
