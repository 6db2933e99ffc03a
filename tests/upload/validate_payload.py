"""Validates an upload body: a payload_data 1-0-4 document whose parameter objects carry their
context entities ("co") as a contexts document and their event ("ue_pr") as an unstructured event.

Usage: validate_payload.py <iglu folder> <body file>; exit 0 valid, 1 invalid, 77 no schemas.
"""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
import iglu  # noqa: E402


def main():
    schemas = iglu.Iglu(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        body = json.load(f)
    errors = schemas.payload(body)
    for e in errors:
        print(e)
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
