// The records' text writer against the JsonCpp path: for every record of the factory table,
// filled from a seeded random table, writeJsonText gives byte for byte the text JsonCpp's
// compact writers give for getJson's value, with the same result; nested once, it gives what
// JsonCpp writes for that text as a string.

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "application_performance/application_performance_MetricsHistogram.h"
#include "core/BaseObject.h"
#include "core/JsonText.h"
#include "core/QoroSnowplowCatalogueInfo.h"
#include "core/QoroSnowplowUtils.h"
#include "tricky_strings.h"
#include "web_client_v2/web_client_v2_DeviceEntity.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // Json::FastWriter, the module's writer

using namespace QoroSnowplow;

namespace {

// Json::FastWriter::write, without its line feed.
std::string FastText(const Json::Value& value) {
  Json::FastWriter writer;
  std::string text = writer.write(value);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string StreamText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

struct Written {
  std::string text;
  bool ok;
};

Written TextOf(ISnowplowObject* record, bool nested = false) {
  auto* base = dynamic_cast<BaseObject<ISnowplowObject>*>(QoroSnowplowUtils::queryJsonSerialObject(record));
  EXPECT_NE(base, nullptr);
  Written w{std::string(), false};
  if (base == nullptr) return w;
  JsonText text(w.text);
  if (nested) text.BeginNested();
  w.ok = base->writeJsonText(text);
  if (nested) {
    text.LineFeed();
    text.EndNested();
  }
  text.Finish();
  return w;
}

// Compares the text writer with the JsonCpp path for one record as it is now.
void ExpectSameText(ISnowplowObject* record, const std::string& what) {
  Json::Value json;
  const bool ok = QoroSnowplowUtils::queryJsonSerialObject(record)->getJson(json);
  const std::string expected = FastText(json);
  const Written written = TextOf(record);
  ASSERT_EQ(written.text, expected) << what;
  EXPECT_EQ(written.ok, ok) << what;
  EXPECT_EQ(StreamText(json), expected) << what;
  // As a tracker parameter: the document with FastWriter's line feed, as a JSON string.
  Json::FastWriter writer;
  EXPECT_EQ(TextOf(record, /*nested=*/true).text, FastText(Json::Value(writer.write(json)))) << what;
}

// A seeded table of values: the tricky strings, random bytes, numbers at the edges.
class RandomTable {
 public:
  explicit RandomTable(uint64_t seed) : rng_(seed), strings_(qoro_test::TrickyStrings()) {}

  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }

  std::string String() {
    switch (Pick(4)) {
      case 0:
      case 1:
        return strings_[static_cast<size_t>(Pick(static_cast<int>(strings_.size())))];
      case 2: {
        std::string s(static_cast<size_t>(Pick(24)), '\0');
        for (char& c : s) c = static_cast<char>(rng_());
        return s;
      }
      default: {
        // Long text, mostly ASCII with a few bytes of every kind.
        std::string s;
        const int n = 200 + Pick(3000);
        for (int i = 0; i < n; ++i) s.push_back(Pick(20) == 0 ? static_cast<char>(rng_()) : static_cast<char>('a' + Pick(26)));
        return s;
      }
    }
  }

  double Double() {
    static const double kEdges[] = {0.0,
                                    -0.0,
                                    1.0,
                                    -1.0,
                                    0.1,
                                    1.0 / 3.0,
                                    2.5,
                                    1e300,
                                    -1e300,
                                    1e-300,
                                    5e-324,
                                    1e22,
                                    1e21,
                                    1e17,
                                    1e16,
                                    9007199254740993.0,
                                    123456789.12345679,
                                    1e-5,
                                    std::numeric_limits<double>::max(),
                                    std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity()};
    switch (Pick(3)) {
      case 0:
        return kEdges[Pick(sizeof(kEdges) / sizeof(kEdges[0]))];
      case 1: {
        const uint64_t bits = rng_();
        double d;
        std::memcpy(&d, &bits, sizeof(d));
        return d;
      }
      default:
        return static_cast<double>(static_cast<int64_t>(rng_() % 2000001) - 1000000) / 1000.0;
    }
  }

  int32_t Int32() {
    static const int32_t kEdges[] = {0, -1, 1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    return Pick(2) ? kEdges[Pick(5)] : static_cast<int32_t>(rng_());
  }

  int64_t Int64() {
    static const int64_t kEdges[] = {0, -1, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                                     9007199254740993LL, -9007199254740993LL, 4294967296LL};
    return Pick(2) ? kEdges[Pick(7)] : static_cast<int64_t>(rng_());
  }

  // A number in one of the three widths.
  ZLogValue Number() {
    switch (Pick(3)) {
      case 0: return ZLogValue::Double(Double());
      case 1: return ZLogValue::Int32(Int32());
      default: return ZLogValue::Int64(Int64());
    }
  }

  // A list value: empty, or up to a long list of every element kind (records, empty values and
  // nested lists are left out of the JSON), or now and then a value that is not a list.
  ZLogValue List() {
    if (Pick(8) == 0) return ZLogValue(String());  // not a list: written as null, result false
    ZLogValue list = ZLogValue::List();
    const int n = Pick(4) == 0 ? 0 : (Pick(4) == 0 ? 200 : Pick(6));
    for (int i = 0; i < n; ++i) {
      switch (Pick(8)) {
        case 0: list.list.push_back(ZLogValue::Bool(Pick(2) == 1)); break;
        case 1: list.list.push_back(ZLogValue::Double(Double())); break;
        case 2: list.list.push_back(ZLogValue::Int32(Int32())); break;
        case 3: list.list.push_back(ZLogValue::Int64(Int64())); break;
        case 4: list.list.push_back(ZLogValue()); break;
        case 5: list.list.push_back(ZLogValue::List()); break;
        default: list.list.push_back(ZLogValue(String())); break;
      }
    }
    return list;
  }

 private:
  std::mt19937_64 rng_;
  std::vector<std::string> strings_;
};

// Fills one field: unset (left alone), null, a value by name, or an enum number inside and
// outside its range.
void FillField(ISnowplowObject* record, const CatalogueField& field, RandomTable& table) {
  const int action = table.Pick(6);
  if (action == 0) return;
  if (action == 1 && field.set_null != nullptr) {
    field.set_null(record);
    return;
  }
  if (action == 2 && field.set_enum != nullptr) {
    field.set_enum(record, table.Pick(field.enum_count + 5) - 2);  // -2 .. N+2
    return;
  }
  switch (field.kind) {
    case kFieldString:
    case kFieldEnum:
      record->setPropertyValue(field.key, ZLogValue(table.String()));
      break;
    case kFieldBool:
      record->setPropertyValue(field.key, ZLogValue::Bool(table.Pick(2) == 1));
      break;
    case kFieldInteger:
      record->setPropertyValue(field.key, ZLogValue::Int64(table.Int64()));
      break;
    case kFieldNumber:
      record->setPropertyValue(field.key, table.Number());
      break;
    case kFieldStringList:
    case kFieldNumberList:
    case kFieldIntegerList:
      record->setPropertyValue(field.key, table.List());
      break;
  }
}

// The five built-in properties, the toggle-off action given numbers inside and outside 1..4.
void FillBuiltIns(ISnowplowObject* record, RandomTable& table) {
  if (table.Pick(2)) {
    record->set_when_collection_toggle_off_action(
        static_cast<e_QoroSnowplowObject_when_collection_toggle_off_action>(table.Pick(7) - 1));
  } else if (table.Pick(2)) {
    record->set_when_collection_toggle_off_action(table.String());
  }
  if (table.Pick(2)) record->set_sampling_config_version(table.String());
  if (table.Pick(2)) record->setPropertyValue("sampling_rate", table.Number());
  if (table.Pick(2)) record->set_is_required_event(table.Pick(2) == 1);
  if (table.Pick(2)) record->setPropertyValue("data_collection_flag", table.Number());
}

TEST(JsonText, EveryRecordFilledAtRandomWritesTheJsonCppText) {
  ASSERT_EQ(kCatalogueRecordFieldsCount, kObjectIDCount);
  constexpr int kRounds = 6;
  for (int32_t id = 1; id <= kObjectIDCount; ++id) {
    const ObjectFactory& factory = g_QoroSnowplow_Object_Create_Map[id - 1];
    ASSERT_TRUE(factory.create != nullptr && factory.create2 != nullptr) << id;
    const CatalogueRecordFields& fields = kCatalogueRecordFields[id - 1];
    ASSERT_EQ(fields.object_id, id);
    RandomTable table(0x5eed0000u + static_cast<uint64_t>(id));
    for (int round = 0; round < kRounds; ++round) {
      std::unique_ptr<ISnowplowObject> record(round % 2 ? factory.create() : factory.create2());
      ASSERT_NE(record, nullptr) << id;
      const std::string what = record->getSchemaUri() + " round " + std::to_string(round);
      // Round 0 is the fresh record; the others fill a random share of the fields.
      if (round > 0) {
        FillBuiltIns(record.get(), table);
        for (int32_t i = 0; i < fields.count; ++i) FillField(record.get(), fields.fields[i], table);
      }
      ExpectSameText(record.get(), what);
      if (HasFatalFailure()) return;
      // Every field null where it can be, then every field set.
      if (round == kRounds - 1) {
        for (int32_t i = 0; i < fields.count; ++i) {
          if (fields.fields[i].set_null != nullptr) fields.fields[i].set_null(record.get());
        }
        ExpectSameText(record.get(), what + " all null");
        for (int32_t i = 0; i < fields.count; ++i) {
          const CatalogueField& f = fields.fields[i];
          if (f.kind == kFieldString || f.kind == kFieldEnum) record->setPropertyValue(f.key, ZLogValue(table.String()));
        }
        ExpectSameText(record.get(), what + " strings set");
      }
    }
  }
}

// A number of no valid kind is left out and fails both paths alike.
TEST(JsonText, NumberOfNoKind) {
  application_performance_MetricsHistogram record;
  _NumberValue none;
  record.set_metrics_time(none);
  ExpectSameText(&record, "number of no kind");
  EXPECT_FALSE(TextOf(&record).ok);
}

// A record field that shadows its mixin's field under the same key: the key shows the
// record's value when it has one, the mixin's otherwise.
TEST(JsonText, ShadowedMixinField) {
  // setPropertyValue asks the mixin first, so it reaches the mixin's field; the typed setters
  // are the record's.
  for (int mixin = 0; mixin < 2; ++mixin) {
    for (int own = 0; own < 3; ++own) {
      web_client_v2_DeviceEntity record;
      if (mixin == 1) record.setPropertyValue("os_version", ZLogValue(std::string("mixin's")));
      if (own == 1) record.set_os_version("own \"value\"");
      if (own == 2) record.set_os_version_null();
      ExpectSameText(&record, "mixin " + std::to_string(mixin) + " own " + std::to_string(own));
    }
  }
}

// Any JsonCpp value, as FastWriter writes it: the fallback for records of other
// implementations.
TEST(JsonText, AnyJsonCppValue) {
  RandomTable table(7);
  for (int i = 0; i < 200; ++i) {
    Json::Value value(Json::objectValue);
    value["z"] = table.Double();
    value["a"] = Json::Value(static_cast<Json::Int64>(table.Int64()));
    value["u"] = Json::Value(static_cast<Json::UInt64>(table.Int64()));
    value[table.String()] = table.String();
    value["list"].append(Json::Value());
    value["list"].append(true);
    value["empty_list"] = Json::Value(Json::arrayValue);
    value["empty_object"] = Json::Value(Json::objectValue);
    std::string out;
    JsonText text(out);
    text.Value(value);
    text.Finish();
    ASSERT_EQ(out, FastText(value));
  }
}

}  // namespace
