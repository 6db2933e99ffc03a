#!/usr/bin/python3
"""End-to-end run of the reference host with its embedded collector.

Runs the host twice in a fresh state directory: the first run leaves its shut-down events
persisted, the second must load, send and clear them. Both must exit 0. Every body the embedded
collector saved (both runs) is then validated against the public Snowplow schemas; without the
schema folder that validation is skipped and the runs alone decide.

usage: end_to_end.py HOST_BINARY IGLU_DIR TESTS_PYTHON_DIR
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile


def run_host(binary, state, events):
    proc = subprocess.run([binary, "--state", state, "--events", str(events)], capture_output=True, text=True,
                          timeout=300)
    sys.stdout.write(proc.stdout)
    sys.stderr.write(proc.stderr)
    if proc.returncode != 0:
        print("FAIL: telemetry-host exited with %d" % proc.returncode)
        sys.exit(1)
    bodies = {}
    for path in sorted(glob.glob(os.path.join(state, "collector", "body-*.json"))):
        with open(path, encoding="utf-8") as f:
            bodies[path] = f.read()
    return proc.stdout, bodies


def main():
    binary, iglu_dir, python_dir = sys.argv[1], sys.argv[2], sys.argv[3]
    state = tempfile.mkdtemp(prefix="qoro_host_e2e_")
    try:
        first, bodies1 = run_host(binary, state, 240)
        second, bodies2 = run_host(binary, state, 120)
        if "left for next run: 5 items" not in first:
            print("FAIL: the first run left no items for the next one")
            return 1
        if not re.search(r"previous run: +5 persisted items \(5 events\) loaded, sent and cleared", second):
            print("FAIL: the second run did not send what the first persisted")
            return 1
        if not bodies1 or not bodies2:
            print("FAIL: the embedded collector saved no bodies")
            return 1

        if not os.path.isdir(iglu_dir):
            print("validation skipped: no Snowplow schema folder at %s" % iglu_dir)
            return 0
        sys.path.insert(0, python_dir)
        import iglu  # noqa: E402
        schemas = iglu.Iglu(iglu_dir)
        failed = 0
        for path, body in list(bodies1.items()) + list(bodies2.items()):
            errors = schemas.payload(json.loads(body))
            if errors:
                failed += 1
                print("%s:" % os.path.basename(path))
                for e in errors[:10]:
                    print("  " + e)
        print("%d bodies validated, %d invalid" % (len(bodies1) + len(bodies2), failed))
        return 1 if failed else 0
    finally:
        shutil.rmtree(state, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
