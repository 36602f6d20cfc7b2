#!/usr/bin/env bash
# Serves the web page of build-web/ (or of the folder in $WEB_BUILD_DIR, as scripts/build-web.sh
# builds it) on http://127.0.0.1:8000/ (or the port given as the first argument), for this
# machine only. A port that is taken or cannot be
# had is said in one line (exit 1), a port that is no port too (exit 2).
set -euo pipefail
cd "$(dirname "$0")/.."
port="${1-8000}"
if [[ ! "$port" =~ ^[0-9]{1,5}$ ]] || (( 10#$port < 1 || 10#$port > 65535 )); then
  echo "serve-web: bad port '$port' (a number from 1 to 65535)" >&2
  exit 2
fi
port=$((10#$port))
web="${WEB_BUILD_DIR:-build-web}"
[ -f "$web/index.html" ] || { echo "serve-web: no page in $web/: run bash scripts/build-web.sh first" >&2; exit 2; }
# The server says where to go only once it holds the port.
exec python3 -c '
import errno, functools, http.server, sys
port = int(sys.argv[1])
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[2])
try:
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
except OSError as error:
    if error.errno == errno.EADDRINUSE:
        sys.stderr.write("serve-web: port %d is in use: give another, bash scripts/serve-web.sh PORT\n" % port)
    else:
        sys.stderr.write("serve-web: cannot serve on port %d (%s)\n" % (port, error.strerror or error))
    sys.exit(1)
sys.stderr.write("serve-web: open http://127.0.0.1:%d/ (Ctrl-C stops)\n" % port)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
' "$port" "$web"
