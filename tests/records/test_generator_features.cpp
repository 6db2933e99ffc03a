// Generator features exercised through a small test-only catalogue: a record field that shadows
// a mixin field, shared value lists, repeated and odd value texts, single-value enums, every list
// kind, and the required-event override on a mixin's event_name.

#include <gtest/gtest.h>
#include <json/value.h>

#include "gen_test/gen_test_Kinds.h"
#include "gen_test/gen_test_RequiredInteraction.h"
#include "gen_test/gen_test_ShadowDeviceEntity.h"
#include "record_test_util.h"

using namespace QoroSnowplow;

namespace {

// The own setter takes over the mixin's setter of the same signature, through every view;
// generic access still finds the mixin's field first, and the JSON shows the own value last.
TEST(GeneratorFeatures, ShadowingFieldTakesOverTheMixinSetter) {
  gen_test_ShadowDeviceEntity rec;
  IQS_DeviceV2* mixin = &rec;
  IQS_DeviceV2* back = mixin->set_os_version("14.1");
  EXPECT_EQ(static_cast<void*>(back), static_cast<void*>(mixin));
  EXPECT_EQ(rec.get_os_version(), "14.1");
  Json::Value data = qoro_test::DataOf(&rec);
  EXPECT_EQ(data["os_version"], "14.1");

  rec.set_os_version_null();
  EXPECT_TRUE(qoro_test::DataOf(&rec)["os_version"].isNull());

  // By name the mixin's field answers; the own null still wins in the JSON.
  EXPECT_TRUE(rec.setPropertyValue("os_version", ZLogValue(std::string("by-name"))));
  ZLogValue out;
  ASSERT_TRUE(rec.queryPropertyValue("os_version", out));
  EXPECT_EQ(out.str, "by-name");
  using Mixin = DeviceV2<BaseObject<ISnowplowObject>, IQS_DeviceV2>;
  EXPECT_EQ(rec.Mixin::get_os_version(), "by-name");
  EXPECT_EQ(rec.get_os_version(), "14.1");  // the own getter hides the mixin's
  EXPECT_TRUE(qoro_test::DataOf(&rec)["os_version"].isNull());
  EXPECT_EQ(rec.queryPropertyType("os_version"), 1);
  EXPECT_NE(rec.query_interface(203), nullptr);
  EXPECT_NE(rec.query_interface(851), nullptr);
}

TEST(GeneratorFeatures, ValueListsAndNames) {
  EXPECT_EQ(e_gen_test_Kinds_first_choice_a, 1);
  EXPECT_EQ(e_gen_test_Kinds_first_choice_a_3, 3);
  EXPECT_EQ(e_gen_test_Kinds_first_choice_null, 4);  // a text, not a null value: not nullable
  EXPECT_EQ(e_gen_test_Kinds_first_choice_1st_class, 5);
  EXPECT_EQ(e_gen_test_Kinds_first_choice_6, 6);
  EXPECT_EQ(e_gen_test_Kinds_second_choice_null_4, 4);
  EXPECT_EQ(e_gen_test_Kinds_second_choice_null, 7);
  EXPECT_STREQ(s_gen_test_Kinds_second_choice_str[5], "1st-class");
  EXPECT_STREQ(s_gen_test_Kinds_event_kind_str[72], "keyboard_input");
  EXPECT_EQ(e_gen_test_Kinds_only_one_null, 2);

  gen_test_Kinds rec;
  rec.set_first_choice(e_gen_test_Kinds_first_choice_a_3)
      ->set_second_choice(e_gen_test_Kinds_second_choice_null)
      ->set_event_kind(static_cast<e_gen_test_Kinds_event_kind>(5))
      ->set_only_one(e_gen_test_Kinds_only_one_single);
  Json::Value data = qoro_test::DataOf(&rec);
  EXPECT_EQ(data["first_choice"], "a");
  EXPECT_TRUE(data["second_choice"].isNull());
  EXPECT_EQ(data["event_kind"], "keyboard_typed");
  EXPECT_EQ(data["only_one"], "single");
  rec.set_only_one(static_cast<e_gen_test_Kinds_only_one>(3));
  EXPECT_FALSE(qoro_test::DataOf(&rec).isMember("only_one"));
  EXPECT_EQ(rec.get_data_type(), "logging");
}

TEST(GeneratorFeatures, ListKindsAndScalars) {
  gen_test_Kinds rec;
  rec.append_tags("x")->append_tags(std::string("y\0z", 3))->set_tags_null();
  rec.append_ranks(1)->append_ranks(2);
  rec.append_ratios(0.5)->append_ratios(3)->append_ratios(9LL);
  rec.set_flag_null()->set_count(1LL << 40)->set_amount(2);
  Json::Value data = qoro_test::DataOf(&rec);
  EXPECT_TRUE(data["tags"].isNull());
  EXPECT_EQ(data["ranks"].size(), 2u);
  EXPECT_EQ(data["ratios"][0], 0.5);
  EXPECT_TRUE(data["flag"].isNull());
  EXPECT_EQ(data["count"].asInt64(), 1LL << 40);
  EXPECT_EQ(data["amount"], 2);

  rec.append_tags("w");
  data = qoro_test::DataOf(&rec);
  ASSERT_EQ(data["tags"].size(), 3u);
  EXPECT_EQ(data["tags"][1], "y");
  std::vector<std::string> texts;
  EXPECT_TRUE(rec.queryPropertyValue("tags", texts));
  EXPECT_EQ(texts, (std::vector<std::string>{"x", std::string("y\0z", 3), "w"}));
  EXPECT_EQ(rec.queryPropertyType("ranks"), 4);
  EXPECT_EQ(rec.queryPropertyType("count"), 2);
  EXPECT_EQ(rec.queryPropertyType("flag"), 3);

  // Bools take only bool values; integers widen int32.
  EXPECT_TRUE(rec.setPropertyValue("flag", ZLogValue::Int32(1)));
  EXPECT_TRUE(qoro_test::DataOf(&rec)["flag"].isNull());
  EXPECT_TRUE(rec.setPropertyValue("flag", ZLogValue::Bool(true)));
  EXPECT_EQ(qoro_test::DataOf(&rec)["flag"], true);
  EXPECT_TRUE(rec.setPropertyValue("count", ZLogValue::Int32(-3)));
  EXPECT_EQ(rec.get_count(), -3);
}

// The override keeps answering the stored flag whether or not the mixin's event_name is set.
TEST(GeneratorFeatures, RequiredEventOverrideOnMixinEventName) {
  gen_test_RequiredInteraction rec;
  EXPECT_FALSE(rec.get_is_required_event());
  rec.set_is_required_event(true);
  EXPECT_TRUE(rec.get_is_required_event());
  rec.set_event_name(static_cast<e_Interaction_event_name>(1));
  EXPECT_TRUE(rec.get_is_required_event());
  rec.set_is_required_event(false);
  EXPECT_FALSE(rec.get_is_required_event());
  EXPECT_EQ(qoro_test::DataOf(&rec)["is_required_event"], false);
  EXPECT_EQ(rec.get_data_type(), "interaction");
}

}  // namespace
