#!/bin/sh
# Sets up a fresh machine, builds the module and runs the main program.
# Usage: tools/run.sh [program arguments...]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/tools/setup.sh"
BUILD="$ROOT/build"
JOBS=$(nproc 2>/dev/null || echo 4)
cmake -S "$ROOT" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target telemetry-demo
exec "$BUILD/host/telemetry-demo" "$@"
