#!/usr/bin/env bash
# Sets up, builds and runs the simulator on its built-in sample card. Arguments go to lumivard
# (for instance --keys disp,down --screenshot shot.png to run it headless); paths in them are
# taken from the folder the command is run in, and so are the window's F12 screenshots. What the
# set-up and the build print goes to standard error, so that standard output is the simulator's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
bash "$root/scripts/setup.sh"
BUILD_DIR="$build" bash "$root/scripts/build.sh" >&2
exec "$build/sim/lumivard" "$@"
