// Exact JSON and interface answers of the room-system and workspace records (both room
// generations and the workspace area): the value positions, null values and clearing numbers
// of their enums, the nullable-versus-required fields, integer output and the views each record
// answers. JSON is compared parsed, never as text.

#include <gtest/gtest.h>
#include <json/value.h>

#include <string>

#include "qoro_rooms/qoro_rooms_AppsEntity.h"
#include "qoro_rooms/qoro_rooms_AuthorizationEntity.h"
#include "qoro_rooms/qoro_rooms_CalendarEntity.h"
#include "qoro_rooms/qoro_rooms_CameraEntity.h"
#include "qoro_rooms/qoro_rooms_DisplayEntity.h"
#include "qoro_rooms/qoro_rooms_DisplaysEntity.h"
#include "qoro_rooms/qoro_rooms_HdmiShareSettingsEntity.h"
#include "qoro_rooms/qoro_rooms_MeetingEntity.h"
#include "qoro_rooms/qoro_rooms_MicrophoneEntity.h"
#include "qoro_rooms/qoro_rooms_PhoneEntity.h"
#include "qoro_rooms/qoro_rooms_QyDeviceEntity.h"
#include "qoro_rooms/qoro_rooms_QyInteract.h"
#include "qoro_rooms/qoro_rooms_QyMeetingSettingsEntity.h"
#include "qoro_rooms/qoro_rooms_QyMeetingStatisticsEntity.h"
#include "qoro_rooms/qoro_rooms_ResolutionEntity.h"
#include "qoro_rooms/qoro_rooms_RoomEntity.h"
#include "qoro_rooms/qoro_rooms_SpeakerEntity.h"
#include "qoro_rooms_v2/qoro_rooms_v2_AppsEntity.h"
#include "qoro_rooms_v2/qoro_rooms_v2_CalendarEntity.h"
#include "qoro_rooms_v2/qoro_rooms_v2_CameraEntity.h"
#include "qoro_rooms_v2/qoro_rooms_v2_CameraSettingsEntity.h"
#include "qoro_rooms_v2/qoro_rooms_v2_DisplayEntity.h"
#include "qoro_rooms_v2/qoro_rooms_v2_Interaction.h"
#include "qoro_rooms_v2/qoro_rooms_v2_MeetingEntity.h"
#include "qoro_rooms_v2/qoro_rooms_v2_PhoneEntity.h"
#include "qoro_rooms_v2/qoro_rooms_v2_ProductEntity.h"
#include "qoro_rooms_v2/qoro_rooms_v2_QyDeviceEntity.h"
#include "qoro_rooms_v2/qoro_rooms_v2_QyMeetingSettingsEntity.h"
#include "qoro_rooms_v2/qoro_rooms_v2_RoomEntity.h"
#include "qoro_rooms_v2/qoro_rooms_v2_SpeakerEntity.h"
#include "qoro_rooms_v2/qoro_rooms_v2_UserEntity.h"
#include "qoro_rooms_v2/qoro_rooms_v2_WebviewEntity.h"
#include "qoro_space_v2/qoro_space_v2_FeatureSettingsEntity.h"
#include "qoro_space_v2/qoro_space_v2_QyDeviceEntity.h"
#include "qoro_space_v2/qoro_space_v2_RoomAppEntity.h"
#include "qoro_space_v2/qoro_space_v2_SpaceSearchConditionEntity.h"
#include "record_cases.h"
#include "record_test_util.h"

using namespace QoroSnowplow;

namespace {

using qoro_test::Obj;

constexpr long long kTwoTo40 = 1099511627776LL;

class RoomsJson : public qoro_test::RecordCaseTest {};

TEST_P(RoomsJson, JsonAfterCalls) { qoro_test::ExpectRecordCase(GetParam()); }

const qoro_test::RecordCase kCases[] = {
    // Apps, authorization, calendar.
    {"Apps fresh", [] { return Obj(new qoro_rooms_AppsEntity()); }, "iglu:vnd.qoro.qoro_rooms.entities/Apps/jsonschema/1-0-0",
     "{}"},
    {"AppsV2 null name and empty id",
     [] {
       auto* r = new qoro_rooms_v2_AppsEntity();
       r->set_app_name_null()->set_app_id("");
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms_v2.entities/Apps/jsonschema/1-0-0", R"({"app_name": null, "app_id": ""})"},
    {"Authorization null and true",
     [] {
       auto* r = new qoro_rooms_AuthorizationEntity();
       r->set_is_accessibility_authorized_null()->set_is_screen_recording_authorized(true);
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms.entities/Authorization/jsonschema/1-0-0",
     R"({"is_accessibility_authorized": null, "is_screen_recording_authorized": true})"},
    {"Calendar value 6",
     [] {
       auto* r = new qoro_rooms_CalendarEntity();
       r->set_calendar_type(static_cast<e_qoro_rooms_CalendarEntity_calendar_type>(6));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms.entities/Calendar/jsonschema/1-0-0", R"({"calendar_type": "qoro"})"},
    {"Calendar 8 clears",
     [] {
       auto* r = new qoro_rooms_CalendarEntity();
       r->set_calendar_type(static_cast<e_qoro_rooms_CalendarEntity_calendar_type>(6))
           ->set_calendar_type(static_cast<e_qoro_rooms_CalendarEntity_calendar_type>(8));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms.entities/Calendar/jsonschema/1-0-0", "{}"},
    {"CalendarV2 first",
     [] {
       auto* r = new qoro_rooms_v2_CalendarEntity();
       r->set_calendar_type(static_cast<e_qoro_rooms_v2_CalendarEntity_calendar_type>(1));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms_v2.entities/Calendar/jsonschema/1-0-0", R"({"calendar_type": "none"})"},
    {"CalendarV2 last",
     [] {
       auto* r = new qoro_rooms_v2_CalendarEntity();
       r->set_calendar_type(static_cast<e_qoro_rooms_v2_CalendarEntity_calendar_type>(7));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms_v2.entities/Calendar/jsonschema/1-0-0", R"({"calendar_type": "unknown"})"},
    {"CalendarV2 text outside the table",
     [] {
       auto* r = new qoro_rooms_v2_CalendarEntity();
       r->set_calendar_type(static_cast<e_qoro_rooms_v2_CalendarEntity_calendar_type>(2))->set_calendar_type("");
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms_v2.entities/Calendar/jsonschema/1-0-0", R"({"calendar_type": ""})"},

    // Cameras.
    {"Camera value 5",
     [] {
       auto* r = new qoro_rooms_CameraEntity();
       r->set_camera_mode(static_cast<e_qoro_rooms_CameraEntity_camera_mode>(5))->set_is_main_camera(false);
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms.entities/Camera/jsonschema/1-1-1",
     R"({"camera_mode": "intelligent_director", "is_main_camera": false})"},
    {"Camera null value 7",
     [] {
       auto* r = new qoro_rooms_CameraEntity();
       r->set_camera_mode(static_cast<e_qoro_rooms_CameraEntity_camera_mode>(7))->set_camera_id("c1");
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms.entities/Camera/jsonschema/1-1-1", R"({"camera_mode": null, "camera_id": "c1"})"},
    {"Camera 8 and 0 clear",
     [] {
       auto* r = new qoro_rooms_CameraEntity();
       r->set_camera_mode(static_cast<e_qoro_rooms_CameraEntity_camera_mode>(6))
           ->set_camera_mode(static_cast<e_qoro_rooms_CameraEntity_camera_mode>(8));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms.entities/Camera/jsonschema/1-1-1", "{}"},
    {"CameraV2 text clears null",
     [] {
       auto* r = new qoro_rooms_v2_CameraEntity();
       r->set_camera_mode_null()->set_camera_mode("pan_only");
       r->setPropertyValue("camera_name", ZLogValue(std::string("Front")));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms_v2.entities/Camera/jsonschema/1-0-0", R"({"camera_mode": "pan_only", "camera_name": "Front"})"},
    {"CameraV2 property value clears null",
     [] {
       auto* r = new qoro_rooms_v2_CameraEntity();
       r->set_camera_mode(static_cast<e_qoro_rooms_v2_CameraEntity_camera_mode>(7));
       r->setPropertyValue("camera_mode", ZLogValue(std::string("manual")));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms_v2.entities/Camera/jsonschema/1-0-0", R"({"camera_mode": "manual"})"},
    {"CameraSettingsV2",
     [] {
       auto* r = new qoro_rooms_v2_CameraSettingsEntity();
       r->set_multi_camera_enabled(false)->set_default_camera_mode("auto_framing");
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms_v2.entities/CameraSettings/jsonschema/1-0-0",
     R"({"multi_camera_enabled": false, "default_camera_mode": "auto_framing"})"},

    // Microphones and speakers.
    {"Microphone null then empty id",
     [] {
       auto* r = new qoro_rooms_MicrophoneEntity();
       r->set_mic_id_null()->set_mic_id("")->set_mic_type("usb")->set_is_main_mic_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms.entities/Microphone/jsonschema/1-0-0",
     R"({"mic_id": "", "mic_type": "usb", "is_main_mic": null})"},
    {"SpeakerV2 null then false, pid by name",
     [] {
       auto* r = new qoro_rooms_v2_SpeakerEntity();
       r->set_is_main_speaker_null()->set_is_main_speaker(false)->set_speaker_pid_null();
       r->setPropertyValue("speaker_pid", ZLogValue(std::string("0x1a2b")));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms_v2.entities/Speaker/jsonschema/1-0-0",
     R"({"is_main_speaker": false, "speaker_pid": "0x1a2b"})"},

    // Displays and HDMI share.
    {"Display integers and retina",
     [] {
       auto* r = new qoro_rooms_DisplayEntity();
       r->set_width(kTwoTo40)->set_height(2160)->set_is_retina_null()->set_is_retina(true);
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms.entities/Display/jsonschema/1-0-1",
     R"({"width": 1099511627776, "height": 2160, "is_retina": true})"},
    {"DisplayV2 negative width and null retina",
     [] {
       auto* r = new qoro_rooms_v2_DisplayEntity();
       r->set_width(-1)->set_is_retina_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms_v2.entities/Display/jsonschema/1-0-0", R"({"width": -1, "is_retina": null})"},
    {"Displays zero",
     [] {
       auto* r = new qoro_rooms_DisplaysEntity();
       r->set_number(0);
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms.entities/Displays/jsonschema/1-0-0", R"({"number": 0})"},
    {"HdmiShare one key false",
     [] {
       auto* r = new qoro_rooms_HdmiShareSettingsEntity();
       r->set_start_hdmi_content_share_manually_on_controller(false);
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms.entities/HdmiShareSettings/jsonschema/1-0-0",
     R"({"start_hdmi_content_share_manually_on_controller": false})"},

    // Room and room devices.
    {"Room last types and null os",
     [] {
       auto* r = new qoro_rooms_RoomEntity();
       r->set_room_type(static_cast<e_qoro_rooms_RoomEntity_room_type>(10))
           ->set_compute_device_os(static_cast<e_qoro_rooms_RoomEntity_compute_device_os>(6))
           ->set_user_id_null()
           ->set_user_id("");
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms.entities/Room/jsonschema/1-1-1",
     R"({"room_type": "sqy_hotdesk", "compute_device_os": null, "user_id": ""})"},
    {"Room 11, then 12 and 7 clear",
     [] {
       auto* r = new qoro_rooms_RoomEntity();
       r->set_room_type(static_cast<e_qoro_rooms_RoomEntity_room_type>(11))
           ->set_compute_device_os(static_cast<e_qoro_rooms_RoomEntity_compute_device_os>(3))
           ->set_user_id_null();
       EXPECT_EQ(qoro_test::DataOf(r)["room_type"], "workspace_desk");
       EXPECT_EQ(qoro_test::DataOf(r)["compute_device_os"], "ios");
       r->set_room_type(static_cast<e_qoro_rooms_RoomEntity_room_type>(12))
           ->set_compute_device_os(static_cast<e_qoro_rooms_RoomEntity_compute_device_os>(7));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms.entities/Room/jsonschema/1-1-1", R"({"user_id": null})"},
    {"Room texts unchecked",
     [] {
       auto* r = new qoro_rooms_RoomEntity();
       r->set_room_type(static_cast<e_qoro_rooms_RoomEntity_room_type>(1))->set_compute_device_os("linux");
       r->setPropertyValue("room_type", ZLogValue(std::string("kiosk")));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms.entities/Room/jsonschema/1-1-1", R"({"room_type": "kiosk", "compute_device_os": "linux"})"},
    {"QyDevice own and mixin fields",
     [] {
       auto* r = new qoro_rooms_QyDeviceEntity();
       r->set_device_os(static_cast<e_qoro_rooms_QyDeviceEntity_device_os>(5))->set_device_arch_null();
       static_cast<IQS_QyDevice*>(r)->set_device_type(static_cast<e_QyDevice_device_type>(9))->set_device_id("d-1");
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms.entities/QyDevice/jsonschema/1-1-2",
     R"({"device_os": "web", "device_arch": null, "device_type": "qytv", "device_id": "d-1"})"},
    {"QyDevice os 6 clears, no null value",
     [] {
       auto* r = new qoro_rooms_QyDeviceEntity();
       r->set_device_os(static_cast<e_qoro_rooms_QyDeviceEntity_device_os>(1))
           ->set_device_os(static_cast<e_qoro_rooms_QyDeviceEntity_device_os>(6));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms.entities/QyDevice/jsonschema/1-1-2", "{}"},
    {"QyDeviceV2 mixin null os",
     [] {
       auto* r = new qoro_rooms_v2_QyDeviceEntity();
       r->set_os_name(static_cast<e_QyDeviceV2_os_name>(9))->set_device_type(static_cast<e_QyDeviceV2_device_type>(1));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms_v2.entities/QyDevice/jsonschema/1-0-0", R"({"os_name": null, "device_type": "qy"})"},
    {"RoomV2 shell", [] { return Obj(static_cast<IQS_RoomV2*>(new qoro_rooms_v2_RoomEntity())->set_room_id("r-9")); },
     "iglu:vnd.qoro.qoro_rooms_v2.entities/Room/jsonschema/1-0-0", R"({"room_id": "r-9"})"},
    {"MeetingV2 shell", [] { return Obj(new qoro_rooms_v2_MeetingEntity()); },
     "iglu:vnd.qoro.qoro_rooms_v2.entities/Meeting/jsonschema/1-0-0", "{}"},

    // Phone and webview.
    {"PhoneV2 null and false",
     [] {
       auto* r = new qoro_rooms_v2_PhoneEntity();
       r->set_is_by_qorophone_null()->set_is_by_search(false);
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms_v2.entities/Phone/jsonschema/1-0-0", R"({"is_by_qorophone": null, "is_by_search": false})"},
    {"Phone bool by name clears null",
     [] {
       auto* r = new qoro_rooms_PhoneEntity();
       r->set_is_by_qorophone_null();
       EXPECT_TRUE(r->setPropertyValue("is_by_qorophone", ZLogValue::Bool(true)));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms.entities/Phone/jsonschema/1-0-0", R"({"is_by_qorophone": true})"},
    {"WebviewV2 empty version",
     [] {
       auto* r = new qoro_rooms_v2_WebviewEntity();
       r->set_webview_version("");
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms_v2.entities/Webview/jsonschema/1-0-0", R"({"webview_version": ""})"},

    // Meeting settings and statistics.
    {"MeetingSettings",
     [] {
       auto* r = new qoro_rooms_QyMeetingSettingsEntity();
       r->set_kiosk_meeting_join_type(static_cast<e_qoro_rooms_QyMeetingSettingsEntity_kiosk_meeting_join_type>(2))
           ->set_is_show_full_chat_panel_on_tv_enabled_null()
           ->set_is_show_full_chat_panel_on_tv_enabled(true)
           ->set_is_audio_muted(false)
           ->set_number_of_displays(3);
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms.entities/QyMeetingSettings/jsonschema/1-1-3",
     R"({"kiosk_meeting_join_type": "join_type_video_sdk_meeting", "is_show_full_chat_panel_on_tv_enabled": true,
         "is_audio_muted": false, "number_of_displays": 3})"},
    {"MeetingSettingsV2 3 clears",
     [] {
       auto* r = new qoro_rooms_v2_QyMeetingSettingsEntity();
       r->set_kiosk_meeting_join_type(static_cast<e_qoro_rooms_v2_QyMeetingSettingsEntity_kiosk_meeting_join_type>(1))
           ->set_kiosk_meeting_join_type(static_cast<e_qoro_rooms_v2_QyMeetingSettingsEntity_kiosk_meeting_join_type>(3))
           ->set_is_show_notification_on_tv_enabled_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms_v2.entities/QyMeetingSettings/jsonschema/1-0-0",
     R"({"is_show_notification_on_tv_enabled": null})"},
    {"MeetingStatistics large",
     [] {
       auto* r = new qoro_rooms_QyMeetingStatisticsEntity();
       r->set_max_participants(kTwoTo40);
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms.entities/QyMeetingStatistics/jsonschema/1-0-0", R"({"max_participants": 1099511627776})"},

    // The first-generation interaction event.
    {"QyInteract last entries and null location",
     [] {
       auto* r = new qoro_rooms_QyInteract();
       r->set_feature_name(static_cast<e_qoro_rooms_QyInteract_feature_name>(31))
           ->set_event_location(static_cast<e_qoro_rooms_QyInteract_event_location>(37))
           ->set_event_source(static_cast<e_qoro_rooms_QyInteract_event_source>(14))
           ->set_product_type(static_cast<e_qoro_rooms_QyInteract_product_type>(1))
           ->set_event_type(static_cast<e_qoro_rooms_QyInteract_event_type>(6))
           ->set_event_name(static_cast<e_qoro_rooms_QyInteract_event_name>(113))
           ->set_event_context_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms/QyInteract/jsonschema/1-1-15",
     R"({"feature_name": "application", "event_location": null, "event_source": "contacts_screen",
         "product_type": "qoro_room", "event_type": "external_triggered", "event_name": "meeting_starts_failed",
         "event_context": null})"},
    {"QyInteract middle and first entries",
     [] {
       auto* r = new qoro_rooms_QyInteract();
       r->set_event_name(static_cast<e_qoro_rooms_QyInteract_event_name>(75))
           ->set_event_location(static_cast<e_qoro_rooms_QyInteract_event_location>(36))
           ->set_feature_name(static_cast<e_qoro_rooms_QyInteract_feature_name>(1))
           ->set_event_source(static_cast<e_qoro_rooms_QyInteract_event_source>(1))
           ->set_event_type(static_cast<e_qoro_rooms_QyInteract_event_type>(1));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms/QyInteract/jsonschema/1-1-15",
     R"({"event_name": "device_paired_to_qy", "event_location": "pre_meeting_screen", "feature_name": "mute",
         "event_source": "in_call_screen", "event_type": "screen_displayed"})"},
    {"QyInteract numbers past the end clear",
     [] {
       auto* r = new qoro_rooms_QyInteract();
       r->set_feature_name(static_cast<e_qoro_rooms_QyInteract_feature_name>(2))
           ->set_event_location(static_cast<e_qoro_rooms_QyInteract_event_location>(1))
           ->set_product_type(static_cast<e_qoro_rooms_QyInteract_product_type>(1))
           ->set_event_name(static_cast<e_qoro_rooms_QyInteract_event_name>(1))
           ->set_event_source(static_cast<e_qoro_rooms_QyInteract_event_source>(2))
           ->set_event_type(static_cast<e_qoro_rooms_QyInteract_event_type>(2));
       r->set_feature_name(static_cast<e_qoro_rooms_QyInteract_feature_name>(32))
           ->set_event_location(static_cast<e_qoro_rooms_QyInteract_event_location>(38))
           ->set_product_type(static_cast<e_qoro_rooms_QyInteract_product_type>(2))
           ->set_event_name(static_cast<e_qoro_rooms_QyInteract_event_name>(114))
           ->set_event_source(static_cast<e_qoro_rooms_QyInteract_event_source>(15))
           ->set_event_type(static_cast<e_qoro_rooms_QyInteract_event_type>(7));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms/QyInteract/jsonschema/1-1-15", "{}"},
    {"QyInteract product text unchecked",
     [] {
       auto* r = new qoro_rooms_QyInteract();
       r->set_product_type("qoro_room_kiosk")->set_event_location(static_cast<e_qoro_rooms_QyInteract_event_location>(0));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_rooms/QyInteract/jsonschema/1-1-15", R"({"product_type": "qoro_room_kiosk"})"},
    {"InteractionV2 fresh", [] { return Obj(new qoro_rooms_v2_Interaction()); },
     "iglu:vnd.qoro.qoro_rooms_v2/Interaction/jsonschema/1-0-0", "{}"},

    // Workspace.
    {"FeatureSettings last value",
     [] {
       auto* r = new qoro_space_v2_FeatureSettingsEntity();
       r->set_feature_type(static_cast<e_qoro_space_v2_FeatureSettingsEntity_feature_type>(12))->set_feature_id("f");
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_space_v2.entities/FeatureSettings/jsonschema/1-0-0",
     R"({"feature_type": "delivery_default", "feature_id": "f"})"},
    {"FeatureSettings null value 13",
     [] {
       auto* r = new qoro_space_v2_FeatureSettingsEntity();
       r->set_feature_type(static_cast<e_qoro_space_v2_FeatureSettingsEntity_feature_type>(13));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_space_v2.entities/FeatureSettings/jsonschema/1-0-0", R"({"feature_type": null})"},
    {"FeatureSettings 14 and 0 clear",
     [] {
       auto* r = new qoro_space_v2_FeatureSettingsEntity();
       r->set_feature_type(static_cast<e_qoro_space_v2_FeatureSettingsEntity_feature_type>(1))
           ->set_feature_type(static_cast<e_qoro_space_v2_FeatureSettingsEntity_feature_type>(14));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_space_v2.entities/FeatureSettings/jsonschema/1-0-0", "{}"},
    {"RoomApp null values differ",
     [] {
       auto* r = new qoro_space_v2_RoomAppEntity();
       r->set_share_room_app_type(static_cast<e_qoro_space_v2_RoomAppEntity_share_room_app_type>(3))
           ->set_app_type(static_cast<e_qoro_space_v2_RoomAppEntity_app_type>(3));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_space_v2.entities/RoomApp/jsonschema/1-0-0",
     R"({"share_room_app_type": null, "app_type": "shared_room_app"})"},
    {"RoomApp app type null at 4",
     [] {
       auto* r = new qoro_space_v2_RoomAppEntity();
       r->set_share_room_app_type(static_cast<e_qoro_space_v2_RoomAppEntity_share_room_app_type>(2))
           ->set_app_type(static_cast<e_qoro_space_v2_RoomAppEntity_app_type>(4));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_space_v2.entities/RoomApp/jsonschema/1-0-0",
     R"({"share_room_app_type": "user_app_public", "app_type": null})"},
    {"SpaceSearchCondition fresh", [] { return Obj(new qoro_space_v2_SpaceSearchConditionEntity()); },
     "iglu:vnd.qoro.qoro_space_v2.entities/SpaceSearchCondition/jsonschema/1-0-0", "{}"},
    {"SpaceSearchCondition false, null and bool by name",
     [] {
       auto* r = new qoro_space_v2_SpaceSearchConditionEntity();
       r->set_room_tag(false)->set_search_time_null()->set_visitor_name_null();
       EXPECT_TRUE(r->setPropertyValue("visitor_name", ZLogValue::Bool(true)));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_space_v2.entities/SpaceSearchCondition/jsonschema/1-0-0",
     R"({"room_tag": false, "search_time": null, "visitor_name": true})"},
    {"SpaceQyDevice own and mixin fields",
     [] {
       auto* r = new qoro_space_v2_QyDeviceEntity();
       r->set_browser_null()->set_browser_version("120.0");
       static_cast<IQS_DeviceV2*>(r)->set_os_name(static_cast<e_DeviceV2_os_name>(8));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_space_v2.entities/QyDevice/jsonschema/1-0-0",
     R"({"browser": null, "browser_version": "120.0", "os_name": "web"})"},
};

INSTANTIATE_TEST_SUITE_P(Records, RoomsJson, ::testing::ValuesIn(kCases), qoro_test::RecordCaseName);

// Enum getters report the number last given to the enum setter, also one that cleared the
// field; the string setter and the generic setter leave it alone.
TEST(RoomsGetters, EnumNumberSurvivesClearingAndTexts) {
  qoro_rooms_CalendarEntity cal;
  cal.set_calendar_type(static_cast<e_qoro_rooms_CalendarEntity_calendar_type>(6));
  EXPECT_EQ(cal.get_calendar_type(), 6);
  cal.set_calendar_type(static_cast<e_qoro_rooms_CalendarEntity_calendar_type>(8));
  EXPECT_EQ(cal.get_calendar_type(), 8);
  cal.set_calendar_type("exchange_online");
  EXPECT_EQ(cal.get_calendar_type(), 8);
  EXPECT_EQ(qoro_test::DataOf(&cal)["calendar_type"], "exchange_online");

  qoro_rooms_RoomEntity room;
  room.set_room_type(static_cast<e_qoro_rooms_RoomEntity_room_type>(12));
  EXPECT_EQ(room.get_room_type(), 12);
  room.setPropertyValue("room_type", ZLogValue(std::string("kiosk")));
  EXPECT_EQ(room.get_room_type(), 12);

  qoro_rooms_CameraEntity cam;
  cam.set_camera_mode(static_cast<e_qoro_rooms_CameraEntity_camera_mode>(7))->set_camera_mode("zoom");
  EXPECT_EQ(cam.get_camera_mode(), 7);

  qoro_rooms_v2_QyMeetingSettingsEntity settings;
  settings.set_kiosk_meeting_join_type(static_cast<e_qoro_rooms_v2_QyMeetingSettingsEntity_kiosk_meeting_join_type>(2));
  settings.setPropertyValue("kiosk_meeting_join_type", ZLogValue(std::string("join_type_normal_meeting")));
  EXPECT_EQ(settings.get_kiosk_meeting_join_type(), 2);
  EXPECT_EQ(qoro_test::DataOf(&settings)["kiosk_meeting_join_type"], "join_type_normal_meeting");
}

// Unset fields report nothing by name; null bools keep reporting false through the getter; an
// integer field reports kind 4.
TEST(RoomsByName, UnsetNullAndIntegerValues) {
  qoro_rooms_AuthorizationEntity auth;
  for (const char* key : {"is_screen_recording_authorized", "is_accessibility_authorized", "is_full_disk_access_authorized"}) {
    ZLogValue v;
    EXPECT_FALSE(auth.queryPropertyValue(key, v)) << key;
    EXPECT_EQ(v.kind, ZLogValue::kEmpty) << key;
  }
  EXPECT_FALSE(auth.get_is_screen_recording_authorized());
  auth.set_is_accessibility_authorized_null();
  EXPECT_FALSE(auth.get_is_accessibility_authorized());

  qoro_rooms_DisplayEntity display;
  ZLogValue w;
  EXPECT_FALSE(display.queryPropertyValue("width", w));
  EXPECT_EQ(w.kind, ZLogValue::kEmpty);
  display.set_width(5);
  ASSERT_TRUE(display.queryPropertyValue("width", w));
  EXPECT_EQ(w.kind, ZLogValue::kInt64);
  EXPECT_EQ(w.scalar.i64, 5);

  qoro_rooms_QyMeetingStatisticsEntity stats;
  ZLogValue m;
  EXPECT_FALSE(stats.queryPropertyValue("max_participants", m));
  stats.set_max_participants(12);
  ASSERT_TRUE(stats.queryPropertyValue("max_participants", m));
  EXPECT_EQ(m.kind, ZLogValue::kInt64);
  EXPECT_EQ(m.scalar.i64, 12);

  // A 64-bit value by name on an integer field is written as a JSON integer, exactly.
  qoro_rooms_ResolutionEntity res;
  EXPECT_EQ(res.queryPropertyType("width"), 2);
  EXPECT_TRUE(res.setPropertyValue("width", ZLogValue::Int64(3840)));
  res.set_height(2160);
  Json::Value data = qoro_test::DataOf(&res);
  EXPECT_TRUE(data["width"].isIntegral());
  EXPECT_EQ(data["width"].asInt64(), 3840);
  EXPECT_EQ(data["height"].asInt64(), 2160);
  res.set_width(kTwoTo40);
  EXPECT_EQ(qoro_test::DataOf(&res)["width"].asInt64(), kTwoTo40);
}

// Type codes by key: own fields, mixin fields, keys of the other generation and wrong case.
TEST(RoomsByName, PropertyTypes) {
  const qoro_test::TypeCase cases[] = {
      {625, "app_name", 1},         {626, "is_full_disk_access_authorized", 3},
      {627, "calendar_type", 1},    {628, "camera_mode", 1},
      {628, "is_main_camera", 3},   {628, "Camera_mode", 0},
      {630, "width", 2},            {630, "is_retina", 3},
      {630, "number", 0},           {631, "number", 2},
      {634, "is_main_mic", 3},      {639, "is_main_mic", 0},
      {634, "camera_id", 0},        {633, "meeting_number", 2},
      {653, "meeting_number", 2},   {633, "room_id", 0},
      {657, "room_id", 1},          {657, "sampling_rate", 2},
      {641, "device_type", 1},      {641, "device_arch", 1},
      {642, "sub_feature_name", 0}, {652, "sub_feature_name", 1},
      {642, "product_type", 1},     {652, "product_type", 0},
      {668, "room_type", 3},        {670, "browser", 1},
      {670, "os_name", 1},          {662, "number_of_displays", 2},
  };
  for (const qoro_test::TypeCase& c : cases) qoro_test::ExpectPropertyType(c);
}

// Each record answers -2, -1, its own id and its own mixin's id, and neither the other
// generation's record id nor another mixin's id.
TEST(RoomsViews, IdsAnsweredAndRefused) {
  const qoro_test::ViewIdsCase cases[] = {
      {627, {-2, -1, 763}, {783, 761}},
      {647, {-2, -1, 783}, {763}},
      {628, {764}, {784}},
      {648, {784}, {764}},
      {634, {770}, {789}},
      {654, {789}, {770}},
      {639, {775}, {793}},
      {658, {793}, {775}},
      {630, {766}, {786}},
      {650, {786}, {766}},
      {633, {211, 769}, {213}},
      {653, {213, 788}, {211}},
      {657, {227, 792}, {226, 225}},
      {641, {231, 777}, {232}},
      {661, {232, 796}, {231, 777}},
      {643, {778}, {797}},
      {662, {797}, {778}},
      {642, {780}, {209, 799}},
      {652, {209, 799}, {780, 210}},
      {670, {203, 805}, {231, 232, 202, 209}},
      {665, {209, 806}, {805}},
      {664, {800}, {209, 226}},
      {668, {803}, {209}},
  };
  for (const qoro_test::ViewIdsCase& c : cases) qoro_test::ExpectViewIds(c);
}

// The mixin view and the own view are views of the same record.
TEST(RoomsViews, MixinAndOwnViewsReachTheSameRecord) {
  qoro_rooms_v2_RoomEntity room;
  auto* mixin = static_cast<IQS_RoomV2*>(room.query_interface(227));
  auto* own = static_cast<IQS_qoro_rooms_v2_RoomEntity*>(room.query_interface(792));
  ASSERT_TRUE(mixin && own);
  EXPECT_EQ(mixin, static_cast<IQS_RoomV2*>(&room));
  EXPECT_EQ(own, static_cast<IQS_qoro_rooms_v2_RoomEntity*>(&room));
  mixin->set_room_id("r-1");
  EXPECT_EQ(qoro_test::DataOf(own)["room_id"], "r-1");

  qoro_rooms_v2_Interaction ev;
  EXPECT_EQ(ev.query_interface(209), static_cast<void*>(static_cast<IQS_Interaction*>(&ev)));
  EXPECT_EQ(ev.query_interface(799), static_cast<void*>(static_cast<IQS_qoro_rooms_v2_Interaction*>(&ev)));
}

// The getters of a mixin's fields are plain members that the records built on the mixin inherit.
TEST(RoomsGetters, MixinFieldGettersOnTheRecord) {
  qoro_rooms_v2_RoomEntity room;
  EXPECT_EQ(room.get_room_id(), "");
  EXPECT_EQ(room.get_room_type(), e_RoomV2_room_type_unset);
  room.set_room_id("r-7");
  room.set_room_type(e_RoomV2_room_type_kiosk);
  room.set_compute_device_model("m-1");
  room.set_compute_device_model_null();  // null keeps the stored value
  EXPECT_EQ(room.get_room_id(), "r-7");
  EXPECT_EQ(room.get_room_type(), e_RoomV2_room_type_kiosk);
  EXPECT_EQ(room.get_compute_device_model(), "m-1");

  qoro_rooms_MeetingEntity meeting;
  meeting.set_meeting_number(kTwoTo40);
  EXPECT_EQ(meeting.get_meeting_number(), kTwoTo40);

  qoro_rooms_v2_UserEntity user;
  user.setPropertyValue("user_id", ZLogValue(std::string("u-1")));
  EXPECT_EQ(user.get_user_id(), "u-1");
  EXPECT_EQ(user.get_account_id(), "");

  qoro_rooms_v2_ProductEntity product;
  product.set_client_type(e_ProductV2_client_type_vdi);
  product.set_client_version("6.1.0");
  EXPECT_EQ(product.get_client_type(), e_ProductV2_client_type_vdi);
  EXPECT_EQ(product.get_client_version(), "6.1.0");
}

TEST(RoomsDataType, EventsAndEntities) {
  const std::pair<int, const char*> cases[] = {
      {642, ""}, {652, "interaction"}, {665, "interaction"}, {625, ""}, {657, ""}, {670, ""}, {661, ""},
  };
  for (const auto& c : cases) {
    auto rec = qoro_test::Make(c.first);
    ASSERT_TRUE(rec) << c.first;
    EXPECT_EQ(rec->get_data_type(), c.second) << c.first;
  }
}

}  // namespace
