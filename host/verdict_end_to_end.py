#!/usr/bin/python3
"""The reference host's verdict, for real: what the module refused, and what got lost.

  refused  the host runs with a burst (--burst) that fills the upload caches from the main
           runner and then meets them full from the worker threads, once with its embedded
           collector and once against a local collector of this test's own. Each run must end
           (nothing refused is waited for) with exit code 0, report refusals from the main
           runner and from worker threads, and list them in "refused-events.txt"; no refused
           event may arrive, every accepted one must.
  lost     a host run of three events against a collector that answers 500 to every request
           carrying an "edit_section" event. The host's events alternate between its two
           categories; event 1, the only one of that kind, is alone in its category's batch, which
           the module gives up after its fourth failure. The other batch (events 0 and 2) is
           answered "ok". The host must exit non-zero and report the two of three that were.

usage: verdict_end_to_end.py HOST_BINARY SCENARIO
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from collector_end_to_end import Collector, accepted_ids  # noqa: E402

# Events 0 and 2 of a session go to one category, event 1 to the other; event 1 is the only
# "edit_section" of the three.
LOST_EVENT_MARK = b"edit_section"


def run_host(binary, state, args):
    proc = subprocess.run([binary, "--state", state] + args, capture_output=True, text=True, timeout=600)
    sys.stdout.write(proc.stdout)
    sys.stderr.write(proc.stderr)
    return proc.returncode, proc.stdout


def refused_ids(state):
    with open(os.path.join(state, "refused-events.txt"), encoding="utf-8") as f:
        return [line.split()[0] for line in f if line.strip()]


def body_ids(state):
    ids = set()
    for path in glob.glob(os.path.join(state, "collector", "body-*.json")):
        with open(path, encoding="utf-8") as f:
            for params in json.load(f).get("data", []):
                if isinstance(params, dict) and isinstance(params.get("eid"), str):
                    ids.add(params["eid"])
    return ids


def check_refused_run(name, rc, report, refused, received):
    """Returns a failure text, or None."""
    if rc != 0:
        return "%s: telemetry-host exited with %d" % (name, rc)
    m = re.search(r"refused: +(\d+) \((\d+) on the main runner, (\d+) on worker threads", report)
    if not m or int(m.group(2)) == 0 or int(m.group(3)) == 0:
        return "%s: the report shows no refusals from both the main runner and worker threads" % name
    if int(m.group(1)) != len(refused):
        return "%s: the report gives %s refused, the list holds %d" % (name, m.group(1), len(refused))
    arrived = [eid for eid in refused if eid in received]
    if arrived:
        return "%s: refused events arrived: %s" % (name, arrived[:10])
    return None


def check_run(name, rc, report, state, received):
    """The failure texts of one burst run (None where a check passed), after printing what it saw."""
    refused = refused_ids(state)
    failures = [check_refused_run(name, rc, report, refused, received)]
    missing = [eid for eid in accepted_ids(state) if eid not in received]
    if missing:
        failures.append("%s: accepted events did not arrive: %s" % (name, missing[:10]))
    print("%s: %d refused, %d distinct events received" % (name, len(refused), len(received)))
    return failures


def scenario_refused(binary):
    args = ["--events", "300", "--burst", "5500"]
    failures = []
    state = tempfile.mkdtemp(prefix="qoro_host_refused_")
    try:
        rc, report = run_host(binary, state, args)
        failures += check_run("embedded collector", rc, report, state, body_ids(state))
    finally:
        shutil.rmtree(state, ignore_errors=True)

    state = tempfile.mkdtemp(prefix="qoro_host_refused_")
    collector = Collector()
    try:
        rc, report = run_host(binary, state, args + ["--collector", collector.url()])
        failures += check_run("own collector", rc, report, state, set(collector.eids))
    finally:
        collector.stop()
        shutil.rmtree(state, ignore_errors=True)

    failures = [f for f in failures if f]
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


def scenario_lost(binary):
    state = tempfile.mkdtemp(prefix="qoro_host_lost_")
    collector = Collector()
    collector.fail_if = lambda body: LOST_EVENT_MARK in body
    try:
        rc, report = run_host(binary, state, ["--events", "3", "--collector", collector.url()])
        received = set(collector.eids)
        lost = [eid for eid in accepted_ids(state) if eid not in received]
        print("lossy collector: %d accepted events lost, %d distinct events received" % (len(lost), len(received)))
        if not lost:
            print("FAIL: the collector lost nothing; the scenario did not happen")
            return 1
        if rc == 0:
            print("FAIL: telemetry-host exited 0 although accepted events were never answered \"ok\"")
            return 1
        if not re.search(r"collector: .*: \d+ events answered \"ok\": 2 of the 3 expected", report):
            print("FAIL: the report does not show the accepted events as not answered")
            return 1
        return 0
    finally:
        collector.stop()
        shutil.rmtree(state, ignore_errors=True)


def main():
    binary, scenario = sys.argv[1], sys.argv[2]
    scenarios = {"refused": scenario_refused, "lost": scenario_lost}
    if scenario not in scenarios:
        print(__doc__)
        return 2
    return scenarios[scenario](binary)


if __name__ == "__main__":
    sys.exit(main())
