#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/QoroSnowplowExport.h"

namespace QoroSnowplow {
class ISnowplowObject;
}

// Tagged value used for generic property access and for log-item properties.
//
// Only the member that `kind` names carries meaning. Copy assignment copies the kind and then
// only the member of the new kind, so the members of other kinds keep what they held before;
// code that reads the string member of a non-string value sees such leftovers on purpose.
class QOROSNOWPLOW_EXPORT ZLogValue {
 public:
  enum Kind : int32_t {
    kEmpty = 0,
    kBool = 1,
    kDouble = 2,
    kInt32 = 3,
    kInt64 = 4,
    kString = 5,
    kObject = 6,
    kList = 7,
  };

  union Scalar {
    bool b;
    double d;
    int32_t i32;
    int64_t i64;
  };

  ZLogValue();
  explicit ZLogValue(const std::string& text);
  // Takes ownership of `object`; the record is destroyed with the last value sharing it.
  explicit ZLogValue(QoroSnowplow::ISnowplowObject* object);
  ZLogValue(const ZLogValue& other);
  ZLogValue& operator=(const ZLogValue& other);
  ~ZLogValue();

  static ZLogValue Bool(bool v);
  static ZLogValue Double(double v);
  static ZLogValue Int32(int32_t v);
  static ZLogValue Int64(int64_t v);
  static ZLogValue String(const std::string& v) { return ZLogValue(v); }
  // An empty list (kind 7).
  static ZLogValue List();

  // Equal only when both kinds are equal and in 1..6; records compare by identity.
  bool operator==(const ZLogValue& other) const;
  bool operator!=(const ZLogValue& other) const { return !(*this == other); }

  int32_t kind;
  Scalar scalar;
  std::string str;
  std::shared_ptr<QoroSnowplow::ISnowplowObject> object;
  std::vector<ZLogValue> list;
};
