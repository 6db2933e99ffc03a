#!/bin/sh
# Sets up a fresh machine, builds the module and runs the reference host with its embedded
# collector (see README).
# Usage: tools/run.sh [program arguments...]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/tools/setup.sh"
BUILD="$ROOT/build"
JOBS=$(nproc 2>/dev/null || echo 4)
cmake -S "$ROOT" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target telemetry-host qoro_telemetry
exec "$BUILD/host/telemetry-host" "$@"
