#pragma once

// Tables of record cases and the checks that run them: a record after given calls and the JSON
// expected of it, a fresh record made by ObjectID with its schema and views, the property type of
// a key, and the view query_interface answers for an id. A test file keeps its tables and
// instantiates them under its own suite names; the checks are the same everywhere.

#include <gtest/gtest.h>
#include <json/value.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/ISnowplowObject.h"
#include "core/QoroSnowplowUtils.h"
#include "core/ZLogValue.h"
#include "record_test_util.h"

namespace qoro_test {

// A case name as a test name: every character that is not a letter or a digit becomes '_'.
inline std::string TestName(const char* name) {
  std::string n;
  for (const char* p = name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

// A record being built, handed back through its root interface (the result of a case's build).
template <class T>
QoroSnowplow::ISnowplowObject* Obj(T* r) {
  return static_cast<QoroSnowplow::ISnowplowObject*>(r);
}

// ---------------------------------------------------------------------------------------------
// A record after a sequence of calls.

struct RecordCase {
  const char* name;
  std::function<QoroSnowplow::ISnowplowObject*()> build;
  const char* schema;  // the record's own schema URI; null when the case does not pin it
  const char* data;    // own and mixin members expected besides the defaults (a JSON object text)
  bool ok = true;      // what getJson answers
};

inline void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

inline std::string RecordCaseName(const ::testing::TestParamInfo<RecordCase>& info) {
  return TestName(info.param.name);
}

// The data object is the defaults plus `data`, and getJson answers `ok`. With a schema the whole
// JSON is checked: the record's own self-describing JSON under that URI, inside the
// unstructured-event envelope for an event. Serialising is read-only: a second call gives the
// same JSON.
inline void ExpectRecordCase(const RecordCase& c) {
  std::unique_ptr<QoroSnowplow::ISnowplowObject> rec(c.build());
  ASSERT_TRUE(rec);
  bool ok = !c.ok;
  EXPECT_EQ(DataOf(rec.get(), &ok), Expected(c.data));
  EXPECT_EQ(ok, c.ok);
  if (c.schema) {
    ok = !c.ok;
    EXPECT_EQ(JsonOf(rec.get(), &ok), Expected(c.schema, c.data));
    EXPECT_EQ(ok, c.ok);
  }
  EXPECT_EQ(JsonOf(rec.get()), JsonOf(rec.get()));
}

class RecordCaseTest : public ::testing::TestWithParam<RecordCase> {};

// ---------------------------------------------------------------------------------------------
// The views of a record: the ids query_interface answers (not null) and those it refuses (null).

struct ViewIdsCase {
  int32_t object_id;
  std::vector<int32_t> answered;
  std::vector<int32_t> refused;
};

inline void ExpectViewIds(QoroSnowplow::ISnowplowObject* rec, const std::vector<int32_t>& answered,
                          const std::vector<int32_t>& refused, const std::string& what) {
  for (int32_t id : answered) EXPECT_NE(rec->query_interface(id), nullptr) << what << " id " << id;
  for (int32_t id : refused) EXPECT_EQ(rec->query_interface(id), nullptr) << what << " id " << id;
}

inline void ExpectViewIds(const ViewIdsCase& c) {
  RecordPtr rec = Make(c.object_id);
  ASSERT_TRUE(rec) << c.object_id;
  ExpectViewIds(rec.get(), c.answered, c.refused, std::to_string(c.object_id));
}

// ---------------------------------------------------------------------------------------------
// A fresh record made by ObjectID.

struct IdentityCase {
  int32_t object_id;
  const char* schema;     // the record's own schema URI
  const char* data_type;  // what get_data_type answers
  int32_t own_id;
  int32_t mixin_id;              // 0 for a record on BaseObject or BaseEvent
  std::vector<int32_t> null_ids;  // other generations' mixins, neighbouring records' ids
  const char* name = nullptr;     // the test name; null: "ObjectID_<object_id>"
};

inline void PrintTo(const IdentityCase& c, std::ostream* os) {
  if (c.name) {
    *os << c.name;
  } else {
    *os << "ObjectID_" << c.object_id;
  }
}

inline std::string IdentityCaseName(const ::testing::TestParamInfo<IdentityCase>& info) {
  if (info.param.name) return TestName(info.param.name);
  return "ObjectID_" + std::to_string(info.param.object_id);
}

// A fresh record writes the defaults alone under its own schema (an event inside the
// unstructured-event envelope), from both factories, and is no required event. It answers -1 with
// itself, -2 with its JSON view, its own id and its mixin's id with views of the same object, and
// null for 0, for its object id (no interface id) and for the listed ids. A list query on a scalar
// built-in key answers false and leaves the list alone.
inline void ExpectFreshRecord(const IdentityCase& c) {
  std::string what = c.name ? c.name : c.schema;
  RecordPtr rec = Make(c.object_id);
  ASSERT_TRUE(rec) << what;
  bool ok = false;
  EXPECT_EQ(JsonOf(rec.get(), &ok), Expected(c.schema, "{}")) << what;
  EXPECT_TRUE(ok) << what;
  EXPECT_EQ(DataOf(rec.get()), DefaultData()) << what;
  EXPECT_EQ(rec->getSchemaUri(), c.schema) << what;
  EXPECT_EQ(rec->get_data_type(), c.data_type) << what;
  EXPECT_FALSE(rec->get_is_required_event()) << what;

  void* root = rec->query_interface(-1);
  EXPECT_EQ(root, static_cast<void*>(rec.get())) << what;
  EXPECT_NE(rec->query_interface(-2), nullptr) << what;
  EXPECT_EQ(rec->query_interface(c.own_id), root) << what;
  if (c.mixin_id != 0) {
    EXPECT_EQ(rec->query_interface(c.mixin_id), root) << what;
  }
  std::vector<int32_t> refused = c.null_ids;
  refused.push_back(0);
  refused.push_back(c.object_id);
  ExpectViewIds(rec.get(), {}, refused, what);

  std::vector<std::string> texts{"keep"};
  EXPECT_FALSE(rec->queryPropertyValue("sampling_rate", texts)) << what;
  EXPECT_EQ(texts, std::vector<std::string>{"keep"}) << what;

  std::unique_ptr<QoroSnowplow::ISnowplowObject> sp(
      QoroSnowplow::QoroSnowplowUtils::createSpObject(static_cast<QoroSnowplow::ObjectID>(c.object_id)));
  ASSERT_TRUE(sp) << what;
  EXPECT_EQ(JsonOf(sp.get()), Expected(c.schema, "{}")) << what;
}

// ---------------------------------------------------------------------------------------------
// Property types by name: 1 string or enum, 2 integer or number, 3 bool, 4 string list, 0 for a
// key the record does not bear.

struct TypeCase {
  int32_t object_id;
  const char* key;
  int32_t type;
};

inline void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.object_id << " " << c.key; }

// The same case for a table whose test names carry the key (see TypeCaseName); printed "id:key".
struct KeyedTypeCase : TypeCase {
  KeyedTypeCase(int32_t object_id, const char* key, int32_t type) : TypeCase{object_id, key, type} {}
};

inline void PrintTo(const KeyedTypeCase& c, std::ostream* os) { *os << c.object_id << ":" << c.key; }

inline std::string TypeCaseName(const ::testing::TestParamInfo<KeyedTypeCase>& info) {
  return std::to_string(info.index) + "_" + TestName(info.param.key);
}

// The type of the key; a key the record does not bear is also refused by setPropertyValue, whatever
// the value's kind, and by queryPropertyValue, and the record's JSON stays as it was.
inline void ExpectPropertyType(const TypeCase& c) {
  RecordPtr rec = Make(c.object_id);
  ASSERT_TRUE(rec) << c.object_id;
  EXPECT_EQ(rec->queryPropertyType(c.key), c.type) << c.object_id << " " << c.key;
  if (c.type == 0) {
    Json::Value before = JsonOf(rec.get());
    EXPECT_FALSE(rec->setPropertyValue(c.key, ::ZLogValue::String("x"))) << c.object_id << " " << c.key;
    EXPECT_FALSE(rec->setPropertyValue(c.key, ::ZLogValue::Int64(1))) << c.object_id << " " << c.key;
    ::ZLogValue out;
    EXPECT_FALSE(rec->queryPropertyValue(c.key, out)) << c.object_id << " " << c.key;
    EXPECT_EQ(JsonOf(rec.get()), before) << c.object_id << " " << c.key;
  }
}

// ---------------------------------------------------------------------------------------------
// The view query_interface answers for one id.

struct ViewCase {
  const char* name;
  int32_t object_id;
  int32_t id;
  void* (*expect)(QoroSnowplow::ISnowplowObject*);  // the view expected (see ViewOf); null: null
};

inline void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name << " " << c.id; }

inline void ExpectView(const ViewCase& c) {
  RecordPtr rec = Make(c.object_id);
  ASSERT_TRUE(rec);
  void* got = rec->query_interface(c.id);
  if (c.expect) {
    ASSERT_NE(c.expect(rec.get()), nullptr) << "the record is not of the expected class";
    EXPECT_EQ(got, c.expect(rec.get()));
  } else {
    EXPECT_EQ(got, nullptr);
  }
}

}  // namespace qoro_test
