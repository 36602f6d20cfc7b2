#!/usr/bin/env bash
# Sets up, builds and runs the simulator on its built-in sample card. Arguments go to lumivard
# (for instance --keys disp,down --screenshot shot.png to run it headless); paths in them are
# taken from the folder the command is run in, and so are the window's F12 screenshots. What the
# set-up and the build print goes to standard error, so that standard output is the simulator's;
# a build that is up to date prints nothing.
#
# It installs and builds only what running the simulator needs: the build and simulator groups
# of scripts/setup.sh, and the simulator and its sample card. A new build folder is configured
# with the preset `simulator` (CMakePresets.json), without the tests, the benchmark and the
# stand-ins, which need packages of other groups; a folder configured already (by
# scripts/test.sh, say) is left as it is.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
bash "$root/scripts/setup.sh" build simulator
BUILD_DIR="$build" bash "$root/scripts/build.sh" --preset-for-new simulator --target lumivard --target sample_card
exec "$build/sim/lumivard" "$@"
