#!/usr/bin/env bash
# Sets up, builds and runs the simulator on its built-in sample card. Arguments go to lumivard
# (for instance --keys disp,down --screenshot shot.png to run it headless).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
exec build/sim/lumivard "$@"
