#!/usr/bin/env bash
# Serves the web page of build-web/ (scripts/build-web.sh) on http://127.0.0.1:8000/ (or the
# port given as the first argument), for this machine only.
set -euo pipefail
cd "$(dirname "$0")/.."
port="${1:-8000}"
[ -f build-web/index.html ] || { echo "serve-web: no page in build-web/: run bash scripts/build-web.sh first" >&2; exit 2; }
echo "serve-web: open http://127.0.0.1:$port/ (Ctrl-C stops)" >&2
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web
