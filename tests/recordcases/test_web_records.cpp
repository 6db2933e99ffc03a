// Exact JSON of the web client, front-end monitoring, web sign-in, unified web view,
// virtual-desktop and web dashboard records after given calls: enum positions and the null value
// N+1, nullable versus required fields, number kinds, string lists, the own "os_version" of the
// web client device that stands beside its mixin's field of that key, the views query_interface
// answers and get_data_type. JSON is compared parsed, never as text.

#include <gtest/gtest.h>
#include <json/value.h>

#include <string>
#include <vector>

#include "core/ZLogValue.h"
#include "record_cases.h"
#include "record_test_util.h"
#include "unify_webview_v2/unify_webview_v2_MetricsFieldEntity.h"
#include "unify_webview_v2/unify_webview_v2_MetricsTracking.h"
#include "unify_webview_v2/unify_webview_v2_WebviewEntity.h"
#include "vdi_chrome_v2/vdi_chrome_v2_ConnectionMetricsEntity.h"
#include "vdi_chrome_v2/vdi_chrome_v2_MeetingFlowStateEntity.h"
#include "web_client_v2/web_client_v2_DeviceEntity.h"
#include "web_client_v2/web_client_v2_JoinFlowEntity.h"
#include "web_client_v2/web_client_v2_LogTrace.h"
#include "web_client_v2/web_client_v2_MediaEntity.h"
#include "web_client_v2/web_client_v2_UserEntity.h"
#include "web_dashboard_v2/web_dashboard_v2_DeviceEntity.h"
#include "web_dashboard_v2/web_dashboard_v2_Interactions.h"
#include "web_dashboard_v2/web_dashboard_v2_UserEntity.h"
#include "web_fe_monitor_v2/web_fe_monitor_v2_CdnLog.h"
#include "web_fe_monitor_v2/web_fe_monitor_v2_CdnMetaEntity.h"
#include "web_fe_monitor_v2/web_fe_monitor_v2_CommonBaseEntity.h"
#include "web_fe_monitor_v2/web_fe_monitor_v2_DevVueVersion.h"
#include "web_fe_monitor_v2/web_fe_monitor_v2_ErrorTraceEntity.h"
#include "web_fe_monitor_v2/web_fe_monitor_v2_JsError.h"
#include "web_fe_monitor_v2/web_fe_monitor_v2_Performance.h"
#include "web_fe_monitor_v2/web_fe_monitor_v2_PerformanceMetricEntity.h"
#include "web_fe_monitor_v2/web_fe_monitor_v2_VueError.h"
#include "web_fe_monitor_v2/web_fe_monitor_v2_WhiteBox.h"
#include "web_sso_v2/web_sso_v2_LogTrace.h"
#include "web_sso_v2/web_sso_v2_VelmoExceptionFramesEntity.h"
#include "web_sso_v2/web_sso_v2_VelmoSdkEntity.h"
#include "web_sso_v2/web_sso_v2_VelmoTrackingEntity.h"
#include "web_sso_v2/web_sso_v2_VelmoMeasurementsEntity.h"

using namespace QoroSnowplow;

namespace {

using qoro_test::OwnSchema;
using qoro_test::ViewOf;

// ---------------------------------------------------------------------------------------------
// Data objects after given calls.

class WebJson : public qoro_test::RecordCaseTest {};

// One body serves every row of kCases: GoogleTest passes the row in as the parameter, so a new
// record state is tested by adding a row and no new test function.
TEST_P(WebJson, DataAfterCalls) { qoro_test::ExpectRecordCase(GetParam()); }


// One log-name value given to a front-end monitoring event of class C.
template <class C>
ISnowplowObject* WithLogName(int v) {
  // The cast takes its target type from the getter, so one template serves event classes that each
  // have their own log_name enum. The number goes to the setter without a range check: 649 yields
  // the last text, "vue_version", while 650 reaches the record as it is and leaves the key out of
  // the JSON. The new record goes to the caller as a raw pointer, like the results of the lambdas
  // below.
  auto* r = new C();
  r->set_log_name(static_cast<decltype(r->get_log_name())>(v));
  return r;
}

// Each row holds a name, a function that builds the record, a schema or nullptr where the row
// states none, and the JSON expected from the calls. Builders also carry their own EXPECT lines
// for states that later calls overwrite, since the JSON column can describe only the final state.
const qoro_test::RecordCase kCases[] = {
    // Web client.
    {"JoinFlow fresh", [] { return static_cast<ISnowplowObject*>(new web_client_v2_JoinFlowEntity()); },
     "iglu:vnd.qoro.web_client_v2.entities/JoinFlow/jsonschema/1-0-0", R"({})"},
    {"JoinFlow number kinds and nullable bool",
     [] {
       auto* r = new web_client_v2_JoinFlowEntity();
       // The setters take different number kinds, and the JSON must keep each: 3 stays an integer,
       // 2.5 a fraction, and 1LL << 40 comes out as 1099511627776, a value that does not fit in 32
       // bits.
       r->set_failover_count(3)->set_retry_rxc_counts(2.5)->set_start_to_4098(1LL << 40)->set_in_pwa(true);
       // Null here covers a value set just before. The empty text and false must still appear in
       // the JSON, because a field is written once it has been set, whatever its value.
       r->set_in_pwa_null()->set_con_id("")->set_is_chrome_os(false);
       // The null call changes what the JSON shows, not the stored value: the getter still returns
       // the true from the earlier call, while the row expects "in_pwa": null.
       EXPECT_TRUE(r->get_in_pwa());
       // A write by key must land in the same output as the typed setters, so "mxr_feature_ex"
       // appears next to the fields set through methods.
       EXPECT_TRUE(r->setPropertyValue("mxr_feature_ex", ZLogValue::String("m")));
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr,
     R"({"failover_count": 3, "retry_rxc_counts": 2.5, "start_to_4098": 1099511627776, "in_pwa": null, "con_id": "",
         "is_chrome_os": false, "mxr_feature_ex": "m"})"},
    {"JoinFlow null keeps the number",
     [] {
       auto* r = new web_client_v2_JoinFlowEntity();
       // The same rule as for the bool, applied to a number: after the null call both the kind and
       // the value survive in the getter, kDouble and 2.5, although the JSON holds null.
       r->set_failover_count(2.5)->set_failover_count_null();
       EXPECT_EQ(r->get_failover_count().kind, _NumberValue::kDouble);
       EXPECT_EQ(r->get_failover_count().value.d, 2.5);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"failover_count": null})"},
    {"LogTrace", [] { return qoro_test::Make(ObjectID_web_client_v2_LogTrace).release(); },
     "iglu:vnd.qoro.web_client_v2/LogTrace/jsonschema/1-0-0", R"({})"},
    {"Device type positions",
     [] {
       auto* r = new web_client_v2_DeviceEntity();
       // Positions count from 1, so 3 picks the third text, "tesla". The next row pins both ends
       // of this list: 1 is "desktop" and 5 is "mtra".
       r->set_device_type(static_cast<e_web_client_v2_DeviceEntity_device_type>(3));
       EXPECT_EQ(qoro_test::DataOf(r)["device_type"], "tesla");
       // Free text replaces the text in the JSON but does not touch the stored enum number, so the
       // getter still returns 3 from the call above while the output says "watch".
       r->set_device_type(std::string("watch"));
       EXPECT_EQ(r->get_device_type(), 3);
       EXPECT_EQ(qoro_test::DataOf(r)["device_type"], "watch");
       // The list ends at 5, so 6 is the position that stands for null. It also displaces the free
       // text "watch" set before it.
       r->set_device_type(static_cast<e_web_client_v2_DeviceEntity_device_type>(6));
       // Membership is checked because reading an absent key with operator[] also gives a null
       // value in JsonCpp. Only isMember tells a written null from a key that was left out.
       EXPECT_TRUE(qoro_test::DataOf(r).isMember("device_type"));
       r->set_gpu_info_null()->set_browser_version("120");
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.web_client_v2.entities/Device/jsonschema/1-0-0",
     R"({"device_type": null, "gpu_info": null, "browser_version": "120"})"},
    {"Device type ends and clear",
     [] {
       auto* r = new web_client_v2_DeviceEntity();
       r->set_device_type(static_cast<e_web_client_v2_DeviceEntity_device_type>(1));
       EXPECT_EQ(qoro_test::DataOf(r)["device_type"], "desktop");
       r->set_device_type(static_cast<e_web_client_v2_DeviceEntity_device_type>(5));
       EXPECT_EQ(qoro_test::DataOf(r)["device_type"], "mtra");
       // Position 0 means no value: the key leaves the JSON altogether, unlike position 6, which
       // writes null. The row therefore expects an empty object even though 1 and 5 were set
       // before.
       r->set_device_type(static_cast<e_web_client_v2_DeviceEntity_device_type>(0));
       EXPECT_EQ(r->get_device_type(), 0);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({})"},
    {"MediaEntity",
     [] {
       auto* r = new web_client_v2_MediaEntity();
       r->set_is_simd(true)->set_hardware_concurrency(8)->set_is_support_webgpu_render_null();
       // The return value tells that the key is known, not that the value was stored. A text
       // offered to this number field returns true, yet the JSON keeps the 8 set above and does
       // not become 16.
       EXPECT_TRUE(r->setPropertyValue("hardware_concurrency", ZLogValue::String("16")));
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"is_simd": true, "hardware_concurrency": 8, "is_support_webgpu_render": null})"},
    {"UserEntity fully set",
     [] {
       auto* r = new web_client_v2_UserEntity();
       r->set_user_id("u");
       r->set_account_id_null();
       // Null and plain setters are mixed on purpose of coverage: with the calls around this one,
       // eight keys are set, and the row expects all eight, with account_id and
       // phone_participant_id present as null.
       r->set_user_role(2)->set_user_qoro_id("z")->set_user_jid("j")->set_phone_participant_id_null();
       r->set_user_region("r")->set_node_id("n");
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.web_client_v2.entities/User/jsonschema/1-0-0",
     R"({"user_id": "u", "account_id": null, "user_role": 2, "user_qoro_id": "z", "user_jid": "j",
         "phone_participant_id": null, "user_region": "r", "node_id": "n"})"},

    // Front-end monitoring: six events on one 649-text table.
    {"JsError first", [] { return WithLogName<web_fe_monitor_v2_JsError>(1); },
     "iglu:vnd.qoro.web_fe_monitor_v2/JsError/jsonschema/1-0-0", R"({"log_name": "unknown"})"},
    {"JsError last", [] { return WithLogName<web_fe_monitor_v2_JsError>(649); },
     nullptr, R"({"log_name": "vue_version"})"},
    {"JsError above the table", [] { return WithLogName<web_fe_monitor_v2_JsError>(650); }, nullptr, R"({})"},
    {"JsError repeated spellings 493",
     [] { return WithLogName<web_fe_monitor_v2_JsError>(493); },
     nullptr, R"({"log_name": "database_performace_monitor"})"},
    {"JsError repeated spellings 515",
     [] { return WithLogName<web_fe_monitor_v2_JsError>(515); },
     nullptr, R"({"log_name": "database_performance_monitor"})"},
    {"JsError 552", [] { return WithLogName<web_fe_monitor_v2_JsError>(552); },
     nullptr, R"({"log_name": "app_refreash_hub_ai_permissions_error"})"},
    {"JsError 558", [] { return WithLogName<web_fe_monitor_v2_JsError>(558); },
     nullptr, R"({"log_name": "app_refresh_hub_ai_permissions_error"})"},
    {"JsError 603 and 608 around the host names",
     [] {
       // WithLogName returns the common interface, so the first value is checked through DataOf,
       // and the cast in the next statement is needed to reach set_log_name again for the second
       // position, 608.
       auto* r = WithLogName<web_fe_monitor_v2_JsError>(603);
       EXPECT_EQ(qoro_test::DataOf(r)["log_name"], "qorodoc");
       dynamic_cast<web_fe_monitor_v2_JsError*>(r)->set_log_name(static_cast<e_web_fe_monitor_v2_JsError_log_name>(608));
       return r;
     },
     nullptr, R"({"log_name": "action"})"},
    {"CdnLog 640", [] { return WithLogName<web_fe_monitor_v2_CdnLog>(640); },
     "iglu:vnd.qoro.web_fe_monitor_v2/CdnLog/jsonschema/1-0-0", R"({"log_name": "js_error"})"},
    {"DevVueVersion 640", [] { return WithLogName<web_fe_monitor_v2_DevVueVersion>(640); },
     "iglu:vnd.qoro.web_fe_monitor_v2/DevVueVersion/jsonschema/1-0-0", R"({"log_name": "js_error"})"},
    {"Performance 640", [] { return WithLogName<web_fe_monitor_v2_Performance>(640); },
     "iglu:vnd.qoro.web_fe_monitor_v2/Performance/jsonschema/1-0-0", R"({"log_name": "js_error"})"},
    {"VueError 640", [] { return WithLogName<web_fe_monitor_v2_VueError>(640); },
     "iglu:vnd.qoro.web_fe_monitor_v2/VueError/jsonschema/1-0-0", R"({"log_name": "js_error"})"},
    {"WhiteBox 640 and nulls",
     [] {
       auto* r = new web_fe_monitor_v2_WhiteBox();
       // Both nullable texts start as null. The later set_detected_dom("div") must lift the null
       // of that field alone, so the final JSON has "div" for detected_dom and still null for
       // detail_type.
       r->set_log_name(static_cast<e_web_fe_monitor_v2_WhiteBox_log_name>(640))->set_detected_dom_null()->set_detail_type_null();
       EXPECT_TRUE(qoro_test::DataOf(r)["detected_dom"].isNull());
       r->set_detected_dom("div");
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.web_fe_monitor_v2/WhiteBox/jsonschema/1-0-0",
     R"({"log_name": "js_error", "detected_dom": "div", "detail_type": null})"},
    {"JsError cleared after a valid value and free text",
     [] {
       auto* r = new web_fe_monitor_v2_JsError();
       // A valid position followed by 0 must leave no trace. The data is then compared with
       // DefaultData as a whole, which shows that no key remains, not even one with a null value.
       r->set_log_name(static_cast<e_web_fe_monitor_v2_JsError_log_name>(2))
           ->set_log_name(static_cast<e_web_fe_monitor_v2_JsError_log_name>(0));
       EXPECT_EQ(qoro_test::DataOf(r), qoro_test::DefaultData());
       // Free text is not looked up in the table of names and is written as given. The enum number
       // stays at 0, so a caller that reads only the getter cannot see that the record has a
       // log_name.
       r->set_log_name(std::string("not_listed"));
       EXPECT_EQ(r->get_log_name(), 0);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"log_name": "not_listed"})"},
    {"PerformanceMetric number kinds",
     [] {
       auto* r = new web_fe_monitor_v2_PerformanceMetricEntity();
       // A plain integer and a fraction can go to fields of the same record without one kind
       // forcing the other: 12 stays 12 and 12.5 stays 12.5. The null for cls needs no number
       // before it.
       r->set_fcp(12)->set_lcp(12.5)->set_cls_null()->set_other_time(1);
       // The number is built by the Int64 factory instead of being converted by the setter, so the
       // row also covers handing over a ready _NumberValue. 1LL << 40 is 1099511627776.
       _NumberValue wide = _NumberValue::Int64(1LL << 40);
       r->set_dom_load_time(wide);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.web_fe_monitor_v2.entities/PerformanceMetric/jsonschema/1-0-0",
     R"({"fcp": 12, "lcp": 12.5, "cls": null, "other_time": 1, "dom_load_time": 1099511627776})"},
    {"CommonBase required cluster",
     [] {
       auto* r = new web_fe_monitor_v2_CommonBaseEntity();
       // Only cluster gets a text here, and the other three fields go straight to null without
       // ever having had a value. All four keys must appear in the JSON.
       r->set_cluster("c")->set_page_url_null()->set_tracking_id_null()->set_browser_user_agent_null();
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"cluster": "c", "page_url": null, "tracking_id": null, "browser_user_agent": null})"},
    {"ErrorTrace nullable fields",
     [] {
       auto* r = new web_fe_monitor_v2_ErrorTraceEntity();
       // Empty text and null are different states: error_message is written as "", the three
       // fields after it as null.
       r->set_error_message("")->set_error_stack_null()->set_js_error_type_null()->set_file_name_null();
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"error_message": "", "error_stack": null, "js_error_type": null, "file_name": null})"},

    // Web sign-in monitoring.
    {"VelmoTracking",
     [] {
       auto* r = new web_sso_v2_VelmoTrackingEntity();
       // Null comes first and a text replaces it below, so the final JSON must show "m". The check
       // in between is needed because the row's JSON cannot show the earlier state.
       r->set_velmo_msg_null();
       EXPECT_TRUE(qoro_test::DataOf(r)["velmo_msg"].isNull());
       r->set_velmo_msg("m")->set_velmo_platform_null()->set_velmo_id("");
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.web_sso_v2.entities/VelmoTracking/jsonschema/1-0-0",
     R"({"velmo_msg": "m", "velmo_platform": null, "velmo_id": ""})"},
    {"VelmoMeasurements",
     [] {
       auto* r = new web_sso_v2_VelmoMeasurementsEntity();
       r->set_velmo_fcp_ms(12)->set_velmo_fp_ms(12.5);
       // A text for a number field returns true because the key exists, but nothing is stored:
       // velmo_connection_rtt is absent from the expected JSON. This is the unset counterpart of
       // the hardware_concurrency case, where an earlier number survived.
       EXPECT_TRUE(r->setPropertyValue("velmo_connection_rtt", ZLogValue::String("x")));
       ZLogValue v;
       EXPECT_TRUE(r->queryPropertyValue("velmo_fcp_ms", v));
       // The by-name query reports the kind the number was set with. The literal 12 is an int, so
       // it comes back as kInt32 and is not widened to a double.
       EXPECT_EQ(v.kind, ZLogValue::kInt32);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"velmo_fcp_ms": 12, "velmo_fp_ms": 12.5})"},
    {"VelmoSdk nullable string list",
     [] {
       auto* r = new web_sso_v2_VelmoSdkEntity();
       // Null hides the list without emptying it. After "a" and "b" the JSON shows null, and the
       // later append of "c" lifts the null and brings the old elements back, giving ["a", "b",
       // "c"]. Code that wants an empty list cannot get it through the null call.
       r->append_integrations("a")->append_integrations("b")->set_integrations_null();
       EXPECT_TRUE(qoro_test::DataOf(r)["integrations"].isNull());
       r->append_integrations("c");
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"integrations": ["a", "b", "c"]})"},
    {"VelmoOnlineExtra", [] { return qoro_test::Make(ObjectID_web_sso_v2_VelmoOnlineExtraEntity).release(); },
     "iglu:vnd.qoro.web_sso_v2.entities/VelmoOnlineExtra/jsonschema/1-0-0", R"({})"},
    {"VelmoSsoExtra", [] { return qoro_test::Make(ObjectID_web_sso_v2_VelmoSsoExtraEntity).release(); },
     "iglu:vnd.qoro.web_sso_v2.entities/VelmoSsoExtra/jsonschema/1-0-0", R"({})"},

    // Unified web view.
    {"Webview",
     [] {
       auto* r = new unify_webview_v2_WebviewEntity();
       // Position 2 is "webview2". The chain mixes an enum, a null number and a fraction, so the
       // row shows that each of them keeps its own state.
       r->set_webview_type(static_cast<e_unify_webview_v2_WebviewEntity_webview_type>(2))
           ->set_webview_error_code_null()
           ->set_webview_status_code(200.5);
       // A mismatched value by name is accepted as a known key and then has no effect: the status
       // code stays at 200.5.
       EXPECT_TRUE(r->setPropertyValue("webview_status_code", ZLogValue::String("x")));
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.unify_webview_v2.entities/Webview/jsonschema/1-0-3",
     R"({"webview_type": "webview2", "webview_error_code": null, "webview_status_code": 200.5})"},
    {"Webview ends and no null value",
     [] {
       auto* r = new unify_webview_v2_WebviewEntity();
       // This list has six texts, so 6 is the last one, "unknown".
       r->set_webview_type(static_cast<e_unify_webview_v2_WebviewEntity_webview_type>(6));
       EXPECT_EQ(qoro_test::DataOf(r)["webview_type"], "unknown");
       // Unlike the device type, this enum has no position for null. One above the end, 7, is kept
       // by the getter, but the key is left out of the JSON, which is why the check below asks for
       // membership and not for null.
       r->set_webview_type(static_cast<e_unify_webview_v2_WebviewEntity_webview_type>(7));
       EXPECT_EQ(r->get_webview_type(), 7);
       EXPECT_FALSE(qoro_test::DataOf(r).isMember("webview_type"));
       // Setting a valid position again recovers from the out-of-range 7. The free text that
       // follows wins in the JSON as "x", while the getter keeps 3.
       r->set_webview_type(static_cast<e_unify_webview_v2_WebviewEntity_webview_type>(3))->set_webview_type(std::string("x"));
       EXPECT_EQ(r->get_webview_type(), 3);
       r->set_webview_error_code(404)->set_webview_id("");
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"webview_type": "x", "webview_error_code": 404, "webview_id": ""})"},
    {"Webview MetricsField",
     [] {
       auto* r = new unify_webview_v2_MetricsFieldEntity();
       r->set_webview_id_null();
       r->set_field_value(3);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.unify_webview_v2.entities/MetricsField/jsonschema/1-0-0",
     R"({"webview_id": null, "field_value": 3})"},
    {"Webview MetricsTracking", [] { return qoro_test::Make(ObjectID_unify_webview_v2_MetricsTracking).release(); },
     "iglu:vnd.qoro.unify_webview_v2/MetricsTracking/jsonschema/1-0-0", R"({})"},

    // Virtual desktop and dashboard.
    {"ConnectionMetrics", [] { return qoro_test::Make(ObjectID_vdi_chrome_v2_ConnectionMetricsEntity).release(); },
     "iglu:vnd.qoro.vdi_chrome_v2.entities/ConnectionMetrics/jsonschema/1-0-0", R"({})"},
    {"MeetingFlowState",
     [] {
       auto* r = new vdi_chrome_v2_MeetingFlowStateEntity();
       r->set_meeting_id("m");
       EXPECT_EQ(qoro_test::DataOf(r)["meeting_id"], "m");
       // The reverse order of the VelmoTracking row: a text is set first, then null must cover it,
       // so "m" is gone from the final JSON.
       r->set_meeting_id_null();
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.vdi_chrome_v2.entities/MeetingFlowState/jsonschema/1-0-0", R"({"meeting_id": null})"},
    {"Dashboard Interactions", [] { return qoro_test::Make(ObjectID_web_dashboard_v2_Interactions).release(); },
     "iglu:vnd.qoro.web_dashboard_v2/Interactions/jsonschema/1-0-0", R"({})"},
};

// RecordCaseName supplies the test name for each row. GoogleTest requires such names to be unique
// within the suite and free of spaces, so give a new row a name of its own.
INSTANTIATE_TEST_SUITE_P(Records, WebJson, ::testing::ValuesIn(kCases), qoro_test::RecordCaseName);

// ---------------------------------------------------------------------------------------------
// "os_version" of the web client device: the own nullable field and the mixin's field share the
// key. Typed calls reach the own field (through either interface), by-name writes the mixin's;
// the JSON holds the own value when it has one, and a by-name reader sees the mixin's first.

std::string QueryText(ISnowplowObject* rec, const std::string& key, bool* found) {
  // A local value starts fresh on each call, so no text from an earlier query can leak into the
  // result. The returned text means something only when found is true.
  ZLogValue v;
  *found = rec->queryPropertyValue(key, v);
  return v.str;
}

TEST(WebClientDeviceOsVersion, TypedSetterThroughTheMixinViewWritesTheOwnField) {
  auto rec = qoro_test::Make(ObjectID_web_client_v2_DeviceEntity);
  auto* device = dynamic_cast<web_client_v2_DeviceEntity*>(rec.get());
  ASSERT_TRUE(device);
  // The cast is not checked at run time, so id and type must belong together: 203 goes with
  // IQS_DeviceV2, as the table of views below also states. The view is part of the record held by
  // rec and is usable only as long as rec lives.
  auto* mixin_view = static_cast<IQS_DeviceV2*>(rec->query_interface(203));
  ASSERT_TRUE(mixin_view);
  // The setter returns the interface it was called on, so a chain started on the mixin view goes
  // on through that view.
  EXPECT_EQ(mixin_view->set_os_version("14.1"), mixin_view);
  // One write is read back in three ways: from the JSON, from the getter of the concrete class and
  // by name. The by-name query finds it because the mixin's field is still unset and the search
  // goes on to the own field.
  EXPECT_EQ(qoro_test::DataOf(rec.get())["os_version"], "14.1");
  EXPECT_EQ(device->get_os_version(), "14.1");
  bool found = false;
  EXPECT_EQ(QueryText(rec.get(), "os_version", &found), "14.1");
  EXPECT_TRUE(found);
}

TEST(WebClientDeviceOsVersion, ByNameWritesTheMixinFieldAndTheOwnNullCoversIt) {
  auto rec = qoro_test::Make(ObjectID_web_client_v2_DeviceEntity);
  auto* device = dynamic_cast<web_client_v2_DeviceEntity*>(rec.get());
  ASSERT_TRUE(device);
  // Starting from true makes the check below meaningful: found can be false only if the query
  // wrote it.
  bool found = true;
  QueryText(rec.get(), "os_version", &found);
  EXPECT_FALSE(found);
  // The type is known from the key alone. It is 1, the code for text, although the query just
  // before found no value.
  EXPECT_EQ(rec->queryPropertyType("os_version"), 1);
  // The write by name fills only the mixin's field. The JSON shows "by-name" because the own field
  // has no value yet, and the own getter still returns an empty text.
  EXPECT_TRUE(rec->setPropertyValue("os_version", ZLogValue::String("by-name")));
  EXPECT_EQ(qoro_test::DataOf(rec.get())["os_version"], "by-name");
  EXPECT_EQ(device->get_os_version(), "");
  // A null in the own field counts as a value for the JSON, so it covers the mixin's "by-name"
  // instead of letting it through. The by-name query still answers with the mixin's text, so the
  // two ways of reading differ from here on.
  device->set_os_version_null();
  Json::Value data = qoro_test::DataOf(rec.get());
  EXPECT_TRUE(data.isMember("os_version"));
  EXPECT_TRUE(data["os_version"].isNull());
  EXPECT_EQ(QueryText(rec.get(), "os_version", &found), "by-name");
  EXPECT_TRUE(found);
}

TEST(WebClientDeviceOsVersion, BothSetAndFullySet) {
  web_client_v2_DeviceEntity device;
  device.set_os_name(static_cast<e_DeviceV2_os_name>(1));
  device.set_device_cpu_arch_null();
  device.set_device_model("model");
  device.set_device_id("id");
  // This fills the mixin's field and the typed call below fills the own one. Two different texts
  // under one key let the checks tell which field each reader used: the JSON gives "own", the
  // query gives "mixin".
  EXPECT_TRUE(device.setPropertyValue("os_version", ZLogValue::String("mixin")));
  device.set_os_version("own")
      ->set_device_type(static_cast<e_web_client_v2_DeviceEntity_device_type>(2))
      ->set_browser_version("b")
      ->set_gpu_info("g");
  Json::Value data = qoro_test::DataOf(&device);
  EXPECT_EQ(data["os_version"], "own");
  bool found = false;
  EXPECT_EQ(QueryText(&device, "os_version", &found), "mixin");
  EXPECT_TRUE(found);
  // The base properties, four mixin keys, one "os_version" and three own keys.
  Json::Value expected = qoro_test::DefaultData();
  // The values are copied from the data itself, so the comparison below is about keys: any key
  // beyond the defaults and these eight would make the two objects differ. Expected values are
  // checked separately.
  for (const char* k : {"os_name", "device_cpu_arch", "device_model", "device_id", "os_version", "device_type",
                        "browser_version", "gpu_info"})
    expected[k] = data[k];
  EXPECT_EQ(data, expected);
  EXPECT_TRUE(data["device_cpu_arch"].isNull());
  EXPECT_EQ(data["device_model"], "model");
  EXPECT_EQ(data["device_id"], "id");
  EXPECT_EQ(data["device_type"], "mobile");
  // Only the kind is checked, so the test does not depend on which text stands at position 1 of
  // the mixin's os_name list.
  EXPECT_TRUE(data["os_name"].isString());
}

// ---------------------------------------------------------------------------------------------
// Property types by name; a name the record does not have is also refused by setPropertyValue.

class WebTypes : public ::testing::TestWithParam<qoro_test::TypeCase> {};

// The codes follow from the rows: 1 is text, 2 a number, 3 a bool, 4 a list of strings, and 0
// means that the record does not know the key.
TEST_P(WebTypes, TypeByName) { qoro_test::ExpectPropertyType(GetParam()); }

// An enum such as log_name or webview_type has code 1, since it is written as text. The rows with
// 0 include near misses, "cdn" for cdn_domain, "integration" for integrations and "webview" for
// webview_url, so a lookup that accepted part of a key would fail. Others use a key that a
// different record has, such as velmo_msg.
const qoro_test::TypeCase kTypes[] = {
    {ObjectID_web_client_v2_MediaEntity, "is_simd", 3},
    {ObjectID_web_client_v2_MediaEntity, "hardware_concurrency", 2},
    {ObjectID_web_client_v2_UserEntity, "user_role", 2},
    {ObjectID_web_client_v2_UserEntity, "user_id", 1},
    {ObjectID_web_client_v2_UserEntity, "no_such_key", 0},
    {ObjectID_web_client_v2_JoinFlowEntity, "preview_to_4098", 2},
    {ObjectID_web_client_v2_JoinFlowEntity, "is_rlb", 3},
    {ObjectID_web_client_v2_JoinFlowEntity, "rxg_url", 1},
    {ObjectID_web_client_v2_MeetingEntity, "conf_id", 1},
    {ObjectID_web_fe_monitor_v2_CdnMetaEntity, "cost_time", 2},
    {ObjectID_web_fe_monitor_v2_CdnMetaEntity, "cdn_domain", 1},
    {ObjectID_web_fe_monitor_v2_CdnMetaEntity, "cdn", 0},
    {ObjectID_web_fe_monitor_v2_PerformanceMetricEntity, "per_fid", 2},
    {ObjectID_web_fe_monitor_v2_VueMetaEntity, "vue_hook", 1},
    {ObjectID_web_fe_monitor_v2_WhiteBox, "log_name", 1},
    {ObjectID_web_sso_v2_VelmoSdkEntity, "integrations", 4},
    {ObjectID_web_sso_v2_VelmoSdkEntity, "integration", 0},
    {ObjectID_web_sso_v2_VelmoMeasurementsEntity, "velmo_ttfb_ms", 2},
    {ObjectID_web_sso_v2_VelmoMeasurementsEntity, "velmo_connection_downlink", 2},
    {ObjectID_web_sso_v2_VelmoAisExtraEntity, "track_key", 1},
    {ObjectID_web_sso_v2_VelmoAisExtraEntity, "velmo_msg", 0},
    {ObjectID_web_sso_v2_VelmoExceptionEntity, "exception_type", 1},
    {ObjectID_unify_webview_v2_WebviewEntity, "webview_error_code", 2},
    {ObjectID_unify_webview_v2_WebviewEntity, "webview_type", 1},
    {ObjectID_unify_webview_v2_WebviewEntity, "webview_url", 1},
    {ObjectID_unify_webview_v2_WebviewEntity, "webview", 0},
    {ObjectID_unify_webview_v2_MetricsFieldEntity, "webview_id", 1},
    {ObjectID_web_dashboard_v2_UserEntity, "user_id", 1},
    {ObjectID_vdi_chrome_v2_ConnectionMetricsEntity, "user_id", 0},
    {ObjectID_vdi_chrome_v2_MeetingFlowStateEntity, "meeting_id", 1},
};

// No name function is given, so GoogleTest names these tests by their position in the table. A row
// inserted in the middle shifts the names of those after it, which matters to anyone who filters
// by name.
INSTANTIATE_TEST_SUITE_P(Records, WebTypes, ::testing::ValuesIn(kTypes));

// ---------------------------------------------------------------------------------------------
// Views: own id, the mixin's id, another generation's or another mixin's id (null).

class WebViews : public ::testing::TestWithParam<qoro_test::ViewCase> {};

// The row names the record to create, the view id to ask for, and how the answer is judged. A
// nullptr in the last column marks an id that the record must answer with null.
TEST_P(WebViews, QueryInterface) { qoro_test::ExpectView(GetParam()); }

// View ids are numbered apart from object ids: the web client LogTrace is created with object id
// 461 but answers to 600 as its own view. The refused ids are close to valid ones on purpose, for
// example 202 beside the device mixin's 203, or 209 beside the log mixin's 210, so that mixing up
// neighbours is noticed.
const qoro_test::ViewCase kViews[] = {
    {"web_client Device own", ObjectID_web_client_v2_DeviceEntity, 594,
     &ViewOf<web_client_v2_DeviceEntity, IQS_web_client_v2_DeviceEntity>},
    {"web_client Device mixin", ObjectID_web_client_v2_DeviceEntity, 203, &ViewOf<web_client_v2_DeviceEntity, IQS_DeviceV2>},
    {"web_client Device not first generation", ObjectID_web_client_v2_DeviceEntity, 202, nullptr},
    {"web_client LogTrace own", ObjectID_web_client_v2_LogTrace, 600, &ViewOf<web_client_v2_LogTrace, IQS_web_client_v2_LogTrace>},
    {"web_client LogTrace mixin", ObjectID_web_client_v2_LogTrace, 210, &ViewOf<web_client_v2_LogTrace, IQS_LogTrace>},
    {"web_client LogTrace not Interaction", ObjectID_web_client_v2_LogTrace, 209, nullptr},
    {"JoinFlow own", ObjectID_web_client_v2_JoinFlowEntity, 595, &ViewOf<web_client_v2_JoinFlowEntity, IQS_web_client_v2_JoinFlowEntity>},
    {"JoinFlow no mixin", ObjectID_web_client_v2_JoinFlowEntity, 203, nullptr},
    {"CdnLog not DevVueVersion's id", ObjectID_web_fe_monitor_v2_CdnLog, 605, nullptr},
    {"DevVueVersion own", ObjectID_web_fe_monitor_v2_DevVueVersion, 605,
     &ViewOf<web_fe_monitor_v2_DevVueVersion, IQS_web_fe_monitor_v2_DevVueVersion>},
    {"PerformanceMetric own", ObjectID_web_fe_monitor_v2_PerformanceMetricEntity, 609,
     &ViewOf<web_fe_monitor_v2_PerformanceMetricEntity, IQS_web_fe_monitor_v2_PerformanceMetricEntity>},
    {"CdnMeta not PerformanceMetric's id", ObjectID_web_fe_monitor_v2_CdnMetaEntity, 609, nullptr},
    {"sso LogTrace mixin", ObjectID_web_sso_v2_LogTrace, 210, &ViewOf<web_sso_v2_LogTrace, IQS_LogTrace>},
    {"sso LogTrace own", ObjectID_web_sso_v2_LogTrace, 623, &ViewOf<web_sso_v2_LogTrace, IQS_web_sso_v2_LogTrace>},
    {"sso LogTrace not AppErrorV2", ObjectID_web_sso_v2_LogTrace, 198, nullptr},
    {"ExceptionFrames mixin", ObjectID_web_sso_v2_VelmoExceptionFramesEntity, 198,
     &ViewOf<web_sso_v2_VelmoExceptionFramesEntity, IQS_AppErrorV2>},
    {"ExceptionFrames own", ObjectID_web_sso_v2_VelmoExceptionFramesEntity, 617,
     &ViewOf<web_sso_v2_VelmoExceptionFramesEntity, IQS_web_sso_v2_VelmoExceptionFramesEntity>},
    {"ExceptionFrames not LogTrace", ObjectID_web_sso_v2_VelmoExceptionFramesEntity, 210, nullptr},
    {"webview MetricsField mixin", ObjectID_unify_webview_v2_MetricsFieldEntity, 216,
     &ViewOf<unify_webview_v2_MetricsFieldEntity, IQS_MetricsField>},
    {"webview MetricsField own", ObjectID_unify_webview_v2_MetricsFieldEntity, 587,
     &ViewOf<unify_webview_v2_MetricsFieldEntity, IQS_unify_webview_v2_MetricsFieldEntity>},
    {"webview MetricsTracking mixin", ObjectID_unify_webview_v2_MetricsTracking, 219,
     &ViewOf<unify_webview_v2_MetricsTracking, IQS_MetricsTracking>},
    {"webview MetricsTracking own", ObjectID_unify_webview_v2_MetricsTracking, 591,
     &ViewOf<unify_webview_v2_MetricsTracking, IQS_unify_webview_v2_MetricsTracking>},
    {"Webview own", ObjectID_unify_webview_v2_WebviewEntity, 590,
     &ViewOf<unify_webview_v2_WebviewEntity, IQS_unify_webview_v2_WebviewEntity>},
    {"Webview no mixin", ObjectID_unify_webview_v2_WebviewEntity, 216, nullptr},
    {"MeetingFlowState own", ObjectID_vdi_chrome_v2_MeetingFlowStateEntity, 593,
     &ViewOf<vdi_chrome_v2_MeetingFlowStateEntity, IQS_vdi_chrome_v2_MeetingFlowStateEntity>},
    {"MeetingFlowState mixin", ObjectID_vdi_chrome_v2_MeetingFlowStateEntity, 213,
     &ViewOf<vdi_chrome_v2_MeetingFlowStateEntity, IQS_MeetingV2>},
    {"MeetingFlowState not first generation", ObjectID_vdi_chrome_v2_MeetingFlowStateEntity, 212, nullptr},
    {"dashboard Device mixin", ObjectID_web_dashboard_v2_DeviceEntity, 203, &ViewOf<web_dashboard_v2_DeviceEntity, IQS_DeviceV2>},
    {"dashboard Device not first generation", ObjectID_web_dashboard_v2_DeviceEntity, 202, nullptr},
    {"dashboard Interactions mixin", ObjectID_web_dashboard_v2_Interactions, 209,
     &ViewOf<web_dashboard_v2_Interactions, IQS_Interaction>},
    {"dashboard Interactions own", ObjectID_web_dashboard_v2_Interactions, 603,
     &ViewOf<web_dashboard_v2_Interactions, IQS_web_dashboard_v2_Interactions>},
    {"dashboard Interactions not Device's id", ObjectID_web_dashboard_v2_Interactions, 601, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Records, WebViews, ::testing::ValuesIn(kViews));

// ---------------------------------------------------------------------------------------------

TEST(WebRecords, DataType) {
  // Events report a category, "logging", "metrics" or "interaction", while the entities listed
  // here return an empty text. The local struct keeps id and expected text side by side.
  const struct {
    ObjectID oid;
    const char* type;
  } cases[] = {
      {ObjectID_web_client_v2_LogTrace, "logging"},         {ObjectID_web_fe_monitor_v2_CdnLog, "logging"},
      {ObjectID_web_fe_monitor_v2_DevVueVersion, "logging"}, {ObjectID_web_fe_monitor_v2_JsError, "logging"},
      {ObjectID_web_fe_monitor_v2_Performance, "logging"},  {ObjectID_web_fe_monitor_v2_VueError, "logging"},
      {ObjectID_web_fe_monitor_v2_WhiteBox, "logging"},     {ObjectID_web_fe_monitor_v2_CdnMetaEntity, ""},
      {ObjectID_web_sso_v2_LogTrace, "logging"},            {ObjectID_unify_webview_v2_MetricsTracking, "metrics"},
      {ObjectID_unify_webview_v2_MetricsFieldEntity, ""},   {ObjectID_web_dashboard_v2_Interactions, "interaction"},
      {ObjectID_web_dashboard_v2_UserEntity, ""},           {ObjectID_web_client_v2_DeviceEntity, ""},
  };
  for (const auto& c : cases) {
    auto rec = qoro_test::Make(c.oid);
    // The next statement uses the pointer, so a failed creation must end the test here. The id is
    // added to the message because the loop would otherwise not show which record failed.
    ASSERT_TRUE(rec) << c.oid;
    EXPECT_EQ(rec->get_data_type(), c.type) << c.oid;
  }
}

// The factory table holds the web client records at consecutive ids in name order.
TEST(WebRecords, WebClientObjectIds) {
  // The position in this array is the offset from 459, so the order matters: "Device" is 459,
  // "LogTrace" 461 and "User" 465. Reordering the names, or adding a record between them in the
  // factory, breaks the match.
  const char* names[] = {"Device", "JoinFlow", "LogTrace", "Media", "Meeting", "Product", "User"};
  for (int i = 0; i < 7; ++i) {
    auto rec = qoro_test::Make(459 + i);
    ASSERT_TRUE(rec) << 459 + i;
    bool event = std::string(names[i]) == "LogTrace";
    // LogTrace is the only event among the seven, and its schema vendor has no ".entities" suffix.
    // For i = 6 the result is iglu:vnd.qoro.web_client_v2.entities/User/jsonschema/1-0-0.
    std::string vendor = event ? "vnd.qoro.web_client_v2" : "vnd.qoro.web_client_v2.entities";
    EXPECT_EQ(OwnSchema(rec.get(), event), "iglu:" + vendor + "/" + names[i] + "/jsonschema/1-0-0");
  }
}

TEST(WebRecords, ListQueries) {
  web_sso_v2_VelmoSdkEntity sdk;
  // The vector starts with an element so that the checks can tell appending from replacing.
  std::vector<std::string> texts{"earlier"};
  // A known list key returns true even while the list is empty, and nothing is added. Success
  // therefore does not mean that there are elements.
  EXPECT_TRUE(sdk.queryPropertyValue("integrations", texts));
  EXPECT_EQ(texts, std::vector<std::string>{"earlier"});
  sdk.append_integrations("i1")->append_integrations("i2");
  EXPECT_TRUE(sdk.queryPropertyValue("integrations", texts));
  // The query appends to what the caller passed in and does not clear it. A caller that reuses a
  // vector for several queries must empty it first or it collects the earlier results too.
  EXPECT_EQ(texts, (std::vector<std::string>{"earlier", "i1", "i2"}));
  EXPECT_FALSE(sdk.queryPropertyValue("sdk_name", texts));

  web_client_v2_JoinFlowEntity join;
  std::vector<std::string> none;
  // con_id is a single text, not a list, so the list form of the query refuses it even though the
  // record has the key.
  EXPECT_FALSE(join.queryPropertyValue("con_id", none));
  web_dashboard_v2_UserEntity user;
  std::vector<std::string> kept{"k"};
  EXPECT_FALSE(user.queryPropertyValue("account_id", kept));
  // A refused query leaves the caller's vector as it was, so "k" is still its only element.
  EXPECT_EQ(kept, std::vector<std::string>{"k"});
}

}  // namespace
