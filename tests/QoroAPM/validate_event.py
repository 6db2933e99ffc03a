#!/usr/bin/python3
"""Checks an event record and its context entities against the public Snowplow schemas.

usage: validate_event.py IGLU_DIR FILE

FILE holds {"event": <event record JSON>, "entities": [<entity record JSON>, ...]}: the event must
be an unstructured-event envelope around a self-describing JSON, each entity a self-describing
JSON. Exit status 0 valid, 1 invalid, 77 when the schema folder is absent.
"""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
import iglu  # noqa: E402


def main():
    schemas = iglu.Iglu(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        doc = json.load(f)
    errs = ["event: %s" % e for e in schemas.event(doc["event"])]
    for i, entity in enumerate(doc.get("entities", [])):
        errs += ["entities[%d]: %s" % (i, e) for e in schemas.self_describing(entity)]
    for e in errs:
        print(e)
    return 1 if errs else 0


if __name__ == "__main__":
    sys.exit(main())
