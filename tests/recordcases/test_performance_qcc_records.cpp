// Exact JSON and interface answers of the client-performance, events-product, gallery, IQ,
// video-management, virtual-agent and contact-center records: enum positions (first, last and
// the look-alike pairs of the long tables), null values and clearing numbers, strings that look
// like numbers, number kinds, integers beyond 32 bits and the views each record answers. JSON is
// compared parsed, never as text.

#include <gtest/gtest.h>
#include <json/value.h>

#include <string>
#include <utility>

#include "qoro_events_v2/qoro_events_v2_Interaction.h"
#include "qoro_events_v2/qoro_events_v2_QeEntityEntity.h"
#include "qoro_gallery_v2/qoro_gallery_v2_AppErrorEntity.h"
#include "qoro_gallery_v2/qoro_gallery_v2_AssetsEntity.h"
#include "qoro_gallery_v2/qoro_gallery_v2_DeviceEntity.h"
#include "qoro_gallery_v2/qoro_gallery_v2_MetadataEntity.h"
#include "qoro_gallery_v2/qoro_gallery_v2_MetricsTracking.h"
#include "qoro_iq_v2/qoro_iq_v2_ChatAiEntity.h"
#include "qoro_iq_v2/qoro_iq_v2_ErrorEntity.h"
#include "qoro_performance/qoro_performance_AndroidPageMetricsEntity.h"
#include "qoro_performance/qoro_performance_ClientCrashInfoEntity.h"
#include "qoro_performance/qoro_performance_ClientPerformance.h"
#include "qoro_performance/qoro_performance_DeviceEntity.h"
#include "qoro_performance/qoro_performance_IosMetrickitDataEntity.h"
#include "qoro_performance/qoro_performance_IosPerformance.h"
#include "qoro_performance/qoro_performance_MacLaunchInfoEntity.h"
#include "qoro_performance/qoro_performance_PerformanceEventEntity.h"
#include "qoro_performance/qoro_performance_WinLaunchInfoEntity.h"
#include "qoro_performance/qoro_performance_WinRuntimeApmInfoEntity.h"
#include "qoro_qcc_v2/qoro_qcc_v2_BrowserEntity.h"
#include "qoro_qcc_v2/qoro_qcc_v2_ChatEntity.h"
#include "qoro_qcc_v2/qoro_qcc_v2_CrmEntity.h"
#include "qoro_qcc_v2/qoro_qcc_v2_EngagementEntity.h"
#include "qoro_qcc_v2/qoro_qcc_v2_Interactions.h"
#include "qoro_qcc_v2/qoro_qcc_v2_LegacyQccContentEntity.h"
#include "qoro_qcc_v2/qoro_qcc_v2_LegacyQccLog.h"
#include "qoro_qcc_v2/qoro_qcc_v2_MeetingEntity.h"
#include "qoro_qcc_v2/qoro_qcc_v2_QccLanguageEntity.h"
#include "qoro_qcc_v2/qoro_qcc_v2_QccMmslogTrace.h"
#include "qoro_qcc_v2/qoro_qcc_v2_QccNativeclientMobileEntity.h"
#include "qoro_qcc_v2/qoro_qcc_v2_QccProductEntity.h"
#include "qoro_qcc_v2/qoro_qcc_v2_UserEntity.h"
#include "qoro_video_management_v2/qoro_video_management_v2_RoomEntity.h"
#include "record_cases.h"
#include "record_test_util.h"

using namespace QoroSnowplow;

namespace {

using qoro_test::Obj;


// Empty on purpose: it gives these rows their own suite name, while the base class supplies
// GetParam. One TEST_P body then serves every row of kCases, so a new check of this kind needs a
// row and no code.
class PerformanceQccJson : public qoro_test::RecordCaseTest {};

// Runs once per row. The row carries the builder and all expected answers, so the body only hands
// it to the shared checker.
TEST_P(PerformanceQccJson, JsonAfterCalls) { qoro_test::ExpectRecordCase(GetParam()); }

// A number whose kind is none of int32, int64, double.
_NumberValue NoKind() {
  // Used by two rows below, the only rows whose last field is false. The key holding this number
  // is missing from their expected JSON, while the other keys are still written.
  _NumberValue n;
  // A real payload is set so that the missing kind alone, and not a missing value, explains why
  // the number is dropped.
  n.value.i64 = 42;
  n.kind = 0;
  return n;
}

// A row holds a name, a builder, the expected schema URI, the expected JSON object and a flag that
// is false only for the kindless numbers. Builders return a raw heap pointer: the rows made by
// object id call release(), which gives up ownership, so whoever runs the builder must take it
// over.
const qoro_test::RecordCase kCases[] = {
    // Client performance.
    {"ClientPerformance fresh", [] { return Obj(new qoro_performance_ClientPerformance()); },
     "iglu:vnd.qoro.qoro_performance/ClientPerformance/jsonschema/1-0-5", "{}", true},
    {"ClientPerformance last entries",
     [] {
       // Table positions count from 1, and these are the last ones: 8 writes "crash" and 14 writes
       // "win_runtime_apm_info". Appending a value to either table means adding a new last
       // position here.
       auto* r = new qoro_performance_ClientPerformance();
       // The casts are required: the setter takes an enum or a text, and C++ does not turn a plain
       // int into an enum. Setters return the record pointer, which is what makes the chain work.
       r->set_event_type(static_cast<e_qoro_performance_ClientPerformance_event_type>(8))
           ->set_event_sub_type(static_cast<e_qoro_performance_ClientPerformance_event_sub_type>(14));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_performance/ClientPerformance/jsonschema/1-0-5",
     R"({"event_type": "crash", "event_sub_type": "win_runtime_apm_info"})", true},
    {"ClientPerformance 9 clears, text unchecked",
     [] {
       auto* r = new qoro_performance_ClientPerformance();
       // Position 9 is one past the last event type, so it removes the key that 1 had set instead
       // of keeping the old text or writing null. The text overload then replaces the subtype with
       // exactly the characters given, without a table lookup.
       r->set_event_type(static_cast<e_qoro_performance_ClientPerformance_event_type>(1))
           ->set_event_sub_type(static_cast<e_qoro_performance_ClientPerformance_event_sub_type>(1))
           ->set_event_type(static_cast<e_qoro_performance_ClientPerformance_event_type>(9))
           ->set_event_sub_type("linux_launch_info");
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_performance/ClientPerformance/jsonschema/1-0-5", R"({"event_sub_type": "linux_launch_info"})", true},
    {"PerformanceEvent first entries",
     [] {
       auto* r = new qoro_performance_PerformanceEventEntity();
       // All three tables start at 1, not 0, so 1 must give the first text of each: "performance",
       // "launch" and "ios_launch_metrics".
       r->set_event_location(static_cast<e_qoro_performance_PerformanceEventEntity_event_location>(1))
           ->set_event_type(static_cast<e_qoro_performance_PerformanceEventEntity_event_type>(1))
           ->set_event_sub_type(static_cast<e_qoro_performance_PerformanceEventEntity_event_sub_type>(1));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_performance.entities/PerformanceEvent/jsonschema/1-0-0",
     R"({"event_location": "performance", "event_type": "launch", "event_sub_type": "ios_launch_metrics"})", true},
    {"PerformanceEvent one-value enum 2 clears",
     [] {
       auto* r = new qoro_performance_PerformanceEventEntity();
       // The location table holds a single text, so 2 is already past its end and erases
       // "performance". The subtype is set afterwards to show that clearing one key leaves the
       // record usable.
       r->set_event_location(static_cast<e_qoro_performance_PerformanceEventEntity_event_location>(1))
           ->set_event_location(static_cast<e_qoro_performance_PerformanceEventEntity_event_location>(2))
           ->set_event_sub_type(static_cast<e_qoro_performance_PerformanceEventEntity_event_sub_type>(14));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_performance.entities/PerformanceEvent/jsonschema/1-0-0",
     R"({"event_sub_type": "win_runtime_apm_info"})", true},
    {"ClientCrashInfo counts are strings",
     [] {
       auto* r = new qoro_performance_ClientCrashInfoEntity();
       // These counts are text fields, so "3" and "0" must stay quoted in the JSON. A text given
       // after null replaces the null, and a field left at null is written as null instead of
       // being omitted.
       r->set_reported_count_null()->set_reported_count("3")->set_safe_cushion_count_null()->set_crash_count("0");
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_performance.entities/ClientCrashInfo/jsonschema/1-0-2",
     R"({"reported_count": "3", "safe_cushion_count": null, "crash_count": "0"})", true},
    {"Device large integer and mixin",
     [] {
       auto* r = new qoro_performance_DeviceEntity();
       // 8589934592 is 2 to the power 33, so the field has to keep 64 bits all the way into the
       // JSON.
       r->set_total_ram_gb(8589934592LL)->set_gpu_model_null();
       // The cast goes through the mixin base of the same object. Its os_name lands beside the
       // record's own keys in one flat JSON object, with no nesting.
       static_cast<IQS_Device*>(r)->set_os_name(static_cast<e_Device_os_name>(8));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_performance.entities/Device/jsonschema/1-0-1",
     R"({"total_ram_gb": 8589934592, "gpu_model": null, "os_name": "web"})", true},
    {"Device null integer",
     [] {
       auto* r = new qoro_performance_DeviceEntity();
       // Null replaces the number 16 but keeps the key. This differs from a field never set, whose
       // key does not appear at all.
       r->set_total_ram_gb(16)->set_total_ram_gb_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_performance.entities/Device/jsonschema/1-0-1", R"({"total_ram_gb": null})", true},
    {"AndroidPageMetrics strings",
     [] {
       auto* r = new qoro_performance_AndroidPageMetricsEntity();
       // The frame rate is text and keeps its quotes. Setting page_id twice leaves one key with
       // the later value, "p2".
       r->set_page_avg_fps("59.8")->set_page_max_fds("")->set_page_id("p1")->set_page_id("p2");
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_performance.entities/AndroidPageMetrics/jsonschema/1-0-0",
     R"({"page_avg_fps": "59.8", "page_max_fds": "", "page_id": "p2"})", true},
    {"IosPerformance",
     [] {
       auto* r = new qoro_performance_IosPerformance();
       r->set_error_reason("watchdog");
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_performance/IosPerformance/jsonschema/1-0-0", R"({"error_reason": "watchdog"})", true},
    {"IosMetrickitData last type and int",
     [] {
       auto* r = new qoro_performance_IosMetrickitDataEntity();
       // Position 12 is the last metric type. The int overload of set_metric_value must write 3 as
       // a JSON integer.
       r->set_metric_type(static_cast<e_qoro_performance_IosMetrickitDataEntity_metric_type>(12))->set_metric_value(3);
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_performance.entities/IosMetrickitData/jsonschema/1-0-0",
     R"({"metric_type": "application_exit_metrics", "metric_value": 3})", true},
    {"IosMetrickitData 13 clears, 64-bit value",
     [] {
       auto* r = new qoro_performance_IosMetrickitDataEntity();
       // Position 13 clears what 1 had set. The value goes from 2.5 to 4294967296, which is 2 to
       // the power 32: its low 32 bits are all zero, so a cut to 32 bits would show up as 0.
       r->set_metric_type(static_cast<e_qoro_performance_IosMetrickitDataEntity_metric_type>(1))
           ->set_metric_type(static_cast<e_qoro_performance_IosMetrickitDataEntity_metric_type>(13))
           ->set_metric_value(2.5)
           ->set_metric_value(4294967296LL);
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_performance.entities/IosMetrickitData/jsonschema/1-0-0", R"({"metric_value": 4294967296})", true},
    {"IosMetrickitData number without kind",
     [] {
       auto* r = new qoro_performance_IosMetrickitDataEntity();
       _NumberValue n = NoKind();
       // The two other fields are set so the row can show that a number that cannot be written
       // costs only its own key: name and type still appear.
       r->set_metric_name("cpu")->set_metric_type(static_cast<e_qoro_performance_IosMetrickitDataEntity_metric_type>(3));
       r->set_metric_value(n);
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_performance.entities/IosMetrickitData/jsonschema/1-0-0",
     R"({"metric_name": "cpu", "metric_type": "cpu_metrics"})", false},
    {"IosMetrickitData by name",
     [] {
       auto* r = new qoro_performance_IosMetrickitDataEntity();
       // Setting by name returns true for both calls because the record knows the key. The number
       // comes second, and the JSON must hold the numeric 0.75, not the quoted text. These checks
       // are EXPECT because ASSERT returns without a value and cannot be used in a lambda that
       // returns a record.
       EXPECT_TRUE(r->setPropertyValue("metric_value", ZLogValue(std::string("0.75"))));
       EXPECT_TRUE(r->setPropertyValue("metric_value", ZLogValue::Double(0.75)));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_performance.entities/IosMetrickitData/jsonschema/1-0-0", R"({"metric_value": 0.75})", true},
    {"WinLaunchInfo double then int",
     [] {
       auto* r = new qoro_performance_WinLaunchInfoEntity();
       // The argument's C++ type picks the overload, so the second call must replace the kind as
       // well as the value. The result is the integer 3, with nothing left of the double 2.5.
       r->set_launch_total_time(2.5)->set_launch_total_time(3);
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_performance.entities/WinLaunchInfo/jsonschema/1-0-0", R"({"launch_total_time": 3})", true},
    {"WinLaunchInfo beyond 32 bits",
     [] {
       auto* r = new qoro_performance_WinLaunchInfoEntity();
       // 6000000000 does not fit in 32 bits; cut down it would become 1705032704. Starting from a
       // double also checks that the switch to a 64-bit integer is complete.
       r->set_launch_total_time(1500.5)->set_launch_total_time(6000000000LL);
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_performance.entities/WinLaunchInfo/jsonschema/1-0-0",
     R"({"launch_total_time": 6000000000})", true},
    {"MacLaunchInfo string time",
     [] {
       auto* r = new qoro_performance_MacLaunchInfoEntity();
       // The Windows record above has the same key as a number, but here it is a text field. The
       // expected "1500" is therefore quoted, and the two records cannot share a parser for this
       // key.
       r->set_launch_total_time("1500");
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_performance.entities/MacLaunchInfo/jsonschema/1-0-0", R"({"launch_total_time": "1500"})", true},
    {"WinRuntimeApm cpu without kind",
     [] {
       auto* r = new qoro_performance_WinRuntimeApmInfoEntity();
       _NumberValue n = NoKind();
       // The kindless number goes into the CPU field while the memory field gets a proper one, so
       // the expected JSON holds the memory key alone.
       r->set_win_client_cpu_usage(n);
       EXPECT_TRUE(r->setPropertyValue("win_client_memory_usage", ZLogValue::Int32(512)));
       // A true result means the key is known, not that the value was taken. The text "1024"
       // leaves the number field as it was, so the JSON still shows 512.
       EXPECT_TRUE(r->setPropertyValue("win_client_memory_usage", ZLogValue(std::string("1024"))));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_performance.entities/WinRuntimeApmInfo/jsonschema/1-0-0", R"({"win_client_memory_usage": 512})",
     false},

    // Events product.
    {"QeEntity fresh",
     [] {
       auto* r = new qoro_events_v2_QeEntityEntity();
       // The record does not know event_name, so the call must return false and leave the JSON
       // object without keys.
       EXPECT_FALSE(r->setPropertyValue("event_name", ZLogValue(std::string("x"))));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_events_v2.entities/QeEntity/jsonschema/1-0-0", "{}", true},
    {"EventsInteraction fresh", [] { return Obj(new qoro_events_v2_Interaction()); },
     "iglu:vnd.qoro.qoro_events_v2/Interaction/jsonschema/1-0-0", "{}", true},

    // Gallery.
    {"AppError one-value nullable",
     [] {
       auto* r = new qoro_gallery_v2_AppErrorEntity();
       // Position 1 is the only text of this table, "unknown". That is an ordinary value and is
       // written as text, unlike the null given to log_error.
       r->set_log_reason(static_cast<e_qoro_gallery_v2_AppErrorEntity_log_reason>(1))->set_log_error_null();
       static_cast<IQS_AppErrorV2*>(r)->set_exception_name("NullPointer");
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_gallery_v2.entities/AppError/jsonschema/1-0-0",
     R"({"log_reason": "unknown", "log_error": null, "exception_name": "NullPointer"})", true},
    {"AppError null at 2",
     [] {
       auto* r = new qoro_gallery_v2_AppErrorEntity();
       // Position 2, right after the single text, stands for an explicit null: the key stays and
       // its value is null.
       r->set_log_reason(static_cast<e_qoro_gallery_v2_AppErrorEntity_log_reason>(2));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_gallery_v2.entities/AppError/jsonschema/1-0-0", R"({"log_reason": null})", true},
    {"AppError 3 clears",
     [] {
       auto* r = new qoro_gallery_v2_AppErrorEntity();
       // With one text at 1 and null at 2, position 3 is the first that clears. Setting 1
       // beforehand proves that the key is removed and not merely never written.
       r->set_log_reason(static_cast<e_qoro_gallery_v2_AppErrorEntity_log_reason>(1))
           ->set_log_reason(static_cast<e_qoro_gallery_v2_AppErrorEntity_log_reason>(3));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_gallery_v2.entities/AppError/jsonschema/1-0-0", "{}", true},
    {"Assets and metadata na at 3",
     [] {
       auto* r = new qoro_gallery_v2_AssetsEntity();
       r->set_assets_type(static_cast<e_qoro_gallery_v2_AssetsEntity_assets_type>(3));
       // A builder can return only one record, so the metadata record is checked on the spot. Both
       // tables have "na" at position 3.
       auto* m = new qoro_gallery_v2_MetadataEntity();
       m->set_metadata_type(static_cast<e_qoro_gallery_v2_MetadataEntity_metadata_type>(3));
       EXPECT_EQ(qoro_test::DataOf(m)["metadata_type"], "na");
       // This record is not handed on, so it must be freed here. The check above it is an EXPECT,
       // which lets execution reach the delete even when it fails.
       delete m;
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_gallery_v2.entities/Assets/jsonschema/1-0-0", R"({"assets_type": "na"})", true},
    {"Assets 4 clears, text unchecked",
     [] {
       auto* r = new qoro_gallery_v2_AssetsEntity();
       r->set_assets_type(static_cast<e_qoro_gallery_v2_AssetsEntity_assets_type>(2));
       // Confirms that position 2 really was stored as "doc". Without this, the row would also
       // pass if the setter had done nothing before the clearing call.
       EXPECT_EQ(qoro_test::DataOf(r)["assets_type"], "doc");
       // Position 4 drops the type, and the chain goes on to set the id, so the final object holds
       // only assets_id.
       r->set_assets_type(static_cast<e_qoro_gallery_v2_AssetsEntity_assets_type>(4))->set_assets_id("a1");
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_gallery_v2.entities/Assets/jsonschema/1-0-0", R"({"assets_id": "a1"})", true},
    {"Metadata first",
     [] {
       auto* r = new qoro_gallery_v2_MetadataEntity();
       r->set_metadata_type(static_cast<e_qoro_gallery_v2_MetadataEntity_metadata_type>(1))->set_metadata_id("m");
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_gallery_v2.entities/Metadata/jsonschema/1-0-0", R"({"metadata_type": "category", "metadata_id": "m"})",
     true},
    {"GalleryDevice fresh", [] { return Obj(new qoro_gallery_v2_DeviceEntity()); },
     "iglu:vnd.qoro.qoro_gallery_v2.entities/Device/jsonschema/1-0-1", "{}", true},
    {"GalleryDevice null then text",
     [] {
       auto* r = new qoro_gallery_v2_DeviceEntity();
       // The tracking id shows that null is not final: a later text wins. The browser stays null
       // and must appear as such.
       r->set_device_tracking_id_null()->set_device_tracking_id("t-1")->set_browser_null();
       // Position 8 of this mixin table is its null entry, so device_cpu_arch is written as null.
       // Null positions thus exist in mixin tables as well as in the record's own.
       static_cast<IQS_DeviceV2*>(r)->set_device_cpu_arch(static_cast<e_DeviceV2_device_cpu_arch>(8));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_gallery_v2.entities/Device/jsonschema/1-0-1",
     R"({"device_tracking_id": "t-1", "browser": null, "device_cpu_arch": null})", true},
    {"GalleryMetricsTracking fresh", [] { return Obj(new qoro_gallery_v2_MetricsTracking()); },
     "iglu:vnd.qoro.qoro_gallery_v2/MetricsTracking/jsonschema/1-0-0", "{}", true},

    // IQ.
    {"ChatAi null session and value 2",
     [] {
       auto* r = new qoro_iq_v2_ChatAiEntity();
       // Position 2 gives "after_select". The session id is set to null in the same chain, so a
       // null text and an enum text are checked side by side.
       r->set_session_id_null()->set_scenarios(static_cast<e_qoro_iq_v2_ChatAiEntity_scenarios>(2));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_iq_v2.entities/ChatAi/jsonschema/1-0-0", R"({"session_id": null, "scenarios": "after_select"})",
     true},
    {"ChatAi null at 4",
     [] {
       auto* r = new qoro_iq_v2_ChatAiEntity();
       // Position 4 is the null entry of this table, so the key is kept with a null value.
       r->set_scenarios(static_cast<e_qoro_iq_v2_ChatAiEntity_scenarios>(4));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_iq_v2.entities/ChatAi/jsonschema/1-0-0", R"({"scenarios": null})", true},
    {"ChatAi 5 and 0 clear",
     [] {
       auto* r = new qoro_iq_v2_ChatAiEntity();
       // Position 3 stores a text first. Then 5, one beyond the null at 4, must remove the key,
       // which leaves an empty object and not a null.
       r->set_scenarios(static_cast<e_qoro_iq_v2_ChatAiEntity_scenarios>(3))
           ->set_scenarios(static_cast<e_qoro_iq_v2_ChatAiEntity_scenarios>(5));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_iq_v2.entities/ChatAi/jsonschema/1-0-0", "{}", true},
    {"IqError first entry and mixin number",
     [] {
       auto* r = new qoro_iq_v2_ErrorEntity();
       r->set_error_source(static_cast<e_qoro_iq_v2_ErrorEntity_error_source>(1));
       // The line number comes from the mixin and is numeric, so 42 is written without quotes next
       // to the record's own enum text.
       static_cast<IQS_AppErrorV2*>(r)->set_line_no(42);
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_iq_v2.entities/Error/jsonschema/1-0-0", R"({"error_source": "unknown", "line_no": 42})", true},
    {"IqError last entry",
     [] {
       auto* r = new qoro_iq_v2_ErrorEntity();
       // Position 460 is the last text of a long table, 461 is its null and 462 the first that
       // clears. The next two rows check those neighbours, so adding or removing one entry shifts
       // all three numbers together.
       r->set_error_source(static_cast<e_qoro_iq_v2_ErrorEntity_error_source>(460));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_iq_v2.entities/Error/jsonschema/1-0-0", R"({"error_source": "forecasts_table"})", true},
    {"IqError null at 461",
     [] {
       auto* r = new qoro_iq_v2_ErrorEntity();
       r->set_error_source(static_cast<e_qoro_iq_v2_ErrorEntity_error_source>(461));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_iq_v2.entities/Error/jsonschema/1-0-0", R"({"error_source": null})", true},
    {"IqError 462 clears",
     [] {
       auto* r = new qoro_iq_v2_ErrorEntity();
       // Starts from a stored text at 2, so an empty result shows that 462 erased it.
       r->set_error_source(static_cast<e_qoro_iq_v2_ErrorEntity_error_source>(2))
           ->set_error_source(static_cast<e_qoro_iq_v2_ErrorEntity_error_source>(462));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_iq_v2.entities/Error/jsonschema/1-0-0", "{}", true},
    {"IqError by object id", [] { return qoro_test::Make(604).release(); },
     "iglu:vnd.qoro.qoro_iq_v2.entities/Error/jsonschema/1-0-0", "{}", true},

    // Video management and virtual agent.
    {"VmQyDevice by object id", [] { return qoro_test::Make(686).release(); },
     "iglu:vnd.qoro.qoro_video_management_v2.entities/QyDevice/jsonschema/1-0-0", "{}", true},
    {"VmInteraction by object id", [] { return qoro_test::Make(676).release(); },
     "iglu:vnd.qoro.qoro_video_management_v2/Interaction/jsonschema/1-0-0", "{}", true},
    {"VmRoom mixin field",
     [] {
       auto* r = new qoro_video_management_v2_RoomEntity();
       // Both fields take enums of the room mixin, yet the setters can be called on the record
       // directly. Position 11 gives "workspace_desk", while 7 is the null entry of the
       // operating-system table.
       r->set_room_type(static_cast<e_RoomV2_room_type>(11))->set_compute_device_os(static_cast<e_RoomV2_compute_device_os>(7));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_video_management_v2.entities/Room/jsonschema/1-0-0",
     R"({"room_type": "workspace_desk", "compute_device_os": null})", true},
    {"QvaUser by highest object id", [] { return qoro_test::Make(719).release(); },
     "iglu:vnd.qoro.qva_v2.entities/User/jsonschema/1-0-0", "{}", true},
    {"QvaInteraction by object id", [] { return qoro_test::Make(711).release(); },
     "iglu:vnd.qoro.qva_v2/Interaction/jsonschema/1-0-0", "{}", true},

    // Contact center.
    {"Engagement first entry and statuses",
     [] {
       auto* r = new qoro_qcc_v2_EngagementEntity();
       // Three kinds of answer in one chain: the first channel text, the second status text and an
       // explicit null for the task id.
       r->set_channel_type(static_cast<e_qoro_qcc_v2_EngagementEntity_channel_type>(1))
           ->set_engagement_status(static_cast<e_qoro_qcc_v2_EngagementEntity_engagement_status>(2))
           ->set_task_id_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/Engagement/jsonschema/1-0-0",
     R"({"channel_type": "unknown", "engagement_status": "closed", "task_id": null})", true},
    {"Engagement last entry and null status",
     [] {
       auto* r = new qoro_qcc_v2_EngagementEntity();
       // Position 598 is the last channel text. The status table is far shorter, and its null
       // entry is already at 3.
       r->set_channel_type(static_cast<e_qoro_qcc_v2_EngagementEntity_channel_type>(598))
           ->set_engagement_status(static_cast<e_qoro_qcc_v2_EngagementEntity_engagement_status>(3));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/Engagement/jsonschema/1-0-0",
     R"({"channel_type": "historical_data_import", "engagement_status": null})", true},
    {"Engagement null at 599",
     [] {
       auto* r = new qoro_qcc_v2_EngagementEntity();
       // One step after the last channel text lies the null entry. The key is kept, in contrast to
       // 600 in the next row.
       r->set_channel_type(static_cast<e_qoro_qcc_v2_EngagementEntity_channel_type>(599));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/Engagement/jsonschema/1-0-0", R"({"channel_type": null})", true},
    {"Engagement 600 clears",
     [] {
       auto* r = new qoro_qcc_v2_EngagementEntity();
       r->set_channel_type(static_cast<e_qoro_qcc_v2_EngagementEntity_channel_type>(5))
           ->set_channel_type(static_cast<e_qoro_qcc_v2_EngagementEntity_channel_type>(600));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/Engagement/jsonschema/1-0-0", "{}", true},
    {"Engagement negative clears",
     [] {
       auto* r = new qoro_qcc_v2_EngagementEntity();
       // The lookup needs a lower bound as well as an upper one. Starting from 599 shows that -1
       // also removes a stored null: the expected object is empty and does not contain a null
       // channel.
       r->set_channel_type(static_cast<e_qoro_qcc_v2_EngagementEntity_channel_type>(599))
           ->set_channel_type(static_cast<e_qoro_qcc_v2_EngagementEntity_channel_type>(-1));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/Engagement/jsonschema/1-0-0", "{}", true},
    {"Crm",
     [] {
       auto* r = new qoro_qcc_v2_CrmEntity();
       r->set_platform(static_cast<e_qoro_qcc_v2_CrmEntity_platform>(4));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/Crm/jsonschema/1-0-0", R"({"platform": "salesforce"})", true},
    {"Crm null at 7",
     [] {
       auto* r = new qoro_qcc_v2_CrmEntity();
       // Position 7 is this table's null entry, while 4 in the row above is "salesforce".
       r->set_platform(static_cast<e_qoro_qcc_v2_CrmEntity_platform>(7));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/Crm/jsonschema/1-0-0", R"({"platform": null})", true},
    {"Interactions own and mixin fields",
     [] {
       auto* r = new qoro_qcc_v2_Interactions();
       r->set_event_sub_area(static_cast<e_qoro_qcc_v2_Interactions_event_sub_area>(4));
       // The mixin has its own enum type with its own numbering: 33 is "keyboard_typed" there,
       // while 4 in the record's own table is "aiea_panel". Both keys end up in the same object.
       static_cast<IQS_Interaction*>(r)->set_event_type(static_cast<e_Interaction_event_type>(33));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2/Interactions/jsonschema/1-0-0",
     R"({"event_sub_area": "aiea_panel", "event_type": "keyboard_typed"})", true},
    {"QccLanguage beyond 32 bits",
     [] {
       auto* r = new qoro_qcc_v2_QccLanguageEntity();
       // 12884901888 is three times 2 to the power 32, so its low 32 bits are zero and a narrowed
       // value would be written as 0.
       r->set_language_code(12884901888LL);
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/QccLanguage/jsonschema/1-0-0", R"({"language_code": 12884901888})", true},
    {"Browser fresh", [] { return Obj(new qoro_qcc_v2_BrowserEntity()); },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/Browser/jsonschema/1-0-0", "{}", true},
    {"Browser null then text",
     [] {
       auto* r = new qoro_qcc_v2_BrowserEntity();
       // A text replaces the earlier null for browser, while browser_version keeps its null. The
       // two fields must not affect each other.
       r->set_browser_null()->set_browser("Firefox")->set_browser_version_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/Browser/jsonschema/1-0-0", R"({"browser": "Firefox", "browser_version": null})",
     true},
    {"Chat middle entries",
     [] {
       auto* r = new qoro_qcc_v2_ChatEntity();
       r->set_sub_channel(static_cast<e_qoro_qcc_v2_ChatEntity_sub_channel>(3))->set_chat_id_null();
       // Position 3 is checked before 4 overwrites it. The spellings "facebook_messager" and
       // "whats_up" are the exact texts written to the JSON, so correcting them in the table would
       // change the output.
       EXPECT_EQ(qoro_test::DataOf(r)["sub_channel"], "facebook_messager");
       r->set_sub_channel(static_cast<e_qoro_qcc_v2_ChatEntity_sub_channel>(4));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/Chat/jsonschema/1-0-0", R"({"sub_channel": "whats_up", "chat_id": null})", true},
    {"Chat 7 clears, no null value",
     [] {
       auto* r = new qoro_qcc_v2_ChatEntity();
       // This table ends at 6 and has no null entry, so 7 clears straight away. In the channel
       // table the position after the last text gives null, so the rule cannot be carried over
       // from one table to another.
       r->set_sub_channel(static_cast<e_qoro_qcc_v2_ChatEntity_sub_channel>(6))
           ->set_sub_channel(static_cast<e_qoro_qcc_v2_ChatEntity_sub_channel>(7));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/Chat/jsonschema/1-0-0", "{}", true},
    {"Meeting false then null",
     [] {
       auto* r = new qoro_qcc_v2_MeetingEntity();
       r->set_enable_recording(false);
       // False is a value and must be written as false, not treated as unset. It is checked here
       // because the null set next replaces it.
       EXPECT_EQ(qoro_test::DataOf(r)["enable_recording"], false);
       r->set_enable_recording_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/Meeting/jsonschema/1-0-0", R"({"enable_recording": null})", true},
    {"User through the mixin view",
     [] {
       auto* r = new qoro_qcc_v2_UserEntity();
       // The user id is set only through the mixin base, and the returned record must still write
       // it.
       static_cast<IQS_UserV2*>(r)->set_user_id("u-7");
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/User/jsonschema/1-0-0", R"({"user_id": "u-7"})", true},
    {"LegacyQccContent misspelt key and last module",
     [] {
       auto* r = new qoro_qcc_v2_LegacyQccContentEntity();
       // The key is written as "timestemp", exactly as the setter spells it. The by-name checks
       // below confirm that this record does not know "timestamp".
       r->set_timestemp("2026-01-01T00:00:00Z")
           ->set_content_type(static_cast<e_qoro_qcc_v2_LegacyQccContentEntity_content_type>(1))
           ->set_module(static_cast<e_qoro_qcc_v2_LegacyQccContentEntity_module>(7))
           ->set_time_duration(2.5);
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/LegacyQccContent/jsonschema/1-0-0",
     R"({"timestemp": "2026-01-01T00:00:00Z", "content_type": "qcc", "module": "internationalvoice", "time_duration": 2.5})",
     true},
    {"LegacyQccContent clearing and number kinds",
     [] {
       auto* r = new qoro_qcc_v2_LegacyQccContentEntity();
       // Content type has one text and module has seven, so 2 and 8 are the first clearing
       // positions and both keys vanish. The duration passes through null, 2.5 and 3, and the last
       // call decides both value and kind.
       r->set_content_type(static_cast<e_qoro_qcc_v2_LegacyQccContentEntity_content_type>(1))
           ->set_content_type(static_cast<e_qoro_qcc_v2_LegacyQccContentEntity_content_type>(2))
           ->set_module(static_cast<e_qoro_qcc_v2_LegacyQccContentEntity_module>(1))
           ->set_module(static_cast<e_qoro_qcc_v2_LegacyQccContentEntity_module>(8))
           ->set_time_duration_null()
           ->set_time_duration(2.5)
           ->set_time_duration(3);
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/LegacyQccContent/jsonschema/1-0-0", R"({"time_duration": 3})", true},
    {"LegacyQccContent null duration",
     [] {
       auto* r = new qoro_qcc_v2_LegacyQccContentEntity();
       // The reverse order of the row above: null after a number wins, and the key stays with a
       // null value.
       r->set_time_duration(3)->set_time_duration_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/LegacyQccContent/jsonschema/1-0-0", R"({"time_duration": null})", true},
    {"LegacyQccLog",
     [] {
       auto* r = new qoro_qcc_v2_LegacyQccLog();
       // This record spells its key "timestamp", unlike the content record. Level 3 gives
       // "warning".
       r->set_timestamp("t")
           ->set_log_level(static_cast<e_qoro_qcc_v2_LegacyQccLog_log_level>(3))
           ->set_log_name(static_cast<e_qoro_qcc_v2_LegacyQccLog_log_name>(1));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2/LegacyQccLog/jsonschema/1-0-0",
     R"({"timestamp": "t", "log_level": "warning", "log_name": "legacy_qcc_log"})", true},
    {"LegacyQccLog past the end clears",
     [] {
       auto* r = new qoro_qcc_v2_LegacyQccLog();
       // Both fields get a valid text first and are then moved one past the end, 4 for the level
       // and 2 for the name. Neither table has a null entry, so the object ends up empty.
       r->set_log_level(static_cast<e_qoro_qcc_v2_LegacyQccLog_log_level>(1))
           ->set_log_name(static_cast<e_qoro_qcc_v2_LegacyQccLog_log_name>(1))
           ->set_log_level(static_cast<e_qoro_qcc_v2_LegacyQccLog_log_level>(4))
           ->set_log_name(static_cast<e_qoro_qcc_v2_LegacyQccLog_log_name>(2));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2/LegacyQccLog/jsonschema/1-0-0", "{}", true},
    {"QccMmslogTrace own and mixin fields",
     [] {
       auto* r = new qoro_qcc_v2_QccMmslogTrace();
       r->set_log_description("mms upload");
       // Level 3 means "error" in this mixin table but "warning" in LegacyQccLog above. The key
       // log_level is the same, so numbers must not be copied between the two enum types.
       static_cast<IQS_LogTrace*>(r)->set_log_level(static_cast<e_LogTrace_log_level>(3));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2/QccMmslogTrace/jsonschema/1-0-0", R"({"log_description": "mms upload", "log_level": "error"})",
     true},
    {"NativeclientMobile fresh", [] { return Obj(new qoro_qcc_v2_QccNativeclientMobileEntity()); },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/QccNativeclientMobile/jsonschema/1-0-0", "{}", true},
    {"NativeclientMobile negative and null",
     [] {
       auto* r = new qoro_qcc_v2_QccNativeclientMobileEntity();
       // For a plain integer field -1 is an ordinary value and is written as it is. Only enum
       // setters treat a negative number as a request to clear.
       r->set_detail_code(-1)->set_result_code_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/QccNativeclientMobile/jsonschema/1-0-0", R"({"detail_code": -1, "result_code": null})",
     true},
    {"QccProduct",
     [] {
       auto* r = new qoro_qcc_v2_QccProductEntity();
       // Client type 4 gives "crm". The version is text, so "6.1" stays quoted and is not turned
       // into a number.
       r->set_client_type(static_cast<e_qoro_qcc_v2_QccProductEntity_client_type>(4))
           ->set_qoro_client_version("6.1")
           ->set_qcc_version_null();
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/QccProduct/jsonschema/1-0-0",
     R"({"client_type": "crm", "qoro_client_version": "6.1", "qcc_version": null})", true},
    {"QccProduct 6 clears",
     [] {
       auto* r = new qoro_qcc_v2_QccProductEntity();
       // Position 5 stores a text, and 6 then removes the key without passing through a null
       // entry.
       r->set_client_type(static_cast<e_qoro_qcc_v2_QccProductEntity_client_type>(5))
           ->set_client_type(static_cast<e_qoro_qcc_v2_QccProductEntity_client_type>(6));
       return Obj(r);
     },
     "iglu:vnd.qoro.qoro_qcc_v2.entities/QccProduct/jsonschema/1-0-0", "{}", true},
};

// Stands after kCases because it reads the array. Googletest accepts only letters, digits and
// underscores in generated test names and needs them unique, so the row names, with their spaces
// and commas, cannot serve as they stand.
INSTANTIATE_TEST_SUITE_P(Records, PerformanceQccJson, ::testing::ValuesIn(kCases), qoro_test::RecordCaseName);

// The channel table's look-alike values sit at their own numbers and write their own texts.
TEST(QccChannelType, LookAlikeValuesStayApart) {
  // Positions 328 and 329 differ by one underscore, while 340 and 344, and likewise 341 and 345,
  // differ by a single "s". Merging or swapping such entries would go unnoticed in checks of only
  // the first and last positions.
  const std::pair<int, const char*> cases[] = {
      {328, "datatable_relationcolumn"},     {329, "datatable_relation_column"},
      {340, "app_file_batch_get_children"},  {344, "app_files_batch_get_children"},
      {341, "app_file_batch_get_nodes"},     {345, "app_files_batch_get_nodes"},
  };
  for (const auto& c : cases) {
    // A new record for each pair, so a text left from the previous position cannot make the next
    // one pass.
    qoro_qcc_v2_EngagementEntity r;
    r.set_channel_type(static_cast<e_qoro_qcc_v2_EngagementEntity_channel_type>(c.first));
    // The literal is converted to a JSON value for the comparison, so the texts are compared and
    // not the pointers. The number is appended to tell which pair failed.
    EXPECT_EQ(qoro_test::DataOf(&r)["channel_type"], c.second) << c.first;
  }
}

// Enum getters report the number last given to the enum setter, also a clearing or null one;
// the string setter leaves it alone.
TEST(PerformanceQccGetters, EnumNumberSurvivesClearingAndTexts) {
  qoro_performance_ClientPerformance perf;
  // 9 lies past the end and leaves no event_type key in the JSON, yet the getter still returns 9.
  // The getter therefore cannot tell whether the key will be written.
  perf.set_event_type(static_cast<e_qoro_performance_ClientPerformance_event_type>(9));
  EXPECT_EQ(perf.get_event_type(), 9);
  // The enum number 3 must outlive the text that follows it, so number and text are kept
  // separately.
  perf.set_event_sub_type(static_cast<e_qoro_performance_ClientPerformance_event_sub_type>(3))->set_event_sub_type("other");
  EXPECT_EQ(perf.get_event_sub_type(), 3);

  qoro_gallery_v2_AppErrorEntity err;
  err.set_log_reason(static_cast<e_qoro_gallery_v2_AppErrorEntity_log_reason>(2));
  EXPECT_EQ(err.get_log_reason(), 2);

  qoro_iq_v2_ChatAiEntity chat;
  // Moves from the null position 4 to 0; the getter must follow to 0 even though neither is the
  // position of a text.
  chat.set_scenarios(static_cast<e_qoro_iq_v2_ChatAiEntity_scenarios>(4))->set_scenarios(static_cast<e_qoro_iq_v2_ChatAiEntity_scenarios>(0));
  EXPECT_EQ(chat.get_scenarios(), 0);
  // After both calls the getter says 1 while the JSON says "after_voice". The text given last
  // decides the output, and the number is only a memory of the last enum call.
  chat.set_scenarios(static_cast<e_qoro_iq_v2_ChatAiEntity_scenarios>(1))->set_scenarios("after_voice");
  EXPECT_EQ(chat.get_scenarios(), 1);
  EXPECT_EQ(qoro_test::DataOf(&chat)["scenarios"], "after_voice");

  qoro_qcc_v2_EngagementEntity eng;
  eng.set_channel_type(static_cast<e_qoro_qcc_v2_EngagementEntity_channel_type>(600));
  EXPECT_EQ(eng.get_channel_type(), 600);
  // The same object is reused, so -1 must replace the remembered 600. The text set next must then
  // leave -1 in place while it fills the JSON.
  eng.set_channel_type(static_cast<e_qoro_qcc_v2_EngagementEntity_channel_type>(-1));
  EXPECT_EQ(eng.get_channel_type(), -1);
  eng.set_channel_type("custom_channel");
  EXPECT_EQ(eng.get_channel_type(), -1);
  EXPECT_EQ(qoro_test::DataOf(&eng)["channel_type"], "custom_channel");
}

// Number fields report their kind by name; a JSON double stays a double and an int an integer.
TEST(PerformanceQccByName, NumberKinds) {
  qoro_performance_IosMetrickitDataEntity r;
  ZLogValue v;
  // A number that was never set is reported as false, even though the key belongs to the record.
  EXPECT_FALSE(r.queryPropertyValue("metric_value", v));
  r.set_metric_value(3);
  // ASSERT is used because v is reused through the whole test: after a failed query the kind check
  // below would read an old answer.
  ASSERT_TRUE(r.queryPropertyValue("metric_value", v));
  EXPECT_EQ(v.kind, ZLogValue::kInt32);
  EXPECT_TRUE(qoro_test::DataOf(&r)["metric_value"].isInt());
  // The same field takes a new kind with each setter call: int gives kInt32, double gives kDouble
  // and a long long gives kInt64. The kind follows the argument's type, not a type fixed for the
  // field.
  r.set_metric_value(2.5);
  ASSERT_TRUE(r.queryPropertyValue("metric_value", v));
  EXPECT_EQ(v.kind, ZLogValue::kDouble);
  EXPECT_TRUE(qoro_test::DataOf(&r)["metric_value"].isDouble());
  r.set_metric_value(4294967296LL);
  ASSERT_TRUE(r.queryPropertyValue("metric_value", v));
  EXPECT_EQ(v.kind, ZLogValue::kInt64);
  // The stored 64-bit member is read directly, because a correct kind alone would not show that
  // the upper half of 4294967296 survived.
  EXPECT_EQ(v.scalar.i64, 4294967296LL);

  qoro_performance_WinLaunchInfoEntity win;
  win.set_launch_total_time(1500.5);
  Json::Value d = qoro_test::DataOf(&win)["launch_total_time"];
  EXPECT_TRUE(d.isDouble());
  // Exact comparison works because 1500.5 has an exact binary form, so no tolerance is needed.
  EXPECT_EQ(d.asDouble(), 1500.5);
  // Sets a whole number after the fraction to check that the field does not remain a double once
  // it has held one.
  win.set_launch_total_time(1500);
  EXPECT_TRUE(qoro_test::DataOf(&win)["launch_total_time"].isInt());

  qoro_performance_DeviceEntity dev;
  // 16 would fit in 32 bits, but this field reports kInt64 for it. Unlike metric_value, its kind
  // is fixed by the field and does not follow the size of the value.
  dev.set_total_ram_gb(16);
  ASSERT_TRUE(dev.queryPropertyValue("total_ram_gb", v));
  EXPECT_EQ(v.kind, ZLogValue::kInt64);
}

// Type codes by key: own fields, mixin fields, look-alike keys and keys of neighbouring records.
TEST(PerformanceQccByName, PropertyTypes) {
  // Each row holds an object id, a key and the expected code. In these rows, text and enum fields
  // give 1, numbers 2, the boolean 3 and keys the record does not know 0. Record 609 knows
  // "launch_init_mainbaord_time" in that spelling only, and the regular spelling must give 0.
  const qoro_test::TypeCase cases[] = {
      {613, "total_ram_gb", 2},
      {613, "os_name", 1},
      {610, "page_max_fds", 1},
      {609, "page_max_fds", 0},
      {609, "launch_init_mainbaord_time", 1},
      {609, "launch_init_mainboard_time", 0},
      {616, "metric_value", 2},
      {616, "metric_type", 1},
      {617, "error_reason", 1},
      {616, "error_reason", 0},
      {619, "launch_total_time", 1},
      {623, "launch_total_time", 2},
      {604, "error_source", 1},
      {604, "line_no", 2},
      {684, "room_type", 1},
      {685, "room_type", 0},
      {691, "os_name", 1},
      {687, "os_name", 0},
      {694, "timestemp", 1},
      {694, "timestamp", 0},
      {695, "timestamp", 1},
      {695, "timestemp", 0},
      {701, "language_code", 2},
      {696, "enable_recording", 3},
  };
  for (const qoro_test::TypeCase& c : cases) qoro_test::ExpectPropertyType(c);
  auto android = qoro_test::Make(609);
  // Ties the type codes to the setter: a key with code 0 must also be refused when set by name.
  EXPECT_FALSE(android->setPropertyValue("launch_init_mainboard_time", ZLogValue(std::string("1"))));
}

// Each record answers -2, -1, its own id and its own mixin's id, and no other id.
TEST(PerformanceQccViews, IdsAnsweredAndRefused) {
  // Each row holds an object id, the ids its record must answer and the ids it must refuse. Many
  // refused ids are ones that another row answers: 612 answers 745 and refuses 744, while 617 does
  // the opposite. Two records with swapped ids therefore fail in both rows.
  const qoro_test::ViewIdsCase cases[] = {
      {613, {-2, -1, 202, 749}, {203, 225}},
      {622, {225, 757}, {202, 226}},
      {617, {744, 760}, {745}},
      {612, {745}, {744}},
      {610, {747}, {746}},
      {618, {753}, {754}},
      {588, {213, 722}, {203, 211}},
      {591, {725}, {209}},
      {594, {203, 729}, {198, 202}},
      {593, {728}, {203}},
      {604, {198, 739}, {203}},
      {602, {737}, {198, 203}},
      {686, {232, 821}, {203, 231, 822}},
      {676, {209, 822}, {855}},
      {673, {203}, {822}},
      {711, {209, 855}, {822, 227, 232}},
      {719, {230, 854}, {855, 227, 232}},
      {693, {209, 838}, {210}},
      {692, {828}, {209}},
      {698, {222, 832}, {224}},
      {689, {825}, {198, 201}},
      {695, {839}, {210, 209}},
      {702, {210, 840}, {209}},
  };
  for (const qoro_test::ViewIdsCase& c : cases) qoro_test::ExpectViewIds(c);
}

TEST(PerformanceQccDataType, EventsAndEntities) {
  // The data type is a separate answer and cannot be derived from the view ids: 702 and 695 both
  // report "logging", yet the view test above has 702 answer id 210 and 695 refuse it.
  const std::pair<int, const char*> cases[] = {
      {612, ""},          {617, ""},          {587, "interaction"}, {595, "interaction"}, {596, "logging"},
      {599, "metrics"},   {605, "interaction"}, {606, "logging"},   {676, "interaction"}, {711, "interaction"},
      {693, "interaction"}, {702, "logging"}, {703, "logging"},     {695, "logging"},     {692, ""},
      {604, ""},          {686, ""},
  };
  for (const auto& c : cases) {
    auto rec = qoro_test::Make(c.first);
    // Must be an ASSERT, since the next line dereferences the record. A failure ends the whole
    // test, so the ids after it are not checked in that run, and the printed id shows where it
    // stopped.
    ASSERT_TRUE(rec) << c.first;
    EXPECT_EQ(rec->get_data_type(), c.second) << c.first;
  }
}

}  // namespace
