// The record model: built-in properties, field states, the enum and value rules, ZLogValue, the
// JSON writers, interface views and the factory table.

#include <gtest/gtest.h>
#include <json/value.h>

#include <climits>
#include <limits>
#include <memory>

#include "DovEzez/DovEzez_AppErrorEntity.h"
#include "DovEzez/DovEzez_ExperimentEntity.h"
#include "application_performance/application_performance_DbEventEntity.h"
#include "application_performance/application_performance_FunctionCallEntity.h"
#include "application_performance/application_performance_MetricsHistogram.h"
#include "common_framework_v2/common_framework_v2_MtrItemEntity.h"
#include "core/BaseObject.h"
#include "core/QoroSnowplowUtils.h"
#include "core/ZLogValue.h"
#include "record_test_util.h"

using namespace QoroSnowplow;
using qoro_test::DataOf;
using qoro_test::DefaultData;
using qoro_test::JsonOf;
using qoro_test::Make;
using qoro_test::MakeNestedList;

namespace {

// A fresh record writes exactly the five built-in properties at their defaults.
TEST(BuiltInProperties, FreshRecordHasTheFiveDefaults) {
  auto rec = Make(ObjectID_application_performance_DbEventEntity);
  ASSERT_TRUE(rec);
  bool ok = false;
  EXPECT_EQ(DataOf(rec.get(), &ok), DefaultData());
  EXPECT_TRUE(ok);
  EXPECT_EQ(rec->get_when_collection_toggle_off_action(), 3);
  EXPECT_EQ(rec->get_sampling_config_version(), "0.1");
  EXPECT_FALSE(rec->get_is_required_event());
}

// The built-in enum: 1..4 select a text, 0 and out-of-range values remove the key but are kept.
TEST(BuiltInProperties, ToggleOffActionEnumRule) {
  struct Case {
    int value;
    const char* text;  // null: key absent
  } cases[] = {{1, "masked"}, {2, "unmasked"}, {4, "na"}, {0, nullptr}, {5, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) {
    auto rec = Make(ObjectID_application_performance_DbEventEntity);
    rec->set_when_collection_toggle_off_action(static_cast<e_QoroSnowplowObject_when_collection_toggle_off_action>(c.value));
    Json::Value data = DataOf(rec.get());
    if (c.text) {
      EXPECT_EQ(data["when_collection_toggle_off_action"], c.text) << c.value;
    } else {
      EXPECT_FALSE(data.isMember("when_collection_toggle_off_action")) << c.value;
    }
    EXPECT_EQ(rec->get_when_collection_toggle_off_action(), c.value);
  }
  // The string setter stores any text and leaves the number alone.
  auto rec = Make(ObjectID_application_performance_DbEventEntity);
  rec->set_when_collection_toggle_off_action(std::string("custom"));
  EXPECT_EQ(DataOf(rec.get())["when_collection_toggle_off_action"], "custom");
  EXPECT_EQ(rec->get_when_collection_toggle_off_action(), 3);
}

// Built-in number setters keep the width they were given; setPropertyValue takes only numbers.
TEST(BuiltInProperties, NumberWidthsAndGenericAccess) {
  auto rec = Make(ObjectID_application_performance_DbEventEntity);
  rec->set_sampling_rate(0.25)->set_data_collection_flag(7LL);
  Json::Value data = DataOf(rec.get());
  EXPECT_EQ(data["sampling_rate"], 0.25);
  EXPECT_EQ(data["data_collection_flag"], Json::Value(Json::Int64(7)));

  EXPECT_TRUE(rec->setPropertyValue("sampling_rate", ZLogValue(std::string("x"))));  // ignored
  EXPECT_EQ(DataOf(rec.get())["sampling_rate"], 0.25);
  EXPECT_TRUE(rec->setPropertyValue("sampling_rate", ZLogValue::Int32(3)));
  ZLogValue out;
  ASSERT_TRUE(rec->queryPropertyValue("sampling_rate", out));
  EXPECT_EQ(out.kind, ZLogValue::kInt32);
  EXPECT_EQ(out.scalar.i32, 3);

  // A string property takes the string member of a value of any kind (empty for an int32).
  EXPECT_TRUE(rec->setPropertyValue("sampling_config_version", ZLogValue::Int32(9)));
  EXPECT_EQ(rec->get_sampling_config_version(), "");

  // Bools take bool values only: a double 1.0 changes nothing.
  EXPECT_TRUE(rec->setPropertyValue("is_required_event", ZLogValue::Double(1.0)));
  EXPECT_FALSE(rec->get_is_required_event());
  EXPECT_TRUE(rec->setPropertyValue("is_required_event", ZLogValue::Bool(true)));
  EXPECT_TRUE(rec->get_is_required_event());

  EXPECT_EQ(rec->queryPropertyType("sampling_rate"), 2);
  EXPECT_EQ(rec->queryPropertyType("Sampling_rate"), 0);
  EXPECT_EQ(rec->queryPropertyType("is_required_event"), 3);
  EXPECT_FALSE(rec->setPropertyValue("no_such_key", ZLogValue::Bool(true)));
}

// A required enum (N = 5) and a nullable one (N = 3, null value 4) through every edge value.
TEST(FieldRules, EnumSetterEdges) {
  struct Case {
    int value;
    enum { kAbsent, kNull, kText } expect;
    const char* text;
  };
  const Case required[] = {{0, Case::kAbsent, nullptr}, {1, Case::kText, "shared_preferences"},
                           {5, Case::kText, "temp_db"},  {6, Case::kAbsent, nullptr},
                           {7, Case::kAbsent, nullptr},  {-1, Case::kAbsent, nullptr}};
  for (const Case& c : required) {
    application_performance_DbEventEntity rec;
    rec.set_db_type(static_cast<e_application_performance_DbEventEntity_db_type>(c.value));
    Json::Value data = DataOf(&rec);
    if (c.expect == Case::kText) {
      EXPECT_EQ(data["db_type"], c.text) << c.value;
    } else {
      EXPECT_FALSE(data.isMember("db_type")) << c.value;
    }
    EXPECT_EQ(rec.get_db_type(), c.value);
  }
  const Case nullable[] = {{0, Case::kAbsent, nullptr}, {1, Case::kText, "sp_wrong"}, {3, Case::kText, "qdata_wrong"},
                           {4, Case::kNull, nullptr},    {5, Case::kAbsent, nullptr}, {-1, Case::kAbsent, nullptr}};
  for (const Case& c : nullable) {
    application_performance_DbEventEntity rec;
    rec.set_qmdb_io_failure(static_cast<e_application_performance_DbEventEntity_qmdb_io_failure>(c.value));
    Json::Value data = DataOf(&rec);
    switch (c.expect) {
      case Case::kText:
        EXPECT_EQ(data["qmdb_io_failure"], c.text) << c.value;
        break;
      case Case::kNull:
        ASSERT_TRUE(data.isMember("qmdb_io_failure")) << c.value;
        EXPECT_TRUE(data["qmdb_io_failure"].isNull());
        break;
      case Case::kAbsent:
        EXPECT_FALSE(data.isMember("qmdb_io_failure")) << c.value;
        break;
    }
    EXPECT_EQ(rec.get_qmdb_io_failure(), c.value);
  }
  // The string setter writes any text and keeps the number.
  application_performance_DbEventEntity rec;
  rec.set_db_type(e_application_performance_DbEventEntity_db_type_file_db);
  rec.set_db_type(std::string("not_in_table"));
  EXPECT_EQ(DataOf(&rec)["db_type"], "not_in_table");
  EXPECT_EQ(rec.get_db_type(), 3);
}

// Null keeps the stored value; a later value clears the null; queries answer the old value.
TEST(FieldRules, NullStateKeepsValue) {
  application_performance_FunctionCallEntity rec;
  rec.set_error_message("boom")->set_error_message_null();
  EXPECT_TRUE(DataOf(&rec)["error_message"].isNull());
  ZLogValue out;
  ASSERT_TRUE(rec.queryPropertyValue("error_message", out));
  EXPECT_EQ(out.kind, ZLogValue::kString);
  EXPECT_EQ(out.str, "boom");
  rec.set_error_message("again");
  EXPECT_EQ(DataOf(&rec)["error_message"], "again");

  // A field that was never set answers false and leaves the output untouched.
  ZLogValue untouched = ZLogValue::Int32(42);
  EXPECT_FALSE(rec.queryPropertyValue("thread_id", untouched));
  EXPECT_EQ(untouched.scalar.i32, 42);
}

// Integer fields: 64-bit JSON; setPropertyValue takes int64, widens int32, ignores the rest.
TEST(FieldRules, IntegerFields) {
  application_performance_DbEventEntity rec;
  rec.set_key_lost_occurrences_count(4294967296LL);
  EXPECT_EQ(DataOf(&rec)["key_lost_occurrences_count"], Json::Value(Json::Int64(4294967296LL)));

  struct Case {
    ZLogValue value;
    bool stored;
    long long expect;
  } cases[] = {{ZLogValue::Int64(-5), true, -5},
               {ZLogValue::Int32(12), true, 12},
               {ZLogValue::Double(3.0), false, 0},
               {ZLogValue(std::string("7")), false, 0},
               {ZLogValue::Bool(true), false, 0}};
  for (const Case& c : cases) {
    application_performance_DbEventEntity r;
    EXPECT_TRUE(r.setPropertyValue("db_corrupt_occurrences_count", c.value));
    Json::Value data = DataOf(&r);
    EXPECT_EQ(data.isMember("db_corrupt_occurrences_count"), c.stored) << c.value.kind;
    if (c.stored) {
      EXPECT_EQ(data["db_corrupt_occurrences_count"].asInt64(), c.expect);
      ZLogValue out;
      ASSERT_TRUE(r.queryPropertyValue("db_corrupt_occurrences_count", out));
      EXPECT_EQ(out.kind, ZLogValue::kInt64);
      EXPECT_EQ(out.scalar.i64, c.expect);
    }
  }
}

// Number fields keep the width of the setter or value, in both directions.
TEST(FieldRules, NumberKindsBothDirections) {
  struct Case {
    ZLogValue in;
    int32_t query_kind;
    Json::Value json;
  } cases[] = {{ZLogValue::Double(12.5), ZLogValue::kDouble, Json::Value(12.5)},
               {ZLogValue::Int32(12), ZLogValue::kInt32, Json::Value(12)},
               {ZLogValue::Int64(1LL << 40), ZLogValue::kInt64, Json::Value(Json::Int64(1LL << 40))}};
  for (const Case& c : cases) {
    DovEzez_AppErrorEntity rec;
    EXPECT_TRUE(rec.setPropertyValue("line_no", c.in));
    Json::Value data = DataOf(&rec);
    EXPECT_EQ(data["line_no"], c.json);
    EXPECT_EQ(data["line_no"].type() == Json::realValue, c.query_kind == ZLogValue::kDouble);
    ZLogValue out;
    ASSERT_TRUE(rec.queryPropertyValue("line_no", out));
    EXPECT_EQ(out.kind, c.query_kind);
  }
  // A string value is ignored, with true.
  DovEzez_AppErrorEntity rec;
  EXPECT_TRUE(rec.setPropertyValue("line_no", ZLogValue(std::string("12"))));
  EXPECT_FALSE(DataOf(&rec).isMember("line_no"));
  // A string field takes the (empty) string member of a bool value.
  EXPECT_TRUE(rec.setPropertyValue("thread_id", ZLogValue::Bool(true)));
  EXPECT_EQ(DataOf(&rec)["thread_id"], "");
  EXPECT_EQ(rec.queryPropertyType("line_no"), 2);
  EXPECT_EQ(rec.queryPropertyType("LINE_NO"), 0);
}

// A number set with no valid kind is left out and makes getJson report false.
TEST(FieldRules, NumberOfNoKindFailsTheWrite) {
  application_performance_MetricsHistogram rec;
  _NumberValue none;
  rec.set_metrics_time(none);
  rec.set_service_name(e_application_performance_MetricsHistogram_service_name_chat);
  bool ok = true;
  Json::Value data = DataOf(&rec, &ok);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(data.isMember("metrics_time"));
  EXPECT_EQ(data["service_name"], "chat");
}

// Lists: append keeps kinds, null keeps elements, an empty list is null, a non-list fails.
TEST(FieldRules, Lists) {
  application_performance_MetricsHistogram rec;
  rec.append_histogram_field(5)->append_histogram_field(2.5)->append_histogram_field(4294967296LL);
  Json::Value expect(Json::arrayValue);
  expect.append(5);
  expect.append(2.5);
  expect.append(Json::Int64(4294967296LL));
  EXPECT_EQ(DataOf(&rec)["histogram_field"], expect);

  rec.append_percentile_field(50)->set_percentile_field_null();
  EXPECT_TRUE(DataOf(&rec)["percentile_field"].isNull());
  rec.append_percentile_field(90);
  EXPECT_EQ(DataOf(&rec)["percentile_field"].size(), 2u);

  std::vector<std::string> names;
  EXPECT_TRUE(rec.queryPropertyValue("histogram_field", names));
  EXPECT_EQ(names, std::vector<std::string>(3));
  EXPECT_TRUE(rec.queryPropertyValue("histogram_hit_field", names));  // unset: appends nothing
  EXPECT_EQ(names.size(), 3u);
  EXPECT_FALSE(rec.queryPropertyValue("metrics_name", names));

  // An empty list set by name is written as null; a non-list value as null with false.
  application_performance_MetricsHistogram byName;
  EXPECT_TRUE(byName.setPropertyValue("histogram_hit_field", ZLogValue::List()));
  bool ok = false;
  Json::Value data = DataOf(&byName, &ok);
  EXPECT_TRUE(ok);
  ASSERT_TRUE(data.isMember("histogram_hit_field"));
  EXPECT_TRUE(data["histogram_hit_field"].isNull());
  EXPECT_TRUE(byName.setPropertyValue("percentile_value", ZLogValue(std::string("x"))));
  data = DataOf(&byName, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(data["percentile_value"].isNull());
  EXPECT_EQ(byName.queryPropertyType("percentile_field"), 4);
}

// A double that is not finite has no JSON form (a writer gives null, which a number's schema
// refuses, or 1e+9999, which no reader takes back): a number field keeps what it held and a
// number list is not appended to, through every setter and by name. Finite values around it are
// stored and written as before.
TEST(FieldRules, NumbersThatAreNotFiniteAreNotStored) {
  const double kNotFinite[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
  for (double bad : kNotFinite) {
    SCOPED_TRACE(bad);
    application_performance_MetricsHistogram rec;
    rec.set_metrics_time(12.5);
    rec.set_metrics_time(bad);
    _NumberValue number = _NumberValue::Double(bad);
    rec.set_metrics_time(number);
    EXPECT_TRUE(rec.setPropertyValue("metrics_time", ZLogValue::Double(bad)));
    rec.append_percentile_value(40)->append_percentile_value(bad)->append_percentile_value(60.5);
    rec.append_histogram_field(bad);
    Json::Value expect(Json::arrayValue);
    expect.append(40);
    expect.append(60.5);
    const Json::Value data = DataOf(&rec);
    EXPECT_EQ(data["metrics_time"], Json::Value(12.5));
    EXPECT_EQ(data["percentile_value"], expect);
    EXPECT_FALSE(data.isMember("histogram_field"));

    DovEzez_AppErrorEntity fresh;
    fresh.setPropertyValue("line_no", ZLogValue::Double(bad));
    EXPECT_FALSE(DataOf(&fresh).isMember("line_no")) << "an unset field stays unset";
  }
}

// Strings are written up to their first NUL byte, in fields and list elements alike.
TEST(FieldRules, StringsStopAtNul) {
  application_performance_FunctionCallEntity rec;
  rec.set_function_name(std::string("ab\0cd", 5));
  EXPECT_EQ(DataOf(&rec)["function_name"], "ab");
  Json::Value array;
  ZLogValue list = ZLogValue::List();
  list.list.push_back(ZLogValue(std::string("x\0y", 3)));
  ASSERT_TRUE(BaseObject<ISnowplowObject>::setJsonArray_internal(array, list));
  EXPECT_EQ(array[0], "x");
}

TEST(ZLogValueTest, EqualityByKind) {
  EXPECT_FALSE(ZLogValue() == ZLogValue());
  ZLogValue a = ZLogValue::List(), b = ZLogValue::List();
  EXPECT_FALSE(a == a);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(ZLogValue::Int32(3) == ZLogValue::Int32(3));
  EXPECT_FALSE(ZLogValue::Int32(3) == ZLogValue::Int64(3));
  EXPECT_FALSE(ZLogValue::Double(0.0 / 0.0) == ZLogValue::Double(0.0 / 0.0));
  EXPECT_TRUE(ZLogValue(std::string("s")) == ZLogValue(std::string("s")));
  ZLogValue r1(new application_performance_DbEventEntity());
  ZLogValue r2 = r1;
  ZLogValue r3(new application_performance_DbEventEntity());
  EXPECT_TRUE(r1 == r2);
  EXPECT_FALSE(r1 == r3);
}

// Assignment copies only the member of the new kind; the old string survives as a leftover,
// and a string property set by name from that value takes the leftover.
TEST(ZLogValueTest, AssignmentKeepsLeftovers) {
  ZLogValue v(std::string("old"));
  v = ZLogValue::Int32(5);
  EXPECT_EQ(v.kind, ZLogValue::kInt32);
  EXPECT_EQ(v.str, "old");
  application_performance_FunctionCallEntity rec;
  rec.setPropertyValue("function_name", v);
  EXPECT_EQ(rec.get_function_name(), "old");

  ZLogValue copy(v);  // the copy constructor starts the other members empty
  EXPECT_EQ(copy.str, "");
  EXPECT_EQ(copy.scalar.i32, 5);
}

// Destroying the last copy of a record value destroys the record.
TEST(ZLogValueTest, LastCopyDestroysRecord) {
  struct Probe : application_performance_DbEventEntity {
    explicit Probe(bool* flag) : flag_(flag) {}
    ~Probe() override { *flag_ = true; }
    bool* flag_;
  };
  bool destroyed = false;
  {
    ZLogValue a(new Probe(&destroyed));
    {
      ZLogValue b = a;
      ZLogValue c;
      c = b;
    }
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed);
}

// The number of list levels of a value, counted along its first elements.
size_t Levels(const ZLogValue& value) {
  size_t levels = 0;
  for (const ZLogValue* at = &value; at->kind == ZLogValue::kList && !at->list.empty(); at = &at->list.front())
    ++levels;
  return levels;
}

// A list property set by name takes a value nested up to 64 levels deep; a deeper one is refused
// without being copied and the property keeps what it held. A value nested 100,000 deep is
// refused and destroyed without running the stack out.
TEST(ZLogValueTest, ListsNestedDeeperThanTheBoundAreRefusedByName) {
  struct Case {
    size_t levels;
    bool taken;
  };
  const Case cases[] = {{1, true}, {2, true}, {64, true}, {65, false}, {1000, false}, {100000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levels);
    application_performance_MetricsHistogram rec;
    rec.append_percentile_value(3LL);
    ZLogValue deep;
    MakeNestedList(deep, c.levels);
    EXPECT_TRUE(rec.setPropertyValue("percentile_value", deep)) << "the key is known";
    ZLogValue out;
    ASSERT_TRUE(rec.queryPropertyValue("percentile_value", out));
    ASSERT_EQ(out.kind, ZLogValue::kList);
    if (c.taken) {
      EXPECT_EQ(Levels(out), c.levels);
    } else {
      ASSERT_EQ(out.list.size(), 1u);
      EXPECT_EQ(out.list[0].kind, ZLogValue::kInt64);
      EXPECT_EQ(out.list[0].scalar.i64, 3);
    }
    bool ok = false;
    DataOf(&rec, &ok);
    EXPECT_TRUE(ok);
  }

  // Only kind 7 counts: a deep list left over in a value of another kind is never copied, and
  // the value is taken as the scalar it is.
  application_performance_MetricsHistogram rec;
  ZLogValue text(std::string("x"));
  MakeNestedList(text, 100000);
  text.kind = ZLogValue::kString;
  EXPECT_TRUE(rec.setPropertyValue("percentile_value", text));
  ZLogValue out;
  ASSERT_TRUE(rec.queryPropertyValue("percentile_value", out));
  EXPECT_EQ(out.kind, ZLogValue::kString);
}

// A deep value and a wide one are destroyed with every element and record they hold.
TEST(ZLogValueTest, DeepAndWideValuesAreDestroyedWhole) {
  struct Probe : application_performance_DbEventEntity {
    explicit Probe(int* count) : count_(count) {}
    ~Probe() override { ++*count_; }
    int* count_;
  };
  int destroyed = 0;
  {
    // 200,000 levels, with a record beside the inner list 1,000 levels down.
    ZLogValue deep = ZLogValue::List();
    ZLogValue* at = &deep;
    for (int i = 1; i < 200000; ++i) {
      if (i == 1000) at->list.push_back(ZLogValue(new Probe(&destroyed)));
      at->list.emplace_back();
      at = &at->list.back();
      at->kind = ZLogValue::kList;
    }
    ZLogValue wide = ZLogValue::List();
    for (int i = 0; i < 100; ++i) {
      ZLogValue inner = ZLogValue::List();
      inner.list.push_back(ZLogValue(new Probe(&destroyed)));
      inner.list.push_back(ZLogValue::List());
      wide.list.push_back(inner);
    }
  }
  EXPECT_EQ(destroyed, 101);
}

TEST(JsonWriters, NumberAndArray) {
  Json::Value obj;
  EXPECT_FALSE(BaseObject<ISnowplowObject>::setJsonNumber_internal(obj, "k", _NumberValue()));
  EXPECT_TRUE(obj.isNull());
  EXPECT_TRUE(BaseObject<ISnowplowObject>::setJsonNumber_internal(obj, "k", _NumberValue::Int64(1LL << 33)));
  EXPECT_EQ(obj["k"].asInt64(), 1LL << 33);

  ZLogValue list = ZLogValue::List();
  list.list = {ZLogValue::Bool(true), ZLogValue::Double(2.5), ZLogValue::Int32(7), ZLogValue(std::string("a")),
               ZLogValue(), ZLogValue::List()};
  Json::Value array;
  ASSERT_TRUE(BaseObject<ISnowplowObject>::setJsonArray_internal(array, list));
  Json::Value expect(Json::arrayValue);
  expect.append(true);
  expect.append(2.5);
  expect.append(7);
  expect.append("a");
  EXPECT_EQ(array, expect);
  Json::Value untouched;
  EXPECT_FALSE(BaseObject<ISnowplowObject>::setJsonArray_internal(untouched, ZLogValue(std::string("a"))));
  EXPECT_TRUE(untouched.isNull());
}

// Entities carry their own URI at the top; events the unstructured-event envelope.
TEST(Envelope, EntityAndEvent) {
  auto entity = Make(ObjectID_application_performance_DbEventEntity);
  Json::Value e = JsonOf(entity.get());
  EXPECT_EQ(e["schema"], "iglu:vnd.qoro.application_performance.entities/DbEvent/jsonschema/1-1-1");
  EXPECT_EQ(entity->getSchemaKey(), "vnd.qoro.application_performance.entities.DbEvent");

  auto event = Make(ObjectID_application_performance_MetricsHistogram);
  Json::Value v = JsonOf(event.get());
  EXPECT_EQ(v["schema"], "iglu:com.snowplowanalytics.snowplow/unstruct_event/jsonschema/1-0-0");
  EXPECT_EQ(v["data"]["schema"], "iglu:vnd.qoro.application_performance/MetricsHistogram/jsonschema/1-0-2");
  EXPECT_EQ(v["data"]["data"], DefaultData());
}

// getJson given a value that is not an object starts from an empty object instead of throwing.
TEST(Envelope, NonObjectOutputIsReset) {
  auto rec = Make(ObjectID_application_performance_MetricsHistogram);
  Json::Value out(Json::arrayValue);
  out.append(1);
  EXPECT_TRUE(QoroSnowplowUtils::queryJsonSerialObject(rec.get())->getJson(out));
  EXPECT_TRUE(out.isObject());
  Json::Value str("text");
  auto entity = Make(ObjectID_application_performance_DbEventEntity);
  EXPECT_TRUE(QoroSnowplowUtils::queryJsonSerialObject(entity.get())->getJson(str));
  EXPECT_TRUE(str.isMember("schema"));
}

// getJson_internal of every layer (record, mixin, base) resets an output that is not an object,
// as getJson does, instead of throwing.
TEST(Envelope, NonObjectOutputOfGetJsonInternalIsReset) {
  using AppErrorMixin = AppErrorV2<BaseObject<ISnowplowObject>, IQS_AppErrorV2>;
  const Json::Value outputs[] = {Json::Value("text"), Json::Value(5), Json::Value(Json::arrayValue), Json::Value(true)};
  for (const Json::Value& given : outputs) {
    common_framework_v2_MtrItemEntity own;
    Json::Value out = given;
    EXPECT_TRUE(own.getJson_internal(out)) << given.toStyledString();
    EXPECT_EQ(out["schema"], "iglu:vnd.qoro.common_framework_v2.entities/MtrItem/jsonschema/1-0-0") << given.toStyledString();
    EXPECT_EQ(out["data"], DefaultData()) << given.toStyledString();

    DovEzez_AppErrorEntity onMixin;
    onMixin.set_exception_name("E");
    out = given;
    EXPECT_TRUE(onMixin.getJson_internal(out)) << given.toStyledString();
    EXPECT_EQ(out["data"]["exception_name"], "E") << given.toStyledString();
    out = given;
    EXPECT_TRUE(onMixin.AppErrorMixin::getJson_internal(out)) << given.toStyledString();
    EXPECT_EQ(out["exception_name"], "E") << given.toStyledString();
    out = given;
    EXPECT_TRUE(onMixin.BaseObject<ISnowplowObject>::getJson_internal(out)) << given.toStyledString();
    EXPECT_EQ(out, DefaultData()) << given.toStyledString();

    application_performance_MetricsHistogram event;
    out = given;
    EXPECT_TRUE(event.getJson_internal(out)) << given.toStyledString();
    EXPECT_EQ(out["data"], DefaultData()) << given.toStyledString();
  }
}

TEST(Views, QueryInterface) {
  auto* rec = new DovEzez_ExperimentEntity();
  ISnowplowObject* root = rec;
  EXPECT_EQ(root->query_interface(-2), static_cast<void*>(static_cast<ISnowplowJsonSerial*>(rec)));
  EXPECT_EQ(root->query_interface(-2), static_cast<void*>(rec));  // the JSON view is the start
  EXPECT_EQ(root->query_interface(-1), static_cast<void*>(root));
  EXPECT_EQ(root->query_interface(105), static_cast<void*>(static_cast<IQS_DovEzez_ExperimentEntity*>(rec)));
  EXPECT_EQ(root->query_interface(207), static_cast<void*>(static_cast<IQS_ExperimentV2*>(rec)));
  EXPECT_EQ(root->query_interface(0), nullptr);
  EXPECT_EQ(QoroSnowplowUtils::queryJsonSerialObject(nullptr), nullptr);
  EXPECT_EQ(static_cast<void*>(QoroSnowplowUtils::queryJsonSerialObject(root)), root->query_interface(-2));
  delete root;
}

TEST(Attributes, StringAndInt) {
  application_performance_DbEventEntity rec;
  EXPECT_EQ(rec.getIntAttribute(), 0);
  rec.setStringAttribute("abc");
  EXPECT_EQ(rec.getStringAttribute(), "abc");
  rec.setStringAttribute(nullptr);
  EXPECT_EQ(rec.getStringAttribute(), "");
  EXPECT_EQ(rec.getAuxString(), "");
  EXPECT_TRUE(rec.isAuxEnabled());
}

TEST(FactoryTable, Bounds) {
  for (int id : {0, -1, 720, INT_MIN, INT_MAX}) {
    EXPECT_EQ(QoroSnowplowUtils::createObject(static_cast<ObjectID>(id)), nullptr) << id;
    EXPECT_EQ(QoroSnowplowUtils::createSpObject(static_cast<ObjectID>(id)), nullptr) << id;
  }
  EXPECT_EQ(QoroSnowplow_CreateNULLObject(), nullptr);
  EXPECT_EQ(QoroSnowplow_CreateNULLObject2(), nullptr);

  std::unique_ptr<ISnowplowObject> first(QoroSnowplowUtils::createObject(ObjectID_DovEzez_AppErrorEntity));
  ASSERT_TRUE(first);
  EXPECT_NE(first->query_interface(IQS_DovEzez_AppErrorEntity::kInterfaceId), nullptr);
  std::unique_ptr<ISnowplowObject> a(QoroSnowplowUtils::createObject(ObjectID_application_performance_v2_MetricsFieldEntity));
  std::unique_ptr<ISnowplowObject> b(QoroSnowplowUtils::createSpObject(ObjectID_application_performance_v2_MetricsFieldEntity));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->getSchemaUri(), b->getSchemaUri());
}

TEST(Crypt, StoredPointer) {
  struct Crypt : ISnowplowCrypt {};
  EXPECT_EQ(QoroSnowplowUtils::currentCrypt(), nullptr);
  Crypt c;
  QoroSnowplowUtils::setCrypt(&c);
  EXPECT_EQ(QoroSnowplowUtils::currentCrypt(), &c);
  QoroSnowplowUtils::setCrypt(nullptr);
}

}  // namespace
