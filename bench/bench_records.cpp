// A typical event with three entities: create, fill ten fields, serialise with getJson and write
// compactly; against building and writing the same documents directly with JsonCpp.

#include <benchmark/benchmark.h>
#include <json/value.h>
#include <json/writer.h>

#include <memory>

#include "ai_studio_v2/ai_studio_v2_DeviceEntity.h"
#include "ai_studio_v2/ai_studio_v2_Interaction.h"
#include "ai_studio_v2/ai_studio_v2_ProductEntity.h"
#include "ai_studio_v2/ai_studio_v2_UserEntity.h"
#include "core/QoroSnowplowUtils.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // Json::FastWriter, the module's writer

using namespace QoroSnowplow;

namespace {

const char kContexts[] = "iglu:com.snowplowanalytics.snowplow/contexts/jsonschema/1-0-1";

void BM_RecordEventWithThreeEntities(benchmark::State& state) {
  Json::FastWriter writer;
  for (auto _ : state) {
    std::unique_ptr<ai_studio_v2_Interaction> event(new ai_studio_v2_Interaction());
    std::unique_ptr<ai_studio_v2_UserEntity> user(new ai_studio_v2_UserEntity());
    std::unique_ptr<ai_studio_v2_DeviceEntity> device(new ai_studio_v2_DeviceEntity());
    std::unique_ptr<ai_studio_v2_ProductEntity> product(new ai_studio_v2_ProductEntity());
    event->set_event_type(static_cast<e_Interaction_event_type>(1))
        ->set_feature_name(static_cast<e_Interaction_feature_name>(26))
        ->set_event_location(static_cast<e_Interaction_event_location>(12))
        ->set_event_name(static_cast<e_Interaction_event_name>(9))
        ->set_event_source(static_cast<e_Interaction_event_source>(27));
    user->set_user_id("u-1234567890")->set_account_id("a-0987654321");
    device->set_os_name(static_cast<e_DeviceV2_os_name>(1))->set_device_model("Model 7")->set_os_version("12.4.1");
    product->set_client_version("6.1.0.1234");

    Json::Value ue;
    QoroSnowplowUtils::queryJsonSerialObject(event.get())->getJson(ue);
    Json::Value co;
    co["schema"] = kContexts;
    Json::Value& list = co["data"];
    for (ISnowplowObject* e : {static_cast<ISnowplowObject*>(user.get()), static_cast<ISnowplowObject*>(device.get()),
                               static_cast<ISnowplowObject*>(product.get())}) {
      Json::Value one;
      QoroSnowplowUtils::queryJsonSerialObject(e)->getJson(one);
      list.append(std::move(one));
    }
    std::string a = writer.write(ue);
    std::string b = writer.write(co);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_RecordEventWithThreeEntities);

void AddDefaults(Json::Value& d) {
  d["when_collection_toggle_off_action"] = "disabled";
  d["sampling_config_version"] = "0.1";
  d["sampling_rate"] = 1.0;
  d["is_required_event"] = false;
  d["data_collection_flag"] = 0;
}

// The floor: the same two documents built and written with JsonCpp alone.
void BM_JsonCppSameDocuments(benchmark::State& state) {
  Json::FastWriter writer;
  for (auto _ : state) {
    Json::Value ue;
    ue["schema"] = "iglu:com.snowplowanalytics.snowplow/unstruct_event/jsonschema/1-0-0";
    Json::Value& inner = ue["data"];
    inner["schema"] = "iglu:vnd.qoro.ai_studio_v2/Interaction/jsonschema/1-0-0";
    Json::Value& d = inner["data"];
    AddDefaults(d);
    d["event_type"] = "clicked";
    d["feature_name"] = "ask_ai_wingmate";
    d["event_location"] = "ask_aco_panel";
    d["event_name"] = "enter_page";
    d["event_source"] = "channels_tab";
    Json::Value co;
    co["schema"] = kContexts;
    Json::Value& list = co["data"];
    Json::Value user;
    user["schema"] = "iglu:vnd.qoro.ai_studio_v2.entities/User/jsonschema/1-0-0";
    AddDefaults(user["data"]);
    user["data"]["user_id"] = "u-1234567890";
    user["data"]["account_id"] = "a-0987654321";
    list.append(std::move(user));
    Json::Value device;
    device["schema"] = "iglu:vnd.qoro.ai_studio_v2.entities/Device/jsonschema/1-0-0";
    AddDefaults(device["data"]);
    device["data"]["os_name"] = "mac";
    device["data"]["device_model"] = "Model 7";
    device["data"]["os_version"] = "12.4.1";
    list.append(std::move(device));
    Json::Value product;
    product["schema"] = "iglu:vnd.qoro.ai_studio_v2.entities/Product/jsonschema/1-0-0";
    AddDefaults(product["data"]);
    product["data"]["client_version"] = "6.1.0.1234";
    list.append(std::move(product));
    std::string a = writer.write(ue);
    std::string b = writer.write(co);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_JsonCppSameDocuments);

}  // namespace
