#!/bin/sh
# Runs the test suite under load and names every test that failed in any round.
#
#   tools/stress_tests.sh [build-dir] [rounds]
#       runs `ctest -LE host` at twice as many jobs as CPUs, `rounds` times (default 3)
#   tools/stress_tests.sh --copies N PROGRAM [rounds] [gtest options...]
#       starts N copies of one test program at once, `rounds` times
#
# STRESS_JOBS sets the ctest jobs, STRESS_EXCLUDE the excluded labels (default "host", the
# end-to-end runs of the reference host; empty runs every test). A sanitizer build wants its
# options in the environment as CI sets them. Exits non-zero when any round failed.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CPUS=$(nproc 2>/dev/null || echo 4)
LOGS=$(mktemp -d "${TMPDIR:-/tmp}/stress_tests.XXXXXX")
FAILED="$LOGS/failed"
: >"$FAILED"

if [ "${1:-}" = "--copies" ]; then
  [ $# -ge 3 ] || { echo "usage: $0 --copies N PROGRAM [rounds] [gtest options...]" >&2; exit 2; }
  COPIES=$2
  PROGRAM=$3
  shift 3
  ROUNDS=${1:-3}
  [ $# -gt 0 ] && shift
  runs=0
  round=1
  while [ "$round" -le "$ROUNDS" ]; do
    pids=""
    i=1
    while [ "$i" -le "$COPIES" ]; do
      "$PROGRAM" "$@" >"$LOGS/r$round.c$i.log" 2>&1 &
      pids="$pids $!"
      i=$((i + 1))
    done
    i=1
    for pid in $pids; do
      runs=$((runs + 1))
      if ! wait "$pid"; then
        echo "round $round, copy $i: failed ($LOGS/r$round.c$i.log)"
        # The failed tests as the program named them; a crash names none.
        names=$(sed -n 's/^\[  FAILED  \] \([^ ,]*\.[^ ,]*\).*/\1/p' "$LOGS/r$round.c$i.log" | sort -u)
        [ -n "$names" ] || names="$(basename "$PROGRAM") (exited without naming a test)"
        echo "$names" >>"$FAILED"
      fi
      i=$((i + 1))
    done
    round=$((round + 1))
  done
  echo "$runs runs of $(basename "$PROGRAM") ($COPIES at once, $ROUNDS rounds)"
else
  BUILD=${1:-"$ROOT/build"}
  ROUNDS=${2:-3}
  JOBS=${STRESS_JOBS:-$((CPUS * 2))}
  EXCLUDE=${STRESS_EXCLUDE-host}
  round=1
  while [ "$round" -le "$ROUNDS" ]; do
    log="$LOGS/round$round.log"
    if [ -n "$EXCLUDE" ]; then
      set -- -LE "$EXCLUDE"
    else
      set --
    fi
    if ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" "$@" >"$log" 2>&1; then
      echo "round $round: passed"
    else
      echo "round $round: failed ($log)"
      sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p' "$log" >>"$FAILED"
    fi
    round=$((round + 1))
  done
  echo "$ROUNDS rounds of ctest in $BUILD at -j $JOBS${EXCLUDE:+, labels $EXCLUDE excluded}"
fi

if [ -s "$FAILED" ]; then
  echo "failed (times, test):"
  sort "$FAILED" | uniq -c | sort -rn
  echo "logs in $LOGS"
  exit 1
fi
echo "no test failed"
rm -rf "$LOGS"
