#!/usr/bin/python3
"""Checks a tracker payload (an item's payload or an upload body) against the public Snowplow
schemas.

usage: validate_payload.py IGLU_DIR PAYLOAD_FILE

The payload is a payload_data document; in each of its data objects "ue_pr" must be an
unstructured-event envelope and "co" a contexts document of self-describing entities.
Exit status 0 valid, 1 invalid, 77 when the schema folder is absent.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import iglu  # noqa: E402


def main():
    schemas = iglu.Iglu(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        payload = json.load(f)
    errs = schemas.payload(payload)
    for e in errs:
        print(e)
    return 1 if errs else 0


if __name__ == "__main__":
    sys.exit(main())
