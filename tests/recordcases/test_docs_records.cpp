// The docs records (areas qoro_docs and qoro_docs_v2): the exact JSON after given calls, at the
// vocabulary positions where a transcription slip would show (first and last entries, the null
// value N+1, the value past it, look-alike entries), number kinds, list fields, required versus
// nullable fields, and the identity and views of every record. JSON is compared parsed.

#include <gtest/gtest.h>
#include <json/value.h>

#include <string>
#include <vector>

#include "qoro_docs/qoro_docs_ConvertEntity.h"
#include "qoro_docs/qoro_docs_DatabaseEntity.h"
#include "qoro_docs/qoro_docs_DeviceEntity.h"
#include "qoro_docs/qoro_docs_DocEntity.h"
#include "qoro_docs/qoro_docs_DocsInteract.h"
#include "qoro_docs/qoro_docs_FeatureToggleConfigEntity.h"
#include "qoro_docs/qoro_docs_MenuEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_AbtestEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_AiPromptEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_AppFileEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_ContainerEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_ConvertEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_DatabaseColumnPropsEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_DatabaseEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_DeviceEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_DocEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_DocHeaderEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_EventContextLegacyEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_LegacyEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_LogContextEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_LogTrace.h"
#include "qoro_docs_v2/qoro_docs_v2_MeetingDocContainerEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_MeetingEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_MeetingsActionEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_MenuActionEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_NotificationItemEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_NotificationViewEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_SharedFolderEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_TemplatesEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_UserEntity.h"
#include "qoro_docs_v2/qoro_docs_v2_WebErrorEntity.h"
#include "record_cases.h"
#include "record_test_util.h"

using namespace QoroSnowplow;

namespace {

using qoro_test::Obj;

// Casts a bare index to the enum type a setter expects. E has to be named at the call, since a
// return type can't be deduced, and static_cast accepts a number that has no enumerator. That lets
// the tables pass 0 or a position past the last entry just as easily as a listed one.
template <class E>
E En(int n) {
  return static_cast<E>(n);
}

// ---------------------------------------------------------------------------------------------
// Data object after a sequence of calls.

class DocsJson : public qoro_test::RecordCaseTest {};

// The body makes no checks of its own. It hands the row to ExpectRecordCase, so a new behaviour is
// covered by adding a row to kJsonCases and not by another test function.
TEST_P(DocsJson, DataAfterCalls) { qoro_test::ExpectRecordCase(GetParam()); }

using DI = qoro_docs_DocsInteract;
using LE = qoro_docs_v2_LegacyEntity;

// Each row holds a title, a function that builds a record, a null pointer, the expected data
// object and a flag. For an enum setter the rows fix this rule: with N entries, 1 to N write text
// and N+1 writes null if the field is nullable. On a required field N+1 takes the key out, and 0
// takes it out of the nullable fields tried here. With 292 event names, 292 gives
// "ai_recording_create" and 293 leaves no event_name.
const qoro_test::RecordCase kJsonCases[] = {
    {"DocsInteract last entries",
     [] {
       // The record is created inside the function, so each run starts from an untouched object
       // and nothing set by one row can leak into another. The raw pointer goes out through Obj,
       // and the function itself never deletes it.
       auto* r = new DI();
       // The last position is the one that moves if an entry is dropped or doubled anywhere before
       // it in the list, so one wrong line among 292 names shows up here. The setters return a
       // pointer, which is what lets the calls be chained.
       r->set_event_name(En<e_qoro_docs_DocsInteract_event_name>(292))
           ->set_event_source(En<e_qoro_docs_DocsInteract_event_source>(25))
           ->set_comment_block_type(En<e_qoro_docs_DocsInteract_comment_block_type>(34))
           ->set_feature_name(En<e_qoro_docs_DocsInteract_feature_name>(48))
           ->set_event_location(En<e_qoro_docs_DocsInteract_event_location>(140))
           ->set_event_type(En<e_qoro_docs_DocsInteract_event_type>(10))
           ->set_product_type(En<e_qoro_docs_DocsInteract_product_type>(1))
           ->set_template_modal_source(En<e_qoro_docs_DocsInteract_template_modal_source>(9))
           ->set_ai_task_type(En<e_qoro_docs_DocsInteract_ai_task_type>(1))
           ->set_test_id(En<e_qoro_docs_DocsInteract_test_id>(3))
           ->set_date_reminder_date_format(En<e_qoro_docs_DocsInteract_date_reminder_date_format>(5));
       // The expected object lists exactly the eleven fields set above. Keys that were never set
       // are absent, not null, so a setter that wrote to a neighbouring key would show up as well.
       return Obj(r);
     },
     nullptr,
     R"({"event_name": "ai_recording_create", "event_source": "bot", "comment_block_type": "block_type_database",
         "feature_name": "mention_support_revert", "event_location": "wiki_content", "event_type": "scrolled_in_view",
         "product_type": "qoro_docs", "template_modal_source": "space_top_func_panel",
         "ai_task_type": "ai_task_type_database", "test_id": "homepage_onboarding_dialog",
         "date_reminder_date_format": "dd_mm_yyyy"})",
     true},
    {"DocsInteract first entries",
     [] {
       auto* r = new DI();
       // Counting starts at 1, not 0: index 1 must give "page_view". A list shifted by one would
       // fail here even if its length were right, which the last-entry row might not make clear.
       r->set_event_name(En<e_qoro_docs_DocsInteract_event_name>(1))
           ->set_event_source(En<e_qoro_docs_DocsInteract_event_source>(1))
           ->set_comment_block_type(En<e_qoro_docs_DocsInteract_comment_block_type>(1))
           ->set_feature_name(En<e_qoro_docs_DocsInteract_feature_name>(1))
           ->set_event_location(En<e_qoro_docs_DocsInteract_event_location>(1))
           ->set_event_type(En<e_qoro_docs_DocsInteract_event_type>(1))
           ->set_action(En<e_qoro_docs_DocsInteract_action>(1));
       return Obj(r);
     },
     nullptr,
     R"({"event_name": "page_view", "event_source": "global_navigation_bar", "comment_block_type": "block_type_page",
         "feature_name": "qoro_doc", "event_location": "desktop_quick_create", "event_type": "screen_displayed",
         "action": "publish"})",
     true},
    {"DocsInteract null values and required past N",
     [] {
       auto* r = new DI();
       // These valid values go in first so that the second round has something to remove. Without
       // them, a setter that merely ignored an index past the end would give the same JSON as one
       // that clears the field.
       r->set_event_name(En<e_qoro_docs_DocsInteract_event_name>(5))
           ->set_feature_name(En<e_qoro_docs_DocsInteract_feature_name>(5))
           ->set_event_type(En<e_qoro_docs_DocsInteract_event_type>(5))
           ->set_product_type(En<e_qoro_docs_DocsInteract_product_type>(1));
       // Two outcomes are mixed on purpose. Event name, feature name, event type and product type
       // are required, so 293, 49, 11 and 2 erase the earlier text and the keys vanish. The
       // remaining fields are nullable, so one past their last entry, such as 141 for the location
       // or 3 for the action, writes an explicit null.
       r->set_event_name(En<e_qoro_docs_DocsInteract_event_name>(293))
           ->set_feature_name(En<e_qoro_docs_DocsInteract_feature_name>(49))
           ->set_event_type(En<e_qoro_docs_DocsInteract_event_type>(11))
           ->set_product_type(En<e_qoro_docs_DocsInteract_product_type>(2))
           ->set_event_location(En<e_qoro_docs_DocsInteract_event_location>(141))
           ->set_event_source(En<e_qoro_docs_DocsInteract_event_source>(26))
           ->set_comment_block_type(En<e_qoro_docs_DocsInteract_comment_block_type>(35))
           ->set_template_modal_source(En<e_qoro_docs_DocsInteract_template_modal_source>(10))
           ->set_ai_task_type(En<e_qoro_docs_DocsInteract_ai_task_type>(2))
           ->set_action(En<e_qoro_docs_DocsInteract_action>(3));
       return Obj(r);
     },
     nullptr,
     R"({"event_location": null, "event_source": null, "comment_block_type": null, "template_modal_source": null,
         "ai_task_type": null, "action": null})",
     true},
    {"DocsInteract look-alike entries, first of each pair",
     [] {
       auto* r = new DI();
       // Index 69 carries the spelling "datatabale_insert_after", and the expected text repeats it
       // letter for letter. The spelling is part of the output, so tidying it in the vocabulary
       // would change the JSON and break this row.
       r->set_event_location(En<e_qoro_docs_DocsInteract_event_location>(69))
           ->set_feature_name(En<e_qoro_docs_DocsInteract_feature_name>(40));
       return Obj(r);
     },
     nullptr, R"({"event_location": "datatabale_insert_after", "feature_name": "datatable_relationcolumn"})", true},
    {"DocsInteract look-alike entries, second of each pair",
     [] {
       auto* r = new DI();
       // The partners of the row before: location 123 is "datatable_insert_after" and feature 41
       // is "datatable_relation_column", next to feature 40 without the second underscore. Each
       // pair must stay two separate entries, since merging them would also shift the indexes
       // after the merged one.
       r->set_event_location(En<e_qoro_docs_DocsInteract_event_location>(123))
           ->set_feature_name(En<e_qoro_docs_DocsInteract_feature_name>(41));
       return Obj(r);
     },
     nullptr, R"({"event_location": "datatable_insert_after", "feature_name": "datatable_relation_column"})", true},
    {"DocsInteract shared permission list, numbers and lists",
     [] {
       auto* r = new DI();
       // The three permission fields have separate enum types, yet index 2 must read "commenter"
       // in each of them. The three setters are called together so that a field writing under
       // another one's key would leave its own key missing.
       r->set_sharer_permission(En<e_qoro_docs_DocsInteract_sharer_permission>(2))
           ->set_meeting_participants_permission(En<e_qoro_docs_DocsInteract_meeting_participants_permission>(2))
           ->set_opener_permission(En<e_qoro_docs_DocsInteract_opener_permission>(2))
           ->set_position_of_doc(9007199254740993LL)
           ->set_search_query_count(3)
           ->set_duration_load_docs_list(2.5)
           ->set_load_docs_amount(4294967296LL)
           ->append_change_type_list("a")
           ->append_change_type_list("b")
           ->set_change_type_list_null()
           ->append_change_type_list("c")
           ->set_group_by_column_types_null()
           ->set_mention_notify_enabled(false);
       // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold, so it survives
       // only if the field keeps integers as integers. 4294967296 is 2^32 and would become 0 in 32
       // bits. For the list, the null call between "b" and "c" does not empty it: the next append
       // brings back "a" and "b" together with "c". The list that was never appended to stays
       // null.
       return Obj(r);
     },
     nullptr, R"({"sharer_permission": "commenter", "meeting_participants_permission": "commenter",
         "opener_permission": "commenter", "position_of_doc": 9007199254740993, "search_query_count": 3,
         "duration_load_docs_list": 2.5, "load_docs_amount": 4294967296, "change_type_list": ["a", "b", "c"],
         "group_by_column_types": null, "mention_notify_enabled": false})",
     true},
    {"DocsInteract list given a string by name",
     [] {
       auto* r = new DI();
       // The append gives the list real content first, so the null expected afterwards shows that
       // the by-name write displaced it and was not just the state of an empty list.
       r->append_change_type_list("a");
       // A plain string is not turned into a one-element list. The key stays in the output with
       // null, so neither "a" nor "x" appears. The row's flag is false, as it is in the other rows
       // that pass a value of a kind the field does not take.
       r->setPropertyValue("change_type_list", ZLogValue::String("x"));
       return Obj(r);
     },
     nullptr, R"({"change_type_list": null})", false},
    {"DocsInteract number of no kind",
     [] {
       auto* r = new DI();
       // A default-constructed _NumberValue holds neither an integer nor a double. Passing it must
       // leave clicked_location out of the JSON altogether, not write 0 or null. The is_new call
       // shows that the record still takes other fields afterwards.
       _NumberValue none;
       r->set_clicked_location(none);
       r->set_is_new(true);
       return Obj(r);
     },
     nullptr, R"({"is_new": true})", false},
    {"Convert first generation",
     [] {
       auto* r = new qoro_docs_ConvertEntity();
       // Index 5 is the last convert type here, and it is set only so that the next statement can
       // take it away again.
       r->set_convert_type(En<e_qoro_docs_ConvertEntity_convert_type>(5))
           ->set_convert_from(En<e_qoro_docs_ConvertEntity_convert_from>(6))
           ->set_convert_to(En<e_qoro_docs_ConvertEntity_convert_to>(24));
       // The type is required in this generation, so 6 removes the key that 5 had written. The
       // second-generation record treats the same index as null, so the two must not be given a
       // common rule.
       r->set_convert_type(En<e_qoro_docs_ConvertEntity_convert_type>(6));
       return Obj(r);
     },
     nullptr, R"({"convert_from": "view_type_table", "convert_to": "column_type_relation"})", true},
    {"Convert first generation null value",
     [] {
       auto* r = new qoro_docs_ConvertEntity();
       // There are 24 convert_from entries in this generation, which makes 25 the null value. In
       // the second generation 25 is still a real entry, "column_type_page", and copying one list
       // over the other would fail in one of the two rows.
       r->set_convert_type(En<e_qoro_docs_ConvertEntity_convert_type>(1))
           ->set_convert_from(En<e_qoro_docs_ConvertEntity_convert_from>(25))
           ->set_convert_to(En<e_qoro_docs_ConvertEntity_convert_to>(1));
       return Obj(r);
     },
     nullptr, R"({"convert_type": "column_type", "convert_from": null, "convert_to": "view_type_dashboard"})", true},
    {"Database first generation",
     [] {
       auto* r = new qoro_docs_DatabaseEntity();
       // False and the empty string are values and must be written, not treated as unset. The
       // integer 2 picks the whole-number form of sub_row_level. Chart type 8 and business type 3
       // lie one past their lists and give null, while column type 17 and view type 7 are still
       // text.
       r->set_sub_row_level(2)
           ->set_is_independent(false)
           ->set_database_id("")
           ->set_column_type(En<e_qoro_docs_DatabaseEntity_column_type>(17))
           ->set_view_type(En<e_qoro_docs_DatabaseEntity_view_type>(7))
           ->set_chart_type(En<e_qoro_docs_DatabaseEntity_chart_type>(8))
           ->set_column_business_type(En<e_qoro_docs_DatabaseEntity_column_business_type>(3));
       return Obj(r);
     },
     nullptr, R"({"sub_row_level": 2, "is_independent": false, "database_id": "", "column_type": "column_type_relation",
         "view_type": "view_type_form", "chart_type": null, "column_business_type": null})",
     true},
    {"Database first generation double and null column type",
     [] {
       auto* r = new qoro_docs_DatabaseEntity();
       // The literal 2.0 goes through the double path, where the row above used the integer 2.
       // JsonCpp gives a parsed 2 and a parsed 2.0 different value types, so the two rows describe
       // different results. Column type 18 is the null value in this generation, one place after
       // "column_type_relation".
       r->set_sub_row_level(2.0)
           ->set_column_type(En<e_qoro_docs_DatabaseEntity_column_type>(18))
           ->set_column_change_content(En<e_qoro_docs_DatabaseEntity_column_change_content>(2));
       return Obj(r);
     },
     nullptr, R"({"sub_row_level": 2.0, "column_type": null, "column_change_content": "relation_link_single"})", true},
    {"FeatureToggleConfig false is a value",
     [] { return Obj((new qoro_docs_FeatureToggleConfigEntity())->set_ab_datatable_form_view_entry_in_toolbar(false)); },
     nullptr, R"({"ab_datatable_form_view_entry_in_toolbar": false})", true},
    {"Doc first generation",
     [] {
       auto* r = new qoro_docs_DocEntity();
       // File role 6 is past its list and nullable, so it gives null, while container 5 and page
       // type 7 still have text. The two ids are plain strings and pass through as given.
       r->set_file_role(En<e_qoro_docs_DocEntity_file_role>(6))
           ->set_container_name(En<e_qoro_docs_DocEntity_container_name>(5))
           ->set_page_type(En<e_qoro_docs_DocEntity_page_type>(7))
           ->set_session_id("s")
           ->set_client_id("c");
       return Obj(r);
     },
     nullptr,
     R"({"file_role": null, "container_name": "drive", "page_type": "other", "session_id": "s", "client_id": "c"})",
     true},
    {"Menu",
     [] {
       auto* r = new qoro_docs_MenuEntity();
       // An empty title and a null id sit side by side because they must stay distinct: "" means a
       // value was set, null means the field was cleared explicitly, and a field that was not set
       // would have no key.
       r->set_menu_type(En<e_qoro_docs_MenuEntity_menu_type>(8))->set_menu_title("")->set_menu_id_null();
       return Obj(r);
     },
     nullptr, R"({"menu_type": "datatable_statistics", "menu_title": "", "menu_id": null})", true},
    {"Device first generation with its mixin",
     [] {
       auto* r = new qoro_docs_DeviceEntity();
       // The record's own field and the one from its mixin must land side by side in a single flat
       // data object, with no nesting for the mixin part.
       r->set_device_manufacturer("m");
       r->set_device_model("x1");
       return Obj(r);
     },
     nullptr, R"({"device_manufacturer": "m", "device_model": "x1"})", true},
    {"Legacy values, numbers, lists",
     [] {
       auto* r = new LE();
       // The order of calls matters twice. is_new is set and then nulled, and null wins because it
       // came last. The column type list is nulled between appends, yet ends as "checkbox",
       // "date", "checkbox": the earlier items survive the null, and a repeated item is kept, not
       // merged.
       r->set_is_new(true)
           ->set_is_new_null()
           ->set_open(false)
           ->set_position_of_doc(-3)
           ->set_clicked_location(7)
           ->set_doc_created_time(2.5)
           ->append_column_type_list("checkbox")
           ->append_column_type_list("date")
           ->set_column_type_list_null()
           ->append_column_type_list("checkbox")
           ->set_sorting_strategy(En<e_qoro_docs_v2_LegacyEntity_sorting_strategy>(3))
           ->set_comment_block_type(En<e_qoro_docs_v2_LegacyEntity_comment_block_type>(33))
           ->set_date_reminder_date_format(En<e_qoro_docs_v2_LegacyEntity_date_reminder_date_format>(4))
           ->set_ai_task_type(En<e_qoro_docs_v2_LegacyEntity_ai_task_type>(3))
           ->set_tab_name(En<e_qoro_docs_v2_LegacyEntity_tab_name>(5))
           ->set_mention_type(En<e_qoro_docs_v2_LegacyEntity_mention_type>(5))
           ->set_docs_time_range_value(En<e_qoro_docs_v2_LegacyEntity_docs_time_range_value>(4))
           ->set_banner_clicked_position(En<e_qoro_docs_v2_LegacyEntity_banner_clicked_position>(4))
           ->set_date_reminder_remind_category(En<e_qoro_docs_v2_LegacyEntity_date_reminder_remind_category>(1));
       // Some indexes differ from those in DocsInteract for the same text. "dd_mm_yyyy" is 4 here
       // and 5 there, and "block_type_database" is 34 in both, preceded here by
       // "block_type_unknown" at 33. The integers -3 and 7 stay whole numbers, and 2.5 stays a
       // fraction.
       return Obj(r);
     },
     nullptr, R"({"is_new": null, "open": false, "position_of_doc": -3, "clicked_location": 7, "doc_created_time": 2.5,
         "column_type_list": ["checkbox", "date", "checkbox"], "sorting_strategy": "ranking_by_qoro_graph",
         "comment_block_type": "block_type_unknown", "date_reminder_date_format": "dd_mm_yyyy",
         "ai_task_type": "ai_task_type_suggestion", "tab_name": "search", "mention_type": "meeting",
         "docs_time_range_value": "year", "banner_clicked_position": "banner",
         "date_reminder_remind_category": "datetime"})",
     true},
    {"Legacy null values",
     [] {
       auto* r = new LE();
       // Each enum index here except the page type is one past its list: sorting has 3 entries,
       // block types 34, date formats 4, task types 3 and tab names 5. The page type gets its null
       // from the explicit null call that follows it, whatever the index before it had written.
       r->set_sorting_strategy(En<e_qoro_docs_v2_LegacyEntity_sorting_strategy>(4))
           ->set_comment_block_type(En<e_qoro_docs_v2_LegacyEntity_comment_block_type>(35))
           ->set_date_reminder_date_format(En<e_qoro_docs_v2_LegacyEntity_date_reminder_date_format>(5))
           ->set_page_type(En<e_qoro_docs_v2_LegacyEntity_page_type>(2))
           ->set_page_type_null()
           ->set_ai_task_type(En<e_qoro_docs_v2_LegacyEntity_ai_task_type>(4))
           ->set_tab_name(En<e_qoro_docs_v2_LegacyEntity_tab_name>(6));
       return Obj(r);
     },
     nullptr,
     R"({"sorting_strategy": null, "comment_block_type": null, "date_reminder_date_format": null, "page_type": null,
         "ai_task_type": null, "tab_name": null})",
     true},
    {"Legacy first entries and one null of three permissions",
     [] {
       auto* r = new LE();
       // The sharer permission is first "commenter" and then index 4, which makes it null. The
       // opener and participants fields must keep their text, which shows that the three share a
       // vocabulary but not their storage.
       r->set_sorting_strategy(En<e_qoro_docs_v2_LegacyEntity_sorting_strategy>(1))
           ->set_comment_block_type(En<e_qoro_docs_v2_LegacyEntity_comment_block_type>(34))
           ->set_opener_permission(En<e_qoro_docs_v2_LegacyEntity_opener_permission>(2))
           ->set_sharer_permission(En<e_qoro_docs_v2_LegacyEntity_sharer_permission>(2))
           ->set_meeting_participants_permission(En<e_qoro_docs_v2_LegacyEntity_meeting_participants_permission>(2))
           ->set_sharer_permission(En<e_qoro_docs_v2_LegacyEntity_sharer_permission>(4))
           ->set_page_type(En<e_qoro_docs_v2_LegacyEntity_page_type>(1))
           ->set_page_type(En<e_qoro_docs_v2_LegacyEntity_page_type>(0));
       // The page type went from 1 to 0, and 0 does not mean null: it takes the key away. This is
       // why the expected object has no page_type at all, while the sharer permission is present
       // with null.
       return Obj(r);
     },
     nullptr,
     R"({"sorting_strategy": "qg", "comment_block_type": "block_type_database", "opener_permission": "commenter",
         "sharer_permission": null, "meeting_participants_permission": "commenter"})",
     true},
    {"Legacy list given an empty list by name",
     [] {
       auto* r = new LE();
       // An empty list given by name comes out as null and not as []. Unlike the string given to a
       // list field above, this value has the right kind, and the flag in this row is true.
       r->setPropertyValue("change_type_list", ZLogValue::List());
       return Obj(r);
     },
     nullptr, R"({"change_type_list": null})", true},
    {"Database second generation last column type and nulls",
     [] {
       auto* r = new qoro_docs_v2_DatabaseEntity();
       // This generation has 19 column types, against 17 in the first, so 19 is text here and 20
       // is null. "view_type_dashboard" is 6 here. Content 3 is null because index 2 was the last
       // entry of its list. The two explicit null calls and the fraction 1.5 cover the fields that
       // have no vocabulary.
       r->set_column_type(En<e_qoro_docs_v2_DatabaseEntity_column_type>(19))
           ->set_view_type(En<e_qoro_docs_v2_DatabaseEntity_view_type>(6))
           ->set_chart_type(En<e_qoro_docs_v2_DatabaseEntity_chart_type>(8))
           ->set_column_change_content(En<e_qoro_docs_v2_DatabaseEntity_column_change_content>(3))
           ->set_column_business_type(En<e_qoro_docs_v2_DatabaseEntity_column_business_type>(3))
           ->set_is_independent_null()
           ->set_database_id_null()
           ->set_sub_row_level(1.5);
       return Obj(r);
     },
     nullptr, R"({"column_type": "column_type_url", "view_type": "view_type_dashboard", "chart_type": null,
         "column_change_content": null, "column_business_type": null, "is_independent": null, "database_id": null,
         "sub_row_level": 1.5})",
     true},
    {"Database second generation column type null value",
     [] {
       auto* r = new qoro_docs_v2_DatabaseEntity();
       // View type 8 is one past its last entry, and the integer 2 is used where the previous row
       // had 1.5, so the same number field is seen holding both kinds.
       r->set_column_type(En<e_qoro_docs_v2_DatabaseEntity_column_type>(20))
           ->set_view_type(En<e_qoro_docs_v2_DatabaseEntity_view_type>(8))
           ->set_sub_row_level(2);
       return Obj(r);
     },
     nullptr, R"({"column_type": null, "view_type": null, "sub_row_level": 2})", true},
    {"DatabaseColumnProps column type is required",
     [] {
       auto* r = new qoro_docs_v2_DatabaseColumnPropsEntity();
       // This record shares its 19 column types with the database record, but here the field is
       // required. The step from 19 to 20 therefore erases the key, where the database record
       // writes null for the same index.
       r->set_column_type(En<e_qoro_docs_v2_DatabaseColumnPropsEntity_column_type>(19))
           ->set_column_type(En<e_qoro_docs_v2_DatabaseColumnPropsEntity_column_type>(20))
           ->set_is_hour12(true)
           ->set_is_hour12_null()
           ->set_is_hour12(false);
       // Only the last of the three is_hour12 calls counts. A null in between does not lock the
       // field, and the final false must appear as a value.
       return Obj(r);
     },
     nullptr, R"({"is_hour12": false})", true},
    {"DatabaseColumnProps last column type",
     [] {
       auto* r = new qoro_docs_v2_DatabaseColumnPropsEntity();
       // Index 19 alone gives "column_type_url", which confirms that the key missing from the row
       // above was removed by index 20 and not rejected already at 19.
       r->set_column_type(En<e_qoro_docs_v2_DatabaseColumnPropsEntity_column_type>(19))->set_date_format_null();
       return Obj(r);
     },
     nullptr, R"({"column_type": "column_type_url", "date_format": null})", true},
    {"Convert second generation",
     [] {
       auto* r = new qoro_docs_v2_ConvertEntity();
       // Here 26 and 6 are each one past the end, and both give null, so the target and the type
       // are nullable in this generation. In the first-generation record, type 6 removed the key
       // instead.
       r->set_convert_from(En<e_qoro_docs_v2_ConvertEntity_convert_from>(6))
           ->set_convert_to(En<e_qoro_docs_v2_ConvertEntity_convert_to>(26))
           ->set_convert_type(En<e_qoro_docs_v2_ConvertEntity_convert_type>(6));
       return Obj(r);
     },
     nullptr, R"({"convert_from": "view_type_table", "convert_to": null, "convert_type": null})", true},
    {"Convert second generation last entries",
     [] {
       auto* r = new qoro_docs_v2_ConvertEntity();
       // 25 and 5 are the highest valid positions for the source and the type. "view_type_table"
       // has index 6 in both the source and the target list, and reading it through both setters
       // confirms that the lists agree there.
       r->set_convert_from(En<e_qoro_docs_v2_ConvertEntity_convert_from>(25))
           ->set_convert_to(En<e_qoro_docs_v2_ConvertEntity_convert_to>(6))
           ->set_convert_type(En<e_qoro_docs_v2_ConvertEntity_convert_type>(5));
       return Obj(r);
     },
     nullptr,
     R"({"convert_from": "column_type_page", "convert_to": "view_type_table", "convert_type": "column_name"})", true},
    {"AiPrompt last entry",
     [] { return Obj((new qoro_docs_v2_AiPromptEntity())->set_prompt_type(En<e_qoro_docs_v2_AiPromptEntity_prompt_type>(59))); },
     nullptr, R"({"prompt_type": "track_action_items_from_meeting"})", true},
    {"AiPrompt is required",
     [] {
       auto* r = new qoro_docs_v2_AiPromptEntity();
       // A middle entry is stored first so that 60, one past the 59 prompts, has something to
       // remove. The field is required and the record has nothing else set, so the result is an
       // empty object and not a null prompt.
       r->set_prompt_type(En<e_qoro_docs_v2_AiPromptEntity_prompt_type>(36));
       r->set_prompt_type(En<e_qoro_docs_v2_AiPromptEntity_prompt_type>(60));
       return Obj(r);
     },
     nullptr, R"({})", true},
    {"AiPrompt middle entry",
     [] { return Obj((new qoro_docs_v2_AiPromptEntity())->set_prompt_type(En<e_qoro_docs_v2_AiPromptEntity_prompt_type>(36))); },
     nullptr, R"({"prompt_type": "table"})", true},
    {"Abtest null values",
     [] {
       auto* r = new qoro_docs_v2_AbtestEntity();
       // The group list has 4 entries and the test list 2, so 5 and 3 are their null values. Both
       // fields are nullable and keep their keys.
       r->set_group_id(En<e_qoro_docs_v2_AbtestEntity_group_id>(5))->set_test_id(En<e_qoro_docs_v2_AbtestEntity_test_id>(3));
       return Obj(r);
     },
     nullptr, R"({"group_id": null, "test_id": null})", true},
    {"Abtest last entries and a cleared field",
     [] {
       auto* r = new qoro_docs_v2_AbtestEntity();
       // Setting the group to 2 and then to 0 drops the key, although the field is nullable. Null
       // is reached through one past the end, removal through 0. The test id, set last, is not
       // affected.
       r->set_group_id(En<e_qoro_docs_v2_AbtestEntity_group_id>(2))
           ->set_group_id(En<e_qoro_docs_v2_AbtestEntity_group_id>(0))
           ->set_test_id(En<e_qoro_docs_v2_AbtestEntity_test_id>(2));
       return Obj(r);
     },
     nullptr, R"({"test_id": "spell_check"})", true},
    {"AppFile",
     [] {
       auto* r = new qoro_docs_v2_AppFileEntity();
       // Folder type 4 is one past the list, while file type 10 is the last entry with text. The
       // empty file id is written as "" and not left out.
       r->set_system_folder_type(En<e_qoro_docs_v2_AppFileEntity_system_folder_type>(4))
           ->set_file_type(En<e_qoro_docs_v2_AppFileEntity_file_type>(10))
           ->set_file_id("");
       return Obj(r);
     },
     nullptr, R"({"system_folder_type": null, "file_type": "form", "file_id": ""})", true},
    {"AppFile null file type",
     [] {
       auto* r = new qoro_docs_v2_AppFileEntity();
       // This is the row above the other way round: folder type 3 is now the last text entry and
       // file type 11 the null value, so both ends of both lists are covered between the two rows.
       // The id is null here where it was empty there.
       r->set_system_folder_type(En<e_qoro_docs_v2_AppFileEntity_system_folder_type>(3))
           ->set_file_type(En<e_qoro_docs_v2_AppFileEntity_file_type>(11))
           ->set_file_id_null();
       return Obj(r);
     },
     nullptr, R"({"system_folder_type": "meeting_recordings", "file_type": null, "file_id": null})", true},
    {"Container last entry",
     [] { return Obj((new qoro_docs_v2_ContainerEntity())->set_container_name(En<e_qoro_docs_v2_ContainerEntity_container_name>(7))); },
     nullptr, R"({"container_name": "clinical_notes"})", true},
    {"Container null value",
     [] { return Obj((new qoro_docs_v2_ContainerEntity())->set_container_name(En<e_qoro_docs_v2_ContainerEntity_container_name>(8))); },
     nullptr, R"({"container_name": null})", true},
    {"Doc second generation nulls",
     [] {
       auto* r = new qoro_docs_v2_DocEntity();
       // The container and page type lists both end at 7 here, so 8 is null for each. The
       // first-generation record has a page type of 7 too, but its file role ends at the same
       // place, 5, and gives null at 6 as this one does.
       r->set_file_role(En<e_qoro_docs_v2_DocEntity_file_role>(6))
           ->set_container_name(En<e_qoro_docs_v2_DocEntity_container_name>(8))
           ->set_page_type(En<e_qoro_docs_v2_DocEntity_page_type>(8))
           ->set_view_mode(En<e_qoro_docs_v2_DocEntity_view_mode>(3))
           ->set_session_id("s")
           ->set_client_id("c");
       return Obj(r);
     },
     nullptr, R"({"file_role": null, "container_name": null, "page_type": null, "view_mode": null, "session_id": "s",
         "client_id": "c"})",
     true},
    {"Doc second generation entries",
     [] {
       auto* r = new qoro_docs_v2_DocEntity();
       // Valid positions right at or near the ends: view mode 2 and file role 5 are the last of
       // their lists, and container 6 is the entry before the last. A null rule that started one
       // index too early would lose the first two.
       r->set_container_name(En<e_qoro_docs_v2_DocEntity_container_name>(6))
           ->set_view_mode(En<e_qoro_docs_v2_DocEntity_view_mode>(2))
           ->set_file_role(En<e_qoro_docs_v2_DocEntity_file_role>(5));
       return Obj(r);
     },
     nullptr, R"({"container_name": "lti", "view_mode": "preview", "file_role": "no_access"})", true},
    {"DocHeader last entry",
     [] { return Obj((new qoro_docs_v2_DocHeaderEntity())->set_cover_gallery_id(En<e_qoro_docs_v2_DocHeaderEntity_cover_gallery_id>(32))); },
     nullptr, R"({"cover_gallery_id": "space_8"})", true},
    {"DocHeader middle entry",
     [] { return Obj((new qoro_docs_v2_DocHeaderEntity())->set_cover_gallery_id(En<e_qoro_docs_v2_DocHeaderEntity_cover_gallery_id>(9))); },
     nullptr, R"({"cover_gallery_id": "color_1"})", true},
    {"DocHeader null value",
     [] { return Obj((new qoro_docs_v2_DocHeaderEntity())->set_cover_gallery_id(En<e_qoro_docs_v2_DocHeaderEntity_cover_gallery_id>(33))); },
     nullptr, R"({"cover_gallery_id": null})", true},
    {"EventContextLegacy number kinds",
     [] {
       auto* r = new qoro_docs_v2_EventContextLegacyEntity();
       // 1099511627776 is 2^40 and 4294967296 is 2^32, both beyond what 32 bits can hold, so a
       // narrowing anywhere on the way to the JSON would show. Start and end take an integer and a
       // fraction to confirm that number fields accept either kind.
       r->set_event_context_heading_length(1099511627776LL)
           ->set_event_context_start(5)
           ->set_event_context_end(5.5)
           ->set_event_context_duration(4294967296LL)
           ->set_event_context_open(false);
       return Obj(r);
     },
     nullptr, R"({"event_context_heading_length": 1099511627776, "event_context_start": 5, "event_context_end": 5.5,
         "event_context_duration": 4294967296, "event_context_open": false})",
     true},
    {"Device second generation",
     [] {
       auto* r = new qoro_docs_v2_DeviceEntity();
       // Device type 3 and browser 2 are entries inside their lists, checked because a swap of two
       // neighbours would not disturb the last position. The OS version is set in a statement of
       // its own and must still end up in the same data object.
       r->set_device_type(En<e_qoro_docs_v2_DeviceEntity_device_type>(3))
           ->set_browser(En<e_qoro_docs_v2_DeviceEntity_browser>(2))
           ->set_device_tracking_id("t");
       r->set_os_version("14");
       return Obj(r);
     },
     nullptr, R"({"device_type": "ipad", "browser": "chrome", "device_tracking_id": "t", "os_version": "14"})", true},
    {"Device second generation null values",
     [] {
       auto* r = new qoro_docs_v2_DeviceEntity();
       // Four device types and five browsers are defined, so 5 and 6 are the null values. The
       // manufacturer shows the same result through the explicit null call on a plain string
       // field.
       r->set_device_type(En<e_qoro_docs_v2_DeviceEntity_device_type>(5))
           ->set_browser(En<e_qoro_docs_v2_DeviceEntity_browser>(6))
           ->set_device_manufacturer_null();
       return Obj(r);
     },
     nullptr, R"({"device_type": null, "browser": null, "device_manufacturer": null})", true},
    {"Device second generation last entries",
     [] {
       auto* r = new qoro_docs_v2_DeviceEntity();
       // The counterpart of the null row: 4 and 5 are one lower and must still be text, which
       // fixes the exact length of both lists.
       r->set_device_type(En<e_qoro_docs_v2_DeviceEntity_device_type>(4))->set_browser(En<e_qoro_docs_v2_DeviceEntity_browser>(5));
       return Obj(r);
     },
     nullptr, R"({"device_type": "tablet", "browser": "ie"})", true},
    {"LogContext",
     [] {
       auto* r = new qoro_docs_v2_LogContextEntity();
       // Locale 8, "pt_pt", is a middle entry and container 6 the last one. The round-trip value
       // is the integer 120, and the cache flag is false, which has to be written, while the other
       // flag is null through its own call.
       r->set_log_locale(En<e_qoro_docs_v2_LogContextEntity_log_locale>(8))
           ->set_log_container(En<e_qoro_docs_v2_LogContextEntity_log_container>(6))
           ->set_log_network_type(En<e_qoro_docs_v2_LogContextEntity_log_network_type>(1))
           ->set_log_rtt(120)
           ->set_log_is_dozude_null()
           ->set_log_enable_cache(false);
       return Obj(r);
     },
     nullptr,
     R"({"log_locale": "pt_pt", "log_container": "browser", "log_network_type": "network_slow_2g", "log_rtt": 120,
         "log_is_dozude": null, "log_enable_cache": false})",
     true},
    {"LogContext null values",
     [] {
       auto* r = new qoro_docs_v2_LogContextEntity();
       // The three indexes are one past lists of 17, 6 and 4 entries. The round-trip value now
       // takes 1.5, so together with the 120 above both number kinds are seen on this field.
       r->set_log_locale(En<e_qoro_docs_v2_LogContextEntity_log_locale>(18))
           ->set_log_container(En<e_qoro_docs_v2_LogContextEntity_log_container>(7))
           ->set_log_network_type(En<e_qoro_docs_v2_LogContextEntity_log_network_type>(5))
           ->set_log_rtt(1.5);
       return Obj(r);
     },
     nullptr, R"({"log_locale": null, "log_container": null, "log_network_type": null, "log_rtt": 1.5})", true},
    {"LogContext last entries",
     [] {
       auto* r = new qoro_docs_v2_LogContextEntity();
       r->set_log_locale(En<e_qoro_docs_v2_LogContextEntity_log_locale>(17))
           ->set_log_network_type(En<e_qoro_docs_v2_LogContextEntity_log_network_type>(4));
       return Obj(r);
     },
     nullptr, R"({"log_locale": "sv_se", "log_network_type": "network_4g"})", true},
    {"MeetingsAction",
     [] {
       auto* r = new qoro_docs_v2_MeetingsActionEntity();
       // filter_selection is given text here and not an index. The text is stored as it stands,
       // with no lookup against the enum, so a value outside the vocabulary reaches the JSON.
       // "empty" for search_enable is ordinary entry text at index 3 and has nothing to do with an
       // unset field.
       r->set_clicked_file_type(En<e_qoro_docs_v2_MeetingsActionEntity_clicked_file_type>(12))
           ->set_search_enable(En<e_qoro_docs_v2_MeetingsActionEntity_search_enable>(3))
           ->set_position_of_meeting(3)
           ->set_position_of_clicked_file(2.5)
           ->set_filter_selection(std::string("not_listed"))
           ->set_meeting_id("m")
           ->set_button_position(En<e_qoro_docs_v2_MeetingsActionEntity_button_position>(2));
       return Obj(r);
     },
     nullptr, R"({"clicked_file_type": "summary", "search_enable": "empty", "position_of_meeting": 3,
         "position_of_clicked_file": 2.5, "filter_selection": "not_listed", "meeting_id": "m",
         "button_position": "bottom"})",
     true},
    {"MeetingsAction null values",
     [] {
       auto* r = new qoro_docs_v2_MeetingsActionEntity();
       // The clicked file type list has 13 entries, so 14 gives null. The meeting position is a
       // number field and reaches null only through its explicit call, since it has no index that
       // could stand for it.
       r->set_clicked_file_type(En<e_qoro_docs_v2_MeetingsActionEntity_clicked_file_type>(14))
           ->set_clicked_file_category(En<e_qoro_docs_v2_MeetingsActionEntity_clicked_file_category>(8))
           ->set_position_of_meeting_null();
       return Obj(r);
     },
     nullptr, R"({"clicked_file_type": null, "clicked_file_category": null, "position_of_meeting": null})", true},
    {"MeetingDocContainer",
     [] {
       auto* r = new qoro_docs_v2_MeetingDocContainerEntity();
       // Index 8 is the entry just before the last. Together with 9 and 10 in the next two rows it
       // pins the end of the list from three sides: two texts and then null.
       r->set_docs_container_name(En<e_qoro_docs_v2_MeetingDocContainerEntity_docs_container_name>(8))->set_template_id("t");
       return Obj(r);
     },
     nullptr, R"({"docs_container_name": "qoro_aco_panel", "template_id": "t"})", true},
    {"MeetingDocContainer last entry",
     [] {
       auto* r = new qoro_docs_v2_MeetingDocContainerEntity();
       r->set_docs_container_name(En<e_qoro_docs_v2_MeetingDocContainerEntity_docs_container_name>(9));
       return Obj(r);
     },
     nullptr, R"({"docs_container_name": "cmc_summary"})", true},
    {"MeetingDocContainer null value",
     [] {
       auto* r = new qoro_docs_v2_MeetingDocContainerEntity();
       r->set_docs_container_name(En<e_qoro_docs_v2_MeetingDocContainerEntity_docs_container_name>(10));
       return Obj(r);
     },
     nullptr, R"({"docs_container_name": null})", true},
    {"Meeting second generation mixin fields",
     [] {
       auto* r = new qoro_docs_v2_MeetingEntity();
       // 5000000000 is larger than 2^32, so a meeting number cut to 32 bits would come out as a
       // different number. Both fields come from the mixin, and they must be written like the
       // record's own.
       r->set_meeting_number(5000000000LL);
       r->set_meeting_id("m");
       return Obj(r);
     },
     nullptr, R"({"meeting_number": 5000000000, "meeting_id": "m"})", true},
    {"MenuAction last entry",
     [] { return Obj((new qoro_docs_v2_MenuActionEntity())->set_entry_id(En<e_qoro_docs_v2_MenuActionEntity_entry_id>(33))); },
     nullptr, R"({"entry_id": "datatable_group_statistics"})", true},
    {"MenuAction null value",
     [] { return Obj((new qoro_docs_v2_MenuActionEntity())->set_entry_id(En<e_qoro_docs_v2_MenuActionEntity_entry_id>(34))); },
     nullptr, R"({"entry_id": null})", true},
    {"NotificationItem",
     [] {
       auto* r = new qoro_docs_v2_NotificationItemEntity();
       // Template type 16 is the last entry. The tags repeat the list rule seen on the other
       // records: the null call after "a" and "b" leaves them in place, and the append of "c"
       // makes the whole list visible again.
       r->set_template_type(En<e_qoro_docs_v2_NotificationItemEntity_template_type>(16))
           ->append_business_tags("a")
           ->append_business_tags("b")
           ->set_business_tags_null()
           ->append_business_tags("c");
       return Obj(r);
     },
     nullptr, R"({"template_type": "doc_disabled_publish_page", "business_tags": ["a", "b", "c"]})", true},
    {"NotificationItem null value and list by name",
     [] {
       auto* r = new qoro_docs_v2_NotificationItemEntity();
       r->set_template_type(En<e_qoro_docs_v2_NotificationItemEntity_template_type>(17));
       // An integer is the wrong kind for a string list, just as a string was earlier. The result
       // is again null under the key, not an absent key and not a list holding "1".
       r->setPropertyValue("business_tags", ZLogValue::Int64(1));
       return Obj(r);
     },
     nullptr, R"({"template_type": null, "business_tags": null})", false},
    {"NotificationView",
     [] {
       auto* r = new qoro_docs_v2_NotificationViewEntity();
       // Tab type 5 is the last entry. Index 3 and the false flag are there because zero-like or
       // false values are easily mistaken for unset ones when fields are written out.
       r->set_tab_type(En<e_qoro_docs_v2_NotificationViewEntity_tab_type>(5))
           ->set_focus_index(3)
           ->set_is_notification_mode(false);
       return Obj(r);
     },
     nullptr, R"({"tab_type": "reminder", "focus_index": 3, "is_notification_mode": false})", true},
    {"NotificationView null value and a number of no kind",
     [] {
       auto* r = new qoro_docs_v2_NotificationViewEntity();
       r->set_tab_type(En<e_qoro_docs_v2_NotificationViewEntity_tab_type>(6));
       // The number without a kind leaves focus_index out entirely, while tab type 6, one past its
       // list, leaves its key behind with null. The two kinds of "nothing" must not be folded into
       // one.
       _NumberValue none;
       r->set_focus_index(none);
       return Obj(r);
     },
     nullptr, R"({"tab_type": null})", false},
    {"SharedFolder",
     [] {
       auto* r = new qoro_docs_v2_SharedFolderEntity();
       // The two cancel lists each have "cancel" at 2, and they belong to separate fields with
       // separate types. The number of invited people takes a fraction because the field accepts
       // any number, not just whole ones.
       r->set_create_cancel_from(En<e_qoro_docs_v2_SharedFolderEntity_create_cancel_from>(2))
           ->set_add_tab_cancel_from(En<e_qoro_docs_v2_SharedFolderEntity_add_tab_cancel_from>(2))
           ->set_add_tab_from(En<e_qoro_docs_v2_SharedFolderEntity_add_tab_from>(5))
           ->set_tab_menu_item_id(En<e_qoro_docs_v2_SharedFolderEntity_tab_menu_item_id>(3))
           ->set_invited_people_number(2.5);
       return Obj(r);
     },
     nullptr,
     R"({"create_cancel_from": "cancel", "add_tab_cancel_from": "cancel", "add_tab_from": "template_add_database",
         "tab_menu_item_id": "open_in_browser", "invited_people_number": 2.5})",
     true},
    {"SharedFolder null values",
     [] {
       auto* r = new qoro_docs_v2_SharedFolderEntity();
       // Each index is one past its list: 3 for both cancel fields, 4 for the menu item, 6 for the
       // tab source and 3 for the file list type. As the fields are nullable, five nulls are
       // expected and no key is missing.
       r->set_create_cancel_from(En<e_qoro_docs_v2_SharedFolderEntity_create_cancel_from>(3))
           ->set_add_tab_cancel_from(En<e_qoro_docs_v2_SharedFolderEntity_add_tab_cancel_from>(3))
           ->set_tab_menu_item_id(En<e_qoro_docs_v2_SharedFolderEntity_tab_menu_item_id>(4))
           ->set_add_tab_from(En<e_qoro_docs_v2_SharedFolderEntity_add_tab_from>(6))
           ->set_tab_file_list_type(En<e_qoro_docs_v2_SharedFolderEntity_tab_file_list_type>(3));
       return Obj(r);
     },
     nullptr,
     R"({"create_cancel_from": null, "add_tab_cancel_from": null, "tab_menu_item_id": null, "add_tab_from": null,
         "tab_file_list_type": null})",
     true},
    {"Templates",
     [] {
       auto* r = new qoro_docs_v2_TemplatesEntity();
       // "space_top_func_panel" is index 10 here but 9 in DocsInteract, so the two modal source
       // lists cannot be exchanged. The duration of -5 shows that negative numbers are not
       // clamped. The button source uses the text setter, and its text goes out unchanged.
       r->set_template_modal_source(En<e_qoro_docs_v2_TemplatesEntity_template_modal_source>(10))
           ->set_load_template_duration(-5)
           ->set_template_result_position(3)
           ->set_template_type(En<e_qoro_docs_v2_TemplatesEntity_template_type>(1))
           ->set_template_use_button_source(std::string("close"));
       return Obj(r);
     },
     nullptr, R"({"template_modal_source": "space_top_func_panel", "load_template_duration": -5,
         "template_result_position": 3, "template_type": "system", "template_use_button_source": "close"})",
     true},
    {"Templates null values",
     [] {
       auto* r = new qoro_docs_v2_TemplatesEntity();
       // Source 11 is null here, one higher than the null value 10 in DocsInteract, in step with
       // the longer list. The result position takes 2.5 where the row above had the integer 3.
       r->set_template_modal_source(En<e_qoro_docs_v2_TemplatesEntity_template_modal_source>(11))
           ->set_template_type(En<e_qoro_docs_v2_TemplatesEntity_template_type>(3))
           ->set_template_use_button_source(En<e_qoro_docs_v2_TemplatesEntity_template_use_button_source>(3))
           ->set_template_result_position(2.5);
       return Obj(r);
     },
     nullptr, R"({"template_modal_source": null, "template_type": null, "template_use_button_source": null,
         "template_result_position": 2.5})",
     true},
    {"WebError",
     [] {
       auto* r = new qoro_docs_v2_WebErrorEntity();
       // Reason 63 is a position well inside a list of 88, where a transcription slip could hide
       // from the checks at the ends. The exception name is set separately and joins the same
       // object.
       r->set_log_reason(En<e_qoro_docs_v2_WebErrorEntity_log_reason>(63))->set_log_error("e");
       r->set_exception_name("x");
       return Obj(r);
     },
     nullptr, R"({"log_reason": "client_get_nak_by_qak_retry", "log_error": "e", "exception_name": "x"})", true},
    {"WebError last entry",
     [] {
       auto* r = new qoro_docs_v2_WebErrorEntity();
       r->set_log_reason(En<e_qoro_docs_v2_WebErrorEntity_log_reason>(88));
       return Obj(r);
     },
     nullptr, R"({"log_reason": "reload_user_login_again_by_huid_change"})", true},
    {"WebError null value and first entry cleared",
     [] {
       auto* r = new qoro_docs_v2_WebErrorEntity();
       // The field holds the first reason and then gets 89, one past the end. As it is nullable,
       // the earlier text is replaced by null and the key stays, unlike the required fields above,
       // where the key disappears.
       r->set_log_reason(En<e_qoro_docs_v2_WebErrorEntity_log_reason>(1))->set_log_reason(En<e_qoro_docs_v2_WebErrorEntity_log_reason>(89));
       return Obj(r);
     },
     nullptr, R"({"log_reason": null})", true},
    {"User second generation",
     [] {
       auto* r = new qoro_docs_v2_UserEntity();
       // A record whose only call is a null setter still writes the key. Explicit null counts as
       // something that was set, which separates it from a fresh record.
       r->set_user_id_null();
       return Obj(r);
     },
     nullptr, R"({"user_id": null})", true},
};

// gtest needs test names that are unique within the suite and made of letters, digits and
// underscores, while the titles contain spaces and commas. RecordCaseName has to bridge that, so a
// new title should differ from the others by more than its punctuation.
INSTANTIATE_TEST_SUITE_P(Docs, DocsJson, ::testing::ValuesIn(kJsonCases), qoro_test::RecordCaseName);

// ---------------------------------------------------------------------------------------------
// Identity and views of every docs record, made through the factory table: a fresh record writes
// only the built-in properties under its own schema URI, answers its own id and its mixin's id
// with views of the same object, and null for another generation's mixin or a neighbour's id.

class DocsIdentity : public ::testing::TestWithParam<qoro_test::IdentityCase> {};

// One row drives one fresh record. The ids in the row are used as they stand, so renumbering a
// record means changing its own row and also the rows that name its id as one that must not
// answer.
TEST_P(DocsIdentity, FreshRecordAndViews) { qoro_test::ExpectFreshRecord(GetParam()); }

// The two forms differ only in the ".entities" after the area name. Neighbouring string literals
// are joined by the compiler, so the arguments must be literals and not variables.
// E_URI("qoro_docs", "Doc", "1-0-3") becomes
// "iglu:vnd.qoro.qoro_docs.entities/Doc/jsonschema/1-0-3", while V_URI would give
// "iglu:vnd.qoro.qoro_docs/Doc/jsonschema/1-0-3".
#define E_URI(area, name, ver) "iglu:vnd.qoro." area ".entities/" name "/jsonschema/" ver
#define V_URI(area, name, ver) "iglu:vnd.qoro." area "/" name "/jsonschema/" ver

// A row gives the factory id, the schema URI, the data type, the record's own view id, its mixin's
// view id or 0, the ids that must answer null, and the class name. Without a mixin the refused id
// is the own id plus one, as with 679 and 680 for Convert. The two Device rows refuse each other's
// mixin, 202 against 203. Own ids do not follow factory order: 558 has 694 and 559 has 693.
const qoro_test::IdentityCase kIdentityCases[] = {
    {543, E_URI("qoro_docs", "Convert", "2-0-1"), "", 679, 0, {680}, "qoro_docs_ConvertEntity"},
    {544, E_URI("qoro_docs", "Database", "1-1-0"), "", 680, 0, {681}, "qoro_docs_DatabaseEntity"},
    {545, E_URI("qoro_docs", "Device", "1-0-0"), "", 681, 202, {203}, "qoro_docs_DeviceEntity"},
    {546, E_URI("qoro_docs", "Doc", "1-0-3"), "", 682, 0, {683}, "qoro_docs_DocEntity"},
    {547, V_URI("qoro_docs", "DocsInteract", "2-1-7"), "", 678, 0, {679}, "qoro_docs_DocsInteract"},
    {548, E_URI("qoro_docs", "FeatureToggleConfig", "1-0-0"), "", 683, 0, {684}, "qoro_docs_FeatureToggleConfigEntity"},
    {549, E_URI("qoro_docs", "Meeting", "1-0-0"), "", 684, 211, {213}, "qoro_docs_MeetingEntity"},
    {550, E_URI("qoro_docs", "Menu", "1-0-0"), "", 685, 0, {686}, "qoro_docs_MenuEntity"},
    {551, E_URI("qoro_docs", "Product", "1-0-0"), "", 686, 225, {226}, "qoro_docs_ProductEntity"},
    {552, E_URI("qoro_docs", "User", "1-0-0"), "", 687, 229, {230}, "qoro_docs_UserEntity"},
    {553, E_URI("qoro_docs_v2", "Abtest", "1-0-0"), "", 688, 0, {689}, "qoro_docs_v2_AbtestEntity"},
    {554, E_URI("qoro_docs_v2", "AiPrompt", "1-0-0"), "", 689, 0, {690}, "qoro_docs_v2_AiPromptEntity"},
    {555, E_URI("qoro_docs_v2", "AppFile", "1-0-0"), "", 690, 0, {691}, "qoro_docs_v2_AppFileEntity"},
    {556, E_URI("qoro_docs_v2", "Container", "1-0-0"), "", 691, 0, {692}, "qoro_docs_v2_ContainerEntity"},
    {557, E_URI("qoro_docs_v2", "Convert", "1-0-0"), "", 692, 0, {693}, "qoro_docs_v2_ConvertEntity"},
    {558, E_URI("qoro_docs_v2", "DatabaseColumnProps", "1-0-0"), "", 694, 0, {695}, "qoro_docs_v2_DatabaseColumnPropsEntity"},
    {559, E_URI("qoro_docs_v2", "Database", "1-0-0"), "", 693, 0, {694}, "qoro_docs_v2_DatabaseEntity"},
    {560, E_URI("qoro_docs_v2", "Device", "1-0-1"), "", 695, 203, {202}, "qoro_docs_v2_DeviceEntity"},
    {561, E_URI("qoro_docs_v2", "DocAiPrompt", "1-0-0"), "", 697, 0, {698}, "qoro_docs_v2_DocAiPromptEntity"},
    {562, E_URI("qoro_docs_v2", "Doc", "1-0-1"), "", 696, 0, {697}, "qoro_docs_v2_DocEntity"},
    {563, E_URI("qoro_docs_v2", "DocHeader", "1-0-0"), "", 698, 0, {699}, "qoro_docs_v2_DocHeaderEntity"},
    {564, E_URI("qoro_docs_v2", "EventContextLegacy", "1-0-0"), "", 699, 0, {700}, "qoro_docs_v2_EventContextLegacyEntity"},
    {565, E_URI("qoro_docs_v2", "GuidedTour", "1-0-0"), "", 700, 0, {701}, "qoro_docs_v2_GuidedTourEntity"},
    {566, V_URI("qoro_docs_v2", "Interaction", "1-0-0"), "interaction", 717, 209, {210}, "qoro_docs_v2_Interaction"},
    {567, E_URI("qoro_docs_v2", "Legacy", "1-0-0"), "", 701, 0, {702}, "qoro_docs_v2_LegacyEntity"},
    {568, E_URI("qoro_docs_v2", "LogContext", "1-0-0"), "", 702, 0, {703}, "qoro_docs_v2_LogContextEntity"},
    {569, V_URI("qoro_docs_v2", "LogTrace", "1-0-0"), "logging", 718, 210, {209}, "qoro_docs_v2_LogTrace"},
    {570, E_URI("qoro_docs_v2", "MeetingDocContainer", "1-0-0"), "", 704, 0, {705}, "qoro_docs_v2_MeetingDocContainerEntity"},
    {571, E_URI("qoro_docs_v2", "Meeting", "1-0-0"), "", 703, 213, {211}, "qoro_docs_v2_MeetingEntity"},
    {572, E_URI("qoro_docs_v2", "MeetingsAction", "1-0-1"), "", 705, 0, {706}, "qoro_docs_v2_MeetingsActionEntity"},
    {573, E_URI("qoro_docs_v2", "MenuAction", "1-0-0"), "", 706, 0, {707}, "qoro_docs_v2_MenuActionEntity"},
    {574, E_URI("qoro_docs_v2", "MetricsField", "1-0-0"), "", 707, 216, {218}, "qoro_docs_v2_MetricsFieldEntity"},
    {575, V_URI("qoro_docs_v2", "MetricsScenario", "1-0-0"), "metrics", 719, 218, {219}, "qoro_docs_v2_MetricsScenario"},
    {576, V_URI("qoro_docs_v2", "MetricsTracking", "1-0-0"), "metrics", 720, 219, {218}, "qoro_docs_v2_MetricsTracking"},
    {577, E_URI("qoro_docs_v2", "NonDocFilesActions", "1-0-0"), "", 708, 0, {709}, "qoro_docs_v2_NonDocFilesActionsEntity"},
    {578, E_URI("qoro_docs_v2", "NotificationItem", "1-0-0"), "", 709, 0, {710}, "qoro_docs_v2_NotificationItemEntity"},
    {579, E_URI("qoro_docs_v2", "NotificationView", "1-0-0"), "", 710, 0, {711}, "qoro_docs_v2_NotificationViewEntity"},
    {580, E_URI("qoro_docs_v2", "Presentation", "1-0-0"), "", 711, 0, {712}, "qoro_docs_v2_PresentationEntity"},
    {581, E_URI("qoro_docs_v2", "Product", "1-0-0"), "", 712, 226, {225}, "qoro_docs_v2_ProductEntity"},
    {582, E_URI("qoro_docs_v2", "SharedFolder", "1-0-0"), "", 713, 0, {714}, "qoro_docs_v2_SharedFolderEntity"},
    {583, E_URI("qoro_docs_v2", "Templates", "1-0-0"), "", 714, 0, {715}, "qoro_docs_v2_TemplatesEntity"},
    {584, E_URI("qoro_docs_v2", "User", "1-0-0"), "", 715, 230, {229}, "qoro_docs_v2_UserEntity"},
    {585, E_URI("qoro_docs_v2", "WebError", "1-0-0"), "", 716, 198, {230}, "qoro_docs_v2_WebErrorEntity"},
};

// The prefix "Docs" can be used again because the fixture class differs. gtest needs the pair of
// prefix and suite to be unique, not the prefix alone.
INSTANTIATE_TEST_SUITE_P(Docs, DocsIdentity, ::testing::ValuesIn(kIdentityCases), qoro_test::IdentityCaseName);

// ---------------------------------------------------------------------------------------------
// Field kinds and key spellings as queryPropertyType sees them: 1 string or enum, 2 integer or
// number, 3 bool, 4 string list, 0 for a key the record does not bear.

class DocsPropertyType : public ::testing::TestWithParam<qoro_test::KeyedTypeCase> {};

// The record is found by the numeric id in the row, the same factory id that kIdentityCases uses,
// so no class is named here and the query goes through the general by-name route.
TEST_P(DocsPropertyType, Code) { qoro_test::ExpectPropertyType(GetParam()); }

// The zero rows matter as much as the others. "Event_name" and "event_nam" show that keys match by
// exact case and full length. "date_reminder_category" and "is_created_by_import" are near misses
// of keys that do exist on record 567. Others ask a record for a key that a different one bears,
// such as meeting_number on 572 and 571. "calender_container" is spelled as the record spells it.
const qoro_test::KeyedTypeCase kTypeCases[] = {
    {547, "group_by_column_types", 4}, {547, "position_of_doc", 2}, {547, "event_name", 1},
    {547, "calender_container", 1}, {547, "timestamp_click_on_new", 2}, {547, "search_query_total_count", 2},
    {547, "Event_name", 0}, {547, "event_nam", 0}, {547, "sampling_rate", 2},
    {544, "sub_row_level", 2}, {544, "is_independent", 3}, {548, "ab_datatable_form_view_entry_in_toolbar", 3},
    {545, "os_name", 1}, {545, "device_manufacturer", 1},
    {567, "column_type_list", 4}, {567, "open", 3}, {567, "notes_created_duration", 2}, {567, "doc_created_time", 2},
    {567, "comment_block_type", 1}, {567, "ai_trigger_entry", 1}, {567, "date_reminder_remind_category", 1},
    {567, "date_reminder_category", 0}, {567, "is_created_from_import", 3}, {567, "is_created_by_import", 0},
    {559, "sub_row_level", 2}, {559, "is_independent", 3}, {558, "date_format", 1}, {558, "is_hour12", 3},
    {554, "prompt_type", 1}, {561, "with_block_image", 3},
    {564, "event_context_open", 3}, {564, "event_context_heading_length", 2}, {564, "event_context_duration", 2},
    {563, "cover_gallery_id", 1}, {562, "view_mode", 1},
    {560, "os_name", 1}, {560, "browser", 1}, {560, "device_cpu_arch", 1},
    {565, "os_name", 0}, {565, "user_id", 0},
    {568, "log_locale", 1}, {568, "log_rtt", 2}, {568, "log_enable_cache", 3}, {568, "log_level", 0},
    {569, "log_level", 1}, {569, "error_code", 2},
    {572, "position_of_meeting", 2}, {572, "is_user_meeting_host", 3}, {572, "button_position", 1},
    {572, "meeting_number", 0}, {571, "meeting_number", 2},
    {578, "business_tags", 4}, {579, "focus_index", 2}, {579, "is_aggregation", 3}, {579, "tab_type", 1},
    {577, "tab_type", 0}, {580, "presentation_duration", 2},
    {574, "field_value", 2}, {574, "field_name", 1}, {581, "client_type", 1}, {581, "field_value", 0},
    {575, "step_cost", 2}, {576, "metrics_time", 2}, {575, "metrics_time", 0},
    {583, "position_of_template", 2}, {583, "template_type", 1}, {583, "template_active_tab_id", 1},
    {582, "invited_people_number", 2}, {582, "create_with_description", 3},
    {585, "log_error", 1}, {585, "line_no", 2}, {584, "user_id", 1}, {584, "log_error", 0},
};

// The same key occurs under several record ids, such as sub_row_level for 544 and 559, so the key
// alone would not make a unique test name.
INSTANTIATE_TEST_SUITE_P(Docs, DocsPropertyType, ::testing::ValuesIn(kTypeCases), qoro_test::TypeCaseName);

// ---------------------------------------------------------------------------------------------

// Enum getters keep the last index passed; text setters store any text and keep the index.
TEST(DocsEnumIndex, GetterKeepsTheLastIndex) {
  // The record lives on the stack here, since the test calls its getters directly and does not
  // pass it on to the table runner.
  qoro_docs_DocsInteract interact;
  // 293 is past the 292 event names, and the JSON rows show that this leaves no event_name in the
  // output. The getter still answers 293: it reports what was passed, not what was written, so it
  // cannot be used to tell whether the field is set.
  interact.set_event_name(En<e_qoro_docs_DocsInteract_event_name>(293));
  EXPECT_EQ(interact.get_event_name(), 293);
  interact.set_action(En<e_qoro_docs_DocsInteract_action>(3));
  EXPECT_EQ(interact.get_action(), 3);

  qoro_docs_v2_LegacyEntity legacy;
  // The index setter runs first and the text setter second, so the two forms of the field disagree
  // afterwards: the getter says 1 while the JSON says "banner". The word does not have to belong
  // to the permission list, as text is not looked up.
  legacy.set_sharer_permission(En<e_qoro_docs_v2_LegacyEntity_sharer_permission>(1))->set_sharer_permission(std::string("banner"));
  EXPECT_EQ(legacy.get_sharer_permission(), 1);
  // The null call changes what is written but not the remembered index, so the getter still
  // answers 2.
  legacy.set_page_type(En<e_qoro_docs_v2_LegacyEntity_page_type>(2))->set_page_type_null();
  EXPECT_EQ(legacy.get_page_type(), 2);
  Json::Value data = qoro_test::DataOf(&legacy);
  EXPECT_EQ(data["sharer_permission"], "banner");
  EXPECT_TRUE(data["page_type"].isNull() && data.isMember("page_type"));

  qoro_docs_v2_TemplatesEntity templates;
  // 11 is the null value of this list, one past its 10 entries. A nullable field remembers such an
  // index in the same way as the required event name above.
  templates.set_template_modal_source(En<e_qoro_docs_v2_TemplatesEntity_template_modal_source>(11));
  EXPECT_EQ(templates.get_template_modal_source(), 11);

  qoro_docs_v2_WebErrorEntity error;
  // Here the text comes after the null value. It replaces the null in the JSON, while the getter
  // stays at 89, so a later text makes the field visible again without touching the index.
  error.set_log_reason(En<e_qoro_docs_v2_WebErrorEntity_log_reason>(89))->set_log_reason(std::string("own_reason"));
  EXPECT_EQ(error.get_log_reason(), 89);
  EXPECT_EQ(qoro_test::DataOf(&error)["log_reason"], "own_reason");
}

// Null after a value keeps the value for the by-name query; list queries append to the vector.
TEST(DocsNullAndLists, QueryAnswers) {
  qoro_docs_v2_LegacyEntity legacy;
  // The argument is a plain int, but the query below must report a 64-bit integer. Number fields
  // are widened when stored, and a caller has to read the i64 member, not i32.
  legacy.set_position_of_doc(-3);
  ZLogValue v;
  // A failed query would leave nothing useful in v, so the test stops here instead of going on to
  // compare its contents.
  ASSERT_TRUE(legacy.queryPropertyValue("position_of_doc", v));
  EXPECT_EQ(v.kind, ZLogValue::kInt64);
  EXPECT_EQ(v.scalar.i64, -3);
  // The vector starts with an item of its own, which is the only way to tell appending from
  // overwriting. A query on a list that is still empty succeeds and adds nothing. After two
  // appends to the record, the same vector reads "old", "a", "b". A caller who wants only the
  // record's items must pass an empty vector.
  std::vector<std::string> out{"old"};
  EXPECT_TRUE(legacy.queryPropertyValue("group_by_column_types", out));
  EXPECT_EQ(out, std::vector<std::string>{"old"});
  legacy.append_group_by_column_types("a")->append_group_by_column_types("b");
  EXPECT_TRUE(legacy.queryPropertyValue("group_by_column_types", out));
  EXPECT_EQ(out, (std::vector<std::string>{"old", "a", "b"}));
  // The vector form of the query answers for list fields only. tab_name exists on this record but
  // holds an enum, so the answer is false, and the same goes for sampling_config_version.
  EXPECT_FALSE(legacy.queryPropertyValue("tab_name", out));
  EXPECT_FALSE(legacy.queryPropertyValue("sampling_config_version", out));

  qoro_docs_DocsInteract interact;
  std::vector<std::string> cols{"x"};
  // The same append rule on the other generation's record: "x" stays in front and the two column
  // types follow in the order they were added. An enum key is again refused by the vector form.
  interact.append_column_type_list("c1")->append_column_type_list("c2");
  EXPECT_TRUE(interact.queryPropertyValue("column_type_list", cols));
  EXPECT_EQ(cols, (std::vector<std::string>{"x", "c1", "c2"}));
  EXPECT_FALSE(interact.queryPropertyValue("event_name", cols));
  // 99 is a marker. tip_id was not set on this record, so the query returns false, and it must
  // leave the caller's value alone, which lets a caller put a default there beforehand.
  ZLogValue untouched = ZLogValue::Int32(99);
  EXPECT_FALSE(interact.queryPropertyValue("tip_id", untouched));
  EXPECT_EQ(untouched.scalar.i32, 99);

  // A number field set by name ignores a string.
  qoro_test::RecordPtr scenario = qoro_test::Make(575);
  // True here means that the key belongs to the record, not that the value was taken: the string
  // "5" is not converted to a number and step_cost stays out of the JSON. Code that needs to know
  // whether a value arrived cannot rely on this result.
  EXPECT_TRUE(scenario->setPropertyValue("step_cost", ZLogValue::String("5")));
  EXPECT_FALSE(qoro_test::DataOf(scenario.get()).isMember("step_cost"));

  // A record without fields takes no key but the built-in ones.
  qoro_test::RecordPtr tour = qoro_test::Make(565);
  // The contrast to the case above: this record has no such key, so the answer is false. Comparing
  // the whole data object with the default one also shows that the refused write left no trace.
  EXPECT_FALSE(tour->setPropertyValue("os_name", ZLogValue::String("x")));
  EXPECT_EQ(qoro_test::DataOf(tour.get()), qoro_test::DefaultData());
}

// Views of a mixin record reach the same object: a setter through the mixin view shows in the
// record's JSON; the logging event's inner schema carries the area vendor without ".entities".
TEST(DocsMixinViews, SettersReachTheSameRecord) {
  qoro_docs_v2_LogTrace trace;
  // static_cast does no check at run time, so the id and the type must belong together: 210 is the
  // mixin id given for LogTrace in kIdentityCases. The view points into the record on the stack
  // and must not be used after it is gone.
  auto* view = static_cast<IQS_LogTrace*>(trace.query_interface(210));
  // Stops the test before the next line would call through a null pointer, which is what
  // query_interface returns for an id the record does not answer.
  ASSERT_NE(view, nullptr);
  view->set_log_level(En<e_LogTrace_log_level>(1));
  // The level was set through the mixin view, but the JSON is read from the record itself. Finding
  // the key there shows that both share one state and that the view is not a copy.
  EXPECT_TRUE(qoro_test::DataOf(&trace).isMember("log_level"));
  EXPECT_EQ(qoro_test::JsonOf(&trace)["data"]["schema"], "iglu:vnd.qoro.qoro_docs_v2/LogTrace/jsonschema/1-0-0");
  EXPECT_EQ(trace.get_data_type(), "logging");

  qoro_docs_v2_DeviceEntity device;
  // 203 is the mixin and 695 the record's own interface, as in the row for factory id 560. Both
  // are asked for on the same object, so two views are alive at once.
  auto* mixin = static_cast<IQS_DeviceV2*>(device.query_interface(203));
  auto* own = static_cast<IQS_qoro_docs_v2_DeviceEntity*>(device.query_interface(695));
  ASSERT_NE(mixin, nullptr);
  ASSERT_NE(own, nullptr);
  // One field goes in through each view, and a single read of the record must show both. If the
  // views had separate storage, one of the two keys would be missing.
  mixin->set_device_model("m1");
  own->set_device_manufacturer("v");
  Json::Value data = qoro_test::DataOf(&device);
  EXPECT_EQ(data["device_model"], "m1");
  EXPECT_EQ(data["device_manufacturer"], "v");
  // The by-name route reaches the same field as the typed setter: "w" replaces the "v" that came
  // in through the record's own view, and the key is not written twice.
  EXPECT_TRUE(device.setPropertyValue("device_manufacturer", ZLogValue::String("w")));
  EXPECT_EQ(qoro_test::DataOf(&device)["device_manufacturer"], "w");

  qoro_docs_v2_MeetingsActionEntity action;
  qoro_docs_v2_MeetingEntity meeting;
  // Both records have a meeting_id, one as a field of its own and one through its mixin. The
  // values "a" and "b" must stay apart.
  action.set_meeting_id("a");
  meeting.set_meeting_id("b");
  EXPECT_EQ(qoro_test::DataOf(&action)["meeting_id"], "a");
  EXPECT_EQ(qoro_test::DataOf(&meeting)["meeting_id"], "b");
  // Having a field with the mixin's name does not make a record answer the mixin's id. 213 belongs
  // to the meeting record, so the action record returns null, and callers have to test for that.
  EXPECT_EQ(action.query_interface(213), nullptr);
}

}  // namespace
