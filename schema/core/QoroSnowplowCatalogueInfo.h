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

extern const CatalogueRecordInfo kCatalogueRecords[];
extern const int kCatalogueRecordCount;
extern const int32_t kCatalogueMixinInterfaceIds[];
extern const int kCatalogueMixinCount;

}  // namespace QoroSnowplow
