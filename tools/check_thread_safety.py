#!/usr/bin/env python3
"""Checks the module's lock annotations with clang's thread-safety analysis.

Every source of the module (src/) is compiled with clang++ -fsyntax-only -Wthread-safety
-Werror=thread-safety, with the include paths and definitions the build gave it
(<build>/compile_commands.json, written by CMake). A member QORO_GUARDED_BY a lock that is touched
without it, a function that QORO_REQUIRES a lock called without it, or a lock taken twice or not
released, fails the check (common/ThreadAnnotations.h). The build's compiler is GCC, which ignores
the attributes; this check is what makes them count. Files are checked in parallel; the build
must have run first (the generated record headers are included).

Usage: tools/check_thread_safety.py [build-dir]     (default: build/ under the repository root)
"""

import concurrent.futures
import json
import os
import shlex
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The analysis' own warnings, made errors; every other warning keeps the build's settings.
CHECK_FLAGS = ["-fsyntax-only", "-Wthread-safety", "-Werror=thread-safety"]
# Flags of the build that clang does not take or that a syntax check does not need.
DROPPED_FLAGS = {"-c", "-g", "-O0", "-O1", "-O2", "-O3", "-Os"}
DROPPED_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}


def find_clang():
    for name in ("clang++-14", "clang++"):
        path = shutil.which(name)
        if path:
            return path
    return None


def check_command(entry, clang):
    """The clang++ command line for one compile_commands.json entry."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = [clang]
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
            continue
        if arg in DROPPED_WITH_VALUE:
            skip = True
            continue
        if arg in DROPPED_FLAGS or arg.startswith("-fdiagnostics-color"):
            continue
        out.append(arg)
    return out + CHECK_FLAGS


def run_one(entry, clang):
    command = check_command(entry, clang)
    result = subprocess.run(command, cwd=entry["directory"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    return entry["file"], result.returncode, result.stdout


def main():
    build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    database = os.path.join(build, "compile_commands.json")
    if not os.path.exists(database):
        print(f"check_thread_safety: {database} is missing: configure and build first", file=sys.stderr)
        return 2
    clang = find_clang()
    if clang is None:
        print("check_thread_safety: clang++ not found (tools/setup.sh installs it)", file=sys.stderr)
        return 2
    src = os.path.join(ROOT, "src") + os.sep
    with open(database, encoding="utf-8") as f:
        entries = [e for e in json.load(f) if os.path.abspath(e["file"]).startswith(src)]
    if not entries:
        print(f"check_thread_safety: no module sources in {database}", file=sys.stderr)
        return 2

    failed = 0
    jobs = os.cpu_count() or 4
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for path, code, output in pool.map(lambda e: run_one(e, clang), entries):
            if code != 0:
                failed += 1
                print(f"--- {os.path.relpath(path, ROOT)}")
                print(output, end="")
    if failed:
        print(f"check_thread_safety: {failed} of {len(entries)} files failed", file=sys.stderr)
        return 1
    print(f"check_thread_safety: {len(entries)} files of src/ pass clang's thread-safety analysis")
    return 0


if __name__ == "__main__":
    sys.exit(main())
