#pragma once

// Field records of the analytics records and the rules that every record, mixin and built-in
// property applies to them. Generated record code is a thin layer over these helpers.

#include <json/value.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/ISnowplowObject.h"
#include "core/JsonText.h"
#include "core/QoroSnowplowExport.h"
#include "core/ZLogValue.h"

namespace QoroSnowplow {

// Common part of a field record. A field is unset (has_value false), null (has_value and
// is_null) or set (has_value, not is_null). A nullable field starts with is_null raised; a field
// that is not nullable never raises it.
struct FieldHeader {
  FieldHeader(const char* key, bool nullable) : has_value(false), is_null(nullable), name(key) {}
  bool has_value;
  bool is_null;
  const char* name;  // the JSON key and property name; a static string

  bool matches(const std::string& key) const { return key == name; }
  void mark_set() {
    has_value = true;
    is_null = false;
  }
  void mark_null() {
    has_value = true;
    is_null = true;
  }
};

struct StringField : FieldHeader {
  static constexpr int32_t kType = kPropertyString;
  using FieldHeader::FieldHeader;
  std::string value;
};

struct EnumField : FieldHeader {
  static constexpr int32_t kType = kPropertyString;
  using FieldHeader::FieldHeader;
  int32_t number = 0;  // the last number given to the enum setter
  std::string value;   // the text written to JSON
};

struct NumberField : FieldHeader {
  static constexpr int32_t kType = kPropertyNumber;
  using FieldHeader::FieldHeader;
  _NumberValue value;
};

struct IntegerField : FieldHeader {
  static constexpr int32_t kType = kPropertyNumber;
  using FieldHeader::FieldHeader;
  int64_t value = 0;
};

struct BoolField : FieldHeader {
  static constexpr int32_t kType = kPropertyBool;
  using FieldHeader::FieldHeader;
  bool value = false;
};

struct ListField : FieldHeader {
  static constexpr int32_t kType = kPropertyList;
  using FieldHeader::FieldHeader;
  ZLogValue value;  // empty until the first append, then a list (kind 7)
};

namespace field {

// --- Typed setters -------------------------------------------------------------------------

inline void set(StringField& f, const std::string& v) {
  f.value = v;
  f.mark_set();
}
inline void set(EnumField& f, const std::string& v) {
  f.value = v;
  f.mark_set();
}
inline void set(BoolField& f, bool v) {
  f.value = v;
  f.mark_set();
}
inline void set(IntegerField& f, long long v) {
  f.value = v;
  f.mark_set();
}
// JSON has no NaN or infinity: a writer would give null (which a number field's schema refuses)
// or a number no reader takes back. A double that is not finite leaves the field, or the list,
// as it was; every finite value is stored and written as before.
inline void set(NumberField& f, double v) {
  if (!std::isfinite(v)) return;
  f.value = _NumberValue::Double(v);
  f.mark_set();
}
inline void set(NumberField& f, int v) {
  f.value = _NumberValue::Int32(v);
  f.mark_set();
}
inline void set(NumberField& f, long long v) {
  f.value = _NumberValue::Int64(v);
  f.mark_set();
}
inline void set(NumberField& f, const _NumberValue& v) {
  if (v.kind == _NumberValue::kDouble && !std::isfinite(v.value.d)) return;
  f.value = v;
  f.mark_set();
}

inline void append(ListField& f, const ZLogValue& element) {
  if (f.value.kind != ZLogValue::kList) f.value.kind = ZLogValue::kList;
  f.value.list.push_back(element);
  f.mark_set();
}
inline void append(ListField& f, const std::string& v) { append(f, ZLogValue(v)); }
inline void append(ListField& f, double v) {
  if (std::isfinite(v)) append(f, ZLogValue::Double(v));
}
inline void append(ListField& f, int v) { append(f, ZLogValue::Int32(v)); }
inline void append(ListField& f, long long v) { append(f, ZLogValue::Int64(v)); }

// Enum number setter: 1..count select a text, anything else clears the field. The number is
// stored first in every case. For a nullable field the caller turns count + 1 into its virtual
// null setter before coming here.
inline void set_enum(EnumField& f, int32_t v, const char* const* table, int32_t count) {
  f.number = v;
  if (v >= 1 && v <= count) {
    f.value = table[v];
    f.mark_set();
  } else {
    f.has_value = false;
  }
}

// --- Generic access by name ------------------------------------------------------------------

// Strings and enums take the string member of the value, whatever its kind.
inline void set_from_value(StringField& f, const ZLogValue& v) { set(f, v.str); }
inline void set_from_value(EnumField& f, const ZLogValue& v) { set(f, v.str); }

// Numbers take int64, int32 and double values by their own width; other kinds are ignored.
inline void set_from_value(NumberField& f, const ZLogValue& v) {
  switch (v.kind) {
    case ZLogValue::kInt64:
      set(f, static_cast<long long>(v.scalar.i64));
      break;
    case ZLogValue::kInt32:
      set(f, static_cast<int>(v.scalar.i32));
      break;
    case ZLogValue::kDouble:
      set(f, v.scalar.d);
      break;
    default:
      break;
  }
}

// Integers take int64 values and widen int32 values; other kinds are ignored.
inline void set_from_value(IntegerField& f, const ZLogValue& v) {
  if (v.kind == ZLogValue::kInt64) {
    set(f, static_cast<long long>(v.scalar.i64));
  } else if (v.kind == ZLogValue::kInt32) {
    set(f, static_cast<long long>(v.scalar.i32));
  }
}

// Bools take bool values only.
inline void set_from_value(BoolField& f, const ZLogValue& v) {
  if (v.kind == ZLogValue::kBool) set(f, v.scalar.b);
}

// The deepest list value a list property takes by name: 64 levels, a list being one level and a
// list inside it the next. The records write one level (nested lists are skipped), so no real
// record needs more; the bound is there because copying a value recurses once per level, and a
// value nested many thousands of levels deep would run the stack out.
constexpr size_t kMaxListValueDepth = 64;

// Whether `value` nests lists (kind 7 in kind 7) no deeper than `max_depth` levels. Only lists of
// kind 7 count: they are what a copy descends into. Walks with a stack of its own, at most
// max_depth + 1 frames, so a deep value is judged without recursion. Exported, like the two
// writers below: the inline field code in the record headers calls them from outside the module.
QOROSNOWPLOW_EXPORT bool within_list_depth(const ZLogValue& value, size_t max_depth);

// Lists take the whole value, whatever its kind (a non-list is written as null later). A list
// nested deeper than kMaxListValueDepth is refused before it is copied: the field stays as it
// was.
inline void set_from_value(ListField& f, const ZLogValue& v) {
  if (!within_list_depth(v, kMaxListValueDepth)) return;
  f.value = v;
  f.mark_set();
}

// queryPropertyValue: false for an unset field; otherwise `out` is assigned the value (the
// null flag is not consulted, so a null field answers what it held before).
inline bool query_value(const StringField& f, ZLogValue& out) {
  if (!f.has_value) return false;
  out = ZLogValue(f.value);
  return true;
}
inline bool query_value(const EnumField& f, ZLogValue& out) {
  if (!f.has_value) return false;
  out = ZLogValue(f.value);
  return true;
}
inline bool query_value(const BoolField& f, ZLogValue& out) {
  if (!f.has_value) return false;
  out = ZLogValue::Bool(f.value);
  return true;
}
inline bool query_value(const IntegerField& f, ZLogValue& out) {
  if (!f.has_value) return false;
  out = ZLogValue::Int64(f.value);
  return true;
}
inline bool query_value(const NumberField& f, ZLogValue& out) {
  if (!f.has_value) return false;
  switch (f.value.kind) {
    case _NumberValue::kInt32:
      out = ZLogValue::Int32(f.value.value.i32);
      break;
    case _NumberValue::kInt64:
      out = ZLogValue::Int64(f.value.value.i64);
      break;
    case _NumberValue::kDouble:
      out = ZLogValue::Double(f.value.value.d);
      break;
    default:
      break;  // a number of no valid kind leaves `out` untouched
  }
  return true;
}
inline bool query_value(const ListField& f, ZLogValue& out) {
  if (!f.has_value) return false;
  out = f.value;
  return true;
}

// The string-list query of a list field: the string member of every element, whether or not
// the field has a value.
inline void query_strings(const ListField& f, std::vector<std::string>& out) {
  if (f.value.kind != ZLogValue::kList) return;
  for (const ZLogValue& e : f.value.list) out.push_back(e.kind == ZLogValue::kString ? e.str : std::string());
}

// --- JSON --------------------------------------------------------------------------------------

QOROSNOWPLOW_EXPORT bool write_number(Json::Value& object, const char* key, const _NumberValue& value);
QOROSNOWPLOW_EXPORT bool write_list(Json::Value& array, const ZLogValue& value);

// Each writer leaves unset fields out and writes null for a null field. The result is false only
// when a number of no valid kind or a list value that is not a list could not be written.
inline bool write_json(Json::Value& data, const StringField& f) {
  if (!f.has_value) return true;
  if (f.is_null) {
    data[f.name] = Json::Value(Json::nullValue);
  } else {
    data[f.name] = Json::Value(f.value.c_str());  // up to the first NUL byte
  }
  return true;
}
inline bool write_json(Json::Value& data, const EnumField& f) {
  if (!f.has_value) return true;
  if (f.is_null) {
    data[f.name] = Json::Value(Json::nullValue);
  } else {
    data[f.name] = Json::Value(f.value.c_str());
  }
  return true;
}
inline bool write_json(Json::Value& data, const BoolField& f) {
  if (!f.has_value) return true;
  data[f.name] = f.is_null ? Json::Value(Json::nullValue) : Json::Value(f.value);
  return true;
}
inline bool write_json(Json::Value& data, const IntegerField& f) {
  if (!f.has_value) return true;
  data[f.name] = f.is_null ? Json::Value(Json::nullValue) : Json::Value(static_cast<Json::Int64>(f.value));
  return true;
}
inline bool write_json(Json::Value& data, const NumberField& f) {
  if (!f.has_value) return true;
  if (f.is_null) {
    data[f.name] = Json::Value(Json::nullValue);
    return true;
  }
  return write_number(data, f.name, f.value);
}
inline bool write_json(Json::Value& data, const ListField& f) {
  if (!f.has_value) return true;
  if (f.is_null) {
    data[f.name] = Json::Value(Json::nullValue);
    return true;
  }
  // A list without elements stays null; a value that is not a list is written as null too.
  Json::Value array;
  bool ok = write_list(array, f.value);
  data[f.name] = std::move(array);
  return ok;
}

// --- JSON text ---------------------------------------------------------------------------------
// The same JSON written straight as text (JsonText): what write_json puts into a Json::Value,
// as the compact writer writes it, and the same result.

inline bool has_number_kind(const _NumberValue& v) {
  return v.kind == _NumberValue::kInt32 || v.kind == _NumberValue::kInt64 || v.kind == _NumberValue::kDouble;
}

// What write_json answers for the field.
template <class F>
inline bool write_result(const F&) {
  return true;
}
inline bool write_result(const NumberField& f) { return !f.has_value || f.is_null || has_number_kind(f.value); }
inline bool write_result(const ListField& f) { return !f.has_value || f.is_null || f.value.kind == ZLogValue::kList; }

// Whether write_json puts the key into the object.
template <class F>
inline bool writes(const F& f) {
  return f.has_value;
}
inline bool writes(const NumberField& f) { return f.has_value && (f.is_null || has_number_kind(f.value)); }

inline void write_text_number(JsonText& text, const _NumberValue& v) {
  switch (v.kind) {
    case _NumberValue::kInt32: text.Int(v.value.i32); break;
    case _NumberValue::kInt64: text.Int(v.value.i64); break;
    default: text.Real(v.value.d); break;
  }
}

// A list value as write_list leaves it: an array of the bool, number and string elements, null
// when there is none or the value is not a list. False for a value that is not a list.
inline bool write_text_list(JsonText& text, const ZLogValue& value) {
  if (value.kind != ZLogValue::kList) {
    text.Null();
    return false;
  }
  bool any = false;
  for (const ZLogValue& e : value.list) {
    if (e.kind < ZLogValue::kBool || e.kind > ZLogValue::kString) continue;  // empty, records, lists
    text.Char(any ? ',' : '[');
    any = true;
    switch (e.kind) {
      case ZLogValue::kBool: text.Bool(e.scalar.b); break;
      case ZLogValue::kDouble: text.Real(e.scalar.d); break;
      case ZLogValue::kInt32: text.Int(e.scalar.i32); break;
      case ZLogValue::kInt64: text.Int(e.scalar.i64); break;
      default: text.CString(e.str.data(), e.str.size()); break;
    }
  }
  if (any) {
    text.Char(']');
  } else {
    text.Null();
  }
  return true;
}

// The value of a field that is set and not null; false when it could not be written as it is.
inline bool write_text_value(JsonText& text, const StringField& f) {
  text.CString(f.value.data(), f.value.size());
  return true;
}
inline bool write_text_value(JsonText& text, const EnumField& f) {
  text.CString(f.value.data(), f.value.size());
  return true;
}
inline bool write_text_value(JsonText& text, const BoolField& f) {
  text.Bool(f.value);
  return true;
}
inline bool write_text_value(JsonText& text, const IntegerField& f) {
  text.Int(f.value);
  return true;
}
inline bool write_text_value(JsonText& text, const NumberField& f) {
  write_text_number(text, f.value);
  return true;
}
inline bool write_text_value(JsonText& text, const ListField& f) { return write_text_list(text, f.value); }

// One member as write_json puts it into the data object: left out when unset (or a number of
// no valid kind), null when null, else the value.
template <size_t N, class F>
inline bool write_text(JsonMembers& data, const char (&key)[N], const F& f) {
  if (!writes(f)) return write_result(f);
  JsonText& text = data.Key(key);
  if (f.is_null) {
    text.Null();
    return true;
  }
  return write_text_value(text, f);
}

// A record field that repeats a key of its mixin: the mixin's field is written first and the
// record's field over it, so the key shows the record's value when that one is written at all.
template <size_t N, class Under, class Over>
inline bool write_text_shadowed(JsonMembers& data, const char (&key)[N], const Under& under, const Over& over) {
  const bool ok = write_result(under) && write_result(over);
  if (writes(over)) {
    write_text(data, key, over);
  } else {
    write_text(data, key, under);
  }
  return ok;
}

}  // namespace field
}  // namespace QoroSnowplow
