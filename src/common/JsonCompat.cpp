#include "common/JsonCompat.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace ns_qoro_telemetry {
namespace json {

std::string FastWrite(const Json::Value& value) {
  Json::FastWriter writer;
  return writer.write(value);
}

std::string WriteEx(const Json::Value& value) {
  Json::FastWriter writer;
  std::string text = writer.write(value);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool Parse(const std::string& text, Json::Value& out) {
  Json::Reader reader;
  return reader.parse(text, out, false);
}

}  // namespace json
}  // namespace ns_qoro_telemetry

#pragma GCC diagnostic pop
