// Every ObjectID: what both factories make matches the catalogue's identity of the record.

#include <gtest/gtest.h>
#include <json/value.h>

#include <map>
#include <memory>

#include "core/QoroSnowplowCatalogueInfo.h"
#include "core/QoroSnowplowUtils.h"
#include "record_test_util.h"

using namespace QoroSnowplow;

namespace {

using qoro_test::kUnstruct;

TEST(Sweep, EveryBuiltRecordMatchesTheCatalogue) {
  std::map<int32_t, const CatalogueRecordInfo*> built;
  for (int i = 0; i < kCatalogueRecordCount; ++i) built[kCatalogueRecords[i].object_id] = &kCatalogueRecords[i];
  ASSERT_GT(kCatalogueRecordCount, 0);

  for (int32_t id = 1; id <= kObjectIDCount; ++id) {
    auto it = built.find(id);
    std::unique_ptr<ISnowplowObject> a(QoroSnowplowUtils::createObject(static_cast<ObjectID>(id)));
    std::unique_ptr<ISnowplowObject> b(QoroSnowplowUtils::createSpObject(static_cast<ObjectID>(id)));
    if (it == built.end()) {
      EXPECT_EQ(a, nullptr) << "ObjectID " << id << " is not built yet and must answer null";
      EXPECT_EQ(b, nullptr) << id;
      continue;
    }
    const CatalogueRecordInfo& info = *it->second;
    SCOPED_TRACE(info.class_name);
    ASSERT_TRUE(a && b);
    for (ISnowplowObject* rec : {a.get(), b.get()}) {
      EXPECT_EQ(rec->getSchemaUri(), info.schema_uri);
      EXPECT_EQ(rec->get_data_type(), info.data_type);
      EXPECT_NE(rec->query_interface(info.interface_id), nullptr);
      EXPECT_EQ(rec->query_interface(-1), static_cast<void*>(rec));
      EXPECT_NE(rec->query_interface(-2), nullptr);
      if (info.mixin_interface_id) {
        EXPECT_NE(rec->query_interface(info.mixin_interface_id), nullptr);
      }
      // No other mixin's interface, and no other generation's.
      for (int m = 0; m < kCatalogueMixinCount; ++m) {
        int32_t mid = kCatalogueMixinInterfaceIds[m];
        if (mid != info.mixin_interface_id) {
          EXPECT_EQ(rec->query_interface(mid), nullptr) << "mixin id " << mid;
        }
      }
      EXPECT_EQ(rec->query_interface(0), nullptr);

      // A fresh record writes the five built-in properties only, in the right envelope.
      bool ok = false;
      Json::Value json = qoro_test::JsonOf(rec, &ok);
      EXPECT_TRUE(ok);
      Json::Value data;
      if (info.is_event) {
        EXPECT_EQ(json["schema"], kUnstruct);
        EXPECT_EQ(json["data"]["schema"], info.schema_uri);
        data = json["data"]["data"];
      } else {
        EXPECT_EQ(json["schema"], info.schema_uri);
        data = json["data"];
      }
      EXPECT_EQ(json.size(), 2u);
      EXPECT_EQ(data, qoro_test::DefaultData());
    }
  }
}

}  // namespace
