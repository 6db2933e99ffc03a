// A small demo of the record model: creates an interaction event with its user, device and
// product entities, fills them through their typed setters and prints their JSON.

#include <json/value.h>
#include <json/writer.h>

#include <iostream>
#include <memory>

#include "ai_studio_v2/ai_studio_v2_DeviceEntity.h"
#include "ai_studio_v2/ai_studio_v2_Interaction.h"
#include "ai_studio_v2/ai_studio_v2_ProductEntity.h"
#include "ai_studio_v2/ai_studio_v2_UserEntity.h"
#include "core/QoroSnowplowUtils.h"
#include "core/ZLogValue.h"

using namespace QoroSnowplow;

namespace {
// Builds four independent records in main and passes each to Print, which asks the record for its
// JSON serializer and writes the result to standard output. A false return from getJson only adds
// "(incomplete)" to the title; whatever was filled in is still printed, and the exit code stays 0.
void Print(const char* title, ISnowplowObject* record) {
  Json::Value out;
  bool ok = QoroSnowplowUtils::queryJsonSerialObject(record)->getJson(out);
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  std::cout << "== " << title << (ok ? "" : " (incomplete)") << "\n" << Json::writeString(builder, out) << "\n";
}
}  // namespace

int main() {
  std::unique_ptr<ai_studio_v2_Interaction> event(new ai_studio_v2_Interaction());
  // Each setter returns a pointer that the next call goes through. The casts turn plain numbers
  // into enum values, and the compiler does not check that a matching enumerator exists.
  event->set_event_type(e_Interaction_event_type_clicked)
      ->set_feature_name(e_Interaction_feature_name_ask_ai_wingmate)
      ->set_event_name(static_cast<e_Interaction_event_name>(9))
      ->set_event_location(static_cast<e_Interaction_event_location>(12))
      ->set_event_source(static_cast<e_Interaction_event_source>(27));

  std::unique_ptr<ISnowplowObject> user(QoroSnowplowUtils::createObject(ObjectID_ai_studio_v2_UserEntity));
  // The id and the cast must name the same interface, because static_cast checks nothing at run
  // time.
  static_cast<IQS_UserV2*>(user->query_interface(IQS_UserV2::kInterfaceId))->set_user_id("test-user-0001");
  std::unique_ptr<ISnowplowObject> device(QoroSnowplowUtils::createObject(ObjectID_ai_studio_v2_DeviceEntity));
  // Here the property is picked by a string, so a misspelt name would still compile.
  device->setPropertyValue("device_model", ZLogValue(std::string("demo-device")));
  std::unique_ptr<ISnowplowObject> product(QoroSnowplowUtils::createObject(ObjectID_ai_studio_v2_ProductEntity));
  product->setPropertyValue("client_version", ZLogValue(std::string("1.0.0")));

  Print("event", event.get());
  Print("user entity", user.get());
  Print("device entity", device.get());
  Print("product entity", product.get());
  return 0;
}
