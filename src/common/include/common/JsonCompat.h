#pragma once

// The compact JSON writer and the reader the module uses, in one place. The published JsonCpp
// marks Json::FastWriter and Json::Reader deprecated; the module needs their exact output and
// leniency, so the deprecation warning is silenced here and nowhere else.

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <string>

namespace ns_qoro_telemetry {
namespace json {

// Json::FastWriter::write: compact, with the trailing line feed.
std::string FastWrite(const Json::Value& value);

// The compact writer of tracker payloads: FastWriter's text without the trailing line feed.
std::string WriteEx(const Json::Value& value);

// The JsonCpp reader a parse uses: Json::Reader (comments dropped), or a reader made by a
// Json::CharReaderBuilder with its default settings.
enum class Reader { kLegacy, kBuilder };

// The one entry for parsing a whole document. False for malformed text and for anything the
// reader throws (JsonCpp throws past 1,000 levels of nesting), so stored or received text can
// never throw out of the module; `out` is null after a failure. With `errors` given, the
// reader's messages are written there.
bool Parse(const std::string& text, Json::Value& out, Reader reader = Reader::kLegacy,
           std::string* errors = nullptr);

// Json::Value::isMember behind the test that the value is an object (isMember on a non-object
// would throw).
inline bool IsMemberWithValidFormat(const Json::Value& value, const char* key) {
  return value.isObject() && value.isMember(key);
}

}  // namespace json
}  // namespace ns_qoro_telemetry
