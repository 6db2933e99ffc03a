// Exact JSON of the first-generation meeting records after given calls: the positions of the shared
// meeting vocabularies and of the long value tables, the null values, number kinds and list fields
// that the catalogue data fixes. JSON is compared parsed, never as text.

#include <gtest/gtest.h>
#include <json/value.h>

#include <string>
#include <vector>

#include "meetings/meetings_BreakoutRoomEntity.h"
#include "meetings/meetings_ChatEntity.h"
#include "meetings/meetings_ClientNavigate.h"
#include "meetings/meetings_DeviceEntity.h"
#include "meetings/meetings_FilePickerInteract.h"
#include "meetings/meetings_HometabNavigate.h"
#include "meetings/meetings_LanguageEntity.h"
#include "meetings/meetings_MeetingEntity.h"
#include "meetings/meetings_MeetingInteract.h"
#include "meetings/meetings_MeetingInteractV2.h"
#include "meetings/meetings_MeetingInteraction.h"
#include "meetings/meetings_MeetingJoin.h"
#include "meetings/meetings_MeetingPreferencesEntity.h"
#include "meetings/meetings_MeetingSettingsEntity.h"
#include "meetings/meetings_MeetingWallpaperEntity.h"
#include "meetings/meetings_MessageEntity.h"
#include "meetings/meetings_PollsQuizzesEntity.h"
#include "meetings/meetings_ProductEntity.h"
#include "meetings/meetings_SettingInteract.h"
#include "meetings/meetings_ShareCmdEntity.h"
#include "meetings/meetings_ShareConfigEntity.h"
#include "meetings/meetings_SharerDataEntity.h"
#include "meetings/meetings_TranslationEntity.h"
#include "meetings/meetings_UserSettingEntity.h"
#include "meetings/meetings_WebSettingsUpdate.h"
#include "record_cases.h"
#include "record_test_util.h"

using namespace QoroSnowplow;

namespace {

using qoro_test::Parse;
using qoro_test::Obj;

// Suite that runs every row of kCases through one shared check. A row pairs a builder, which calls
// setters on a new record, with the schema and the JSON that record must then give. The empty
// class only gives these cases a suite name of their own, which TEST_P and the instantiation below
// the table must both use.
class MeetingRecordJson : public qoro_test::RecordCaseTest {};

// The body holds no expectations of its own, so a new rule about a record is added as a row in
// kCases. Some builders also carry EXPECT_EQ checks for states that a later call in the same
// builder overwrites.
TEST_P(MeetingRecordJson, DataAfterCalls) { qoro_test::ExpectRecordCase(GetParam()); }

// Casts a bare position to the setter's enum type, so a row can also pass numbers that stand for
// no text, such as 662, 0 or -1. The tests need this to reach the null and clearing positions.
#define E(Type, n) static_cast<Type>(n)

// Each row gives a name, a builder, the schema, the expected JSON and a flag that is false in one
// row only, the one that gives text to a list field. Enum positions count from 1. A position
// inside the vocabulary writes its text, some vocabularies have one further position that writes
// null, and a number beyond that removes the key. For event_location in MeetingInteractV2, 276
// writes a text, 277 writes null and 278 leaves no key.
const qoro_test::RecordCase kCases[] = {
    {"MeetingInteractV2 vocabularies",
     [] {
       // Uses high positions, where an entry inserted or dropped earlier in a long table would
       // shift the text. 661 is the last event_name, because 662 clears the field in a later case.
       auto* r = new meetings_MeetingInteractV2();
       // user_role 5 and event_trace_source 3 are null positions, so their keys appear with null
       // instead of being left out. is_hidden_in_more is given false and must be written as false,
       // which keeps "set to false" apart from "never set".
       r->set_event_name(E(e_meetings_MeetingInteractV2_event_name, 661))
           ->set_event_type(E(e_meetings_MeetingInteractV2_event_type, 2))
           ->set_event_location(E(e_meetings_MeetingInteractV2_event_location, 276))
           ->set_event_status(E(e_meetings_MeetingInteractV2_event_status, 129))
           ->set_event_source(E(e_meetings_MeetingInteractV2_event_source, 132))
           ->set_feature_name(E(e_meetings_MeetingInteractV2_feature_name, 91))
           ->set_product_type(E(e_meetings_MeetingInteractV2_product_type, 4))
           ->set_user_role(E(e_meetings_MeetingInteractV2_user_role, 5))
           ->set_event_trace_source(E(e_meetings_MeetingInteractV2_event_trace_source, 3))
           ->set_is_hidden_in_more(false);
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings/MeetingInteractV2/jsonschema/1-3-8",
     R"({"event_name": "share_config", "event_type": "clicked", "event_location": "auto_connect_voip_checkbox",
         "event_status": "fill", "event_source": "conf_ready", "feature_name": "meeting_generic",
         "product_type": "client", "user_role": null, "event_trace_source": null, "is_hidden_in_more": false})",
     true},
    {"MeetingInteractV2 first entries and nulls",
     [] {
       // Complements the previous case from the other end: event_name 1 must give the first text,
       // and user_role 4 is the last text before the null at 5.
       auto* r = new meetings_MeetingInteractV2();
       // Locations 277 and statuses 130 sit one past their last texts, 276 and 129, and write
       // null. Setting is_hidden_in_more to null and then to true must leave true, so a later
       // value lifts an earlier null.
       r->set_event_name(E(e_meetings_MeetingInteractV2_event_name, 1))
           ->set_event_location(E(e_meetings_MeetingInteractV2_event_location, 277))
           ->set_event_status(E(e_meetings_MeetingInteractV2_event_status, 130))
           ->set_is_hidden_in_more_null()
           ->set_is_hidden_in_more(true)
           ->set_user_role(E(e_meetings_MeetingInteractV2_user_role, 4));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings/MeetingInteractV2/jsonschema/1-3-8",
     R"({"event_name": "off", "event_location": null, "event_status": null, "is_hidden_in_more": true,
         "user_role": "attendee"})",
     true},
    {"MeetingInteractV2 above range clears",
     [] {
       // Every enum field here first gets a valid position and then one above its range. Without
       // the first round, an empty result could not tell a clearing setter from one that ignores
       // the call.
       auto* r = new meetings_MeetingInteractV2();
       r->set_event_name(E(e_meetings_MeetingInteractV2_event_name, 160))
           ->set_event_type(E(e_meetings_MeetingInteractV2_event_type, 1))
           ->set_event_location(E(e_meetings_MeetingInteractV2_event_location, 1))
           ->set_event_source(E(e_meetings_MeetingInteractV2_event_source, 1))
           ->set_product_type(E(e_meetings_MeetingInteractV2_product_type, 1));
       // Confirms that the text was really stored before the next statement removes it, and pins
       // 160 as an inner position of the long event_name table.
       EXPECT_EQ(qoro_test::DataOf(r)["event_name"], "leave_meeting");
       // 662, 13, 278, 133 and 5 lie above their ranges, so the five keys set before must vanish.
       // The text overload of set_feature_name does no lookup: "not_listed" is kept as given, and
       // it is the only key left.
       r->set_event_name(E(e_meetings_MeetingInteractV2_event_name, 662))
           ->set_event_type(E(e_meetings_MeetingInteractV2_event_type, 13))
           ->set_event_location(E(e_meetings_MeetingInteractV2_event_location, 278))
           ->set_event_source(E(e_meetings_MeetingInteractV2_event_source, 133))
           ->set_product_type(E(e_meetings_MeetingInteractV2_product_type, 5))
           ->set_feature_name(std::string("not_listed"));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings/MeetingInteractV2/jsonschema/1-3-8", R"({"feature_name": "not_listed"})", true},
    {"MeetingInteraction shares the vocabulary",
     [] {
       // The record has its own enum types, but position 276 must give the same location text as
       // in MeetingInteractV2. A change to the shared vocabulary therefore has to hold for both
       // records.
       auto* r = new meetings_MeetingInteraction();
       // 152 gives "join_meeting", a second inner position of the event_name table beside 160,
       // "leave_meeting", in the V2 case.
       r->set_event_location(E(e_meetings_MeetingInteraction_event_location, 276))
           ->set_event_name(E(e_meetings_MeetingInteraction_event_name, 152));
       r->set_event_type(E(e_meetings_MeetingInteraction_event_type, 2));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings/MeetingInteraction/jsonschema/1-0-0",
     R"({"event_location": "auto_connect_voip_checkbox", "event_name": "join_meeting", "event_type": "clicked"})", true},
    {"MeetingInteraction location has no null value",
     [] {
       // Shows where the two records differ although they share texts: location 277 is null in
       // MeetingInteractV2 but is already out of range here.
       auto* r = new meetings_MeetingInteraction();
       r->set_event_location(E(e_meetings_MeetingInteraction_event_location, 1))
           ->set_event_name(E(e_meetings_MeetingInteraction_event_name, 1));
       // Both fields hold a text from the call before, so 277 and 662 must remove them and leave
       // an empty object. If 277 were treated as null, the result would be {"event_location":
       // null}.
       r->set_event_location(E(e_meetings_MeetingInteraction_event_location, 277))
           ->set_event_name(E(e_meetings_MeetingInteraction_event_name, 662));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings/MeetingInteraction/jsonschema/1-0-0", "{}", true},
    {"FilePickerInteract",
     [] {
       // Pins one position in each of three vocabularies: 58 for the feature, 83 for the source
       // and 2 for the product.
       auto* r = new meetings_FilePickerInteract();
       // set_error_reason_null on a field that never had a value still writes the key, with null.
       // Leaving the call out would leave the key out.
       r->set_feature_name(E(e_meetings_FilePickerInteract_feature_name, 58))
           ->set_event_source(E(e_meetings_FilePickerInteract_event_source, 83))
           ->set_product_type(E(e_meetings_FilePickerInteract_product_type, 2))
           ->set_error_reason_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings/FilePickerInteract/jsonschema/1-0-2",
     R"({"feature_name": "file_picker_google_drive", "event_source": "file_picker_main_page",
         "product_type": "webinar", "error_reason": null})",
     true},
    {"FilePickerInteract box and cleared product",
     [] {
       // Runs null and then text on error_reason, so the text must win, just as a later bool
       // replaces a null in MeetingInteractV2.
       auto* r = new meetings_FilePickerInteract();
       r->set_feature_name(E(e_meetings_FilePickerInteract_feature_name, 71))
           ->set_product_type(E(e_meetings_FilePickerInteract_product_type, 1))
           ->set_error_reason_null()
           ->set_error_reason("denied");
       // Product position 1 was stored above; 5 is past the range and removes the key, while
       // feature_name and error_reason stay untouched.
       r->set_product_type(E(e_meetings_FilePickerInteract_product_type, 5));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings/FilePickerInteract/jsonschema/1-0-2",
     R"({"feature_name": "file_picker_box", "error_reason": "denied"})", true},
    {"MeetingInteract",
     [] {
       // In this record event_type and event_name take free text, not positions, so arbitrary
       // strings must pass through unchanged.
       auto* r = new meetings_MeetingInteract();
       r->set_event_type("any_type")->set_event_name("any_name")->set_meeting_join_session_id_null();
       // event_source is still an enum here, and position 36 must give "meetings_tab_join".
       r->set_event_source(E(e_meetings_MeetingInteract_event_source, 36));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings/MeetingInteract/jsonschema/2-1-7",
     R"({"event_type": "any_type", "event_name": "any_name", "meeting_join_session_id": null,
         "event_source": "meetings_tab_join"})",
     true},
    {"MeetingJoin",
     [] {
       // An explicit null beside an inner source position: 88 must give "any_source_of_join".
       auto* r = new meetings_MeetingJoin();
       r->set_prev_step_name_null()->set_event_source(E(e_meetings_MeetingJoin_event_source, 88));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings/MeetingJoin/jsonschema/3-1-6",
     R"({"prev_step_name": null, "event_source": "any_source_of_join"})", true},
    {"MeetingJoin last source",
     [] {
       // 132 gives "conf_ready", the same text that MeetingInteractV2 gives for its event_source
       // 132, so the two tables must agree at this position.
       auto* r = new meetings_MeetingJoin();
       r->set_event_source(E(e_meetings_MeetingJoin_event_source, 132));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings/MeetingJoin/jsonschema/3-1-6", R"({"event_source": "conf_ready"})", true},
    {"ClientNavigate",
     [] {
       // Target position 13 is the last text of target_loc, since 14 clears the field in the next
       // case.
       auto* r = new meetings_ClientNavigate();
       r->set_curr_loc(E(e_meetings_ClientNavigate_curr_loc, 2))
           ->set_target_loc(E(e_meetings_ClientNavigate_target_loc, 13))
           ->set_error_reason_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings/ClientNavigate/jsonschema/4-0-1",
     R"({"curr_loc": "home", "target_loc": "huddles", "error_reason": null})", true},
    {"ClientNavigate cleared target",
     [] {
       // Walks one field through three positions in turn, reading the data after each step because
       // every call overwrites the one before.
       auto* r = new meetings_ClientNavigate();
       r->set_curr_loc(E(e_meetings_ClientNavigate_curr_loc, 2))->set_target_loc(E(e_meetings_ClientNavigate_target_loc, 11));
       EXPECT_EQ(qoro_test::DataOf(r)["target_loc"], "cqx");
       // Position 1 after 11 must replace "cqx" by "chat"; the field keeps one value and gathers
       // no history.
       r->set_target_loc(E(e_meetings_ClientNavigate_target_loc, 1));
       EXPECT_EQ(qoro_test::DataOf(r)["target_loc"], "chat");
       // 14 is one above the last text, so target_loc disappears while curr_loc, set once at the
       // start, remains.
       r->set_target_loc(E(e_meetings_ClientNavigate_target_loc, 14));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings/ClientNavigate/jsonschema/4-0-1", R"({"curr_loc": "home"})", true},
    {"HometabNavigate",
     [] {
       // The keys are checked exactly as the record spells them, us_my_pmi included, because
       // whoever reads the JSON matches on that spelling.
       auto* r = new meetings_HometabNavigate();
       // Covers the three states of a bool field side by side: true, explicit null and false must
       // each reach the JSON as such.
       r->set_event_type(E(e_meetings_HometabNavigate_event_type, 2))
           ->set_event_group(E(e_meetings_HometabNavigate_event_group, 5))
           ->set_us_my_pmi(true)
           ->set_video_on_null()
           ->set_dont_connect_to_audio(false);
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings/HometabNavigate/jsonschema/1-0-0",
     R"({"event_type": "button_clicked", "event_group": "start_a_meeting", "us_my_pmi": true, "video_on": null,
         "dont_connect_to_audio": false})",
     true},
    {"HometabNavigate above range",
     [] {
       // Positions 1 are stored first so that the clearing calls have something to remove.
       auto* r = new meetings_HometabNavigate();
       r->set_event_type(E(e_meetings_HometabNavigate_event_type, 1))->set_event_group(E(e_meetings_HometabNavigate_event_group, 1));
       // The previous case shows texts at type 2 and group 5; 3 and 6 are the next numbers and
       // have no null meaning, so both keys go and "{}" is left.
       r->set_event_type(E(e_meetings_HometabNavigate_event_type, 3))->set_event_group(E(e_meetings_HometabNavigate_event_group, 6));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings/HometabNavigate/jsonschema/1-0-0", "{}", true},
    {"MeetingEntity",
     [] {
       // Meeting type 3 and schedule type 4 are the last texts of their vocabularies, as 4 and 5
       // clear those fields in the next case.
       auto* r = new meetings_MeetingEntity();
       // num_attendees goes from null to 0 and must be written as the number 0. A record that took
       // zero for "not set" would fail here.
       r->set_meeting_type(E(e_meetings_MeetingEntity_meeting_type, 3))
           ->set_schedule_type(E(e_meetings_MeetingEntity_schedule_type, 4))
           ->set_num_attendees_null()
           ->set_num_attendees(0)
           ->set_has_other_share_source_null()
           ->set_current_host_user_id("h");
       r->set_meeting_id("m");
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/Meeting/jsonschema/5-3-1",
     R"({"meeting_type": "webinar", "schedule_type": "repeat", "num_attendees": 0, "has_other_share_source": null,
         "current_host_user_id": "h", "meeting_id": "m"})",
     true},
    {"MeetingEntity above range",
     [] {
       // Clearing must touch only the field concerned, so a third field is set at the end and has
       // to survive.
       auto* r = new meetings_MeetingEntity();
       r->set_meeting_type(E(e_meetings_MeetingEntity_meeting_type, 1))->set_schedule_type(E(e_meetings_MeetingEntity_schedule_type, 1));
       r->set_meeting_type(E(e_meetings_MeetingEntity_meeting_type, 4))->set_schedule_type(E(e_meetings_MeetingEntity_schedule_type, 5));
       // false must still be written after the two clears. Together with the null in the previous
       // case it shows that this field tells null and false apart.
       r->set_has_other_share_source(false);
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/Meeting/jsonschema/5-3-1", R"({"has_other_share_source": false})", true},
    {"DeviceEntity",
     [] {
       // The number must come out as the JSON number 16, and the null text as a key with null.
       auto* r = new meetings_DeviceEntity();
       r->set_network_type("wifi")->set_total_ram_gb(16)->set_gpu_model_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/Device/jsonschema/3-1-0",
     R"({"network_type": "wifi", "total_ram_gb": 16, "gpu_model": null})", true},
    {"ChatEntity own and mixin",
     [] {
       // chat_type uses the enum e_Chat_chat_type, which belongs to the mixin, while
       // participant_can_chat_with uses the record's own enum. Values from both must land in one
       // flat object.
       auto* r = new meetings_ChatEntity();
       r->set_chat_type(E(e_Chat_chat_type, 1));
       r->set_participant_can_chat_with(E(e_meetings_ChatEntity_participant_can_chat_with, 3));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/Chat/jsonschema/1-1-0",
     R"({"chat_type": "p2p", "participant_can_chat_with": "host_and_co_host"})", true},
    {"ChatEntity own cleared",
     [] {
       // Checks that the record's own fields and those of the mixin are cleared independently.
       auto* r = new meetings_ChatEntity();
       r->set_chat_type(E(e_Chat_chat_type, 1));
       // 5 is stored and then 6, above the range, removes it. chat_type, set through the mixin's
       // enum, must stay.
       r->set_participant_can_chat_with(E(e_meetings_ChatEntity_participant_can_chat_with, 5))
           ->set_participant_can_chat_with(E(e_meetings_ChatEntity_participant_can_chat_with, 6));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/Chat/jsonschema/1-1-0", R"({"chat_type": "p2p"})", true},
    {"BreakoutRoom nullable option",
     [] {
       // Position 4 of assign_option is its null entry, so the key is written with null.
       auto* r = new meetings_BreakoutRoomEntity();
       r->set_assign_option(E(e_meetings_BreakoutRoomEntity_assign_option, 4));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/BreakoutRoom/jsonschema/1-1-0", R"({"assign_option": null})", true},
    {"BreakoutRoom option above null",
     [] {
       // Counterpart of the previous case: 5 is one past the null position, so the key is removed
       // instead of written as null.
       auto* r = new meetings_BreakoutRoomEntity();
       r->set_assign_option(E(e_meetings_BreakoutRoomEntity_assign_option, 1));
       // Makes sure that a text was present, so that the empty result at the end proves a removal.
       EXPECT_EQ(qoro_test::DataOf(r)["assign_option"], "assign_automatically");
       r->set_assign_option(E(e_meetings_BreakoutRoomEntity_assign_option, 5));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/BreakoutRoom/jsonschema/1-1-0", "{}", true},
    {"Language positions",
     [] {
       // Samples the start, an inner position and the end of the language table. 11 gives
       // "reserved", an entry that takes up a position like the others; dropping it would shift
       // each language after it.
       auto* r = new meetings_LanguageEntity();
       r->set_language(E(e_meetings_LanguageEntity_language, 11));
       EXPECT_EQ(qoro_test::DataOf(r)["language"], "reserved");
       r->set_language(E(e_meetings_LanguageEntity_language, 1));
       EXPECT_EQ(qoro_test::DataOf(r)["language"], "english");
       // 48 gives "other" and is the last entry, since 49 clears the field in the next case.
       r->set_language(E(e_meetings_LanguageEntity_language, 48));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/Language/jsonschema/1-0-0", R"({"language": "other"})", true},
    {"Language above range",
     [] {
       // Sets the last position and then the number after it in one chain: 49 must wipe "other",
       // as this vocabulary has no null entry.
       auto* r = new meetings_LanguageEntity();
       r->set_language(E(e_meetings_LanguageEntity_language, 48))->set_language(E(e_meetings_LanguageEntity_language, 49));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/Language/jsonschema/1-0-0", "{}", true},
    {"MeetingPreferences",
     [] {
       // Mixes last texts with null positions: layout 5 and window option 8 are the last texts
       // before their nulls, while panel_type 3 is itself the null.
       auto* r = new meetings_MeetingPreferencesEntity();
       // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit number can hold, so a
       // narrower field would write 0. wallpaper_layout is an integer field too and gets an
       // explicit null here.
       r->set_fullscreen(true)
           ->set_share_screen_video_layout(E(e_meetings_MeetingPreferencesEntity_share_screen_video_layout, 5))
           ->set_panel_type(E(e_meetings_MeetingPreferencesEntity_panel_type, 3))
           ->set_share_screen_video_window_option(E(e_meetings_MeetingPreferencesEntity_share_screen_video_window_option, 8))
           ->set_general_video_layout(E(e_meetings_MeetingPreferencesEntity_general_video_layout, 3))
           ->set_video_transparency(4294967296LL)
           ->set_wallpaper_layout_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/MeetingPreferences/jsonschema/1-0-4",
     R"({"fullscreen": true, "share_screen_video_layout": "content_only", "panel_type": null,
         "share_screen_video_window_option": "hidden", "general_video_layout": "immersive",
         "video_transparency": 4294967296, "wallpaper_layout": null})",
     true},
    {"MeetingPreferences null values and clears",
     [] {
       // Takes the neighbours of the positions above: layout 6 and window option 9 must be null,
       // and panel_type 2 the last text before its null. wallpaper_layout now gets the wide number
       // that video_transparency had before.
       auto* r = new meetings_MeetingPreferencesEntity();
       r->set_share_screen_video_layout(E(e_meetings_MeetingPreferencesEntity_share_screen_video_layout, 6))
           ->set_panel_type(E(e_meetings_MeetingPreferencesEntity_panel_type, 2))
           ->set_share_screen_video_window_option(E(e_meetings_MeetingPreferencesEntity_share_screen_video_window_option, 9))
           ->set_general_video_layout(E(e_meetings_MeetingPreferencesEntity_general_video_layout, 1))
           ->set_wallpaper_layout(4294967296LL);
       // general_video_layout held position 1; 5 is above its range, so its key is missing from
       // the result, while the null positions next to it keep their keys.
       r->set_general_video_layout(E(e_meetings_MeetingPreferencesEntity_general_video_layout, 5));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/MeetingPreferences/jsonschema/1-0-4",
     R"({"share_screen_video_layout": null, "panel_type": "pop_up_window", "share_screen_video_window_option": null,
         "wallpaper_layout": 4294967296})",
     true},
    {"MeetingPreferences negative clears",
     [] {
       // Range checks must hold at the lower end as well. A position is used to look up a text, so
       // -1 has to be caught and treated like a number that is too large.
       auto* r = new meetings_MeetingPreferencesEntity();
       r->set_share_screen_video_layout(E(e_meetings_MeetingPreferencesEntity_share_screen_video_layout, 1))
           ->set_share_screen_video_layout(E(e_meetings_MeetingPreferencesEntity_share_screen_video_layout, -1));
       // 10 lies past the null at 9. The field was never set, so this also shows that clearing an
       // absent value is harmless and writes nothing.
       r->set_share_screen_video_window_option(E(e_meetings_MeetingPreferencesEntity_share_screen_video_window_option, 10));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/MeetingPreferences/jsonschema/1-0-4", "{}", true},
    {"MeetingSettings lists and mixin",
     [] {
       // Brings together a list field, a bool of the record and an enum that belongs to the mixin.
       auto* r = new meetings_MeetingSettingsEntity();
       // Setting the list to null after two appends neither empties it nor adds an element: "c"
       // joins "a" and "b", and the list is written with all three in the order they were
       // appended.
       r->append_available_features_more("a")->append_available_features_more("b")->set_available_features_more_null();
       r->append_available_features_more("c");
       r->set_is_spatial_audio_on(false);
       // The enum type is e_MeetingSettings_meeting_view, without the prefix and suffix of the
       // record's own enums, because the mixin supplies this field.
       r->set_meeting_view(E(e_MeetingSettings_meeting_view, 1));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/MeetingSettings/jsonschema/2-4-1",
     R"({"available_features_more": ["a", "b", "c"], "is_spatial_audio_on": false, "meeting_view": "speaker"})", true},
    {"MeetingSettings text value on a list",
     [] {
       // The one row whose final flag is false. Generic access lets the wrong kind through, and
       // the mismatch shows only once the record is written.
       auto* r = new meetings_MeetingSettingsEntity();
       // The call returns true although studio_effects is a list field and gets plain text. The
       // text does not appear in the JSON, which holds null for that key. A caller therefore
       // cannot take true as proof that the kind was right.
       EXPECT_TRUE(r->setPropertyValue("studio_effects", ZLogValue::String("blur")));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/MeetingSettings/jsonschema/2-4-1", R"({"studio_effects": null})", false},
    {"Wallpaper",
     [] {
       // Checks two fields with nearly the same name, one a number and one a bool, so that a
       // mix-up of their keys would be seen.
       auto* r = new meetings_MeetingWallpaperEntity();
       // The number goes 80, null, 0: the last call counts, and 0 must be written as a number
       // beside the false of background_transparency.
       r->set_fit_mode(E(e_meetings_MeetingWallpaperEntity_fit_mode, 2))
           ->set_background_transparency_value(80)
           ->set_background_transparency_value_null()
           ->set_background_transparency_value(0)
           ->set_background_transparency(false);
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/MeetingWallpaper/jsonschema/1-0-1",
     R"({"fit_mode": "fill", "background_transparency_value": 0, "background_transparency": false})", true},
    {"Wallpaper null fit mode",
     [] {
       // Fit mode 2 is the last text, "fill", so 3 is the null entry and writes the key with null.
       auto* r = new meetings_MeetingWallpaperEntity();
       r->set_fit_mode(E(e_meetings_MeetingWallpaperEntity_fit_mode, 3));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/MeetingWallpaper/jsonschema/1-0-1", R"({"fit_mode": null})", true},
    {"PollsQuizzes",
     [] {
       // The two counts are plain integers and take no part in any vocabulary; polling_type 1
       // checks the first entry.
       auto* r = new meetings_PollsQuizzesEntity();
       r->set_polling_type(E(e_meetings_PollsQuizzesEntity_polling_type, 1))->set_question_number(3)->set_participants(150);
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/PollsQuizzes/jsonschema/1-0-0",
     R"({"polling_type": "regular", "question_number": 3, "participants": 150})", true},
    {"Message own beside mixin",
     [] {
       // message_id is set in its own statement before the chain of flags and counts, and all five
       // values must end up in the same object.
       auto* r = new meetings_MessageEntity();
       r->set_message_id("x");
       // 5000000000 does not fit in 32 bits, so the count must be kept as a 64-bit number.
       // num_reactions at 0 and has_bold at false must still be written.
       r->set_has_gif(true)->set_has_bold(false)->set_num_reactions(0)->set_num_unique_reacts(5000000000LL);
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/Message/jsonschema/1-0-0",
     R"({"message_id": "x", "has_gif": true, "has_bold": false, "num_reactions": 0, "num_unique_reacts": 5000000000})",
     true},
    {"SettingInteract",
     [] {
       // 18 and 2 are the last positions of their vocabularies; the next case shows that 19 and 3
       // clear the fields.
       auto* r = new meetings_SettingInteract();
       r->set_setting_category(E(e_meetings_SettingInteract_setting_category, 18))
           ->set_setting_source(E(e_meetings_SettingInteract_setting_source, 2))
           ->set_prev_val("");
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings/SettingInteract/jsonschema/4-0-1",
     R"({"setting_category": "qoro_apps", "setting_source": "web_settings", "prev_val": ""})", true},
    {"SettingInteract inner position and clears",
     [] {
       // Position 4 samples the inside of the category table, so a shift there is caught even if
       // the last entry still fits.
       auto* r = new meetings_SettingInteract();
       r->set_setting_category(E(e_meetings_SettingInteract_setting_category, 4));
       EXPECT_EQ(qoro_test::DataOf(r)["setting_category"], "background_and_effects");
       // Removes a category that was present and a source that was never set; both must end
       // without a key.
       r->set_setting_category(E(e_meetings_SettingInteract_setting_category, 19))
           ->set_setting_source(E(e_meetings_SettingInteract_setting_source, 3));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings/SettingInteract/jsonschema/4-0-1", "{}", true},
    {"ShareCmd",
     [] {
       // The enum fields of this record end at different numbers: 4 is null for share_sound_mode
       // but still a text for who_can_share_setting, so positions must not be carried from one
       // field to another.
       auto* r = new meetings_ShareCmdEntity();
       // "uninvalid" is the text the vocabulary holds at video_share_fr_cfg 5 and must be written
       // with that spelling.
       r->set_showhide_mainwindow(true)
           ->set_share_pureaudio_mode(E(e_meetings_ShareCmdEntity_share_pureaudio_mode, 2))
           ->set_view_share_mode_null()
           ->set_share_sound_mode(E(e_meetings_ShareCmdEntity_share_sound_mode, 4))
           ->set_who_can_share_setting(E(e_meetings_ShareCmdEntity_who_can_share_setting, 4))
           ->set_video_share_fr_cfg(E(e_meetings_ShareCmdEntity_video_share_fr_cfg, 5));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/ShareCmd/jsonschema/1-0-1",
     R"({"showhide_mainwindow": true, "share_pureaudio_mode": "mono", "view_share_mode": null,
         "share_sound_mode": null, "who_can_share_setting": "multi_share", "video_share_fr_cfg": "uninvalid"})",
     true},
    {"ShareCmd null values",
     [] {
       // Puts -1 into an integer field and invalid positions into enum fields, which must behave
       // differently.
       auto* r = new meetings_ShareCmdEntity();
       // The nulls at 5 and 6 follow the texts at 4 and 5 of the previous case. view_share_mode is
       // a plain integer, so -1 is a value like any other and is written.
       r->set_who_can_share_setting(E(e_meetings_ShareCmdEntity_who_can_share_setting, 5))
           ->set_video_share_fr_cfg(E(e_meetings_ShareCmdEntity_video_share_fr_cfg, 6))
           ->set_view_share_mode(-1);
       // Position 1 stores a text and 0 removes it again. Counting starts at 1, so 0 belongs to no
       // entry and clears the field just as a number above the range does.
       r->set_spotlight_share_type(E(e_meetings_ShareCmdEntity_spotlight_share_type, 1))
           ->set_spotlight_share_type(E(e_meetings_ShareCmdEntity_spotlight_share_type, 0));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/ShareCmd/jsonschema/1-0-1",
     R"({"who_can_share_setting": null, "video_share_fr_cfg": null, "view_share_mode": -1})", true},
    {"ShareConfig",
     [] {
       // limit_your_screen_share_fps takes fractions: 29.97 must not be rounded to a whole number
       // on its way into the JSON.
       auto* r = new meetings_ShareConfigEntity();
       r->set_share_qoro_window(true)
           ->set_share_auto_share_desktop_qy_null()
           ->set_limit_your_screen_share_fps(29.97)
           ->set_screen_capture_mode(E(e_meetings_ShareConfigEntity_screen_capture_mode, 6))
           ->set_auto_video_share_fr(E(e_meetings_ShareConfigEntity_auto_video_share_fr, 5))
           ->set_share_view_wnd_size(E(e_meetings_ShareConfigEntity_share_view_wnd_size, 3));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/ShareConfig/jsonschema/1-0-0",
     R"({"share_qoro_window": true, "share_auto_share_desktop_qy": null, "limit_your_screen_share_fps": 29.97,
         "screen_capture_mode": "adaptive_secure_filter", "auto_video_share_fr": "uninvalid", "share_view_wnd_size": "current"})",
     true},
    {"ShareConfig null values",
     [] {
       // Each enum is moved one step past the last text used above, 6 to 7, 5 to 6 and 3 to 4, and
       // must give null. The frame limit now gets a whole number through the same setter name.
       auto* r = new meetings_ShareConfigEntity();
       r->set_screen_capture_mode(E(e_meetings_ShareConfigEntity_screen_capture_mode, 7))
           ->set_auto_video_share_fr(E(e_meetings_ShareConfigEntity_auto_video_share_fr, 6))
           ->set_share_view_wnd_size(E(e_meetings_ShareConfigEntity_share_view_wnd_size, 4))
           ->set_limit_your_screen_share_fps(30);
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/ShareConfig/jsonschema/1-0-0",
     R"({"screen_capture_mode": null, "auto_video_share_fr": null, "share_view_wnd_size": null,
         "limit_your_screen_share_fps": 30})",
     true},
    {"SharerData",
     [] {
       // presenter_mode_type 5 is a null entry, and window_number accepts the fraction 2.5.
       // video_enabled is set to null and then false, and the false must win.
       auto* r = new meetings_SharerDataEntity();
       r->set_presenter_mode_type(E(e_meetings_SharerDataEntity_presenter_mode_type, 5))
           ->set_share_session_type(E(e_meetings_SharerDataEntity_share_session_type, 22))
           ->set_window_number(2.5)
           ->set_video_enabled_null()
           ->set_video_enabled(false);
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/SharerData/jsonschema/1-0-0",
     R"({"presenter_mode_type": null, "share_session_type": "qoroapps", "window_number": 2.5, "video_enabled": false})",
     true},
    {"SharerData above range",
     [] {
       // Presenter mode has texts, a null and numbers above both, so 7 is used to get past the
       // null at 5.
       auto* r = new meetings_SharerDataEntity();
       r->set_presenter_mode_type(E(e_meetings_SharerDataEntity_presenter_mode_type, 1))
           ->set_share_session_type(E(e_meetings_SharerDataEntity_share_session_type, 1));
       // 7 and 29 must remove the two texts stored at position 1, leaving window_number as the
       // only key.
       r->set_presenter_mode_type(E(e_meetings_SharerDataEntity_presenter_mode_type, 7))
           ->set_share_session_type(E(e_meetings_SharerDataEntity_share_session_type, 29));
       r->set_window_number(2);
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/SharerData/jsonschema/1-0-0", R"({"window_number": 2})", true},
    {"Translation",
     [] {
       // Position 23 checks the inside of the language list of this record, which has an enum type
       // of its own, separate from LanguageEntity.
       auto* r = new meetings_TranslationEntity();
       r->set_changed_language(E(e_meetings_TranslationEntity_changed_language, 23))->set_is_language_changed(false);
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/Translation/jsonschema/1-0-0",
     R"({"changed_language": "turkish", "is_language_changed": false})", true},
    {"UserSetting",
     [] {
       // meeting_view here uses the record's own enum, unlike the field of the same name in
       // MeetingSettingsEntity, whose enum comes from the mixin.
       auto* r = new meetings_UserSettingEntity();
       r->set_meeting_view(E(e_meetings_UserSettingEntity_meeting_view, 4))->set_is_audio_muted(false);
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings.entities/UserSetting/jsonschema/2-0-1",
     R"({"meeting_view": "multi_speaker", "is_audio_muted": false})", true},
    {"WebSettingsUpdate",
     [] {
       // The text "qoro_apps" stands at 5 in this record's category list but at 18 in
       // SettingInteract. The two lists are separate, so a number must be looked up in the list of
       // its own record.
       auto* r = new meetings_WebSettingsUpdate();
       r->set_account_setting_value(E(e_meetings_WebSettingsUpdate_account_setting_value, 3))
           ->set_user_setting_value(E(e_meetings_WebSettingsUpdate_user_setting_value, 3))
           ->set_setting_category(E(e_meetings_WebSettingsUpdate_setting_category, 5))
           ->set_account_setting_locked(false);
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings/WebSettingsUpdate/jsonschema/1-0-1",
     R"({"account_setting_value": "checked", "user_setting_value": "checked", "setting_category": "qoro_apps",
         "account_setting_locked": false})",
     true},
    {"WebSettingsUpdate cleared type",
     [] {
       // Sets setting_type to 1 and then to 5, which is out of range, and expects no key at all.
       auto* r = new meetings_WebSettingsUpdate();
       r->set_setting_type(E(e_meetings_WebSettingsUpdate_setting_type, 1))->set_setting_type(E(e_meetings_WebSettingsUpdate_setting_type, 5));
       return Obj(r);
     },
     "iglu:vnd.qoro.meetings/WebSettingsUpdate/jsonschema/1-0-1", "{}", true},
};

// The last argument supplies the name of each test. GoogleTest needs these names to be unique and
// made of letters, digits and underscores, while the row names contain spaces.
INSTANTIATE_TEST_SUITE_P(Records, MeetingRecordJson, ::testing::ValuesIn(kCases), qoro_test::RecordCaseName);

// A record made by ObjectID with nothing set writes the defaults alone under its own schema and
// answers its own and mixin interface ids; the listed ids give null.
class MeetingRecordIdentity : public ::testing::TestWithParam<qoro_test::IdentityCase> {};

// Works from an ObjectID instead of a class, which covers records that no builder above creates,
// such as Session, Carplay and User.
TEST_P(MeetingRecordIdentity, FreshRecord) { qoro_test::ExpectFreshRecord(GetParam()); }

// A row holds the ObjectID, the schema, the defaults, the record's own interface id, the mixin's
// id or 0, and the ids that must give null. For Chat, 300 makes the record, 436 and 200 must
// answer, and 201 must not. Own ids do not follow the ObjectID by a fixed step: 299 has 431 but
// 300 has 436, so both must be entered by hand. Some refused ids belong to sibling records, as 440
// and 441 do for preferences and settings, which catches swapped ids.
const qoro_test::IdentityCase kIdentities[] = {
    {296, "iglu:vnd.qoro.meetings.entities/BreakoutRoom/jsonschema/1-1-0", "", 433, 0, {313}},
    {297, "iglu:vnd.qoro.meetings.entities/CaptionSettings/jsonschema/1-0-0", "", 434, 0, {}},
    {298, "iglu:vnd.qoro.meetings.entities/Carplay/jsonschema/1-0-0", "", 435, 0, {}},
    {299, "iglu:vnd.qoro.meetings/CarplayInteract/jsonschema/1-0-1", "", 431, 0, {211}},
    {300, "iglu:vnd.qoro.meetings.entities/Chat/jsonschema/1-1-0", "", 436, 200, {201}},
    {301, "iglu:vnd.qoro.meetings/ClientNavigate/jsonschema/4-0-1", "", 432, 0, {}},
    {302, "iglu:vnd.qoro.meetings.entities/Device/jsonschema/3-1-0", "", 437, 202, {203}},
    {303, "iglu:vnd.qoro.meetings/FilePickerInteract/jsonschema/1-0-2", "", 453, 0, {456}},
    {304, "iglu:vnd.qoro.meetings/HometabNavigate/jsonschema/1-0-0", "", 454, 0, {}},
    {305, "iglu:vnd.qoro.meetings.entities/Language/jsonschema/1-0-0", "", 438, 0, {}},
    {306, "iglu:vnd.qoro.meetings.entities/Meeting/jsonschema/5-3-1", "", 439, 211, {202, 213}},
    {307, "iglu:vnd.qoro.meetings/MeetingInteract/jsonschema/2-1-7", "", 455, 0, {456, 458}},
    {308, "iglu:vnd.qoro.meetings/MeetingInteractV2/jsonschema/1-3-8", "", 456, 0, {455, 209}},
    {309, "iglu:vnd.qoro.meetings/MeetingInteraction/jsonschema/1-0-0", "", 457, 0, {456, 458}},
    {310, "iglu:vnd.qoro.meetings/MeetingJoin/jsonschema/3-1-6", "", 458, 0, {456}},
    {311, "iglu:vnd.qoro.meetings.entities/MeetingPreferences/jsonschema/1-0-4", "", 440, 0, {441}},
    {312, "iglu:vnd.qoro.meetings.entities/MeetingSettings/jsonschema/2-4-1", "", 441, 212, {440}},
    {313, "iglu:vnd.qoro.meetings.entities/MeetingWallpaper/jsonschema/1-0-1", "", 442, 0, {472}},
    {314, "iglu:vnd.qoro.meetings.entities/Message/jsonschema/1-0-0", "", 443, 214, {215}},
    {315, "iglu:vnd.qoro.meetings.entities/PollsQuizzes/jsonschema/1-0-0", "", 444, 0, {}},
    {316, "iglu:vnd.qoro.meetings.entities/Product/jsonschema/1-0-0", "", 445, 225, {226}},
    {317, "iglu:vnd.qoro.meetings.entities/Session/jsonschema/1-0-0", "", 446, 0, {}},
    {318, "iglu:vnd.qoro.meetings/SettingInteract/jsonschema/4-0-1", "", 459, 0, {209}},
    {319, "iglu:vnd.qoro.meetings.entities/ShareCmd/jsonschema/1-0-1", "", 447, 0, {448}},
    {320, "iglu:vnd.qoro.meetings.entities/ShareConfig/jsonschema/1-0-0", "", 448, 0, {447}},
    {321, "iglu:vnd.qoro.meetings.entities/SharerData/jsonschema/1-0-0", "", 449, 0, {}},
    {322, "iglu:vnd.qoro.meetings.entities/Translation/jsonschema/1-0-0", "", 450, 0, {}},
    {323, "iglu:vnd.qoro.meetings.entities/User/jsonschema/5-0-0", "", 451, 0, {229}},
    {324, "iglu:vnd.qoro.meetings.entities/UserSetting/jsonschema/2-0-1", "", 452, 0, {}},
    {325, "iglu:vnd.qoro.meetings/WebSettingsUpdate/jsonschema/1-0-1", "", 460, 0, {449}},
};

// Gives the identity rows their own suite, so they are reported apart from the JSON cases although
// both use the prefix Records.
INSTANTIATE_TEST_SUITE_P(Records, MeetingRecordIdentity, ::testing::ValuesIn(kIdentities), qoro_test::IdentityCaseName);

// Type codes by key: number against integer against bool, list fields, and keys the mixin answers.
TEST(MeetingPropertyTypes, ByKey) {
  // Each row names a record by its ObjectID, a key and the type code expected for it. Texts and
  // enums share 1, numbers 2, bools 3 and lists 4. Code 2 does not separate integers from fields
  // that take fractions: view_share_mode and limit_your_screen_share_fps both give it. The key
  // "view_share_mod", one letter short of a real key, gives 0, so keys must match in full.
  const qoro_test::TypeCase rows[] = {
      {311, "video_transparency", 2}, {311, "panel_type", 1},          {311, "fullscreen", 3},
      {311, "sampling_rate", 2},      {311, "green_screen", 0},        {312, "available_features_toolbar", 4},
      {312, "meeting_view", 1},       {312, "is_video_started", 3},    {312, "is_spatial_audio_on", 3},
      {315, "participants", 2},       {315, "polling_id", 1},          {314, "has_paragraph", 3},
      {314, "num_reactions", 2},      {314, "message_id", 1},          {318, "setting_source", 1},
      {318, "prev_val", 1},           {319, "open_close_annoter", 3},  {319, "video_share_fr_cfg", 1},
      {319, "view_share_mode", 2},    {319, "view_share_mod", 0},      {320, "share_is_sidebyside", 3},
      {320, "screen_capture_mode", 1}, {320, "limit_your_screen_share_fps", 2}, {321, "audio_enabled", 3},
      {321, "process_number", 2},     {321, "share_session_type", 1},  {325, "group_setting_locked", 3},
      {325, "setting_type", 1},       {313, "background_transparency_value", 2}, {302, "total_ram_gb", 2},
  };
  for (const qoro_test::TypeCase& row : rows) qoro_test::ExpectPropertyType(row);
}

// Number fields keep the kind of the overload used; integer fields answer 64-bit values.
TEST(MeetingNumberKinds, QueryAnswersTheKindGiven) {
  // The same field is queried after each call, so every check shows what the latest call did to
  // the stored value.
  meetings_ShareConfigEntity config;
  ZLogValue out;
  // A plain int literal picks the 32-bit overload; the LL suffix further down picks the 64-bit
  // one. The value is 30 both times and only the kind differs.
  config.set_limit_your_screen_share_fps(30);
  ASSERT_TRUE(config.queryPropertyValue("limit_your_screen_share_fps", out));
  EXPECT_EQ(out.kind, ZLogValue::kInt32);
  config.set_limit_your_screen_share_fps(30LL);
  ASSERT_TRUE(config.queryPropertyValue("limit_your_screen_share_fps", out));
  EXPECT_EQ(out.kind, ZLogValue::kInt64);
  // Setting null does not erase the stored number: the query still succeeds and gives 24 with its
  // 32-bit kind. Code that needs to know whether null was set cannot learn it from this query.
  config.set_limit_your_screen_share_fps(24)->set_limit_your_screen_share_fps_null();
  ASSERT_TRUE(config.queryPropertyValue("limit_your_screen_share_fps", out));
  EXPECT_EQ(out.kind, ZLogValue::kInt32);
  EXPECT_EQ(out.scalar.i32, 24);

  meetings_SharerDataEntity sharer;
  // A field that was never set answers false, which differs from one that was set and then made
  // null: the next query returns true with 7.
  EXPECT_FALSE(sharer.queryPropertyValue("monitor_number", out));
  sharer.set_monitor_number(7)->set_monitor_number_null();
  ASSERT_TRUE(sharer.queryPropertyValue("monitor_number", out));
  EXPECT_EQ(out.kind, ZLogValue::kInt32);
  EXPECT_EQ(out.scalar.i32, 7);
  // Text is accepted for a number field and the call returns true, yet the data shows null for
  // monitor_number and not "x". List fields treat text the same way in the MeetingSettings case.
  EXPECT_TRUE(sharer.setPropertyValue("monitor_number", ZLogValue::String("x")));
  EXPECT_EQ(qoro_test::DataOf(&sharer)["monitor_number"], Json::Value());

  meetings_ShareCmdEntity cmd;
  // The argument is a plain int, but an integer field stores 64 bits, so the kind is kInt64. The
  // frame limit above kept kInt32 for the same sort of argument.
  cmd.set_view_share_mode(-1);
  ASSERT_TRUE(cmd.queryPropertyValue("view_share_mode", out));
  EXPECT_EQ(out.kind, ZLogValue::kInt64);
  EXPECT_EQ(out.scalar.i64, -1);

  meetings_MessageEntity message;
  // Generic access must lead to the same stored kind as the typed setter, so the 64-bit value 7
  // comes back unchanged.
  EXPECT_TRUE(message.setPropertyValue("num_unique_reacts", ZLogValue::Int64(7)));
  ASSERT_TRUE(message.queryPropertyValue("num_unique_reacts", out));
  EXPECT_EQ(out.kind, ZLogValue::kInt64);
  EXPECT_EQ(out.scalar.i64, 7);
  EXPECT_FALSE(message.queryPropertyValue("has_color", out));
}

// Enum getters keep the number given last; the text overload and generic access store the text alone.
TEST(MeetingGetters, LastNumberGiven) {
  // A fresh record returns 0 from an enum getter. As positions start at 1, 0 can be read as "no
  // number given yet".
  meetings_MeetingInteractV2 v2;
  EXPECT_EQ(v2.get_feature_name(), 0);
  // 662 is out of range and stores no text, but the getter still returns it. The getter reports
  // the last number passed, not whether the field has a value.
  v2.set_event_name(E(e_meetings_MeetingInteractV2_event_name, 662));
  EXPECT_EQ(v2.get_event_name(), 662);

  meetings_ShareCmdEntity cmd;
  // 4 is the null entry of share_sound_mode; the getter returns the number and not a sign of null.
  cmd.set_share_sound_mode(E(e_meetings_ShareCmdEntity_share_sound_mode, 4));
  EXPECT_EQ(cmd.get_share_sound_mode(), 4);
  // The text from position 1 outlives the null call and is still found by the query, as the number
  // 24 was for the frame limit.
  cmd.set_spotlight_share_type(E(e_meetings_ShareCmdEntity_spotlight_share_type, 1))->set_spotlight_share_type_null();
  ZLogValue out;
  ASSERT_TRUE(cmd.queryPropertyValue("spotlight_share_type", out));
  EXPECT_EQ(out.str, "screen_share");
  // After position 1, generic access replaces the text by "host_grab". The getter keeps 1, so
  // number and text can disagree, and the text is what reaches the JSON.
  cmd.set_who_can_share_setting(E(e_meetings_ShareCmdEntity_who_can_share_setting, 1));
  EXPECT_TRUE(cmd.setPropertyValue("who_can_share_setting", ZLogValue::String("host_grab")));
  EXPECT_EQ(cmd.get_who_can_share_setting(), 1);
  EXPECT_EQ(qoro_test::DataOf(&cmd)["who_can_share_setting"], "host_grab");

  meetings_SharerDataEntity sharer;
  // 29 clears the field and the text overload then fills it with "desktop". The getter still gives
  // 29, since text calls leave the number alone.
  sharer.set_share_session_type(E(e_meetings_SharerDataEntity_share_session_type, 29))->set_share_session_type(std::string("desktop"));
  EXPECT_EQ(sharer.get_share_session_type(), 29);
  EXPECT_EQ(qoro_test::DataOf(&sharer)["share_session_type"], "desktop");

  meetings_SettingInteract setting;
  // Repeats the check of generic access on an event record: the text becomes "audio" and the
  // number stays 5.
  setting.set_setting_category(E(e_meetings_SettingInteract_setting_category, 5));
  EXPECT_TRUE(setting.setPropertyValue("setting_category", ZLogValue::String("audio")));
  EXPECT_EQ(setting.get_setting_category(), 5);
  EXPECT_EQ(qoro_test::DataOf(&setting)["setting_category"], "audio");
}

// The list fields of the settings entity: generic and list queries.
TEST(MeetingLists, SettingsEntityLists) {
  meetings_MeetingSettingsEntity settings;
  ZLogValue out;
  // The generic query says false for a list without elements, while the list overload below says
  // true for an equally empty one.
  EXPECT_FALSE(settings.queryPropertyValue("available_features_more", out));
  // The vector starts with an element so that the test can see whether the query clears what the
  // caller passed in.
  std::vector<std::string> texts{"keep"};
  EXPECT_TRUE(settings.queryPropertyValue("available_features_chat", texts));
  EXPECT_EQ(texts, std::vector<std::string>{"keep"});
  // The query adds the field's elements behind those already in the vector, giving "keep", "a",
  // "b". A caller who wants the field alone must pass an empty vector.
  settings.append_available_features_chat("a")->append_available_features_chat("b");
  EXPECT_TRUE(settings.queryPropertyValue("available_features_chat", texts));
  EXPECT_EQ(texts, (std::vector<std::string>{"keep", "a", "b"}));
  // The list overload answers only for list keys. green_screen gives false, and so does
  // meeting_view, although the record knows it as a text field.
  EXPECT_FALSE(settings.queryPropertyValue("green_screen", texts));
  EXPECT_FALSE(settings.queryPropertyValue("meeting_view", texts));
  // Once the list has elements the generic query succeeds too, and returns only the field's two
  // elements without "keep".
  ASSERT_TRUE(settings.queryPropertyValue("available_features_chat", out));
  EXPECT_EQ(out.kind, ZLogValue::kList);
  EXPECT_EQ(out.list.size(), 2u);

  // A list value is the right kind for studio_effects, in contrast to the plain text tried in the
  // table: both elements are written, in order.
  ZLogValue list = ZLogValue::List();
  list.list.push_back(ZLogValue::String("x"));
  list.list.push_back(ZLogValue::String("y"));
  EXPECT_TRUE(settings.setPropertyValue("studio_effects", list));
  // Starts as false so that the check below passes only if DataOf sets it to true.
  bool ok = false;
  EXPECT_EQ(qoro_test::DataOf(&settings, &ok)["studio_effects"], Parse(R"(["x", "y"])"));
  EXPECT_TRUE(ok);

  // The settings entity's mixin view fills the same record.
  static_cast<IQS_MeetingSettings*>(settings.query_interface(212))->set_is_video_started(true);
  // 212 is the mixin id listed for ObjectID 312 in kIdentities. The value was set through that
  // view, so finding it in the record's own data shows that both share one store.
  EXPECT_EQ(qoro_test::DataOf(&settings)["is_video_started"], true);
}

}  // namespace
