#!/usr/bin/python3
"""Checks that the module's shared library exports what the host and host components call,
and hides what is internal. Tests that link the static library cannot see a missing export.

usage: check_exports.py LIBRARY CATALOGUE_DIR
"""

import glob
import json
import os
import subprocess
import sys


def symbols(library, demangle):
    args = ["nm", "-D", "--defined-only"] + (["-C"] if demangle else []) + [library]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3:
            names.add(parts[2].replace("[abi:cxx11]", ""))
    return names


def main():
    library, catalogue = sys.argv[1], sys.argv[2]
    raw = symbols(library, demangle=False)
    readable = symbols(library, demangle=True)
    missing = []

    def need(name, table):
        if name not in table:
            missing.append(name)

    for name in ("QoroSnowplow_CreateNULLObject", "QoroSnowplow_CreateNULLObject2", "g_QoroSnowplow_Object_Create_Map",
                 "s_QoroSnowplowObject_when_collection_toggle_off_action_str", "InitModule", "TermModule"):
        need(name, raw)
    for name in (
        "QoroSnowplow::QoroSnowplowUtils::createObject(QoroSnowplow::ObjectID)",
        "QoroSnowplow::QoroSnowplowUtils::createSpObject(QoroSnowplow::ObjectID)",
        "QoroSnowplow::QoroSnowplowUtils::queryJsonSerialObject(QoroSnowplow::ISnowplowObject*)",
        "QoroSnowplow::QoroSnowplowUtils::setCrypt(QoroSnowplow::ISnowplowCrypt*)",
        "QoroSnowplow::QoroSnowplowUtils::currentCrypt()",
        "ZLogValue::ZLogValue(std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&)",
        "ZLogValue::operator==(ZLogValue const&) const",
        "vtable for QoroSnowplow::BaseObject<QoroSnowplow::ISnowplowObject>",
        "vtable for QoroSnowplow::BaseEvent<QoroSnowplow::ISnowplowObject>",
    ):
        need(name, readable)

    records = 0
    for path in sorted(glob.glob(os.path.join(catalogue, "*", "catalogue.json"))):
        with open(path, encoding="utf-8") as f:
            for r in json.load(f)["records"]:
                records += 1
                cls = r["class"]
                need("QoroSnowplow_Create_" + cls, raw)
                need("QoroSnowplow_Create2_" + cls, raw)
                need("vtable for QoroSnowplow::" + cls, readable)
                need("QoroSnowplow::%s::%s()" % (cls, cls), readable)
                for fld in r["fields"]:
                    need("QoroSnowplow::%s::get_%s() const" % (cls, fld["key"]), readable)
    for path in sorted(glob.glob(os.path.join(catalogue, "mixins", "*.json"))):
        with open(path, encoding="utf-8") as f:
            m = json.load(f)
        need("vtable for QoroSnowplow::IQS_" + m["mixin"], readable)
        base = "BaseObject" if m["kind"] == "entity" else "BaseEvent"
        instance = "QoroSnowplow::%s<QoroSnowplow::%s<QoroSnowplow::ISnowplowObject>, QoroSnowplow::IQS_%s>" % (
            m["mixin"], base, m["mixin"])
        for fld in m["fields"]:
            need("%s::get_%s() const" % (instance, fld["key"]), readable)

    leaked = sorted(n for n in readable if "factory_thunks" in n)
    for name in missing[:40]:
        print("missing export: %s" % name)
    for name in leaked[:20]:
        print("internal symbol exported: %s" % name)
    print("%d records checked, %d missing, %d internal exported" % (records, len(missing), len(leaked)))
    return 1 if missing or leaked else 0


if __name__ == "__main__":
    sys.exit(main())
