#!/usr/bin/python3
"""The reference host against a local collector of its own (this process, on 127.0.0.1) that
behaves as real collectors do when they are slow, failing or cut off.

Each scenario runs the host with --collector in a fresh state directory and then compares what
the collector stored with the event ids the host lists in "accepted-events.txt":

  slow     every answer comes 7 s late (the host's network timeout is 10 s)
  failing  the first 3 requests are answered 500 (fewer than the 4 failures that give a batch
           up), then every one "ok"
  restart  a first run against a healthy collector leaves its shut-down events persisted; the
           second run on the same state meets a collector that answers its first 7 requests
           (the reloaded events among them) with 500, then "ok"
  cut      the first 2 requests are stored and then the connection is closed without an answer;
           the host sees a failure and sends those batches again, so their events may arrive
           twice (at least once by design): only a loss fails this scenario

In the first three every accepted event id must arrive exactly once, and no event twice.

usage: collector_end_to_end.py HOST_BINARY SCENARIO
"""

import collections
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time


class Collector:
    """A Snowplow collector on an ephemeral loopback port. `plan` maps a request's number
    (from 0) to "ok", "fail", "slow" or "cut"; requests beyond it are answered "ok". When
    `fail_if` is set, every request whose body it holds true for is answered 500."""

    def __init__(self):
        self.lock = threading.Lock()
        self.requests = 0
        self.plan = {}
        self.fail_if = None
        self.eids = collections.Counter()
        collector = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                with collector.lock:
                    action = collector.plan.get(collector.requests, "ok")
                    if collector.fail_if and collector.fail_if(body):
                        action = "fail"
                    collector.requests += 1
                    if action != "fail":
                        collector.store(body)
                if action == "cut":
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                if action == "slow":
                    time.sleep(7)
                self.send_response(500 if action == "fail" else 200)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", "2")
                self.end_headers()
                self.wfile.write(b"ok")

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def store(self, body):
        try:
            doc = json.loads(body)
        except ValueError:
            return
        for params in doc.get("data", []):
            if isinstance(params, dict) and isinstance(params.get("eid"), str):
                self.eids[params["eid"]] += 1

    def url(self):
        return "http://127.0.0.1:%d" % self.server.server_address[1]

    def set_plan(self, plan):
        with self.lock:
            self.requests = 0
            self.plan = plan

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def run_host(binary, state, collector, events):
    started = time.monotonic()
    proc = subprocess.run([binary, "--state", state, "--events", str(events), "--collector", collector.url()],
                          capture_output=True, text=True, timeout=600)
    sys.stdout.write(proc.stdout)
    sys.stderr.write(proc.stderr)
    print("(run took %.0f s)" % (time.monotonic() - started))
    return proc.returncode


def accepted_ids(state):
    """The events a collector must have seen: every run's session events, and the shut-down
    events of every run but the last (those wait for the next run)."""
    runs = [[]]
    with open(os.path.join(state, "accepted-events.txt"), encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            shutdown = len(parts) > 1 and parts[1] == "shutdown"
            if not shutdown and runs[-1] and runs[-1][-1][1]:
                runs.append([])
            runs[-1].append((parts[0], shutdown))
    ids = []
    for n, run in enumerate(runs):
        ids += [eid for eid, shutdown in run if not shutdown or n + 1 < len(runs)]
    return ids


def main():
    binary, scenario = sys.argv[1], sys.argv[2]
    plans = {
        "slow": [(120, {n: "slow" for n in range(10000)})],
        "failing": [(120, {n: "fail" for n in range(3)})],
        "restart": [(60, {}), (60, {n: "fail" for n in range(7)})],
        "cut": [(120, {n: "cut" for n in range(2)})],
    }
    if scenario not in plans:
        print(__doc__)
        return 2
    state = tempfile.mkdtemp(prefix="qoro_host_collector_")
    collector = Collector()
    try:
        for events, plan in plans[scenario]:
            collector.set_plan(plan)
            if run_host(binary, state, collector, events) != 0:
                print("FAIL: telemetry-host exited with an error against the %s collector" % scenario)
                return 1
        ids = accepted_ids(state)
        missing = [eid for eid in ids if collector.eids[eid] == 0]
        twice = sorted(eid for eid, n in collector.eids.items() if n > 1)
        print("%s collector: %d accepted events, %d distinct events received, %d missing, %d more than once" %
              (scenario, len(ids), len(collector.eids), len(missing), len(twice)))
        if not ids or missing:
            print("FAIL: accepted events were lost: %s" % missing[:10])
            return 1
        if scenario != "cut" and twice:
            print("FAIL: events arrived more than once: %s" % twice[:10])
            return 1
        return 0
    finally:
        collector.stop()
        shutil.rmtree(state, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
