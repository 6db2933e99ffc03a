#!/bin/sh
# Sets up a fresh machine, builds everything (module, platform layer, tests, benchmarks) and
# runs all tests. Usage: tools/test.sh [build-dir] [extra cmake options...]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/tools/setup.sh"
BUILD=${1:-"$ROOT/build"}
[ $# -gt 0 ] && shift
JOBS=$(nproc 2>/dev/null || echo 4)
cmake -S "$ROOT" -B "$BUILD" -G Ninja "$@"
cmake --build "$BUILD" -j "$JOBS"
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS"
