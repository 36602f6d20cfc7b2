#!/usr/bin/env bash
# Sets up, builds with warnings as errors, and runs every test; then runs them all again built
# with AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz target for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=build bash scripts/build.sh -DLUMIVARD_WERROR=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"

# The sanitized suite, in a folder of its own, without the benchmark, which it would not run.
# Any report ends the test that made it. The environment is third-party's business only
# (tests/sanitizer/): libraries that SDL unloads stay loaded so that LeakSanitizer can tell their
# memory from a leak, and libdbus's own is suppressed.
BUILD_DIR=build-asan bash scripts/build.sh -DLUMIVARD_WERROR=ON -DLUMIVARD_SANITIZE=ON -DLUMIVARD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:verify_asan_link_order=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0" \
LD_PRELOAD="$PWD/build-asan/tests/liblumivard_keep_libraries_loaded.so" \
  ctest --test-dir build-asan --output-on-failure -j "$(nproc)"

bash scripts/fuzz.sh all 60
