#include "core/ZLogValue.h"

#include "core/ISnowplowObject.h"

ZLogValue::ZLogValue() : kind(kEmpty) { scalar.i64 = 0; }

ZLogValue::ZLogValue(const std::string& text) : kind(kString), str(text) { scalar.i64 = 0; }

ZLogValue::ZLogValue(QoroSnowplow::ISnowplowObject* obj) : kind(kObject), object(obj) { scalar.i64 = 0; }

ZLogValue::ZLogValue(const ZLogValue& other) : kind(other.kind), scalar(other.scalar) {
  switch (kind) {
    case kList:
      list = other.list;
      break;
    case kObject:
      object = other.object;
      break;
    case kString:
      str = other.str;
      break;
    default:
      break;
  }
}

ZLogValue& ZLogValue::operator=(const ZLogValue& other) {
  if (this == &other) return *this;
  kind = other.kind;
  switch (kind) {
    case kList:
      list = other.list;
      break;
    case kObject:
      object = other.object;
      break;
    case kString:
      str = other.str;
      break;
    default:
      scalar = other.scalar;
      break;
  }
  return *this;
}

ZLogValue::~ZLogValue() {
  // Left to itself, the list would destroy its elements and each element its own list: a value
  // nested n levels deep would take n frames of the stack. When an element holds a list, the
  // lists are taken out level by level onto a work list instead, so that every value is
  // destroyed holding no nested list. Lists of scalars and records are destroyed as they are.
  if (list.empty()) return;
  bool nested = false;
  for (const ZLogValue& element : list) {
    if (!element.list.empty()) {
      nested = true;
      break;
    }
  }
  if (!nested) return;
  std::vector<std::vector<ZLogValue>> pending(1);
  pending.back().swap(list);
  while (!pending.empty()) {
    std::vector<ZLogValue> level;
    level.swap(pending.back());
    pending.pop_back();
    for (ZLogValue& element : level) {
      if (element.list.empty()) continue;
      pending.emplace_back();
      pending.back().swap(element.list);
    }
  }
}

ZLogValue ZLogValue::Bool(bool v) {
  ZLogValue z;
  z.kind = kBool;
  z.scalar.b = v;
  return z;
}

ZLogValue ZLogValue::Double(double v) {
  ZLogValue z;
  z.kind = kDouble;
  z.scalar.d = v;
  return z;
}

ZLogValue ZLogValue::Int32(int32_t v) {
  ZLogValue z;
  z.kind = kInt32;
  z.scalar.i32 = v;
  return z;
}

ZLogValue ZLogValue::Int64(int64_t v) {
  ZLogValue z;
  z.kind = kInt64;
  z.scalar.i64 = v;
  return z;
}

ZLogValue ZLogValue::List() {
  ZLogValue z;
  z.kind = kList;
  return z;
}

bool ZLogValue::operator==(const ZLogValue& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case kBool:
      return scalar.b == other.scalar.b;
    case kDouble:
      return scalar.d == other.scalar.d;
    case kInt32:
      return scalar.i32 == other.scalar.i32;
    case kInt64:
      return scalar.i64 == other.scalar.i64;
    case kString:
      return str == other.str;
    case kObject:
      return object.get() == other.object.get();
    default:
      // Empty values and lists are never equal to anything, themselves included.
      return false;
  }
}
