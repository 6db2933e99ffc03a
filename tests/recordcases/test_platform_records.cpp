// Exact JSON of the common-framework, test-area, document-conversion, integration, marketplace and
// second-generation meeting records after given calls: value positions of their tables, the null
// values one past the last entry, number kinds, list fields and the fields that are never null; and
// the identity of every record of these areas by ObjectID. JSON is compared parsed, never as text.

#include <gtest/gtest.h>
#include <json/value.h>

#include <string>
#include <vector>

#include "common_framework_v2/common_framework_v2_MtrItemEntity.h"
#include "common_framework_v2/common_framework_v2_QmtRunnerInfoEntity.h"
#include "common_framework_v2/common_framework_v2_QmtSummaryInfoEntity.h"
#include "common_framework_v2/common_framework_v2_QmtTaskInfoEntity.h"
#include "common_framework_v2/common_framework_v2_QnetDiagnosticEntity.h"
#include "dgs_test_v2/dgs_test_v2_MeetingEntity.h"
#include "dgs_test_v2/dgs_test_v2_TestEventInherit.h"
#include "doc_convert_v2/doc_convert_v2_UserEntity.h"
#include "integration_v2/integration_v2_ErrorEntity.h"
#include "integration_v2/integration_v2_ProductEntity.h"
#include "integration_v2/integration_v2_WebLogTrace.h"
#include "marketplace_v2/marketplace_v2_AppEntity.h"
#include "marketplace_v2/marketplace_v2_DeviceEntity.h"
#include "meetings_v2/meetings_v2_BreakoutRoomEntity.h"
#include "meetings_v2/meetings_v2_HttpRequestEntity.h"
#include "meetings_v2/meetings_v2_Interaction.h"
#include "meetings_v2/meetings_v2_LaunchEntity.h"
#include "meetings_v2/meetings_v2_MeetingToolbarEntity.h"
#include "meetings_v2/meetings_v2_MeetingWallpaperEntity.h"
#include "meetings_v2/meetings_v2_PsSceneEntity.h"
#include "meetings_v2/meetings_v2_ShareOptionsEntity.h"
#include "meetings_v2/meetings_v2_ShareResultEntity.h"
#include "meetings_v2/meetings_v2_ThemeConfigEntity.h"
#include "meetings_v2/meetings_v2_UserEntity.h"
#include "meetings_v2/meetings_v2_UserStatusEntity.h"
#include "meetings_v2/meetings_v2_VideoLayoutPreferenceEntity.h"
#include "record_cases.h"
#include "record_test_util.h"

using namespace QoroSnowplow;

namespace {

using qoro_test::Parse;
using qoro_test::Expected;
using qoro_test::Obj;

// Turns a plain number into the enum type a setter takes. The cast lets the tests pass numbers
// outside the named table entries: 0, the number one past the last entry, and numbers above that.
// The type has to be the exact enum of the field, because the setters also have text overloads.
#define E(Type, n) static_cast<Type>(n)

// An empty fixture of its own gives this table its own suite name, which INSTANTIATE_TEST_SUITE_P
// below refers to. The checking itself lives in the shared base and helper.
class PlatformRecordJson : public qoro_test::RecordCaseTest {};

TEST_P(PlatformRecordJson, DataAfterCalls) { qoro_test::ExpectRecordCase(GetParam()); }

// The version belongs to the record, not to the area: QnetDiagnostic and Interaction are at 1-0-1
// while the other constants here are at 1-0-0. Entity schemas have ".entities" after the area; the
// two events, WebLogTrace and Interaction, do not.
const char kMtr[] = "iglu:vnd.qoro.common_framework_v2.entities/MtrItem/jsonschema/1-0-0";
const char kQnet[] = "iglu:vnd.qoro.common_framework_v2.entities/QnetDiagnostic/jsonschema/1-0-1";
const char kTask[] = "iglu:vnd.qoro.common_framework_v2.entities/QmtTaskInfo/jsonschema/1-0-0";
const char kError[] = "iglu:vnd.qoro.integration_v2.entities/Error/jsonschema/1-0-0";
const char kIntProduct[] = "iglu:vnd.qoro.integration_v2.entities/Product/jsonschema/1-0-0";
const char kWebLog[] = "iglu:vnd.qoro.integration_v2/WebLogTrace/jsonschema/1-0-0";
const char kApp[] = "iglu:vnd.qoro.marketplace_v2.entities/App/jsonschema/1-0-0";
const char kBreakout[] = "iglu:vnd.qoro.meetings_v2.entities/BreakoutRoom/jsonschema/1-0-0";
const char kInteraction[] = "iglu:vnd.qoro.meetings_v2/Interaction/jsonschema/1-0-1";
const char kToolbar[] = "iglu:vnd.qoro.meetings_v2.entities/MeetingToolbar/jsonschema/1-0-0";
const char kPsScene[] = "iglu:vnd.qoro.meetings_v2.entities/PsScene/jsonschema/1-0-0";
const char kShareOptions[] = "iglu:vnd.qoro.meetings_v2.entities/ShareOptions/jsonschema/1-0-0";
const char kShareResult[] = "iglu:vnd.qoro.meetings_v2.entities/ShareResult/jsonschema/1-0-0";
const char kTheme[] = "iglu:vnd.qoro.meetings_v2.entities/ThemeConfig/jsonschema/1-0-0";
const char kUserStatus[] = "iglu:vnd.qoro.meetings_v2.entities/UserStatus/jsonschema/1-0-0";
const char kVideoLayout[] = "iglu:vnd.qoro.meetings_v2.entities/VideoLayoutPreference/jsonschema/1-0-0";

// Builds a list value for setPropertyValue by pushing one string value per item straight into the
// list member, in order. An empty vector gives the same value as ZLogValue::List(), which the list
// fields below write as null rather than as [].
ZLogValue StringList(const std::vector<std::string>& items) {
  ZLogValue list = ZLogValue::List();
  for (const auto& s : items) {
    list.list.push_back(ZLogValue::String(s));
  }
  return list;
}

// A row holds a name, a lambda that builds the record, the schema, the expected fields and a flag,
// which is false in the three rows where a value of the wrong or of no kind is given. The JSON
// lists only what the calls leave behind, so "{}" means the defaults alone. The lambdas return a
// value, so they can use EXPECT macros but not ASSERT macros, which return void on failure.
const qoro_test::RecordCase kCases[] = {
    // Route-trace item: seven number fields keep the kind of the overload, two 64-bit integers.
    {"MtrItem numbers and list",
     [] {
       // The argument type picks the overload: 3 is a 32-bit integer, 2.5 a double, and the LL
       // literals are 64-bit. 5000000000 does not fit 32 bits and would come out as 705032704 if
       // it were narrowed on the way. The 0 and the false must still be written, so being set is
       // tracked apart from the value.
       auto* r = new common_framework_v2_MtrItemEntity();
       r->set_loss(3)
           ->set_best_rtt(2.5)
           ->set_avg_rtt(5000000000LL)
           ->set_j_wst(0)
           ->set_wst_rtt(7LL)
           ->set_is_dest(false)
           ->set_index(4)
           ->append_ip_list("10.0.0.1")
           ->append_ip_list("10.0.0.2")
           ->set_sent(9000000000LL);
       // The lambda frees nothing itself; the raw pointer from new leaves it only through Obj.
       return Obj(r);
     },
     kMtr,
     R"({"loss": 3, "best_rtt": 2.5, "avg_rtt": 5000000000, "j_wst": 0, "wst_rtt": 7, "is_dest": false,
         "index": 4, "ip_list": ["10.0.0.1", "10.0.0.2"], "sent": 9000000000})",
     true},
    {"MtrItem text value on the list",
     [] {
       // A string value is of the wrong kind for a list field. The call still returns true because
       // the name is known, and the field then counts as set with no items, so it is written as
       // null and the text is lost. The two number fields set afterwards are unaffected.
       auto* r = new common_framework_v2_MtrItemEntity();
       EXPECT_TRUE(r->setPropertyValue("ip_list", ZLogValue::String("10.0.0.1")));
       r->set_std_dev(1.25)->set_j_last(2);
       return Obj(r);
     },
     kMtr, R"({"ip_list": null, "std_dev": 1.25, "j_last": 2})", false},
    {"MtrItem empty list value",
     [] {
       // An empty list sets the field, but it is written as null and not as []. This differs from
       // never touching ip_list, which leaves the key out.
       auto* r = new common_framework_v2_MtrItemEntity();
       EXPECT_TRUE(r->setPropertyValue("ip_list", ZLogValue::List()));
       return Obj(r);
     },
     kMtr, R"({"ip_list": null})", true},
    {"QnetDiagnostic last type and null hops",
     [] {
       // The type table has three entries, so 3 gives the last one, "ping". An empty
       // remote_address is written as "" and is not treated as missing or null.
       auto* r = new common_framework_v2_QnetDiagnosticEntity();
       r->set_diagnostic_type(E(e_common_framework_v2_QnetDiagnosticEntity_diagnostic_type, 3))
           ->set_total_hops_null()
           ->set_first_public_hop(12)
           ->set_result(false)
           ->set_remote_address("");
       return Obj(r);
     },
     kQnet,
     R"({"diagnostic_type": "ping", "total_hops": null, "first_public_hop": 12, "result": false,
         "remote_address": ""})",
     true},
    {"QnetDiagnostic above range and zero clear",
     [] {
       // This enum has no null value: 4, one past the last entry, removes the field from the JSON
       // just as 0 does. The getter still returns the number it was given, so it reports 4
       // although nothing is written. Do not read the getter as proof that the field is present.
       auto* r = new common_framework_v2_QnetDiagnosticEntity();
       r->set_diagnostic_type(E(e_common_framework_v2_QnetDiagnosticEntity_diagnostic_type, 1));
       EXPECT_EQ(qoro_test::DataOf(r)["diagnostic_type"], "mtr");
       r->set_diagnostic_type(E(e_common_framework_v2_QnetDiagnosticEntity_diagnostic_type, 4));
       EXPECT_FALSE(qoro_test::DataOf(r).isMember("diagnostic_type"));
       EXPECT_EQ(r->get_diagnostic_type(), 4);
       // Setting 2 first puts the field back, so that the following 0 has something to remove.
       // Without it the missing key could simply be left over from the 4 above.
       r->set_diagnostic_type(E(e_common_framework_v2_QnetDiagnosticEntity_diagnostic_type, 2))
           ->set_diagnostic_type(E(e_common_framework_v2_QnetDiagnosticEntity_diagnostic_type, 0));
       EXPECT_EQ(r->get_diagnostic_type(), 0);
       // A real value after the null setter lifts the null, so 12 is written.
       r->set_total_hops_null()->set_total_hops(12);
       return Obj(r);
     },
     kQnet, R"({"total_hops": 12})", true},
    {"QnetDiagnostic text outside the table",
     [] {
       // The text overload takes the string as it is and does not look it up in the table, so
       // "traceroute" is written although no entry has that text. The number from the enum setter
       // stays at 2.
       auto* r = new common_framework_v2_QnetDiagnosticEntity();
       r->set_diagnostic_type(E(e_common_framework_v2_QnetDiagnosticEntity_diagnostic_type, 2))
           ->set_diagnostic_type(std::string("traceroute"));
       EXPECT_EQ(r->get_diagnostic_type(), 2);
       return Obj(r);
     },
     kQnet, R"({"diagnostic_type": "traceroute"})", true},
    {"QmtTaskInfo last type and nulls",
     [] {
       // info_type has two entries, and 2 is the last. Three fields are made null, then
       // time_threshold is given 250 by name, which must lift its null just as the typed setter
       // would. The 0 and the -1 show that neither is taken as a marker for "not set".
       auto* r = new common_framework_v2_QmtTaskInfoEntity();
       r->set_info_type(E(e_common_framework_v2_QmtTaskInfoEntity_info_type, 2))
           ->set_task_desc_null()
           ->set_exceed_time_threshold_task_count_null()
           ->set_time_threshold_null();
       EXPECT_TRUE(r->setPropertyValue("time_threshold", ZLogValue::Int64(250)));
       r->set_max_task_handle_time(5000000000LL)->set_total_handled_task_count(0)->set_avg_task_handle_time(-1);
       return Obj(r);
     },
     kTask,
     R"({"info_type": "max_exceed_time_threshold_task", "task_desc": null, "exceed_time_threshold_task_count": null,
         "time_threshold": 250, "max_task_handle_time": 5000000000, "total_handled_task_count": 0,
         "avg_task_handle_time": -1})",
     true},
    {"QmtTaskInfo first type, above range clears",
     [] {
       // The number 3 is one past the two entries and clears the field, so only the description is
       // left at the end. The getter keeps the 3. Setting the description after its null setter
       // replaces the null with the text.
       auto* r = new common_framework_v2_QmtTaskInfoEntity();
       r->set_info_type(E(e_common_framework_v2_QmtTaskInfoEntity_info_type, 1));
       EXPECT_EQ(qoro_test::DataOf(r)["info_type"], "max_handled_task");
       r->set_info_type(E(e_common_framework_v2_QmtTaskInfoEntity_info_type, 3));
       EXPECT_EQ(r->get_info_type(), 3);
       r->set_task_desc_null()->set_task_desc("slow task");
       return Obj(r);
     },
     kTask, R"({"task_desc": "slow task"})", true},
    {"QmtSummaryInfo",
     [] {
       // A count above the 32-bit range shows that handled_task_count is carried as 64 bits
       // through to the JSON.
       auto* r = new common_framework_v2_QmtSummaryInfoEntity();
       r->set_max_runner_count(3)->set_handled_task_count(5000000000LL);
       return Obj(r);
     },
     "iglu:vnd.qoro.common_framework_v2.entities/QmtSummaryInfo/jsonschema/1-0-0",
     R"({"max_runner_count": 3, "handled_task_count": 5000000000})", true},
    {"QmtRunnerInfo",
     [] {
       // An empty description and a delay of 0 are set values and must both appear.
       auto* r = new common_framework_v2_QmtRunnerInfoEntity();
       r->set_runner_name("io")->set_max_thread_count(8)->set_max_exceed_time_threshold_task_desc("")->set_avg_task_delay_time(0);
       return Obj(r);
     },
     "iglu:vnd.qoro.common_framework_v2.entities/QmtRunnerInfo/jsonschema/1-0-0",
     R"({"runner_name": "io", "max_thread_count": 8, "max_exceed_time_threshold_task_desc": "", "avg_task_delay_time": 0})",
     true},

    // Integration records.
    {"Error numbers and empty message",
     [] {
       // The two position fields take either number kind, so an integer line stands beside a
       // fractional column. The empty message is written as "", while function is null because its
       // null setter was called.
       auto* r = new integration_v2_ErrorEntity();
       r->set_lineno(12)->set_colno(12.5)->set_message("")->set_function_null()->set_filename("a.js");
       return Obj(r);
     },
     kError, R"({"lineno": 12, "colno": 12.5, "message": "", "function": null, "filename": "a.js"})", true},
    {"Error wide line number and null",
     [] {
       // The later call wins: colno is 3 and then null, and null is written. The line number is
       // too wide for 32 bits and must arrive whole.
       auto* r = new integration_v2_ErrorEntity();
       r->set_lineno(5000000000LL)->set_colno(3)->set_colno_null()->set_filename_null();
       return Obj(r);
     },
     kError, R"({"lineno": 5000000000, "colno": null, "filename": null})", true},
    {"Error number of no kind",
     [] {
       // A default-built _NumberValue carries no kind. Giving it to the setter leaves colno out of
       // the JSON altogether, neither 0 nor null, and the message set next is written as usual.
       auto* r = new integration_v2_ErrorEntity();
       _NumberValue none;
       r->set_colno(none);
       r->set_message("boom");
       return Obj(r);
     },
     kError, R"({"message": "boom"})", false},
    {"Product own beside mixin",
     [] {
       // The product name is the record's own field and the client fields come from the mixin, yet
       // they end up side by side in one JSON object. Position 1 of the own table is "aco_3p_form"
       // and position 5 of the mixin table is "web".
       auto* r = new integration_v2_ProductEntity();
       r->set_product_name(E(e_integration_v2_ProductEntity_product_name, 1));
       r->set_client_type(E(e_ProductV2_client_type, 5))->set_client_version("6.0");
       return Obj(r);
     },
     kIntProduct, R"({"product_name": "aco_3p_form", "client_type": "web", "client_version": "6.0"})", true},
    {"Product null and clear",
     [] {
       // Here the number past the last entry means null: 4 is "chat_bot_form", 5 writes null and 0
       // removes the key.
       auto* r = new integration_v2_ProductEntity();
       r->set_product_name(E(e_integration_v2_ProductEntity_product_name, 5));
       EXPECT_EQ(qoro_test::DataOf(r)["product_name"], Json::Value());
       // The comparison with an empty Json::Value is not enough alone, because jsoncpp's
       // operator[] also gives null for a key that is absent. isMember tells a written null from a
       // missing field. The same pair of checks is used for the other null values in this table.
       EXPECT_TRUE(qoro_test::DataOf(r).isMember("product_name"));
       r->set_product_name(E(e_integration_v2_ProductEntity_product_name, 4));
       EXPECT_EQ(qoro_test::DataOf(r)["product_name"], "chat_bot_form");
       r->set_product_name(E(e_integration_v2_ProductEntity_product_name, 0));
       r->set_cluster_db_name_null();
       return Obj(r);
     },
     kIntProduct, R"({"cluster_db_name": null})", true},
    {"WebLogTrace last values",
     [] {
       // The three tables differ in length: feature_name ends at 2, log_name at 1 and log_level at
       // 3. An entry added to or dropped from the end of one of them moves its clearing number.
       auto* r = new integration_v2_WebLogTrace();
       r->set_feature_name(E(e_integration_v2_WebLogTrace_feature_name, 2))
           ->set_log_name(E(e_integration_v2_WebLogTrace_log_name, 1))
           ->set_log_level(E(e_integration_v2_WebLogTrace_log_level, 3));
       return Obj(r);
     },
     kWebLog, R"({"feature_name": "all_uncaught_js_error", "log_name": "exception", "log_level": "error"})", true},
    {"WebLogTrace one past the end clears",
     [] {
       // The fields are filled first so that the clearing is visible. Then 3 and 2, each one past
       // its table, and a plain 0 remove all three keys and leave "{}". None of these enums has a
       // null value, and the getter for log_name still says 2.
       auto* r = new integration_v2_WebLogTrace();
       r->set_feature_name(E(e_integration_v2_WebLogTrace_feature_name, 1))
           ->set_log_name(E(e_integration_v2_WebLogTrace_log_name, 1))
           ->set_log_level(E(e_integration_v2_WebLogTrace_log_level, 1));
       EXPECT_EQ(qoro_test::DataOf(r)["feature_name"], "doc_preview_in_chat");
       EXPECT_EQ(qoro_test::DataOf(r)["log_level"], "info");
       r->set_feature_name(E(e_integration_v2_WebLogTrace_feature_name, 3))
           ->set_log_name(E(e_integration_v2_WebLogTrace_log_name, 2))
           ->set_log_level(E(e_integration_v2_WebLogTrace_log_level, 0));
       EXPECT_EQ(r->get_log_name(), 2);
       return Obj(r);
     },
     kWebLog, "{}", true},
    {"WebLogTrace text outside the table",
     [] {
       // Free text replaces the table text for level 2 in the JSON, while the getter goes on
       // reporting 2.
       auto* r = new integration_v2_WebLogTrace();
       r->set_log_level(E(e_integration_v2_WebLogTrace_log_level, 2))->set_log_level(std::string("fatal"));
       EXPECT_EQ(r->get_log_level(), 2);
       return Obj(r);
     },
     kWebLog, R"({"log_level": "fatal"})", true},

    // Marketplace app entity.
    {"App admin then null then clear",
     [] {
       // The table is 1 "user" and 2 "admin", with 3 as the null value. The steps go through text,
       // null and cleared in turn; after the final 0 the key is gone and not null, so only app_id
       // remains.
       auto* r = new marketplace_v2_AppEntity();
       r->set_app_id("app1")->set_app_management_type(E(e_marketplace_v2_AppEntity_app_management_type, 2));
       EXPECT_EQ(qoro_test::DataOf(r)["app_management_type"], "admin");
       r->set_app_management_type(E(e_marketplace_v2_AppEntity_app_management_type, 3));
       EXPECT_TRUE(qoro_test::DataOf(r).isMember("app_management_type"));
       EXPECT_EQ(qoro_test::DataOf(r)["app_management_type"], Json::Value());
       EXPECT_EQ(r->get_app_management_type(), 3);
       r->set_app_management_type(E(e_marketplace_v2_AppEntity_app_management_type, 0));
       return Obj(r);
     },
     kApp, R"({"app_id": "app1"})", true},
    {"App null then user",
     [] {
       // The enum setter must lift a null set earlier by the null setter, or "user" would never
       // show.
       auto* r = new marketplace_v2_AppEntity();
       r->set_app_management_type_null()->set_app_management_type(E(e_marketplace_v2_AppEntity_app_management_type, 1));
       return Obj(r);
     },
     kApp, R"({"app_management_type": "user"})", true},
    {"App above the null value",
     [] {
       // Only the single number 3 means null. The next one, 4, clears the field, and the earlier 1
       // makes sure there is a value to clear.
       auto* r = new marketplace_v2_AppEntity();
       r->set_app_management_type(E(e_marketplace_v2_AppEntity_app_management_type, 1))
           ->set_app_management_type(E(e_marketplace_v2_AppEntity_app_management_type, 4));
       return Obj(r);
     },
     kApp, "{}", true},

    // Second-generation meeting records.
    {"BreakoutRoom",
     [] {
       // Position 3 is the last entry. The end time goes from null to the empty string and must be
       // written as "", whereas the start time stays null; the pair shows that null and empty text
       // are kept apart.
       auto* r = new meetings_v2_BreakoutRoomEntity();
       r->set_assign_option(E(e_meetings_v2_BreakoutRoomEntity_assign_option, 3))
           ->set_num_users_in_breakout_room(0)
           ->set_breakout_room_end_dt_null()
           ->set_breakout_room_end_dt("")
           ->set_breakout_room_start_dt_null()
           ->set_breakout_room_id("b1");
       return Obj(r);
     },
     kBreakout,
     R"({"assign_option": "let_participants_choose_room", "num_users_in_breakout_room": 0, "breakout_room_end_dt": "",
         "breakout_room_start_dt": null, "breakout_room_id": "b1"})",
     true},
    {"BreakoutRoom null and above null",
     [] {
       // With three entries, 4 writes null and 5 clears. The getter returns 5 although the JSON no
       // longer holds the field, so the final object has only the user count, which its own null
       // setter made null.
       auto* r = new meetings_v2_BreakoutRoomEntity();
       r->set_assign_option(E(e_meetings_v2_BreakoutRoomEntity_assign_option, 4));
       EXPECT_EQ(qoro_test::DataOf(r)["assign_option"], Json::Value());
       EXPECT_TRUE(qoro_test::DataOf(r).isMember("assign_option"));
       r->set_assign_option(E(e_meetings_v2_BreakoutRoomEntity_assign_option, 1));
       EXPECT_EQ(qoro_test::DataOf(r)["assign_option"], "assign_automatically");
       r->set_assign_option(E(e_meetings_v2_BreakoutRoomEntity_assign_option, 5));
       EXPECT_EQ(r->get_assign_option(), 5);
       r->set_num_users_in_breakout_room_null();
       return Obj(r);
     },
     kBreakout, R"({"num_users_in_breakout_room": null})", true},
    {"HttpRequest integer own field beside mixin",
     [] {
       // is_reconncet is an integer field, so 1 must be written as the number 1. jsoncpp does not
       // treat 1 and true as equal, so a change of the field to bool would fail here. The domain
       // and retry fields are the mixin's.
       auto* r = new meetings_v2_HttpRequestEntity();
       r->set_is_reconncet(1);
       r->set_domain("example.test")->set_need_retry(true);
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings_v2.entities/HttpRequest/jsonschema/1-0-0",
     R"({"is_reconncet": 1, "domain": "example.test", "need_retry": true})", true},
    {"HttpRequest null own field",
     [] {
       // The null setter wins over the 1 given before it.
       auto* r = new meetings_v2_HttpRequestEntity();
       r->set_is_reconncet(1)->set_is_reconncet_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings_v2.entities/HttpRequest/jsonschema/1-0-0", R"({"is_reconncet": null})", true},
    {"Interaction last status beside mixin",
     [] {
       // Position 8 is the last status, "resumed". The reason and the trace source come from the
       // mixin and share the object with the record's own status.
       auto* r = new meetings_v2_Interaction();
       r->set_event_status(E(e_meetings_v2_Interaction_event_status, 8));
       r->set_error_reason("e")->set_event_trace_source_null();
       return Obj(r);
     },
     kInteraction, R"({"event_status": "resumed", "error_reason": "e", "event_trace_source": null})", true},
    {"Interaction null, zero and above null",
     [] {
       // One field is walked through its ranges: 9 is null, 0 clears, 1 is "on", and 10 clears
       // again. The getter repeats each number checked, including those that write nothing. The 8
       // before the 10 gives that last step a value to remove.
       auto* r = new meetings_v2_Interaction();
       r->set_event_status(E(e_meetings_v2_Interaction_event_status, 9));
       EXPECT_TRUE(qoro_test::DataOf(r).isMember("event_status"));
       EXPECT_EQ(qoro_test::DataOf(r)["event_status"], Json::Value());
       EXPECT_EQ(r->get_event_status(), 9);
       r->set_event_status(E(e_meetings_v2_Interaction_event_status, 0));
       EXPECT_FALSE(qoro_test::DataOf(r).isMember("event_status"));
       EXPECT_EQ(r->get_event_status(), 0);
       r->set_event_status(E(e_meetings_v2_Interaction_event_status, 1));
       EXPECT_EQ(qoro_test::DataOf(r)["event_status"], "on");
       r->set_event_status(E(e_meetings_v2_Interaction_event_status, 8))->set_event_status(E(e_meetings_v2_Interaction_event_status, 10));
       EXPECT_EQ(r->get_event_status(), 10);
       return Obj(r);
     },
     kInteraction, "{}", true},
    {"Interaction text outside the table",
     [] {
       // "snoozed" is not compared with the table; it is written as given, and the getter stays at
       // 3.
       auto* r = new meetings_v2_Interaction();
       r->set_event_status(E(e_meetings_v2_Interaction_event_status, 3))->set_event_status(std::string("snoozed"));
       EXPECT_EQ(r->get_event_status(), 3);
       return Obj(r);
     },
     kInteraction, R"({"event_status": "snoozed"})", true},
    {"Launch",
     [] {
       // The action and the login user id are made null and then given text, the first of them
       // empty, and both must be written as text. mtk_guid is left null. The meeting number is
       // text and must keep its quotes.
       auto* r = new meetings_v2_LaunchEntity();
       r->set_is_in_iframe(false)
           ->set_meeting_number("123456789")
           ->set_action_null()
           ->set_action("")
           ->set_mtk_guid_null()
           ->set_login_user_id_null()
           ->set_login_user_id("u");
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings_v2.entities/Launch/jsonschema/1-0-1",
     R"({"is_in_iframe": false, "meeting_number": "123456789", "action": "", "mtk_guid": null, "login_user_id": "u"})",
     true},
    {"Toolbar null list keeps items",
     [] {
       // The null setter hides the list but does not empty it. After "chat" and "share" the field
       // is written as null; appending "record" lifts the null and all three items come out in
       // order. A caller who wants a fresh list cannot get one by setting null first.
       auto* r = new meetings_v2_MeetingToolbarEntity();
       r->append_more_items("chat")->append_more_items("share");
       EXPECT_EQ(qoro_test::DataOf(r)["more_items"], Parse(R"(["chat", "share"])"));
       r->set_more_items_null();
       EXPECT_TRUE(qoro_test::DataOf(r).isMember("more_items"));
       EXPECT_EQ(qoro_test::DataOf(r)["more_items"], Json::Value());
       r->append_more_items("record");
       // A whole list can also be given by name in one call, without the append method.
       EXPECT_TRUE(r->setPropertyValue("visible_items", StringList({"mute", "video"})));
       return Obj(r);
     },
     kToolbar, R"({"more_items": ["chat", "share", "record"], "visible_items": ["mute", "video"]})", true},
    {"Toolbar empty list value",
     [] {
       // As with the route-trace list, an empty list value makes the field present and null.
       auto* r = new meetings_v2_MeetingToolbarEntity();
       EXPECT_TRUE(r->setPropertyValue("visible_items", ZLogValue::List()));
       return Obj(r);
     },
     kToolbar, R"({"visible_items": null})", true},
    {"Toolbar text value on a list",
     [] {
       // The text "mute" does not become a one-item list. The call returns true, the field is set
       // with no items, and null is written. The other list keeps its own state and takes "chat"
       // as usual.
       auto* r = new meetings_v2_MeetingToolbarEntity();
       EXPECT_TRUE(r->setPropertyValue("visible_items", ZLogValue::String("mute")));
       r->append_more_items("chat");
       return Obj(r);
     },
     kToolbar, R"({"visible_items": null, "more_items": ["chat"]})", false},
    {"Wallpaper",
     [] {
       // The transparency flag goes from null to false, and false must be written rather than
       // dropped. The numeric value is signed, so -1 passes through unchanged. "fill" is the last
       // entry of the fit table.
       auto* r = new meetings_v2_MeetingWallpaperEntity();
       r->set_wallpaper_id("w")
           ->set_background_transparency_null()
           ->set_background_transparency(false)
           ->set_background_transparency_value(-1)
           ->set_fit_mode(E(e_meetings_v2_MeetingWallpaperEntity_fit_mode, 2));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings_v2.entities/MeetingWallpaper/jsonschema/1-0-0",
     R"({"wallpaper_id": "w", "background_transparency": false, "background_transparency_value": -1, "fit_mode": "fill"})",
     true},
    {"Wallpaper null then zero",
     [] {
       // The order is null at 3, "fit" at 1, then cleared by 0. The null of the transparency
       // value, set last, is the only thing left and shows that clearing one field does not touch
       // another.
       auto* r = new meetings_v2_MeetingWallpaperEntity();
       r->set_fit_mode(E(e_meetings_v2_MeetingWallpaperEntity_fit_mode, 3));
       EXPECT_TRUE(qoro_test::DataOf(r).isMember("fit_mode"));
       EXPECT_EQ(qoro_test::DataOf(r)["fit_mode"], Json::Value());
       EXPECT_EQ(r->get_fit_mode(), 3);
       r->set_fit_mode(E(e_meetings_v2_MeetingWallpaperEntity_fit_mode, 1));
       EXPECT_EQ(qoro_test::DataOf(r)["fit_mode"], "fit");
       r->set_fit_mode(E(e_meetings_v2_MeetingWallpaperEntity_fit_mode, 0));
       EXPECT_EQ(r->get_fit_mode(), 0);
       r->set_background_transparency_value_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings_v2.entities/MeetingWallpaper/jsonschema/1-0-0",
     R"({"background_transparency_value": null})", true},
    {"PsScene last values and nulls",
     [] {
       // The same number has two meanings here: 4 is the last entry of the end-behavior table, but
       // one past the three entries of the start-behavior table and so its null value. layout_type
       // is given by name as a 64-bit integer and written as a plain number.
       auto* r = new meetings_v2_PsSceneEntity();
       r->set_video_end_behavior(E(e_meetings_v2_PsSceneEntity_video_end_behavior, 4))
           ->set_video_start_behavior(E(e_meetings_v2_PsSceneEntity_video_start_behavior, 4))
           ->set_video_volume_null();
       EXPECT_TRUE(r->setPropertyValue("layout_type", ZLogValue::Int64(7)));
       return Obj(r);
     },
     kPsScene,
     R"({"video_end_behavior": "ask_end_webinar", "video_start_behavior": null, "video_volume": null, "layout_type": 7})",
     true},
    {"PsScene first values, null and above null",
     [] {
       // For the end behavior 5 is null and 6 clears, so that key is missing from the result. For
       // the start behavior 3 is still a real entry, "do_not_auto_play", and is then replaced by
       // position 1.
       auto* r = new meetings_v2_PsSceneEntity();
       r->set_video_end_behavior(E(e_meetings_v2_PsSceneEntity_video_end_behavior, 5));
       EXPECT_TRUE(qoro_test::DataOf(r).isMember("video_end_behavior"));
       EXPECT_EQ(qoro_test::DataOf(r)["video_end_behavior"], Json::Value());
       r->set_video_end_behavior(E(e_meetings_v2_PsSceneEntity_video_end_behavior, 1));
       EXPECT_EQ(qoro_test::DataOf(r)["video_end_behavior"], "do_nothing");
       r->set_video_end_behavior(E(e_meetings_v2_PsSceneEntity_video_end_behavior, 6));
       EXPECT_EQ(r->get_video_end_behavior(), 6);
       r->set_video_start_behavior(E(e_meetings_v2_PsSceneEntity_video_start_behavior, 3));
       EXPECT_EQ(qoro_test::DataOf(r)["video_start_behavior"], "do_not_auto_play");
       r->set_video_start_behavior(E(e_meetings_v2_PsSceneEntity_video_start_behavior, 1))->set_layout_type(0)->set_video_volume(100);
       return Obj(r);
     },
     kPsScene, R"({"video_start_behavior": "beginning", "layout_type": 0, "video_volume": 100})", true},
    {"ShareOptions nulls, numbers and required bools",
     [] {
       // Both enums are set to their null values: 5 after four presenter modes and 30 after
       // twenty-nine content types. The numbers use a small integer, a fraction and an integer
       // beyond 32 bits, and each must keep its form. False is written for the flags given it,
       // while share_to_bo is null.
       auto* r = new meetings_v2_ShareOptionsEntity();
       r->set_presenter_mode_type(E(e_meetings_v2_ShareOptionsEntity_presenter_mode_type, 5))
           ->set_share_content_type(E(e_meetings_v2_ShareOptionsEntity_share_content_type, 30))
           ->set_window_number(3)
           ->set_speed(2.5)
           ->set_monitor_number(5000000000LL)
           ->set_share_qoro_windows_enabled(false)
           ->set_prevent_repeating_window_enabled(true)
           ->set_share_to_bo_null()
           ->set_video_enabled(false);
       EXPECT_TRUE(r->setPropertyValue("share_specific_windows_enabled_in_setting", ZLogValue::Bool(false)));
       return Obj(r);
     },
     kShareOptions,
     R"({"presenter_mode_type": null, "share_content_type": null, "window_number": 3, "speed": 2.5,
         "monitor_number": 5000000000, "share_qoro_windows_enabled": false, "prevent_repeating_window_enabled": true,
         "share_to_bo": null, "video_enabled": false, "share_specific_windows_enabled_in_setting": false})",
     true},
    {"ShareOptions content type positions",
     [] {
       // Sample positions spread over the long content type table, the first and last entries
       // included. An entry inserted or removed before one of them shifts its text and fails here.
       // The texts are wire values compared exactly, so they must match the record's spelling,
       // "unknow" and "onedriver" included.
       auto* r = new meetings_v2_ShareOptionsEntity();
       const struct {
         int value;
         const char* text;
       } positions[] = {{1, "unknow"},      {10, "pure_audio"}, {11, "dropbox"},  {12, "onedriver"},
                        {18, "ms_sharepoint"}, {21, "picker"}, {22, "qoroapps"}, {23, "qyapps"},
                        {26, "object_3d"},   {28, "qoro_notes"}, {29, "clips"}};
       for (const auto& p : positions) {
         r->set_share_content_type(E(e_meetings_v2_ShareOptionsEntity_share_content_type, p.value));
         // The number is printed on failure because the loop shares one line for the whole table.
         EXPECT_EQ(qoro_test::DataOf(r)["share_content_type"], p.text) << p.value;
       }
       // 30 is the null value, so 31 is the first number that clears. The presenter mode does the
       // same one step above its null value 5. Both keys are therefore gone, and window_number
       // alone remains, this time as a fraction.
       r->set_share_content_type(E(e_meetings_v2_ShareOptionsEntity_share_content_type, 31));
       EXPECT_EQ(r->get_share_content_type(), 31);
       r->set_presenter_mode_type(E(e_meetings_v2_ShareOptionsEntity_presenter_mode_type, 4));
       EXPECT_EQ(qoro_test::DataOf(r)["presenter_mode_type"], "side_by_side");
       r->set_presenter_mode_type(E(e_meetings_v2_ShareOptionsEntity_presenter_mode_type, 6));
       EXPECT_EQ(r->get_presenter_mode_type(), 6);
       r->set_window_number(2.5);
       return Obj(r);
     },
     kShareOptions, R"({"window_number": 2.5})", true},
    {"ShareOptions null presenter then zero",
     [] {
       // The field goes from "default" to null and then to cleared, so 0 removes a null as well as
       // a text.
       auto* r = new meetings_v2_ShareOptionsEntity();
       r->set_presenter_mode_type(E(e_meetings_v2_ShareOptionsEntity_presenter_mode_type, 1));
       EXPECT_EQ(qoro_test::DataOf(r)["presenter_mode_type"], "default");
       r->set_presenter_mode_type(E(e_meetings_v2_ShareOptionsEntity_presenter_mode_type, 5));
       EXPECT_EQ(r->get_presenter_mode_type(), 5);
       r->set_presenter_mode_type(E(e_meetings_v2_ShareOptionsEntity_presenter_mode_type, 0));
       r->set_volume(40);
       // A string is of the wrong kind for a number field. The call returns true, because the name
       // is known, but the 40 stays. The return value tells that the name was found, not that the
       // value was stored.
       EXPECT_TRUE(r->setPropertyValue("volume", ZLogValue::String("loud")));
       return Obj(r);
     },
     kShareOptions, R"({"volume": 40})", true},
    {"ShareResult",
     [] {
       // Position 3 is the last failure reason, and its text "unknown" is an ordinary entry, not a
       // fallback for numbers outside the table.
       auto* r = new meetings_v2_ShareResultEntity();
       r->set_fail_reason(E(e_meetings_v2_ShareResultEntity_fail_reason, 3))->set_error_code_null();
       return Obj(r);
     },
     kShareResult, R"({"fail_reason": "unknown", "error_code": null})", true},
    {"ShareResult clears and empty code",
     [] {
       // The failure reason has no null value: after three entries, 4 clears the field. Position 2
       // is set just before so that the clearing can be seen. The error code is then set to empty
       // text and is written as "".
       auto* r = new meetings_v2_ShareResultEntity();
       r->set_fail_reason(E(e_meetings_v2_ShareResultEntity_fail_reason, 1));
       EXPECT_EQ(qoro_test::DataOf(r)["fail_reason"], "time_out");
       r->set_fail_reason(E(e_meetings_v2_ShareResultEntity_fail_reason, 0));
       EXPECT_FALSE(qoro_test::DataOf(r).isMember("fail_reason"));
       r->set_fail_reason(E(e_meetings_v2_ShareResultEntity_fail_reason, 2));
       EXPECT_EQ(qoro_test::DataOf(r)["fail_reason"], "start_share_server_failed");
       r->set_fail_reason(E(e_meetings_v2_ShareResultEntity_fail_reason, 4))->set_error_code("");
       return Obj(r);
     },
     kShareResult, R"({"error_code": ""})", true},
    {"ThemeConfig",
     [] {
       // Of the three theme enums only appearance is past its end here: 4 is its null value, after
       // three entries. Position 2 is "meadow" in the color table and "dark" in the effective
       // appearance table.
       auto* r = new meetings_v2_ThemeConfigEntity();
       r->set_color_theme(E(e_meetings_v2_ThemeConfigEntity_color_theme, 2))
           ->set_appearance(E(e_meetings_v2_ThemeConfigEntity_appearance, 4))
           ->set_effective_appearance(E(e_meetings_v2_ThemeConfigEntity_effective_appearance, 2))
           ->set_is_appearance_set_by_user(false)
           ->set_is_color_theme_set_by_user(true);
       return Obj(r);
     },
     kTheme,
     R"({"color_theme": "meadow", "appearance": null, "effective_appearance": "dark", "is_appearance_set_by_user": false,
         "is_color_theme_set_by_user": true})",
     true},
    {"ThemeConfig first and out of range",
     [] {
       // Three neighbouring enums behave differently past the end. For appearance 4 is null, and
       // the 1 after it lifts the null. The color theme has four entries and clears at 5; the
       // effective appearance has two and clears at 3. Only "system" is left.
       auto* r = new meetings_v2_ThemeConfigEntity();
       r->set_appearance(E(e_meetings_v2_ThemeConfigEntity_appearance, 4))->set_appearance(E(e_meetings_v2_ThemeConfigEntity_appearance, 1));
       r->set_color_theme(E(e_meetings_v2_ThemeConfigEntity_color_theme, 4));
       EXPECT_EQ(qoro_test::DataOf(r)["color_theme"], "tulip");
       r->set_color_theme(E(e_meetings_v2_ThemeConfigEntity_color_theme, 5));
       r->set_effective_appearance(E(e_meetings_v2_ThemeConfigEntity_effective_appearance, 1));
       EXPECT_EQ(qoro_test::DataOf(r)["effective_appearance"], "light");
       r->set_effective_appearance(E(e_meetings_v2_ThemeConfigEntity_effective_appearance, 3));
       return Obj(r);
     },
     kTheme, R"({"appearance": "system"})", true},
    {"ThemeConfig zero clears",
     [] {
       // Zero clears both fields after a real entry was set. "dark" is position 3 for appearance
       // but position 2 for the effective appearance, so the numbers of the two enums cannot be
       // exchanged.
       auto* r = new meetings_v2_ThemeConfigEntity();
       r->set_effective_appearance(E(e_meetings_v2_ThemeConfigEntity_effective_appearance, 1))
           ->set_effective_appearance(E(e_meetings_v2_ThemeConfigEntity_effective_appearance, 0))
           ->set_color_theme(E(e_meetings_v2_ThemeConfigEntity_color_theme, 1));
       EXPECT_EQ(qoro_test::DataOf(r)["color_theme"], "classic");
       r->set_color_theme(E(e_meetings_v2_ThemeConfigEntity_color_theme, 0))
           ->set_appearance(E(e_meetings_v2_ThemeConfigEntity_appearance, 3));
       return Obj(r);
     },
     kTheme, R"({"appearance": "dark"})", true},
    {"UserStatus",
     [] {
       // 5 is the null value after four roles, and choosing role 2 afterwards replaces the null.
       // The companion flag is set by its own null setter.
       auto* r = new meetings_v2_UserStatusEntity();
       r->set_user_role(E(e_meetings_v2_UserStatusEntity_user_role, 5));
       EXPECT_TRUE(qoro_test::DataOf(r).isMember("user_role"));
       EXPECT_EQ(qoro_test::DataOf(r)["user_role"], Json::Value());
       EXPECT_EQ(r->get_user_role(), 5);
       r->set_user_role(E(e_meetings_v2_UserStatusEntity_user_role, 2))->set_is_qy_companion_mode_null();
       return Obj(r);
     },
     kUserStatus, R"({"user_role": "cohost", "is_qy_companion_mode": null})", true},
    {"UserStatus last role, above null and text",
     [] {
       // 4 is the last role, 5 would be null, and 6 clears. The text "panelist" is written without
       // a lookup and leaves the getter at 1.
       auto* r = new meetings_v2_UserStatusEntity();
       r->set_user_role(E(e_meetings_v2_UserStatusEntity_user_role, 4));
       EXPECT_EQ(qoro_test::DataOf(r)["user_role"], "attendee");
       r->set_user_role(E(e_meetings_v2_UserStatusEntity_user_role, 6));
       EXPECT_FALSE(qoro_test::DataOf(r).isMember("user_role"));
       r->set_user_role(E(e_meetings_v2_UserStatusEntity_user_role, 1))->set_user_role(std::string("panelist"));
       EXPECT_EQ(r->get_user_role(), 1);
       r->set_is_qy_companion_mode(false);
       return Obj(r);
     },
     kUserStatus, R"({"user_role": "panelist", "is_qy_companion_mode": false})", true},
    {"VideoLayoutPreference",
     [] {
       // The flag passes through false, null and true, and each state must look different in the
       // JSON. show_my_video goes from null to true by name, so a value given by name lifts a null
       // too.
       auto* r = new meetings_v2_VideoLayoutPreferenceEntity();
       r->set_enable_49_video_tiles(false);
       EXPECT_EQ(qoro_test::DataOf(r)["enable_49_video_tiles"], false);
       r->set_enable_49_video_tiles_null();
       EXPECT_TRUE(qoro_test::DataOf(r).isMember("enable_49_video_tiles"));
       EXPECT_EQ(qoro_test::DataOf(r)["enable_49_video_tiles"], Json::Value());
       r->set_enable_49_video_tiles(true)
           ->set_main_window_dpi(144)
           ->set_main_window_frame("")
           ->set_main_window_screen_frame_null()
           ->set_show_my_video_null();
       EXPECT_TRUE(r->setPropertyValue("show_my_video", ZLogValue::Bool(true)));
       // A bool does not fit the number field; the call returns true and 144 is kept.
       EXPECT_TRUE(r->setPropertyValue("main_window_dpi", ZLogValue::Bool(true)));
       return Obj(r);
     },
     kVideoLayout,
     R"({"enable_49_video_tiles": true, "main_window_dpi": 144, "main_window_frame": "",
         "main_window_screen_frame": null, "show_my_video": true})",
     true},
    {"VideoLayoutPreference real and null dpi",
     [] {
       // The dpi takes a fraction, and the null setter then replaces it with null. The frame is
       // plain text and is written as it stands, commas included.
       auto* r = new meetings_v2_VideoLayoutPreferenceEntity();
       r->set_main_window_dpi(1.5);
       EXPECT_EQ(qoro_test::DataOf(r)["main_window_dpi"], 1.5);
       r->set_main_window_dpi_null()->set_main_window_frame("0,0,1280,720")->set_show_meeting_timer(false);
       return Obj(r);
     },
     kVideoLayout,
     R"({"main_window_dpi": null, "main_window_frame": "0,0,1280,720", "show_meeting_timer": false})", true},

    // Mixin shells: the mixin's fields under the area's schema.
    {"v2 user entity",
     [] {
       // The identity table below gives this record mixin 230, and both fields set here are the
       // mixin's. They must come out under the meetings area's schema.
       auto* r = new meetings_v2_UserEntity();
       r->set_user_id_null()->set_account_id("a");
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings_v2.entities/User/jsonschema/1-0-0", R"({"user_id": null, "account_id": "a"})", true},
    {"test-area meeting entity",
     [] {
       auto* r = new dgs_test_v2_MeetingEntity();
       r->set_meeting_id_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.dgs_test_v2.entities/Meeting/jsonschema/1-0-0", R"({"meeting_id": null})", true},
    {"document-conversion user by name",
     [] {
       // The name lookup reaches a mixin field as well, so user_id can be set without the typed
       // setter.
       auto* r = new doc_convert_v2_UserEntity();
       EXPECT_TRUE(r->setPropertyValue("user_id", ZLogValue::String("u1")));
       return Obj(r);
     },
     "iglu:vnd.qoro.doc_convert_v2.entities/User/jsonschema/1-0-0", R"({"user_id": "u1"})", true},
    {"marketplace device through its class interface",
     [] {
       // query_interface is asked for 426, the record's own interface id from the identity table,
       // and static_cast does not check the result, so the id and the interface type must be
       // changed together. EXPECT_NE does not stop the lambda, hence the null check before the
       // pointer is used.
       auto* r = new marketplace_v2_DeviceEntity();
       auto* own = static_cast<IQS_marketplace_v2_DeviceEntity*>(r->query_interface(426));
       EXPECT_NE(own, nullptr);
       if (own != nullptr) {
         own->set_device_model("m")->set_device_id_null();
       }
       return Obj(r);
     },
     "iglu:vnd.qoro.marketplace_v2.entities/Device/jsonschema/1-0-0", R"({"device_model": "m", "device_id": null})",
     true},
};

// ValuesIn copies the rows into the suite. GoogleTest needs the generated names to be unique
// within the suite, so two rows must not come out with the same name.
INSTANTIATE_TEST_SUITE_P(Records, PlatformRecordJson, ::testing::ValuesIn(kCases), qoro_test::RecordCaseName);

// A record made by ObjectID with nothing set writes the defaults alone under its own schema (an
// event inside the unstructured-event envelope), answers its own and mixin interface ids and its
// data type; the listed ids (other generations' mixins, other classes) give null.
class PlatformRecordIdentity : public ::testing::TestWithParam<qoro_test::IdentityCase> {};

// Runs once for each row of kIdentities.
TEST_P(PlatformRecordIdentity, FreshRecord) { qoro_test::ExpectFreshRecord(GetParam()); }

// Joins adjacent string literals, so the arguments must be literals and not variables.
// EN("meetings_v2", "Launch", "1-0-1") gives
// iglu:vnd.qoro.meetings_v2.entities/Launch/jsonschema/1-0-1.
#define EN(area, name, version) "iglu:vnd.qoro." area ".entities/" name "/jsonschema/" version
// The event form, without ".entities": EV("meetings_v2", "Interaction", "1-0-1") gives
// iglu:vnd.qoro.meetings_v2/Interaction/jsonschema/1-0-1.
#define EV(area, name, version) "iglu:vnd.qoro." area "/" name "/jsonschema/" version

// The columns are ObjectID, schema, a type text that is empty for entities and filled for events,
// the record's own interface id, the mixin's interface id or 0 for none, and the ids that must
// give null. Interface ids do not follow ObjectIDs in step: 251 has 387 while 252 has 386. The
// refused ids are often near neighbours; 268 must refuse 203 and 390, the two that record 255
// answers.
const qoro_test::IdentityCase kIdentities[] = {
    {219, EN("common_framework_v2", "Device", "1-0-0"), "", 354, 203, {202, 355}},
    {220, EV("common_framework_v2", "LogTrace", "1-0-0"), "logging", 363, 210, {209, 219}},
    {221, EN("common_framework_v2", "MeetingV2", "1-0-0"), "", 355, 213, {211}},
    {222, EV("common_framework_v2", "MetricsTracking", "1-0-1"), "metrics", 364, 219, {210, 218}},
    {223, EN("common_framework_v2", "MtrItem", "1-0-0"), "", 356, 0, {203, 362}},
    {224, EN("common_framework_v2", "Product", "1-0-0"), "", 357, 226, {225}},
    {225, EN("common_framework_v2", "User", "1-0-0"), "", 358, 230, {229}},
    {226, EN("common_framework_v2", "QmtRunnerInfo", "1-0-0"), "", 359, 0, {360}},
    {227, EN("common_framework_v2", "QmtSummaryInfo", "1-0-0"), "", 360, 0, {359}},
    {228, EN("common_framework_v2", "QmtTaskInfo", "1-0-0"), "", 361, 0, {359}},
    {229, EN("common_framework_v2", "QnetDiagnostic", "1-0-1"), "", 362, 0, {356}},

    {239, EN("dgs_test_v2", "AppError", "1-0-0"), "", 374, 198, {375}},
    {240, EN("dgs_test_v2", "Chat", "1-0-1"), "", 375, 201, {200}},
    {241, EN("dgs_test_v2", "Device", "1-0-0"), "", 376, 203, {202}},
    {242, EN("dgs_test_v2", "Doc", "1-0-0"), "", 377, 205, {}},
    {243, EN("dgs_test_v2", "HttpRequest", "1-0-0"), "", 378, 208, {}},
    {244, EN("dgs_test_v2", "Meeting", "1-0-0"), "", 379, 213, {211}},
    {245, EN("dgs_test_v2", "Message", "1-0-0"), "", 380, 215, {214}},
    {246, EN("dgs_test_v2", "MetricsField", "1-0-0"), "", 381, 216, {}},
    {247, EN("dgs_test_v2", "NoticeV2", "1-0-0"), "", 382, 220, {}},
    {248, EN("dgs_test_v2", "PhoneCall", "1-0-0"), "", 383, 222, {221}},
    {249, EN("dgs_test_v2", "PhoneUser", "1-0-0"), "", 384, 224, {223}},
    {250, EN("dgs_test_v2", "Product", "1-0-0"), "", 385, 226, {225}},
    {251, EV("dgs_test_v2", "TestEventInherit", "1-0-0"), "interaction", 387, 209, {210, 386}},
    {252, EN("dgs_test_v2", "User", "1-0-0"), "", 386, 230, {229}},

    {253, EN("doc_convert_v2", "AppError", "1-0-0"), "", 388, 198, {}},
    {254, EN("doc_convert_v2", "Chat", "1-0-0"), "", 389, 201, {200}},
    {255, EN("doc_convert_v2", "Device", "1-0-0"), "", 390, 203, {202}},
    {256, EN("doc_convert_v2", "Doc", "1-0-0"), "", 391, 205, {}},
    {257, EN("doc_convert_v2", "HttpRequest", "1-0-0"), "", 392, 208, {}},
    {258, EV("doc_convert_v2", "LogTrace", "1-0-0"), "logging", 403, 210, {209}},
    {259, EN("doc_convert_v2", "Meeting", "1-0-0"), "", 393, 213, {211}},
    {260, EN("doc_convert_v2", "Message", "1-0-0"), "", 394, 215, {214}},
    {261, EN("doc_convert_v2", "MetricsField", "1-0-0"), "", 395, 216, {}},
    {262, EN("doc_convert_v2", "Notice", "1-0-0"), "", 396, 220, {}},
    {263, EN("doc_convert_v2", "PhoneCall", "1-0-0"), "", 397, 222, {221}},
    {264, EN("doc_convert_v2", "PhoneUser", "1-0-0"), "", 398, 224, {223}},
    {265, EN("doc_convert_v2", "Product", "1-0-0"), "", 399, 226, {225}},
    {266, EN("doc_convert_v2", "Room", "1-0-0"), "", 400, 227, {}},
    {267, EN("doc_convert_v2", "User", "1-0-0"), "", 401, 230, {229}},
    {268, EN("doc_convert_v2", "QyDevice", "1-0-0"), "", 402, 232, {231, 203, 390}},

    {284, EN("integration_v2", "Device", "1-0-0"), "", 419, 203, {202}},
    {285, EN("integration_v2", "Error", "1-0-0"), "", 420, 0, {198}},
    {286, EN("integration_v2", "Product", "1-0-0"), "", 421, 226, {225}},
    {287, EN("integration_v2", "User", "1-0-0"), "", 422, 230, {229}},
    {288, EV("integration_v2", "WebLogTrace", "1-0-0"), "logging", 423, 0, {210}},

    {289, EN("marketplace_v2", "App", "1-0-0"), "", 424, 0, {198, 203, 209, 210, 226, 230}},
    {290, EN("marketplace_v2", "AppErrorV2", "1-0-0"), "", 425, 198, {}},
    {291, EN("marketplace_v2", "Device", "1-0-0"), "", 426, 203, {202}},
    {292, EV("marketplace_v2", "Interaction", "1-0-0"), "interaction", 429, 209, {210}},
    {293, EN("marketplace_v2", "Product", "1-0-0"), "", 427, 226, {225}},
    {294, EN("marketplace_v2", "User", "1-0-0"), "", 428, 230, {229}},
    {295, EV("marketplace_v2", "WebLogTrace", "1-0-0"), "logging", 430, 210, {209}},

    {326, EN("meetings_v2", "AppError", "1-0-0"), "", 461, 198, {}},
    {327, EN("meetings_v2", "BreakoutRoom", "1-0-0"), "", 462, 0, {208, 433}},
    {328, EN("meetings_v2", "Chat", "1-0-0"), "", 463, 201, {200}},
    {329, EN("meetings_v2", "ClipsShareConfig", "1-0-0"), "", 464, 0, {}},
    {330, EN("meetings_v2", "Device", "1-0-0"), "", 465, 203, {202}},
    {331, EN("meetings_v2", "HttpRequest", "1-0-0"), "", 466, 208, {}},
    {332, EV("meetings_v2", "Interaction", "1-0-1"), "interaction", 486, 209, {210}},
    {333, EN("meetings_v2", "Launch", "1-0-1"), "", 467, 0, {}},
    {334, EV("meetings_v2", "LogTrace", "1-0-0"), "logging", 487, 210, {209}},
    {335, EN("meetings_v2", "MeetingPreferences", "1-0-0"), "", 468, 0, {440}},
    {336, EN("meetings_v2", "MeetingSettings", "1-0-0"), "", 469, 0, {212}},
    {337, EN("meetings_v2", "MeetingToolbar", "1-0-0"), "", 470, 0, {}},
    {338, EN("meetings_v2", "MeetingV2", "1-0-0"), "", 471, 213, {211}},
    {339, EN("meetings_v2", "MeetingWallpaper", "1-0-0"), "", 472, 0, {213, 442}},
    {340, EN("meetings_v2", "Message", "1-0-0"), "", 473, 215, {214}},
    {341, EN("meetings_v2", "Notice", "1-0-0"), "", 474, 220, {}},
    {342, EN("meetings_v2", "PollsQuizzes", "1-0-0"), "", 475, 0, {444}},
    {343, EN("meetings_v2", "Product", "1-0-0"), "", 476, 226, {225}},
    {344, EN("meetings_v2", "PsScene", "1-0-0"), "", 477, 0, {}},
    {345, EN("meetings_v2", "Session", "1-0-0"), "", 478, 0, {446}},
    {346, EN("meetings_v2", "ShareOptions", "1-0-0"), "", 479, 0, {480}},
    {347, EN("meetings_v2", "ShareResult", "1-0-0"), "", 480, 0, {479}},
    {348, EN("meetings_v2", "ThemeConfig", "1-0-0"), "", 481, 0, {}},
    {349, EN("meetings_v2", "Translation", "1-0-0"), "", 482, 0, {450}},
    {350, EN("meetings_v2", "User", "1-0-0"), "", 483, 230, {229}},
    {351, EN("meetings_v2", "UserStatus", "1-0-0"), "", 484, 0, {}},
    {352, EN("meetings_v2", "VideoLayoutPreference", "1-0-0"), "", 485, 0, {230}},
};

// The prefix "Records" is used twice without a clash, because the suite name is part of the full
// test name.
INSTANTIATE_TEST_SUITE_P(Records, PlatformRecordIdentity, ::testing::ValuesIn(kIdentities),
                         qoro_test::IdentityCaseName);

// Type codes by key: integer against bool, string against number, list fields, keys that only the
// mixin answers, and keys one record of a pair carries and the other does not.
TEST(PlatformPropertyTypes, ByKey) {
  // A row is an ObjectID, a key and the expected code: 1 for text, 2 for numbers, 3 for bool, 4
  // for a list and 0 for a key the record does not know. Enum fields count as text, as
  // diagnostic_type does. Keys asked of neighbours show the difference: room_id is 1 on record 266
  // and 0 on 267. sampling_rate on 327 shows that a built-in property answers on a record without
  // a mixin.
  const qoro_test::TypeCase rows[] = {
      {223, "ip_list", 4},           {223, "loss", 2},
      {223, "index", 2},             {223, "is_dest", 3},
      {229, "total_hops", 2},        {229, "diagnostic_type", 1},
      {226, "runner_name", 1},       {226, "max_thread_count", 2},
      {227, "max_thread_count", 2},  {226, "max_runner_count", 0},
      {228, "info_type", 1},         {228, "task_desc", 1},
      {251, "event_name", 1},        {266, "room_id", 1},
      {267, "room_id", 0},           {267, "user_id", 1},
      {285, "lineno", 2},            {285, "message", 1},
      {286, "product_name", 1},      {286, "client_type", 1},
      {288, "log_level", 1},         {288, "error_code", 0},
      {289, "app_id", 1},            {289, "app_management_type", 1},
      {289, "app_name", 0},          {326, "line_no", 2},
      {331, "is_reconncet", 2},      {332, "event_status", 1},
      {333, "is_in_iframe", 3},      {333, "meeting_number", 1},
      {337, "more_items", 4},        {337, "visible_items", 4},
      {344, "layout_type", 2},       {339, "background_transparency_value", 2},
      {346, "window_number", 2},     {346, "share_to_bo", 3},
      {347, "error_code", 1},        {348, "is_color_theme_set_by_user", 3},
      {351, "is_qy_companion_mode", 3}, {352, "main_window_dpi", 2},
      {352, "main_window_frame", 1}, {350, "account_id", 1},
      {329, "clip_id", 0},           {335, "fullscreen", 0},
      {336, "meeting_view", 0},      {342, "polling_type", 0},
      {345, "session_id", 0},        {349, "changed_language", 0},
      {327, "sampling_rate", 2},
  };
  for (const qoro_test::TypeCase& row : rows) qoro_test::ExpectPropertyType(row);
}

// The empty schemas carry nothing by name beyond the built-in properties.
TEST(PlatformEmptySchemas, RejectOtherNames) {
  // These records have no mixin in the identity table and no fields of their own, so names that
  // other records accept must be refused.
  for (int id : {329, 335, 336, 342, 345, 349}) {
    qoro_test::RecordPtr rec = qoro_test::Make(id);
    // Stops the whole test when a record cannot be made, since the lines below use the pointer.
    ASSERT_TRUE(rec) << id;
    EXPECT_FALSE(rec->setPropertyValue("meeting_id", ZLogValue::String("m"))) << id;
    EXPECT_FALSE(rec->setPropertyValue("user_id", ZLogValue::String("u"))) << id;
    // A built-in name is accepted by the same record, which shows that the refusals above are
    // about the names and not about the call itself.
    EXPECT_TRUE(rec->setPropertyValue("sampling_config_version", ZLogValue::String("0.2"))) << id;
    // The whole object is compared, not just one key: the defaults with one value replaced. A
    // refused name that still left something in the record would fail here.
    Json::Value expected = qoro_test::DefaultData();
    expected["sampling_config_version"] = "0.2";
    EXPECT_EQ(qoro_test::DataOf(rec.get()), expected) << id;
  }
}

// Number fields keep the kind of the overload used; values of another kind are ignored.
TEST(PlatformNumberKinds, QueryAnswersTheKindGiven) {
  // The same field is set three times, and the kind follows the last overload: 3 gives kInt32, 2.5
  // gives kDouble and 7LL gives kInt64. Before the first call the query returns false. The kind is
  // checked ahead of the scalar, because it says which scalar member holds the number.
  common_framework_v2_MtrItemEntity mtr;
  ZLogValue out;
  EXPECT_FALSE(mtr.queryPropertyValue("loss", out));
  mtr.set_loss(3);
  ASSERT_TRUE(mtr.queryPropertyValue("loss", out));
  EXPECT_EQ(out.kind, ZLogValue::kInt32);
  EXPECT_EQ(out.scalar.i32, 3);
  mtr.set_loss(2.5);
  ASSERT_TRUE(mtr.queryPropertyValue("loss", out));
  EXPECT_EQ(out.kind, ZLogValue::kDouble);
  EXPECT_EQ(out.scalar.d, 2.5);
  mtr.set_loss(7LL);
  ASSERT_TRUE(mtr.queryPropertyValue("loss", out));
  EXPECT_EQ(out.kind, ZLogValue::kInt64);
  EXPECT_EQ(out.scalar.i64, 7);
  // sent is a fixed 64-bit field, unlike loss, so the plain int 2 is widened and comes back as
  // kInt64.
  mtr.set_sent(2);
  ASSERT_TRUE(mtr.queryPropertyValue("sent", out));
  EXPECT_EQ(out.kind, ZLogValue::kInt64);

  integration_v2_ErrorEntity error;
  error.set_colno(9);
  // The bool is ignored although the call returns true, and the 9 stays. An Int32 given by name
  // then replaces it and keeps its kind, and a double works for lineno in the same way.
  EXPECT_TRUE(error.setPropertyValue("colno", ZLogValue::Bool(true)));
  EXPECT_EQ(qoro_test::DataOf(&error)["colno"], 9);
  EXPECT_TRUE(error.setPropertyValue("colno", ZLogValue::Int32(5)));
  ASSERT_TRUE(error.queryPropertyValue("colno", out));
  EXPECT_EQ(out.kind, ZLogValue::kInt32);
  EXPECT_EQ(out.scalar.i32, 5);
  EXPECT_TRUE(error.setPropertyValue("lineno", ZLogValue::Double(4.5)));
  EXPECT_EQ(qoro_test::DataOf(&error)["lineno"], 4.5);

  meetings_v2_VideoLayoutPreferenceEntity layout;
  // An ignored value must not mark an unset field as set. The call returns true, yet the query
  // finds nothing and the key is absent, unlike a list field, which a wrong kind does set.
  EXPECT_TRUE(layout.setPropertyValue("main_window_dpi", ZLogValue::Bool(true)));
  EXPECT_FALSE(layout.queryPropertyValue("main_window_dpi", out));
  EXPECT_FALSE(qoro_test::DataOf(&layout).isMember("main_window_dpi"));

  meetings_v2_ShareOptionsEntity options;
  EXPECT_TRUE(options.setPropertyValue("volume", ZLogValue::String("loud")));
  EXPECT_FALSE(options.queryPropertyValue("volume", out));
}

// A null field reports the value it held before; an unset field reports nothing.
TEST(PlatformNullFields, QueryGivesTheHeldValue) {
  ZLogValue out;
  common_framework_v2_QmtTaskInfoEntity task;
  // Null on a field that never had a value makes the query succeed with an empty string. The query
  // therefore cannot tell null from ""; only the JSON shows the difference.
  task.set_task_desc_null();
  ASSERT_TRUE(task.queryPropertyValue("task_desc", out));
  EXPECT_EQ(out.kind, ZLogValue::kString);
  EXPECT_EQ(out.str, "");
  // Null hides the 40 in the JSON but does not erase it, so the query still returns 40 as a 64-bit
  // integer.
  task.set_time_threshold(40)->set_time_threshold_null();
  ASSERT_TRUE(task.queryPropertyValue("time_threshold", out));
  EXPECT_EQ(out.kind, ZLogValue::kInt64);
  EXPECT_EQ(out.scalar.i64, 40);

  meetings_v2_BreakoutRoomEntity room;
  // Shows both sides on one field: unset gives false, and null without an earlier value gives
  // success with 0.
  EXPECT_FALSE(room.queryPropertyValue("num_users_in_breakout_room", out));
  room.set_num_users_in_breakout_room_null();
  ASSERT_TRUE(room.queryPropertyValue("num_users_in_breakout_room", out));
  EXPECT_EQ(out.kind, ZLogValue::kInt64);
  EXPECT_EQ(out.scalar.i64, 0);

  meetings_v2_PsSceneEntity scene;
  EXPECT_FALSE(scene.queryPropertyValue("video_volume", out));
  scene.set_video_volume_null();
  ASSERT_TRUE(scene.queryPropertyValue("video_volume", out));
  EXPECT_EQ(out.kind, ZLogValue::kInt64);

  meetings_v2_LaunchEntity launch;
  launch.set_action_null();
  ASSERT_TRUE(launch.queryPropertyValue("action", out));
  EXPECT_EQ(out.kind, ZLogValue::kString);
  EXPECT_EQ(out.str, "");

  marketplace_v2_AppEntity app;
  // The null setter leaves the text of position 2 in place, so the query answers "admin" while the
  // record is null. An enum field is queried as text, not as its number.
  app.set_app_management_type(E(e_marketplace_v2_AppEntity_app_management_type, 2))->set_app_management_type_null();
  ASSERT_TRUE(app.queryPropertyValue("app_management_type", out));
  EXPECT_EQ(out.kind, ZLogValue::kString);
  EXPECT_EQ(out.str, "admin");

  meetings_v2_VideoLayoutPreferenceEntity layout;
  EXPECT_FALSE(layout.queryPropertyValue("show_non_video", out));
}

// The text forms store the text alone: the enum number is the one given to the enum setter last.
TEST(PlatformGetters, TextLeavesTheNumber) {
  marketplace_v2_AppEntity app;
  // The by-name form goes the way of the text setter: "admin" is written, although the getter
  // keeps the number 1, which stands for "user". After such a call the number and the text may
  // disagree, and the JSON follows the text.
  app.set_app_management_type(E(e_marketplace_v2_AppEntity_app_management_type, 1));
  EXPECT_TRUE(app.setPropertyValue("app_management_type", ZLogValue::String("admin")));
  EXPECT_EQ(app.get_app_management_type(), 1);
  EXPECT_EQ(qoro_test::DataOf(&app)["app_management_type"], "admin");

  meetings_v2_BreakoutRoomEntity room;
  // 4 is the null value here. Text given by name lifts the null and is written without a table
  // lookup, while the getter still returns 4.
  room.set_assign_option(E(e_meetings_v2_BreakoutRoomEntity_assign_option, 4));
  EXPECT_TRUE(room.setPropertyValue("assign_option", ZLogValue::String("random")));
  EXPECT_EQ(room.get_assign_option(), 4);
  EXPECT_EQ(qoro_test::DataOf(&room)["assign_option"], "random");

  common_framework_v2_QmtTaskInfoEntity task;
  task.set_info_type(E(e_common_framework_v2_QmtTaskInfoEntity_info_type, 2));
  EXPECT_TRUE(task.setPropertyValue("info_type", ZLogValue::String("other")));
  EXPECT_EQ(task.get_info_type(), 2);
  EXPECT_EQ(qoro_test::DataOf(&task)["info_type"], "other");

  // A string field fed a bool value takes the value's empty text and is set.
  meetings_v2_ShareResultEntity result;
  EXPECT_TRUE(result.setPropertyValue("error_code", ZLogValue::Bool(true)));
  EXPECT_EQ(qoro_test::DataOf(&result)["error_code"], "");
}

// The string-list query appends to the caller's vector and answers for the list fields alone.
TEST(PlatformLists, StringListQuery) {
  common_framework_v2_MtrItemEntity mtr;
  // The vector starts with an entry, so a query that replaced its content instead of adding to it
  // would lose "keep".
  std::vector<std::string> texts{"keep"};
  mtr.append_ip_list("10.0.0.1")->append_ip_list("10.0.0.2");
  EXPECT_TRUE(mtr.queryPropertyValue("ip_list", texts));
  EXPECT_EQ(texts, (std::vector<std::string>{"keep", "10.0.0.1", "10.0.0.2"}));
  // A number field and a built-in property both exist on the record, but neither is a list, so
  // this overload returns false for them.
  EXPECT_FALSE(mtr.queryPropertyValue("index", texts));
  EXPECT_FALSE(mtr.queryPropertyValue("sampling_rate", texts));

  meetings_v2_MeetingToolbarEntity toolbar;
  ZLogValue out;
  std::vector<std::string> items;
  // The two query overloads answer differently for a list that was never set: the value form
  // returns false, and the vector form returns true and adds nothing. A true from the vector form
  // says that the key names a list, not that the list is set.
  EXPECT_FALSE(toolbar.queryPropertyValue("visible_items", out));
  EXPECT_TRUE(toolbar.queryPropertyValue("visible_items", items));
  EXPECT_TRUE(items.empty());
  // The null setter keeps the items, so the vector query still finds "a" and "b". Asking twice
  // with the same vector gives a, b, a, b, so a caller who reuses a vector has to clear it first.
  // The value form also returns the two held items for the null list.
  toolbar.append_more_items("a")->append_more_items("b")->set_more_items_null();
  EXPECT_TRUE(toolbar.queryPropertyValue("more_items", items));
  EXPECT_TRUE(toolbar.queryPropertyValue("more_items", items));
  EXPECT_EQ(items, (std::vector<std::string>{"a", "b", "a", "b"}));
  EXPECT_FALSE(toolbar.queryPropertyValue("is_required_event", items));
  ASSERT_TRUE(toolbar.queryPropertyValue("more_items", out));
  EXPECT_EQ(out.kind, ZLogValue::kList);
  EXPECT_EQ(out.list.size(), 2u);

  // The keys are a text field that is set, one that is not, a list field of another record, and a
  // built-in property. Each must return false, and the check at the end shows that the vector was
  // left alone, also after the mixin's user_id.
  std::vector<std::string> none{"keep"};
  meetings_v2_LaunchEntity launch;
  launch.set_action("a");
  for (const char* key : {"action", "mtk_guid", "more_items", "sampling_config_version"}) {
    EXPECT_FALSE(launch.queryPropertyValue(key, none)) << key;
  }
  doc_convert_v2_UserEntity user;
  user.set_user_id("u");
  EXPECT_FALSE(user.queryPropertyValue("user_id", none));
  EXPECT_EQ(none, std::vector<std::string>{"keep"});
}

// A class interface reaches the mixin's setters of the same record; the mixin view fills it too.
TEST(PlatformViews, ClassInterfaceReachesTheMixin) {
  integration_v2_ProductEntity product;
  // The ids come from row 286 of the identity table: 421 for the class interface and 226 for the
  // mixin. The casts trust the id, so each id has to match the type it is cast to.
  auto* own = static_cast<IQS_integration_v2_ProductEntity*>(product.query_interface(421));
  auto* mixin = static_cast<IQS_ProductV2*>(product.query_interface(226));
  ASSERT_NE(own, nullptr);
  ASSERT_NE(mixin, nullptr);
  // The first two calls go through the class interface, one for an own field and one for a mixin
  // field, and the third through the mixin's interface. All three values must land in the same
  // object.
  own->set_product_name(E(e_integration_v2_ProductEntity_product_name, 3));
  own->set_client_type(E(e_ProductV2_client_type, 1));
  mixin->set_cluster_db_name("db");
  EXPECT_EQ(qoro_test::DataOf(&product), Expected(R"({"product_name": "document_view", "client_type": "client",
                                                       "cluster_db_name": "db"})"));

  dgs_test_v2_TestEventInherit event;
  // 209 is the mixin id of this event in row 251. A reason set through that view appears in the
  // event's own data.
  auto* interaction = static_cast<IQS_Interaction*>(event.query_interface(209));
  ASSERT_NE(interaction, nullptr);
  interaction->set_error_reason("timeout");
  EXPECT_EQ(qoro_test::DataOf(&event), Expected(R"({"error_reason": "timeout"})"));
  // The id -1 is not refused like the unknown ids of the identity table; it gives the record as
  // ISnowplowObject. The cast on the right matters, because a base pointer may have another
  // address than the object itself when a class has several bases.
  EXPECT_EQ(event.query_interface(-1), static_cast<ISnowplowObject*>(&event));
}

}  // namespace
