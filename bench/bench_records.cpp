// A typical event with three entities: create, fill ten fields, serialise with getJson and write
// compactly, or write them with the records' text writer; against building and writing the same
// documents directly with JsonCpp.

#include <benchmark/benchmark.h>
#include <json/value.h>
#include <json/writer.h>

#include <memory>

#include "ai_studio_v2/ai_studio_v2_DeviceEntity.h"
#include "ai_studio_v2/ai_studio_v2_Interaction.h"
#include "ai_studio_v2/ai_studio_v2_ProductEntity.h"
#include "ai_studio_v2/ai_studio_v2_UserEntity.h"
#include "core/JsonText.h"
#include "core/QoroSnowplowUtils.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // Json::FastWriter, the module's writer

using namespace QoroSnowplow;

namespace {

// An array, not a pointer, so that sizeof gives the length of the text plus its terminator; the
// text writer below relies on that.
const char kContexts[] = "iglu:com.snowplowanalytics.snowplow/contexts/jsonschema/1-0-1";

// The four records of a typical event, created and filled (ten fields).
struct TypicalRecords {
  // The records are allocated here and owned by the unique_ptr members, so each one is freed when
  // the struct goes out of scope.
  TypicalRecords() : event(new ai_studio_v2_Interaction()), user(new ai_studio_v2_UserEntity()),
                     device(new ai_studio_v2_DeviceEntity()), product(new ai_studio_v2_ProductEntity()) {
    // The enumerators are picked by number. BM_JsonCppSameDocuments spells the matching values out
    // as strings, so a change to a value here has to be repeated there, or the benchmarks no
    // longer compare the same documents.
    event->set_event_type(static_cast<e_Interaction_event_type>(1))
        ->set_feature_name(static_cast<e_Interaction_feature_name>(26))
        ->set_event_location(static_cast<e_Interaction_event_location>(12))
        ->set_event_name(static_cast<e_Interaction_event_name>(9))
        ->set_event_source(static_cast<e_Interaction_event_source>(27));
    user->set_user_id("u-1234567890")->set_account_id("a-0987654321");
    device->set_os_name(static_cast<e_DeviceV2_os_name>(1))->set_device_model("Model 7")->set_os_version("12.4.1");
    product->set_client_version("6.1.0.1234");
  }
  std::unique_ptr<ai_studio_v2_Interaction> event;
  std::unique_ptr<ai_studio_v2_UserEntity> user;
  std::unique_ptr<ai_studio_v2_DeviceEntity> device;
  std::unique_ptr<ai_studio_v2_ProductEntity> product;
};

// getJson into Json::Value trees, written with Json::FastWriter: the JsonCpp path.
void BM_RecordEventWithThreeEntities(benchmark::State& state) {
  Json::FastWriter writer;
  for (auto _ : state) {
    // Built inside the timed loop: allocating, filling and freeing the records counts towards each
    // iteration.
    TypicalRecords records;
    Json::Value ue;
    QoroSnowplowUtils::queryJsonSerialObject(records.event.get())->getJson(ue);
    Json::Value co;
    co["schema"] = kContexts;
    // A reference into co, so the appends below fill the document in place. The member starts as
    // null and becomes an array on the first append.
    Json::Value& list = co["data"];
    // The casts give the braced list a single element type, which the three different record
    // pointers would not. The order user, device, product is the same in all three benchmarks.
    for (ISnowplowObject* e : {static_cast<ISnowplowObject*>(records.user.get()),
                               static_cast<ISnowplowObject*>(records.device.get()),
                               static_cast<ISnowplowObject*>(records.product.get())}) {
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

// The same two texts written by the records themselves (writeJsonText).
void BM_RecordEventWithThreeEntitiesText(benchmark::State& state) {
  for (auto _ : state) {
    TypicalRecords records;
    std::string a;
    // The writer is bound to the string, which is declared first and therefore outlives it.
    JsonText ue(a);
    records.event->writeJsonText(ue);
    // Json::FastWriter ends a document with a line feed by default, so one is added here to match
    // its text.
    ue.LineFeed();
    std::string b;
    JsonText co(b);
    co.BeginSelfDescribing();
    // Brackets and commas are written by hand, so another entity needs its own separating comma.
    co.Char('[');
    records.user->writeJsonText(co);
    co.Char(',');
    records.device->writeJsonText(co);
    co.Char(',');
    records.product->writeJsonText(co);
    co.Char(']');
    // The schema is passed after the data, in line with JsonCpp's sorted member order, where
    // "data" precedes "schema". The - 1 leaves out the terminating null.
    co.EndSelfDescribing(kContexts, sizeof(kContexts) - 1);
    co.LineFeed();
    // Both writers are finished before their strings are handed on as results.
    ue.Finish();
    co.Finish();
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_RecordEventWithThreeEntitiesText);

// Adds the five members shared by all four data objects: the event ends up with 5 + 5 = 10, the
// user with 7, the device with 8 and the product with 6. The value passed in must be null or an
// object; null becomes an object on the first assignment.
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
    // References into ue: what is set through inner and d lands in the document itself, without
    // copying a subtree.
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
    // The lookup creates the "data" member, and the later lookups find that same member, so the
    // defaults stay beside the user's own fields.
    AddDefaults(user["data"]);
    user["data"]["user_id"] = "u-1234567890";
    user["data"]["account_id"] = "a-0987654321";
    // Moving hands the tree over without a deep copy; user is not read afterwards.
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
