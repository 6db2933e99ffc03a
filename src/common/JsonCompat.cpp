/*
 * Converts between JSON text and Json::Value with JsonCpp, letting the caller pick the legacy or
 * the builder-made reader and turning exceptions thrown while parsing into a false result.
 */
#include "common/JsonCompat.h"

#include <exception>
#include <memory>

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
  // FastWriter ends its text with a newline; only that one character goes, so "{}\n" becomes "{}".
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

bool Parse(const std::string& text, Json::Value& out, Reader reader, std::string* errors) {
  bool parsed = false;
  try {
    if (reader == Reader::kLegacy) {
      Json::Reader legacy;
      parsed = legacy.parse(text, out, false);
      if (!parsed && errors != nullptr) *errors = legacy.getFormattedErrorMessages();
    } else {
      std::unique_ptr<Json::CharReader> built(Json::CharReaderBuilder().newCharReader());
      parsed = built->parse(text.data(), text.data() + text.size(), &out, errors);
    }
  } catch (const std::exception& e) {
    if (errors != nullptr) *errors = e.what();
    parsed = false;
  } catch (...) {
    // An exception of unknown type carries no text, so an older message is not left to pass for
    // this failure.
    if (errors != nullptr) errors->clear();
    parsed = false;
  }
  // A failed parse may have filled part of the value; callers get null instead, and whatever out
  // held before is lost.
  if (!parsed) out = Json::Value();
  return parsed;
}

}  // namespace json
}  // namespace ns_qoro_telemetry

#pragma GCC diagnostic pop
