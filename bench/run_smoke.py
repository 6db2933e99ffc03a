#!/usr/bin/python3
"""Runs every benchmark briefly, so that CI notices a benchmark that no longer runs."""

import os
import subprocess
import sys


def main():
    folder, names = sys.argv[1], sys.argv[2:]
    for name in names:
        print("== %s" % name, flush=True)
        subprocess.run([os.path.join(folder, name), "--benchmark_min_time=0.01"], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
