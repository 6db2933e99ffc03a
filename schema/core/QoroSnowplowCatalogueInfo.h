#pragma once

#include <cstdint>

namespace QoroSnowplow {

// The identity of every record built into the module, as the catalogue states it. The tests
// compare what each factory makes against it.
struct CatalogueRecordInfo {
  int32_t object_id;
  const char* class_name;
  bool is_event;
  const char* schema_uri;
  int32_t interface_id;
  int32_t mixin_interface_id;  // 0 for a record without mixin
  const char* data_type;
};

class ISnowplowObject;

enum CatalogueFieldKind : int32_t {
  kFieldString,
  kFieldEnum,
  kFieldBool,
  kFieldInteger,
  kFieldNumber,
  kFieldStringList,
  kFieldNumberList,
  kFieldIntegerList,
};

// One field of a record (its mixin's or its own), with the setters that no generic access
// reaches: the null setter and the enum setter given a number.
struct CatalogueField {
  const char* key;
  CatalogueFieldKind kind;
  bool nullable;
  int32_t enum_count;                           // N of an enum field, else 0
  void (*set_null)(ISnowplowObject*);           // null for a field that is not nullable
  void (*set_enum)(ISnowplowObject*, int32_t);  // null for a field that is not an enum
};

struct CatalogueRecordFields {
  int32_t object_id;
  const CatalogueField* fields;
  int32_t count;
};

extern const CatalogueRecordInfo kCatalogueRecords[];
extern const int kCatalogueRecordCount;
extern const int32_t kCatalogueMixinInterfaceIds[];
extern const int kCatalogueMixinCount;
// In ObjectID order, one entry per built record (compiled into the tests that need it).
extern const CatalogueRecordFields kCatalogueRecordFields[];
extern const int kCatalogueRecordFieldsCount;

}  // namespace QoroSnowplow
