// The exact JSON of records after given calls, for the edge cases of the mixins and records
// whose value positions the generator cannot check (first and last entries of long tables,
// repeated texts, null values). JSON is compared parsed, not as text.

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <functional>
#include <memory>

#include "DovEzez/DovEzez_MetricsTracking.h"
#include "aco/aco_AcoInteract.h"
#include "aco/aco_DeviceEntity.h"
#include "ai_studio_v2/ai_studio_v2_HttpRequestEntity.h"
#include "ai_studio_v2/ai_studio_v2_Interaction.h"
#include "application_performance/application_performance_DbEventEntity.h"
#include "application_performance_v2/application_performance_v2_MetricsFieldEntity.h"
#include "application_performance_v2/application_performance_v2_MetricsHistogram.h"
#include "application_performance_v2/application_performance_v2_MetricsTracking.h"
#include "calendar_v2/calendar_v2_LogTrace.h"
#include "record_test_util.h"

using namespace QoroSnowplow;

namespace {

using qoro_test::Parse;
using qoro_test::Expected;

// One row of the table behind RecordJson. The builder hands over a new record that the caller must
// own, and the data text lists what its calls should leave behind, so a row needs no test body of
// its own.
struct Case {
  const char* name;
  std::function<ISnowplowObject*()> build;
  // Parsed before comparing, so line breaks and member order in the text don't matter. A field
  // that a call should clear must be missing here, while a field set to null must be listed as
  // null.
  const char* data;  // the own and mixin members expected besides the defaults
};

// Test names print the case's name instead of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RecordJson : public ::testing::TestWithParam<Case> {};

// Takes ownership of the built record, turns it into JSON and compares the whole data object with
// the row's members merged with the defaults. Because whole objects are compared, a stray extra
// member fails the test just as a missing or wrong one does.
TEST_P(RecordJson, DataAfterCalls) {
  const Case& c = GetParam();
  std::unique_ptr<ISnowplowObject> rec(c.build());
  ASSERT_TRUE(rec);
  // Starts false so that the last check passes only if DataOf reports success through the pointer.
  bool ok = false;
  EXPECT_EQ(qoro_test::DataOf(rec.get(), &ok), Expected(c.data));
  EXPECT_TRUE(ok);
}

// Numbers cast to an enum are positions in that field's value list. Many rows pair the last
// position with the one after it, so adding or removing list entries shifts the numbers used here.
const Case kCases[] = {
    {"HttpRequestV2",
     [] {
       auto* r = new ai_studio_v2_HttpRequestEntity();
       // Position 68 must give batch_get_events. The next row uses 69, the null position of the
       // same list, so together the two rows pin the end of the table.
       r->set_service_type(e_HttpRequestV2_service_type_qoro_calendar)
           ->set_api_name(static_cast<e_HttpRequestV2_api_name>(68))
           ->set_http_code(404LL)
           ->set_need_retry(true)
           ->set_domain("example.invalid")
           ->set_time_cost_null();
       return static_cast<ISnowplowObject*>(r);
     },
     R"({"service_type": "qoro_calendar", "api_name": "batch_get_events", "http_code": 404,
         "need_retry": true, "domain": "example.invalid", "time_cost": null})"},
    {"HttpRequestV2 null and out-of-range",
     [] {
       auto* r = new ai_studio_v2_HttpRequestEntity();
       // Position 8 is the null value, which would show as "service_type": null. The later call
       // with 9 has to remove even that, so the expected data has no service_type at all.
       r->set_service_type(static_cast<e_HttpRequestV2_service_type>(8))
           ->set_api_name(static_cast<e_HttpRequestV2_api_name>(69))
           ->set_qoro_code(1);
       r->set_service_type(static_cast<e_HttpRequestV2_service_type>(9));  // above the null value: cleared
       // A null set after a number replaces it: http_code must appear as null, neither 5 nor
       // missing.
       r->set_http_code(5)->set_http_code_null();
       return static_cast<ISnowplowObject*>(r);
     },
     R"({"api_name": null, "qoro_code": 1, "http_code": null})"},
    {"Interaction first and last entries",
     [] {
       auto* r = new ai_studio_v2_Interaction();
       // Large positions catch a shifted table: 2439 is the last event_name and 644 the last
       // feature_name, since the next row shows 2440 and 645 giving nothing. Position 88 of
       // sub_feature_name is a null value, so that member is written as null.
       r->set_event_type(static_cast<e_Interaction_event_type>(33))
           ->set_feature_name(static_cast<e_Interaction_feature_name>(644))
           ->set_event_location(static_cast<e_Interaction_event_location>(947))
           ->set_event_name(static_cast<e_Interaction_event_name>(2439))
           ->set_event_source(static_cast<e_Interaction_event_source>(1))
           ->set_sub_feature_name(static_cast<e_Interaction_sub_feature_name>(88))
           ->set_error_reason_null();
       return static_cast<ISnowplowObject*>(r);
     },
     R"({"event_type": "keyboard_typed", "feature_name": "add_chatbot_click",
         "event_location": "add_chatbot_button", "event_name": "add_chatbot", "event_source": "unknown",
         "sub_feature_name": null, "error_reason": null})"},
    {"Interaction out of range clears",
     [] {
       auto* r = new ai_studio_v2_Interaction();
       // Event type 5 gives keyboard_typed, the same text as position 33 in the row above, so
       // repeated texts must keep their separate positions.
       r->set_event_location(static_cast<e_Interaction_event_location>(1))
           ->set_event_name(static_cast<e_Interaction_event_name>(1))
           ->set_event_type(static_cast<e_Interaction_event_type>(5));
       // The name was set to 1 first, so its absence from the result shows that 2440 clears a
       // stored value rather than merely being ignored.
       r->set_event_name(static_cast<e_Interaction_event_name>(2440));
       r->set_feature_name(static_cast<e_Interaction_feature_name>(645));
       return static_cast<ISnowplowObject*>(r);
     },
     R"({"event_location": "unknown", "event_type": "keyboard_typed"})"},
    {"LogTrace",
     [] {
       auto* r = new calendar_v2_LogTrace();
       // Here feature_name 645 is the null value, whereas for Interaction 645 is out of range. The
       // two lists differ in length, so positions can't be carried from one mixin to the other.
       r->set_log_level(static_cast<e_LogTrace_log_level>(5))
           ->set_log_name(static_cast<e_LogTrace_log_name>(588))
           ->set_feature_name(static_cast<e_LogTrace_feature_name>(645))
           ->set_error_code(-1);
       return static_cast<ISnowplowObject*>(r);
     },
     R"({"log_level": "warn", "log_name": "qorodoc", "feature_name": null, "error_code": -1})"},
    {"LogTrace last log name and cleared level",
     [] {
       auto* r = new calendar_v2_LogTrace();
       r->set_log_name(static_cast<e_LogTrace_log_name>(593))->set_log_level(static_cast<e_LogTrace_log_level>(2));
       // Level 2 was stored just before; 7 is out of range and must drop it, leaving no log_level
       // member.
       r->set_log_level(static_cast<e_LogTrace_log_level>(7));
       r->set_error_code(1)->set_error_code_null();
       return static_cast<ISnowplowObject*>(r);
     },
     R"({"log_name": "action", "error_code": null})"},
    {"MetricsTracking",
     [] {
       auto* r = new application_performance_v2_MetricsTracking();
       // Position 16 of sub_metrics_name is its null value. The time needs more than 32 bits
       // (1700000000123 against a maximum of 2147483647), so a narrowed integer would show up as a
       // different number.
       r->set_service_name(static_cast<e_MetricsTracking_service_name>(17))
           ->set_module_name(static_cast<e_MetricsTracking_module_name>(22))
           ->set_sub_metrics_name(static_cast<e_MetricsTracking_sub_metrics_name>(16))
           ->set_metrics_time(1700000000123LL);
       return static_cast<ISnowplowObject*>(r);
     },
     R"({"service_name": "spots", "module_name": "webservice", "sub_metrics_name": null,
         "metrics_time": 1700000000123})"},
    {"MetricsTracking repeated texts",
     [] {
       auto* r = new application_performance_v2_MetricsTracking();
       // Module position 2 gives webservice, as position 22 does in the row above.
       r->set_service_name(static_cast<e_MetricsTracking_service_name>(9))
           ->set_module_name(static_cast<e_MetricsTracking_module_name>(2));
       // Position 36 is out of range, so metrics_name stays out of the JSON.
       r->set_metrics_name(static_cast<e_MetricsTracking_metrics_name>(36));
       return static_cast<ISnowplowObject*>(r);
     },
     R"({"service_name": "aco", "module_name": "webservice"})"},
    {"MetricsField",
     [] {
       auto* r = new application_performance_v2_MetricsFieldEntity();
       r->set_agg_type(static_cast<e_MetricsField_agg_type>(3))
           ->set_field_name(static_cast<e_MetricsField_field_name>(2))
           ->set_field_value(2.5);
       // One past the last name, 165, so the stored position 2 is cleared and field_name
       // disappears.
       r->set_field_name(static_cast<e_MetricsField_field_name>(166));
       return static_cast<ISnowplowObject*>(r);
     },
     R"({"agg_type": "average", "field_value": 2.5})"},
    {"MetricsField last name",
     [] {
       auto* r = new application_performance_v2_MetricsFieldEntity();
       // The value is given as an integer here and as 2.5 in the row above. JsonCpp's equality
       // also compares value types, so 7 must stay an integer and not become 7.0.
       r->set_field_name(static_cast<e_MetricsField_field_name>(165))->set_agg_type_null()->set_field_value(7);
       return static_cast<ISnowplowObject*>(r);
     },
     R"({"field_name": "remote_notification_status", "agg_type": null, "field_value": 7})"},
    {"MetricsHistogram",
     [] {
       auto* r = new application_performance_v2_MetricsHistogram();
       r->append_histogram_field(10LL)->append_histogram_field(100LL)->append_histogram_field(1000LL);
       r->set_histogram_evnet_type(static_cast<e_MetricsHistogram_histogram_evnet_type>(14));
       r->set_percentile_field_null();
       // Setting null hides the list without emptying it, and the next append brings it back: 20,
       // null, 30 ends as [20, 30], not [30].
       r->append_percentile_value(20LL)->set_percentile_value_null()->append_percentile_value(30LL);
       return static_cast<ISnowplowObject*>(r);
     },
     R"({"histogram_field": [10, 100, 1000], "histogram_evnet_type": "transfer_speed",
         "percentile_field": null, "percentile_value": [20, 30]})"},
    {"aco_AcoInteract",
     [] {
       auto* r = new aco_AcoInteract();
       r->set_event_source(static_cast<e_aco_AcoInteract_event_source>(9))
           ->set_event_location(static_cast<e_aco_AcoInteract_event_location>(3))
           ->set_event_name(static_cast<e_aco_AcoInteract_event_name>(39));
       // A second valid position replaces the first, so the result is the text of position 2,
       // client.
       r->set_event_location(static_cast<e_aco_AcoInteract_event_location>(2));
       // The string overload keeps the text as given instead of looking it up among the enum's
       // values.
       r->set_product_type(std::string("not_listed"));
       return static_cast<ISnowplowObject*>(r);
     },
     R"({"event_source": "cqx_tab", "event_location": "client", "event_name": "click_collection_card",
         "product_type": "not_listed"})"},
    {"aco_AcoInteract null source and cleared name",
     [] {
       auto* r = new aco_AcoInteract();
       // Position 30 is the null value of event_source. The name goes from 1 to 40, one past the
       // last entry, 39, and is cleared, so the null source is all that remains besides the
       // defaults.
       r->set_event_source(static_cast<e_aco_AcoInteract_event_source>(30))
           ->set_event_name(static_cast<e_aco_AcoInteract_event_name>(1));
       r->set_event_name(static_cast<e_aco_AcoInteract_event_name>(40));
       r->set_feature_name(static_cast<e_aco_AcoInteract_feature_name>(3));
       return static_cast<ISnowplowObject*>(r);
     },
     R"({"event_source": null})"},
    {"DbEvent on BaseObject",
     [] {
       auto* r = new application_performance_DbEventEntity();
       // An empty string is a value, so db_name must be written as "" rather than left out.
       r->set_db_type(static_cast<e_application_performance_DbEventEntity_db_type>(5))
           ->set_db_name("")
           ->set_db_corrupt_occurrences_count_null();
       // Replaces the null set just before; zero must be written as 0 and not be taken for an
       // unset count.
       r->set_db_corrupt_occurrences_count(0);
       r->set_qmdb_io_failure(static_cast<e_application_performance_DbEventEntity_qmdb_io_failure>(4));
       return static_cast<ISnowplowObject*>(r);
     },
     R"({"db_type": "temp_db", "db_name": "", "db_corrupt_occurrences_count": 0, "qmdb_io_failure": null})"},
};

INSTANTIATE_TEST_SUITE_P(Records, RecordJson, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "HttpRequestV2 null and out-of-range" becomes
                           // HttpRequestV2_null_and_out_of_range. Names must also be unique, so
                           // two cases may not differ in punctuation alone.
                           std::string n;
                           // The cast matters because std::isalnum is undefined for negative
                           // values, which a plain char can hold.
                           for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return n;
                         });

// The required-event override answers the stored flag in every state of event_name, and the
// JSON follows it.
TEST(RequiredEvent, AcoInteractFollowsTheStoredFlag) {
  aco_AcoInteract r;
  EXPECT_FALSE(r.get_is_required_event());
  r.set_event_name(static_cast<e_aco_AcoInteract_event_name>(2));
  EXPECT_FALSE(r.get_is_required_event());
  // The flag is written even when false, not left out.
  EXPECT_EQ(qoro_test::DataOf(&r)["is_required_event"], false);
  r.set_is_required_event(true);
  EXPECT_TRUE(r.get_is_required_event());
  // Position 0 lies below the list's first entry; changing the name this way must leave the stored
  // flag true.
  r.set_event_name(static_cast<e_aco_AcoInteract_event_name>(0));
  EXPECT_TRUE(r.get_is_required_event());
  EXPECT_EQ(qoro_test::DataOf(&r)["is_required_event"], true);
}

// A record on a mixin answers its mixin's id and no other generation's.
TEST(MixinViews, IdsOfTheRightGeneration) {
  // The record's name says MetricsTracking, yet it answers 218 and not 219: the mixin it is built
  // on decides the ids, while the schema URI carries the record's own name.
  DovEzez_MetricsTracking tracking;
  EXPECT_NE(tracking.query_interface(218), nullptr);  // MetricsScenario
  EXPECT_EQ(tracking.query_interface(219), nullptr);  // MetricsTracking
  EXPECT_EQ(tracking.get_data_type(), "metrics");
  EXPECT_EQ(qoro_test::JsonOf(&tracking)["data"]["schema"], "iglu:vnd.qoro.DovEzez/MetricsTracking/jsonschema/1-0-0");

  aco_DeviceEntity device;
  // Cast to the interface before void*, because base subobjects can lie at different addresses in
  // one record. The caller casts the returned pointer straight to that interface, so the exact
  // address matters, not just a non-null answer.
  EXPECT_EQ(device.query_interface(135), static_cast<void*>(static_cast<IQS_aco_DeviceEntity*>(&device)));
  EXPECT_EQ(device.query_interface(202), static_cast<void*>(static_cast<IQS_Device*>(&device)));
  EXPECT_EQ(device.query_interface(134), nullptr);
  EXPECT_EQ(device.query_interface(203), nullptr);
}

}  // namespace
