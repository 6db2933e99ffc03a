// Exact JSON of the phone, phone_v2, search and search_v2 records after given calls: the value
// positions of their enum tables, the null value N+1, the nullable and required fields, number
// kinds, lists, the keys that differ between the two generations (misspellings kept), the views
// that query_interface answers and get_data_type. JSON is compared parsed, never as text.

#include <gtest/gtest.h>
#include <json/value.h>

#include <string>
#include <vector>

#include "core/ZLogValue.h"
#include "phone/phone_ChatEntity.h"
#include "phone/phone_FuncitonCallEntity.h"
#include "phone/phone_PhoneAudioAudioscoreEntity.h"
#include "phone/phone_PhoneAudioControlPipeEntity.h"
#include "phone/phone_PhoneAudioDeviceVolumeEntity.h"
#include "phone/phone_PhoneAudioDeviceinfoEntity.h"
#include "phone/phone_PhoneAudioJitter1Entity.h"
#include "phone/phone_PhoneAudioMcmAudioEntity.h"
#include "phone/phone_PhoneAudioTrace.h"
#include "phone/phone_PhoneAudioUserInEntity.h"
#include "phone/phone_PhoneCallEntity.h"
#include "phone/phone_PhoneInteract.h"
#include "phone/phone_PhoneSdkCallQosEntity.h"
#include "phone/phone_PhoneSdkCallStatEntity.h"
#include "phone/phone_PhoneSdkEntity.h"
#include "phone/phone_PhoneSdkInfoEntity.h"
#include "phone/phone_PhoneSdkTrace.h"
#include "phone_v2/phone_v2_ChatEntity.h"
#include "phone_v2/phone_v2_FunctionCallEntity.h"
#include "phone_v2/phone_v2_Interaction.h"
#include "phone_v2/phone_v2_PhoneAudioAudiodEntity.h"
#include "phone_v2/phone_v2_PhoneAudioAudioscoreEntity.h"
#include "phone_v2/phone_v2_PhoneAudioControlPipeEntity.h"
#include "phone_v2/phone_v2_PhoneAudioDeviceinfoEntity.h"
#include "phone_v2/phone_v2_PhoneAudioJitterEntity.h"
#include "phone_v2/phone_v2_PhoneAudioMcmAudioEntity.h"
#include "phone_v2/phone_v2_PhoneAudioUserInEntity.h"
#include "phone_v2/phone_v2_PhoneCallV2Entity.h"
#include "phone_v2/phone_v2_PhoneSdkCallQosEntity.h"
#include "phone_v2/phone_v2_PhoneSdkInfoEntity.h"
#include "phone_v2/phone_v2_UserEntity.h"
#include "record_cases.h"
#include "record_test_util.h"
#include "search/search_DisplayResult.h"
#include "search/search_PerformResult.h"
#include "search/search_SearchEntity.h"
#include "search/search_SearchInteract.h"
#include "search/search_SearchRequiredEntity.h"
#include "search/search_UserEntity.h"
#include "search_v2/search_v2_DeviceEntity.h"
#include "search_v2/search_v2_Interaction.h"
#include "search_v2/search_v2_SearchEntity.h"
#include "search_v2/search_v2_UserEntity.h"

using namespace QoroSnowplow;

namespace {

using qoro_test::ViewOf;

// ---------------------------------------------------------------------------------------------
// Data objects after given calls.

class PhoneSearchJson : public qoro_test::RecordCaseTest {};

// The body runs once for each entry of kCases. The check itself sits in
// qoro_test::ExpectRecordCase, so a new case needs only a new table row and no new test body.
TEST_P(PhoneSearchJson, DataAfterCalls) { qoro_test::ExpectRecordCase(GetParam()); }

// A row holds the case name, a function that builds the record, the expected schema string or
// nullptr, and the expected JSON. The builder returns an object made with new as a raw
// ISnowplowObject*, so ownership leaves the lambda with the return. Checks inside a builder must
// be EXPECT_ macros: the ASSERT_ ones return without a value and do not compile in a function that
// returns a pointer.
const qoro_test::RecordCase kCases[] = {
    // Audio trace: both enum fields read the one eleven-text table.
    {"PhoneAudioTrace last types",
     [] {
       // Enum positions count from 1, and the setters take the enum type, hence the casts from
       // plain numbers. Position 3 becomes "user_out". The location 1LL << 40 is 1099511627776,
       // too large for 32 bits, so a narrowed field would show up here. The empty
       // client_instance_id must come out as "" and not vanish.
       auto* r = new phone_PhoneAudioTrace();
       r->set_phone_audio_event_type(static_cast<e_phone_PhoneAudioTrace_phone_audio_event_type>(10))
           ->set_event_source(static_cast<e_phone_PhoneAudioTrace_event_source>(3))
           ->set_event_location(1LL << 40)
           ->set_client_instance_id("");
       // The getter hands back the numeric position, not the text, so it is compared with 10
       // directly.
       EXPECT_EQ(r->get_phone_audio_event_type(), 10);
       // A second call replaces the first. The JSON therefore shows the text of position 11,
       // "audiod_all", and position 10 is checked through the getter alone.
       r->set_phone_audio_event_type(static_cast<e_phone_PhoneAudioTrace_phone_audio_event_type>(11));
       EXPECT_EQ(r->get_phone_audio_event_type(), 11);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone/PhoneAudioTrace/jsonschema/1-1-0",
     R"({"phone_audio_event_type": "audiod_all", "event_source": "user_out", "event_location": 1099511627776,
         "client_instance_id": ""})"},
    {"PhoneAudioTrace first, out of range and free text",
     [] {
       // Position 1 gives the first text, "user_in". The source goes through three states: 11 is
       // the last valid position, 12 lies one past the table and removes the value, and the text
       // "jitter2" then puts the key back.
       auto* r = new phone_PhoneAudioTrace();
       r->set_phone_audio_event_type(static_cast<e_phone_PhoneAudioTrace_phone_audio_event_type>(1))
           ->set_event_source(static_cast<e_phone_PhoneAudioTrace_event_source>(11));
       r->set_event_source(static_cast<e_phone_PhoneAudioTrace_event_source>(12));  // no null value: cleared
       // Clearing removes the value from the JSON, yet the getter still reports the number last
       // passed in, here 12. The getter therefore cannot tell whether the field holds a value.
       EXPECT_EQ(r->get_event_source(), 12);
       // The std::string argument selects the overload that takes free text, which stores the
       // words as given without a table position.
       r->set_this_instance("i-1")->set_event_source(std::string("jitter2"));
       // Setting free text does not touch the stored position, so 12 survives although the JSON
       // now says "jitter2".
       EXPECT_EQ(r->get_event_source(), 12);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"phone_audio_event_type": "user_in", "this_instance": "i-1", "event_source": "jitter2"})"},

    // Jitter: strings that look like numbers, int and number lists, and the v2-only key.
    {"PhoneAudioJitter1",
     [] {
       // seq_no_diff is a text field and max_seq_no_diff an integer field, so the same digit must
       // appear once as "3" and once as 3. A conversion in either setter would break the expected
       // JSON.
       auto* r = new phone_PhoneAudioJitter1Entity();
       // The gain list takes a double, an int and a long long in turn, and keeps them in call
       // order as 0.5, 2 and 3.
       r->set_seq_no_diff("3")->set_max_seq_no_diff(3)->append_output_gain(0.5)->append_output_gain(2)->append_output_gain(3LL);
       r->append_packet_delay_ms(20)->append_packet_delay_ms(40)->append_packet_delay_ms(60);
       // The null form works on a list that has had no append: the key is written with null
       // instead of being left out. The loss rate takes a fraction, 0.25.
       r->set_recv_level_history_null()->set_rtcp_last_loss_rate(0.25);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone.entities/PhoneAudioJitter1/jsonschema/1-0-1",
     R"({"seq_no_diff": "3", "max_seq_no_diff": 3, "output_gain": [0.5, 2, 3], "packet_delay_ms": [20, 40, 60],
         "recv_level_history": null, "rtcp_last_loss_rate": 0.25})"},
    {"PhoneAudioJitter v2",
     [] {
       // The opening calls match the first generation's case, so a difference in the result comes
       // from the later lines or from the record itself.
       auto* r = new phone_v2_PhoneAudioJitterEntity();
       r->set_seq_no_diff("3")->set_max_seq_no_diff(3)->append_output_gain(0.5)->append_output_gain(2)->append_output_gain(3LL);
       r->append_packet_delay_ms(20)->append_packet_delay_ms(40)->append_packet_delay_ms(60);
       // The loss rate is given a whole number this time and must stay 5, where the first
       // generation's case used 0.25. One number field has to carry both kinds.
       r->set_recv_level_history_null()->set_rtcp_last_loss_rate(5)->set_jitter_version(2);
       // The null form called after set_seq_no_diff("3") wins, so the JSON has null for that key.
       // A single append still yields a list, [1], and not a bare number.
       r->set_seq_no_diff_null()->append_count_iat_ms(1);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone_v2.entities/PhoneAudioJitter/jsonschema/1-0-0",
     R"({"seq_no_diff": null, "max_seq_no_diff": 3, "output_gain": [0.5, 2, 3], "packet_delay_ms": [20, 40, 60],
         "recv_level_history": null, "rtcp_last_loss_rate": 5, "jitter_version": 2, "count_iat_ms": [1]})"},

    // MCM audio: mixed number list, string list order, 64-bit integer.
    {"PhoneAudioMcmAudio",
     [] {
       // The texts are appended as "b" then "a" and expected in that order, which would fail if
       // the list were sorted. The network list mixes 1.5, 2 and 3 from three argument types.
       auto* r = new phone_PhoneAudioMcmAudioEntity();
       r->append_network(1.5)->append_network(2)->append_network(3LL)->append_speech_r16("b")->append_speech_r16("a");
       // 1LL << 33 is 8589934592, just beyond what 32 bits hold. The one hardware value must be
       // written as [7], a list with one element.
       r->set_ssn_opt(1LL << 33)->append_hardware(7)->set_local_user_index_id("u1");
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone.entities/PhoneAudioMcmAudio/jsonschema/1-0-1",
     R"({"network": [1.5, 2, 3], "speech_r16": ["b", "a"], "ssn_opt": 8589934592, "hardware": [7],
         "local_user_index_id": "u1"})"},
    {"PhoneAudioMcmAudio v2",
     [] {
       // These calls repeat the first generation's case exactly and expect the same data. Only the
       // schema string differs between the two rows, so keep the builders in step when one
       // changes.
       auto* r = new phone_v2_PhoneAudioMcmAudioEntity();
       r->append_network(1.5)->append_network(2)->append_network(3LL)->append_speech_r16("b")->append_speech_r16("a");
       r->set_ssn_opt(1LL << 33)->append_hardware(7)->set_local_user_index_id("u1");
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone_v2.entities/PhoneAudioMcmAudio/jsonschema/1-0-0",
     R"({"network": [1.5, 2, 3], "speech_r16": ["b", "a"], "ssn_opt": 8589934592, "hardware": [7],
         "local_user_index_id": "u1"})"},

    // Audio score: one number field among integers; a kind-0 number is left out.
    {"PhoneAudioAudioscore",
     [] {
       // 4.25 must keep its fraction while its neighbours stay whole numbers. The -1 is passed
       // through unchanged: a negative count is neither clamped to 0 nor treated as missing.
       auto* r = new phone_PhoneAudioAudioscoreEntity();
       r->set_cur_mos_score(4.25)->set_cur_jitter_ms(40)->set_user_index_id("x")->set_max_packets_lost_once(-1);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone.entities/PhoneAudioAudioscore/jsonschema/1-0-0",
     R"({"cur_mos_score": 4.25, "cur_jitter_ms": 40, "user_index_id": "x", "max_packets_lost_once": -1})"},
    {"PhoneAudioAudioscore v2 kind-0 number",
     [] {
       // A default-constructed _NumberValue carries no number. Handing it to the setter must leave
       // cur_mos_score out of the JSON entirely, which differs from the null form, where the key
       // stays with a null value.
       auto* r = new phone_v2_PhoneAudioAudioscoreEntity();
       _NumberValue none;
       r->set_cur_mos_score(none);
       r->set_cur_jitter_ms(40)->set_cur_fec_packets_ratio(2);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone_v2.entities/PhoneAudioAudioscore/jsonschema/1-0-0",
     R"({"cur_jitter_ms": 40, "cur_fec_packets_ratio": 2})", false},

    // Device info: the misspelled "deivce_active"; null forms only in the first generation.
    {"PhoneAudioDeviceinfo",
     [] {
       // error_times is set to 5 and then to null, so the JSON must show null. Two other fields go
       // straight to null with no earlier value, and their keys are written too.
       auto* r = new phone_PhoneAudioDeviceinfoEntity();
       r->set_deivce_active_null()->set_transport_type_null()->set_error_times(5)->set_error_times_null();
       // The null form does not erase the stored number. The getter still returns 5 while the JSON
       // shows null, so code that needs to know about null cannot rely on the getter.
       EXPECT_EQ(r->get_error_times(), 5);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"deivce_active": null, "transport_type": null, "error_times": null})"},
    {"PhoneAudioDeviceinfo v2",
     [] {
       auto* r = new phone_v2_PhoneAudioDeviceinfoEntity();
       // Here the order is reversed: null first, then false. The later value must lift the null,
       // and false must be written as a real value, not dropped as if the field were unset.
       r->set_deivce_active_null()->set_deivce_active(false)->set_transport_type(2)->set_device_type(1);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"deivce_active": false, "transport_type": 2, "device_type": 1})"},
    {"PhoneAudioControlPipe",
     [] {
       auto* r = new phone_PhoneAudioControlPipeEntity();
       // 3LL << 32 is 12884901888. Its low 32 bits are zero, so cutting the value to 32 bits would
       // give 0 and fail clearly.
       r->set_pipe_operation(1)->set_pipe_type(3LL << 32);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone.entities/PhoneAudioControlPipe/jsonschema/1-0-0",
     R"({"pipe_operation": 1, "pipe_type": 12884901888})"},
    {"PhoneAudioControlPipe v2",
     [] {
       auto* r = new phone_v2_PhoneAudioControlPipeEntity();
       // The calls mirror the first generation's case with a small pipe type, 3, and the row
       // mainly pins the schema string and the two key names of this generation.
       r->set_pipe_operation(1)->set_pipe_type(3);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone_v2.entities/PhoneAudioControlPipe/jsonschema/1-0-0",
     R"({"pipe_operation": 1, "pipe_type": 3})"},
    {"PhoneAudioAudiod v2 null success",
     [] {
       auto* r = new phone_v2_PhoneAudioAudiodEntity();
       // A null bool is written as null and is distinct from false. The local time of -7 shows
       // that the field is signed and that negative input is not rejected.
       r->set_success_null()->set_device_guid("g")->set_local_time(-7);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"success": null, "device_guid": "g", "local_time": -7})"},
    {"PhoneAudioDeviceVolume",
     [] {
       auto* r = new phone_PhoneAudioDeviceVolumeEntity();
       // Repeated appends to one field build a single list in call order, [30, 60, 90]; no call
       // replaces what came before it.
       r->append_audio_device_volume_sys(30)->append_audio_device_volume_sys(60)->append_audio_device_volume_sys(90);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"audio_device_volume_sys": [30, 60, 90]})"},
    {"PhoneAudioDeviceVolume non-list value",
     [] {
       auto* r = new phone_PhoneAudioDeviceVolumeEntity();
       // Setting by name returns true because the record has this property, even though a text
       // does not fit a list. The text is not kept: the key is written as null. A true result
       // therefore means the name was found, not that the value was usable.
       EXPECT_TRUE(r->setPropertyValue("audio_device_volume_get", ZLogValue::String("x")));
       // The sibling list is filled in the usual way to show that the unfitting value affected its
       // own key alone.
       r->append_audio_device_volume_set(1);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"audio_device_volume_get": null, "audio_device_volume_set": [1]})", false},
    {"PhoneAudioUserIn",
     [] {
       auto* r = new phone_PhoneAudioUserInEntity();
       // Four edge values in one chain: an empty text, a bool, a negative integer and 1LL << 35,
       // which is 34359738368. Each must appear in the JSON just as given.
       r->set_user_index_id("")->set_is_local(true)->set_codec_type(-3)->set_bit_rate(1LL << 35);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone.entities/PhoneAudioUserIn/jsonschema/1-0-1",
     R"({"user_index_id": "", "is_local": true, "codec_type": -3, "bit_rate": 34359738368})"},
    {"PhoneAudioUserIn v2",
     [] {
       auto* r = new phone_v2_PhoneAudioUserInEntity();
       // Both values are the "empty" ones of their kind, "" and false. They must still be written,
       // since a field that was set counts as present whatever its value.
       r->set_user_index_id("")->set_is_local(false);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone_v2.entities/PhoneAudioUserIn/jsonschema/1-0-0",
     R"({"user_index_id": "", "is_local": false})"},

    // SDK info: nullable integers and bools; the keys each generation spells its own way.
    {"PhoneSdkInfo",
     [] {
       auto* r = new phone_PhoneSdkInfoEntity();
       // false is written for rtcp_mux, while local_capability goes from 7 to null and must end as
       // null. Both fields are nullable, so the row covers a falsy value and a withdrawn one side
       // by side.
       r->set_sip_code(486)->set_rtcp_mux(false)->set_local_capability(7)->set_local_capability_null();
       // The property name must match the record's own spelling letter for letter.
       // "remote_capablity" is accepted here and its 3 reaches the JSON.
       EXPECT_TRUE(r->setPropertyValue("remote_capablity", ZLogValue::Int64(3)));
       // The other spelling is unknown to this generation, so the call returns false and the 4
       // appears nowhere. Correcting the spelling in the record would change the key that is sent
       // and fail both checks.
       EXPECT_FALSE(r->setPropertyValue("remote_capability", ZLogValue::Int64(4)));
       // 65535, the highest port number, must pass unchanged. max_port and is_turn_dtls exist in
       // this generation only, as the type table further down records.
       r->set_max_port(65535)->set_is_turn_dtls_null()->set_trace_log("t");
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone.entities/PhoneSdkInfo/jsonschema/1-1-0",
     R"({"sip_code": 486, "rtcp_mux": false, "local_capability": null, "remote_capablity": 3, "max_port": 65535,
         "is_turn_dtls": null, "trace_log": "t"})"},
    {"PhoneSdkInfo v2",
     [] {
       auto* r = new phone_v2_PhoneSdkInfoEntity();
       // 486 followed by the null form leaves null, the same rule as in the first generation.
       // server_info is a key that the first generation does not have.
       r->set_sip_code(486)->set_sip_code_null()->set_server_info("s");
       // The accepted and refused spellings are swapped against the previous case. Together the
       // two rows stop anyone from sharing one key table between the generations.
       EXPECT_TRUE(r->setPropertyValue("remote_capability", ZLogValue::Int64(3)));
       EXPECT_FALSE(r->setPropertyValue("remote_capablity", ZLogValue::Int64(4)));
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone_v2.entities/PhoneSdkInfo/jsonschema/1-0-1",
     R"({"sip_code": null, "server_info": "s", "remote_capability": 3})"},

    // SDK entity: a nullable enum of three texts, null at 4.
    {"PhoneSdk trace direction",
     [] {
       auto* r = new phone_PhoneSdkEntity();
       // Position 2 is the middle one of the three texts, "rx". The following getter call checks
       // that the position itself is kept as well.
       r->set_trace_direction(static_cast<e_phone_PhoneSdkEntity_trace_direction>(2));
       EXPECT_EQ(r->get_trace_direction(), 2);
       // Null and the empty text stand next to each other on purpose: call_id must be written as
       // null and instance_id as "", and neither key may be dropped.
       r->set_call_id_null()->set_instance_id("");
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone.entities/PhoneSdk/jsonschema/1-0-2",
     R"({"trace_direction": "rx", "call_id": null, "instance_id": ""})"},
    {"PhoneSdk null then first and last",
     [] {
       auto* r = new phone_PhoneSdkEntity();
       // With three texts the null value is 3 + 1 = 4. Passing it writes the key with null,
       // whereas 5 would remove the key, as the next case but one shows.
       r->set_trace_direction(static_cast<e_phone_PhoneSdkEntity_trace_direction>(4));
       EXPECT_EQ(qoro_test::DataOf(r)["trace_direction"], Json::Value());
       // Reading a missing key from a Json::Value also yields null, so the comparison above would
       // pass even if the key were absent. Only isMember proves that the key was written with
       // null.
       EXPECT_TRUE(qoro_test::DataOf(r).isMember("trace_direction"));
       // A valid position set after the null value replaces it: position 1 gives "other".
       r->set_trace_direction(static_cast<e_phone_PhoneSdkEntity_trace_direction>(1));
       r->set_call_id("");
       // A second record checks the last position, "tx", without disturbing the one that is
       // returned. It is not handed to the caller, so it must be deleted here.
       auto* s = new phone_PhoneSdkEntity();
       s->set_trace_direction(static_cast<e_phone_PhoneSdkEntity_trace_direction>(3));
       EXPECT_EQ(qoro_test::DataOf(s)["trace_direction"], "tx");
       delete s;
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"trace_direction": "other", "call_id": ""})"},
    {"PhoneSdk out of range clears",
     [] {
       auto* r = new phone_PhoneSdkEntity();
       // The first call stores a valid text and the second, with 5, lies above the null value 4.
       // That clears the field, so the earlier "other" must not linger in the JSON.
       r->set_trace_direction(static_cast<e_phone_PhoneSdkEntity_trace_direction>(1))
           ->set_trace_direction(static_cast<e_phone_PhoneSdkEntity_trace_direction>(5));
       // As with the audio trace, the getter keeps the last number passed in even though the field
       // no longer has a value.
       EXPECT_EQ(r->get_trace_direction(), 5);
       ZLogValue v;
       // The query by name is the call that does reflect clearing: it returns false because
       // nothing is held. It answers differently for a field set to null, which PhoneInteract
       // checks with event_duration.
       EXPECT_FALSE(r->queryPropertyValue("trace_direction", v));
       r->set_trace_id("t");
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"trace_id": "t"})"},

    // Call quality: nullable numbers, the one required integer.
    {"PhoneSdkCallQos",
     [] {
       auto* r = new phone_PhoneSdkCallQosEntity();
       // The number fields take a fraction, a whole number and a 64-bit value in turn, 1LL << 40
       // being 1099511627776. The round trip time is set to 20 and then withdrawn, so null is what
       // remains.
       r->set_tx_bitrate(64.5)->set_rx_bitrate(64)->set_rx_max_packet_loss(1LL << 40)->set_rtt(20)->set_rtt_null();
       // A count of 0 and an empty network type are real values and must be written, not mistaken
       // for fields that were never set.
       r->set_summary_count(0)->set_network_type("");
       _NumberValue none;
       // An empty number on a nullable field still means "leave out", not "write null".
       // rx_packet_loss is therefore missing from the expected JSON while rtt is there with null.
       r->set_rx_packet_loss(none);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone.entities/PhoneSdkCallQos/jsonschema/1-1-0",
     R"({"tx_bitrate": 64.5, "rx_bitrate": 64, "rx_max_packet_loss": 1099511627776, "rtt": null, "summary_count": 0,
         "network_type": ""})", false},
    {"PhoneSdkCallQos v2",
     [] {
       auto* r = new phone_v2_PhoneSdkCallQosEntity();
       // The same calls as for the first generation must give the same data, which keeps the two
       // generations aligned on the keys they share.
       r->set_tx_bitrate(64.5)->set_rx_bitrate(64)->set_rx_max_packet_loss(1LL << 40)->set_rtt(20)->set_rtt_null();
       r->set_summary_count(0)->set_network_type("");
       // tx_red_pkts is set through its property name to pin that this generation knows the key.
       // The value 9 must then show up among those set by typed setters.
       EXPECT_TRUE(r->setPropertyValue("tx_red_pkts", ZLogValue::Int64(9)));
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone_v2.entities/PhoneSdkCallQos/jsonschema/1-0-1",
     R"({"tx_bitrate": 64.5, "rx_bitrate": 64, "rx_max_packet_loss": 1099511627776, "rtt": null, "summary_count": 0,
         "network_type": "", "tx_red_pkts": 9})"},
    {"PhoneSdkCallStat",
     [] {
       auto* r = new phone_PhoneSdkCallStatEntity();
       // txbytes passes through 2048.5, null and 10. The last call decides, so neither the
       // fraction nor the null may leave a trace.
       r->set_rxpkts(1200)->set_txbytes(2048.5)->set_txbytes_null()->set_txbytes(10);
       // A text sent to a number property returns true since the name exists, but the key stays
       // out of the JSON. Compare the list properties, where the same kind of mismatch writes
       // null.
       EXPECT_TRUE(r->setPropertyValue("txpkts", ZLogValue::String("x")));
       r->set_rxbytes(3LL << 32);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone.entities/PhoneSdkCallStat/jsonschema/1-0-0",
     R"({"rxpkts": 1200, "txbytes": 10, "rxbytes": 12884901888})"},

    // SDK trace event: its two enums reuse the interaction event's tables.
    {"PhoneSdkTrace",
     [] {
       auto* r = new phone_PhoneSdkTrace();
       // Positions 6 and 76 are checked against the texts of the interaction event: 76 is
       // "invite_to_qoro" here and in the PhoneInteract case alike. A change to that shared table
       // must therefore suit both records.
       r->set_event_type(static_cast<e_phone_PhoneSdkTrace_event_type>(6))
           ->set_feature_name(static_cast<e_phone_PhoneSdkTrace_feature_name>(76))
           ->set_client_instance_id("");
       EXPECT_EQ(qoro_test::DataOf(r)["event_type"], "phone_sdk_trace");
       // Moving from 6 to 7 after the JSON was read once shows that reading does not freeze the
       // record; the final data has "phone_audio".
       r->set_event_type(static_cast<e_phone_PhoneSdkTrace_event_type>(7));
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone/PhoneSdkTrace/jsonschema/3-0-0",
     R"({"event_type": "phone_audio", "feature_name": "invite_to_qoro", "client_instance_id": ""})"},
    {"PhoneSdkTrace ends of the feature table",
     [] {
       auto* r = new phone_PhoneSdkTrace();
       // Reading the first and last positions, 1 and 87, guards the table against a text inserted
       // or lost in between, since such a change would shift the end to another text.
       r->set_feature_name(static_cast<e_phone_PhoneSdkTrace_feature_name>(1));
       EXPECT_EQ(qoro_test::DataOf(r)["feature_name"], "history");
       r->set_feature_name(static_cast<e_phone_PhoneSdkTrace_feature_name>(87));
       EXPECT_EQ(qoro_test::DataOf(r)["feature_name"], "phone_setup");
       // Both enums are first given a valid position and then one beyond their tables, 8 for the
       // type and 88 for the feature. There is no null value here, so both keys disappear and an
       // empty object remains.
       r->set_event_type(static_cast<e_phone_PhoneSdkTrace_event_type>(2))
           ->set_event_type(static_cast<e_phone_PhoneSdkTrace_event_type>(8));
       r->set_feature_name(static_cast<e_phone_PhoneSdkTrace_feature_name>(88));
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({})"},

    // Interaction event: long tables, two nullable enums, spellings kept.
    {"PhoneInteract positions",
     [] {
       // Positions deep inside the long tables are used because an entry added, dropped or moved
       // before them would change the text. Misspelled texts such as "qoro_assitant" and
       // "add_as_seperate" are part of the expected data and must not be tidied up.
       auto* r = new phone_PhoneInteract();
       r->set_feature_name(static_cast<e_phone_PhoneInteract_feature_name>(76))
           ->set_event_source(static_cast<e_phone_PhoneInteract_event_source>(12))
           ->set_event_type(static_cast<e_phone_PhoneInteract_event_type>(2))
           ->set_event_name(static_cast<e_phone_PhoneInteract_event_name>(158))
           ->set_event_location(static_cast<e_phone_PhoneInteract_event_location>(65))
           ->set_sub_feature_name(static_cast<e_phone_PhoneInteract_sub_feature_name>(2))
           ->set_product_name(static_cast<e_phone_PhoneInteract_product_name>(1))
           ->set_product_type(static_cast<e_phone_PhoneInteract_product_type>(1))
           ->set_event_duration(1500);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone/PhoneInteract/jsonschema/3-0-0",
     R"({"feature_name": "invite_to_qoro", "event_source": "qoro_assitant", "event_type": "clicked",
         "event_name": "add_as_seperate", "event_location": "unmute", "sub_feature_name": "warm_transfer",
         "product_name": "phone", "product_type": "phone", "event_duration": 1500})"},
    {"PhoneInteract ends, nulls and clears",
     [] {
       auto* r = new phone_PhoneInteract();
       // Three fields use their last text: 87, 16 and 165. Two use the null value right after it:
       // the location has 65 texts, so 66 is null, and the sub feature has 4, so 5 is null. The
       // type ends as free text, and the product name is cleared by 2 because its table holds one
       // text.
       r->set_feature_name(static_cast<e_phone_PhoneInteract_feature_name>(87))
           ->set_event_source(static_cast<e_phone_PhoneInteract_event_source>(16))
           ->set_event_name(static_cast<e_phone_PhoneInteract_event_name>(165))
           ->set_event_location(static_cast<e_phone_PhoneInteract_event_location>(66))
           ->set_sub_feature_name(static_cast<e_phone_PhoneInteract_sub_feature_name>(5))
           ->set_event_type(static_cast<e_phone_PhoneInteract_event_type>(7))
           ->set_event_type(std::string("hovered"))
           ->set_product_name(static_cast<e_phone_PhoneInteract_product_name>(1))
           ->set_product_name(static_cast<e_phone_PhoneInteract_product_name>(2))
           ->set_event_duration(1500)
           ->set_event_duration_null();
       // The three getters return the last position passed in, whether the field is now null,
       // holds free text or has been cleared.
       EXPECT_EQ(r->get_event_location(), 66);
       EXPECT_EQ(r->get_event_type(), 7);
       EXPECT_EQ(r->get_product_name(), 2);
       ZLogValue v;
       // A null field still answers the query by name with true and gives back the older 1500 as a
       // 64-bit integer, although the JSON says null. The null form marks the field and keeps the
       // value beneath, so callers of the query cannot see the null.
       EXPECT_TRUE(r->queryPropertyValue("event_duration", v));
       EXPECT_EQ(v.kind, ZLogValue::kInt64);
       EXPECT_EQ(v.scalar.i64, 1500);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"feature_name": "phone_setup", "event_source": "phone_audio", "event_name": "phone_audio",
         "event_location": null, "sub_feature_name": null, "event_type": "hovered", "event_duration": null})"},
    {"PhoneInteract above the range",
     [] {
       auto* r = new phone_PhoneInteract();
       // Valid first positions are set so that the next step has something to clear. The sub
       // feature uses 4, its last text, which together with null at 5 in the case above fixes the
       // size of that table.
       r->set_feature_name(static_cast<e_phone_PhoneInteract_feature_name>(1))
           ->set_event_location(static_cast<e_phone_PhoneInteract_event_location>(1))
           ->set_event_name(static_cast<e_phone_PhoneInteract_event_name>(1))
           ->set_event_source(static_cast<e_phone_PhoneInteract_event_source>(1))
           ->set_sub_feature_name(static_cast<e_phone_PhoneInteract_sub_feature_name>(4));
       EXPECT_EQ(qoro_test::DataOf(r)["event_location"], "all");
       // Each number is above what its field accepts: 88 against 87 texts, 67 against the null
       // value 66, and 166 against 165 texts. All three keys vanish, and the source and sub
       // feature, not set again, stay as they were.
       r->set_feature_name(static_cast<e_phone_PhoneInteract_feature_name>(88))
           ->set_event_location(static_cast<e_phone_PhoneInteract_event_location>(67))
           ->set_event_name(static_cast<e_phone_PhoneInteract_event_name>(166));
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"event_source": "left_panel", "sub_feature_name": "voicemail_transfer"})"},

    // Users, calls and function calls.
    {"phone_v2 User own and mixin fields",
     [] {
       auto* r = new phone_v2_UserEntity();
       // These two are the record's own fields, one with a value and one null, set through typed
       // setters.
       r->set_extension_type(3)->set_pbx_user_id_null();
       // user_id and site_id come from the mixin and are reached through the record's
       // setPropertyValue, so a lookup by name has to cover the mixin's keys as well as the
       // record's own.
       EXPECT_TRUE(r->setPropertyValue("user_id", ZLogValue::String("u")));
       EXPECT_TRUE(r->setPropertyValue("site_id", ZLogValue::String("s")));
       // A name known neither to the record nor to its mixin must be refused, so the lookup may
       // not end by accepting whatever is left over.
       EXPECT_FALSE(r->setPropertyValue("extension_number", ZLogValue::String("x")));
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone_v2.entities/User/jsonschema/1-1-0",
     R"({"extension_type": 3, "pbx_user_id": null, "user_id": "u", "site_id": "s"})"},
    {"FuncitonCall nullable code",
     [] {
       auto* r = new phone_FuncitonCallEntity();
       // The null is read back before a value is set, which checks both states with one record.
       // The -1 that follows must lift the null and pass through as a negative number.
       r->set_function_code_null();
       EXPECT_TRUE(qoro_test::DataOf(r)["function_code"].isNull());
       r->set_function_code(-1);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone.entities/FuncitonCall/jsonschema/1-0-1", R"({"function_code": -1})"},
    {"FunctionCall v2 empty info",
     [] {
       auto* r = new phone_v2_FunctionCallEntity();
       // An empty text is a value here too: the key is written with "" and the object is not
       // empty.
       r->set_function_info("");
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.phone_v2.entities/FunctionCall/jsonschema/1-0-0", R"({"function_info": ""})"},

    // Search entity: nullable enums whose null values follow the last text.
    {"SearchEntity positions",
     [] {
       auto* r = new search_SearchEntity();
       // Each filter gets a valid position, among them last ones such as 10 for the order, whose
       // null value is 11. The text "onwed_by_anyone" is expected with its odd spelling.
       // has_keyword is false and must still be written.
       r->set_filter_file_type(static_cast<e_search_SearchEntity_filter_file_type>(8))
           ->set_order_by(static_cast<e_search_SearchEntity_order_by>(10))
           ->set_filter_owner_by(static_cast<e_search_SearchEntity_filter_owner_by>(1))
           ->set_filter_date_type(static_cast<e_search_SearchEntity_filter_date_type>(7))
           ->set_filter_channel_type(static_cast<e_search_SearchEntity_filter_channel_type>(5))
           ->set_filter_mention_type(static_cast<e_search_SearchEntity_filter_mention_type>(4))
           ->set_filter_docs_scope(static_cast<e_search_SearchEntity_filter_docs_scope>(2))
           ->set_has_keyword(false);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.search.entities/Search/jsonschema/1-0-2",
     R"({"filter_file_type": "qoro_docs", "order_by": "owner_name_desc", "filter_owner_by": "onwed_by_anyone",
         "filter_date_type": "custom_range", "filter_channel_type": "meeting_chat", "filter_mention_type": "someone",
         "filter_docs_scope": "title_only", "has_keyword": false})"},
    {"SearchEntity null values and clears",
     [] {
       auto* r = new search_SearchEntity();
       // 10, 11 and 3 are the null values of their fields, so those keys appear with null. The
       // time type is set to 2 and then to 4, which is out of range, so its key is gone. The date
       // type ends with the free text "custom" in place of position 2.
       r->set_filter_file_type(static_cast<e_search_SearchEntity_filter_file_type>(10))
           ->set_order_by(static_cast<e_search_SearchEntity_order_by>(11))
           ->set_filter_managed_by(static_cast<e_search_SearchEntity_filter_managed_by>(3))
           ->set_filter_time_type(static_cast<e_search_SearchEntity_filter_time_type>(2))
           ->set_filter_time_type(static_cast<e_search_SearchEntity_filter_time_type>(4))
           ->set_filter_meeting_has(static_cast<e_search_SearchEntity_filter_meeting_has>(3))
           ->set_filter_date_type(static_cast<e_search_SearchEntity_filter_date_type>(2))
           ->set_filter_date_type(std::string("custom"));
       // Free text leaves the position at 2, the same rule as for the event enums.
       EXPECT_EQ(r->get_filter_date_type(), 2);
       // sequence_id belongs to the second generation, so this record must refuse the name.
       EXPECT_FALSE(r->setPropertyValue("sequence_id", ZLogValue::String("s")));
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr,
     R"({"filter_file_type": null, "order_by": null, "filter_managed_by": null, "filter_meeting_has": "recording",
         "filter_date_type": "custom"})"},
    {"SearchEntity v2 shares the tables",
     [] {
       auto* r = new search_v2_SearchEntity();
       // Position 9 gives "ohter_file_types", the last text before the null value 10 used in the
       // case above, and owner position 4 is null. sequence_id, refused by the first generation,
       // has a typed setter here.
       r->set_filter_file_type(static_cast<e_search_v2_SearchEntity_filter_file_type>(9))
           ->set_filter_owner_by(static_cast<e_search_v2_SearchEntity_filter_owner_by>(4))
           ->set_filter_channel_scope(static_cast<e_search_v2_SearchEntity_filter_channel_scope>(1))
           ->set_sequence_id("");
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.search_v2.entities/Search/jsonschema/1-0-0",
     R"({"filter_file_type": "ohter_file_types", "filter_owner_by": null, "filter_channel_scope": "all",
         "sequence_id": ""})"},
    {"SearchRequired empty event id",
     [] {
       auto* r = new search_SearchRequiredEntity();
       // Even with an empty event id the key must be present, so the field is written as "" and
       // not skipped.
       r->set_event_id("");
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.search.entities/SearchRequired/jsonschema/1-1-0", R"({"event_id": ""})"},
    {"search User shell",
     [] {
       auto* r = new search_UserEntity();
       // The value goes in by property name, which the record must accept and write like a field
       // of its own.
       EXPECT_TRUE(r->setPropertyValue("user_id", ZLogValue::String("u")));
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.search.entities/User/jsonschema/1-0-0", R"({"user_id": "u"})"},
    {"search_v2 User shell",
     [] {
       auto* r = new search_v2_UserEntity();
       // The null form alone is enough to make the key appear, with no value set before it.
       r->set_account_id_null();
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.search_v2.entities/User/jsonschema/1-0-0", R"({"account_id": null})"},

    // Search lifecycle events: nullable string lists.
    {"DisplayResult lists",
     [] {
       auto* r = new search_DisplayResult();
       // Two appends followed by the null form must read as null, which the next line checks on
       // the data built at this point.
       r->append_failed_list("a")->append_failed_list("b")->set_failed_list_null();
       EXPECT_TRUE(qoro_test::DataOf(r)["failed_list"].isNull());
       // Appending "c" lifts the null and the list becomes ["a", "b", "c"]. The null form had
       // hidden the first two elements, not deleted them, so a caller wanting a fresh list cannot
       // use it to empty the old one.
       r->append_failed_list("c")->set_session_filter("f")->set_session_filter_null();
       ZLogValue v;
       // For texts as well, the query by name returns the stored "f" with its kind although the
       // JSON shows null for session_filter.
       EXPECT_TRUE(r->queryPropertyValue("session_filter", v));
       EXPECT_EQ(v.kind, ZLogValue::kString);
       EXPECT_EQ(v.str, "f");
       r->set_triggering_number(2)->set_cluster_name("");
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.search/DisplayResult/jsonschema/1-2-1",
     R"({"failed_list": ["a", "b", "c"], "session_filter": null, "triggering_number": 2, "cluster_name": ""})"},
    {"DisplayResult non-list count",
     [] {
       auto* r = new search_DisplayResult();
       // The text "3" is not parsed into a number or wrapped into a list. The call reports true
       // because the name is known, and the key is written as null.
       EXPECT_TRUE(r->setPropertyValue("returned_list_count", ZLogValue::String("3")));
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"returned_list_count": null})", false},
    {"PerformResult",
     [] {
       auto* r = new search_PerformResult();
       // Null is checked first and then replaced by "c2", so the final data shows that the null
       // mark was removed. The document position -1 is passed through without change.
       r->set_cluster_level2_name_null();
       EXPECT_TRUE(qoro_test::DataOf(r)["cluster_level2_name"].isNull());
       r->set_cluster_level2_name("c2")->set_doc_pos(-1);
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.search/PerformResult/jsonschema/1-2-1", R"({"cluster_level2_name": "c2", "doc_pos": -1})"},

    // Search interaction event.
    {"SearchInteract positions",
     [] {
       auto* r = new search_SearchInteract();
       // Each enum field is given a position inside its table, so the expected texts pin the
       // numbering. The location 20 is the last one before its null value 21. The context is set
       // to null and then to "ctx", and the later text must win.
       r->set_event_type(static_cast<e_search_SearchInteract_event_type>(5))
           ->set_product_type(static_cast<e_search_SearchInteract_product_type>(1))
           ->set_event_location(static_cast<e_search_SearchInteract_event_location>(20))
           ->set_feature_name(static_cast<e_search_SearchInteract_feature_name>(2))
           ->set_event_name(static_cast<e_search_SearchInteract_event_name>(3))
           ->set_event_source(static_cast<e_search_SearchInteract_event_source>(2))
           ->set_error_reason_null()
           ->set_event_context_null()
           ->set_event_context("ctx");
       return static_cast<ISnowplowObject*>(r);
     },
     "iglu:vnd.qoro.search/SearchInteract/jsonschema/1-0-0",
     R"({"event_type": "keyboard_typed", "product_type": "global_search", "event_location": "members_tab",
         "feature_name": "trigger_search", "event_name": "trigger_search", "event_source": "chat",
         "error_reason": null, "event_context": "ctx"})"},
    {"SearchInteract ends, null and clears",
     [] {
       auto* r = new search_SearchInteract();
       // The type goes from its last position 5 to 6 and is cleared. The product type has one
       // text, so 2 clears it. Location 21 is null, while 21 for the feature, 68 for the name and
       // 4 for the source give real texts. The same number can thus mean null in one field and a
       // text in another.
       r->set_event_type(static_cast<e_search_SearchInteract_event_type>(5))
           ->set_event_type(static_cast<e_search_SearchInteract_event_type>(6))
           ->set_product_type(static_cast<e_search_SearchInteract_product_type>(2))
           ->set_event_location(static_cast<e_search_SearchInteract_event_location>(21))
           ->set_feature_name(static_cast<e_search_SearchInteract_feature_name>(21))
           ->set_event_name(static_cast<e_search_SearchInteract_event_name>(68))
           ->set_event_source(static_cast<e_search_SearchInteract_event_source>(4));
       EXPECT_EQ(r->get_event_type(), 6);
       // The null value is read here, before the location is cleared below, because the final JSON
       // no longer has that key.
       EXPECT_EQ(qoro_test::DataOf(r)["event_location"], Json::Value());
       EXPECT_EQ(qoro_test::DataOf(r)["event_name"], "view_all_results");
       // 22 is above the null value 21, so the key disappears and the null does not stay behind.
       // The name is cleared by 69 and then filled with free text.
       r->set_event_location(static_cast<e_search_SearchInteract_event_location>(22))
           ->set_event_name(static_cast<e_search_SearchInteract_event_name>(69))
           ->set_event_name(std::string("open_files"));
       // The position stays at 69, the last number given, though the JSON holds "open_files".
       EXPECT_EQ(r->get_event_name(), 69);
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr,
     R"({"feature_name": "one_drive_search", "event_source": "search_app_main_window", "event_name": "open_files"})"},
    {"SearchInteract first location",
     [] {
       auto* r = new search_SearchInteract();
       // A negative position is below the table and must not be used as an index into it. The
       // valid position 1 that follows gives the first text, so the bad call leaves no lasting
       // effect.
       r->set_event_location(static_cast<e_search_SearchInteract_event_location>(-1))
           ->set_event_location(static_cast<e_search_SearchInteract_event_location>(1))
           ->set_feature_name(static_cast<e_search_SearchInteract_feature_name>(1))
           ->set_event_name(static_cast<e_search_SearchInteract_event_name>(1))
           ->set_event_source(static_cast<e_search_SearchInteract_event_source>(1));
       return static_cast<ISnowplowObject*>(r);
     },
     nullptr, R"({"event_location": "global_navigation_bar", "feature_name": "open_global_search_window",
         "event_name": "open_native_global_search_window", "event_source": "global_navigation_bar"})"},
    {"search_v2 Interaction shell",
     [] { return qoro_test::Make(ObjectID_search_v2_Interaction).release(); },
     "iglu:vnd.qoro.search_v2/Interaction/jsonschema/1-0-0", R"({})"},
};

// RecordCaseName supplies the test names. GoogleTest accepts only letters, digits and underscores
// there and stops on duplicates, while the case names above contain spaces and hyphens, so give
// each new row a distinct name.
INSTANTIATE_TEST_SUITE_P(Records, PhoneSearchJson, ::testing::ValuesIn(kCases), qoro_test::RecordCaseName);

// ---------------------------------------------------------------------------------------------
// Property types by name; a name the record does not have is also refused by setPropertyValue.

class PhoneSearchTypes : public ::testing::TestWithParam<qoro_test::TypeCase> {};

// Each row is a test of its own, so a wrong type for one key does not hide the result for the
// next.
TEST_P(PhoneSearchTypes, TypeByName) { qoro_test::ExpectPropertyType(GetParam()); }

// A row gives the record's id, a property name and the expected type number. As the cases above
// show for the same keys, 1 goes with texts and enum fields, 2 with numbers, 3 with bools and 4
// with lists, while 0 means the record does not know the name. Rows with 0 matter as much as the
// rest: they catch a key copied into the wrong generation.
const qoro_test::TypeCase kTypes[] = {
    // The SDK info keys that one generation has and the other has not, or spells otherwise.
    {ObjectID_phone_PhoneSdkInfoEntity, "remote_capablity", 2},
    {ObjectID_phone_PhoneSdkInfoEntity, "remote_capability", 0},
    {ObjectID_phone_PhoneSdkInfoEntity, "max_port", 2},
    {ObjectID_phone_PhoneSdkInfoEntity, "server_info", 0},
    {ObjectID_phone_PhoneSdkInfoEntity, "is_aggressive_mode", 3},
    {ObjectID_phone_v2_PhoneSdkInfoEntity, "remote_capability", 2},
    {ObjectID_phone_v2_PhoneSdkInfoEntity, "remote_capablity", 0},
    {ObjectID_phone_v2_PhoneSdkInfoEntity, "server_info", 1},
    {ObjectID_phone_v2_PhoneSdkInfoEntity, "stun_srv", 0},
    {ObjectID_phone_v2_PhoneSdkInfoEntity, "turn_srv", 0},
    {ObjectID_phone_v2_PhoneSdkInfoEntity, "min_port", 0},
    {ObjectID_phone_v2_PhoneSdkInfoEntity, "max_port", 0},
    {ObjectID_phone_v2_PhoneSdkInfoEntity, "signal_dscp", 0},
    {ObjectID_phone_v2_PhoneSdkInfoEntity, "media_dscp", 0},
    {ObjectID_phone_v2_PhoneSdkInfoEntity, "is_aggressive_mode", 0},
    {ObjectID_phone_v2_PhoneSdkInfoEntity, "is_open_dscp_for_psi", 0},
    {ObjectID_phone_v2_PhoneSdkInfoEntity, "is_turn_dtls", 0},
    {ObjectID_phone_v2_PhoneSdkInfoEntity, "trace_log", 1},
    // Audio entities.
    {ObjectID_phone_PhoneAudioJitter1Entity, "jitter_version", 0},
    {ObjectID_phone_v2_PhoneAudioJitterEntity, "jitter_version", 2},
    {ObjectID_phone_v2_PhoneAudioJitterEntity, "seq_no_diff", 1},
    {ObjectID_phone_v2_PhoneAudioJitterEntity, "rtcp_last_loss_rate", 2},
    {ObjectID_phone_v2_PhoneAudioJitterEntity, "effective_lost_total_decoded_fec_packets", 4},
    {ObjectID_phone_PhoneAudioDeviceinfoEntity, "deivce_active", 3},
    {ObjectID_phone_PhoneAudioDeviceinfoEntity, "device_active", 0},
    {ObjectID_phone_v2_PhoneAudioDeviceinfoEntity, "transport_type", 2},
    {ObjectID_phone_v2_PhoneAudioDeviceVolumeEntity, "audio_device_volume_sys", 4},
    {ObjectID_phone_PhoneAudioDeviceVolumeEntity, "volume", 0},
    {ObjectID_phone_PhoneAudioAudiodEntity, "success", 3},
    {ObjectID_phone_v2_PhoneAudioAudiodEntity, "device_guid", 1},
    {ObjectID_phone_v2_PhoneAudioAudiodEntity, "local_time", 2},
    {ObjectID_phone_v2_PhoneAudioUserInEntity, "codec_type", 2},
    {ObjectID_phone_PhoneAudioUserInEntity, "is_local", 3},
    {ObjectID_phone_v2_PhoneAudioUserOutEntity, "user_index_id", 1},
    {ObjectID_phone_PhoneAudioMcmAudioEntity, "denoise_str", 4},
    {ObjectID_phone_v2_PhoneAudioMcmAudioEntity, "codec_mode", 2},
    {ObjectID_phone_PhoneAudioAudioscoreEntity, "continuou_packets_lost_ratio", 2},
    {ObjectID_phone_PhoneAudioTrace, "phone_audio_event_type", 1},
    {ObjectID_phone_PhoneAudioTrace, "event_location", 2},
    {ObjectID_phone_v2_PhoneAudioInfoEntity, "audio_instance", 1},
    // SDK records.
    {ObjectID_phone_PhoneSdkCallQosEntity, "tx_bitrate", 2},
    {ObjectID_phone_v2_PhoneSdkCallQosEntity, "summary_count", 2},
    {ObjectID_phone_v2_PhoneSdkCallQosEntity, "network_type", 1},
    {ObjectID_phone_PhoneSdkCallQosEntity, "txbytes", 0},
    {ObjectID_phone_PhoneSdkCallStatEntity, "rxpkts", 2},
    {ObjectID_phone_PhoneSdkCallStatEntity, "tx_bitrate", 0},
    {ObjectID_phone_PhoneInteract, "event_duration", 2},
    {ObjectID_phone_PhoneInteract, "event_trace_source", 1},
    {ObjectID_phone_PhoneSdkTrace, "client_instance_id", 1},
    // Users and calls: mixin keys answered by the mixin.
    {ObjectID_phone_v2_UserEntity, "extension_type", 2},
    {ObjectID_phone_v2_UserEntity, "user_id", 1},
    {ObjectID_phone_PhoneCallEntity, "trace_id", 1},
    {ObjectID_phone_v2_PhoneCallV2Entity, "trace_id", 1},
    {ObjectID_phone_PhoneCallEntity, "direction", 1},
    {ObjectID_phone_v2_FunctionCallEntity, "function_info", 1},
    {ObjectID_phone_v2_PushCallLogEntity, "call_id", 0},
    // Search.
    {ObjectID_search_SearchEntity, "sequence_id", 0},
    {ObjectID_search_v2_SearchEntity, "sequence_id", 1},
    {ObjectID_search_SearchEntity, "has_keyword", 3},
    {ObjectID_search_SearchEntity, "order_by", 1},
    {ObjectID_search_DisplayResult, "returned_list_count", 4},
    {ObjectID_search_DisplayResult, "triggering_number", 2},
    {ObjectID_search_DisplayResult, "search_start_time", 1},
    {ObjectID_search_Launch, "prev_triggering_number", 0},
    {ObjectID_search_Close, "prev_triggering_number", 2},
    {ObjectID_search_Initiate, "prev_triggering_number", 2},
    {ObjectID_search_v2_SearchRequiredEntity, "event_id", 0},
    {ObjectID_search_SearchRequiredEntity, "product_name", 1},
};

// No name function is passed, so GoogleTest numbers these tests by their place in the table.
// Inserting a row in the middle renames the ones after it, which matters when a test filter names
// an index.
INSTANTIATE_TEST_SUITE_P(Records, PhoneSearchTypes, ::testing::ValuesIn(kTypes));

// ---------------------------------------------------------------------------------------------
// Views: own id, the mixin's id, and the other generation's mixin id (null).

class PhoneSearchViews : public ::testing::TestWithParam<qoro_test::ViewCase> {};

// The record is created from its object id inside the helper's check, and the answer for one
// interface id is compared with the view the row names.
TEST_P(PhoneSearchViews, QueryInterface) { qoro_test::ExpectView(GetParam()); }

// A row has a label, the record's id, the interface id as a plain number and a ViewOf function for
// the expected interface, or nullptr where the record must not answer. The ids are literals, so
// renumbering an interface fails here. Pairs such as 221 and 222 or 200 and 201 are tried both
// ways round, so neither generation may answer for the other.
const qoro_test::ViewCase kViews[] = {
    {"PhoneInteract own", ObjectID_phone_PhoneInteract, 522, &ViewOf<phone_PhoneInteract, IQS_phone_PhoneInteract>},
    {"PhoneInteract has no Interaction mixin", ObjectID_phone_PhoneInteract, 209, nullptr},
    {"PhoneAudioTrace own", ObjectID_phone_PhoneAudioTrace, 521, &ViewOf<phone_PhoneAudioTrace, IQS_phone_PhoneAudioTrace>},
    {"PhoneSdkTrace own", ObjectID_phone_PhoneSdkTrace, 523, &ViewOf<phone_PhoneSdkTrace, IQS_phone_PhoneSdkTrace>},
    {"PhoneCall mixin", ObjectID_phone_PhoneCallEntity, 221, &ViewOf<phone_PhoneCallEntity, IQS_PhoneCall>},
    {"PhoneCall not V2", ObjectID_phone_PhoneCallEntity, 222, nullptr},
    {"PhoneCallV2 mixin", ObjectID_phone_v2_PhoneCallV2Entity, 222, &ViewOf<phone_v2_PhoneCallV2Entity, IQS_PhoneCallV2>},
    {"PhoneCallV2 not first generation", ObjectID_phone_v2_PhoneCallV2Entity, 221, nullptr},
    {"phone Chat mixin", ObjectID_phone_ChatEntity, 200, &ViewOf<phone_ChatEntity, IQS_Chat>},
    {"phone Chat not V2", ObjectID_phone_ChatEntity, 201, nullptr},
    {"phone_v2 Chat mixin", ObjectID_phone_v2_ChatEntity, 201, &ViewOf<phone_v2_ChatEntity, IQS_ChatV2>},
    {"phone_v2 Chat not first generation", ObjectID_phone_v2_ChatEntity, 200, nullptr},
    {"phone_v2 User own", ObjectID_phone_v2_UserEntity, 546, &ViewOf<phone_v2_UserEntity, IQS_phone_v2_UserEntity>},
    {"phone_v2 User mixin", ObjectID_phone_v2_UserEntity, 230, &ViewOf<phone_v2_UserEntity, IQS_UserV2>},
    {"phone_v2 User not first generation", ObjectID_phone_v2_UserEntity, 229, nullptr},
    {"phone_v2 Interaction own", ObjectID_phone_v2_Interaction, 547, &ViewOf<phone_v2_Interaction, IQS_phone_v2_Interaction>},
    {"phone_v2 Interaction mixin", ObjectID_phone_v2_Interaction, 209, &ViewOf<phone_v2_Interaction, IQS_Interaction>},
    {"phone_v2 Interaction not LogTrace", ObjectID_phone_v2_Interaction, 210, nullptr},
    {"PhoneSdkInfo v2 own", ObjectID_phone_v2_PhoneSdkInfoEntity, 542,
     &ViewOf<phone_v2_PhoneSdkInfoEntity, IQS_phone_v2_PhoneSdkInfoEntity>},
    {"PhoneSdkInfo v2 not the first generation's id", ObjectID_phone_v2_PhoneSdkInfoEntity, 518, nullptr},
    {"search_v2 Device mixin", ObjectID_search_v2_DeviceEntity, 203, &ViewOf<search_v2_DeviceEntity, IQS_DeviceV2>},
    {"search_v2 Device own", ObjectID_search_v2_DeviceEntity, 574, &ViewOf<search_v2_DeviceEntity, IQS_search_v2_DeviceEntity>},
    {"search_v2 Device not first generation", ObjectID_search_v2_DeviceEntity, 202, nullptr},
    {"search_v2 Interaction mixin", ObjectID_search_v2_Interaction, 209, &ViewOf<search_v2_Interaction, IQS_Interaction>},
    {"search_v2 Interaction own", ObjectID_search_v2_Interaction, 579, &ViewOf<search_v2_Interaction, IQS_search_v2_Interaction>},
    {"search_v2 Interaction other id", ObjectID_search_v2_Interaction, 208, nullptr},
    {"search User mixin", ObjectID_search_UserEntity, 229, &ViewOf<search_UserEntity, IQS_User>},
    {"search User not V2", ObjectID_search_UserEntity, 230, nullptr},
    {"SearchInteract own", ObjectID_search_SearchInteract, 573, &ViewOf<search_SearchInteract, IQS_search_SearchInteract>},
    {"DisplayResult own", ObjectID_search_DisplayResult, 564, &ViewOf<search_DisplayResult, IQS_search_DisplayResult>},
};

// The labels in the rows do not become test names because no name function is given; the tests are
// numbered by position here as well.
INSTANTIATE_TEST_SUITE_P(Records, PhoneSearchViews, ::testing::ValuesIn(kViews));

// ---------------------------------------------------------------------------------------------

TEST(PhoneSearchRecords, DataType) {
  // The two Interaction records report "interaction" and the log trace "logging". The product
  // entity and the first generation's event records report an empty text, so code that sorts
  // records by this type has to handle the empty one.
  const struct {
    ObjectID oid;
    const char* type;
  } cases[] = {
      {ObjectID_phone_v2_Interaction, "interaction"}, {ObjectID_phone_v2_LogTrace, "logging"},
      {ObjectID_phone_v2_ProductEntity, ""},          {ObjectID_phone_PhoneInteract, ""},
      {ObjectID_phone_PhoneAudioTrace, ""},           {ObjectID_phone_PhoneSdkTrace, ""},
      {ObjectID_search_v2_Interaction, "interaction"}, {ObjectID_search_SearchInteract, ""},
  };
  for (const auto& c : cases) {
    auto rec = qoro_test::Make(c.oid);
    // ASSERT stops the test when no record was made, because the next line calls through rec. The
    // streamed id tells which row failed, as the loop itself gives no such hint.
    ASSERT_TRUE(rec) << c.oid;
    EXPECT_EQ(rec->get_data_type(), c.type) << c.oid;
  }
}

// The list query appends the texts of string lists and one empty text per number element.
TEST(PhoneSearchRecords, ListQueries) {
  // The vector starts with one text so that the test can tell appending from overwriting.
  search_DisplayResult display;
  std::vector<std::string> texts{"earlier"};
  // A list with no elements still answers true, since the property exists and is a list. Nothing
  // is added, and "earlier" stays.
  EXPECT_TRUE(display.queryPropertyValue("returned_list", texts));
  EXPECT_EQ(texts, std::vector<std::string>{"earlier"});
  display.append_returned_list("r1")->append_returned_list("r2");
  // The same vector is passed again and grows to three texts. Callers that want the list alone
  // must hand in an empty vector.
  EXPECT_TRUE(display.queryPropertyValue("returned_list", texts));
  EXPECT_EQ(texts, (std::vector<std::string>{"earlier", "r1", "r2"}));
  // cluster_name is a single text, and this overload answers only for lists, so it returns false.
  EXPECT_FALSE(display.queryPropertyValue("cluster_name", texts));

  phone_PhoneAudioMcmAudioEntity mcm;
  // Both kinds of list are filled in one record. The numbers 1.5, 2 and 3 come from three argument
  // types and must count as three elements.
  mcm.append_speech_r16("s1")->append_speech_r16("s2")->append_aec(1.5)->append_aec(2)->append_aec(3LL);
  std::vector<std::string> speech, aec;
  EXPECT_TRUE(mcm.queryPropertyValue("speech_r16", speech));
  EXPECT_EQ(speech, (std::vector<std::string>{"s1", "s2"}));
  EXPECT_TRUE(mcm.queryPropertyValue("aec", aec));
  // The size tells how many numbers there are, but the texts carry no digits. Code that needs the
  // numbers has to get them some other way than through this query.
  EXPECT_EQ(aec, (std::vector<std::string>{"", "", ""}));

  phone_v2_PhoneAudioJitterEntity jitter;
  std::vector<std::string> none;
  // An integer list without elements behaves like the empty text list above: the answer is true
  // and the vector stays empty.
  EXPECT_TRUE(jitter.queryPropertyValue("count_iat_ms", none));
  EXPECT_TRUE(none.empty());
  // For this name the list query must answer false, so an empty vector alone does not tell an
  // empty list from a name that is not answered; the return value does.
  EXPECT_FALSE(jitter.queryPropertyValue("rtcp_jitter", none));
}

}  // namespace
