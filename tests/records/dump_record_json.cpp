// Writes the JSON of every built record, one compact document per line, so that the validator
// can check the envelopes against the public Snowplow schemas.

#include <json/value.h>
#include <json/writer.h>

#include <iostream>
#include <memory>

#include "core/QoroSnowplowUtils.h"

using namespace QoroSnowplow;

int main() {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  for (int32_t id = 1; id <= kObjectIDCount; ++id) {
    std::unique_ptr<ISnowplowObject> rec(QoroSnowplowUtils::createObject(static_cast<ObjectID>(id)));
    if (!rec) continue;
    rec->set_sampling_rate(0.5)->set_is_required_event(true);
    Json::Value out;
    QoroSnowplowUtils::queryJsonSerialObject(rec.get())->getJson(out);
    writer->write(out, &std::cout);
    std::cout << '\n';
  }
  return 0;
}
