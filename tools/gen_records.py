#!/usr/bin/env python3
"""Validates the record catalogue and generates its C++.

Reads schema/areas.json, schema/object_ids.json, schema/mixins/*.json and
schema/<area>/catalogue.json (see schema/README.md) and writes, under the output folder:

  mixins/<Mixin>.h, mixins/<Mixin>.cpp      one pair per mixin
  <area>/<class>.h, <area>/<class>.cpp      one pair per record
  QoroSnowplowObjectID.h                    the ObjectID enum (all numbers, built or not)
  QoroSnowplowObjectTable.cpp               the factory table g_QoroSnowplow_Object_Create_Map
  QoroSnowplowCatalogueInfo.cpp             identity of every built record, for the tests
  QoroSnowplowCatalogueFields.cpp           the fields of every built record, for the tests

Files are rewritten only when their content changes, so an unchanged record is not recompiled.

  gen_records.py --schema-dir DIR --check           validate only
  gen_records.py --schema-dir DIR --list OUT        print the files that would be written
  gen_records.py --schema-dir DIR --out OUT         validate and write

With --records-dir the records are read from another folder (a test-only catalogue) while the
mixins still come from --schema-dir; --no-table then leaves out the table files and the ObjectID
checks, and test records carry "object_id": null.
"""

import argparse
import json
import os
import re
import sys

KINDS = ("string", "enum", "bool", "integer", "number", "string_list", "number_list", "integer_list")
BUILTIN_KEYS = (
    "when_collection_toggle_off_action",
    "sampling_config_version",
    "sampling_rate",
    "is_required_event",
    "data_collection_flag",
)
DATA_TYPES = ("", "interaction", "metrics", "logging")
RECORD_MEMBERS = (
    "class", "kind", "object_id", "interface_id", "mixin", "vendor", "name", "format", "version",
    "data_type", "required_event_override", "fields",
)
MIXIN_MEMBERS = ("mixin", "interface_id", "kind", "data_type", "fields")
FIELD_MEMBERS = ("key", "kind", "nullable", "values", "values_from", "value_count", "shadows_mixin")
# Names of inherited operations that an own accessor must not take.
RESERVED_ACCESSORS = {
    "get_data_type", "get_is_required_event", "get_sampling_config_version",
    "get_when_collection_toggle_off_action",
}
CXX_KEYWORDS = set("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char char16_t
char32_t class compl const constexpr const_cast continue decltype default delete do double dynamic_cast
else enum explicit export extern false float for friend goto if inline int long mutable namespace new
noexcept not not_eq nullptr operator or or_eq private protected public register reinterpret_cast return
short signed sizeof static static_assert static_cast struct switch template this thread_local throw true
try typedef typeid typename union unsigned using virtual void volatile wchar_t while xor xor_eq""".split())
IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
VERSION = re.compile(r"^[0-9]+-[0-9]+-[0-9]+$")
TOTAL_OBJECT_IDS = 719


class CatalogueError(Exception):
    pass


def fail(where, message):
    raise CatalogueError("%s: %s" % (where, message))


def load_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        raise CatalogueError("%s: cannot read: %s" % (path, e))


def cstr(text):
    """A C++ string literal for `text` (UTF-8 bytes, escaped)."""
    out = []
    for b in text.encode("utf-8"):
        c = chr(b)
        if c == "\\":
            out.append("\\\\")
        elif c == '"':
            out.append('\\"')
        elif 32 <= b < 127:
            out.append(c)
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


# ---------------------------------------------------------------------------------------------
# Model


class Field:
    def __init__(self, owner, data, where):
        self.owner = owner
        for m in data:
            if m not in FIELD_MEMBERS:
                fail(where, "unknown member %r" % m)
        self.key = data.get("key")
        self.kind = data.get("kind")
        self.nullable = data.get("nullable")
        self.values = data.get("values")
        self.values_from = data.get("values_from")
        self.value_count = data.get("value_count")
        self.shadows_mixin = data.get("shadows_mixin", False)
        self.where = "%s field %r" % (where, self.key)
        if not isinstance(self.key, str) or not IDENT.match(self.key) or self.key in CXX_KEYWORDS:
            fail(self.where, "key must be an identifier usable in C++ names")
        if self.kind not in KINDS:
            fail(self.where, "kind must be one of %s" % ", ".join(KINDS))
        if not isinstance(self.nullable, bool):
            fail(self.where, "nullable must be true or false")
        if self.key in BUILTIN_KEYS:
            fail(self.where, "key repeats a built-in property")
        if not isinstance(self.shadows_mixin, bool):
            fail(self.where, "shadows_mixin must be true or false")
        if self.kind == "enum":
            if (self.values is None) == (self.values_from is None):
                fail(self.where, "an enum needs exactly one of values and values_from")
            if self.values is not None:
                if not isinstance(self.values, list) or not self.values or not all(isinstance(v, str) for v in self.values):
                    fail(self.where, "values must be a non-empty list of texts")
        else:
            if self.values is not None or self.values_from is not None or self.value_count is not None:
                fail(self.where, "only enum fields carry values")
        if self.value_count is not None and (not isinstance(self.value_count, int) or self.value_count < 1):
            fail(self.where, "value_count must be a positive number")
        for acc in self.accessor_names():
            if acc in RESERVED_ACCESSORS:
                fail(self.where, "accessor %s would hide an inherited operation" % acc)

    def accessor_names(self):
        names = ["get_" + self.key]
        if self.kind.endswith("_list"):
            names.append("append_" + self.key)
        else:
            names.append("set_" + self.key)
        if self.nullable:
            names.append("set_%s_null" % self.key)
        return names

    @property
    def enum_type(self):
        return "e_%s_%s" % (self.owner, self.key)

    @property
    def table(self):
        return "s_%s_%s_str" % (self.owner, self.key)

    @property
    def member(self):
        return "f_%s_" % self.key

    @property
    def field_type(self):
        return {
            "string": "StringField", "enum": "EnumField", "bool": "BoolField", "integer": "IntegerField",
            "number": "NumberField", "string_list": "ListField", "number_list": "ListField",
            "integer_list": "ListField",
        }[self.kind]


class Mixin:
    def __init__(self, data, path):
        where = path
        for m in data:
            if m not in MIXIN_MEMBERS:
                fail(where, "unknown member %r" % m)
        for m in MIXIN_MEMBERS:
            if m not in data:
                fail(where, "missing member %r" % m)
        self.name = data["mixin"]
        if not isinstance(self.name, str) or not IDENT.match(self.name):
            fail(where, "mixin name must be an identifier")
        if os.path.splitext(os.path.basename(path))[0] != self.name:
            fail(where, "file name must be the mixin name %s.json" % self.name)
        where = "mixin %s" % self.name
        self.where = where
        self.interface_id = data["interface_id"]
        self.kind = data["kind"]
        self.data_type = data["data_type"]
        if self.kind not in ("entity", "event"):
            fail(where, "kind must be entity or event")
        if self.data_type not in DATA_TYPES:
            fail(where, "data_type must be one of %s" % (DATA_TYPES,))
        if self.kind == "entity" and self.data_type:
            fail(where, "an entity mixin has no data type")
        if not isinstance(data["fields"], list):
            fail(where, "fields must be a list")
        self.fields = [Field(self.name, f, where) for f in data["fields"]]
        for f in self.fields:
            if f.shadows_mixin:
                fail(f.where, "shadows_mixin is only for record fields")
        check_unique_keys(self.fields, where)

    @property
    def base(self):
        return "BaseObject<ISnowplowObject>" if self.kind == "entity" else "BaseEvent<ISnowplowObject>"

    @property
    def interface(self):
        return "IQS_" + self.name

    @property
    def instance(self):
        return "%s<%s, %s>" % (self.name, self.base, self.interface)


class Record:
    def __init__(self, data, area, where, test_mode):
        for m in data:
            if m not in RECORD_MEMBERS:
                fail(where, "unknown member %r" % m)
        for m in RECORD_MEMBERS:
            if m not in data:
                fail(where, "missing member %r" % m)
        self.cls = data["class"]
        where = "record %s" % self.cls
        self.where = where
        self.area = area
        self.kind = data["kind"]
        self.object_id = data["object_id"]
        self.interface_id = data["interface_id"]
        self.mixin_name = data["mixin"]
        self.vendor = data["vendor"]
        self.name = data["name"]
        self.format = data["format"]
        self.version = data["version"]
        self.data_type = data["data_type"]
        self.required_event_override = data["required_event_override"]
        if not isinstance(self.cls, str) or not IDENT.match(self.cls):
            fail(where, "class must be an identifier")
        if self.kind not in ("entity", "event"):
            fail(where, "kind must be entity or event")
        if not isinstance(self.name, str) or not IDENT.match(self.name):
            fail(where, "name must be an identifier")
        expected_class = "%s_%s%s" % (area, self.name, "Entity" if self.kind == "entity" else "")
        if self.cls != expected_class:
            fail(where, "class must be area + '_' + name%s, that is %s" % (
                " + 'Entity'" if self.kind == "entity" else "", expected_class))
        expected_vendor = "vnd.qoro.%s%s" % (area, ".entities" if self.kind == "entity" else "")
        if self.vendor != expected_vendor:
            fail(where, "vendor must be %s" % expected_vendor)
        if self.format != "jsonschema":
            fail(where, "format must be jsonschema")
        if not isinstance(self.version, str) or not VERSION.match(self.version):
            fail(where, "version must look like 1-0-0")
        if self.data_type not in DATA_TYPES:
            fail(where, "data_type must be one of %s" % (DATA_TYPES,))
        if self.kind == "entity" and self.data_type:
            fail(where, "an entity has no data type")
        if not isinstance(self.required_event_override, bool):
            fail(where, "required_event_override must be true or false")
        if test_mode:
            if self.object_id is not None:
                fail(where, "test records carry object_id null")
        elif not isinstance(self.object_id, int):
            fail(where, "object_id must be a number")
        if not isinstance(data["fields"], list):
            fail(where, "fields must be a list")
        self.fields = [Field(self.cls, f, where) for f in data["fields"]]
        check_unique_keys(self.fields, where)
        self.mixin = None

    @property
    def base(self):
        if self.mixin:
            return self.mixin.instance
        return "BaseObject<ISnowplowObject>" if self.kind == "entity" else "BaseEvent<ISnowplowObject>"

    @property
    def interface(self):
        return "IQS_" + self.cls

    @property
    def uri(self):
        return "iglu:%s/%s/%s/%s" % (self.vendor, self.name, self.format, self.version)

    def event_name_field(self):
        """The enum field "event_name" of the record, or else of its mixin; None when neither has one."""
        for f in self.fields + (self.mixin.fields if self.mixin else []):
            if f.key == "event_name" and f.kind == "enum":
                return f
        return None


def check_unique_keys(fields, where):
    seen = set()
    for f in fields:
        if f.key in seen:
            fail(where, "field key %r appears twice" % f.key)
        seen.add(f.key)


class Catalogue:
    def __init__(self, schema_dir, records_dir=None, test_mode=False):
        self.schema_dir = schema_dir
        self.test_mode = test_mode
        self.mixins = {}
        self.records = []
        self.areas = {}
        self.object_ids = {}
        self._load(records_dir or schema_dir)
        self._link()

    def _load(self, records_dir):
        areas = load_json(os.path.join(self.schema_dir, "areas.json"))["areas"]
        for a in areas:
            self.areas[a["area"]] = (a["first"], a["last"])
        ids = load_json(os.path.join(self.schema_dir, "object_ids.json"))["object_ids"]
        for number, cls in ids:
            self.object_ids[number] = cls
        if sorted(self.object_ids) != list(range(1, TOTAL_OBJECT_IDS + 1)):
            fail("object_ids.json", "must number 1..%d exactly once" % TOTAL_OBJECT_IDS)
        mixin_dir = os.path.join(self.schema_dir, "mixins")
        if os.path.isdir(mixin_dir):
            for fn in sorted(os.listdir(mixin_dir)):
                if fn.endswith(".json"):
                    path = os.path.join(mixin_dir, fn)
                    m = Mixin(load_json(path), path)
                    self.mixins[m.name] = m
        for area in sorted(os.listdir(records_dir)):
            path = os.path.join(records_dir, area, "catalogue.json")
            if area in ("core", "mixins") or not os.path.isfile(path):
                continue
            data = load_json(path)
            if set(data) != {"area", "records"}:
                fail(path, "an area file holds exactly the members area and records")
            if data["area"] != area:
                fail(path, "area must be the folder name %s" % area)
            if not self.test_mode and area not in self.areas:
                fail(path, "unknown area %s (not in areas.json)" % area)
            for i, r in enumerate(data["records"]):
                self.records.append(Record(r, area, "%s record %d" % (path, i + 1), self.test_mode))

    def _link(self):
        interface_ids = {}

        def claim(number, owner):
            if not isinstance(number, int) or not 101 <= number <= 855 or number in (204, 206):
                fail(owner, "interface id %r must lie in 101..855 and not be 204 or 206" % (number,))
            if number in interface_ids:
                fail(owner, "interface id %d is taken by %s" % (number, interface_ids[number]))
            interface_ids[number] = owner

        for m in self.mixins.values():
            claim(m.interface_id, m.where)
        classes = set()
        object_ids = {}
        for r in self.records:
            if r.cls in classes:
                fail(r.where, "class defined twice")
            classes.add(r.cls)
            claim(r.interface_id, r.where)
            if not self.test_mode:
                first, last = self.areas[r.area]
                if not first <= r.object_id <= last:
                    fail(r.where, "ObjectID %d outside the area's range %d..%d" % (r.object_id, first, last))
                if self.object_ids.get(r.object_id) != r.cls:
                    fail(r.where, "ObjectID %d belongs to %s" % (r.object_id, self.object_ids.get(r.object_id)))
                if r.object_id in object_ids:
                    fail(r.where, "ObjectID %d is taken by %s" % (r.object_id, object_ids[r.object_id]))
                object_ids[r.object_id] = r.cls
            if r.mixin_name is not None:
                m = self.mixins.get(r.mixin_name)
                if m is None:
                    fail(r.where, "unknown mixin %r" % r.mixin_name)
                if m.kind != r.kind:
                    fail(r.where, "an %s cannot stand on the %s mixin %s" % (r.kind, m.kind, m.name))
                if r.data_type != m.data_type:
                    fail(r.where, "data_type must be the mixin's %r" % m.data_type)
                r.mixin = m
                mixin_keys = {f.key: f for f in m.fields}
                for f in r.fields:
                    if f.key in mixin_keys and not f.shadows_mixin:
                        fail(f.where, "key repeats a field of mixin %s (mark it shadows_mixin if meant)" % m.name)
                    if f.shadows_mixin and f.key not in mixin_keys:
                        fail(f.where, "shadows_mixin set but mixin %s has no such key" % m.name)
            else:
                for f in r.fields:
                    if f.shadows_mixin:
                        fail(f.where, "shadows_mixin set on a record without mixin")
            if r.required_event_override:
                if r.kind != "event":
                    fail(r.where, "only events override get_is_required_event")
                if r.event_name_field() is None:
                    fail(r.where, "required_event_override needs an enum field event_name")
        # Resolve shared value lists and check the stated counts.
        owners = dict(self.mixins)
        owners.update({r.cls: r for r in self.records})
        for owner in owners.values():
            for f in owner.fields:
                if f.kind != "enum":
                    continue
                if f.values_from is not None:
                    f.values = self._resolve(f, owners)
                if f.value_count is not None and f.value_count != len(f.values):
                    fail(f.where, "has %d values, expected %d" % (len(f.values), f.value_count))
        self._name_enumerators()

    def _resolve(self, f, owners, depth=0):
        if depth > 8:
            fail(f.where, "values_from goes round in a circle")
        ref = f.values_from
        if not isinstance(ref, str) or ref.count(".") != 1:
            fail(f.where, "values_from must be 'Owner.key'")
        owner_name, key = ref.split(".")
        owner = owners.get(owner_name)
        if owner is None:
            fail(f.where, "values_from names unknown owner %s" % owner_name)
        for g in owner.fields:
            if g.key == key:
                if g.kind != "enum":
                    fail(f.where, "values_from names a field that is not an enum")
                if g.values_from is not None and g.values is None:
                    return self._resolve(g, owners, depth + 1)
                return g.values
        fail(f.where, "values_from names unknown field %s" % ref)

    def _name_enumerators(self):
        taken = {}
        owners = list(self.mixins.values()) + self.records
        for owner in owners:
            for f in owner.fields:
                if f.kind != "enum":
                    continue
                names = []
                local = set()
                prefix = f.enum_type

                def take(name):
                    local.add(name)
                    names.append(name)

                unset = prefix + "_unset"
                null = prefix + "_null"
                local.update([unset] + ([null] if f.nullable else []))
                for k, text in enumerate(f.values, 1):
                    ident = re.sub(r"[^A-Za-z0-9_]", "_", text)
                    if not ident:
                        name = "%s_%d" % (prefix, k)
                    else:
                        name = "%s_%s" % (prefix, ident)
                        if name in local:
                            name = "%s_%s_%d" % (prefix, ident, k)
                    if name in local:
                        fail(f.where, "enumerator name %s for value %d is taken" % (name, k))
                    take(name)
                f.enumerators = [unset] + names + ([null] if f.nullable else [])
                for name in f.enumerators:
                    if name in taken:
                        fail(f.where, "enumerator %s is also made by %s" % (name, taken[name]))
                    taken[name] = f.where



# ---------------------------------------------------------------------------------------------
# C++ emission


HEADER_BANNER = "// Generated from the record catalogue by tools/gen_records.py. Do not edit.\n"


def setter_decls(f):
    """Declarations (name, parameter list, body kind) of the setters of one field, in interface order."""
    out = []
    if f.nullable:
        out.append(("set_%s_null" % f.key, "", "null"))
    k = f.kind
    if k == "string":
        out.append(("set_" + f.key, "const std::string& value", "set"))
    elif k == "enum":
        out.append(("set_" + f.key, "%s value" % f.enum_type, "enum"))
        out.append(("set_" + f.key, "const std::string& value", "set"))
    elif k == "bool":
        out.append(("set_" + f.key, "bool value", "set"))
    elif k == "integer":
        out.append(("set_" + f.key, "long long value", "set"))
    elif k == "number":
        out.append(("set_" + f.key, "double value", "set"))
        out.append(("set_" + f.key, "int value", "set"))
        out.append(("set_" + f.key, "long long value", "set"))
    elif k == "string_list":
        out.append(("append_" + f.key, "const std::string& value", "append"))
    elif k == "number_list":
        out.append(("append_" + f.key, "double value", "append"))
        out.append(("append_" + f.key, "int value", "append"))
        out.append(("append_" + f.key, "long long value", "append"))
    elif k == "integer_list":
        out.append(("append_" + f.key, "int value", "append"))
    return out


def setter_body(f, body):
    if body == "null":
        return "%s.mark_null();" % f.member
    if body == "set":
        return "field::set(%s, value);" % f.member
    if body == "append":
        return "field::append(%s, value);" % f.member
    if body == "enum":
        lines = []
        if f.nullable:
            lines.append("if (value == %s) {" % f.enumerators[-1])
            lines.append("  %s.number = value;" % f.member)
            lines.append("  return set_%s_null();" % f.key)
            lines.append("}")
        lines.append("field::set_enum(%s, value, %s, %d);" % (f.member, f.table, len(f.values)))
        return "\n  ".join(lines)
    raise AssertionError(body)


def getter(f):
    return {
        "string": ("const std::string&", "%s.value"),
        "enum": (f.enum_type, "static_cast<%s>(%%s.number)" % f.enum_type),
        "bool": ("bool", "%s.value"),
        "integer": ("long long", "%s.value"),
        "number": ("const _NumberValue&", "%s.value"),
        "string_list": ("const ZLogValue&", "%s.value"),
        "number_list": ("const ZLogValue&", "%s.value"),
        "integer_list": ("const ZLogValue&", "%s.value"),
    }[f.kind]


def enum_decls(fields):
    out = []
    for f in fields:
        if f.kind != "enum":
            continue
        out.append("enum %s : int32_t {" % f.enum_type)
        for number, name in enumerate(f.enumerators):
            out.append("  %s = %d," % (name, number))
        out.append("};")
        out.append("QOROSNOWPLOW_EXPORT extern const char* const %s[%d];" % (f.table, len(f.values) + 1))
        out.append("")
    return out


def enum_tables(fields):
    out = []
    for f in fields:
        if f.kind != "enum":
            continue
        out.append("const char* const %s[%d] = {" % (f.table, len(f.values) + 1))
        out.append('    "",')
        for v in f.values:
            out.append("    %s," % cstr(v))
        out.append("};")
        out.append("")
    return out


def generic_decls():
    return [
        "  int32_t queryPropertyType(const std::string& name) override;",
        "  bool setPropertyValue(const std::string& name, const ZLogValue& value) override;",
        "  bool queryPropertyValue(const std::string& name, ZLogValue& out) override;",
        "  bool queryPropertyValue(const std::string& name, std::vector<std::string>& out) override;",
    ]


def generic_defs(qual, base, fields, template=""):
    """The four generic property operations: the base first, then the own fields in order."""
    out = []
    t = template
    out.append("%sint32_t %s::queryPropertyType(const std::string& name) {" % (t, qual))
    out.append("  if (int32_t type = %s::queryPropertyType(name)) return type;" % base)
    for f in fields:
        out.append("  if (%s.matches(name)) return %s::kType;" % (f.member, f.field_type))
    out.append("  return kPropertyNone;")
    out.append("}")
    out.append("")
    out.append("%sbool %s::setPropertyValue(const std::string& name, const ZLogValue& value) {" % (t, qual))
    out.append("  if (%s::setPropertyValue(name, value)) return true;" % base)
    for f in fields:
        out.append("  if (%s.matches(name)) {" % f.member)
        out.append("    field::set_from_value(%s, value);" % f.member)
        out.append("    return true;")
        out.append("  }")
    out.append("  return false;")
    out.append("}")
    out.append("")
    out.append("%sbool %s::queryPropertyValue(const std::string& name, ZLogValue& out) {" % (t, qual))
    out.append("  if (%s::queryPropertyValue(name, out)) return true;" % base)
    for f in fields:
        out.append("  if (%s.matches(name)) return field::query_value(%s, out);" % (f.member, f.member))
    out.append("  return false;")
    out.append("}")
    out.append("")
    lists = [f for f in fields if f.kind.endswith("_list")]
    out.append("%sbool %s::queryPropertyValue(const std::string& name, std::vector<std::string>& out) {" % (t, qual))
    if not lists:
        # Only list fields answer this query; the base is asked in their absence.
        out.append("  return %s::queryPropertyValue(name, out);" % base)
    else:
        for f in lists:
            out.append("  if (%s.matches(name)) {" % f.member)
            out.append("    field::query_strings(%s, out);" % f.member)
            out.append("    return true;")
            out.append("  }")
        out.append("  return false;")
    out.append("}")
    out.append("")
    return out


def member_inits(fields):
    return ["      %s(%s, %s)" % (f.member, cstr(f.key), "true" if f.nullable else "false") for f in fields]


def write_fields(fields):
    return ["ok = field::write_json(data, %s) && ok;" % f.member for f in fields]


NAMESPACE_END = ["}  // namespace QoroSnowplow", ""]


def function_def(head, *body):
    """A definition: its head, its body lines one step in, and a blank line after it."""
    return [head + " {"] + ["  " + line for line in body] + ["}", ""]


def header_start(include, fields):
    """A header up to its namespace: the header it builds on and the enums of its own fields."""
    out = [HEADER_BANNER, "#pragma once", "", "#include %s" % include, ""]
    return out + enum_decls(fields) + ["namespace QoroSnowplow {", ""]


def source_start(header, fields):
    """A source up to its namespace: its own header and the value tables of its enum fields."""
    out = [HEADER_BANNER, '#include "%s"' % header, ""]
    return out + enum_tables(fields) + ["namespace QoroSnowplow {", ""]


def interface_decl(iface, parent, interface_id, fields):
    """The interface of a mixin or a record: its id and the pure setters of its own fields."""
    out = ["class QOROSNOWPLOW_EXPORT %s : public virtual %s {" % (iface, parent)]
    out.append(" public:")
    out.append("  static constexpr int32_t kInterfaceId = %d;" % interface_id)
    out.append("  ~%s() override;" % iface)
    for f in fields:
        for name, params, _ in setter_decls(f):
            out.append("  virtual %s* %s(%s) = 0;" % (iface, name, params))
    return out + ["};", ""]


def setter_overrides(f, ret):
    return ["  %s* %s(%s) override;" % (ret, name, params) for name, params, _ in setter_decls(f)]


def getter_decls(fields):
    return ["  %s get_%s() const;" % (getter(f)[0], f.key) for f in fields]


def member_decls(fields):
    return ["  %s %s;" % (f.field_type, f.member) for f in fields]


def ctor_inits(base, fields):
    """A constructor's initialiser list: the base, then the member of each own field."""
    return ",\n".join(["    : %s()" % base] + member_inits(fields))


def dtor_def(qual, name, template=""):
    return ["%s%s::~%s() = default;" % (template, qual, name), ""]


def setter_defs(f, ret, qual, template=""):
    out = []
    for name, params, body in setter_decls(f):
        head = "%s%s* %s::%s(%s)" % (template, ret, qual, name, params)
        out += function_def(head, setter_body(f, body), "return this;")
    return out


def getter_defs(fields, qual, template=""):
    out = []
    for f in fields:
        rtype, expr = getter(f)
        head = "%s%s %s::get_%s() const" % (template, rtype, qual, f.key)
        out += function_def(head, "return %s;" % (expr % f.member))
    return out


def query_interface_def(qual, iface, base, template=""):
    """query_interface: the own interface, else whatever the base answers."""
    return function_def(
        "%svoid* %s::query_interface(int32_t id)" % (template, qual),
        "if (id == %s::kInterfaceId) return static_cast<%s*>(this);" % (iface, iface),
        "return %s::query_interface(id);" % base)


def data_type_def(qual, data_type, template=""):
    return function_def("%sstd::string %s::get_data_type()" % (template, qual), "return %s;" % cstr(data_type))


# The members of the built-in properties in BaseObject, by key.
BUILTIN_MEMBERS = {key: "f_%s_" % key for key in BUILTIN_KEYS}


def write_text_def(r):
    """writeJsonText: the record's JSON as text, its data members in the order JsonCpp gives them
    (ascending byte order of the keys), whichever layer holds them."""
    layers = {}
    for key in BUILTIN_KEYS:
        layers[key] = [BUILTIN_MEMBERS[key]]
    own_keys = {f.key for f in r.fields}
    for f in (r.mixin.fields if r.mixin else []):
        # A mixin field that a record field shadows is named through the mixin: both members
        # have the same name.
        layers[f.key] = ["%s::%s" % (r.base, f.member) if f.key in own_keys else f.member]
    for f in r.fields:
        layers.setdefault(f.key, []).append(f.member)
    c = ["bool %s::writeJsonText(JsonText& out) {" % r.cls]
    c.append("  out.BeginSelfDescribing();")
    if r.kind == "event":
        c.append("  out.BeginSelfDescribing();")
    c.append("  JsonMembers data(out);")
    c.append("  bool ok = true;")
    # Python orders the ASCII keys as JsonCpp does (byte order, a prefix first).
    for key in sorted(layers, key=lambda k: k.encode("utf-8")):
        held = layers[key]
        if key == "is_required_event":
            # Written from the virtual getter, as getJson_internal does.
            c.append("  if (f_is_required_event_.has_value) data.Key(\"is_required_event\").Bool(get_is_required_event());")
        elif len(held) == 1:
            c.append("  ok = field::write_text(data, %s, %s) && ok;" % (cstr(key), held[0]))
        else:
            c.append("  ok = field::write_text_shadowed(data, %s, %s, %s) && ok;" % (cstr(key), held[0], held[1]))
    c.append("  data.EndOrNull();")
    c.append("  out.EndSelfDescribing(k%s_uri, sizeof(k%s_uri) - 1);" % (r.cls, r.cls))
    if r.kind == "event":
        c.append("  out.EndSelfDescribing(kUnstructEventSchemaUri, sizeof(kUnstructEventSchemaUri) - 1);")
    c.append("  return ok;")
    c.append("}")
    c.append("")
    return c


# The head of each definition of a mixin's template members.
MIXIN_TEMPLATE = "template <class Base, class IQS>\n"


def mixin_decl(m):
    """The mixin's header: its interface and the template that implements it over a record's base."""
    h = header_start('"core/BaseObject.h"', m.fields)
    h.append("// Setters of the %s fields, shared by every record built on the mixin." % m.name)
    h += interface_decl(m.interface, "ISnowplowObject", m.interface_id, m.fields)
    h.append("template <class Base, class IQS>")
    h.append("class QOROSNOWPLOW_EXPORT %s : public Base, public virtual IQS {" % m.name)
    h.append(" public:")
    h.append("  %s();" % m.name)
    h.append("  ~%s() override;" % m.name)
    h.append("")
    for f in m.fields:
        h += setter_overrides(f, "IQS")
    if m.fields:
        # Plain members, inherited by every record built on the mixin.
        h.append("")
        h += getter_decls(m.fields)
    h.append("")
    h += generic_decls()
    h.append("  void* query_interface(int32_t id) override;")
    h.append("  bool getJson_internal(Json::Value& out) override;")
    if m.data_type:
        h.append("  std::string get_data_type() override;")
    if m.fields:
        h += ["", " protected:"] + member_decls(m.fields)
    h += ["};", "", "extern template class %s;" % m.instance, ""]
    return h + NAMESPACE_END


def mixin_defs(m):
    """The mixin's source: its template members, instantiated once over the plain base."""
    q, tpl = "%s<Base, IQS>" % m.name, MIXIN_TEMPLATE
    c = source_start("mixins/%s.h" % m.name, m.fields)
    c += dtor_def(m.interface, m.interface)
    c += ["%s%s::%s()" % (tpl, q, m.name), ctor_inits("Base", m.fields) + " {}", ""]
    c += dtor_def(q, m.name, tpl)
    for f in m.fields:
        c += setter_defs(f, "IQS", q, tpl)
    c += getter_defs(m.fields, q, tpl)
    c += generic_defs(q, "Base", m.fields, tpl)
    c += query_interface_def(q, m.interface, "Base", tpl)
    c += function_def(
        "%sbool %s::getJson_internal(Json::Value& data)" % (tpl, q),
        "bool ok = BaseObject<ISnowplowObject>::getJson_internal(data);",
        *write_fields(m.fields),
        "return ok;")
    if m.data_type:
        c += data_type_def(q, m.data_type, tpl)
    c += ["template class %s;" % m.instance, ""]
    return c + NAMESPACE_END


def emit_mixin(m):
    return "\n".join(mixin_decl(m)), "\n".join(mixin_defs(m))


# The parts of a record's schema identity that initEventType_internal hands to BaseObject.
IDENTITY_PARTS = ("vendor", "name", "format", "version")


def shadowed_usings(r):
    """The mixin's setters of the keys that own fields shadow: the own setters would hide them."""
    out = []
    for key in sorted({f.key for f in r.fields if f.shadows_mixin}):
        for f in r.mixin.fields:
            if f.key == key:
                name = "append_" + key if f.kind.endswith("_list") else "set_" + key
                out.append("  using %s::%s;" % (r.base, name))
    return out


def record_accessor_decls(r):
    h = [""]
    for f in r.fields:
        h += setter_overrides(f, r.interface)
        if f.kind == "number":
            h.append("  %s* set_%s(_NumberValue& value);" % (r.interface, f.key))
    return h + [""] + getter_decls(r.fields) + [""] + generic_decls()


def record_decl(r):
    """The record's class: its own accessors, the operations it overrides and its field members."""
    cls = r.cls
    h = ["// %s, %s." % (r.uri, r.kind)]
    h.append("class QOROSNOWPLOW_EXPORT %s : public %s, public %s {" % (cls, r.base, r.interface))
    h.append(" public:")
    if r.object_id is not None:
        h.append("  static constexpr int32_t kObjectID = %d;" % r.object_id)
    h.append("  %s();" % cls)
    h.append("  ~%s() override;" % cls)
    h += shadowed_usings(r)
    if r.fields:
        h += record_accessor_decls(r)
    h.append("  void* query_interface(int32_t id) override;")
    h.append("  bool getJson_internal(Json::Value& out) override;")
    h.append("  void initEventType_internal() override;")
    h.append("  bool writeJsonText(JsonText& out) override;")
    if r.data_type and not r.mixin:
        h.append("  std::string get_data_type() override;")
    if r.required_event_override:
        h.append("  bool get_is_required_event() override;")
    if r.fields:
        h += ["", " private:"] + member_decls(r.fields)
    return h + ["};", ""]


def record_header(r):
    include = '"mixins/%s.h"' % r.mixin.name if r.mixin else '"core/BaseObject.h"'
    parent_iface = r.mixin.interface if r.mixin else "ISnowplowObject"
    h = header_start(include, r.fields)
    h += interface_decl(r.interface, parent_iface, r.interface_id, r.fields)
    h += record_decl(r) + NAMESPACE_END
    h.append('extern "C" QOROSNOWPLOW_EXPORT QoroSnowplow::%s* QoroSnowplow_Create_%s();' % (r.interface, r.cls))
    h.append('extern "C" QOROSNOWPLOW_EXPORT QoroSnowplow::ISnowplowObject* QoroSnowplow_Create2_%s();' % r.cls)
    return h + [""]


def identity_consts(r):
    """The record's schema identity, as constants of its source alone."""
    c = ["namespace {"]
    for part in IDENTITY_PARTS + ("uri",):
        c.append("constexpr const char k%s_%s[] = %s;" % (r.cls, part, cstr(getattr(r, part))))
    return c + ["}  // namespace", ""]


def record_ctor_defs(r):
    cls = r.cls
    c = dtor_def(r.interface, r.interface)
    head = "%s::%s()\n%s" % (cls, cls, ctor_inits(r.base, r.fields))
    c += function_def(head, "%s::initEventType_internal();" % cls)
    return c + dtor_def(cls, cls)


def record_accessor_defs(r):
    c = []
    for f in r.fields:
        c += setter_defs(f, r.interface, r.cls)
        if f.kind == "number":
            head = "%s* %s::set_%s(_NumberValue& value)" % (r.interface, r.cls, f.key)
            c += function_def(head, setter_body(f, "set"), "return this;")
    return c + getter_defs(r.fields, r.cls)


def record_json_defs(r):
    """getJson_internal and writeJsonText: the record as a JSON value and as JSON text."""
    c = function_def(
        "bool %s::getJson_internal(Json::Value& out)" % r.cls,
        "prepareOutput(out);",
        "Json::Value data;",
        "bool ok = %s::getJson_internal(data);" % r.base,
        *write_fields(r.fields),
        "out[\"schema\"] = Json::Value(k%s_uri);" % r.cls,
        "out[\"data\"] = std::move(data);",
        "return ok;")
    return c + write_text_def(r)


def required_event_def(r):
    ev = r.event_name_field()
    return function_def(
        "bool %s::get_is_required_event()" % r.cls,
        "// A required event stays required once its event name is known; the stored value",
        "// is written back as true, which changes nothing a caller can see.",
        "if (%s.has_value && f_is_required_event_.value) {" % ev.member,
        "  f_is_required_event_.value = true;",
        "  return true;",
        "}",
        "return f_is_required_event_.value;")


def record_event_defs(r):
    """initEventType_internal, and the record's own get_data_type and get_is_required_event."""
    c = function_def(
        "void %s::initEventType_internal()" % r.cls,
        *["%s_ = k%s_%s;" % (part, r.cls, part) for part in IDENTITY_PARTS])
    if r.data_type and not r.mixin:
        c += data_type_def(r.cls, r.data_type)
    if r.required_event_override:
        c += required_event_def(r)
    return c


def factory_defs(r):
    """The thunks of the factory table, the end of the namespace and the C factories."""
    cls = r.cls
    c = []
    if r.object_id is not None:
        c.append("namespace factory_thunks {")
        c.append("ISnowplowObject* Create_%s() { return QoroSnowplow_Create_%s(); }" % (cls, cls))
        c.append("ISnowplowObject* Create2_%s() { return QoroSnowplow_Create2_%s(); }" % (cls, cls))
        c += ["}  // namespace factory_thunks", ""]
    c += NAMESPACE_END
    c.append('QoroSnowplow::%s* QoroSnowplow_Create_%s() { return new QoroSnowplow::%s(); }' % (r.interface, cls, cls))
    c.append('QoroSnowplow::ISnowplowObject* QoroSnowplow_Create2_%s() { return new QoroSnowplow::%s(); }' % (cls, cls))
    return c + [""]


def record_defs(r):
    """The record's source: constructors, accessors, generic access, JSON writers and factories."""
    c = source_start("%s/%s.h" % (r.area, r.cls), r.fields)
    c += identity_consts(r)
    c += record_ctor_defs(r)
    c += record_accessor_defs(r)
    if r.fields:
        c += generic_defs(r.cls, r.base, r.fields)
    c += query_interface_def(r.cls, r.interface, r.base)
    c += record_json_defs(r)
    c += record_event_defs(r)
    return c + factory_defs(r)


def emit_record(r):
    return "\n".join(record_header(r)), "\n".join(record_defs(r))


def emit_object_ids(cat):
    h = [HEADER_BANNER, "#pragma once", "", "#include <cstdint>", "", "namespace QoroSnowplow {", ""]
    h.append("// The number of every record class; 0 and every value outside 1..%d name no class." % TOTAL_OBJECT_IDS)
    h.append("enum ObjectID : int32_t {")
    for number in range(1, TOTAL_OBJECT_IDS + 1):
        h.append("  ObjectID_%s = %d," % (cat.object_ids[number], number))
    h.append("};")
    h.append("")
    h.append("constexpr int32_t kObjectIDCount = %d;" % TOTAL_OBJECT_IDS)
    h.append("")
    h.append("}  // namespace QoroSnowplow")
    h.append("")
    return "\n".join(h)


def emit_table(cat):
    built = {r.object_id: r for r in cat.records}
    c = [HEADER_BANNER, '#include "core/QoroSnowplowUtils.h"', "", "namespace QoroSnowplow {", ""]
    c.append("namespace factory_thunks {")
    for number in sorted(built):
        cls = built[number].cls
        c.append("ISnowplowObject* Create_%s();" % cls)
        c.append("ISnowplowObject* Create2_%s();" % cls)
    c.append("}  // namespace factory_thunks")
    c.append("")
    c.append("}  // namespace QoroSnowplow")
    c.append("")
    c.append("// Entry ObjectID - 1 holds the two factories of that class; classes not built yet hold none.")
    c.append("const QoroSnowplow::ObjectFactory g_QoroSnowplow_Object_Create_Map[%d] = {" % TOTAL_OBJECT_IDS)
    for number in range(1, TOTAL_OBJECT_IDS + 1):
        r = built.get(number)
        if r:
            c.append("    {QoroSnowplow::factory_thunks::Create_%s, QoroSnowplow::factory_thunks::Create2_%s}," % (r.cls, r.cls))
        else:
            c.append("    {nullptr, nullptr},  // %s" % cat.object_ids[number])
    c.append("};")
    c.append("")
    return "\n".join(c)


def emit_info(cat):
    c = [HEADER_BANNER, '#include "core/QoroSnowplowCatalogueInfo.h"', "", "namespace QoroSnowplow {", ""]
    c.append("const CatalogueRecordInfo kCatalogueRecords[] = {")
    for r in sorted(cat.records, key=lambda r: r.object_id):
        c.append("    {%d, %s, %s, %s, %d, %d, %s}," % (
            r.object_id, cstr(r.cls), "true" if r.kind == "event" else "false", cstr(r.uri), r.interface_id,
            r.mixin.interface_id if r.mixin else 0, cstr(r.data_type)))
    c.append("};")
    c.append("const int kCatalogueRecordCount = %d;" % len(cat.records))
    c.append("")
    c.append("const int32_t kCatalogueMixinInterfaceIds[] = {%s};" % ", ".join(
        str(m.interface_id) for m in sorted(cat.mixins.values(), key=lambda m: m.interface_id)))
    c.append("const int kCatalogueMixinCount = %d;" % len(cat.mixins))
    c.append("")
    c.append("}  // namespace QoroSnowplow")
    c.append("")
    return "\n".join(c)


FIELD_KIND_NAMES = {
    "string": "kFieldString", "enum": "kFieldEnum", "bool": "kFieldBool", "integer": "kFieldInteger",
    "number": "kFieldNumber", "string_list": "kFieldStringList", "number_list": "kFieldNumberList",
    "integer_list": "kFieldIntegerList",
}


def emit_fields(cat):
    """The fields of every built record (its mixin's, then its own), with thunks that set a field
    null or give its enum setter a number, for the tests that fill every record."""
    c = [HEADER_BANNER, '#include "core/QoroSnowplowCatalogueInfo.h"', ""]
    for m in sorted(cat.mixins.values(), key=lambda m: m.name):
        c.append('#include "mixins/%s.h"' % m.name)
    for r in sorted(cat.records, key=lambda r: r.object_id):
        c.append('#include "%s/%s.h"' % (r.area, r.cls))
    c += ["", "namespace QoroSnowplow {", "", "namespace {", ""]

    def thunks(iface, f):
        null = "nullptr"
        enum = "nullptr"
        if f.nullable:
            null = "[](ISnowplowObject* o) { dynamic_cast<%s*>(o)->set_%s_null(); }" % (iface, f.key)
        if f.kind == "enum":
            enum = "[](ISnowplowObject* o, int32_t v) { dynamic_cast<%s*>(o)->set_%s(static_cast<%s>(v)); }" % (
                iface, f.key, f.enum_type)
        return null, enum

    def entry(iface, f):
        null, enum = thunks(iface, f)
        return "    {%s, %s, %s, %d, %s, %s}," % (
            cstr(f.key), FIELD_KIND_NAMES[f.kind], "true" if f.nullable else "false",
            len(f.values) if f.kind == "enum" else 0, null, enum)

    with_fields = []
    for r in sorted(cat.records, key=lambda r: r.object_id):
        own_keys = {f.key for f in r.fields}
        # A mixin field that the record shadows is reached only through the record's own setters.
        rows = [entry(r.mixin.interface, f) for f in (r.mixin.fields if r.mixin else []) if f.key not in own_keys]
        rows += [entry(r.interface, f) for f in r.fields]
        if not rows:
            continue
        with_fields.append(r)
        c.append("const CatalogueField k%s_fields[] = {" % r.cls)
        c += rows
        c.append("};")
        c.append("")
    c += ["}  // namespace", ""]
    c.append("const CatalogueRecordFields kCatalogueRecordFields[] = {")
    for r in sorted(cat.records, key=lambda r: r.object_id):
        if r in with_fields:
            c.append("    {%d, k%s_fields, sizeof(k%s_fields) / sizeof(k%s_fields[0])}," % (
                r.object_id, r.cls, r.cls, r.cls))
        else:
            c.append("    {%d, nullptr, 0}," % r.object_id)
    c.append("};")
    c.append("const int kCatalogueRecordFieldsCount = %d;" % len(cat.records))
    c.append("")
    c.append("}  // namespace QoroSnowplow")
    c.append("")
    return "\n".join(c)


def plan(cat, table):
    """Relative path -> content of every file to write."""
    files = {}
    if not cat.test_mode:
        for m in cat.mixins.values():
            h, c = emit_mixin(m)
            files["mixins/%s.h" % m.name] = h
            files["mixins/%s.cpp" % m.name] = c
    for r in cat.records:
        h, c = emit_record(r)
        files["%s/%s.h" % (r.area, r.cls)] = h
        files["%s/%s.cpp" % (r.area, r.cls)] = c
    if table:
        files["QoroSnowplowObjectID.h"] = emit_object_ids(cat)
        files["QoroSnowplowObjectTable.cpp"] = emit_table(cat)
        files["QoroSnowplowCatalogueInfo.cpp"] = emit_info(cat)
        files["QoroSnowplowCatalogueFields.cpp"] = emit_fields(cat)
    return files


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return False
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(content)
    os.replace(tmp, path)
    return True


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--schema-dir", required=True)
    ap.add_argument("--records-dir")
    ap.add_argument("--no-table", action="store_true")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--list", metavar="OUT")
    ap.add_argument("--out")
    args = ap.parse_args()
    test_mode = args.records_dir is not None
    try:
        cat = Catalogue(args.schema_dir, args.records_dir, test_mode)
    except CatalogueError as e:
        print("record catalogue error: %s" % e, file=sys.stderr)
        return 1
    table = not args.no_table
    if args.check:
        print("catalogue ok: %d mixins, %d records" % (len(cat.mixins), len(cat.records)))
        return 0
    files = plan(cat, table)
    if args.list:
        print(";".join(os.path.join(args.list, p) for p in sorted(files)))
        return 0
    if not args.out:
        ap.error("one of --check, --list or --out is needed")
    for p, content in files.items():
        write_if_changed(os.path.join(args.out, p), content)
    return 0


if __name__ == "__main__":
    sys.exit(main())
