"""Validation of documents against the public Snowplow schemas kept outside the project.

The schemas are draft-04 JSON Schemas read from an iglu folder laid out as
<vendor>/<name>/jsonschema/<version>. Debian's python3-jsonschema provides the validator.
"""

import json
import os
import sys

SKIP = 77  # ctest SKIP_RETURN_CODE

UNSTRUCT = "iglu:com.snowplowanalytics.snowplow/unstruct_event/jsonschema/1-0-0"
CONTEXTS = "iglu:com.snowplowanalytics.snowplow/contexts/jsonschema/1-0-1"
PAYLOAD = "iglu:com.snowplowanalytics.snowplow/payload_data/jsonschema/1-0-4"
INSTANCE = "iglu:com.snowplowanalytics.self-desc/instance/jsonschema/1-0-0"


def require_validator():
    try:
        import jsonschema  # noqa: F401
    except ImportError:
        print("python3-jsonschema is missing; run tools/setup.sh", file=sys.stderr)
        sys.exit(1)


class Iglu:
    def __init__(self, root):
        if not os.path.isdir(root):
            print("SKIP: no Snowplow schema folder at %s" % root)
            sys.exit(SKIP)
        require_validator()
        import jsonschema

        self._jsonschema = jsonschema
        self.root = root
        self._validators = {}

    def validator(self, uri):
        if uri not in self._validators:
            assert uri.startswith("iglu:"), uri
            path = os.path.join(self.root, *uri[len("iglu:"):].split("/"))
            with open(path, encoding="utf-8") as f:
                schema = json.load(f)
            self._validators[uri] = self._jsonschema.Draft4Validator(schema)
        return self._validators[uri]

    def errors(self, uri, document):
        return ["%s: %s" % (uri, e.message) for e in self.validator(uri).iter_errors(document)]

    def self_describing(self, doc):
        """Errors of a self-describing JSON {"schema", "data"}."""
        return self.errors(INSTANCE, doc)

    def event(self, doc):
        """Errors of a record event: the unstructured-event envelope around a self-describing JSON."""
        errs = []
        if doc.get("schema") != UNSTRUCT:
            errs.append("envelope schema is %r" % doc.get("schema"))
        errs += self.errors(UNSTRUCT, doc.get("data"))
        errs += self.self_describing(doc.get("data"))
        return errs

    def envelope(self, uri, doc):
        """Errors of a self-describing document that must name `uri` and whose "data" `uri` describes."""
        errs = []
        if doc.get("schema") != uri:
            errs.append("envelope schema is %r, expected %r" % (doc.get("schema"), uri))
        return errs + self.self_describing(doc) + self.errors(uri, doc.get("data"))

    def contexts(self, doc, where="co"):
        """Errors of a contexts document: its envelope and each entity as a self-describing JSON.
        Every error starts with `where` (the entities' with their index)."""
        errs = ["%s: %s" % (where, e) for e in self.envelope(CONTEXTS, doc)]
        for j, entity in enumerate(doc.get("data") or []):
            errs += ["%s[%d]: %s" % (where, j, e) for e in self.self_describing(entity)]
        return errs

    def payload(self, doc):
        """Errors of a payload_data body: its envelope and, in each of its parameter objects, the
        unstructured event "ue_pr" and the contexts document "co" (both JSON texts)."""
        errs = self.envelope(PAYLOAD, doc)
        for i, params in enumerate(doc.get("data") or []):
            if "ue_pr" in params:
                errs += ["data[%d].ue_pr: %s" % (i, e) for e in self.event(json.loads(params["ue_pr"]))]
            if "co" in params:
                errs += self.contexts(json.loads(params["co"]), "data[%d].co" % i)
        return errs
