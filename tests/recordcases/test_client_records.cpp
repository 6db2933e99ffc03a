// Exact JSON of the client shell and collaboration-feature records (client, client_sdk, clips,
// contacts, email, huddles and their second generations) after given calls: the value positions,
// null values, keys and schema identities that the catalogue data fixes and the generator cannot
// check. JSON is compared parsed, never as text.

#include <gtest/gtest.h>
#include <json/value.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/client_ActivityCenterEntity.h"
#include "client/client_BreakoutRoomEntity.h"
#include "client/client_ClientInteract.h"
#include "client/client_ClientPreferencesEntity.h"
#include "client/client_GlobalNavigationBarEntity.h"
#include "client/client_MeetingPreferencesEntity.h"
#include "client/client_MobilePushEntity.h"
#include "client/client_NoticeEntity.h"
#include "client/client_NotificationEntity.h"
#include "client/client_UserEntity.h"
#include "client_sdk/client_sdk_ClientSdkEntity.h"
#include "client_sdk/client_sdk_ClientSdkLogging.h"
#include "client_sdk/client_sdk_ClientSdkMethodEntity.h"
#include "client_sdk_v2/client_sdk_v2_ClientSdkEntity.h"
#include "client_sdk_v2/client_sdk_v2_DeviceEntity.h"
#include "client_v2/client_v2_DeviceEntity.h"
#include "client_v2/client_v2_NavigationBarInfoEntity.h"
#include "client_v2/client_v2_NoticeEntity.h"
#include "client_v2/client_v2_ProductEntity.h"
#include "clips/clips_ClipsConfigEntity.h"
#include "clips/clips_ClipsInteract.h"
#include "clips_v2/clips_v2_ClipsConfigEntity.h"
#include "clips_v2/clips_v2_ClipsFailInfoEntity.h"
#include "contacts/contacts_UserEntity.h"
#include "contacts_v2/contacts_v2_UserEntity.h"
#include "email/email_EmailEventEntity.h"
#include "email/email_EmailInteract.h"
#include "huddles/huddles_ChatEntity.h"
#include "huddles/huddles_HuddleEntity.h"
#include "huddles/huddles_HuddlesInteract.h"
#include "record_cases.h"
#include "record_test_util.h"

using namespace QoroSnowplow;

namespace {

using qoro_test::Expected;
using qoro_test::Obj;

// Runs the rows of kCases as separate tests. A row holds a name, a callback that builds and fills
// one record, the schema identity, the expected data as JSON text and a flag, and ExpectRecordCase
// does the checking. A new case therefore needs just a new row and no new test body. The fixture
// adds nothing to RecordCaseTest; it exists so that these rows get a suite name of their own.
class ClientRecordJson : public qoro_test::RecordCaseTest {};

// The same body runs once for every row, so a failure is told apart by the parameter and not by
// the line reported here.
TEST_P(ClientRecordJson, DataAfterCalls) { qoro_test::ExpectRecordCase(GetParam()); }

// The callbacks capture nothing, so a record is first built when its test runs and not while this
// table is initialised. Enum values are written as casts from plain numbers because the number
// itself, the position in the catalogue table, is what a row pins down. Replacing a cast with a
// named enumerator would hide a shifted table.
const qoro_test::RecordCase kCases[] = {
    // client_ClientInteract: positions of the long tables, the look-alike values and the null values.
    {"ClientInteract",
     [] {
       // The record comes from new and the callback never deletes it. The pointer goes straight
       // into Obj, whose result is what the test works with, so a callback must not keep or free
       // it.
       auto* r = new client_ClientInteract();
       // The same text sits at different positions in two tables: "chat" is number 12 of
       // feature_name and number 34 of event_name. Mixing up the two tables would therefore show
       // as a wrong value in one of the two keys.
       r->set_feature_name(static_cast<e_client_ClientInteract_feature_name>(12))
           ->set_event_type(static_cast<e_client_ClientInteract_event_type>(2))
           ->set_event_name(static_cast<e_client_ClientInteract_event_name>(34))
           ->set_event_location_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.client/ClientInteract/jsonschema/1-1-26",
     R"({"feature_name": "chat", "event_type": "clicked", "event_name": "chat", "event_location": null})", true},
    {"ClientInteract last entries",
     [] {
       // These numbers lie near the ends of the tables, where one entry too many or too few
       // further up would show. For example 513 gives "transfer_meeting_to_room_as_companion",
       // while 514 clears the field in a later case.
       auto* r = new client_ClientInteract();
       // Number 7 of event_type is a value of its own, spelled differently from number 1,
       // "screen_displayed". Both spellings are data and must stay letter for letter as the
       // expected JSON has them. The empty event_context must appear as "" and the null
       // error_reason as null, so neither may be dropped from the output.
       r->set_event_type(static_cast<e_client_ClientInteract_event_type>(7))
           ->set_event_name(static_cast<e_client_ClientInteract_event_name>(513))
           ->set_event_location(static_cast<e_client_ClientInteract_event_location>(184))
           ->set_event_trace_source(static_cast<e_client_ClientInteract_event_trace_source>(14))
           ->set_product_type(static_cast<e_client_ClientInteract_product_type>(6))
           ->set_feature_name(static_cast<e_client_ClientInteract_feature_name>(1))
           ->set_event_source(static_cast<e_client_ClientInteract_event_source>(1))
           ->set_event_context("")
           ->set_error_reason_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.client/ClientInteract/jsonschema/1-1-26",
     R"({"event_type": "screen_dispalyed", "event_name": "transfer_meeting_to_room_as_companion",
         "event_location": "primary_button", "event_trace_source": "docs_tab", "product_type": "huddles",
         "feature_name": "about_qoro", "event_source": "channels_tab", "event_context": "", "error_reason": null})",
     true},
    {"ClientInteract look-alike values",
     [] {
       auto* r = new client_ClientInteract();
       // Location 168 ends in "buttom", and the next case expects "button" for 171. They are two
       // entries that differ in one letter, so merging them would move the later positions. Trace
       // source 15 is the null position: the key is written with a JSON null, whereas 14 still
       // gives the text "docs_tab".
       r->set_event_location(static_cast<e_client_ClientInteract_event_location>(168))
           ->set_event_name(static_cast<e_client_ClientInteract_event_name>(436))
           ->set_event_type(static_cast<e_client_ClientInteract_event_type>(1))
           ->set_event_trace_source(static_cast<e_client_ClientInteract_event_trace_source>(15));
       return Obj(r);
     },
     "iglu:vnd.qoro.client/ClientInteract/jsonschema/1-1-26",
     R"({"event_location": "meeting_summary_start_buttom", "event_name": "hide_calendar_panel",
         "event_type": "screen_displayed", "event_trace_source": null})",
     true},
    {"ClientInteract look-alike values 2",
     [] {
       auto* r = new client_ClientInteract();
       // This is the counterpart of the case before: location 171 against 168, and event name 437,
       // "show_calendar_pane", against 436, "hide_calendar_panel". The neighbouring names end
       // differently, "pane" and "panel", and both endings are expected as they stand.
       r->set_event_location(static_cast<e_client_ClientInteract_event_location>(171))
           ->set_event_name(static_cast<e_client_ClientInteract_event_name>(437));
       return Obj(r);
     },
     "iglu:vnd.qoro.client/ClientInteract/jsonschema/1-1-26",
     R"({"event_location": "meeting_summary_start_button", "event_name": "show_calendar_pane"})", true},
    {"ClientInteract out of range clears",
     [] {
       auto* r = new client_ClientInteract();
       // Valid numbers go in first so that the clearing can be seen. On a fresh record an ignored
       // number and a clearing number would both leave the key out, and the case could not tell
       // them apart.
       r->set_event_type(static_cast<e_client_ClientInteract_event_type>(2))
           ->set_event_name(static_cast<e_client_ClientInteract_event_name>(1))
           ->set_event_location(static_cast<e_client_ClientInteract_event_location>(1))
           ->set_event_trace_source(static_cast<e_client_ClientInteract_event_trace_source>(1))
           ->set_product_type(static_cast<e_client_ClientInteract_product_type>(1));
       // A number beyond the table removes the key that the first round wrote; it neither keeps
       // the old value nor writes null. Trace source shows the three outcomes side by side: 14
       // gives text, 15 gives null, and 16 leaves no key at all.
       r->set_event_type(static_cast<e_client_ClientInteract_event_type>(15));
       r->set_event_name(static_cast<e_client_ClientInteract_event_name>(514));
       r->set_event_location(static_cast<e_client_ClientInteract_event_location>(186));
       r->set_event_trace_source(static_cast<e_client_ClientInteract_event_trace_source>(16));
       r->set_product_type(static_cast<e_client_ClientInteract_product_type>(7));
       // One field is left set to null so that the result is not simply empty. It shows that the
       // clearing calls touched their own fields and that a null key differs from a missing one.
       r->set_event_context_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.client/ClientInteract/jsonschema/1-1-26", R"({"event_context": null})", true},

    // The client entities of the first generation.
    {"ActivityCenter false is written",
     [] { return Obj((new client_ActivityCenterEntity())->set_is_sms_received_checked(false)); },
     "iglu:vnd.qoro.client.entities/ActivityCenter/jsonschema/1-0-0", R"({"is_sms_received_checked": false})",
     true},
    {"ClientPreferences keys",
     [] {
       auto* r = new client_ClientPreferencesEntity();
       // An empty text counts as a value: theme must come out as "" and not vanish from the data.
       r->set_theme("")->set_windows_size("800x600")->set_calendar_sidepanel_state("open");
       return Obj(r);
     },
     "iglu:vnd.qoro.client.entities/ClientPreferences/jsonschema/1-0-0",
     R"({"theme": "", "windows_size": "800x600", "calendar_sidepanel_state": "open"})", true},
    {"GlobalNavigationBar nulls",
     [] {
       auto* r = new client_GlobalNavigationBarEntity();
       // The last call on a key wins, so is_hidden_in_more ends as true although it was null just
       // before. hidden_items has no later call and stays null.
       r->set_hidden_items_null()->set_is_hidden_in_more_null()->set_is_hidden_in_more(true)->set_setting_language("de");
       return Obj(r);
     },
     "iglu:vnd.qoro.client.entities/GlobalNavigationBar/jsonschema/1-0-1",
     R"({"hidden_items": null, "is_hidden_in_more": true, "setting_language": "de"})", true},
    {"MeetingPreferences",
     [] {
       auto* r = new client_MeetingPreferencesEntity();
       // Window option 5 is the null position of its table, so its key is written with null, while
       // the other enums here give text. The key is_share_brekaout_rooms is part of the schema
       // data and has to match the setter and the JSON in exactly this spelling.
       r->set_fullscreen(true)
           ->set_general_video_layout(static_cast<e_client_MeetingPreferencesEntity_general_video_layout>(2))
           ->set_share_screen_video_layout(static_cast<e_client_MeetingPreferencesEntity_share_screen_video_layout>(3))
           ->set_share_screen_video_window_option(
               static_cast<e_client_MeetingPreferencesEntity_share_screen_video_window_option>(5))
           ->set_panel_type(static_cast<e_client_MeetingPreferencesEntity_panel_type>(2))
           ->set_is_share_brekaout_rooms(false);
       return Obj(r);
     },
     "iglu:vnd.qoro.client.entities/MeetingPreferences/jsonschema/1-0-1",
     R"({"fullscreen": true, "general_video_layout": "gallery", "share_screen_video_layout": "standard",
         "share_screen_video_window_option": null, "panel_type": "pop_up_window", "is_share_brekaout_rooms": false})",
     true},
    {"MeetingPreferences null and clear",
     [] {
       auto* r = new client_MeetingPreferencesEntity();
       // The same number means different things in different tables: 4 is the null position of
       // share_screen_video_layout but the text "multi_speaker" in general_video_layout. Window
       // option 4 and panel type 1 are there to be cleared by the calls that follow.
       r->set_share_screen_video_layout(static_cast<e_client_MeetingPreferencesEntity_share_screen_video_layout>(4))
           ->set_share_screen_video_window_option(
               static_cast<e_client_MeetingPreferencesEntity_share_screen_video_window_option>(4))
           ->set_general_video_layout(static_cast<e_client_MeetingPreferencesEntity_general_video_layout>(4))
           ->set_panel_type(static_cast<e_client_MeetingPreferencesEntity_panel_type>(1));
       // Number 5 of this table is null, as the case before shows, so 6 is the first number beyond
       // it. The key disappears instead of turning null.
       r->set_share_screen_video_window_option(
           static_cast<e_client_MeetingPreferencesEntity_share_screen_video_window_option>(6));
       // panel_type has no null position: 2 gives "pop_up_window" and 3 already clears. That
       // agrees with the missing null setter checked in ClientNullability.
       r->set_panel_type(static_cast<e_client_MeetingPreferencesEntity_panel_type>(3));
       return Obj(r);
     },
     "iglu:vnd.qoro.client.entities/MeetingPreferences/jsonschema/1-0-1",
     R"({"share_screen_video_layout": null, "general_video_layout": "multi_speaker"})", true},
    {"MeetingPreferences layout above null",
     [] {
       auto* r = new client_MeetingPreferencesEntity();
       // Layout goes from a valid 1 to 5, one above its null position 4, and must lose its key.
       r->set_share_screen_video_layout(static_cast<e_client_MeetingPreferencesEntity_share_screen_video_layout>(1));
       r->set_share_screen_video_layout(static_cast<e_client_MeetingPreferencesEntity_share_screen_video_layout>(5));
       // This field was never set, so 5 has nothing to clear. The number must still leave no
       // trace, and the record stays empty.
       r->set_general_video_layout(static_cast<e_client_MeetingPreferencesEntity_general_video_layout>(5));
       return Obj(r);
     },
     "iglu:vnd.qoro.client.entities/MeetingPreferences/jsonschema/1-0-1", "{}", true},
    {"BreakoutRoom",
     [] {
       auto* r = new client_BreakoutRoomEntity();
       // Zero users is a real count and must be written as 0. Only fields that were never set or
       // were cleared may be absent, so a writer that skipped zero values would fail here.
       r->set_assign_option(static_cast<e_client_BreakoutRoomEntity_assign_option>(2))
           ->set_num_users_in_breakout_room(0)
           ->set_breakout_room_end_dt_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.client.entities/BreakoutRoom/jsonschema/1-0-0",
     R"({"assign_option": "assign_manually", "num_users_in_breakout_room": 0, "breakout_room_end_dt": null})", true},
    {"BreakoutRoom cleared option, text and dates",
     [] {
       auto* r = new client_BreakoutRoomEntity();
       // Number 3 is overwritten at once by 4, which clears. The expected JSON therefore has no
       // assign_option, and what 3 itself would write is not visible in this case.
       r->set_assign_option(static_cast<e_client_BreakoutRoomEntity_assign_option>(3));
       r->set_assign_option(static_cast<e_client_BreakoutRoomEntity_assign_option>(4));
       // A null is not final: text given afterwards replaces it.
       r->set_breakout_room_end_dt_null()->set_breakout_room_end_dt("2024-01-01");
       // 5000000000 is larger than the 32-bit unsigned maximum of 4294967295. The count has to
       // stay 64 bits wide from setter to JSON, or it would arrive as another number.
       r->set_num_users_in_breakout_room(5000000000LL);
       return Obj(r);
     },
     "iglu:vnd.qoro.client.entities/BreakoutRoom/jsonschema/1-0-0",
     R"({"breakout_room_end_dt": "2024-01-01", "num_users_in_breakout_room": 5000000000})", true},
    {"MobilePush",
     [] {
       auto* r = new client_MobilePushEntity();
       // The enum, plain text and null setters return something that can be chained, so the three
       // kinds of value are mixed in one expression. The list of key ids is a single text, commas
       // included, and not a JSON array.
       r->set_decryption_result_type(static_cast<e_client_MobilePushEntity_decryption_result_type>(5))
           ->set_local_pub_key_ids("k1,k2")
           ->set_timestamp_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.client.entities/MobilePush/jsonschema/1-0-0",
     R"({"decryption_result_type": "local_key_decryption_failed", "local_pub_key_ids": "k1,k2", "timestamp": null})",
     true},
    {"Notice first generation",
     [] {
       auto* r = new client_NoticeEntity();
       // Number 2 is "popup" in this generation. In the second generation the same number gives
       // "bottom_sheet", so the two tables must not be shared.
       r->set_notice_type(static_cast<e_client_NoticeEntity_notice_type>(2))->set_dont_show_again(false);
       return Obj(r);
     },
     "iglu:vnd.qoro.client.entities/Notice/jsonschema/1-0-6", R"({"notice_type": "popup", "dont_show_again": false})",
     true},
    {"Notice last type and null",
     [] {
       auto* r = new client_NoticeEntity();
       // Number 8 writes the word "none" as ordinary text. It must not be confused with the JSON
       // null that the other setter writes for dont_show_again.
       r->set_notice_type(static_cast<e_client_NoticeEntity_notice_type>(8))->set_dont_show_again_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.client.entities/Notice/jsonschema/1-0-6", R"({"notice_type": "none", "dont_show_again": null})",
     true},
    {"Notice type above range clears",
     [] {
       auto* r = new client_NoticeEntity();
       // Set first, then exceeded: 8 is still a value and 9 is not, so the second call has to take
       // away the key the first one wrote.
       r->set_notice_type(static_cast<e_client_NoticeEntity_notice_type>(1));
       r->set_notice_type(static_cast<e_client_NoticeEntity_notice_type>(9));
       return Obj(r);
     },
     "iglu:vnd.qoro.client.entities/Notice/jsonschema/1-0-6", "{}", true},
    {"Notification empty id",
     [] { return Obj((new client_NotificationEntity())->set_notification_id("")); },
     "iglu:vnd.qoro.client.entities/Notification/jsonschema/1-0-0", R"({"notification_id": ""})", true},

    // client_v2: the records on the second-generation mixins and the list fields.
    {"NoticeV2 number 2",
     [] {
       auto* r = new client_v2_NoticeEntity();
       // The enum type belongs to the NoticeV2 mixin and not to the record class, so this row also
       // checks that a field inherited from the mixin ends up in the record's own data under the
       // record's own schema.
       r->set_notice_type(static_cast<e_NoticeV2_notice_type>(2));
       return Obj(r);
     },
     "iglu:vnd.qoro.client_v2.entities/Notice/jsonschema/1-0-0", R"({"notice_type": "bottom_sheet"})", true},
    {"ProductV2 client type null",
     [] {
       auto* r = new client_v2_ProductEntity();
       // Number 14 is the null position of the mixin's client_type. The key must be present with
       // null, not missing.
       r->set_client_type(static_cast<e_ProductV2_client_type>(14));
       return Obj(r);
     },
     "iglu:vnd.qoro.client_v2.entities/Product/jsonschema/1-0-0", R"({"client_type": null})", true},
    {"DeviceV2 cpu arch null",
     [] {
       auto* r = new client_v2_DeviceEntity();
       // As with the product's client type, the number stands for null here: 8 in the
       // device_cpu_arch table.
       r->set_device_cpu_arch(static_cast<e_DeviceV2_device_cpu_arch>(8));
       return Obj(r);
     },
     "iglu:vnd.qoro.client_v2.entities/Device/jsonschema/1-0-0", R"({"device_cpu_arch": null})", true},
    {"NavigationBarInfo lists",
     [] {
       auto* r = new client_v2_NavigationBarInfoEntity();
       // Appending keeps the order of the calls, and each list has its own items: "chat" and
       // "phone" stay out of more_items.
       r->append_pin_items("chat")->append_pin_items("phone");
       // Null wins over items appended earlier: "a" and "b" are stored, yet the JSON shows null
       // for the list.
       r->append_more_items("a")->append_more_items("b")->set_more_items_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.client_v2.entities/NavigationBarInfo/jsonschema/1-0-0",
     R"({"pin_items": ["chat", "phone"], "more_items": null})", true},
    {"NavigationBarInfo append after null keeps items",
     [] {
       auto* r = new client_v2_NavigationBarInfoEntity();
       // Setting null only marks the list; it does not empty it. The next append lifts the mark,
       // and the stored "a" and "b" come back in front of "c". Code that wants to start a list
       // afresh therefore cannot use the null setter for it.
       r->append_more_items("a")->append_more_items("b")->set_more_items_null()->append_more_items("c");
       // An empty list given through the generic setter comes out as null, not as an empty JSON
       // array.
       r->setPropertyValue("visible_items", ZLogValue::List());
       return Obj(r);
     },
     "iglu:vnd.qoro.client_v2.entities/NavigationBarInfo/jsonschema/1-0-0",
     R"({"more_items": ["a", "b", "c"], "visible_items": null})", true},
    {"NavigationBarInfo text value on a list",
     [] {
       auto* r = new client_v2_NavigationBarInfoEntity();
       // A second list with a real item shows that the odd value given to unpin_items affects no
       // neighbour.
       r->append_pin_items("x");
       // The call is accepted although the value has the wrong kind: it answers true, the text "y"
       // is not kept, and the key is written as null. EXPECT is used because an ASSERT macro
       // returns without a value and would not compile in a callback that has to return a record.
       EXPECT_TRUE(r->setPropertyValue("unpin_items", ZLogValue::String("y")));
       return Obj(r);
     },
     "iglu:vnd.qoro.client_v2.entities/NavigationBarInfo/jsonschema/1-0-0",
     R"({"pin_items": ["x"], "unpin_items": null})", false},

    // client_sdk and client_sdk_v2: required against nullable enums of the same values.
    {"ClientSdk v1",
     [] {
       auto* r = new client_sdk_ClientSdkEntity();
       // wrapper_type is a plain number and needs no cast, unlike platform and sdk_product_type,
       // whose numbers turn into text. So 2 stays 2 in the first key and becomes "vsdk" in the
       // third.
       r->set_wrapper_type(2)
           ->set_platform(static_cast<e_client_sdk_ClientSdkEntity_platform>(3))
           ->set_sdk_product_type(static_cast<e_client_sdk_ClientSdkEntity_sdk_product_type>(2))
           ->set_sdk_app_key_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.client_sdk.entities/ClientSdk/jsonschema/1-0-1",
     R"({"wrapper_type": 2, "platform": "mac", "sdk_product_type": "vsdk", "sdk_app_key": null})", true},
    {"ClientSdk v1 no null values",
     [] {
       auto* r = new client_sdk_ClientSdkEntity();
       // Both fields start with a number in range, so that the following calls have something to
       // clear.
       r->set_platform(static_cast<e_client_sdk_ClientSdkEntity_platform>(5))
           ->set_sdk_product_type(static_cast<e_client_sdk_ClientSdkEntity_sdk_product_type>(1));
       // In this generation 6 is beyond the platform table and 3 is beyond the product types, so
       // both keys disappear. The second generation reads the very same numbers as null, which the
       // next case checks.
       r->set_platform(static_cast<e_client_sdk_ClientSdkEntity_platform>(6));
       r->set_sdk_product_type(static_cast<e_client_sdk_ClientSdkEntity_sdk_product_type>(3));
       return Obj(r);
     },
     "iglu:vnd.qoro.client_sdk.entities/ClientSdk/jsonschema/1-0-1", "{}", true},
    {"ClientSdk v2 null values",
     [] {
       auto* r = new client_sdk_v2_ClientSdkEntity();
       // These are the numbers that clear the fields in the first generation. Here the tables have
       // one position more, the null value, so both keys are written. wrapper_type 0 shows again
       // that a zero number is not treated as unset.
       r->set_platform(static_cast<e_client_sdk_v2_ClientSdkEntity_platform>(6))
           ->set_sdk_product_type(static_cast<e_client_sdk_v2_ClientSdkEntity_sdk_product_type>(3))
           ->set_wrapper_type(0);
       return Obj(r);
     },
     "iglu:vnd.qoro.client_sdk_v2.entities/ClientSdk/jsonschema/1-0-0",
     R"({"platform": null, "sdk_product_type": null, "wrapper_type": 0})", true},
    {"ClientSdk v2 last values and clear",
     [] {
       auto* r = new client_sdk_v2_ClientSdkEntity();
       // Platform 5, "linux", sits directly below the null position 6. Product type 2 is valid and
       // gets removed by the next call.
       r->set_platform(static_cast<e_client_sdk_v2_ClientSdkEntity_platform>(5))
           ->set_sdk_product_type(static_cast<e_client_sdk_v2_ClientSdkEntity_sdk_product_type>(2));
       // Product types run to the null position 3, so 4 is out of range and clears. Platform is
       // untouched, which leaves it as the only key.
       r->set_sdk_product_type(static_cast<e_client_sdk_v2_ClientSdkEntity_sdk_product_type>(4));
       return Obj(r);
     },
     "iglu:vnd.qoro.client_sdk_v2.entities/ClientSdk/jsonschema/1-0-0", R"({"platform": "linux"})", true},
    {"ClientSdkLogging null error code",
     [] { return Obj((new client_sdk_ClientSdkLogging())->set_error_code_null()); },
     "iglu:vnd.qoro.client_sdk/ClientSdkLogging/jsonschema/1-0-1", R"({"error_code": null})", true},
    {"ClientSdkMethod empty name",
     [] {
       auto* r = new client_sdk_ClientSdkMethodEntity();
       // Two edge values in one record: an empty name is written as "", and the error code keeps
       // its sign.
       r->set_method_name("")->set_error_code(-7);
       return Obj(r);
     },
     "iglu:vnd.qoro.client_sdk.entities/ClientSdkMethod/jsonschema/1-0-0", R"({"method_name": "", "error_code": -7})",
     true},
    {"SdkV2 device manufacturer beside DeviceV2",
     [] {
       auto* r = new client_sdk_v2_DeviceEntity();
       // os_name comes from the DeviceV2 mixin, while device_manufacturer is not among that
       // mixin's calls here and is reached by its key. Both have to land in one JSON object.
       r->set_os_name(static_cast<e_DeviceV2_os_name>(8));
       // The result of the generic setter is checked as well as the data, so a key the record does
       // not know would be reported here and not just as a missing value later.
       EXPECT_TRUE(r->setPropertyValue("device_manufacturer", ZLogValue::String("acme")));
       return Obj(r);
     },
     "iglu:vnd.qoro.client_sdk_v2.entities/Device/jsonschema/1-0-0",
     R"({"os_name": "web", "device_manufacturer": "acme"})", true},

    // clips and clips_v2.
    {"ClipsConfig id and layout",
     [] {
       auto* r = new clips_ClipsConfigEntity();
       // Paired with the next case: the same calls on both generations must give the same data,
       // and only the schema identity may differ.
       r->set_clips_id("abc")->set_layout(static_cast<e_clips_ClipsConfigEntity_layout>(2));
       return Obj(r);
     },
     "iglu:vnd.qoro.clips.entities/ClipsConfig/jsonschema/1-0-0", R"({"clips_id": "abc", "layout": "speaker_in_front"})",
     true},
    {"ClipsConfig v2 id and layout",
     [] {
       auto* r = new clips_v2_ClipsConfigEntity();
       // The enum type is this generation's own although number 2 has the same text in both. The
       // numbers are not interchangeable in general, because each class has its own enum types.
       r->set_clips_id("abc")->set_layout(static_cast<e_clips_v2_ClipsConfigEntity_layout>(2));
       return Obj(r);
     },
     "iglu:vnd.qoro.clips_v2.entities/ClipsConfig/jsonschema/1-0-1",
     R"({"clips_id": "abc", "layout": "speaker_in_front"})", true},
    {"ClipsConfig last values and nulls",
     [] {
       auto* r = new clips_ClipsConfigEntity();
       // The mirror field is set twice in one chain, 3 and then 1, and the later "on" must be the
       // one written. In the same way the empty text replaces the null on use_touch_up. Layout 6
       // and clips mode 4 are the last texts before the null positions 7 and 5.
       r->set_mirror(static_cast<e_clips_ClipsConfigEntity_mirror>(3))
           ->set_mirror(static_cast<e_clips_ClipsConfigEntity_mirror>(1))
           ->set_layout(static_cast<e_clips_ClipsConfigEntity_layout>(6))
           ->set_clips_mode(static_cast<e_clips_ClipsConfigEntity_clips_mode>(4))
           ->set_use_touch_up_null()
           ->set_use_touch_up("");
       return Obj(r);
     },
     "iglu:vnd.qoro.clips.entities/ClipsConfig/jsonschema/1-0-0",
     R"({"mirror": "on", "layout": "speaker_below", "clips_mode": "camera_and_screen", "use_touch_up": ""})", true},
    {"ClipsConfig null values and clears",
     [] {
       auto* r = new clips_ClipsConfigEntity();
       // Layout 7 and clips mode 5 are null positions, each one above the last text checked in the
       // case before. The mirror and video values are given only to be replaced below.
       r->set_layout(static_cast<e_clips_ClipsConfigEntity_layout>(7))
           ->set_clips_mode(static_cast<e_clips_ClipsConfigEntity_clips_mode>(5))
           ->set_mirror(static_cast<e_clips_ClipsConfigEntity_mirror>(2))
           ->set_video_on_off(static_cast<e_clips_ClipsConfigEntity_video_on_off>(1));
       // Mirror 4 is beyond its table and removes the key that 2 had written.
       r->set_mirror(static_cast<e_clips_ClipsConfigEntity_mirror>(4));
       // The enum fields also take a text. It goes into the data as given, without being looked up
       // in the table, and replaces the value that came from number 1.
       r->set_video_on_off(std::string("blinking"));
       return Obj(r);
     },
     "iglu:vnd.qoro.clips.entities/ClipsConfig/jsonschema/1-0-0",
     R"({"layout": null, "clips_mode": null, "video_on_off": "blinking"})", true},
    {"ClipsConfig v2 action and stereo",
     [] {
       auto* r = new clips_v2_ClipsConfigEntity();
       // Stereo 3 is null and therefore written, while clips mode 6 is out of range on a field
       // that was never set and leaves nothing. The expected JSON has two keys for three calls.
       r->set_action_type(static_cast<e_clips_v2_ClipsConfigEntity_action_type>(2))
           ->set_stereo(static_cast<e_clips_v2_ClipsConfigEntity_stereo>(3))
           ->set_clips_mode(static_cast<e_clips_v2_ClipsConfigEntity_clips_mode>(6));
       return Obj(r);
     },
     "iglu:vnd.qoro.clips_v2.entities/ClipsConfig/jsonschema/1-0-1",
     R"({"action_type": "ai_avatar", "stereo": null})", true},
    {"ClipsConfig v2 action has no null value",
     [] {
       auto* r = new clips_v2_ClipsConfigEntity();
       // Action 2 gives "ai_avatar" in the case before, and 3 is already out of range. A table
       // that wrongly had a null position would write null here instead of an empty object.
       r->set_action_type(static_cast<e_clips_v2_ClipsConfigEntity_action_type>(1));
       r->set_action_type(static_cast<e_clips_v2_ClipsConfigEntity_action_type>(3));
       return Obj(r);
     },
     "iglu:vnd.qoro.clips_v2.entities/ClipsConfig/jsonschema/1-0-1", "{}", true},
    {"ClipsFailInfo",
     [] {
       auto* r = new clips_v2_ClipsFailInfoEntity();
       // The reason is an enum turned into text, and the error code beside it is explicitly null.
       // A failure without a code still writes both keys.
       r->set_clips_fail_reason(static_cast<e_clips_v2_ClipsFailInfoEntity_clips_fail_reason>(6))->set_clips_error_code_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.clips_v2.entities/ClipsFailInfo/jsonschema/1-0-0",
     R"({"clips_fail_reason": "normal_clips_fail", "clips_error_code": null})", true},
    {"ClipsInteract last entries",
     [] {
       auto* r = new clips_ClipsInteract();
       // The highest number in range is used for each field; the next case goes one above for all
       // of them except the source. event_context is set to null and then to "", so the empty text
       // has to win over the null.
       r->set_event_type(static_cast<e_clips_ClipsInteract_event_type>(2))
           ->set_event_location(static_cast<e_clips_ClipsInteract_event_location>(3))
           ->set_event_name(static_cast<e_clips_ClipsInteract_event_name>(11))
           ->set_product_type(static_cast<e_clips_ClipsInteract_product_type>(1))
           ->set_feature_name(static_cast<e_clips_ClipsInteract_feature_name>(1))
           ->set_event_source(static_cast<e_clips_ClipsInteract_event_source>(1))
           ->set_event_context_null()
           ->set_event_context("");
       return Obj(r);
     },
     "iglu:vnd.qoro.clips/ClipsInteract/jsonschema/1-0-0",
     R"({"event_type": "clicked", "event_location": "clips_recorder_toolbar", "event_name": "clips_send_logs",
         "product_type": "clips", "feature_name": "clips_record", "event_source": "clips_client", "event_context": ""})",
     true},
    {"ClipsInteract above range clears",
     [] {
       auto* r = new clips_ClipsInteract();
       // Every field gets its first value so that the second round can be seen to remove all of
       // them.
       r->set_event_type(static_cast<e_clips_ClipsInteract_event_type>(1))
           ->set_event_location(static_cast<e_clips_ClipsInteract_event_location>(1))
           ->set_event_name(static_cast<e_clips_ClipsInteract_event_name>(1))
           ->set_product_type(static_cast<e_clips_ClipsInteract_product_type>(1))
           ->set_feature_name(static_cast<e_clips_ClipsInteract_feature_name>(1))
           ->set_event_source(static_cast<e_clips_ClipsInteract_event_source>(1));
       // None of these tables has a null position: the number after the last entry clears straight
       // away. event_source uses 0 instead, which shows that a number below the first entry clears
       // just as one above the last does.
       r->set_event_type(static_cast<e_clips_ClipsInteract_event_type>(3))
           ->set_event_location(static_cast<e_clips_ClipsInteract_event_location>(4))
           ->set_event_name(static_cast<e_clips_ClipsInteract_event_name>(12))
           ->set_product_type(static_cast<e_clips_ClipsInteract_product_type>(2))
           ->set_feature_name(static_cast<e_clips_ClipsInteract_feature_name>(2))
           ->set_event_source(static_cast<e_clips_ClipsInteract_event_source>(0));
       return Obj(r);
     },
     "iglu:vnd.qoro.clips/ClipsInteract/jsonschema/1-0-0", "{}", true},

    // email.
    {"EmailInteract positions",
     [] {
       auto* r = new email_EmailInteract();
       // Event name 118 is the last entry and location 23 the last text before the null position.
       // Source 4 lies inside its table and pins an inner position.
       r->set_event_type(static_cast<e_email_EmailInteract_event_type>(2))
           ->set_event_source(static_cast<e_email_EmailInteract_event_source>(4))
           ->set_event_location(static_cast<e_email_EmailInteract_event_location>(23))
           ->set_event_name(static_cast<e_email_EmailInteract_event_name>(118))
           ->set_product_type(static_cast<e_email_EmailInteract_product_type>(1));
       return Obj(r);
     },
     "iglu:vnd.qoro.email/EmailInteract/jsonschema/1-0-7",
     R"({"event_type": "clicked", "event_source": "office365", "event_location": "unsubscribe_modal",
         "event_name": "unsubscribe", "product_type": "email"})",
     true},
    {"EmailInteract null location and inner positions",
     [] {
       auto* r = new email_EmailInteract();
       // Location 24 is the null position: 23 still gives "unsubscribe_modal" and 25 clears. Event
       // name 116 fixes a point just before the end, so an entry swapped or added near the end
       // shows even if the last one still fits.
       r->set_event_type(static_cast<e_email_EmailInteract_event_type>(1))
           ->set_event_source(static_cast<e_email_EmailInteract_event_source>(2))
           ->set_event_location(static_cast<e_email_EmailInteract_event_location>(24))
           ->set_event_name(static_cast<e_email_EmailInteract_event_name>(116));
       return Obj(r);
     },
     "iglu:vnd.qoro.email/EmailInteract/jsonschema/1-0-7",
     R"({"event_type": "screen_displayed", "event_source": "qmail", "event_location": null,
         "event_name": "save_draft_as_new"})",
     true},
    {"EmailInteract above range clears",
     [] {
       auto* r = new email_EmailInteract();
       // All five fields need a value before the numbers below can be seen to clear them.
       r->set_event_type(static_cast<e_email_EmailInteract_event_type>(1))
           ->set_event_source(static_cast<e_email_EmailInteract_event_source>(1))
           ->set_event_location(static_cast<e_email_EmailInteract_event_location>(1))
           ->set_event_name(static_cast<e_email_EmailInteract_event_name>(1))
           ->set_product_type(static_cast<e_email_EmailInteract_product_type>(1));
       // Location must go to 25 because 24 would write null. For event_name, which has no null
       // position, 119 follows directly on the last entry, 118. Adding an entry to a table means
       // moving the number here as well.
       r->set_event_type(static_cast<e_email_EmailInteract_event_type>(7))
           ->set_event_source(static_cast<e_email_EmailInteract_event_source>(9))
           ->set_event_location(static_cast<e_email_EmailInteract_event_location>(25))
           ->set_event_name(static_cast<e_email_EmailInteract_event_name>(119))
           ->set_product_type(static_cast<e_email_EmailInteract_product_type>(2));
       return Obj(r);
     },
     "iglu:vnd.qoro.email/EmailInteract/jsonschema/1-0-7", "{}", true},
    {"EmailEvent",
     [] { return Obj((new email_EmailEventEntity())->set_email_event_id("m-1")); },
     "iglu:vnd.qoro.email.entities/EmailEvent/jsonschema/1-0-0", R"({"email_event_id": "m-1"})", true},

    // huddles.
    {"HuddlesInteract first and last entries",
     [] {
       auto* r = new huddles_HuddlesInteract();
       // event_name and event_location are both given 21, yet they give "create_huddle" and
       // "team_chat_channel". The names, locations and sources used here are the last texts of
       // their tables, as the numbers in the clearing case below show.
       r->set_event_name(static_cast<e_huddles_HuddlesInteract_event_name>(21))
           ->set_event_location(static_cast<e_huddles_HuddlesInteract_event_location>(21))
           ->set_event_source(static_cast<e_huddles_HuddlesInteract_event_source>(35))
           ->set_feature_name(static_cast<e_huddles_HuddlesInteract_feature_name>(22))
           ->set_event_type(static_cast<e_huddles_HuddlesInteract_event_type>(7))
           ->set_product_type(static_cast<e_huddles_HuddlesInteract_product_type>(1));
       return Obj(r);
     },
     "iglu:vnd.qoro.huddles/HuddlesInteract/jsonschema/1-3-0",
     R"({"event_name": "create_huddle", "event_location": "team_chat_channel", "event_source": "channel_search",
         "feature_name": "huddle_menu", "event_type": "hover", "product_type": "huddles"})",
     true},
    {"HuddlesInteract null location and first entries",
     [] {
       auto* r = new huddles_HuddlesInteract();
       // Location 22 is null and the other numbers are first entries. Number 1 of event_type is
       // "clicked" here but "screen_displayed" in the client, clips and email tables, so event
       // types cannot be carried over between features by number.
       r->set_event_name(static_cast<e_huddles_HuddlesInteract_event_name>(1))
           ->set_event_location(static_cast<e_huddles_HuddlesInteract_event_location>(22))
           ->set_event_source(static_cast<e_huddles_HuddlesInteract_event_source>(1))
           ->set_feature_name(static_cast<e_huddles_HuddlesInteract_feature_name>(1))
           ->set_event_type(static_cast<e_huddles_HuddlesInteract_event_type>(1));
       return Obj(r);
     },
     "iglu:vnd.qoro.huddles/HuddlesInteract/jsonschema/1-3-0",
     R"({"event_name": "join", "event_location": null, "event_source": "recent_tab", "feature_name": "join_huddle",
         "event_type": "clicked"})",
     true},
    {"HuddlesInteract above range clears",
     [] {
       auto* r = new huddles_HuddlesInteract();
       // Four fields get a value so that the next chain can clear them; feature_name is left out
       // because it receives a text instead.
       r->set_event_name(static_cast<e_huddles_HuddlesInteract_event_name>(1))
           ->set_event_location(static_cast<e_huddles_HuddlesInteract_event_location>(1))
           ->set_event_source(static_cast<e_huddles_HuddlesInteract_event_source>(1))
           ->set_product_type(static_cast<e_huddles_HuddlesInteract_product_type>(1));
       // Location has to go to 23, since 22 is its null position, while event_name clears at 22
       // already. The free text in feature_name shows that a value from outside the table is
       // written as it is, and it is the only key left.
       r->set_event_name(static_cast<e_huddles_HuddlesInteract_event_name>(22))
           ->set_event_location(static_cast<e_huddles_HuddlesInteract_event_location>(23))
           ->set_event_source(static_cast<e_huddles_HuddlesInteract_event_source>(36))
           ->set_product_type(static_cast<e_huddles_HuddlesInteract_product_type>(2))
           ->set_feature_name(std::string("not_listed"));
       return Obj(r);
     },
     "iglu:vnd.qoro.huddles/HuddlesInteract/jsonschema/1-3-0", R"({"feature_name": "not_listed"})", true},
    {"Huddle entity",
     [] {
       auto* r = new huddles_HuddleEntity();
       // Three kinds of "nothing" stay apart: zero time is written as 0, the unknown privacy as
       // null, and fields without a call do not appear.
       r->set_huddle_id("h1")->set_num_attendees(3)->set_is_private_null()->set_total_time_spent(0);
       return Obj(r);
     },
     "iglu:vnd.qoro.huddles.entities/Huddle/jsonschema/1-3-0",
     R"({"huddle_id": "h1", "num_attendees": 3, "is_private": null, "total_time_spent": 0})", true},
    {"Huddles chat with mixin fields",
     [] {
       auto* r = new huddles_ChatEntity();
       // These two fields belong to the Chat mixin, as their enum types show. Number 6 writes the
       // text "na", which is a value and not a null.
       r->set_chat_type(static_cast<e_Chat_chat_type>(6))->set_chat_source(static_cast<e_Chat_chat_source>(5));
       r->append_admin_list_id("u1")->append_admin_list_id("u2");
       // posting_permissions is typed by the huddles record itself, so mixin fields, the list and
       // an own field have to meet in one object. Number 2 gives "everyone"; 4 gives null in the
       // next case.
       r->set_posting_permissions(static_cast<e_huddles_ChatEntity_posting_permissions>(2));
       return Obj(r);
     },
     "iglu:vnd.qoro.huddles.entities/Chat/jsonschema/1-0-0",
     R"({"chat_type": "na", "chat_source": "persistent_meeting_chat", "admin_list_id": ["u1", "u2"],
         "posting_permissions": "everyone"})",
     true},
    {"Huddles chat null list keeps items",
     [] {
       auto* r = new huddles_ChatEntity();
       // The list follows the same rule as in the navigation bar record: null hides the items but
       // does not drop them, so after the next append all three are back in call order.
       r->append_admin_list_id("u1")->append_admin_list_id("u2")->set_admin_list_id_null()->append_admin_list_id("u3");
       r->set_posting_permissions(static_cast<e_huddles_ChatEntity_posting_permissions>(4));
       return Obj(r);
     },
     "iglu:vnd.qoro.huddles.entities/Chat/jsonschema/1-0-0",
     R"({"admin_list_id": ["u1", "u2", "u3"], "posting_permissions": null})", true},
};

// googletest needs a distinct name for each parameter of a suite and RecordCaseName supplies it,
// so rows should not share a name. The prefix Records can be used again below because the suite
// there is another one.
INSTANTIATE_TEST_SUITE_P(Records, ClientRecordJson, ::testing::ValuesIn(kCases), qoro_test::RecordCaseName);

// A record made by ObjectID with nothing set writes the defaults alone under its own schema, and
// answers the data type, own interface and mixin interface of its catalogue entry; an id of another
// record or of another generation's mixin gives null.
class ClientRecordIdentity : public ::testing::TestWithParam<qoro_test::IdentityCase> {};

// The check gets only the row. A record added to the catalogue is covered by adding its line to
// the table, without touching this body.
TEST_P(ClientRecordIdentity, FreshRecord) { qoro_test::ExpectFreshRecord(GetParam()); }

// The columns are ObjectID, schema, data type, own interface id, mixin interface id, and ids that
// must give null. For the row of 192 the own interface is 327 and the mixin 229, so 230, the User
// mixin of the other generation, has to be refused. Records without a mixin have 0 in that column.
// The refused ids are chosen as likely mix-ups, such as the sibling generation's own interface:
// 344 and 348 refuse each other.
const qoro_test::IdentityCase kIdentities[] = {
    {179, "iglu:vnd.qoro.client/ClientInteract/jsonschema/1-1-26", "", 311, 0, {312, 209}},
    {176, "iglu:vnd.qoro.client.entities/ActivityCenter/jsonschema/1-0-0", "", 312, 0, {311}},
    {180, "iglu:vnd.qoro.client.entities/ClientPreferences/jsonschema/1-0-0", "", 315, 0, {}},
    {182, "iglu:vnd.qoro.client.entities/GlobalNavigationBar/jsonschema/1-0-1", "", 317, 0, {319}},
    {184, "iglu:vnd.qoro.client.entities/MeetingPreferences/jsonschema/1-0-1", "", 319, 0, {212}},
    {177, "iglu:vnd.qoro.client.entities/BreakoutRoom/jsonschema/1-0-0", "", 313, 0, {220, 229}},
    {186, "iglu:vnd.qoro.client.entities/MobilePush/jsonschema/1-0-0", "", 321, 0, {220, 229}},
    {187, "iglu:vnd.qoro.client.entities/Notice/jsonschema/1-0-6", "", 322, 0, {220, 229}},
    {188, "iglu:vnd.qoro.client.entities/Notification/jsonschema/1-0-0", "", 323, 0, {220, 229}},
    {178, "iglu:vnd.qoro.client.entities/Chat/jsonschema/1-0-0", "", 314, 200, {201}},
    {181, "iglu:vnd.qoro.client.entities/Device/jsonschema/1-0-1", "", 316, 202, {203}},
    {183, "iglu:vnd.qoro.client.entities/Meeting/jsonschema/1-0-0", "", 318, 211, {213}},
    {185, "iglu:vnd.qoro.client.entities/MeetingSettings/jsonschema/1-0-2", "", 320, 212, {}},
    {189, "iglu:vnd.qoro.client.entities/PhoneCall/jsonschema/1-0-0", "", 324, 221, {222}},
    {190, "iglu:vnd.qoro.client.entities/PhoneUser/jsonschema/1-0-0", "", 325, 223, {224}},
    {191, "iglu:vnd.qoro.client.entities/Product/jsonschema/1-0-0", "", 326, 225, {226}},
    {192, "iglu:vnd.qoro.client.entities/User/jsonschema/1-0-0", "", 327, 229, {230}},
    {193, "iglu:vnd.qoro.client.entities/QyDevice/jsonschema/1-0-0", "", 328, 231, {232}},
    {194, "iglu:vnd.qoro.client_sdk.entities/ClientSdk/jsonschema/1-0-1", "", 330, 0, {}},
    {195, "iglu:vnd.qoro.client_sdk/ClientSdkLogging/jsonschema/1-0-1", "", 329, 0, {210}},
    {196, "iglu:vnd.qoro.client_sdk.entities/ClientSdkMethod/jsonschema/1-0-0", "", 331, 0, {}},
    {197, "iglu:vnd.qoro.client_sdk_v2.entities/ClientSdk/jsonschema/1-0-0", "", 332, 0, {330}},
    {198, "iglu:vnd.qoro.client_sdk_v2.entities/ClientSdkMethod/jsonschema/1-0-0", "", 333, 0, {331}},
    {199, "iglu:vnd.qoro.client_sdk_v2.entities/Device/jsonschema/1-0-0", "", 334, 203, {202}},
    {200, "iglu:vnd.qoro.client_sdk_v2/LogTrace/jsonschema/1-0-0", "logging", 336, 210, {209}},
    {201, "iglu:vnd.qoro.client_sdk_v2.entities/Product/jsonschema/1-0-0", "", 335, 226, {225}},
    {202, "iglu:vnd.qoro.client_v2.entities/Device/jsonschema/1-0-0", "", 337, 203, {202}},
    {203, "iglu:vnd.qoro.client_v2/Interaction/jsonschema/1-0-0", "interaction", 342, 209, {210}},
    {204, "iglu:vnd.qoro.client_v2.entities/NavigationBarInfo/jsonschema/1-0-0", "", 338, 0, {}},
    {205, "iglu:vnd.qoro.client_v2.entities/Notice/jsonschema/1-0-0", "", 339, 220, {322}},
    {206, "iglu:vnd.qoro.client_v2.entities/Product/jsonschema/1-0-0", "", 340, 226, {225}},
    {207, "iglu:vnd.qoro.client_v2.entities/User/jsonschema/1-0-0", "", 341, 230, {229}},
    {208, "iglu:vnd.qoro.clips.entities/ClipsConfig/jsonschema/1-0-0", "", 344, 0, {348}},
    {209, "iglu:vnd.qoro.clips/ClipsInteract/jsonschema/1-0-0", "", 343, 0, {209}},
    {210, "iglu:vnd.qoro.clips.entities/Device/jsonschema/1-0-0", "", 345, 202, {203, 343}},
    {211, "iglu:vnd.qoro.clips.entities/Product/jsonschema/1-0-0", "", 346, 225, {226, 343}},
    {212, "iglu:vnd.qoro.clips.entities/User/jsonschema/1-0-0", "", 347, 229, {230, 343}},
    {213, "iglu:vnd.qoro.clips_v2.entities/ClipsConfig/jsonschema/1-0-1", "", 348, 0, {344}},
    {214, "iglu:vnd.qoro.clips_v2.entities/ClipsFailInfo/jsonschema/1-0-0", "", 349, 0, {}},
    {215, "iglu:vnd.qoro.clips_v2.entities/Device/jsonschema/1-0-0", "", 350, 203, {202, 343}},
    {216, "iglu:vnd.qoro.clips_v2/Interaction/jsonschema/1-0-0", "interaction", 353, 209, {210, 343}},
    {217, "iglu:vnd.qoro.clips_v2.entities/Product/jsonschema/1-0-0", "", 351, 226, {225, 343}},
    {218, "iglu:vnd.qoro.clips_v2.entities/User/jsonschema/1-0-0", "", 352, 230, {229, 343}},
    {230, "iglu:vnd.qoro.contacts.entities/AppError/jsonschema/1-0-0", "", 365, 198, {369}},
    {231, "iglu:vnd.qoro.contacts.entities/Device/jsonschema/1-0-0", "", 366, 203, {202}},
    {232, "iglu:vnd.qoro.contacts.entities/Product/jsonschema/1-0-0", "", 367, 226, {225}},
    {233, "iglu:vnd.qoro.contacts.entities/User/jsonschema/1-0-0", "", 368, 230, {229}},
    {234, "iglu:vnd.qoro.contacts_v2.entities/AppError/jsonschema/1-0-0", "", 369, 198, {365}},
    {235, "iglu:vnd.qoro.contacts_v2.entities/Device/jsonschema/1-0-0", "", 370, 203, {202}},
    {236, "iglu:vnd.qoro.contacts_v2/Interaction/jsonschema/1-0-0", "interaction", 373, 209, {210}},
    {237, "iglu:vnd.qoro.contacts_v2.entities/Product/jsonschema/1-0-0", "", 371, 226, {225}},
    {238, "iglu:vnd.qoro.contacts_v2.entities/User/jsonschema/1-0-0", "", 372, 230, {229}},
    {269, "iglu:vnd.qoro.email.entities/Device/jsonschema/1-0-0", "", 405, 202, {203}},
    {270, "iglu:vnd.qoro.email.entities/EmailEvent/jsonschema/1-0-0", "", 406, 0, {}},
    {271, "iglu:vnd.qoro.email/EmailInteract/jsonschema/1-0-7", "", 404, 0, {209}},
    {272, "iglu:vnd.qoro.email.entities/Product/jsonschema/1-0-0", "", 407, 225, {226}},
    {273, "iglu:vnd.qoro.email.entities/User/jsonschema/1-0-0", "", 408, 229, {230}},
    {274, "iglu:vnd.qoro.email_v2.entities/Device/jsonschema/1-0-0", "", 409, 203, {202}},
    {275, "iglu:vnd.qoro.email_v2/Interaction/jsonschema/1-0-0", "interaction", 412, 209, {404, 210}},
    {276, "iglu:vnd.qoro.email_v2.entities/Product/jsonschema/1-0-0", "", 410, 226, {225}},
    {277, "iglu:vnd.qoro.email_v2.entities/User/jsonschema/1-0-0", "", 411, 230, {229}},
    {278, "iglu:vnd.qoro.huddles.entities/Chat/jsonschema/1-0-0", "", 413, 200, {201, 418}},
    {279, "iglu:vnd.qoro.huddles.entities/Device/jsonschema/1-0-0", "", 414, 202, {203, 418}},
    {280, "iglu:vnd.qoro.huddles.entities/Huddle/jsonschema/1-3-0", "", 415, 0, {418}},
    {281, "iglu:vnd.qoro.huddles/HuddlesInteract/jsonschema/1-3-0", "", 418, 0, {209}},
    {282, "iglu:vnd.qoro.huddles.entities/Product/jsonschema/1-0-0", "", 416, 225, {226, 418}},
    {283, "iglu:vnd.qoro.huddles.entities/User/jsonschema/1-0-0", "", 417, 229, {230, 418}},
};

// ValuesIn copies the rows, one test for each. As the ids are fixed numbers, renumbering the
// catalogue has to be followed by hand in this table.
INSTANTIATE_TEST_SUITE_P(Records, ClientRecordIdentity, ::testing::ValuesIn(kIdentities), qoro_test::IdentityCaseName);

// Getters return the last number given, also one that cleared the field.
TEST(ClientGetters, LastNumberGiven) {
  // The records in this test live on the stack and are handed to DataOf by address, unlike the
  // ones built with new for the table above.
  client_ClientInteract interact;
  // A field that was never set answers 0 for an enum and an empty text for a text. Since 0 is not
  // a table entry, it can serve as "not set".
  EXPECT_EQ(interact.get_event_name(), 0);
  EXPECT_EQ(interact.get_event_context(), "");
  interact.set_event_name(static_cast<e_client_ClientInteract_event_name>(514));
  // 514 is out of range, so the JSON has no event_name, yet the getter returns it. The getter is
  // therefore no proof that a value will be written; for that, look at the data.
  EXPECT_EQ(interact.get_event_name(), 514);
  interact.set_event_name(std::string("not_listed"));
  // The text overload leaves the stored number alone. From here on getter and JSON disagree: 514
  // on one side and "not_listed" on the other.
  EXPECT_EQ(interact.get_event_name(), 514);
  EXPECT_EQ(qoro_test::DataOf(&interact)["event_name"], "not_listed");

  client_MeetingPreferencesEntity prefs;
  prefs.set_panel_type(static_cast<e_client_MeetingPreferencesEntity_panel_type>(3));
  // The same holds for a field without a null position: 3 clears panel_type in the data but is
  // still remembered.
  EXPECT_EQ(prefs.get_panel_type(), 3);
  // An unset boolean answers false, which the getter cannot tell from a false that was set. In the
  // JSON the two differ, because only the one that was set is written.
  EXPECT_FALSE(prefs.get_fullscreen());

  client_BreakoutRoomEntity room;
  room.set_assign_option(static_cast<e_client_BreakoutRoomEntity_assign_option>(2))->set_assign_option(std::string("by_team"));
  // Here the number kept is a valid one. The text replaced its value in the data, but the getter
  // goes on answering 2.
  EXPECT_EQ(room.get_assign_option(), 2);
  EXPECT_EQ(qoro_test::DataOf(&room)["assign_option"], "by_team");

  client_sdk_v2_ClientSdkEntity sdk;
  sdk.set_platform(static_cast<e_client_sdk_v2_ClientSdkEntity_platform>(7));
  // Platform 6 is the null position of this table, so 7 is truly out of range, and the getter
  // still gives it back.
  EXPECT_EQ(sdk.get_platform(), 7);
  sdk.set_platform(std::string("tvos"));
  EXPECT_EQ(sdk.get_platform(), 7);
  // Text given after a clearing number brings the key back into the data.
  EXPECT_EQ(qoro_test::DataOf(&sdk)["platform"], "tvos");

  huddles_HuddlesInteract huddles;
  huddles.set_event_name(static_cast<e_huddles_HuddlesInteract_event_name>(22));
  // The number that clears event_name in the table above is reported all the same, and the
  // untouched feature_name answers 0, so setting one field does not spill into another.
  EXPECT_EQ(huddles.get_event_name(), 22);
  EXPECT_EQ(huddles.get_feature_name(), 0);
}

// The two events that override the required-event answer give the stored flag in every state of
// event_name; the other events keep the base answer.
TEST(ClientRequiredEvent, FollowsTheStoredFlag) {
  clips_ClipsInteract clips;
  email_EmailInteract email;
  client_ClientInteract client;
  huddles_HuddlesInteract huddles;
  // The records are asked through the common base pointer, so the call goes the way generic code
  // would take and reaches an override where a class has one.
  for (ISnowplowObject* r : std::vector<ISnowplowObject*>{&clips, &email, &client, &huddles}) {
    EXPECT_FALSE(r->get_is_required_event());
  }
  // Giving event_name a valid number must not raise the flag by itself; the loop below checks that
  // before it sets the flag.
  clips.set_event_name(static_cast<e_clips_ClipsInteract_event_name>(1));
  email.set_event_name(static_cast<e_email_EmailInteract_event_name>(1));
  client.set_event_name(static_cast<e_client_ClientInteract_event_name>(1));
  huddles.set_event_name(static_cast<e_huddles_HuddlesInteract_event_name>(1));
  for (ISnowplowObject* r : std::vector<ISnowplowObject*>{&clips, &email, &client, &huddles}) {
    EXPECT_FALSE(r->get_is_required_event());
    // The flag is set through the base class and must show in two places, the getter and the key
    // is_required_event in the data.
    r->set_is_required_event(true);
    EXPECT_TRUE(r->get_is_required_event());
    EXPECT_EQ(qoro_test::DataOf(r)["is_required_event"], true);
  }
  // Only the two overriding classes are tried again. Their event_name goes back to number 0, and
  // the flag has to stay true, so the answer must not depend on which event name is stored.
  clips.set_event_name(static_cast<e_clips_ClipsInteract_event_name>(0));
  email.set_event_name(static_cast<e_email_EmailInteract_event_name>(0));
  EXPECT_TRUE(clips.get_is_required_event());
  EXPECT_TRUE(email.get_is_required_event());
  // The second call is chained on the first, which checks that the setter returns a usable record,
  // and that clearing a flag already false changes nothing.
  email.set_is_required_event(false)->set_is_required_event(false);
  // The last entry of the email table follows once the flag is down. A listed event name must not
  // turn the answer back to true.
  email.set_event_name(static_cast<e_email_EmailInteract_event_name>(118));
  EXPECT_FALSE(email.get_is_required_event());
}

// Type codes by key, answered by the base, the mixin or the own fields.
TEST(ClientPropertyTypes, ByKey) {
  // The codes can be read off the setters: 1 for text, 2 for numbers, 3 for booleans, 4 for lists,
  // 0 for a key the record does not have. Enum fields count as text since they are written as
  // text, so notice_type is 1, while wrapper_type, a plain number, is 2. visible_items of record
  // 182 is text, unlike the lists of 204. device_id gives 0 on 192 because a key known to other
  // records is still unknown there.
  const qoro_test::TypeCase rows[] = {
      {182, "visible_items", 1},       {182, "is_hidden_in_more", 3},         {182, "setting_language", 1},
      {187, "notice_type", 1},         {187, "dont_show_again", 3},           {177, "num_users_in_breakout_room", 2},
      {177, "no_such_key", 0},         {179, "event_trace_source", 1},        {179, "sampling_rate", 2},
      {192, "user_id", 1},             {192, "device_id", 0},                 {199, "device_manufacturer", 1},
      {199, "device_cpu_arch", 1},     {204, "pin_items", 4},                 {204, "unpin_items", 4},
      {278, "admin_list_id", 4},       {278, "user_count", 2},                {278, "has_channel_name", 3},
      {280, "num_attendees", 2},       {280, "active_time_spent", 2},         {280, "huddle_id", 1},
      {194, "wrapper_type", 2},        {195, "error_code", 2},                {230, "line_no", 2},
      {233, "user_id", 1},             {233, "no_such_key", 0},               {208, "clips_id", 1},
  };
  // The rows are checked in one test, so the helper has the whole row, id and key, from which to
  // tell a failing one apart.
  for (const qoro_test::TypeCase& row : rows) qoro_test::ExpectPropertyType(row);
}

// The user entities of both contacts generations write the same data for the same calls; generic
// access reaches the mixin's user_id.
TEST(ClientMixinRecords, UserEntitiesOfBothGenerations) {
  contacts_UserEntity v1;
  contacts_v2_UserEntity v2;
  // The key is set by name and not by setter, so the record has to pass it on to the field that
  // its mixin holds.
  EXPECT_TRUE(v1.setPropertyValue("user_id", ZLogValue::String("u-1")));
  EXPECT_TRUE(v2.setPropertyValue("user_id", ZLogValue::String("u-1")));
  v1.set_account_id_null();
  v2.set_account_id_null();
  // The records are compared with each other and then with a fixed text. The first check alone
  // would also pass if both generations were wrong in the same way.
  EXPECT_EQ(qoro_test::DataOf(&v1), qoro_test::DataOf(&v2));
  EXPECT_EQ(qoro_test::DataOf(&v1), Expected(R"({"user_id": "u-1", "account_id": null})"));
  // An unknown key is answered with false, so a caller can notice a misspelled key from the
  // result.
  EXPECT_FALSE(v1.setPropertyValue("no_such_key", ZLogValue::String("x")));

  // The client user entity stands on the first-generation User mixin: both views reach one record.
  client_UserEntity user;
  // static_cast checks nothing at run time, so id and type must belong together: 229 goes with
  // IQS_User and 327 with IQS_client_UserEntity. Changing one without the other would compile and
  // then call through the wrong interface.
  auto* view = static_cast<IQS_User*>(user.query_interface(229));
  // ASSERT is needed here in place of EXPECT: it ends the test before the next line would use a
  // null pointer.
  ASSERT_NE(view, nullptr);
  view->set_user_id("u-2");
  // 327 is the own interface that kIdentities lists for record 192. The account id is set through
  // this second view and the user id through the first, and one JSON object must hold both.
  static_cast<IQS_client_UserEntity*>(user.query_interface(327))->set_account_id("a-2");
  EXPECT_EQ(qoro_test::DataOf(&user), Expected(R"({"user_id": "u-2", "account_id": "a-2"})"));
}

// The list query answers the list fields only, also unset ones, and appends to the vector.
TEST(ClientListQuery, AppendsAndAnswersListsOnly) {
  client_v2_NavigationBarInfoEntity nav;
  // The vector starts with an entry so that appending can be told from replacing.
  std::vector<std::string> out{"keep"};
  // True means that the key names a list field, not that it has items. pin_items is unset, so the
  // answer is true and the vector stays as it was.
  EXPECT_TRUE(nav.queryPropertyValue("pin_items", out));
  EXPECT_EQ(out, std::vector<std::string>{"keep"});
  // After this the JSON shows null for more_items, but the query below still finds "a" and "b",
  // because null does not drop the stored items.
  nav.append_more_items("a")->append_more_items("b")->set_more_items_null();
  EXPECT_TRUE(nav.queryPropertyValue("more_items", out));
  // The repeated call is deliberate: the items are appended a second time and duplicates are not
  // filtered. A caller who wants just the current items has to pass an empty vector.
  EXPECT_TRUE(nav.queryPropertyValue("more_items", out));
  EXPECT_EQ(out, (std::vector<std::string>{"keep", "a", "b", "a", "b"}));
  // sampling_rate is a number, so the query refuses it and adds nothing that it could not express
  // as list items.
  EXPECT_FALSE(nav.queryPropertyValue("sampling_rate", out));

  huddles_ChatEntity chat;
  std::vector<std::string> ids;
  // A list on a record with a mixin behaves the same when unset: the answer is true with no items.
  EXPECT_TRUE(chat.queryPropertyValue("admin_list_id", ids));
  EXPECT_TRUE(ids.empty());
  // The record knows chat_id, but not as a list, so the answer is false.
  EXPECT_FALSE(chat.queryPropertyValue("chat_id", ids));

  client_ClientInteract interact;
  // An event record without the asked key as a list gives false as well; the query does not turn a
  // single text into a one-item list.
  EXPECT_FALSE(interact.queryPropertyValue("event_name", ids));
}

// Required fields have no null setter; the nullable counterparts of the same key do.
#define QORO_HAS_NULL_SETTER(Class, key)                                                                  \
  template <typename T, typename = void>                                                                  \
  struct HasNull_##Class##_##key : std::false_type {};                                                    \
  template <typename T>                                                                                   \
  struct HasNull_##Class##_##key<T, std::void_t<decltype(std::declval<T&>().set_##key##_null())>>         \
      : std::true_type {};                                                                                \
  constexpr bool kHasNull_##Class##_##key = HasNull_##Class##_##key<Class>::value;

// Each use defines a trait and a constant named after class and key. The specialisation is chosen
// only when set_<key>_null() can be called on the class; otherwise substitution fails quietly and
// the value is false. The uses stand at namespace scope because templates cannot be declared
// inside a function, and one pair may appear only once. A key that matches no setter also compiles
// and gives false, so spell it exactly like the setter.
QORO_HAS_NULL_SETTER(client_GlobalNavigationBarEntity, setting_language)
QORO_HAS_NULL_SETTER(client_GlobalNavigationBarEntity, visible_items)
QORO_HAS_NULL_SETTER(client_NotificationEntity, notification_id)
QORO_HAS_NULL_SETTER(client_MeetingPreferencesEntity, panel_type)
QORO_HAS_NULL_SETTER(client_MeetingPreferencesEntity, share_screen_video_layout)
QORO_HAS_NULL_SETTER(client_sdk_ClientSdkEntity, platform)
QORO_HAS_NULL_SETTER(client_sdk_ClientSdkEntity, sdk_product_type)
QORO_HAS_NULL_SETTER(client_sdk_v2_ClientSdkEntity, platform)
QORO_HAS_NULL_SETTER(client_sdk_ClientSdkMethodEntity, method_name)
QORO_HAS_NULL_SETTER(clips_ClipsConfigEntity, clips_id)
QORO_HAS_NULL_SETTER(clips_v2_ClipsConfigEntity, action_type)
QORO_HAS_NULL_SETTER(clips_v2_ClipsConfigEntity, stereo)
QORO_HAS_NULL_SETTER(huddles_HuddleEntity, huddle_id)
QORO_HAS_NULL_SETTER(huddles_HuddleEntity, is_private)
QORO_HAS_NULL_SETTER(email_EmailInteract, event_location)
QORO_HAS_NULL_SETTER(email_EmailInteract, event_name)

TEST(ClientNullability, NullSettersExistExactlyForNullableFields) {
  // The pairs are chosen so that both answers occur within one class, here text that is required
  // beside visible_items, which may be null. A trait that always gave the same answer would fail.
  EXPECT_FALSE(kHasNull_client_GlobalNavigationBarEntity_setting_language);
  EXPECT_TRUE(kHasNull_client_GlobalNavigationBarEntity_visible_items);
  EXPECT_FALSE(kHasNull_client_NotificationEntity_notification_id);
  // This matches the positions above: panel_type goes from its last text, 2, straight to clearing
  // at 3, while share_screen_video_layout has null at 4.
  EXPECT_FALSE(kHasNull_client_MeetingPreferencesEntity_panel_type);
  EXPECT_TRUE(kHasNull_client_MeetingPreferencesEntity_share_screen_video_layout);
  // The same key differs between generations. Platform 6 clears in the first and writes null in
  // the second, and the null setter exists only in the second. If a field changes its nullability,
  // the enum table case and this line change together.
  EXPECT_FALSE(kHasNull_client_sdk_ClientSdkEntity_platform);
  EXPECT_FALSE(kHasNull_client_sdk_ClientSdkEntity_sdk_product_type);
  EXPECT_TRUE(kHasNull_client_sdk_v2_ClientSdkEntity_platform);
  EXPECT_FALSE(kHasNull_client_sdk_ClientSdkMethodEntity_method_name);
  EXPECT_FALSE(kHasNull_clips_ClipsConfigEntity_clips_id);
  // Within one record action_type clears at 3, whereas stereo writes null at 3. The setters have
  // to show the same difference.
  EXPECT_FALSE(kHasNull_clips_v2_ClipsConfigEntity_action_type);
  EXPECT_TRUE(kHasNull_clips_v2_ClipsConfigEntity_stereo);
  EXPECT_FALSE(kHasNull_huddles_HuddleEntity_huddle_id);
  EXPECT_TRUE(kHasNull_huddles_HuddleEntity_is_private);
  // For email the location has null at 24 and a null setter, while event_name goes from its last
  // entry, 118, directly to clearing at 119 and has none.
  EXPECT_TRUE(kHasNull_email_EmailInteract_event_location);
  EXPECT_FALSE(kHasNull_email_EmailInteract_event_name);
}

}  // namespace
