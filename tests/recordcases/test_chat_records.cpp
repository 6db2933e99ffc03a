// The chat records (areas chat, chat_perfmetrics, chat_perfmetrics_v2, chat_v2): the exact JSON
// after given calls, at the table positions where a transcription slip would show (first and last
// entries, the null index N+1, the index past it), the kinds of number fields, list fields, and
// the identity and views of every record. JSON is compared parsed, never as text.

#include <gtest/gtest.h>
#include <json/value.h>

#include <climits>
#include <string>
#include <vector>

#include "chat/chat_BotMessageEntity.h"
#include "chat/chat_ChatDbEntity.h"
#include "chat/chat_ChatDboperation.h"
#include "chat/chat_ChatEntity.h"
#include "chat/chat_ChatFileTransfer.h"
#include "chat/chat_ChatHistoryMessage.h"
#include "chat/chat_ChatInteract.h"
#include "chat/chat_ChatPartitionDb.h"
#include "chat/chat_ChatWebservice.h"
#include "chat/chat_EndToEndMessageEntity.h"
#include "chat/chat_FileTransferEntity.h"
#include "chat/chat_HistoryMessageEntity.h"
#include "chat/chat_LinkRouterEntity.h"
#include "chat/chat_MessageEntity.h"
#include "chat/chat_SharedSpaceEntity.h"
#include "chat/chat_WebServiceEntity.h"
#include "chat_perfmetrics/chat_perfmetrics_EventcontextEntity.h"
#include "chat_perfmetrics/chat_perfmetrics_Perfmetrics.h"
#include "chat_v2/chat_v2_BotMessageEntity.h"
#include "chat_v2/chat_v2_ChatEntity.h"
#include "chat_v2/chat_v2_EndToEndMessageEntity.h"
#include "chat_v2/chat_v2_FileTransferEntity.h"
#include "chat_v2/chat_v2_HistoryMessageEntity.h"
#include "chat_v2/chat_v2_LeftSidebarEntity.h"
#include "chat_v2/chat_v2_LinkRouterEntity.h"
#include "chat_v2/chat_v2_MessageEntity.h"
#include "chat_v2/chat_v2_SharedSpaceEntity.h"
#include "record_cases.h"
#include "record_test_util.h"

using namespace QoroSnowplow;

namespace {

using qoro_test::Obj;

// ---------------------------------------------------------------------------------------------
// Data object after a sequence of calls.

class ChatJson : public qoro_test::RecordCaseTest {};

// One body serves the whole of kJsonCases: gtest runs it once per row and GetParam() hands over
// that row. New coverage is added as a row in the table, not as another test function.
TEST_P(ChatJson, DataAfterCalls) { qoro_test::ExpectRecordCase(GetParam()); }

using IA = chat_ChatInteract;

// A row holds a case name, a captureless lambda that builds a record and wraps it with Obj, and
// the JSON expected from it as a raw string. A field left out of that text is expected to be
// absent from the record's output, which is a different outcome from null. The setters take enum
// types, so indexes beyond a table can be passed only through static_cast. Most rows therefore
// cast plain numbers, which also keeps the table position under test readable.
const qoro_test::RecordCase kJsonCases[] = {
    {"ChatInteract last entries",
     [] {
       // Each call uses the last index that still has text, so a table one entry short or shifted
       // by one would give another text, null or no field. For example, event_location 137 must
       // give "more_button", while 138 in the next case must already give null.
       auto* r = new IA();
       // The setters return the record, which is what lets the calls chain. The chain ends with a
       // negative latency, which must keep its sign, and with an explicit null on a field that
       // never had a value, which must still be written as null.
       r->set_feature_name(static_cast<e_chat_ChatInteract_feature_name>(62))
           ->set_event_location(static_cast<e_chat_ChatInteract_event_location>(137))
           ->set_event_source(static_cast<e_chat_ChatInteract_event_source>(69))
           ->set_event_type(static_cast<e_chat_ChatInteract_event_type>(7))
           ->set_product_type(static_cast<e_chat_ChatInteract_product_type>(1))
           ->set_sub_feature_name(static_cast<e_chat_ChatInteract_sub_feature_name>(33))
           ->set_event_name(static_cast<e_chat_ChatInteract_event_name>(310))
           ->set_event_latency(-5)
           ->set_error_reason_null();
       return Obj(r);
     },
     nullptr, R"({"feature_name": "cmc", "event_location": "more_button", "event_source": "forward_page",
         "event_type": "redirect", "product_type": "chat", "sub_feature_name": "meeting_card",
         "event_name": "display", "event_latency": -5, "error_reason": null})",
     true},
    {"ChatInteract first entries and null indexes",
     [] {
       // This case mixes index 1, the lowest index with text, with the null index of the two
       // nullable fields: event_location 138 follows 137 entries and sub_feature_name 34 follows
       // 33. product_type is not touched, so it must not appear in the result at all.
       auto* r = new IA();
       // An empty string counts as a value: event_context is set to "" and must be written as "",
       // neither dropped nor turned into null.
       r->set_feature_name(static_cast<e_chat_ChatInteract_feature_name>(1))
           ->set_event_location(static_cast<e_chat_ChatInteract_event_location>(138))
           ->set_event_source(static_cast<e_chat_ChatInteract_event_source>(1))
           ->set_event_type(static_cast<e_chat_ChatInteract_event_type>(1))
           ->set_sub_feature_name(static_cast<e_chat_ChatInteract_sub_feature_name>(34))
           ->set_event_name(static_cast<e_chat_ChatInteract_event_name>(1))
           ->set_event_context("")
           ->set_event_trace_source("tray");
       return Obj(r);
     },
     nullptr, R"({"feature_name": "settings", "event_location": null, "event_source": "chat_sidebar",
         "event_type": "screen_displayed", "sub_feature_name": null, "event_name": "reminder",
         "event_context": "", "event_trace_source": "tray"})",
     true},
    {"ChatInteract past the tables",
     [] {
       // The record is filled with good values first and then overwritten with indexes beyond the
       // tables. Starting from an empty record would prove less, because a setter that ignored a
       // bad index would also leave the field absent. Here such a setter would leave "chat_db"
       // behind in feature_name and fail the row.
       auto* r = new IA();
       // event_name 19 is the one value that is not overwritten later. It must come out as
       // "send_message", which shows that unsetting the other fields leaves their neighbours
       // alone.
       r->set_feature_name(static_cast<e_chat_ChatInteract_feature_name>(46))
           ->set_event_location(static_cast<e_chat_ChatInteract_event_location>(68))
           ->set_event_name(static_cast<e_chat_ChatInteract_event_name>(19))
           ->set_product_type(static_cast<e_chat_ChatInteract_product_type>(1))
           ->set_sub_feature_name(static_cast<e_chat_ChatInteract_sub_feature_name>(1));
       // Required fields past N, nullable fields past N+1: all unset.
       r->set_feature_name(static_cast<e_chat_ChatInteract_feature_name>(63))
           ->set_product_type(static_cast<e_chat_ChatInteract_product_type>(2))
           ->set_event_location(static_cast<e_chat_ChatInteract_event_location>(139))
           ->set_sub_feature_name(static_cast<e_chat_ChatInteract_sub_feature_name>(35))
           ->set_event_type(static_cast<e_chat_ChatInteract_event_type>(8));
       // The limits differ by field. feature_name has 62 entries and no null index, so 63 already
       // unsets it. event_location has 137 entries and a null index at 138, so only 139 unsets it.
       // The event_type call at 8 finds the field still empty and must leave it so.
       return Obj(r);
     },
     nullptr, R"({"event_name": "send_message"})", true},
    {"ChatInteract middle positions",
     [] {
       // Positions inside the long tables are checked too, since an entry swapped or lost in the
       // middle need not disturb the first text. "chat_db" stands in two separate tables, at 46
       // for feature_name and at 68 for event_location, so neither index can be carried over to
       // the other field.
       auto* r = new IA();
       r->set_feature_name(static_cast<e_chat_ChatInteract_feature_name>(46))
           ->set_event_location(static_cast<e_chat_ChatInteract_event_location>(68))
           ->set_event_name(static_cast<e_chat_ChatInteract_event_name>(189))
           ->set_event_source(static_cast<e_chat_ChatInteract_event_source>(35));
       return Obj(r);
     },
     nullptr, R"({"feature_name": "chat_db", "event_location": "chat_db", "event_name": "migration_table",
         "event_source": "message_panel"})",
     true},
    // The four operation events share the interaction event's name table.
    {"ChatWebservice request_web_service",
     [] { return Obj((new chat_ChatWebservice())->set_event_name(static_cast<e_chat_ChatWebservice_event_name>(168))); },
     nullptr, R"({"event_name": "request_web_service"})", true},
    {"ChatDboperation sync_database",
     [] { return Obj((new chat_ChatDboperation())->set_event_name(static_cast<e_chat_ChatDboperation_event_name>(162))); },
     nullptr, R"({"event_name": "sync_database"})", true},
    {"ChatFileTransfer last entry",
     [] { return Obj((new chat_ChatFileTransfer())->set_event_name(static_cast<e_chat_ChatFileTransfer_event_name>(310))); },
     nullptr, R"({"event_name": "display"})", true},
    {"ChatHistoryMessage error_code null then value",
     [] {
       // A value set after a null must win: error_code is first null, then -5, and the JSON must
       // show -5. The setter therefore has to clear the null state as well as store the number.
       auto* r = new chat_ChatHistoryMessage();
       r->set_event_name(static_cast<e_chat_ChatHistoryMessage_event_name>(167))->set_error_code_null();
       r->set_error_code(-5);
       return Obj(r);
     },
     nullptr, R"({"event_name": "pull_history_message", "error_code": -5})", true},
    {"ChatHistoryMessage name cleared, error_code null",
     [] {
       // This is the reverse order of the case before: error_code gets 7 and then null, and null
       // must be written. event_name has 310 entries and no null index in this record, so 311
       // removes the name set by index 1 instead of writing null.
       auto* r = new chat_ChatHistoryMessage();
       r->set_event_name(static_cast<e_chat_ChatHistoryMessage_event_name>(1))->set_error_code(7);
       r->set_event_name(static_cast<e_chat_ChatHistoryMessage_event_name>(311))->set_error_code_null();
       return Obj(r);
     },
     nullptr, R"({"error_code": null})", true},
    {"ChatWebservice text outside the table",
     [] {
       // The text overload stores its argument as it is, without looking it up. "DISPLAY" differs
       // in case from the table entry "display" and must come out unchanged, replacing the text
       // that index 2 had stored. The std::string wrapper selects that overload explicitly.
       auto* r = new chat_ChatWebservice();
       r->set_event_name(static_cast<e_chat_ChatWebservice_event_name>(2))->set_event_name(std::string("DISPLAY"));
       return Obj(r);
     },
     nullptr, R"({"event_name": "DISPLAY"})", true},
    {"ChatPartitionDb last entries and number kinds",
     [] {
       // The four migration numbers are set with different C++ types: a plain int, a double, a
       // 64-bit integer and a negative 64-bit integer. Each must keep its kind on the way out: 2.5
       // must not be cut to 2, and 5000000000 lies above the 32-bit range, so narrowing would
       // change it.
       auto* r = new chat_ChatPartitionDb();
       r->set_event_type(static_cast<e_chat_ChatPartitionDb_event_type>(7))
           ->set_product_type(static_cast<e_chat_ChatPartitionDb_product_type>(1))
           ->set_feature_name(static_cast<e_chat_ChatPartitionDb_feature_name>(62))
           ->set_event_location(static_cast<e_chat_ChatPartitionDb_event_location>(137))
           ->set_event_name(static_cast<e_chat_ChatPartitionDb_event_name>(189))
           ->set_event_source(static_cast<e_chat_ChatPartitionDb_event_source>(69))
           ->set_migrate_table_success_num(5)
           ->set_migrate_failure_code(2.5)
           ->set_migrate_table_failure_num(5000000000LL)
           ->set_migrate_failure_code_num(-1LL);
       return Obj(r);
     },
     nullptr, R"({"event_type": "redirect", "product_type": "chat", "feature_name": "cmc",
         "event_location": "more_button", "event_name": "migration_table", "event_source": "forward_page",
         "migrate_table_success_num": 5, "migrate_failure_code": 2.5,
         "migrate_table_failure_num": 5000000000, "migrate_failure_code_num": -1})",
     true},
    {"ChatPartitionDb null indexes",
     [] {
       // In this record event_type, product_type and feature_name are nullable, unlike in
       // chat_ChatInteract. Index 8 of event_type gives null here but unsets the field there, so
       // the two records need different bounds even where their texts agree.
       auto* r = new chat_ChatPartitionDb();
       // event_name is the exception in this chain. It has no null index, so 311 leaves it out of
       // the JSON, while the other five enum fields are written as null.
       r->set_event_type(static_cast<e_chat_ChatPartitionDb_event_type>(8))
           ->set_product_type(static_cast<e_chat_ChatPartitionDb_product_type>(2))
           ->set_feature_name(static_cast<e_chat_ChatPartitionDb_feature_name>(63))
           ->set_event_location(static_cast<e_chat_ChatPartitionDb_event_location>(138))
           ->set_event_source(static_cast<e_chat_ChatPartitionDb_event_source>(70))
           ->set_event_name(static_cast<e_chat_ChatPartitionDb_event_name>(311))
           ->set_migrate_failure_code(1)
           ->set_migrate_failure_code_null();
       return Obj(r);
     },
     nullptr, R"({"event_type": null, "product_type": null, "feature_name": null, "event_location": null,
         "event_source": null, "migrate_failure_code": null})",
     true},
    {"ChatPartitionDb past the null index",
     [] {
       // Three fields receive their first entry so that the next statement has something to
       // remove.
       auto* r = new chat_ChatPartitionDb();
       r->set_product_type(static_cast<e_chat_ChatPartitionDb_product_type>(1))
           ->set_event_type(static_cast<e_chat_ChatPartitionDb_event_type>(1))
           ->set_feature_name(static_cast<e_chat_ChatPartitionDb_feature_name>(1));
       // Each index is two past the last entry, for example product_type 3 with one entry and null
       // at 2. That must drop both the text and any null state. event_name 0 tests the lower end:
       // indexes start at 1, so 0 writes nothing.
       r->set_product_type(static_cast<e_chat_ChatPartitionDb_product_type>(3))
           ->set_event_type(static_cast<e_chat_ChatPartitionDb_event_type>(9))
           ->set_feature_name(static_cast<e_chat_ChatPartitionDb_feature_name>(64))
           ->set_event_name(static_cast<e_chat_ChatPartitionDb_event_name>(0));
       return Obj(r);
     },
     nullptr, R"({})", true},
    {"ChatPartitionDb number of no kind",
     [] {
       auto* r = new chat_ChatPartitionDb();
       // A default-constructed _NumberValue carries no number kind. Passing it must leave
       // migrate_failure_code_num out of the JSON, not write it as 0 or null, and the number set
       // after it must still be written normally.
       _NumberValue none;
       r->set_migrate_failure_code_num(none);
       r->set_migrate_table_success_num(3);
       return Obj(r);
     },
     nullptr, R"({"migrate_table_success_num": 3})", false},
    {"ChatDb sql_op_type last value and 64-bit extremes",
     [] {
       // LLONG_MAX is 9223372036854775807. A detour through double would round it to
       // 9223372036854775808, so this value proves that the number stays a 64-bit integer from
       // setter to JSON. The -1 checks the sign, and error_code shows once more that a later null
       // hides an earlier value.
       auto* r = new chat_ChatDbEntity();
       // "null_type" at index 6 is an ordinary text and the last entry of the table. It must be
       // written as a string. JSON null comes only from index 7.
       r->set_sql_op_type(static_cast<e_chat_ChatDbEntity_sql_op_type>(6))
           ->set_connection_name("")
           ->set_latency(-1)
           ->set_db_file_size(LLONG_MAX)
           ->set_error_code(3)
           ->set_error_code_null()
           ->set_pii_sql_log("select 1");
       return Obj(r);
     },
     nullptr, R"({"sql_op_type": "null_type", "connection_name": "", "latency": -1,
         "db_file_size": 9223372036854775807, "error_code": null, "pii_sql_log": "select 1"})",
     true},
    {"ChatDb sql_op_type null, cleared, past null",
     [] {
       // The field passes through all three states in turn: index 1 stores "insert", 7 makes it
       // null, 8 unsets it. The last step must clear the null flag too, otherwise the JSON would
       // still show null. The 0 in async_read_failure_iocount must be written, since zero is not
       // the same as unset.
       auto* r = new chat_ChatDbEntity();
       r->set_sql_op_type(static_cast<e_chat_ChatDbEntity_sql_op_type>(1))->set_async_read_failure_iocount(0);
       r->set_sql_op_type(static_cast<e_chat_ChatDbEntity_sql_op_type>(7));
       r->set_sql_op_type(static_cast<e_chat_ChatDbEntity_sql_op_type>(8));
       return Obj(r);
     },
     nullptr, R"({"async_read_failure_iocount": 0})", true},
    {"ChatDb sql_op_type first value",
     [] {
       auto* r = new chat_ChatDbEntity();
       r->set_sql_op_type(static_cast<e_chat_ChatDbEntity_sql_op_type>(1))->set_sync_read_success_iocount(12);
       return Obj(r);
     },
     nullptr, R"({"sql_op_type": "insert", "sync_read_success_iocount": 12})", true},
    {"ChatDb sql_op_type index 7 is null",
     [] {
       // Index 3 stores a text before index 7 makes the field null, so this row shows that the
       // null state takes precedence over a text set earlier.
       auto* r = new chat_ChatDbEntity();
       r->set_sql_op_type(static_cast<e_chat_ChatDbEntity_sql_op_type>(3))
           ->set_sql_op_type(static_cast<e_chat_ChatDbEntity_sql_op_type>(7));
       return Obj(r);
     },
     nullptr, R"({"sql_op_type": null})", true},
    {"FileTransfer first generation",
     [] {
       // file_size goes from null to 0 and must end as 0. is_encrypt is false and file_req_id is
       // empty, yet both must be written: whether a field appears depends on its having been set,
       // not on its value being non-zero.
       auto* r = new chat_FileTransferEntity();
       // 9007199254740993 is 2 to the power of 53, plus 1, the smallest positive integer that a
       // double cannot hold. Converted to double it would become 9007199254740992, so the last
       // digit reveals any loss of the integer kind.
       r->set_chat_scene(static_cast<e_chat_FileTransferEntity_chat_scene>(1))
           ->set_file_req_id("")
           ->set_file_req_iq("iq-1")
           ->set_file_size_null()
           ->set_file_size(0)
           ->set_uploaded_size(9007199254740993LL)
           ->set_is_encrypt(false)
           ->set_origin_msg_null()
           ->set_storage_client_id_of_3rdfile("c")
           ->set_is_use_proxy_domain(true);
       return Obj(r);
     },
     nullptr, R"({"chat_scene": "meet_chat", "file_req_id": "", "file_req_iq": "iq-1", "file_size": 0,
         "uploaded_size": 9007199254740993, "is_encrypt": false, "origin_msg": null,
         "storage_client_id_of_3rdfile": "c", "is_use_proxy_domain": true})",
     true},
    {"FileTransfer chat_scene is required",
     [] {
       // chat_scene has two entries here and no null index, so 3 removes "team_chat". In
       // chat_HistoryMessageEntity the same index 3 gives null, so the bounds of one record's
       // chat_scene must not be copied to the other.
       auto* r = new chat_FileTransferEntity();
       r->set_chat_scene(static_cast<e_chat_FileTransferEntity_chat_scene>(2))
           ->set_chat_scene(static_cast<e_chat_FileTransferEntity_chat_scene>(3));
       return Obj(r);
     },
     nullptr, R"({})", true},
    {"FileTransfer second generation",
     [] {
       auto* r = new chat_v2_FileTransferEntity();
       r->set_chat_scene(static_cast<e_chat_v2_FileTransferEntity_chat_scene>(2))
           ->set_uploaded_size(9007199254740993LL)
           ->set_is_use_proxy_domain_null()
           ->set_error_code(-2);
       // is_burst is set by name instead of through its own setter. The value lands in the same
       // data object as the typed calls, so this row covers the path that takes a key and a
       // ZLogValue.
       r->setPropertyValue("is_burst", ZLogValue::Bool(true));
       return Obj(r);
     },
     nullptr, R"({"chat_scene": "team_chat", "uploaded_size": 9007199254740993, "is_use_proxy_domain": null,
         "error_code": -2, "is_burst": true})",
     true},
    {"FileTransfer second generation chat_scene past N",
     [] {
       // The second generation keeps the first one's rule for this field: after two entries, index
       // 3 unsets and does not give null.
       auto* r = new chat_v2_FileTransferEntity();
       r->set_chat_scene(static_cast<e_chat_v2_FileTransferEntity_chat_scene>(1))
           ->set_chat_scene(static_cast<e_chat_v2_FileTransferEntity_chat_scene>(3));
       return Obj(r);
     },
     nullptr, R"({})", true},
    {"HistoryMessage chat_scene is nullable",
     [] {
       // Both enum fields receive 3 with different outcomes: chat_scene has two entries, so 3 is
       // its null index, while direction has three, so 3 is its last text, "historic_and_recent".
       // ignore_count and loaded_timeblock run null and value in opposite orders, and the later
       // call decides each time.
       auto* r = new chat_HistoryMessageEntity();
       r->set_chat_scene(static_cast<e_chat_HistoryMessageEntity_chat_scene>(3))
           ->set_direction(static_cast<e_chat_HistoryMessageEntity_direction>(3))
           ->set_pull_count(0)
           ->set_ignore_count_null()
           ->set_ignore_count(7)
           ->set_loaded_timeblock("t1")
           ->set_loaded_timeblock_null();
       return Obj(r);
     },
     nullptr, R"({"chat_scene": null, "direction": "historic_and_recent", "pull_count": 0, "ignore_count": 7,
         "loaded_timeblock": null})",
     true},
    {"HistoryMessage second generation null direction",
     [] {
       // direction has three entries, so 4 is its null index. The row also checks that a false
       // flag is written and not treated as unset.
       auto* r = new chat_v2_HistoryMessageEntity();
       r->set_chat_scene(static_cast<e_chat_v2_HistoryMessageEntity_chat_scene>(1))
           ->set_direction(static_cast<e_chat_v2_HistoryMessageEntity_direction>(4))
           ->set_is_comment_req(false);
       r->set_xms_req_id("x");
       return Obj(r);
     },
     nullptr, R"({"chat_scene": "meet_chat", "direction": null, "is_comment_req": false, "xms_req_id": "x"})", true},
    {"HistoryMessage direction past null",
     [] {
       // Index 5 is one past direction's null index 4, so the text from index 1 must vanish
       // entirely. chat_scene, set after it, must be unaffected.
       auto* r = new chat_HistoryMessageEntity();
       r->set_direction(static_cast<e_chat_HistoryMessageEntity_direction>(1))
           ->set_direction(static_cast<e_chat_HistoryMessageEntity_direction>(5))
           ->set_chat_scene(static_cast<e_chat_HistoryMessageEntity_chat_scene>(2));
       return Obj(r);
     },
     nullptr, R"({"chat_scene": "team_chat"})", true},
    {"LeftSidebar last entries",
     [] {
       // The six enum fields have tables of different lengths: 3, 6, 16, 5, 3 and 3 entries in the
       // order of the calls. Whoever adds an entry to one of them has to move the index used here
       // and the matching null and past-null indexes in the cases below.
       auto* r = new chat_v2_LeftSidebarEntity();
       r->set_section_type(static_cast<e_chat_v2_LeftSidebarEntity_section_type>(3))
           ->set_filter_value(static_cast<e_chat_v2_LeftSidebarEntity_filter_value>(6))
           ->set_tab_type(static_cast<e_chat_v2_LeftSidebarEntity_tab_type>(16))
           ->set_sort_by_type(static_cast<e_chat_v2_LeftSidebarEntity_sort_by_type>(5))
           ->set_session_type(static_cast<e_chat_v2_LeftSidebarEntity_session_type>(3))
           ->set_badge_setting(static_cast<e_chat_v2_LeftSidebarEntity_badge_setting>(3))
           ->set_show_unread(false);
       return Obj(r);
     },
     nullptr, R"({"section_type": "system", "filter_value": "today_meeting", "tab_type": "files",
         "sort_by_type": "custom", "session_type": "channel", "badge_setting": "off", "show_unread": false})",
     true},
    {"LeftSidebar one text at two indexes",
     [] {
       // "mention" is entry 1 of filter_value and entry 3 of tab_type. Setting both together shows
       // that each field reads its own table, although the resulting texts are equal.
       auto* r = new chat_v2_LeftSidebarEntity();
       r->set_filter_value(static_cast<e_chat_v2_LeftSidebarEntity_filter_value>(1))
           ->set_tab_type(static_cast<e_chat_v2_LeftSidebarEntity_tab_type>(3))
           ->set_section_type(static_cast<e_chat_v2_LeftSidebarEntity_section_type>(1))
           ->set_session_type(static_cast<e_chat_v2_LeftSidebarEntity_session_type>(1));
       return Obj(r);
     },
     nullptr,
     R"({"filter_value": "mention", "tab_type": "mention", "section_type": "sharedspace", "session_type": "dm"})",
     true},
    {"LeftSidebar null indexes",
     [] {
       // Each index is one more than the last entry used above: 4, 7, 17, 6, 4 and 4. show_unread
       // first gets a real value, so its null must hide the stored true.
       auto* r = new chat_v2_LeftSidebarEntity();
       r->set_section_type(static_cast<e_chat_v2_LeftSidebarEntity_section_type>(4))
           ->set_filter_value(static_cast<e_chat_v2_LeftSidebarEntity_filter_value>(7))
           ->set_tab_type(static_cast<e_chat_v2_LeftSidebarEntity_tab_type>(17))
           ->set_sort_by_type(static_cast<e_chat_v2_LeftSidebarEntity_sort_by_type>(6))
           ->set_session_type(static_cast<e_chat_v2_LeftSidebarEntity_session_type>(4))
           ->set_badge_setting(static_cast<e_chat_v2_LeftSidebarEntity_badge_setting>(4))
           ->set_show_unread(true)
           ->set_show_unread_null();
       return Obj(r);
     },
     nullptr, R"({"section_type": null, "filter_value": null, "tab_type": null, "sort_by_type": null,
         "session_type": null, "badge_setting": null, "show_unread": null})",
     true},
    {"LeftSidebar past the null index",
     [] {
       // tab_type gets a text and then 18, two past its sixteen entries, so the text must go.
       // badge_setting starts empty and must stay absent at 5. Only sort_by_type, with its first
       // entry, is left to be written.
       auto* r = new chat_v2_LeftSidebarEntity();
       r->set_tab_type(static_cast<e_chat_v2_LeftSidebarEntity_tab_type>(1))
           ->set_tab_type(static_cast<e_chat_v2_LeftSidebarEntity_tab_type>(18))
           ->set_badge_setting(static_cast<e_chat_v2_LeftSidebarEntity_badge_setting>(5))
           ->set_sort_by_type(static_cast<e_chat_v2_LeftSidebarEntity_sort_by_type>(1));
       return Obj(r);
     },
     nullptr, R"({"sort_by_type": "section"})", true},
    {"EndToEndMessage",
     [] {
       // key_id and file_id form a mirrored pair: null then value must give the value, value then
       // null must give null. Together they pin the rule that the last call decides, which neither
       // order proves alone.
       auto* r = new chat_EndToEndMessageEntity();
       r->set_decode_result(-1)
           ->set_key_id_null()
           ->set_key_id("k1")
           ->set_file_id("f1")
           ->set_file_id_null()
           ->set_key_create_by_me(false)
           ->set_e2e_version(9007199254740993LL)
           ->set_key_decode_success_history_null();
       return Obj(r);
     },
     nullptr, R"({"decode_result": -1, "key_id": "k1", "file_id": null, "key_create_by_me": false,
         "e2e_version": 9007199254740993, "key_decode_success_history": null})",
     true},
    {"Eventcontext",
     [] {
       // capportal_status goes through true, null and false and must end as false. That proves
       // both that a new value lifts the null and that false counts as a value. 4294967296 is 2 to
       // the power of 32, which would become 0 if it were cut to 32 bits.
       auto* r = new chat_perfmetrics_EventcontextEntity();
       r->set_latency(5)
           ->set_capportal_status(true)
           ->set_capportal_status_null()
           ->set_capportal_status(false)
           ->set_processid("")
           ->set_avg_latency_null()
           ->set_proc_mem(4294967296LL);
       r->setPropertyValue("reconnect", ZLogValue::Bool(true));
       return Obj(r);
     },
     nullptr, R"({"latency": 5, "capportal_status": false, "processid": "", "avg_latency": null,
         "proc_mem": 4294967296, "reconnect": true})",
     true},
    {"Perfmetrics last entries",
     [] {
       // These are the highest indexes with text for the ten event fields, from 1 for
       // message_handler_event to 36 for login_event. The timestamp needs more than 32 bits, and
       // event_index 0 must still be written.
       auto* r = new chat_perfmetrics_Perfmetrics();
       r->set_fetch_handler_event(static_cast<e_chat_perfmetrics_Perfmetrics_fetch_handler_event>(15))
           ->set_login_event(static_cast<e_chat_perfmetrics_Perfmetrics_login_event>(36))
           ->set_event_tag_int(static_cast<e_chat_perfmetrics_Perfmetrics_event_tag_int>(15))
           ->set_event_tag_str(static_cast<e_chat_perfmetrics_Perfmetrics_event_tag_str>(2))
           ->set_fetch_event(static_cast<e_chat_perfmetrics_Perfmetrics_fetch_event>(16))
           ->set_platform_event(static_cast<e_chat_perfmetrics_Perfmetrics_platform_event>(26))
           ->set_message_handler_event(static_cast<e_chat_perfmetrics_Perfmetrics_message_handler_event>(1))
           ->set_message_event(static_cast<e_chat_perfmetrics_Perfmetrics_message_event>(3))
           ->set_file_event(static_cast<e_chat_perfmetrics_Perfmetrics_file_event>(8))
           ->set_heartbeat_event(static_cast<e_chat_perfmetrics_Perfmetrics_heartbeat_event>(27))
           ->set_event_timestamp(1700000000123LL)
           ->set_event_index(0)
           ->set_metrics_ver("2")
           ->set_event_name("login");
       return Obj(r);
     },
     nullptr, R"({"fetch_handler_event": "xmpp_parse_data_handler", "login_event": "xmpp_authentication",
         "event_tag_int": "chat_type", "event_tag_str": "unique_id", "fetch_event": "channel_xmpp_error_handler",
         "platform_event": "message_notification_action", "message_handler_event": "im_receive_handler",
         "message_event": "tp_on_data_indicate", "file_event": "download_file_handler",
         "heartbeat_event": "msg_thread_heartbeat", "event_timestamp": 1700000000123, "event_index": 0,
         "metrics_ver": "2", "event_name": "login"})",
     true},
    {"Perfmetrics first entries",
     [] {
       // The fields set here take index 1, except login_event, which takes 34.
       // message_handler_event is not set: its table has a single entry, so the case above already
       // covers its first position together with its last.
       auto* r = new chat_perfmetrics_Perfmetrics();
       r->set_fetch_handler_event(static_cast<e_chat_perfmetrics_Perfmetrics_fetch_handler_event>(1))
           ->set_login_event(static_cast<e_chat_perfmetrics_Perfmetrics_login_event>(34))
           ->set_event_tag_int(static_cast<e_chat_perfmetrics_Perfmetrics_event_tag_int>(1))
           ->set_event_tag_str(static_cast<e_chat_perfmetrics_Perfmetrics_event_tag_str>(1))
           ->set_fetch_event(static_cast<e_chat_perfmetrics_Perfmetrics_fetch_event>(1))
           ->set_platform_event(static_cast<e_chat_perfmetrics_Perfmetrics_platform_event>(1))
           ->set_message_event(static_cast<e_chat_perfmetrics_Perfmetrics_message_event>(1))
           ->set_file_event(static_cast<e_chat_perfmetrics_Perfmetrics_file_event>(1))
           ->set_heartbeat_event(static_cast<e_chat_perfmetrics_Perfmetrics_heartbeat_event>(1));
       return Obj(r);
     },
     nullptr, R"({"fetch_handler_event": "fetch_emoji_info_handler", "login_event": "qpns_connection",
         "event_tag_int": "capportal_status", "event_tag_str": "login_type", "fetch_event": "fetch_emoji_info",
         "platform_event": "open_session_action", "message_event": "send_message", "file_event": "upload_file",
         "heartbeat_event": "xmpp_pump_heartbeat"})",
     true},
    {"Perfmetrics null indexes",
     [] {
       // Every enum field is nullable in this record. Each index is one more than in the
       // last-entries case, for example 37 for login_event after 36 entries. error_reason has no
       // table and reaches the same null state through its own call.
       auto* r = new chat_perfmetrics_Perfmetrics();
       r->set_fetch_handler_event(static_cast<e_chat_perfmetrics_Perfmetrics_fetch_handler_event>(16))
           ->set_login_event(static_cast<e_chat_perfmetrics_Perfmetrics_login_event>(37))
           ->set_event_tag_int(static_cast<e_chat_perfmetrics_Perfmetrics_event_tag_int>(16))
           ->set_event_tag_str(static_cast<e_chat_perfmetrics_Perfmetrics_event_tag_str>(3))
           ->set_fetch_event(static_cast<e_chat_perfmetrics_Perfmetrics_fetch_event>(17))
           ->set_platform_event(static_cast<e_chat_perfmetrics_Perfmetrics_platform_event>(27))
           ->set_message_handler_event(static_cast<e_chat_perfmetrics_Perfmetrics_message_handler_event>(2))
           ->set_message_event(static_cast<e_chat_perfmetrics_Perfmetrics_message_event>(4))
           ->set_file_event(static_cast<e_chat_perfmetrics_Perfmetrics_file_event>(9))
           ->set_heartbeat_event(static_cast<e_chat_perfmetrics_Perfmetrics_heartbeat_event>(28))
           ->set_error_reason_null();
       return Obj(r);
     },
     nullptr, R"({"fetch_handler_event": null, "login_event": null, "event_tag_int": null, "event_tag_str": null,
         "fetch_event": null, "platform_event": null, "message_handler_event": null, "message_event": null,
         "file_event": null, "heartbeat_event": null, "error_reason": null})",
     true},
    {"Perfmetrics past the null index",
     [] {
       // heartbeat_event 29 lies two past its 27 entries and must remove the text set just before.
       // The -1 checks that a negative index is treated as outside the table and never used as a
       // position. The text given to login_event is in no table and must replace the entry from
       // index 34 unchanged.
       auto* r = new chat_perfmetrics_Perfmetrics();
       r->set_heartbeat_event(static_cast<e_chat_perfmetrics_Perfmetrics_heartbeat_event>(27))
           ->set_heartbeat_event(static_cast<e_chat_perfmetrics_Perfmetrics_heartbeat_event>(29))
           ->set_message_handler_event(static_cast<e_chat_perfmetrics_Perfmetrics_message_handler_event>(3))
           ->set_event_tag_str(static_cast<e_chat_perfmetrics_Perfmetrics_event_tag_str>(-1))
           ->set_login_event(static_cast<e_chat_perfmetrics_Perfmetrics_login_event>(34))
           ->set_login_event(std::string("not_a_login_step"));
       r->setPropertyValue("event_index", ZLogValue::Int64(42));
       return Obj(r);
     },
     nullptr, R"({"login_event": "not_a_login_step", "event_index": 42})", true},
    {"BotMessage first generation",
     [] {
       // bot_message_type has three entries in this generation, so 3 is its last text. The second
       // generation has five, with null at 6. Indexes 4 and 5 therefore mean null and unset here,
       // but are ordinary texts there.
       auto* r = new chat_BotMessageEntity();
       r->set_bot_message_type(static_cast<e_chat_BotMessageEntity_bot_message_type>(3))
           ->set_meeting_card_assets_type_null()
           ->set_meeting_card_assets_type(2)
           ->set_message_edit_time(5000000000LL);
       // This setter comes from the mixin and returns an IQS_BotMessage pointer, not the record.
       // Inside the chain above, the calls after it would no longer see the record's own setters,
       // so it stands in a statement of its own.
       r->set_message_id("m1");
       return Obj(r);
     },
     nullptr, R"({"bot_message_type": "meeting_recording_card", "meeting_card_assets_type": 2,
         "message_edit_time": 5000000000, "message_id": "m1"})",
     true},
    {"BotMessage first generation null index",
     [] {
       auto* r = new chat_BotMessageEntity();
       r->set_bot_message_type(static_cast<e_chat_BotMessageEntity_bot_message_type>(4));
       return Obj(r);
     },
     nullptr, R"({"bot_message_type": null})", true},
    {"BotMessage first generation index 5 unsets",
     [] {
       // Index 5 is past the null index 4 of this generation, so it must take away the text from
       // index 1 and leave no null in its place.
       auto* r = new chat_BotMessageEntity();
       r->set_bot_message_type(static_cast<e_chat_BotMessageEntity_bot_message_type>(1))
           ->set_bot_message_type(static_cast<e_chat_BotMessageEntity_bot_message_type>(5));
       return Obj(r);
     },
     nullptr, R"({})", true},
    {"BotMessage second generation",
     [] {
       // The second-generation record has no mixin and declares message_id itself, so
       // set_message_id returns the record and can stand in the middle of the chain. Index 4 gives
       // "pre_meeting_card" here, where the first generation gives null.
       auto* r = new chat_v2_BotMessageEntity();
       // The key is spelled "action_vaule" in the setter and in the JSON alike. The spelling is
       // part of the output, so changing it would change the data that is written.
       r->set_bot_message_type(static_cast<e_chat_v2_BotMessageEntity_bot_message_type>(4))
           ->set_message_id("")
           ->set_bot_id_null()
           ->set_bot_id("b1")
           ->set_action_vaule("open")
           ->set_message_edit_time(5000000000LL)
           ->set_meeting_card_assets_type(3);
       return Obj(r);
     },
     nullptr, R"({"bot_message_type": "pre_meeting_card", "message_id": "", "bot_id": "b1", "action_vaule": "open",
         "message_edit_time": 5000000000, "meeting_card_assets_type": 3})",
     true},
    {"BotMessage second generation last entry",
     [] {
       auto* r = new chat_v2_BotMessageEntity();
       r->set_bot_message_type(static_cast<e_chat_v2_BotMessageEntity_bot_message_type>(5))->set_bot_name_null();
       return Obj(r);
     },
     nullptr, R"({"bot_message_type": "during_meeting_card", "bot_name": null})", true},
    {"BotMessage second generation null index",
     [] {
       auto* r = new chat_v2_BotMessageEntity();
       r->set_bot_message_type(static_cast<e_chat_v2_BotMessageEntity_bot_message_type>(6));
       return Obj(r);
     },
     nullptr, R"({"bot_message_type": null})", true},
    {"BotMessage second generation index 7 unsets",
     [] {
       // Starting from the null index 6, index 7 must clear the null state. The similar case of
       // the first generation starts from a text instead, so the two rows cover both ways into the
       // unset state.
       auto* r = new chat_v2_BotMessageEntity();
       r->set_bot_message_type(static_cast<e_chat_v2_BotMessageEntity_bot_message_type>(6))
           ->set_bot_message_type(static_cast<e_chat_v2_BotMessageEntity_bot_message_type>(7));
       return Obj(r);
     },
     nullptr, R"({})", true},
    {"WebService",
     [] {
       // Zero, false and the empty string all count as values here: qorocode 0 replaces an earlier
       // null, need_retry is false and path is "". curlcode is given by name and must sit beside
       // the fields set by typed calls.
       auto* r = new chat_WebServiceEntity();
       r->set_httpcode(404)
           ->set_timecost(1500)
           ->set_request_body_length(5000000000LL)
           ->set_path("")
           ->set_domain("example.invalid")
           ->set_qorocode_null()
           ->set_qorocode(0)
           ->set_need_retry(false)
           ->set_trackid_null();
       r->setPropertyValue("curlcode", ZLogValue::Int64(28));
       return Obj(r);
     },
     nullptr, R"({"httpcode": 404, "timecost": 1500, "request_body_length": 5000000000, "path": "",
         "domain": "example.invalid", "qorocode": 0, "need_retry": false, "trackid": null, "curlcode": 28})",
     true},
    {"ChatEntity first generation",
     [] {
       // The list keeps duplicates and the order of the calls, so appending "u1" twice must give
       // two elements. It is not a set.
       auto* r = new chat_ChatEntity();
       r->set_posting_permissions(static_cast<e_chat_ChatEntity_posting_permissions>(2))
           ->append_admin_list_id("u1")
           ->append_admin_list_id("u1")
           ->set_is_archive(false)
           ->set_contact_recommendation_userid_null();
       r->set_chat_id("c1");
       r->set_user_count(3);
       return Obj(r);
     },
     nullptr, R"({"posting_permissions": "everyone", "admin_list_id": ["u1", "u1"], "is_archive": false,
         "contact_recommendation_userid": null, "chat_id": "c1", "user_count": 3})",
     true},
    {"ChatEntity list null then append",
     [] {
       // Setting a list to null hides its elements but does not delete them. "a" and "b" are
       // appended, the list is made null, and appending "c" lifts the null again, so all three
       // come out in order. Code that cleared the list on null would give only "c".
       auto* r = new chat_v2_ChatEntity();
       r->set_posting_permissions(static_cast<e_chat_v2_ChatEntity_posting_permissions>(3))
           ->append_admin_list_id("a")
           ->append_admin_list_id("b")
           ->set_admin_list_id_null()
           ->append_admin_list_id("c")
           ->set_is_archive(true)
           ->set_is_archive_null();
       return Obj(r);
     },
     nullptr, R"({"posting_permissions": "custom", "admin_list_id": ["a", "b", "c"], "is_archive": null})", true},
    {"ChatEntity null index",
     [] {
       // posting_permissions has three entries in both generations: 4 is null, and 9 in the next
       // case lies well past it. has_privacy is set between the two calls and must survive the
       // change of its neighbour.
       auto* r = new chat_ChatEntity();
       r->set_posting_permissions(static_cast<e_chat_ChatEntity_posting_permissions>(1))->set_has_privacy(true);
       r->set_posting_permissions(static_cast<e_chat_ChatEntity_posting_permissions>(4));
       return Obj(r);
     },
     nullptr, R"({"posting_permissions": null, "has_privacy": true})", true},
    {"ChatEntity past null index",
     [] {
       // A far index such as 9 must behave like the first one past null, so the bound has to be a
       // range check and not a test for one particular number. The list is made null without ever
       // having held an element, and must be written as null, not as [].
       auto* r = new chat_v2_ChatEntity();
       r->set_posting_permissions(static_cast<e_chat_v2_ChatEntity_posting_permissions>(1))
           ->set_posting_permissions(static_cast<e_chat_v2_ChatEntity_posting_permissions>(9))
           ->set_admin_list_id_null();
       return Obj(r);
     },
     nullptr, R"({"admin_list_id": null})", true},
    {"ChatEntity list given a string by name",
     [] {
       // A string given by name to a list field is not taken as a single element. The list must
       // come out as null, and the "a" appended before must not show. A caller who wants to add
       // one element has to use the append method.
       auto* r = new chat_ChatEntity();
       r->append_admin_list_id("a");
       r->setPropertyValue("admin_list_id", ZLogValue::String("x"));
       return Obj(r);
     },
     nullptr, R"({"admin_list_id": null})", false},
    {"ChatEntity list given an empty list by name",
     [] {
       // An empty list given by name must be written as null, never as [], even on a record whose
       // list was never touched.
       auto* r = new chat_v2_ChatEntity();
       r->setPropertyValue("admin_list_id", ZLogValue::List());
       return Obj(r);
     },
     nullptr, R"({"admin_list_id": null})", true},
    {"SharedSpace second generation lists",
     [] {
       // owner_list_id and admin_list_id hold separate null states: the owner list leaves null
       // again through the append of "o2" and keeps its earlier elements, while the admin list
       // stays null.
       auto* r = new chat_v2_SharedSpaceEntity();
       r->append_owner_list_id("o1")
           ->append_owner_list_id("o1")
           ->set_owner_list_id_null()
           ->append_owner_list_id("o2")
           ->set_admin_list_id_null()
           ->set_space_id("s1")
           ->set_has_space_name(false);
       return Obj(r);
     },
     nullptr,
     R"({"owner_list_id": ["o1", "o1", "o2"], "admin_list_id": null, "space_id": "s1", "has_space_name": false})",
     true},
    {"SharedSpace first generation shell through its mixin",
     [] {
       // Both calls reach setters that the record gets from its mixin. They are written as two
       // statements because such a setter returns the mixin's view, not the record.
       auto* r = new chat_SharedSpaceEntity();
       r->append_owner_list_id("o1");
       r->set_is_public_null();
       return Obj(r);
     },
     nullptr, R"({"owner_list_id": ["o1"], "is_public": null})", true},
    {"LinkRouter first generation",
     [] {
       // user_action moves from null to a value, message_source goes straight to null, and the
       // empty domain must still be written. All three outcomes of a text field therefore stand
       // side by side in one object.
       auto* r = new chat_LinkRouterEntity();
       r->set_domain("")->set_user_action_null()->set_user_action("open")->set_message_source_null();
       return Obj(r);
     },
     nullptr, R"({"domain": "", "user_action": "open", "message_source": null})", true},
    {"Message first generation",
     [] {
       auto* r = new chat_MessageEntity();
       r->set_has_bold(false)->set_has_gif(true)->set_has_paragraph(true);
       r->set_message_id("m1");
       r->set_has_file(false);
       return Obj(r);
     },
     nullptr,
     R"({"has_bold": false, "has_gif": true, "has_paragraph": true, "message_id": "m1", "has_file": false})", true},
};

// ValuesIn turns each array element into one test, and RecordCaseName supplies the suffix of its
// name. gtest demands unique suffixes within a suite, so two rows must not lead to the same one.
INSTANTIATE_TEST_SUITE_P(Chat, ChatJson, ::testing::ValuesIn(kJsonCases), qoro_test::RecordCaseName);

// ---------------------------------------------------------------------------------------------
// Identity and views of every chat record, made through the factory table: a fresh record writes
// only the built-in properties under its own schema URI, answers its own id and its mixin's id
// with views of the same object, and null for another generation's mixin or a neighbour's id.

class ChatIdentity : public ::testing::TestWithParam<qoro_test::IdentityCase> {};

// The same body runs for every record in the identity table. The record is created from the row's
// number, not from its C++ type, so a factory entry that is wired to the wrong class shows up
// here.
TEST_P(ChatIdentity, FreshRecordAndViews) { qoro_test::ExpectFreshRecord(GetParam()); }

// Adjacent string literals are joined at compile time, so all three arguments must be literals.
// The two macros differ only in the ".entities" part: E_URI with "chat", "BotMessage" and "1-0-2"
// ends in chat.entities/BotMessage/jsonschema/1-0-2, while V_URI leaves that part out.
#define E_URI(area, name, ver) "iglu:vnd.qoro." area ".entities/" name "/jsonschema/" ver
#define V_URI(area, name, ver) "iglu:vnd.qoro." area "/" name "/jsonschema/" ver

// The first number is the factory index, running from 131 to 175 without gaps. After the URI and a
// text that is empty for most rows come the record's own interface id, its mixin's id, the ids it
// must refuse, and the class name. A mixin id of 0 marks a record without one. Own ids cannot be
// computed from the index: 152, 153 and 154 go with 287, 289 and 288. Paired generations refuse
// each other's mixin, as rows 134 and 162 do with 200 and 201.
const qoro_test::IdentityCase kIdentityCases[] = {
    {131, E_URI("chat", "BotMessage", "1-0-2"), "", 272, 199, {297}, "chat_BotMessageEntity"},
    {132, E_URI("chat", "ChatDb", "1-0-0"), "", 274, 0, {270}, "chat_ChatDbEntity"},
    {133, V_URI("chat", "ChatDboperation", "1-0-1"), "", 266, 0, {267}, "chat_ChatDboperation"},
    {134, E_URI("chat", "Chat", "1-0-2"), "", 273, 200, {201}, "chat_ChatEntity"},
    {135, V_URI("chat", "ChatFileTransfer", "1-0-1"), "", 267, 0, {266}, "chat_ChatFileTransfer"},
    {136, V_URI("chat", "ChatHistoryMessage", "1-0-3"), "", 268, 0, {269}, "chat_ChatHistoryMessage"},
    {137, V_URI("chat", "ChatInteract", "2-0-0"), "", 269, 0, {310}, "chat_ChatInteract"},
    {138, V_URI("chat", "ChatPartitionDb", "1-0-0"), "", 270, 0, {274}, "chat_ChatPartitionDb"},
    {139, V_URI("chat", "ChatWebservice", "1-0-1"), "", 271, 0, {266}, "chat_ChatWebservice"},
    {140, E_URI("chat", "Device", "1-0-1"), "", 275, 202, {203}, "chat_DeviceEntity"},
    {141, E_URI("chat", "EndToEndMessage", "1-0-0"), "", 276, 0, {300}, "chat_EndToEndMessageEntity"},
    {142, E_URI("chat", "FileTransfer", "1-0-1"), "", 277, 0, {301}, "chat_FileTransferEntity"},
    {143, E_URI("chat", "HistoryMessage", "1-0-0"), "", 278, 0, {302}, "chat_HistoryMessageEntity"},
    {144, E_URI("chat", "LinkRouter", "1-0-0"), "", 279, 0, {304}, "chat_LinkRouterEntity"},
    {145, E_URI("chat", "Meeting", "1-0-0"), "", 280, 211, {213}, "chat_MeetingEntity"},
    {146, E_URI("chat", "Message", "1-0-0"), "", 281, 214, {215}, "chat_MessageEntity"},
    {147, E_URI("chat", "Product", "1-0-0"), "", 282, 225, {226}, "chat_ProductEntity"},
    {148, E_URI("chat", "SharedSpace", "1-0-0"), "", 283, 228, {308}, "chat_SharedSpaceEntity"},
    {149, E_URI("chat", "User", "1-0-0"), "", 284, 229, {230}, "chat_UserEntity"},
    {150, E_URI("chat", "WebService", "1-0-0"), "", 285, 0, {286}, "chat_WebServiceEntity"},
    {151, E_URI("chat_perfmetrics", "Device", "1-0-0"), "", 286, 202, {203}, "chat_perfmetrics_DeviceEntity"},
    {152, E_URI("chat_perfmetrics", "Eventcontext", "1-0-1"), "", 287, 0, {289}, "chat_perfmetrics_EventcontextEntity"},
    {153, V_URI("chat_perfmetrics", "Perfmetrics", "1-0-0"), "", 289, 0, {219}, "chat_perfmetrics_Perfmetrics"},
    {154, E_URI("chat_perfmetrics", "Product", "1-0-0"), "", 288, 225, {226}, "chat_perfmetrics_ProductEntity"},
    {155, E_URI("chat_perfmetrics_v2", "Chat", "1-0-0"), "", 290, 201, {200}, "chat_perfmetrics_v2_ChatEntity"},
    {156, E_URI("chat_perfmetrics_v2", "Device", "1-0-0"), "", 291, 203, {202}, "chat_perfmetrics_v2_DeviceEntity"},
    {157, E_URI("chat_perfmetrics_v2", "MetricsField", "1-0-0"), "", 292, 216, {218}, "chat_perfmetrics_v2_MetricsFieldEntity"},
    {158, V_URI("chat_perfmetrics_v2", "MetricsTracking", "1-0-0"), "metrics", 295, 219, {218}, "chat_perfmetrics_v2_MetricsTracking"},
    {159, E_URI("chat_perfmetrics_v2", "Product", "1-0-0"), "", 293, 226, {225}, "chat_perfmetrics_v2_ProductEntity"},
    {160, E_URI("chat_perfmetrics_v2", "User", "1-0-0"), "", 294, 230, {229}, "chat_perfmetrics_v2_UserEntity"},
    {161, E_URI("chat_v2", "BotMessage", "1-0-0"), "", 297, 0, {199}, "chat_v2_BotMessageEntity"},
    {162, E_URI("chat_v2", "Chat", "1-0-0"), "", 298, 201, {200}, "chat_v2_ChatEntity"},
    {163, V_URI("chat_v2", "CommonMetrics", "1-0-0"), "metrics", 296, 218, {219}, "chat_v2_CommonMetrics"},
    {164, E_URI("chat_v2", "Device", "1-0-0"), "", 299, 203, {202}, "chat_v2_DeviceEntity"},
    {165, E_URI("chat_v2", "EndToEndMessage", "1-0-0"), "", 300, 0, {276}, "chat_v2_EndToEndMessageEntity"},
    {166, E_URI("chat_v2", "FileTransfer", "1-0-0"), "", 301, 0, {277}, "chat_v2_FileTransferEntity"},
    {167, E_URI("chat_v2", "HistoryMessage", "1-0-0"), "", 302, 0, {278}, "chat_v2_HistoryMessageEntity"},
    {168, V_URI("chat_v2", "Interaction", "1-0-1"), "interaction", 310, 209, {269}, "chat_v2_Interaction"},
    {169, E_URI("chat_v2", "LeftSidebar", "1-0-0"), "", 303, 0, {302}, "chat_v2_LeftSidebarEntity"},
    {170, E_URI("chat_v2", "LinkRouter", "1-0-0"), "", 304, 0, {279}, "chat_v2_LinkRouterEntity"},
    {171, E_URI("chat_v2", "Meeting", "1-0-0"), "", 305, 213, {211}, "chat_v2_MeetingEntity"},
    {172, E_URI("chat_v2", "Message", "1-0-0"), "", 306, 215, {214}, "chat_v2_MessageEntity"},
    {173, E_URI("chat_v2", "Product", "1-0-0"), "", 307, 226, {225}, "chat_v2_ProductEntity"},
    {174, E_URI("chat_v2", "SharedSpace", "1-0-0"), "", 308, 0, {228}, "chat_v2_SharedSpaceEntity"},
    {175, E_URI("chat_v2", "User", "1-0-0"), "", 309, 230, {229}, "chat_v2_UserEntity"},
};

// The prefix and the fixture name together identify a suite, so "Chat" can be used again here and
// below: the three instantiations belong to three different fixtures.
INSTANTIATE_TEST_SUITE_P(Chat, ChatIdentity, ::testing::ValuesIn(kIdentityCases), qoro_test::IdentityCaseName);

// ---------------------------------------------------------------------------------------------
// Field kinds and key spellings as queryPropertyType sees them: 1 string or enum, 2 integer or
// number, 3 bool, 4 string list, 0 for a key the record does not bear.

class ChatPropertyType : public ::testing::TestWithParam<qoro_test::KeyedTypeCase> {};

// The answer depends on the record class alone, not on whether the field holds a value, which is
// why a row needs only an index, a key and a code.
TEST_P(ChatPropertyType, Code) { qoro_test::ExpectPropertyType(GetParam()); }

// Indexes are those of the identity table, so 137 is chat_ChatInteract. The rows with 0 are mostly
// near misses that a loose comparison would accept: another case ("DB_FILE_SIZE"), a mere ending
// ("_iocount"), a cut name ("has_bol") and one letter too many ("domains"). Others separate
// relatives: 142 knows file_req_iq, 166 does not, and metrics_time belongs to 158 but not to 163.
const qoro_test::KeyedTypeCase kTypeCases[] = {
    {137, "event_latency", 2}, {137, "sub_feature_name", 1}, {137, "event_trace_source", 1},
    {136, "error_code", 2}, {139, "error_code", 0}, {133, "error_code", 0}, {135, "event_name", 1},
    {132, "db_file_size", 2}, {132, "connection_name", 1}, {132, "sql_op_type", 1}, {132, "_iocount", 0},
    {132, "DB_FILE_SIZE", 0}, {132, "sampling_rate", 2},
    {138, "migrate_failure_code_num", 2}, {138, "product_type", 1}, {138, "sub_feature_name", 0},
    {142, "chat_scene", 1}, {142, "file_size", 2}, {142, "is_burst", 3}, {142, "file_req_iq", 1},
    {142, "storage_parent_node_id_of_3rdfile", 1}, {166, "file_req_iq", 0}, {166, "is_use_proxy_domain", 3},
    {144, "domain", 1}, {170, "domain", 1}, {170, "domains", 0},
    {174, "owner_list_id", 4}, {174, "admin_list_id", 4}, {174, "space_id", 1}, {148, "owner_list_id", 4},
    {143, "is_comment_req", 3}, {143, "pull_count", 2}, {143, "direction", 1}, {143, "xms_req_id", 1},
    {167, "Pull_count", 0}, {167, "return_threadids", 1},
    {169, "show_unread", 3}, {169, "section_type", 1}, {169, "Tab_type", 0},
    {141, "e2e_version", 2}, {141, "key_decode_success_history", 3}, {165, "sender_csn", 1}, {165, "E2E_VERSION", 0},
    {146, "has_paragraph", 3}, {146, "has_file", 3}, {146, "message_id", 1}, {172, "has_bol", 0}, {172, "HAS_BOLD", 0},
    {152, "capportal_status", 3}, {152, "latency", 2}, {152, "stacks", 1}, {152, "event_name", 0},
    {153, "event_timestamp", 2}, {153, "event_index", 2}, {153, "event_name", 1}, {153, "metrics_ver", 1},
    {153, "heartbeat_event", 1}, {153, "latency", 0},
    {131, "message_id", 1}, {131, "bot_message_type", 1}, {131, "message_edit_time", 2},
    {131, "meeting_card_assets_type", 2},
    {161, "action_vaule", 1}, {161, "action_value", 0}, {161, "message_edit_time", 2}, {161, "meeting_card_assets_type", 2},
    {150, "curlcode", 2}, {150, "need_retry", 3}, {150, "trackid", 1}, {150, "is_meeting_chat_request", 3},
    {134, "admin_list_id", 4}, {134, "has_privacy", 3}, {134, "posting_permissions", 1}, {134, "chat_id", 1},
    {134, "user_count", 2}, {134, "Admin_list_id", 0}, {162, "admin_list_id", 4}, {162, "user_count", 2},
    {163, "step_cost", 2}, {163, "scenario_name", 1}, {163, "metrics_time", 0},
    {158, "metrics_time", 2}, {158, "step_cost", 0},
};

INSTANTIATE_TEST_SUITE_P(Chat, ChatPropertyType, ::testing::ValuesIn(kTypeCases), qoro_test::TypeCaseName);

// ---------------------------------------------------------------------------------------------
// Enum getters keep the last index passed, whatever became of the field.

TEST(ChatEnumIndex, GetterKeepsTheLastIndex) {
  // The getter reports what was passed, not what was stored: 311 has no text, so event_name is
  // unset, yet the getter must answer 311. It therefore cannot be used to find out whether the
  // field is present.
  chat_ChatInteract interact;
  interact.set_event_name(static_cast<e_chat_ChatInteract_event_name>(3));
  interact.set_event_name(static_cast<e_chat_ChatInteract_event_name>(311));
  EXPECT_EQ(interact.get_event_name(), 311);
  interact.set_event_name(static_cast<e_chat_ChatInteract_event_name>(19));
  ZLogValue v;
  // Queried by name, an enum field answers its text with kind kString, not its index. ASSERT stops
  // the test if the query fails, so the checks below never read an unfilled value.
  ASSERT_TRUE(interact.queryPropertyValue("event_name", v));
  EXPECT_EQ(v.kind, ZLogValue::kString);
  EXPECT_EQ(v.str, "send_message");
  // The text overload changes the stored string only. The getter must still answer 19, the index
  // from the earlier call, so after a text the index and the written value may disagree.
  interact.set_event_name(std::string("not_listed"));
  EXPECT_EQ(interact.get_event_name(), 19);
  EXPECT_EQ(qoro_test::DataOf(&interact)["event_name"], "not_listed");

  chat_ChatDbEntity db;
  // Index 8 on a fresh record stores nothing, but the getter must remember it. This is the same
  // rule as for event_name above, now on a nullable field where 8 lies past the null index 7.
  db.set_sql_op_type(static_cast<e_chat_ChatDbEntity_sql_op_type>(8));
  EXPECT_EQ(db.get_sql_op_type(), 8);
  EXPECT_FALSE(qoro_test::DataOf(&db).isMember("sql_op_type"));
  db.set_sql_op_type(static_cast<e_chat_ChatDbEntity_sql_op_type>(7))->set_sql_op_type(std::string("merge"));
  EXPECT_EQ(db.get_sql_op_type(), 7);
  EXPECT_EQ(qoro_test::DataOf(&db)["sql_op_type"], "merge");  // the text clears the null state

  chat_v2_LeftSidebarEntity sidebar;
  // A write by name behaves like the text overload: "muc" replaces the text in the JSON, while the
  // getter stays at 1 from the typed call.
  sidebar.set_session_type(static_cast<e_chat_v2_LeftSidebarEntity_session_type>(1));
  sidebar.setPropertyValue("session_type", ZLogValue::String("muc"));
  EXPECT_EQ(sidebar.get_session_type(), 1);
  EXPECT_EQ(qoro_test::DataOf(&sidebar)["session_type"], "muc");
}

// Null after a value: the JSON says null, while the by-name query still answers the stored value
// with the number kind of its setter.
TEST(ChatNullKeepsValue, QueryAnswersTheStoredValue) {
  // Null is a flag beside the value. After 7 and then null, the typed getter and the query by name
  // must both still answer 7, although the JSON shows null. A reader who needs to know about null
  // cannot learn it from these two calls.
  chat_ChatHistoryMessage history;
  history.set_error_code(7)->set_error_code_null();
  ZLogValue v;
  ASSERT_TRUE(history.queryPropertyValue("error_code", v));
  EXPECT_EQ(v.kind, ZLogValue::kInt64);
  EXPECT_EQ(v.scalar.i64, 7);
  EXPECT_EQ(history.get_error_code(), 7);

  chat_ChatPartitionDb partition;
  // The int literal 1 is kept as kInt32 in this field, while the 7 given to error_code above comes
  // back as kInt64. The kind depends on the setter's parameter type, so the matching member of
  // scalar has to be read in each case.
  partition.set_migrate_failure_code(1)->set_migrate_failure_code_null();
  ZLogValue w;
  ASSERT_TRUE(partition.queryPropertyValue("migrate_failure_code", w));
  EXPECT_EQ(w.kind, ZLogValue::kInt32);
  EXPECT_EQ(w.scalar.i32, 1);

  // By name, a number field takes an int32 with kind int32, and ignores a bool or a string.
  chat_ChatPartitionDb byname;
  // The return value only says that the key is known. Both calls answer true although neither the
  // bool nor the text "7" is stored, as the isMember check shows. The text is not parsed into a
  // number either.
  EXPECT_TRUE(byname.setPropertyValue("migrate_failure_code", ZLogValue::Bool(true)));
  EXPECT_TRUE(byname.setPropertyValue("migrate_failure_code", ZLogValue::String("7")));
  EXPECT_FALSE(qoro_test::DataOf(&byname).isMember("migrate_failure_code"));
  EXPECT_TRUE(byname.setPropertyValue("migrate_failure_code", ZLogValue::Int32(7)));
  ZLogValue x;
  ASSERT_TRUE(byname.queryPropertyValue("migrate_failure_code", x));
  EXPECT_EQ(x.kind, ZLogValue::kInt32);
  EXPECT_EQ(x.scalar.i32, 7);

  chat_LinkRouterEntity link;
  // The 99 is a marker: a query for an unset field must answer false and leave the caller's value
  // alone, so a default placed there beforehand survives.
  ZLogValue untouched = ZLogValue::Int32(99);
  EXPECT_FALSE(link.queryPropertyValue("unfurl_card_type", untouched));
  EXPECT_EQ(untouched.scalar.i32, 99);
  // Null without an earlier value is a third case: the query answers true, because the field
  // counts as set, and delivers an empty string. Only the return value separates this from an
  // unset field.
  link.set_message_source_null();
  ZLogValue y;
  ASSERT_TRUE(link.queryPropertyValue("message_source", y));
  EXPECT_EQ(y.str, "");
  // An unknown key is the case where a write by name answers false, in contrast to the known key
  // with an unsuitable value above, which answers true.
  EXPECT_FALSE(link.setPropertyValue("no_such_key", ZLogValue::String("x")));
}

// The list query appends to what the vector holds, answers a list field even when unset, and
// answers false for any field that is not a list.
TEST(ChatLists, VectorQuery) {
  chat_ChatEntity chat;
  // The vector starts with an element so that a query which cleared or replaced its contents would
  // be noticed. After the query on an unset list, "old" must be the only element, even though the
  // answer is true.
  std::vector<std::string> out{"old"};
  EXPECT_TRUE(chat.queryPropertyValue("admin_list_id", out));
  EXPECT_EQ(out, std::vector<std::string>{"old"});
  // The list is null when it is queried, yet "a" and "b" must be delivered after "old". As with
  // single values, null affects the JSON but not what is stored. Since results are appended, a
  // caller who reuses a vector has to empty it first.
  chat.append_admin_list_id("a")->append_admin_list_id("b")->set_admin_list_id_null();
  EXPECT_TRUE(chat.queryPropertyValue("admin_list_id", out));
  EXPECT_EQ(out, (std::vector<std::string>{"old", "a", "b"}));
  EXPECT_FALSE(chat.queryPropertyValue("chat_id", out));
  EXPECT_FALSE(chat.queryPropertyValue("is_public", out));

  chat_v2_SharedSpaceEntity space;
  ZLogValue v;
  // The query with a ZLogValue differs from the one with a vector: on an unset list it answers
  // false. Once the list is null it answers true with kind kEmpty, so this overload can tell unset
  // from null, which the vector overload cannot.
  EXPECT_FALSE(space.queryPropertyValue("owner_list_id", v));
  space.set_admin_list_id_null();
  ASSERT_TRUE(space.queryPropertyValue("admin_list_id", v));
  EXPECT_EQ(v.kind, ZLogValue::kEmpty);
  std::vector<std::string> owners{"x"};
  space.append_owner_list_id("o1")->append_owner_list_id("o2");
  EXPECT_TRUE(space.queryPropertyValue("owner_list_id", owners));
  EXPECT_EQ(owners, (std::vector<std::string>{"x", "o1", "o2"}));

  // The shell record carries its mixin's lists; a record without lists answers false.
  chat_HistoryMessageEntity history;
  std::vector<std::string> none;
  EXPECT_FALSE(history.queryPropertyValue("return_threadids", none));
  // Index 148 is chat_SharedSpaceEntity. The record comes from the factory table, so the query
  // goes through the common interface and must still reach the mixin's lists. space_id exists
  // there too, but as a single text, so the vector query must answer false for it.
  qoro_test::RecordPtr shell = qoro_test::Make(148);
  std::vector<std::string> shell_out;
  EXPECT_TRUE(shell->queryPropertyValue("admin_list_id", shell_out));
  EXPECT_FALSE(shell->queryPropertyValue("space_id", shell_out));
}

// The interaction event's required-event override answers the stored flag in every state of
// event_name.
TEST(ChatRequiredEvent, InteractFollowsTheStoredFlag) {
  // Both flag values are tried on a fresh record, because an override that returned a constant
  // would pass with one of them.
  for (bool flag : {false, true}) {
    chat_ChatInteract r;
    r.set_is_required_event(flag);
    EXPECT_EQ(r.get_is_required_event(), flag);
    r.set_event_name(static_cast<e_chat_ChatInteract_event_name>(5));
    EXPECT_EQ(r.get_is_required_event(), flag);
    // The cast to the base interface calls the getter as generic code would. If the method in the
    // class only hid the base one instead of overriding it, the two calls could give different
    // answers.
    EXPECT_EQ(static_cast<ISnowplowObject&>(r).get_is_required_event(), flag);
    EXPECT_EQ(qoro_test::DataOf(&r)["is_required_event"], flag);
  }
}

// The two generations of a record pair write the same data object after the same calls.
TEST(ChatGenerations, SameDataObject) {
  // Different classes with separate enum types receive the same indexes and values. The comparison
  // covers the whole data object, so a key spelled differently in one generation or a shifted
  // table entry breaks it.
  chat_HistoryMessageEntity h1;
  chat_v2_HistoryMessageEntity h2;
  h1.set_direction(static_cast<e_chat_HistoryMessageEntity_direction>(2))->set_pull_count(3)->set_channel_id("c");
  h2.set_direction(static_cast<e_chat_v2_HistoryMessageEntity_direction>(2))->set_pull_count(3)->set_channel_id("c");
  EXPECT_EQ(qoro_test::DataOf(&h1), qoro_test::DataOf(&h2));
  // Equality alone would also hold if both records were wrong in the same way or wrote nothing.
  // Checking one known text, entry 2 of direction, rules that out.
  EXPECT_EQ(qoro_test::DataOf(&h1)["direction"], "historic");

  chat_LinkRouterEntity l1;
  chat_v2_LinkRouterEntity l2;
  // The two records have different types, and the elements of a braced list in a range-based for
  // must share one type, hence the casts to ISnowplowObject pointers. Through this interface only
  // the calls by name are available, so the loop covers the same keys on both records with a
  // single body.
  for (ISnowplowObject* r : {static_cast<ISnowplowObject*>(&l1), static_cast<ISnowplowObject*>(&l2)}) {
    r->setPropertyValue("user_action", ZLogValue::String("a"));
    r->setPropertyValue("unfurl_card_type", ZLogValue::String("b"));
    r->setPropertyValue("domain", ZLogValue::String("c"));
    r->setPropertyValue("application_client_id", ZLogValue::String("d"));
    r->setPropertyValue("message_source", ZLogValue::String("e"));
  }
  EXPECT_EQ(qoro_test::DataOf(&l1), qoro_test::DataOf(&l2));
  EXPECT_EQ(qoro_test::DataOf(&l1)["application_client_id"], "d");

  // One flag is true and the other false, so both records must write the false one as well. A
  // generation that dropped false values would give a smaller object and fail the comparison.
  chat_MessageEntity m1;
  chat_v2_MessageEntity m2;
  m1.set_has_numbered_list(true)->set_has_decrease_indent(false);
  m2.set_has_numbered_list(true)->set_has_decrease_indent(false);
  EXPECT_EQ(qoro_test::DataOf(&m1), qoro_test::DataOf(&m2));

  chat_EndToEndMessageEntity e1;
  chat_v2_EndToEndMessageEntity e2;
  // decode_result is 0, which both generations must write as a value. The calls follow the same
  // order on both records, so a difference in the objects can come only from the classes.
  e1.set_key_generator_csn("g")->set_decode_result(0);
  e2.set_key_generator_csn("g")->set_decode_result(0);
  EXPECT_EQ(qoro_test::DataOf(&e1), qoro_test::DataOf(&e2));

  // The interaction events of the operation family write equal data for the same index.
  chat_ChatWebservice w;
  chat_ChatDboperation d;
  // The same number is cast to two unrelated enum types. Both must arrive at the same text, and
  // the last check pins that text to "upload_file", so a shift common to both records would be
  // noticed too.
  w.set_event_name(static_cast<e_chat_ChatWebservice_event_name>(186));
  d.set_event_name(static_cast<e_chat_ChatDboperation_event_name>(186));
  EXPECT_EQ(qoro_test::DataOf(&w), qoro_test::DataOf(&d));
  EXPECT_EQ(qoro_test::DataOf(&w)["event_name"], "upload_file");
}

// A mixin setter reached through the record returns the mixin's view.
TEST(ChatMixinSetter, ReturnsTheMixinView) {
  chat_BotMessageEntity bot;
  // The declared pointer type is itself part of the test: the line compiles only if the setter's
  // result converts to IQS_BotMessage*.
  IQS_BotMessage* view = bot.set_message_id("m");
  // The addresses are compared as void pointers, starting from the mixin view and not from the
  // record. With several base classes a view may lie at another address than the object itself, so
  // query_interface(199) has to return the adjusted address of the mixin part. The JSON check
  // after it shows that the write through the view reached this very record.
  EXPECT_EQ(static_cast<void*>(view), bot.query_interface(199));
  EXPECT_EQ(qoro_test::DataOf(&bot)["message_id"], "m");

  // The second-generation metrics event carries the scenario fields, not the tracking ones.
  qoro_test::RecordPtr common = qoro_test::Make(163);
  // Index 163 is chat_v2_CommonMetrics. It must accept scenario_id and refuse metrics_time, which
  // agrees with the type table above, where metrics_time has code 0 for 163 and code 2 for 158.
  EXPECT_TRUE(common->setPropertyValue("scenario_id", ZLogValue::String("s")));
  EXPECT_FALSE(common->setPropertyValue("metrics_time", ZLogValue::Int64(1)));
}

}  // namespace
