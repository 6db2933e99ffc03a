// Exact JSON of the workforce management, whiteboard (both generations), app platform, webinar,
// billing, partner portal and plug-in records after given calls: enum positions and the null
// value N+1, out-of-range enum values, nullable versus required fields, number kinds, the string
// setters, the exception-name list of the partner portal, the views query_interface answers,
// get_data_type and the factory ids. JSON is compared parsed, never as text.

#include <gtest/gtest.h>
#include <json/value.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ZLogValue.h"
#include "partner_portal_v2/partner_portal_v2_AppErrorEntity.h"
#include "partner_portal_v2/partner_portal_v2_Interaction.h"
#include "partner_portal_v2/partner_portal_v2_LogTrace.h"
#include "partner_portal_v2/partner_portal_v2_ProductEntity.h"
#include "plugin_v2/plugin_v2_ChatEntity.h"
#include "plugin_v2/plugin_v2_DocEntity.h"
#include "plugin_v2/plugin_v2_Interaction.h"
#include "plugin_v2/plugin_v2_NoticeEntity.h"
#include "qoro_apps/qoro_apps_AppsEntity.h"
#include "qoro_apps/qoro_apps_AppsInteract.h"
#include "qoro_apps/qoro_apps_DeviceEntity.h"
#include "qoro_billing_v2/qoro_billing_v2_AppErrorEntity.h"
#include "qoro_billing_v2/qoro_billing_v2_Interaction.h"
#include "qoro_billing_v2/qoro_billing_v2_PlanEntity.h"
#include "qoro_billing_v2/qoro_billing_v2_RetentionEntity.h"
#include "qoro_billing_v2/qoro_billing_v2_UserEntity.h"
#include "record_cases.h"
#include "record_test_util.h"
#include "webinar_v2/webinar_v2_FileEntity.h"
#include "webinar_v2/webinar_v2_Interactions.h"
#include "webinar_v2/webinar_v2_UserEntity.h"
#include "webinar_v2/webinar_v2_WebinarEntity.h"
#include "whiteboard/whiteboard_DeviceEntity.h"
#include "whiteboard/whiteboard_QyDeviceEntity.h"
#include "whiteboard/whiteboard_RecipientEntity.h"
#include "whiteboard/whiteboard_WhiteboardEntity.h"
#include "whiteboard/whiteboard_WhiteboardInteract.h"
#include "whiteboard_v2/whiteboard_v2_AppErrorEntity.h"
#include "whiteboard_v2/whiteboard_v2_AppErrorV2Entity.h"
#include "whiteboard_v2/whiteboard_v2_LogTrace.h"
#include "whiteboard_v2/whiteboard_v2_WhiteboardEntity.h"
#include "workforce_management_v2/workforce_management_v2_AppErrorEntity.h"
#include "workforce_management_v2/workforce_management_v2_AutomationRuleEntity.h"
#include "workforce_management_v2/workforce_management_v2_CommonEntity.h"
#include "workforce_management_v2/workforce_management_v2_ForecastEntity.h"
#include "workforce_management_v2/workforce_management_v2_Interactions.h"
#include "workforce_management_v2/workforce_management_v2_MetricsFieldEntity.h"
#include "workforce_management_v2/workforce_management_v2_OooRequestEntity.h"
#include "workforce_management_v2/workforce_management_v2_ProductEntity.h"
#include "workforce_management_v2/workforce_management_v2_ScheduleChangeRequestEntity.h"
#include "workforce_management_v2/workforce_management_v2_ScheduleEntity.h"
#include "workforce_management_v2/workforce_management_v2_ScheduleSwapRequestEntity.h"
#include "workforce_management_v2/workforce_management_v2_UserEntity.h"

using namespace QoroSnowplow;

namespace {

using qoro_test::Parse;
using qoro_test::As;
using qoro_test::ViewOf;
using qoro_test::RecordCase;
using qoro_test::RecordCaseName;

// An enum value by number, for position tests.
template <class E>
E V(int n) {
  // No range check happens here, so a test can hand a setter a number with no enumerator: 0, one
  // or two past the last name, or a negative. Those are the values that reach a setter's clear,
  // null and out-of-table branches, and a named enumerator could not express all of them.
  return static_cast<E>(n);
}

// A number of no valid kind, which only the _NumberValue setter can store.
_NumberValue NoKind() {
  // Starting from a valid Int32 gives the value member a definite content. The 9 stays in place
  // after the tag is changed, so a writer that ignored the tag would put a 9 into the JSON and the
  // cases using this number would fail.
  _NumberValue n = _NumberValue::Int32(9);
  // The tag decides which member of the number is meant. Three rows below store this value, in
  // sla_time, upload_duration and pause_duration, and each expects the field to be absent from the
  // data while the field set after it is still written.
  n.kind = 7;
  return n;
}

// Builds a record with no setter called, so a row that uses it pins what the constructor alone
// leaves behind. The instantiated function takes the builder slot of a table row, where other rows
// have a lambda. Each call makes a new heap object, which passes to the caller.
template <class C>
ISnowplowObject* Fresh() {
  // The explicit upcast gives the same result type as the lambdas in the tables, so every builder
  // hands over its record through the common base whatever the concrete class is.
  return static_cast<ISnowplowObject*>(new C());
}

// ---------------------------------------------------------------------------------------------
// Data objects after given calls.

class BusinessJson : public qoro_test::RecordCaseTest {};

// One body serves all six tables below. A row holds a display name, a builder, a schema key or
// nullptr, and the expected data object. Checks inside a builder look at intermediate states of
// the record, while the row's JSON describes the state in which the builder returns it. When a
// builder changes a field several times, only the last state belongs in the JSON.
TEST_P(BusinessJson, DataAfterCalls) { qoro_test::ExpectRecordCase(GetParam()); }

using WfSchedule = workforce_management_v2_ScheduleEntity;
using WfRule = workforce_management_v2_AutomationRuleEntity;
using WfChange = workforce_management_v2_ScheduleChangeRequestEntity;
using WfSwap = workforce_management_v2_ScheduleSwapRequestEntity;
using WfOoo = workforce_management_v2_OooRequestEntity;
using WfCommon = workforce_management_v2_CommonEntity;
using WfForecast = workforce_management_v2_ForecastEntity;
using WfUser = workforce_management_v2_UserEntity;
using WfProduct = workforce_management_v2_ProductEntity;

// These rows show the numbering used by the enum setters. With N names, 1 to N select a name and 0
// removes the field. For a nullable field N+1 writes JSON null, while for a field without a null
// value N+1 merely drops the text. For example activity_type has six names, so 7 gives null,
// whereas automation_rule_type also has six names but 7 leaves no key at all.
const RecordCase kWorkforce[] = {
    {"Schedule fresh despite null flags", Fresh<WfSchedule>,
     "iglu:vnd.qoro.workforce_management_v2.entities/Schedule/jsonschema/1-0-0", R"({})"},
    {"Schedule activity_type position, null and clear",
     [] {
       // Walks one nullable enum through its states on a single record: 4 gives the fourth name, 7
       // is one past the six names and gives null, and 0 takes the key away again. Using one
       // record also shows that each call fully replaces the result of the one before.
       auto* r = new WfSchedule();
       r->set_activity_type(V<e_workforce_management_v2_ScheduleEntity_activity_type>(4));
       EXPECT_EQ(qoro_test::DataOf(r)["activity_type"], "out_of_office");
       r->set_activity_type(V<e_workforce_management_v2_ScheduleEntity_activity_type>(7));
       // Membership is checked before nullness because jsoncpp returns a null value for a missing
       // member. The isNull check alone would pass just as well if the setter had dropped the
       // field instead of writing an explicit null.
       EXPECT_TRUE(qoro_test::DataOf(r).isMember("activity_type"));
       EXPECT_TRUE(qoro_test::DataOf(r)["activity_type"].isNull());
       // Zero removes the field and does not leave it null: the row expects an object without the
       // key, although the state before this call was an explicit null. The getter reports the 0
       // that was passed.
       r->set_activity_type(V<e_workforce_management_v2_ScheduleEntity_activity_type>(0));
       EXPECT_EQ(r->get_activity_type(), 0);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({})"},
    {"Schedule table ends and nullable bools",
     [] {
       // Order matters in this chain. agent_pinned is first marked null and then set to false, so
       // the later value must lift the null mark and appear as false. activity_pinned gets only
       // the null call and must stay null. A false must be written out and not be treated as
       // unset.
       auto* r = new WfSchedule();
       r->set_activity_type(V<e_workforce_management_v2_ScheduleEntity_activity_type>(1))
           ->set_schedule_status(V<e_workforce_management_v2_ScheduleEntity_schedule_status>(5))
           ->set_agent_pinned_null()
           ->set_agent_pinned(false)
           ->set_activity_pinned_null()
           ->set_toggle_show_activity_details(true);
       // Checked here because the next call overwrites it. Position 5 is the last status name, so
       // 6 is the null value, and the final JSON has schedule_status as null with no trace of the
       // earlier text.
       EXPECT_EQ(qoro_test::DataOf(r)["schedule_status"], "failed");
       r->set_schedule_status(V<e_workforce_management_v2_ScheduleEntity_schedule_status>(6));
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr,
     R"({"activity_type": "productive", "schedule_status": null, "agent_pinned": false, "activity_pinned": null,
         "toggle_show_activity_details": true})"},
    {"Schedule last activity type",
     [] {
       // Position 6 is the last activity name, directly below the null value 7 used in the earlier
       // row. Together the two rows fix the length of the name table: one name more or less would
       // turn this text into null or the null into text.
       auto* r = new WfSchedule();
       r->set_activity_type(V<e_workforce_management_v2_ScheduleEntity_activity_type>(6))->set_activity_duration_locked(true);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"activity_type": "exception", "activity_duration_locked": true})"},
    {"AutomationRule above the table and last",
     [] {
       // This enum has no null value. Six names exist, so 6 still gives a text, and 7 is already
       // outside the table. The getter returns the raw 7, but the earlier text must not survive:
       // the expected data lacks automation_rule_type altogether and does not show it as null.
       auto* r = new WfRule();
       r->set_automation_rule_type(V<e_workforce_management_v2_AutomationRuleEntity_automation_rule_type>(6));
       EXPECT_EQ(qoro_test::DataOf(r)["automation_rule_type"], "restrict_number_of_swaps");
       r->set_automation_rule_type(V<e_workforce_management_v2_AutomationRuleEntity_automation_rule_type>(7));
       EXPECT_EQ(r->get_automation_rule_type(), 7);
       r->set_automation_rule_num_sgs(2)->set_automation_rule_is_active(false);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.workforce_management_v2.entities/AutomationRule/jsonschema/1-0-0",
     R"({"automation_rule_num_sgs": 2, "automation_rule_is_active": false})"},
    {"AutomationRule first and negative clears",
     [] {
       // A negative number behaves like one above the table. After 1 has produced the first name,
       // -1 is kept as the enum number and the text is dropped, so the final JSON carries just the
       // two number fields.
       auto* r = new WfRule();
       r->set_automation_rule_type(V<e_workforce_management_v2_AutomationRuleEntity_automation_rule_type>(1));
       EXPECT_EQ(qoro_test::DataOf(r)["automation_rule_type"], "prohibit_schedule_changes_for_activity");
       r->set_automation_rule_type(V<e_workforce_management_v2_AutomationRuleEntity_automation_rule_type>(-1));
       EXPECT_EQ(r->get_automation_rule_type(), -1);
       // Two number widths in one chain. 1LL << 40 is 1099511627776, whose low 32 bits are all
       // zero, so any narrowing to 32 bits on the way to the JSON would show up as 0. The 0.5 has
       // to come out as a fraction.
       r->set_automation_rule_num_agents(1LL << 40)->set_automation_rule_num_activities(0.5);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"automation_rule_num_agents": 1099511627776, "automation_rule_num_activities": 0.5})"},
    {"Three separate request statuses at 1",
     [] {
       // The three request records have separate status enums even though the field names look
       // alike. The number 1 means "pending" here, "accepted" for a swap request and "approved"
       // for an out-of-office request, so a cast to the wrong enum type would not be harmless.
       auto* r = new WfChange();
       r->set_schedule_change_request_status(V<e_workforce_management_v2_ScheduleChangeRequestEntity_schedule_change_request_status>(1));
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.workforce_management_v2.entities/ScheduleChangeRequest/jsonschema/1-0-0",
     R"({"schedule_change_request_status": "pending"})"},
    {"Swap status 1 and 6",
     [] {
       // Samples the swap status table at 6, 5 and 1, which give "rejected", "pending" and
       // "accepted". The record is left at 1, so only that text is in the row's JSON. The comment
       // count of 0 must appear as a number, since zero is a value and does not mean unset.
       auto* r = new WfSwap();
       r->set_schedule_swap_request_status(V<e_workforce_management_v2_ScheduleSwapRequestEntity_schedule_swap_request_status>(6));
       EXPECT_EQ(qoro_test::DataOf(r)["schedule_swap_request_status"], "rejected");
       r->set_schedule_swap_request_status(V<e_workforce_management_v2_ScheduleSwapRequestEntity_schedule_swap_request_status>(5));
       EXPECT_EQ(qoro_test::DataOf(r)["schedule_swap_request_status"], "pending");
       r->set_schedule_swap_request_status(V<e_workforce_management_v2_ScheduleSwapRequestEntity_schedule_swap_request_status>(1));
       r->set_schedule_swap_request_is_automatic(true)->set_schedule_swap_request_num_comments(0);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.workforce_management_v2.entities/ScheduleSwapRequest/jsonschema/1-0-0",
     R"({"schedule_swap_request_status": "accepted", "schedule_swap_request_is_automatic": true,
         "schedule_swap_request_num_comments": 0})"},
    {"OooRequest status 1, 4, 5 and 6",
     [] {
       // Five names make 6 the null value: 4 is "pending", 5 is "waitlisted" and 6 is null. The
       // closing call with 1 then has to lift the null, because the row expects the text
       // "approved".
       auto* r = new WfOoo();
       r->set_ooo_request_status(V<e_workforce_management_v2_OooRequestEntity_ooo_request_status>(4));
       EXPECT_EQ(qoro_test::DataOf(r)["ooo_request_status"], "pending");
       r->set_ooo_request_status(V<e_workforce_management_v2_OooRequestEntity_ooo_request_status>(5));
       EXPECT_EQ(qoro_test::DataOf(r)["ooo_request_status"], "waitlisted");
       r->set_ooo_request_status(V<e_workforce_management_v2_OooRequestEntity_ooo_request_status>(6));
       EXPECT_TRUE(qoro_test::DataOf(r)["ooo_request_status"].isNull());
       r->set_ooo_request_status(V<e_workforce_management_v2_OooRequestEntity_ooo_request_status>(1));
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.workforce_management_v2.entities/OooRequest/jsonschema/1-0-1",
     R"({"ooo_request_status": "approved"})"},
    {"OooRequest number kinds and a refused string",
     [] {
       // The setter keeps the kind of number it is given. The 3 is stored as an Int32 and written
       // as a JSON integer, then 2.5 replaces both value and kind. The later by-name call must
       // leave that 2.5 alone.
       auto* r = new WfOoo();
       r->set_ooo_request_num_days(3);
       EXPECT_EQ(r->get_ooo_request_num_days().kind, _NumberValue::kInt32);
       EXPECT_TRUE(qoro_test::DataOf(r)["ooo_request_num_days"].isInt());
       r->set_ooo_request_num_days(2.5);
       // True means that the record has a property of this name, not that the value was taken. A
       // string does not fit a number field, so the "9" is ignored and 2.5 stays in the JSON.
       // Compare the billing user row, where an unknown name returns false.
       EXPECT_TRUE(r->setPropertyValue("ooo_request_num_days", ZLogValue::String("9")));
       // 1LL << 33 is 8589934592, too large for 32 bits, so this shows that an Int64 passed by
       // name reaches the JSON at full width.
       EXPECT_TRUE(r->setPropertyValue("ooo_request_num_comments", ZLogValue::Int64(1LL << 33)));
       r->set_ooo_request_has_reason(false);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr,
     R"({"ooo_request_num_days": 2.5, "ooo_request_num_comments": 8589934592, "ooo_request_has_reason": false})"},
    {"ScheduleChangeRequest fully set",
     [] {
       // Sets all of the fields in an order that differs from the enum numbers and ends with the
       // two enums at 3 and 4, "delete" and "cancelled". Because the JSON is compared parsed, the
       // order of the calls has no influence on the expected object.
       auto* r = new WfChange();
       r->set_schedule_change_request_has_reason(true)
           ->set_schedule_change_request_num_comments(4)
           ->set_schedule_change_request_action(V<e_workforce_management_v2_ScheduleChangeRequestEntity_schedule_change_request_action>(3))
           ->set_schedule_change_request_is_automatic(false)
           ->set_schedule_change_request_status(V<e_workforce_management_v2_ScheduleChangeRequestEntity_schedule_change_request_status>(4));
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"schedule_change_request_has_reason": true, "schedule_change_request_num_comments": 4,
         "schedule_change_request_action": "delete", "schedule_change_request_is_automatic": false,
         "schedule_change_request_status": "cancelled"})"},
    {"ScheduleChangeRequest free text keeps the enum value",
     [] {
       // An enum field holds two things: the number and the text that goes out. Position 2 sets
       // both, giving 2 and "modify". The string overload then changes the text alone.
       auto* r = new WfChange();
       r->set_schedule_change_request_action(V<e_workforce_management_v2_ScheduleChangeRequestEntity_schedule_change_request_action>(2));
       EXPECT_EQ(qoro_test::DataOf(r)["schedule_change_request_action"], "modify");
       // The explicit std::string selects the text overload. Afterwards the JSON says "swap" while
       // the getter still returns 2, so the getter must not be used to find out which text will be
       // sent.
       r->set_schedule_change_request_action(std::string("swap"));
       EXPECT_EQ(r->get_schedule_change_request_action(), 2);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"schedule_change_request_action": "swap"})"},
    {"Common fresh despite null flags", Fresh<WfCommon>,
     "iglu:vnd.qoro.workforce_management_v2.entities/Common/jsonschema/1-0-0", R"({})"},
    {"Common tab_name ends, null and clear",
     [] {
       // tab_name has 21 names, so the row probes 1 and 21 as the table ends, 22 as the null value
       // and 0 as the clear. It finishes at 10, "real_time_adherence", which shows that a cleared
       // field can be filled again and that the middle of the table is not shifted.
       auto* r = new WfCommon();
       r->set_tab_name(V<e_workforce_management_v2_CommonEntity_tab_name>(1));
       EXPECT_EQ(qoro_test::DataOf(r)["tab_name"], "schedule_generation");
       r->set_tab_name(V<e_workforce_management_v2_CommonEntity_tab_name>(21));
       EXPECT_EQ(qoro_test::DataOf(r)["tab_name"], "capacity_planning");
       r->set_tab_name(V<e_workforce_management_v2_CommonEntity_tab_name>(22));
       EXPECT_TRUE(qoro_test::DataOf(r).isMember("tab_name"));
       EXPECT_TRUE(qoro_test::DataOf(r)["tab_name"].isNull());
       r->set_tab_name(V<e_workforce_management_v2_CommonEntity_tab_name>(0));
       // The state just before this was an explicit null. The key has to vanish, which shows that
       // clearing with 0 also takes back the null mark and not just the text.
       EXPECT_FALSE(qoro_test::DataOf(r).isMember("tab_name"));
       r->set_tab_name(V<e_workforce_management_v2_CommonEntity_tab_name>(10));
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"tab_name": "real_time_adherence"})"},
    {"Common strings, numbers and nulls",
     [] {
       // Mixes values and null marks over several fields of one record to show that each field has
       // its own null mark: page_size, sort_order and button_label become null while their
       // neighbours keep numbers and text.
       auto* r = new WfCommon();
       r->set_no_of_weeks(4)->set_page_size_null()->set_bulk_action_type("")->set_sort_order_null()->set_field_name("f");
       // 1LL << 35 is 34359738368 and 1.5 is a fraction, so integer and floating values sit side
       // by side in one object, each in its own kind.
       r->set_page_number(1LL << 35)->set_no_of_forecasts(1.5)->set_resource_id("r")->set_button_label_null();
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"no_of_weeks": 4, "page_size": null, "bulk_action_type": "", "sort_order": null, "field_name": "f",
         "page_number": 34359738368, "no_of_forecasts": 1.5, "resource_id": "r", "button_label": null})"},
    {"Forecast metric null, position and free text",
     [] {
       // metric has two names, so 3 is its null value. Starting with null on a fresh record and
       // then setting 1 and 2 shows that a position lifts the null mark. The free text at the end
       // replaces "forecast_profile" in the JSON but leaves the getter at 2.
       auto* r = new WfForecast();
       r->set_metric(V<e_workforce_management_v2_ForecastEntity_metric>(3));
       EXPECT_TRUE(qoro_test::DataOf(r)["metric"].isNull());
       r->set_metric(V<e_workforce_management_v2_ForecastEntity_metric>(1));
       EXPECT_EQ(qoro_test::DataOf(r)["metric"], "absolute");
       r->set_metric(V<e_workforce_management_v2_ForecastEntity_metric>(2));
       EXPECT_EQ(qoro_test::DataOf(r)["metric"], "forecast_profile");
       r->set_metric(std::string("relative"));
       EXPECT_EQ(r->get_metric(), 2);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.workforce_management_v2.entities/Forecast/jsonschema/1-0-0", R"({"metric": "relative"})"},
    {"Forecast number kinds and a refused bool",
     [] {
       // Fractions and integers are set through the same kind of field. no_of_days must come out
       // as a JSON integer, so a 7 is not turned into 7.0 along the way.
       auto* r = new WfForecast();
       r->set_occupancy(0.85)->set_no_of_days(7)->set_no_of_weeks(4)->set_shrinkage(0.1);
       EXPECT_TRUE(qoro_test::DataOf(r)["no_of_days"].isInt());
       // A bool does not count as a number. The call answers true because the property exists, but
       // shrinkage keeps its 0.1. The next line passes an Int32 by name to a number field, which
       // is accepted, so sla becomes 80.
       EXPECT_TRUE(r->setPropertyValue("shrinkage", ZLogValue::Bool(true)));
       EXPECT_TRUE(r->setPropertyValue("sla", ZLogValue::Int32(80)));
       r->set_start_date_null()->set_forecast_profile_id("p")->set_asa_null();
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"occupancy": 0.85, "no_of_days": 7, "no_of_weeks": 4, "shrinkage": 0.1, "sla": 80, "start_date": null,
         "forecast_profile_id": "p", "asa": null})"},
    {"Forecast number of no kind",
     [] {
       // The number with the unknown tag must be left out and must not stop the writing of the
       // rest: sla_time is missing from the expected data, while no_of_months, set after it, is
       // there.
       auto* r = new WfForecast();
       _NumberValue n = NoKind();
       r->set_sla_time(n)->set_no_of_months(2);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"no_of_months": 2})", false},
    {"User web_permission above the table",
     [] {
       // web_permission has three names and no null value. 2 gives a text, 4 is above the table,
       // and the result is an object without the key even though a valid text was there a moment
       // before. The getter still reports 4.
       auto* r = new WfUser();
       r->set_web_permission(V<e_workforce_management_v2_UserEntity_web_permission>(2));
       EXPECT_EQ(qoro_test::DataOf(r)["web_permission"], "workforce_supervisor_edit");
       r->set_web_permission(V<e_workforce_management_v2_UserEntity_web_permission>(4));
       EXPECT_EQ(r->get_web_permission(), 4);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.workforce_management_v2.entities/User/jsonschema/1-0-0", R"({})"},
    {"User fully set",
     [] {
       // Covers the last permission name at 3 and a null beside real values. is_internal is set to
       // false and must be written as false, because a false that was set differs from a field
       // that was left alone.
       auto* r = new WfUser();
       r->set_user_id("u");
       r->set_account_id_null();
       r->set_web_permission(V<e_workforce_management_v2_UserEntity_web_permission>(3))->set_is_internal(false);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr,
     R"({"user_id": "u", "account_id": null, "web_permission": "workforce_admin_edit", "is_internal": false})"},
    {"Product fully set and release_version null then empty",
     [] {
       // The fields set here are independent of each other: client_version stays null to the end,
       // while release_version is marked null, checked, and then given a text, which must take the
       // place of the null.
       auto* r = new WfProduct();
       r->set_cluster_db_name("db");
       r->set_client_type(V<e_ProductV2_client_type>(1));
       r->set_client_version_null();
       r->set_release_version_null();
       EXPECT_TRUE(qoro_test::DataOf(r)["release_version"].isNull());
       r->set_release_version("");
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.workforce_management_v2.entities/Product/jsonschema/1-0-0",
     R"({"cluster_db_name": "db", "client_type": "client", "client_version": null, "release_version": ""})"},
    {"Interactions", [] { return qoro_test::Make(ObjectID_workforce_management_v2_Interactions).release(); },
     "iglu:vnd.qoro.workforce_management_v2/Interactions/jsonschema/1-0-0", R"({})"},
};

// The table spans two generations of records, which differ in the area part of the schema key,
// whiteboard and whiteboard_v2. Both have a record with the schema name Whiteboard, so the full
// key, not just its name part, tells them apart.
const RecordCase kWhiteboard[] = {
    {"Recipient fresh", Fresh<whiteboard_RecipientEntity>,
     "iglu:vnd.qoro.whiteboard.entities/Recipient/jsonschema/1-0-0", R"({})"},
    {"Recipient access_granted last and above",
     [] {
       // access_granted ends at 4, "co_owner", and has no null value. Setting 5 therefore drops
       // the key and leaves 5 in the getter. The fields set afterwards are written as usual, so a
       // rejected enum does not affect the rest of the record.
       auto* r = new whiteboard_RecipientEntity();
       r->set_access_granted(V<e_whiteboard_RecipientEntity_access_granted>(4));
       EXPECT_EQ(qoro_test::DataOf(r)["access_granted"], "co_owner");
       r->set_access_granted(V<e_whiteboard_RecipientEntity_access_granted>(5));
       EXPECT_EQ(r->get_access_granted(), 5);
       r->set_user_type(V<e_whiteboard_RecipientEntity_user_type>(2))->set_user_id("");
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"user_type": "non_org", "user_id": ""})"},
    {"Whiteboard access_level null, position and clear",
     [] {
       // access_level has three names, so 4 is null here, whereas in the recipient row above 4 is
       // a regular name. The number that means null depends on the length of each table. The final
       // 0 removes the field and leaves whiteboard_id alone in the data.
       auto* r = new whiteboard_WhiteboardEntity();
       r->set_access_level(V<e_whiteboard_WhiteboardEntity_access_level>(4));
       EXPECT_TRUE(qoro_test::DataOf(r).isMember("access_level"));
       EXPECT_TRUE(qoro_test::DataOf(r)["access_level"].isNull());
       r->set_access_level(V<e_whiteboard_WhiteboardEntity_access_level>(2));
       EXPECT_EQ(qoro_test::DataOf(r)["access_level"], "org");
       r->set_access_level(V<e_whiteboard_WhiteboardEntity_access_level>(0));
       r->set_whiteboard_id("w");
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.whiteboard.entities/Whiteboard/jsonschema/1-0-0", R"({"whiteboard_id": "w"})"},
    {"WhiteboardInteract fully set",
     [] {
       // Pins one position in each enum table of this record, with the nullable error_reason left
       // null in between. Inserting a name ahead of one of these positions shifts the text and
       // makes the row fail, for example if feature_name 12 no longer gives "canvas".
       auto* r = new whiteboard_WhiteboardInteract();
       r->set_feature_name(V<e_whiteboard_WhiteboardInteract_feature_name>(12))
           ->set_event_location(V<e_whiteboard_WhiteboardInteract_event_location>(3))
           ->set_event_source(V<e_whiteboard_WhiteboardInteract_event_source>(10))
           ->set_event_context("c")
           ->set_error_reason_null()
           ->set_event_type(V<e_whiteboard_WhiteboardInteract_event_type>(6))
           ->set_product_type(V<e_whiteboard_WhiteboardInteract_product_type>(1))
           ->set_event_name(V<e_whiteboard_WhiteboardInteract_event_name>(12));
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.whiteboard/WhiteboardInteract/jsonschema/1-1-1",
     R"({"feature_name": "canvas", "event_location": "toolbar", "event_source": "slack", "event_context": "c",
         "error_reason": null, "event_type": "long_press", "product_type": "whiteboard",
         "event_name": "wb_revision_created"})"},
    {"WhiteboardInteract first entries",
     [] {
       // Position 1 of four tables catches an off-by-one at the low end, where 1 must give the
       // first name because 0 is reserved for clearing. event_name is taken at 9, "open_wb", which
       // the row that sets event_name by name relies on as well.
       auto* r = new whiteboard_WhiteboardInteract();
       r->set_feature_name(V<e_whiteboard_WhiteboardInteract_feature_name>(1))
           ->set_event_location(V<e_whiteboard_WhiteboardInteract_event_location>(1))
           ->set_event_source(V<e_whiteboard_WhiteboardInteract_event_source>(1))
           ->set_event_type(V<e_whiteboard_WhiteboardInteract_event_type>(1))
           ->set_event_name(V<e_whiteboard_WhiteboardInteract_event_name>(9));
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"feature_name": "whiteboard_create", "event_location": "template_modal",
         "event_source": "whiteboard_dashboard", "event_type": "screen_displayed", "event_name": "open_wb"})"},
    {"WhiteboardInteract product_type 2, location null then text",
     [] {
       // Collects transitions that end in an absent or replaced text. product_type has a single
       // name, so 2 is already above the table and removes "whiteboard". Only event_location and
       // event_source are left in the expected data.
       auto* r = new whiteboard_WhiteboardInteract();
       r->set_product_type(V<e_whiteboard_WhiteboardInteract_product_type>(1));
       EXPECT_EQ(qoro_test::DataOf(r)["product_type"], "whiteboard");
       r->set_product_type(V<e_whiteboard_WhiteboardInteract_product_type>(2));
       // The text overload lifts the null mark just as an enum position would, so the field ends
       // as "toolbar".
       r->set_event_location_null()->set_event_location("toolbar");
       // Position 4 is set first so that there is an enum number to keep. After the free text
       // "anywhere" goes out, the getter checked on the next line still has to return 4.
       r->set_event_source(V<e_whiteboard_WhiteboardInteract_event_source>(4))->set_event_source(std::string("anywhere"));
       EXPECT_EQ(r->get_event_source(), 4);
       // One past the twelve names checked in the fully set row. The getter gives back 13 and no
       // event_name is written, since this enum has no null value.
       r->set_event_name(V<e_whiteboard_WhiteboardInteract_event_name>(13));
       EXPECT_EQ(r->get_event_name(), 13);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"event_location": "toolbar", "event_source": "anywhere"})"},
    {"WhiteboardInteract event_name by name",
     [] {
       // Setting an enum field by name works like the free-text setter: the string is stored as it
       // is and not looked up in the name table.
       auto* r = new whiteboard_WhiteboardInteract();
       r->set_event_name(V<e_whiteboard_WhiteboardInteract_event_name>(1));
       EXPECT_TRUE(r->setPropertyValue("event_name", ZLogValue::String("open_wb")));
       // "open_wb" stands at position 9, as the earlier row shows, yet the getter still returns
       // the 1 from the typed setter. A lookup from text back to position would give 9 here and
       // break the check.
       EXPECT_EQ(r->get_event_name(), 1);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"event_name": "open_wb"})"},
    {"Device fully set",
     [] {
       // The typed setters of the device record are called in an order unrelated to the field
       // list. The operating system is an enum whose position 1 is written as "android", while the
       // other four fields are plain text.
       auto* r = new whiteboard_DeviceEntity();
       r->set_device_model("m");
       r->set_device_id("i");
       r->set_os_version("v");
       r->set_os_name(V<e_Device_os_name>(1));
       r->set_device_manufacturer("x");
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.whiteboard.entities/Device/jsonschema/1-0-0",
     R"({"device_model": "m", "device_id": "i", "os_version": "v", "os_name": "android", "device_manufacturer": "x"})"},
    {"QyDevice by id", [] { return qoro_test::Make(503).release(); },
     "iglu:vnd.qoro.whiteboard.entities/QyDevice/jsonschema/1-0-0", R"({})"},

    // Second generation.
    {"AppErrorV2 fresh", Fresh<whiteboard_v2_AppErrorV2Entity>,
     "iglu:vnd.qoro.whiteboard_v2.entities/AppErrorV2/jsonschema/1-0-0", R"({})"},
    {"AppErrorV2 fully set",
     [] {
       // Gives all twelve fields a state: texts, two nulls, and the two number fields with
       // different kinds, 12 as an integer and 3.5 as a fraction. The platform field belongs to
       // this record and not to the second generation's AppError, for which the type table below
       // expects 0 under that name.
       auto* r = new whiteboard_v2_AppErrorV2Entity();
       r->set_thread_id("t");
       r->set_exception_name("e");
       r->set_file_name_null();
       r->set_thread_name("tn");
       r->set_function("f");
       r->set_line_no(12);
       r->set_stack_trace("s");
       r->set_class_name_null();
       r->set_column_no(3.5);
       r->set_web_session_id("w")->set_dxs_session_id("")->set_platform("p");
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"thread_id": "t", "exception_name": "e", "file_name": null, "thread_name": "tn", "function": "f",
         "line_no": 12, "stack_trace": "s", "class_name": null, "column_no": 3.5, "web_session_id": "w",
         "dxs_session_id": "", "platform": "p"})"},
    {"AppError other schema name", Fresh<whiteboard_v2_AppErrorEntity>,
     "iglu:vnd.qoro.whiteboard_v2.entities/AppError/jsonschema/1-0-0", R"({})"},
    {"LogTrace", Fresh<whiteboard_v2_LogTrace>, "iglu:vnd.qoro.whiteboard_v2/LogTrace/jsonschema/1-0-0", R"({})"},
    {"Whiteboard v2",
     [] {
       // object_type is plain text, so a string is stored without being compared to a list of
       // names. The row also fixes that this class reports the second-generation schema key.
       auto* r = new whiteboard_v2_WhiteboardEntity();
       r->set_object_type("sticky");
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.whiteboard_v2.entities/Whiteboard/jsonschema/1-0-0", R"({"object_type": "sticky"})"},
};

// This area mixes nullable and non-nullable enums in one record: event_location and user_role
// write null at one past their tables, while feature_name and event_name drop the key there. Check
// which sort a field is before adding a row for a number above its table.
const RecordCase kApps[] = {
    {"AppsInteract fresh", Fresh<qoro_apps_AppsInteract>, "iglu:vnd.qoro.qoro_apps/AppsInteract/jsonschema/1-0-5",
     R"({})"},
    {"AppsEntity fresh", Fresh<qoro_apps_AppsEntity>,
     "iglu:vnd.qoro.qoro_apps.entities/Apps/jsonschema/1-0-0", R"({})"},
    {"AppsInteract event_location null, 10 and clear; user_role null",
     [] {
       // Thirteen locations make 14 the null value and four roles make 5 the null value.
       // event_location goes through null, a name and the clear, so it is absent at the end, and
       // user_role is left at null. Null and absent thus stand next to each other in the same
       // result.
       auto* r = new qoro_apps_AppsInteract();
       r->set_event_location(V<e_qoro_apps_AppsInteract_event_location>(14));
       EXPECT_TRUE(qoro_test::DataOf(r).isMember("event_location"));
       EXPECT_TRUE(qoro_test::DataOf(r)["event_location"].isNull());
       r->set_event_location(V<e_qoro_apps_AppsInteract_event_location>(10));
       EXPECT_EQ(qoro_test::DataOf(r)["event_location"], "app_dock");
       r->set_event_location(V<e_qoro_apps_AppsInteract_event_location>(0));
       r->set_user_role(V<e_qoro_apps_AppsInteract_user_role>(5));
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"user_role": null})"},
    {"AppsInteract table ends",
     [] {
       // Uses the last position of the location, role, event type and event source tables, 13, 4,
       // 5 and 5, and the first position of the other two. Both first names read "apps", so this
       // row could not notice feature_name and event_name being swapped; the next rows use names
       // that differ.
       auto* r = new qoro_apps_AppsInteract();
       r->set_event_location(V<e_qoro_apps_AppsInteract_event_location>(13))
           ->set_user_role(V<e_qoro_apps_AppsInteract_user_role>(4))
           ->set_event_type(V<e_qoro_apps_AppsInteract_event_type>(5))
           ->set_event_source(V<e_qoro_apps_AppsInteract_event_source>(5))
           ->set_feature_name(V<e_qoro_apps_AppsInteract_feature_name>(1))
           ->set_event_name(V<e_qoro_apps_AppsInteract_event_name>(1));
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"event_location": "content_window_apps", "user_role": "attendee", "event_type": "keyboard_typed",
         "event_source": "meeting_share_screen_dialog", "feature_name": "apps", "event_name": "apps"})"},
    {"AppsInteract event_name 32 then 33",
     [] {
       // The table has 32 names. 32 and 16 check the end and the middle, and 33 falls outside, so
       // the text disappears and the object is empty even though a valid name was set just before.
       // The getter keeps 33.
       auto* r = new qoro_apps_AppsInteract();
       r->set_event_name(V<e_qoro_apps_AppsInteract_event_name>(32));
       EXPECT_EQ(qoro_test::DataOf(r)["event_name"], "collaborate");
       r->set_event_name(V<e_qoro_apps_AppsInteract_event_name>(16));
       EXPECT_EQ(qoro_test::DataOf(r)["event_name"], "open_in_new_window");
       r->set_event_name(V<e_qoro_apps_AppsInteract_event_name>(33));
       EXPECT_EQ(r->get_event_name(), 33);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({})"},
    {"AppsInteract feature_name 2, 3 and free text",
     [] {
       // A number above the table does not lock the field. After 2 gives a text and 3 removes it,
       // the free-text setter fills the field again, and the getter still reports the 3 of the
       // last enum call.
       auto* r = new qoro_apps_AppsInteract();
       r->set_feature_name(V<e_qoro_apps_AppsInteract_feature_name>(2));
       EXPECT_EQ(qoro_test::DataOf(r)["feature_name"], "meeting_share_screen_apps");
       r->set_feature_name(V<e_qoro_apps_AppsInteract_feature_name>(3));
       EXPECT_FALSE(qoro_test::DataOf(r).isMember("feature_name"));
       r->set_feature_name(std::string("marketplace"));
       EXPECT_EQ(r->get_feature_name(), 3);
       r->set_event_source(V<e_qoro_apps_AppsInteract_event_source>(4));
       // Null followed by text: the second call has to lift the mark, so "host" is written. The
       // next line leaves schedule_time and event_context null to the end for comparison.
       r->set_user_role_null()->set_user_role("host");
       r->set_product_type("")->set_schedule_time_null()->set_error_reason("x")->set_event_context_null();
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"feature_name": "marketplace", "event_source": "app_dock", "user_role": "host", "product_type": "",
         "schedule_time": null, "error_reason": "x", "event_context": null})"},
    {"AppsEntity by name",
     [] {
       // The by-name setter and the typed setters write to the same fields, so both ways can be
       // mixed on one record. application_category is null in the result, which keeps it distinct
       // from a field that nobody set.
       auto* r = new qoro_apps_AppsEntity();
       EXPECT_TRUE(r->setPropertyValue("application_id", ZLogValue::String("app-1")));
       r->set_application_category_null()->set_application_session_id("s");
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"application_id": "app-1", "application_category": null, "application_session_id": "s"})"},
    {"Device", [] { return qoro_test::Make(ObjectID_qoro_apps_DeviceEntity).release(); },
     "iglu:vnd.qoro.qoro_apps.entities/Device/jsonschema/1-0-0", R"({})"},
};

// Holds the shortest enum tables beside a nullable number: webinar_type has one name and no null
// value, file_type has two names and a null value, and upload_duration shows how a number field
// moves between kinds and null.
const RecordCase kWebinar[] = {
    {"Webinar fresh", Fresh<webinar_v2_WebinarEntity>, "iglu:vnd.qoro.webinar_v2.entities/Webinar/jsonschema/1-0-1",
     R"({})"},
    {"Webinar type 1 then 2, bools",
     [] {
       // With a single name, 2 is already out of the table, so webinar_type loses its text and the
       // getter returns 2. The bool calls after it show the difference between a false, which is
       // written, and a null mark.
       auto* r = new webinar_v2_WebinarEntity();
       r->set_webinar_type(V<e_webinar_v2_WebinarEntity_webinar_type>(1));
       EXPECT_EQ(qoro_test::DataOf(r)["webinar_type"], "webinar");
       r->set_webinar_type(V<e_webinar_v2_WebinarEntity_webinar_type>(2));
       EXPECT_EQ(r->get_webinar_type(), 2);
       r->set_enable_simulive(false)->set_enable_backstage_null()->set_scene_id("")->set_link_id_null();
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"enable_simulive": false, "enable_backstage": null, "scene_id": "", "link_id": null})"},
    {"File file_type null, image, clear",
     [] {
       // Runs the two-name table downwards: 3 is null, 2 is "image", 1 is "video" and 0 clears.
       // Each step must undo the one before, so in the end the key is gone and the other two
       // fields make up the whole object.
       auto* r = new webinar_v2_FileEntity();
       r->set_file_type(V<e_webinar_v2_FileEntity_file_type>(3));
       EXPECT_TRUE(qoro_test::DataOf(r).isMember("file_type"));
       EXPECT_TRUE(qoro_test::DataOf(r)["file_type"].isNull());
       r->set_file_type(V<e_webinar_v2_FileEntity_file_type>(2));
       EXPECT_EQ(qoro_test::DataOf(r)["file_type"], "image");
       r->set_file_type(V<e_webinar_v2_FileEntity_file_type>(1));
       EXPECT_EQ(qoro_test::DataOf(r)["file_type"], "video");
       r->set_file_type(V<e_webinar_v2_FileEntity_file_type>(0));
       // file_size is a text field in spite of its name, so the unit is part of the value. The
       // type table below lists it with the code of the text fields.
       r->set_file_size("12 MB")->set_category_null();
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.webinar_v2.entities/File/jsonschema/1-0-0", R"({"file_size": "12 MB", "category": null})"},
    {"File upload_duration kinds",
     [] {
       // Follows one number field from integer to null to fraction. Setting 5.5 after the null
       // mark must bring the value back, and the result must be the fraction and not the first
       // integer.
       auto* r = new webinar_v2_FileEntity();
       r->set_upload_duration(5);
       EXPECT_TRUE(qoro_test::DataOf(r)["upload_duration"].isInt());
       EXPECT_EQ(qoro_test::DataOf(r)["upload_duration"], 5);
       r->set_upload_duration_null();
       EXPECT_TRUE(qoro_test::DataOf(r)["upload_duration"].isNull());
       r->set_upload_duration(5.5);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"upload_duration": 5.5})"},
    {"File upload_duration of no kind",
     [] {
       // Same rule as for the forecast record: a number whose tag is unknown is left out, and
       // file_id, set after it in the same chain, still appears.
       auto* r = new webinar_v2_FileEntity();
       _NumberValue n = NoKind();
       r->set_upload_duration(n)->set_file_id("f");
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"file_id": "f"})", false},
    {"User is_free_trail after the mixin",
     [] {
       // Combines the shared user field with the field that this record adds, to show that both
       // end up in one flat data object. The null mark on is_free_trail is lifted by the value set
       // after it.
       auto* r = new webinar_v2_UserEntity();
       r->set_user_id("u");
       r->set_is_free_trail_null()->set_is_free_trail(true);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.webinar_v2.entities/User/jsonschema/1-0-0", R"({"user_id": "u", "is_free_trail": true})"},
    {"Interactions", Fresh<webinar_v2_Interactions>, "iglu:vnd.qoro.webinar_v2/Interactions/jsonschema/1-0-0", R"({})"},
};

// The plan and retention records have one nullable enum each, with different lengths:
// billing_cycle reaches null at 8 and switch_plan_to at 5. The retention rows also fix what a null
// mark does to a number stored earlier.
const RecordCase kBilling[] = {
    {"Plan fresh", Fresh<qoro_billing_v2_PlanEntity>,
     "iglu:vnd.qoro.qoro_billing_v2.entities/Plan/jsonschema/1-0-0", R"({})"},
    {"Interaction fresh", Fresh<qoro_billing_v2_Interaction>,
     "iglu:vnd.qoro.qoro_billing_v2/Interaction/jsonschema/1-0-0", R"({})"},
    {"Plan billing_cycle null, 5, ends and clear",
     [] {
       // Seven billing cycles put null at 8. The row starts there, then reads 5, 1 and 7 to pin
       // the middle and both ends, and clears with 0. product_category is set last so that the
       // final object is not empty.
       auto* r = new qoro_billing_v2_PlanEntity();
       r->set_billing_cycle(V<e_qoro_billing_v2_PlanEntity_billing_cycle>(8));
       EXPECT_TRUE(qoro_test::DataOf(r).isMember("billing_cycle"));
       EXPECT_TRUE(qoro_test::DataOf(r)["billing_cycle"].isNull());
       r->set_billing_cycle(V<e_qoro_billing_v2_PlanEntity_billing_cycle>(5));
       EXPECT_EQ(qoro_test::DataOf(r)["billing_cycle"], "annual");
       r->set_billing_cycle(V<e_qoro_billing_v2_PlanEntity_billing_cycle>(1));
       EXPECT_EQ(qoro_test::DataOf(r)["billing_cycle"], "one_month");
       r->set_billing_cycle(V<e_qoro_billing_v2_PlanEntity_billing_cycle>(7));
       EXPECT_EQ(qoro_test::DataOf(r)["billing_cycle"], "three_years");
       r->set_billing_cycle(V<e_qoro_billing_v2_PlanEntity_billing_cycle>(0));
       r->set_product_category(V<e_qoro_billing_v2_PlanEntity_product_category>(1));
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"product_category": "meeting"})"},
    {"Plan product_category 2 then 3",
     [] {
       // product_category has two names and no null value, so 3 removes "cxr" and stays visible in
       // the getter only.
       auto* r = new qoro_billing_v2_PlanEntity();
       r->set_product_category(V<e_qoro_billing_v2_PlanEntity_product_category>(2));
       EXPECT_EQ(qoro_test::DataOf(r)["product_category"], "cxr");
       r->set_product_category(V<e_qoro_billing_v2_PlanEntity_product_category>(3));
       EXPECT_EQ(r->get_product_category(), 3);
       // The enum call and the free text hit the same field in one chain. The JSON takes the later
       // text "weekly", and the getter keeps position 2 from the first call.
       r->set_billing_cycle(V<e_qoro_billing_v2_PlanEntity_billing_cycle>(2))->set_billing_cycle(std::string("weekly"));
       EXPECT_EQ(r->get_billing_cycle(), 2);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"billing_cycle": "weekly"})"},
    {"Retention switch_plan_to null then clear, ends",
     [] {
       // Four plans, so 5 is null. Clearing right after null is checked on its own, because a
       // clear that forgot the null mark would still write the key. Positions 1 and 4 then pin
       // both ends of the table.
       auto* r = new qoro_billing_v2_RetentionEntity();
       r->set_switch_plan_to(V<e_qoro_billing_v2_RetentionEntity_switch_plan_to>(5));
       EXPECT_TRUE(qoro_test::DataOf(r).isMember("switch_plan_to"));
       EXPECT_TRUE(qoro_test::DataOf(r)["switch_plan_to"].isNull());
       r->set_switch_plan_to(V<e_qoro_billing_v2_RetentionEntity_switch_plan_to>(0));
       EXPECT_FALSE(qoro_test::DataOf(r).isMember("switch_plan_to"));
       r->set_switch_plan_to(V<e_qoro_billing_v2_RetentionEntity_switch_plan_to>(1));
       EXPECT_EQ(qoro_test::DataOf(r)["switch_plan_to"], "pro_monthly");
       r->set_switch_plan_to(V<e_qoro_billing_v2_RetentionEntity_switch_plan_to>(4));
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.qoro_billing_v2.entities/Retention/jsonschema/1-0-0", R"({"switch_plan_to": "basic_plus_annual"})"},
    {"Retention pause_duration kinds, null keeps the number, is_arl false",
     [] {
       // Shows what the null mark does to a stored number: it hides the value in the JSON without
       // erasing it. The integer 30 and the fraction 2.5 come first so that there is a value and a
       // kind to be kept.
       auto* r = new qoro_billing_v2_RetentionEntity();
       r->set_pause_duration(30);
       EXPECT_TRUE(qoro_test::DataOf(r)["pause_duration"].isInt());
       // A bool that was never set is absent and does not default to false in the data. The false
       // set at the end of the row does appear.
       EXPECT_FALSE(qoro_test::DataOf(r).isMember("is_arl"));
       r->set_pause_duration(2.5);
       EXPECT_EQ(qoro_test::DataOf(r)["pause_duration"], 2.5);
       r->set_pause_duration_null();
       // The getter looks past the null mark: kind and value are still those of 2.5, although the
       // data now has null for this field. Code that needs to know whether null will be sent
       // cannot learn it from this getter.
       EXPECT_EQ(r->get_pause_duration().kind, _NumberValue::kDouble);
       EXPECT_EQ(r->get_pause_duration().value.d, 2.5);
       // The string is refused although the call answers true. A refused value must not lift the
       // null mark either, which is why the row still expects pause_duration to be null.
       EXPECT_TRUE(r->setPropertyValue("pause_duration", ZLogValue::String("7")));
       r->set_is_arl(false);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"pause_duration": null, "is_arl": false})"},
    {"Retention pause_duration of no kind",
     [] {
       // The unknown tag makes the number disappear from the data, while is_arl is still written.
       // This is the billing counterpart of the forecast and file rows.
       auto* r = new qoro_billing_v2_RetentionEntity();
       _NumberValue n = NoKind();
       r->set_pause_duration(n)->set_is_arl(true);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"is_arl": true})", false},
    {"User account_id",
     [] {
       // The record carries account_id but has no user_id property.
       auto* r = new qoro_billing_v2_UserEntity();
       r->set_account_id("a");
       // False is the answer for an unknown name. A known name with a value of the wrong type
       // returns true instead, as the retention and forecast rows show, so the result tells these
       // two situations apart.
       EXPECT_FALSE(r->setPropertyValue("user_id", ZLogValue::String("u")));
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.qoro_billing_v2.entities/User/jsonschema/1-0-0", R"({"account_id": "a"})"},
    {"LogTrace", [] { return qoro_test::Make(ObjectID_qoro_billing_v2_LogTrace).release(); },
     "iglu:vnd.qoro.qoro_billing_v2/LogTrace/jsonschema/1-0-0", R"({})"},
    {"MetricsTracking", [] { return qoro_test::Make(ObjectID_qoro_billing_v2_MetricsTracking).release(); },
     "iglu:vnd.qoro.qoro_billing_v2/MetricsTracking/jsonschema/1-0-0", R"({})"},
};

// Adds the one list field of these tables, exception_name_list, whose null and wrong-type
// behaviour differs from that of the number fields.
const RecordCase kPortalPlugin[] = {
    {"Portal AppError fresh despite null mark", Fresh<partner_portal_v2_AppErrorEntity>,
     "iglu:vnd.qoro.partner_portal_v2.entities/AppError/jsonschema/1-0-0", R"({})"},
    {"Portal exception_name_list appends, null, append again",
     [] {
       // Appending keeps the order of the calls, and the null mark hides the elements without
       // deleting them. The later append of "c" lifts the mark, so the result is a, b, c and not
       // just c. exception_name is a separate text field and does not join the list.
       auto* r = new partner_portal_v2_AppErrorEntity();
       r->append_exception_name_list("a")->append_exception_name_list("b");
       EXPECT_EQ(qoro_test::DataOf(r)["exception_name_list"], Parse(R"(["a", "b"])"));
       r->set_exception_name_list_null();
       EXPECT_TRUE(qoro_test::DataOf(r).isMember("exception_name_list"));
       EXPECT_TRUE(qoro_test::DataOf(r)["exception_name_list"].isNull());
       r->append_exception_name_list("c");
       r->set_exception_name("single");
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"exception_name_list": ["a", "b", "c"], "exception_name": "single"})"},
    {"Portal exception_name_list not a list by name",
     [] {
       // A value that is not a list leaves this field null in the data. That differs from the
       // number fields, where a value of the wrong type is ignored and the earlier state stays.
       // The call itself answers true, as the property exists.
       auto* r = new partner_portal_v2_AppErrorEntity();
       EXPECT_TRUE(r->setPropertyValue("exception_name_list", ZLogValue::String("x")));
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"exception_name_list": null})", false},
    {"Portal cluster_name null then text beside cluster_db_name",
     [] {
       // cluster_name and cluster_db_name are two fields of one record. Marking one null and then
       // setting it must not touch the other, and the expected data holds both under their own
       // names.
       auto* r = new partner_portal_v2_ProductEntity();
       r->set_cluster_name_null();
       EXPECT_TRUE(qoro_test::DataOf(r).isMember("cluster_name"));
       EXPECT_TRUE(qoro_test::DataOf(r)["cluster_name"].isNull());
       r->set_cluster_name("c1");
       r->set_cluster_db_name("db");
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.partner_portal_v2.entities/Product/jsonschema/1-0-0",
     R"({"cluster_name": "c1", "cluster_db_name": "db"})"},
    {"Portal Interaction", Fresh<partner_portal_v2_Interaction>,
     "iglu:vnd.qoro.partner_portal_v2/Interaction/jsonschema/1-0-0", R"({})"},
    {"Portal LogTrace", Fresh<partner_portal_v2_LogTrace>, "iglu:vnd.qoro.partner_portal_v2/LogTrace/jsonschema/1-0-0",
     R"({})"},
    {"Plugin Notice fresh", Fresh<plugin_v2_NoticeEntity>, "iglu:vnd.qoro.plugin_v2.entities/Notice/jsonschema/1-0-0",
     R"({})"},
    {"Plugin Notice notice_id",
     [] {
       // Without this row a notice would be checked only in its fresh state. It ties the typed
       // setter to the key notice_id.
       auto* r = new plugin_v2_NoticeEntity();
       r->set_notice_id("n1");
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"notice_id": "n1"})"},
    {"Plugin Interaction", Fresh<plugin_v2_Interaction>,
     "iglu:vnd.qoro.plugin_v2/Interaction/jsonschema/1-0-0", R"({})"},
    {"Plugin Doc", Fresh<plugin_v2_DocEntity>, "iglu:vnd.qoro.plugin_v2.entities/Doc/jsonschema/1-0-0", R"({})"},
};

// gtest tells the six runs of the same test body apart by the first argument, which must be unique
// for the fixture. The row names contain spaces and commas, which gtest does not accept in test
// names, so a name function is passed as well. A new table needs its own line here, or its rows
// never run.
INSTANTIATE_TEST_SUITE_P(Workforce, BusinessJson, ::testing::ValuesIn(kWorkforce), RecordCaseName);
INSTANTIATE_TEST_SUITE_P(Whiteboard, BusinessJson, ::testing::ValuesIn(kWhiteboard), RecordCaseName);
INSTANTIATE_TEST_SUITE_P(Apps, BusinessJson, ::testing::ValuesIn(kApps), RecordCaseName);
INSTANTIATE_TEST_SUITE_P(Webinar, BusinessJson, ::testing::ValuesIn(kWebinar), RecordCaseName);
INSTANTIATE_TEST_SUITE_P(Billing, BusinessJson, ::testing::ValuesIn(kBilling), RecordCaseName);
INSTANTIATE_TEST_SUITE_P(PortalPlugin, BusinessJson, ::testing::ValuesIn(kPortalPlugin), RecordCaseName);

// ---------------------------------------------------------------------------------------------
// A nullable enum setter given a value past N+1 or below 0 must not read past its value list:
// the field either keeps its text or is cleared, and no other text appears.

struct OutOfRange {
  // Used unchanged as the gtest name of the case, so it may hold only letters, digits and
  // underscores and must be unique within the table.
  const char* name;
  std::function<ISnowplowObject*(int)> build;  // sets a valid value, then the given one
  // The JSON key that is looked up in the data, which must belong to the field that build sets.
  const char* key;
  // The text of the valid value that build sets first. It is the one text allowed to remain after
  // the bad number, so it has to change together with the position used in build.
  const char* kept;
};

// gtest finds this function by argument-dependent lookup, since it stands in the same namespace as
// the type. Without it a failure message would show the struct as raw bytes.
void PrintTo(const OutOfRange& c, std::ostream* os) { *os << c.name; }

class BusinessOutOfRange : public ::testing::TestWithParam<OutOfRange> {};

// Accepts two outcomes, an absent key or the text set before the bad number. Null is not accepted:
// only exactly N+1 means null, so a number far above it must not produce one.
TEST_P(BusinessOutOfRange, KeepsOrClears) {
  const OutOfRange& c = GetParam();
  // One value just below the valid range, one far below it, and two far above every table used
  // here. They stand well apart so that an unchecked index would land clearly outside the list of
  // names.
  for (int v : {-1, -1000, 1000, 1 << 30}) {
    // A new record for each number, owned here and freed at the end of the pass, so that the
    // outcome of one bad number cannot carry over to the next.
    std::unique_ptr<ISnowplowObject> rec(c.build(v));
    Json::Value data = qoro_test::DataOf(rec.get());
    // The check is needed before the comparison: reading a missing key would give a JSON null,
    // which does not equal the kept text, and the allowed cleared outcome would be reported as a
    // failure.
    if (data.isMember(c.key)) {
      EXPECT_EQ(data[c.key], c.kept) << v;
    }
  }
}

// Each row sets a nullable enum to a known name and then to the given number. For billing_cycle
// with 1000 this means "quarterly" from position 3 first, after which the data must contain either
// "quarterly" or no billing_cycle key.
const OutOfRange kOutOfRange[] = {
    {"activity_type",
     [](int v) {
       // Position 2 is "break", the text in the row's last column. The second call in the chain
       // passes the bad number to the same field, so it meets a field that already holds a value.
       auto* r = new WfSchedule();
       r->set_activity_type(V<e_workforce_management_v2_ScheduleEntity_activity_type>(2))
           ->set_activity_type(V<e_workforce_management_v2_ScheduleEntity_activity_type>(v));
       return static_cast<ISnowplowObject*>(r);
     },
     "activity_type", "break"},
    {"tab_name",
     [](int v) {
       auto* r = new WfCommon();
       r->set_tab_name(V<e_workforce_management_v2_CommonEntity_tab_name>(2))
           ->set_tab_name(V<e_workforce_management_v2_CommonEntity_tab_name>(v));
       return static_cast<ISnowplowObject*>(r);
     },
     "tab_name", "shifts"},
    {"access_level",
     [](int v) {
       // Position 3 is the last name of this table, since 4 is its null value. The bad numbers
       // therefore start from a field at the upper end.
       auto* r = new whiteboard_WhiteboardEntity();
       r->set_access_level(V<e_whiteboard_WhiteboardEntity_access_level>(3))
           ->set_access_level(V<e_whiteboard_WhiteboardEntity_access_level>(v));
       return static_cast<ISnowplowObject*>(r);
     },
     "access_level", "anyone"},
    {"event_location",
     [](int v) {
       auto* r = new qoro_apps_AppsInteract();
       r->set_event_location(V<e_qoro_apps_AppsInteract_event_location>(3))
           ->set_event_location(V<e_qoro_apps_AppsInteract_event_location>(v));
       return static_cast<ISnowplowObject*>(r);
     },
     "event_location", "discover_page"},
    {"file_type",
     [](int v) {
       auto* r = new webinar_v2_FileEntity();
       r->set_file_type(V<e_webinar_v2_FileEntity_file_type>(1))->set_file_type(V<e_webinar_v2_FileEntity_file_type>(v));
       return static_cast<ISnowplowObject*>(r);
     },
     "file_type", "video"},
    {"billing_cycle",
     [](int v) {
       auto* r = new qoro_billing_v2_PlanEntity();
       r->set_billing_cycle(V<e_qoro_billing_v2_PlanEntity_billing_cycle>(3))
           ->set_billing_cycle(V<e_qoro_billing_v2_PlanEntity_billing_cycle>(v));
       return static_cast<ISnowplowObject*>(r);
     },
     "billing_cycle", "quarterly"},
};

// The row names here are valid gtest names as they stand, so the generator just copies them and no
// conversion is needed as it is for the record tables.
INSTANTIATE_TEST_SUITE_P(Records, BusinessOutOfRange, ::testing::ValuesIn(kOutOfRange),
                         [](const ::testing::TestParamInfo<OutOfRange>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Property types by name; a name the record does not have is also refused by setPropertyValue.

class BusinessTypes : public ::testing::TestWithParam<qoro_test::TypeCase> {};

// Each row gives a record id, a property name and the type code expected for it. The codes used in
// the table are explained by its own rows.
TEST_P(BusinessTypes, TypeByName) { qoro_test::ExpectPropertyType(GetParam()); }

// In these rows 1 goes with text fields, 2 with numbers, 3 with bools, 4 with the exception-name
// list and 0 with names the record lacks. Enum fields have 1, because they are stored as text.
// Near misses such as "automation_rule", "exception_names" and "cluster" expect 0, so a name must
// match in full.
const qoro_test::TypeCase kTypes[] = {
    {ObjectID_workforce_management_v2_AutomationRuleEntity, "automation_rule_num_sgs", 2},
    {ObjectID_workforce_management_v2_AutomationRuleEntity, "automation_rule_is_active", 3},
    {ObjectID_workforce_management_v2_AutomationRuleEntity, "automation_rule_type", 1},
    {ObjectID_workforce_management_v2_AutomationRuleEntity, "automation_rule", 0},
    {ObjectID_workforce_management_v2_ScheduleEntity, "activity_duration_locked", 3},
    {ObjectID_workforce_management_v2_ForecastEntity, "start_date", 1},
    {ObjectID_workforce_management_v2_ForecastEntity, "no_of_hours_in_shift", 2},
    {ObjectID_workforce_management_v2_CommonEntity, "no_of_weeks", 2},
    {ObjectID_workforce_management_v2_CommonEntity, "metric", 0},
    {ObjectID_workforce_management_v2_UserEntity, "is_internal", 3},
    {ObjectID_workforce_management_v2_UserEntity, "account_id", 1},
    {ObjectID_whiteboard_WhiteboardInteract, "product_type", 1},
    {ObjectID_whiteboard_DeviceEntity, "device_manufacturer", 1},
    {ObjectID_whiteboard_v2_AppErrorV2Entity, "platform", 1},
    {ObjectID_whiteboard_v2_AppErrorV2Entity, "line_no", 2},
    {ObjectID_whiteboard_v2_AppErrorEntity, "platform", 0},
    {ObjectID_qoro_apps_AppsInteract, "schedule_time", 1},
    {ObjectID_qoro_apps_AppsInteract, "sub_feature_name", 0},
    {ObjectID_webinar_v2_FileEntity, "file_size", 1},
    {ObjectID_webinar_v2_FileEntity, "upload_duration", 2},
    {ObjectID_webinar_v2_FileEntity, "file_type", 1},
    {ObjectID_webinar_v2_WebinarEntity, "enable_simulive", 3},
    {ObjectID_webinar_v2_UserEntity, "is_free_trail", 3},
    {ObjectID_webinar_v2_UserEntity, "user_id", 1},
    {ObjectID_qoro_billing_v2_PlanEntity, "product_category", 1},
    {ObjectID_qoro_billing_v2_PlanEntity, "billing_cycle", 1},
    {ObjectID_qoro_billing_v2_PlanEntity, "sampling_rate", 2},
    {ObjectID_qoro_billing_v2_RetentionEntity, "switch_plan_to", 1},
    {ObjectID_qoro_billing_v2_RetentionEntity, "pause_duration", 2},
    {ObjectID_qoro_billing_v2_RetentionEntity, "is_arl", 3},
    {ObjectID_qoro_billing_v2_UserEntity, "account_id", 1},
    {ObjectID_qoro_billing_v2_UserEntity, "user_id", 0},
    {ObjectID_partner_portal_v2_AppErrorEntity, "exception_name_list", 4},
    {ObjectID_partner_portal_v2_AppErrorEntity, "exception_names", 0},
    {ObjectID_partner_portal_v2_ProductEntity, "cluster_name", 1},
    {ObjectID_partner_portal_v2_ProductEntity, "cluster", 0},
    {ObjectID_plugin_v2_PhoneCallEntity, "call_id", 1},
    {ObjectID_plugin_v2_PhoneUserEntity, "call_id", 0},
};

// With no name function gtest numbers the cases by their place in the table. Inserting a row in
// the middle renumbers the ones after it, which matters to anyone who filters by test name.
INSTANTIATE_TEST_SUITE_P(Records, BusinessTypes, ::testing::ValuesIn(kTypes));

// ---------------------------------------------------------------------------------------------
// Views: own id, the mixin's id, another generation's or another mixin's id (null).

class BusinessViews : public ::testing::TestWithParam<qoro_test::ViewCase> {};

// For a row with a view function the answer must match what that function yields for the same
// record. For a row with nullptr the record must refuse the id.
TEST_P(BusinessViews, QueryInterface) { qoro_test::ExpectView(GetParam()); }

// The second column is an object id for the factory and the third a view id for query_interface,
// and the two number ranges are unrelated: the schedule record is object 525 but view 658. The
// refused ids are mostly close neighbours, such as 215 beside 216 or 203 beside 202, so that
// answering for the wrong generation or the next record is noticed.
const qoro_test::ViewCase kViews[] = {
    {"OooRequest own", ObjectID_workforce_management_v2_OooRequestEntity, 656,
     &ViewOf<WfOoo, IQS_workforce_management_v2_OooRequestEntity>},
    {"OooRequest not Product's id", ObjectID_workforce_management_v2_OooRequestEntity, 657, nullptr},
    {"Schedule own", ObjectID_workforce_management_v2_ScheduleEntity, 658,
     &ViewOf<WfSchedule, IQS_workforce_management_v2_ScheduleEntity>},
    {"Schedule not ScheduleChangeRequest's id", ObjectID_workforce_management_v2_ScheduleEntity, 659, nullptr},
    {"ScheduleChangeRequest own", ObjectID_workforce_management_v2_ScheduleChangeRequestEntity, 659,
     &ViewOf<WfChange, IQS_workforce_management_v2_ScheduleChangeRequestEntity>},
    {"wf MetricsField own", ObjectID_workforce_management_v2_MetricsFieldEntity, 655,
     &ViewOf<workforce_management_v2_MetricsFieldEntity, IQS_workforce_management_v2_MetricsFieldEntity>},
    {"wf MetricsField mixin", ObjectID_workforce_management_v2_MetricsFieldEntity, 216,
     &ViewOf<workforce_management_v2_MetricsFieldEntity, IQS_MetricsField>},
    {"wf MetricsField not 215", ObjectID_workforce_management_v2_MetricsFieldEntity, 215, nullptr},
    {"Forecast own", ObjectID_workforce_management_v2_ForecastEntity, 653,
     &ViewOf<WfForecast, IQS_workforce_management_v2_ForecastEntity>},
    {"Forecast not Common's id", ObjectID_workforce_management_v2_ForecastEntity, 651, nullptr},
    {"Forecast no mixin", ObjectID_workforce_management_v2_ForecastEntity, 216, nullptr},
    {"wf Interactions own", ObjectID_workforce_management_v2_Interactions, 662,
     &ViewOf<workforce_management_v2_Interactions, IQS_workforce_management_v2_Interactions>},
    {"wf Interactions mixin", ObjectID_workforce_management_v2_Interactions, 209,
     &ViewOf<workforce_management_v2_Interactions, IQS_Interaction>},
    {"wf User mixin", ObjectID_workforce_management_v2_UserEntity, 230, &ViewOf<WfUser, IQS_UserV2>},
    {"wf User not first generation", ObjectID_workforce_management_v2_UserEntity, 229, nullptr},

    {"wb Device own", ObjectID_whiteboard_DeviceEntity, 630, &ViewOf<whiteboard_DeviceEntity, IQS_whiteboard_DeviceEntity>},
    {"wb Device mixin", ObjectID_whiteboard_DeviceEntity, 202, &ViewOf<whiteboard_DeviceEntity, IQS_Device>},
    {"wb Device not Meeting", ObjectID_whiteboard_DeviceEntity, 211, nullptr},
    {"wb Device not second generation", ObjectID_whiteboard_DeviceEntity, 203, nullptr},
    {"WhiteboardInteract own", ObjectID_whiteboard_WhiteboardInteract, 638,
     &ViewOf<whiteboard_WhiteboardInteract, IQS_whiteboard_WhiteboardInteract>},
    {"WhiteboardInteract no mixin", ObjectID_whiteboard_WhiteboardInteract, 202, nullptr},
    {"QyDevice mixin", ObjectID_whiteboard_QyDeviceEntity, 231, &ViewOf<whiteboard_QyDeviceEntity, IQS_QyDevice>},
    {"wb2 AppError mixin", ObjectID_whiteboard_v2_AppErrorEntity, 198, &ViewOf<whiteboard_v2_AppErrorEntity, IQS_AppErrorV2>},
    {"wb2 AppError own", ObjectID_whiteboard_v2_AppErrorEntity, 639,
     &ViewOf<whiteboard_v2_AppErrorEntity, IQS_whiteboard_v2_AppErrorEntity>},
    {"wb2 AppError not AppErrorV2's id", ObjectID_whiteboard_v2_AppErrorEntity, 640, nullptr},
    {"wb2 AppErrorV2 mixin", ObjectID_whiteboard_v2_AppErrorV2Entity, 198,
     &ViewOf<whiteboard_v2_AppErrorV2Entity, IQS_AppErrorV2>},
    {"wb2 AppErrorV2 own", ObjectID_whiteboard_v2_AppErrorV2Entity, 640,
     &ViewOf<whiteboard_v2_AppErrorV2Entity, IQS_whiteboard_v2_AppErrorV2Entity>},
    {"wb2 Whiteboard own", ObjectID_whiteboard_v2_WhiteboardEntity, 646,
     &ViewOf<whiteboard_v2_WhiteboardEntity, IQS_whiteboard_v2_WhiteboardEntity>},
    {"wb2 Whiteboard not first generation's", ObjectID_whiteboard_v2_WhiteboardEntity, 635, nullptr},
    {"wb2 Whiteboard not 0", ObjectID_whiteboard_v2_WhiteboardEntity, 0, nullptr},
    {"wb2 Whiteboard not -3", ObjectID_whiteboard_v2_WhiteboardEntity, -3, nullptr},

    {"apps Device own", ObjectID_qoro_apps_DeviceEntity, 665, &ViewOf<qoro_apps_DeviceEntity, IQS_qoro_apps_DeviceEntity>},
    {"apps Device mixin", ObjectID_qoro_apps_DeviceEntity, 202, &ViewOf<qoro_apps_DeviceEntity, IQS_Device>},
    {"apps Device not second generation", ObjectID_qoro_apps_DeviceEntity, 203, nullptr},
    {"AppsInteract own", ObjectID_qoro_apps_AppsInteract, 663, &ViewOf<qoro_apps_AppsInteract, IQS_qoro_apps_AppsInteract>},
    {"AppsInteract not Interaction", ObjectID_qoro_apps_AppsInteract, 209, nullptr},
    {"AppsInteract not AppsEntity's id", ObjectID_qoro_apps_AppsInteract, 664, nullptr},

    {"webinar User mixin", ObjectID_webinar_v2_UserEntity, 230, &ViewOf<webinar_v2_UserEntity, IQS_UserV2>},
    {"webinar User own", ObjectID_webinar_v2_UserEntity, 627, &ViewOf<webinar_v2_UserEntity, IQS_webinar_v2_UserEntity>},
    {"webinar User not first generation", ObjectID_webinar_v2_UserEntity, 229, nullptr},
    {"webinar Interactions mixin", ObjectID_webinar_v2_Interactions, 209, &ViewOf<webinar_v2_Interactions, IQS_Interaction>},
    {"webinar Interactions own", ObjectID_webinar_v2_Interactions, 629,
     &ViewOf<webinar_v2_Interactions, IQS_webinar_v2_Interactions>},
    {"webinar Webinar no mixin", ObjectID_webinar_v2_WebinarEntity, 209, nullptr},

    {"billing User not first-generation User", ObjectID_qoro_billing_v2_UserEntity, 229, nullptr},
    {"billing User not UserV2", ObjectID_qoro_billing_v2_UserEntity, 230, nullptr},
    {"billing User own", ObjectID_qoro_billing_v2_UserEntity, 674,
     &ViewOf<qoro_billing_v2_UserEntity, IQS_qoro_billing_v2_UserEntity>},
    {"billing AppError mixin", ObjectID_qoro_billing_v2_AppErrorEntity, 198,
     &ViewOf<qoro_billing_v2_AppErrorEntity, IQS_AppErrorV2>},
    {"billing AppError own", ObjectID_qoro_billing_v2_AppErrorEntity, 669,
     &ViewOf<qoro_billing_v2_AppErrorEntity, IQS_qoro_billing_v2_AppErrorEntity>},
    {"billing Plan no mixin", ObjectID_qoro_billing_v2_PlanEntity, 198, nullptr},

    {"portal Product mixin", ObjectID_partner_portal_v2_ProductEntity, 226,
     &ViewOf<partner_portal_v2_ProductEntity, IQS_ProductV2>},
    {"portal Product own", ObjectID_partner_portal_v2_ProductEntity, 495,
     &ViewOf<partner_portal_v2_ProductEntity, IQS_partner_portal_v2_ProductEntity>},
    {"portal Product not first generation", ObjectID_partner_portal_v2_ProductEntity, 225, nullptr},
    {"portal LogTrace mixin", ObjectID_partner_portal_v2_LogTrace, 210, &ViewOf<partner_portal_v2_LogTrace, IQS_LogTrace>},
    {"portal LogTrace not Interaction", ObjectID_partner_portal_v2_LogTrace, 209, nullptr},
    {"portal LogTrace own", ObjectID_partner_portal_v2_LogTrace, 498,
     &ViewOf<partner_portal_v2_LogTrace, IQS_partner_portal_v2_LogTrace>},

    {"plugin Doc mixin", ObjectID_plugin_v2_DocEntity, 205, &ViewOf<plugin_v2_DocEntity, IQS_DocV2>},
    {"plugin Doc own", ObjectID_plugin_v2_DocEntity, 552, &ViewOf<plugin_v2_DocEntity, IQS_plugin_v2_DocEntity>},
    {"plugin Doc not 204", ObjectID_plugin_v2_DocEntity, 204, nullptr},
    {"plugin Notice mixin", ObjectID_plugin_v2_NoticeEntity, 220, &ViewOf<plugin_v2_NoticeEntity, IQS_NoticeV2>},
    {"plugin Notice not 219", ObjectID_plugin_v2_NoticeEntity, 219, nullptr},
    {"plugin Chat mixin", ObjectID_plugin_v2_ChatEntity, 201, &ViewOf<plugin_v2_ChatEntity, IQS_ChatV2>},
    {"plugin Chat not first generation", ObjectID_plugin_v2_ChatEntity, 200, nullptr},
    {"plugin Interaction own", ObjectID_plugin_v2_Interaction, 562, &ViewOf<plugin_v2_Interaction, IQS_plugin_v2_Interaction>},
    {"plugin Interaction not User's id", ObjectID_plugin_v2_Interaction, 561, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Records, BusinessViews, ::testing::ValuesIn(kViews));

// ---------------------------------------------------------------------------------------------

TEST(BusinessRecords, DataType) {
  // The type belongs to the kind of record and not to its area: the listed Interaction and
  // Interactions records give "interaction", the LogTrace records "logging" and the
  // MetricsTracking record "metrics", in whichever area they are defined.
  const struct {
    ObjectID oid;
    const char* type;
  } cases[] = {
      {ObjectID_workforce_management_v2_Interactions, "interaction"},
      {ObjectID_workforce_management_v2_DeviceEntity, ""},
      {ObjectID_workforce_management_v2_ScheduleEntity, ""},
      {ObjectID_whiteboard_WhiteboardInteract, ""},
      {ObjectID_whiteboard_v2_Interaction, "interaction"},
      {ObjectID_whiteboard_v2_LogTrace, "logging"},
      {ObjectID_whiteboard_v2_DeviceEntity, ""},
      {ObjectID_qoro_apps_AppsInteract, ""},
      {ObjectID_webinar_v2_Interactions, "interaction"},
      {ObjectID_webinar_v2_FileEntity, ""},
      {ObjectID_qoro_billing_v2_Interaction, "interaction"},
      {ObjectID_qoro_billing_v2_LogTrace, "logging"},
      {ObjectID_qoro_billing_v2_MetricsTracking, "metrics"},
      {ObjectID_qoro_billing_v2_PlanEntity, ""},
      {ObjectID_partner_portal_v2_Interaction, "interaction"},
      {ObjectID_partner_portal_v2_LogTrace, "logging"},
      {ObjectID_partner_portal_v2_MeetingEntity, ""},
      {ObjectID_plugin_v2_Interaction, "interaction"},
      {ObjectID_plugin_v2_ProductEntity, ""},
  };
  for (const auto& c : cases) {
    auto rec = qoro_test::Make(c.oid);
    // Asserted because the next line dereferences the record. An id that the factory does not
    // build ends the whole test here, and the printed id tells which row it was.
    ASSERT_TRUE(rec) << c.oid;
    EXPECT_EQ(rec->get_data_type(), c.type) << c.oid;
  }
}

// No record of these areas rewrites "is_required_event": the stored value stands, also with an
// "event_name" set.
TEST(BusinessRecords, RequiredEventNotOverridden) {
  // The record lives on the stack, so nothing has to be released. Position 9 is a valid event
  // name, "open_wb", which makes this a record with a real event and not an empty one.
  whiteboard_WhiteboardInteract wb;
  wb.set_event_name(V<e_whiteboard_WhiteboardInteract_event_name>(9));
  EXPECT_FALSE(wb.get_is_required_event());
  qoro_apps_AppsInteract apps;
  apps.set_event_name(V<e_qoro_apps_AppsInteract_event_name>(5));
  EXPECT_FALSE(apps.get_is_required_event());
  // A missing key would read as JSON null, which is not equal to false. The line therefore also
  // shows that is_required_event is written into the data although this test sets only the event
  // name.
  EXPECT_EQ(qoro_test::DataOf(&apps)["is_required_event"], false);
}

// The factory table entries that the ids do not follow name order for, and the ends of ranges.
TEST(BusinessRecords, FactoryIds) {
  // The ids are written as plain numbers and not as ObjectID names. If the enumerators were
  // renumbered, a test using the names would move along with them, while this one would find a
  // different class behind the number.
  const struct {
    int id;
    // Decides by the concrete class, not by schema key or name: As must yield a non-null pointer
    // of the expected type. That separates records with similar content, such as the two kinds of
    // AppError.
    std::function<bool(ISnowplowObject*)> is;
  } cases[] = {
      {524, [](ISnowplowObject* o) { return As<WfChange>(o) != nullptr; }},
      {525, [](ISnowplowObject* o) { return As<WfSchedule>(o) != nullptr; }},
      {520, [](ISnowplowObject* o) { return As<workforce_management_v2_Interactions>(o) != nullptr; }},
      {514, [](ISnowplowObject* o) { return As<workforce_management_v2_AppErrorEntity>(o) != nullptr; }},
      {527, [](ISnowplowObject* o) { return As<WfUser>(o) != nullptr; }},
      {503, [](ISnowplowObject* o) { return As<whiteboard_QyDeviceEntity>(o) != nullptr; }},
      {505, [](ISnowplowObject* o) { return As<whiteboard_v2_AppErrorV2Entity>(o) != nullptr; }},
      {513, [](ISnowplowObject* o) { return As<whiteboard_v2_WhiteboardEntity>(o) != nullptr; }},
      {529, [](ISnowplowObject* o) { return As<qoro_apps_AppsInteract>(o) != nullptr; }},
      {494, [](ISnowplowObject* o) { return As<webinar_v2_WebinarEntity>(o) != nullptr; }},
      {540, [](ISnowplowObject* o) { return As<qoro_billing_v2_PlanEntity>(o) != nullptr; }},
      {542, [](ISnowplowObject* o) { return As<qoro_billing_v2_UserEntity>(o) != nullptr; }},
      {353, [](ISnowplowObject* o) { return As<partner_portal_v2_AppErrorEntity>(o) != nullptr; }},
      {423, [](ISnowplowObject* o) { return As<plugin_v2_NoticeEntity>(o) != nullptr; }},
  };
  for (const auto& c : cases) {
    // Every id is built twice, here through the test helper and below directly through
    // createSpObject, so that the number leads to the same class on both paths.
    auto rec = qoro_test::Make(c.id);
    ASSERT_TRUE(rec) << c.id;
    EXPECT_TRUE(c.is(rec.get())) << c.id;
    // createSpObject returns a raw pointer that the caller has to free, hence the unique_ptr. The
    // cast is needed because the table holds plain integers.
    std::unique_ptr<ISnowplowObject> sp(QoroSnowplowUtils::createSpObject(static_cast<ObjectID>(c.id)));
    ASSERT_TRUE(sp) << c.id;
    EXPECT_TRUE(c.is(sp.get())) << c.id;
  }
}

// By-name reads: the tag a stored value comes back with, null fields still answer, and the list
// form answers only the exception-name list.
TEST(BusinessRecords, ByNameReads) {
  // One value object is reused for the reads that follow. Reads whose result is inspected are
  // asserted first, because after a failed read it could still hold the answer to an earlier
  // question.
  qoro_billing_v2_RetentionEntity retention;
  ZLogValue v;
  // A number that was never set gives false. This is the counterpart to the next read, where the
  // field is null but does answer.
  EXPECT_FALSE(retention.queryPropertyValue("pause_duration", v));
  // 1LL << 34 needs more than 32 bits, so the stored kind is Int64. The null mark set right after
  // it hides the number from the JSON but not from a read by name, which still reports the Int64
  // kind.
  retention.set_pause_duration(1LL << 34)->set_pause_duration_null();
  ASSERT_TRUE(retention.queryPropertyValue("pause_duration", v));
  EXPECT_EQ(v.kind, ZLogValue::kInt64);
  retention.set_is_arl(true);
  ASSERT_TRUE(retention.queryPropertyValue("is_arl", v));
  EXPECT_EQ(v.kind, ZLogValue::kBool);
  // An enum field reads back as its text and not as its number: position 2 gives the string
  // "pro_annual".
  retention.set_switch_plan_to(V<e_qoro_billing_v2_RetentionEntity_switch_plan_to>(2));
  ASSERT_TRUE(retention.queryPropertyValue("switch_plan_to", v));
  EXPECT_EQ(v.kind, ZLogValue::kString);
  EXPECT_EQ(v.str, "pro_annual");

  WfOoo ooo;
  // An Int32 passed in by name stays an Int32, both when read back by name and through the typed
  // getter. It is not widened to Int64 or turned into a double on the way.
  EXPECT_TRUE(ooo.setPropertyValue("ooo_request_num_days", ZLogValue::Int32(3)));
  ASSERT_TRUE(ooo.queryPropertyValue("ooo_request_num_days", v));
  EXPECT_EQ(v.kind, ZLogValue::kInt32);
  EXPECT_EQ(ooo.get_ooo_request_num_days().kind, _NumberValue::kInt32);

  partner_portal_v2_AppErrorEntity err;
  // The vector starts with an element of its own so that the checks can tell appending from
  // replacing.
  std::vector<std::string> names{"earlier"};
  // The list form answers true even before anything was appended, and then adds nothing to the
  // vector. True therefore does not mean that there are names to read.
  EXPECT_TRUE(err.queryPropertyValue("exception_name_list", names));
  EXPECT_EQ(names, std::vector<std::string>{"earlier"});
  err.append_exception_name_list("x")->append_exception_name_list("y");
  // The elements are added behind what the vector already holds, giving earlier, x, y. A caller
  // who wants just the record's names has to pass an empty vector.
  EXPECT_TRUE(err.queryPropertyValue("exception_name_list", names));
  EXPECT_EQ(names, (std::vector<std::string>{"earlier", "x", "y"}));
  err.set_exception_name("e");
  // exception_name holds one text and is not a list, so the list form refuses it even though it is
  // set. The size check after it makes sure that a refused read leaves the vector as it was.
  EXPECT_FALSE(err.queryPropertyValue("exception_name", names));
  EXPECT_EQ(names.size(), 3u);
  // The same field can also be read through the single-value form, which wraps the names in one
  // value of kind list.
  ASSERT_TRUE(err.queryPropertyValue("exception_name_list", v));
  EXPECT_EQ(v.kind, ZLogValue::kList);

  partner_portal_v2_ProductEntity product;
  EXPECT_FALSE(product.queryPropertyValue("cluster_name", v));
  // Text fields follow the same rule as numbers: the null mark leaves the stored "c" in place, and
  // a read by name returns it as a string. Whoever reads by name cannot tell from this answer that
  // the JSON will have null.
  product.set_cluster_name("c")->set_cluster_name_null();
  ASSERT_TRUE(product.queryPropertyValue("cluster_name", v));
  EXPECT_EQ(v.kind, ZLogValue::kString);
  EXPECT_EQ(v.str, "c");
  std::vector<std::string> none;
  // The list form turns down a plain text field, here one that has a stored value, so the refusal
  // depends on the type of the field and not on whether it is filled.
  EXPECT_FALSE(product.queryPropertyValue("cluster_name", none));
  qoro_apps_AppsInteract apps;
  apps.set_event_name(V<e_qoro_apps_AppsInteract_event_name>(1));
  // An enum field is text as well, so it gets the same refusal. The vector has served two refused
  // reads by now and must still be empty.
  EXPECT_FALSE(apps.queryPropertyValue("event_name", none));
  EXPECT_TRUE(none.empty());
}

}  // namespace
