#!/usr/bin/python3
"""Checks the JSON of every built record against the public Snowplow schemas.

usage: validate_records.py DUMP_TOOL IGLU_DIR
"""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
import iglu  # noqa: E402


def main():
    tool, root = sys.argv[1], sys.argv[2]
    schemas = iglu.Iglu(root)
    lines = subprocess.run([tool], check=True, capture_output=True, text=True).stdout.splitlines()
    if not lines:
        print("no records written")
        return 1
    failures = 0
    for line in lines:
        doc = json.loads(line)
        if doc.get("schema") == iglu.UNSTRUCT:
            errs = schemas.event(doc)
        else:
            errs = schemas.self_describing(doc)
        if errs:
            failures += 1
            print(line)
            for e in errs:
                print("  " + e)
    print("%d records checked, %d invalid" % (len(lines), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
