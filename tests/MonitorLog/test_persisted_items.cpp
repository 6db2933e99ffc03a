// Persisted log items: the exact stored JSON, the reader on good and bad documents, and the
// store in the real app-data file (each category's share replaced, the other shares kept).

#include <gtest/gtest.h>
#include <json/writer.h>

#include <string>
#include <vector>

#include "Hmx/HmxAppPropData.h"
#include "MonitorLog/QoroMonitorLogData.h"
#include "logging/logging.h"
#include "temp_dir.h"

using namespace ns_qoro_telemetry;

namespace {

MonitorLogItemDataList TwoItems() {
  MonitorLogItemDataList list;
  list.items.push_back(MonitorLogItemData("{\"data\":[]}", 4, 1, "collector.example.test"));
  list.items.push_back(MonitorLogItemData("p2", 101, 0, ""));
  return list;
}

// ---- stored format ----

// Two records: one object whose only member is the array, members in ascending key order, no
// indentation, is_login an integer.
TEST(PersistedItemsFormat, ExactTextOfTwoRecords) {
  MonitorLogItemDataList list = TwoItems();
  EXPECT_EQ(list.ToJsonString(),
            "{\"monitorLogItemDataList\":["
            "{\"category\":4,\"collectionUrl\":\"collector.example.test\",\"is_login\":1,\"payload\":\"{\\\"data\\\":[]}\"},"
            "{\"category\":101,\"collectionUrl\":\"\",\"is_login\":0,\"payload\":\"p2\"}]}");
  EXPECT_EQ(list.LastDocument()["monitorLogItemDataList"].size(), 2u);
  EXPECT_EQ(MonitorLogItemDataList().ToJsonString(), "{\"monitorLogItemDataList\":[]}");

  // A record appended into a caller's document.
  Json::Value doc(Json::objectValue);
  doc["extra"] = 1;
  list.items[1].AppendToJsonValue(doc);
  EXPECT_EQ(doc.getMemberNames(),
            (std::vector<std::string>{"category", "collectionUrl", "extra", "is_login", "payload"}));
}

// What is written reads back equal, and reading appends to what the list holds.
TEST(PersistedItemsFormat, RoundTripAppends) {
  const std::string text = TwoItems().ToJsonString();
  MonitorLogItemDataList read;
  read.items.push_back(MonitorLogItemData("kept", 3, 0, ""));
  ASSERT_TRUE(read.FromJsonString(text));
  ASSERT_EQ(read.items.size(), 3u);
  EXPECT_EQ(read.items[0].payload, "kept");
  EXPECT_EQ(read.items[1].payload, "{\"data\":[]}");
  EXPECT_EQ(read.items[1].category, 4);
  EXPECT_EQ(read.items[1].is_login, 1);
  EXPECT_EQ(read.items[1].collection_url, "collector.example.test");
  EXPECT_EQ(read.items[2].category, 101);
  // A copied record converts as itself, not as the record it was copied from.
  MonitorLogItemData copy = read.items[2];
  copy.payload = "changed";
  EXPECT_EQ(copy.ToJsonValue()["payload"].asString(), "changed");
}

struct ReadCase {
  const char* name;
  const char* text;
  bool ok;
  size_t items;  // appended to an empty list
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class PersistedItemsReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PersistedItemsReader, Reads) {
  const ReadCase& c = GetParam();
  MonitorLogItemDataList list;
  EXPECT_EQ(list.FromJsonString(c.text), c.ok);
  EXPECT_EQ(list.items.size(), c.items);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, PersistedItemsReader,
    ::testing::Values(
        ReadCase{"empty_array", "{\"monitorLogItemDataList\":[]}", true, 0},
        ReadCase{"no_member", "{\"other\":[1]}", true, 0},
        ReadCase{"null_member", "{\"monitorLogItemDataList\":null}", true, 0},
        ReadCase{"no_collection_url", "{\"monitorLogItemDataList\":[{\"payload\":\"p\",\"category\":4,\"is_login\":1}]}",
                 true, 1},
        ReadCase{"number_member", "{\"monitorLogItemDataList\":5}", false, 0},
        ReadCase{"object_member", "{\"monitorLogItemDataList\":{\"payload\":\"p\"}}", false, 0},
        ReadCase{"text_category", "{\"monitorLogItemDataList\":[{\"payload\":\"p\",\"category\":\"four\"}]}", false, 0},
        ReadCase{"object_payload", "{\"monitorLogItemDataList\":[{\"payload\":{}}]}", false, 0},
        ReadCase{"category beyond 64 bits", "{\"monitorLogItemDataList\":[{\"category\":1.7e308}]}", false, 0},
        ReadCase{"element_not_object", "{\"monitorLogItemDataList\":[7]}", false, 0},
        ReadCase{"second_bad_keeps_first",
                 "{\"monitorLogItemDataList\":[{\"payload\":\"a\"},{\"payload\":[1]},{\"payload\":\"c\"}]}", false, 1},
        ReadCase{"malformed_text", "{\"monitorLogItemDataList\":[", false, 0},
        ReadCase{"empty_text", "", false, 0},
        ReadCase{"top_level_array", "[1,2]", true, 0}));

// Field values as the reader takes them: integers through 64 bits kept as 32, a missing field
// keeps its default.
TEST(PersistedItemsReaderValues, FieldConversions) {
  MonitorLogItemDataList list;
  ASSERT_TRUE(list.FromJsonString(
      "{\"monitorLogItemDataList\":[{\"payload\":\"p\",\"category\":4.0,\"is_login\":true},{\"category\":-3}]}"));
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0].category, 4);
  EXPECT_EQ(list.items[0].is_login, 1);
  EXPECT_TRUE(list.items[0].collection_url.IsEmpty());
  EXPECT_EQ(list.items[1].category, -3);
  EXPECT_TRUE(list.items[1].payload.IsEmpty());
  EXPECT_EQ(list.items[1].is_login, 0);
}

// ---- store ----

class PersistedItemsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    Hmx::SetAppPropDataPath(dir_.File("appdata.db"));
    Hmx::SetAppPropDataAvailableForTesting(true);
  }
  void TearDown() override {
    Hmx::SetAppPropDataAvailableForTesting(true);
    Hmx::CloseAppPropData();
  }

  static std::string Stored(const std::string& key) {
    Hmx::CStringT<char> text;
    if (!Hmx::GetQoroAppPropDataApi(0)->ReadString(key, text, "QoroChat")) return "<none>";
    return text.str();
  }
  static MonitorLogItemDataList One(const char* payload, int32_t category) {
    MonitorLogItemDataList list;
    list.items.push_back(MakePersistedLogItem(payload, category, "user-9", "c.example.test"));
    return list;
  }

  test_support::TempDir dir_{"persisted_items"};
};

// A store replaces the entries of its category and keeps every other category's entries, in
// their order, whoever stored them; an empty share removes the category's entries.
TEST_F(PersistedItemsStore, StoreReplacesOnlyItsCategorysShare) {
  ASSERT_TRUE(Hmx::GetQoroAppPropDataApi(0)->WriteString("user-9", TwoItems().ToJsonString().c_str(), "QoroChat"));

  ASSERT_TRUE(ReplacePersistedLogItems("user-9", 4, One("a", 4)));
  EXPECT_EQ(Stored("user-9"),
            "{\"monitorLogItemDataList\":[{\"category\":101,\"collectionUrl\":\"\",\"is_login\":0,"
            "\"payload\":\"p2\"},{\"category\":4,\"collectionUrl\":\"c.example.test\",\"is_login\":1,"
            "\"payload\":\"a\"}]}");

  MonitorLogItemDataList threes = One("b", 3);
  threes.items.push_back(MakePersistedLogItem("c", 3, "user-9", "c.example.test"));
  ASSERT_TRUE(ReplacePersistedLogItems("user-9", 3, threes));
  ASSERT_TRUE(ReplacePersistedLogItems("user-9", 4, One("d", 4)));
  MonitorLogItemDataList read;
  ASSERT_TRUE(ReadPersistedLogItems("user-9", read));
  std::vector<std::string> payloads;
  for (const MonitorLogItemData& item : read.items) payloads.push_back(item.payload.str());
  EXPECT_EQ(payloads, (std::vector<std::string>{"p2", "b", "c", "d"}));

  ASSERT_TRUE(ReplacePersistedLogItems("user-9", 3, MonitorLogItemDataList()));
  read.items.clear();
  ASSERT_TRUE(ReadPersistedLogItems("user-9", read));
  ASSERT_EQ(read.items.size(), 2u);
  EXPECT_EQ(read.items[1].payload, "d");

  // Nothing stored and nothing to store: the key is not created.
  ASSERT_TRUE(ReplacePersistedLogItems("other", 3, MonitorLogItemDataList()));
  EXPECT_EQ(Stored("other"), "<none>");
}

// A store replaces only the entries its own run stored of its category: another run's of the same
// category (another process on the store, an earlier run never loaded) and those stored without
// a run stay, in their order. Each entry names its run, and the text still reads as a list.
TEST_F(PersistedItemsStore, AStoreReplacesOnlyItsOwnRunsEntries) {
  ASSERT_TRUE(Hmx::GetQoroAppPropDataApi(0)->WriteString("user-9", TwoItems().ToJsonString().c_str(), "QoroChat"));
  ASSERT_TRUE(ReplacePersistedLogItems("user-9", 4, One("a", 4), "run-A"));
  ASSERT_TRUE(ReplacePersistedLogItems("user-9", 4, One("b", 4), "run-B"));
  ASSERT_TRUE(ReplacePersistedLogItems("user-9", 4, One("c", 4), "run-A"));
  auto stored = [] {
    std::vector<std::pair<std::string, std::string>> out;  // payload, run
    Json::Value doc;
    EXPECT_TRUE(json::Parse(Stored("user-9"), doc));
    for (const Json::Value& record : doc["monitorLogItemDataList"])
      out.emplace_back(record["payload"].asString(), record.get("run_id", "").asString());
    return out;
  };
  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(stored(), (Entries{{"{\"data\":[]}", ""}, {"p2", ""}, {"b", "run-B"}, {"c", "run-A"}}));
  MonitorLogItemDataList read;
  ASSERT_TRUE(ReadPersistedLogItems("user-9", read));
  ASSERT_EQ(read.items.size(), 4u);
  EXPECT_EQ(read.items[3].payload, "c");
  EXPECT_EQ(read.items[3].category, 4);

  ASSERT_TRUE(ReplacePersistedLogItems("user-9", 4, MonitorLogItemDataList(), "run-B"));
  EXPECT_EQ(stored(), (Entries{{"{\"data\":[]}", ""}, {"p2", ""}, {"c", "run-A"}}));
}

// Taking out what a load read keeps what was stored since (another run's entries, a second copy
// of an entry already loaded once), and deletes the key once nothing is left; a text that has
// become unreadable since holds nothing to keep.
TEST_F(PersistedItemsStore, RemovingWhatALoadReadKeepsWhatWasStoredSince) {
  ASSERT_TRUE(Hmx::GetQoroAppPropDataApi(0)->WriteString("user-9", TwoItems().ToJsonString().c_str(), "QoroChat"));
  ASSERT_TRUE(ReplacePersistedLogItems("user-9", 4, One("a", 4), "run-A"));
  auto load = [](std::vector<uint64_t>& marks) {
    Hmx::CStringT<char> text;
    EXPECT_TRUE(Hmx::GetQoroAppPropDataApi(0)->ReadString("user-9", text, "QoroChat"));
    MonitorLogItemDataList read;
    EXPECT_TRUE(ReadPersistedLogItemsText(text.str(), read, marks));
    EXPECT_EQ(read.items.size(), marks.size());
  };
  auto payloads = [] {
    MonitorLogItemDataList read;
    std::vector<std::string> out;
    if (!ReadPersistedLogItems("user-9", read)) return out;
    for (const MonitorLogItemData& item : read.items) out.push_back(item.payload.str());
    return out;
  };
  std::vector<uint64_t> loaded;
  load(loaded);
  ASSERT_EQ(loaded.size(), 3u);

  // Stored after the load: run B's entry of the same category, and the same payload as a loaded
  // one under another run.
  ASSERT_TRUE(ReplacePersistedLogItems("user-9", 4, One("b", 4), "run-B"));
  ASSERT_TRUE(ReplacePersistedLogItems("user-9", 3, One("a", 3), "run-A"));
  ASSERT_TRUE(RemoveLoadedPersistedLogItems("user-9", loaded));
  EXPECT_EQ(payloads(), (std::vector<std::string>{"b", "a"}));

  std::vector<uint64_t> rest;
  load(rest);
  ASSERT_TRUE(RemoveLoadedPersistedLogItems("user-9", rest));
  EXPECT_EQ(Stored("user-9"), "<none>") << "nothing left: the key goes";
  ASSERT_TRUE(RemoveLoadedPersistedLogItems("user-9", rest)) << "nothing stored: nothing to do";

  ASSERT_TRUE(Hmx::GetQoroAppPropDataApi(0)->WriteString("user-9", "{\"monitorLogItemDataList\":[", "QoroChat"));
  ASSERT_TRUE(RemoveLoadedPersistedLogItems("user-9", loaded));
  EXPECT_EQ(Stored("user-9"), "<none>") << "an unreadable text holds nothing any start could load";
}

// Unreadable elements among readable ones, several at the ends and side by side: every reader of
// the stored text passes over each one alone (the load, a store, the removal of what a load read),
// and the first rewrite drops them. The log names the first three by index and kind and counts
// the rest. The records' own reader (FromJsonString) still stops at the first one.
TEST_F(PersistedItemsStore, UnreadableElementsAreSkippedOneByOne) {
  const std::string text =
      "{\"monitorLogItemDataList\":[null,{\"payload\":\"a\",\"category\":4},7,[1],"
      "{\"payload\":\"b\",\"category\":4,\"run_id\":\"run-A\"},{\"payload\":{\"x\":1}},"
      "{\"payload\":\"c\",\"category\":3},\"text\"]}";
  auto payloads_and_runs = [] {
    std::vector<std::pair<std::string, std::string>> out;
    Json::Value doc;
    EXPECT_TRUE(json::Parse(Stored("user-9"), doc));
    EXPECT_EQ(doc.getMemberNames(), std::vector<std::string>{"monitorLogItemDataList"});
    for (const Json::Value& record : doc["monitorLogItemDataList"]) {
      EXPECT_TRUE(record.isObject());
      out.emplace_back(record["payload"].asString(), record.get("run_id", "").asString());
    }
    return out;
  };
  using Entries = std::vector<std::pair<std::string, std::string>>;

  logging::ClearRecentLogLines();
  MonitorLogItemDataList read;
  std::vector<uint64_t> marks;
  ASSERT_TRUE(ReadPersistedLogItemsText(text, read, marks));
  ASSERT_EQ(read.items.size(), 3u);
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(read.items[0].payload, "a");
  EXPECT_EQ(read.items[1].payload, "b");
  EXPECT_EQ(read.items[2].payload, "c");
  EXPECT_EQ(read.items[2].category, 3);
  const std::vector<std::string> logged = [] {
    std::vector<std::string> out;
    for (const logging::LogRecord& r : logging::RecentLogLines())
      if (r.text.find("ReadStoredList") != std::string::npos) out.push_back(r.text);
    return out;
  }();
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "ReadStoredList skipped an unreadable element at index 0: null, not a record",
                        "ReadStoredList skipped an unreadable element at index 2: a number, not a record",
                        "ReadStoredList skipped an unreadable element at index 3: an array, not a record",
                        "ReadStoredList skipped 5 unreadable elements of 8"}));

  MonitorLogItemDataList reflected;
  EXPECT_FALSE(reflected.FromJsonString(text));
  EXPECT_TRUE(reflected.items.empty()) << "the records' own reader stops at the first";

  // The store's own reader of a key reads as the load does.
  ASSERT_TRUE(Hmx::GetQoroAppPropDataApi(0)->WriteString("user-9", text.c_str(), "QoroChat"));
  MonitorLogItemDataList stored;
  ASSERT_TRUE(ReadPersistedLogItems("user-9", stored));
  ASSERT_EQ(stored.items.size(), 3u);
  EXPECT_EQ(stored.items[2].payload, "c");

  // A store of another run keeps the readable entries before its own, and drops the rest.
  ASSERT_TRUE(ReplacePersistedLogItems("user-9", 4, One("d", 4), "run-B"));
  EXPECT_EQ(payloads_and_runs(), (Entries{{"a", ""}, {"b", "run-A"}, {"c", ""}, {"d", "run-B"}}));

  // The removal of what a load read, with unreadable elements in the stored text again: it takes
  // out the loaded records, keeps the one stored since, drops the unreadable ones.
  ASSERT_TRUE(Hmx::GetQoroAppPropDataApi(0)->WriteString(
      "user-9",
      "{\"monitorLogItemDataList\":[{\"payload\":\"a\",\"category\":4},\"text\","
      "{\"payload\":\"b\",\"category\":4,\"run_id\":\"run-A\"},{\"category\":\"four\"},"
      "{\"payload\":\"e\",\"category\":4,\"run_id\":\"run-C\"},{\"payload\":\"c\",\"category\":3},null]}",
      "QoroChat"));
  ASSERT_TRUE(RemoveLoadedPersistedLogItems("user-9", marks));
  EXPECT_EQ(payloads_and_runs(), (Entries{{"e", "run-C"}}));

  // Only unreadable elements: nothing to load, and the removal deletes the key.
  ASSERT_TRUE(
      Hmx::GetQoroAppPropDataApi(0)->WriteString("user-9", "{\"monitorLogItemDataList\":[1,null]}", "QoroChat"));
  MonitorLogItemDataList none;
  std::vector<uint64_t> no_marks;
  ASSERT_TRUE(ReadPersistedLogItemsText(Stored("user-9"), none, no_marks));
  EXPECT_TRUE(none.items.empty());
  ASSERT_TRUE(RemoveLoadedPersistedLogItems("user-9", no_marks));
  EXPECT_EQ(Stored("user-9"), "<none>");
}

// After the key was cleared, or when its text is damaged, the store starts afresh.
TEST_F(PersistedItemsStore, ClearedOrDamagedKeyStartsAfresh) {
  ASSERT_TRUE(ReplacePersistedLogItems("user-9", 3, One("a", 3)));
  ASSERT_TRUE(Hmx::GetQoroAppPropDataApi(0)->Delete("user-9", "QoroChat"));
  ASSERT_TRUE(ReplacePersistedLogItems("user-9", 4, One("b", 4)));
  MonitorLogItemDataList read;
  ASSERT_TRUE(ReadPersistedLogItems("user-9", read));
  ASSERT_EQ(read.items.size(), 1u);
  EXPECT_EQ(read.items[0].payload, "b");

  ASSERT_TRUE(Hmx::GetQoroAppPropDataApi(0)->WriteString("user-9", "{\"monitorLogItemDataList\":[", "QoroChat"));
  MonitorLogItemDataList damaged;
  EXPECT_FALSE(ReadPersistedLogItems("user-9", damaged));
  ASSERT_TRUE(ReplacePersistedLogItems("user-9", 3, One("c", 3)));
  MonitorLogItemDataList after;
  ASSERT_TRUE(ReadPersistedLogItems("user-9", after));
  ASSERT_EQ(after.items.size(), 1u);
  EXPECT_EQ(after.items[0].payload, "c");
}

// A user without identifier stores under "MonitorLog_NoUserID" with is_login 0.
TEST_F(PersistedItemsStore, NoUserKeyAndLoginFlag) {
  EXPECT_EQ(PersistedLogItemsKey(""), "MonitorLog_NoUserID");
  EXPECT_EQ(PersistedLogItemsKey("u1"), "u1");
  MonitorLogItemDataList list;
  list.items.push_back(MakePersistedLogItem("p", 4, "", "c.example.test"));
  EXPECT_EQ(list.items[0].is_login, 0);
  ASSERT_TRUE(ReplacePersistedLogItems(PersistedLogItemsKey(""), 4, list));
  EXPECT_EQ(Stored("MonitorLog_NoUserID"),
            "{\"monitorLogItemDataList\":[{\"category\":4,\"collectionUrl\":\"c.example.test\",\"is_login\":0,"
            "\"payload\":\"p\"}]}");
}

// Without an app-data store nothing is stored; with one again the store works.
TEST_F(PersistedItemsStore, NoStore) {
  ASSERT_TRUE(Hmx::GetQoroAppPropDataApi(0)->WriteString("user-9", TwoItems().ToJsonString().c_str(), "QoroChat"));
  Hmx::SetAppPropDataAvailableForTesting(false);
  EXPECT_FALSE(ReplacePersistedLogItems("user-9", 3, One("a", 3)));
  MonitorLogItemDataList read;
  EXPECT_FALSE(ReadPersistedLogItems("user-9", read));
  Hmx::SetAppPropDataAvailableForTesting(true);
  ASSERT_TRUE(ReplacePersistedLogItems("user-9", 3, One("b", 3)));
  ASSERT_TRUE(ReadPersistedLogItems("user-9", read));
  ASSERT_EQ(read.items.size(), 3u);
  EXPECT_EQ(read.items[2].payload, "b");
}

// ---- stored text against the JsonCpp tree ----

// One record as the reference tree holds it.
struct Record {
  std::string payload;
  int32_t category;
  int32_t is_login;
  std::string collection_url;
};

// The stored text of `records` the way the list was written as one JsonCpp tree: the records'
// objects in an array under "monitorLogItemDataList", StreamWriterBuilder with indentation "".
std::string TreeText(const std::vector<Record>& records) {
  Json::Value list(Json::arrayValue);
  for (const Record& r : records) {
    Json::Value item;
    item["payload"] = Json::Value(r.payload);
    item["category"] = Json::Value(r.category);
    item["is_login"] = Json::Value(r.is_login);
    item["collectionUrl"] = Json::Value(r.collection_url);
    list.append(item);
  }
  Json::Value doc;
  doc["monitorLogItemDataList"] = list;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, doc);
}

struct TextCase {
  const char* name;
  std::vector<std::string> payloads;
  const char* user_id;
  const char* collection_url;
  bool round_trips;  // false for bytes JsonCpp writes as U+FFFD
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class PersistedItemsText : public PersistedItemsStore, public ::testing::WithParamInterface<TextCase> {};

// The text written entry by entry from the payloads equals, byte for byte, the text of the
// equivalent JsonCpp tree (for the list overload too), with and without other categories'
// entries stored before, and the loader gives the records back.
TEST_P(PersistedItemsText, EqualsTheTreeTextAndLoadsBack) {
  const TextCase& c = GetParam();
  const Hmx::CStringT<char> user(c.user_id);
  const Hmx::CStringT<char> url(c.collection_url);
  const Hmx::CStringT<char> key = PersistedLogItemsKey(user);
  const int32_t login = user.IsEmpty() ? 0 : 1;
  std::vector<Hmx::CStringT<char>> texts(c.payloads.begin(), c.payloads.end());
  std::vector<const Hmx::CStringT<char>*> payloads;
  std::vector<Record> share;
  MonitorLogItemDataList list;
  for (const Hmx::CStringT<char>& text : texts) {
    payloads.push_back(&text);
    share.push_back(Record{text.str(), 4, login, c.collection_url});
    list.items.push_back(MakePersistedLogItem(text, 4, user, url));
  }

  for (const bool others_stored : {false, true}) {
    SCOPED_TRACE(others_stored ? "other categories stored" : "nothing stored");
    std::vector<Record> expected;
    ASSERT_TRUE(Hmx::GetQoroAppPropDataApi(0)->Delete(key, "QoroChat"));
    if (others_stored) {
      // Another category's entries, with texts that need escaping, and this category's old ones.
      expected = {Record{"{\"q\":\"a\\\\b\"}\n\xc3\xa9", 3, 1, "x/y"}, Record{std::string("n\0l", 3), 101, 0, ""}};
      std::vector<Record> before = expected;
      before.insert(before.begin() + 1, Record{"old", 4, 1, "u"});
      ASSERT_TRUE(Hmx::GetQoroAppPropDataApi(0)->WriteString(key, TreeText(before), "QoroChat"));
    }
    expected.insert(expected.end(), share.begin(), share.end());

    ASSERT_TRUE(ReplacePersistedLogItems(key, 4, payloads, user, url));
    if (!others_stored && share.empty()) {
      EXPECT_EQ(Stored(key.str()), "<none>") << "nothing stored and nothing to store";
      continue;
    }
    const std::string tree = TreeText(expected);
    ASSERT_EQ(Stored(key.str()), tree);
    if (!others_stored) {
      EXPECT_EQ(list.ToJsonString(), tree) << "the records' own tree conversion";
    }

    ASSERT_TRUE(ReplacePersistedLogItems(key, 4, list));
    EXPECT_EQ(Stored(key.str()), tree) << "from a list of records";

    MonitorLogItemDataList loaded;
    ASSERT_TRUE(ReadPersistedLogItems(key, loaded));
    ASSERT_EQ(loaded.items.size(), expected.size());
    if (!c.round_trips) continue;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(loaded.items[i].payload.str(), expected[i].payload) << i;
      EXPECT_EQ(loaded.items[i].category, expected[i].category) << i;
      EXPECT_EQ(loaded.items[i].is_login, expected[i].is_login) << i;
      EXPECT_EQ(loaded.items[i].collection_url.str(), expected[i].collection_url) << i;
    }
  }
}

std::string Controls() {
  std::string s;
  for (int b = 0; b < 0x20; ++b) s += static_cast<char>(b);
  return s + "\x7f" + std::string("\0end", 4);
}

INSTANTIATE_TEST_SUITE_P(
    Caches, PersistedItemsText,
    ::testing::Values(
        TextCase{"empty_cache", {}, "user-9", "c.example.test", true},
        TextCase{"one_item", {"{\"data\":[{\"e\":\"ue\"}],\"schema\":\"iglu:x/y/jsonschema/1-0-4\"}"}, "user-9",
                 "c.example.test", true},
        TextCase{"quotes_backslashes_slashes", {"\"", "\\", "\\\"\\\\n", "a/b</script>", ""}, "user-9",
                 "https://c.example.test/com.x/tp2", true},
        TextCase{"control_characters", {Controls(), "\b\f\n\r\t"}, "user-9", "c.example.test", true},
        TextCase{"non_ascii_utf8", {"caf\xc3\xa9", "\xe4\xb8\xad\xe6\x96\x87", "\xf0\x9f\x98\x80 \xef\xbf\xbf"},
                 "user-9", "c.example.test", true},
        TextCase{"invalid_utf8",
                 {"\xff", "a\xc3", "\xe0\x80\x80", "\xed\xa0\x80", "\x80x", "\xf8\x88\x80\x80\x80", "\xe4\xb8",
                  "\xc0\xaf", "\xf4\x90\x80\x80"},
                 "user-9", "c.example.test", false},
        TextCase{"empty_collection_url", {"p1", "p2"}, "user-9", "", true},
        TextCase{"no_user_id", {"p1"}, "", "c.example.test", true},
        TextCase{"escapes_in_user_and_url", {"p"}, "u\"1\\", "c\n\xc3\xa9", true}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

}  // namespace
