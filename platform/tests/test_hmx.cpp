/*
 * Exercises the Hmx base library from its plain values up to its process-wide services: strings,
 * GUID text, UTF-8 checks, paths, the module registry, main-thread binding and message archives.
 * Each test builds its input in memory and compares what the library gives back, often by a round
 * trip through text or bytes. The data folder, the registry, the bound main thread and the package
 * tree list are shared by the whole process, so the tests that change them put them back. The
 * archive tests start from one small two-field message, and the malformed cases are made by
 * editing its bytes at computed offsets.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "Hmx/Hmx.h"

namespace {

using Hmx::CStringT;
using CStr = Hmx::CStringT<char>;

// ---------------- CStringT ----------------

TEST(CStringTest, BasicsComparisonsAndContainers) {
  CStr s("abc");
  EXPECT_EQ(s.GetLength(), 3u);
  EXPECT_FALSE(s.IsEmpty());
  // The cast selects the const char* constructor, for which a null pointer means an empty string.
  EXPECT_TRUE(CStr(static_cast<const char*>(nullptr)).IsEmpty());
  EXPECT_EQ(s, "abc");
  EXPECT_EQ("abc", s);
  EXPECT_EQ(s, std::string("abc"));
  EXPECT_NE(s, "abd");
  EXPECT_LT(CStr("a"), CStr("b"));
  CStr t = s + "/" + CStr("d") + std::string("e");
  EXPECT_EQ(t, "abc/de");
  t += 'f';
  EXPECT_EQ(t.str(), "abc/def");
  std::string as_std = t;  // implicit view as std::string
  EXPECT_EQ(as_std, "abc/def");
  std::map<CStr, int> m{{"b", 2}, {"a", 1}};
  EXPECT_EQ(m.begin()->first, "a");
  // The repeated "x" must hash and compare equal to the first one, which leaves two elements of
  // the three given.
  std::unordered_set<CStr> u{"x", "y", "x"};
  EXPECT_EQ(u.size(), 2u);
  // Bytes are kept, embedded NUL included.
  CStr bin(std::string("a\0b", 3));
  // The explicit length carries the text past the NUL; a std::string made from the bare literal
  // would end after "a".
  EXPECT_EQ(bin.GetLength(), 3u);
}

TEST(CStringTest, SearchPiecesCaseAndFormat) {
  CStr s("vnd.qoro.chat_v2.ChatInteract");
  EXPECT_EQ(s.Find("."), 3);
  // The search includes its start position and still counts from the beginning of the string: the
  // first dot is at 3, so starting at 4 finds the next one at 8.
  EXPECT_EQ(s.Find(".", 4), 8);
  EXPECT_EQ(s.Find("zzz"), -1);
  EXPECT_EQ(s.ReverseFind('.'), 16);
  EXPECT_EQ(s.Mid(9, 7), "chat_v2");
  // A start past the end gives an empty piece instead of failing; the string here has 29
  // characters.
  EXPECT_EQ(s.Mid(100), "");
  EXPECT_EQ(s.Left(3), "vnd");
  EXPECT_EQ(s.Right(8), "Interact");
  EXPECT_TRUE(s.StartsWith("vnd."));
  EXPECT_TRUE(s.EndsWith("Interact"));
  EXPECT_FALSE(s.EndsWith("xInteractx"));
  CStr l = s;
  l.MakeLower();
  EXPECT_EQ(l, "vnd.qoro.chat_v2.chatinteract");
  EXPECT_EQ(CStr("ABC").CompareNoCase("abc"), 0);
  CStr f;
  f.Format("%lld", 1700000000123LL);
  EXPECT_EQ(f, "1700000000123");
  // Format replaces the content, while AppendFormat keeps the digits already there and adds "-x-7"
  // behind them.
  f.AppendFormat("-%s-%d", "x", 7);
  EXPECT_EQ(f, "1700000000123-x-7");
  CStr big;
  big.Format("%s", std::string(2000, 'z').c_str());  // longer than the stack buffer
  EXPECT_EQ(big.GetLength(), 2000u);
  CStr r("a-b-c");
  // The result counts replacements, and inserted text is not searched again. Here the new text
  // contains the searched one, so a rescan of "--" would keep finding matches.
  EXPECT_EQ(r.Replace("-", "--"), 2);
  EXPECT_EQ(r, "a--b--c");
  EXPECT_EQ(CStr("  x \n").Trim(), "x");
}

// ---------------- GUID and conversion ----------------

TEST(GuidTest, BracedUpperCaseVersion4AndUnique) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    Hmx::HmxGUID g;
    std::string s = g.GetStr(0);
    ASSERT_EQ(s.size(), 38u);
    EXPECT_EQ(s.front(), '{');
    EXPECT_EQ(s.back(), '}');
    EXPECT_EQ(s[9], '-');
    // Counting the brace at 0, eight digits fill 1 to 8, a dash sits at 9, four digits fill 10 to
    // 13 and a dash sits at 14, so 15 is the first digit of the third group.
    EXPECT_EQ(s[15], '4');  // version nibble
    for (char c : s) EXPECT_TRUE(c == '{' || c == '}' || c == '-' || isdigit(c) || (c >= 'A' && c <= 'F')) << s;
    EXPECT_TRUE(seen.insert(s).second);
    // Both forms must show the same value: dropping the first and last of the 38 characters leaves
    // the 36 of the plain form.
    EXPECT_EQ(g.GetStr(Hmx::HmxGUID::kPlain), s.substr(1, 36));
  }
}

TEST(GuidTest, ParsesBothFormsAndRejectsMalformed) {
  Hmx::HmxGUID g;
  // Starting from the null GUID makes the comparison below depend on the parser really storing its
  // result.
  Hmx::HmxGUID back = Hmx::HmxGUID::Null();
  ASSERT_TRUE(Hmx::HmxGUID::FromString(g.GetStr(0), back));
  EXPECT_EQ(back, g);
  // GUID text is produced in upper case, but parsing has to accept lower-case digits as well.
  CStr lower = g.GetStr(1);
  lower.MakeLower();
  ASSERT_TRUE(Hmx::HmxGUID::FromString(lower, back));
  EXPECT_EQ(back, g);
  // Beyond the two without digits, each entry breaks one rule: a G among the hex digits, a
  // thirteenth digit in the last group, an opening brace without its partner, and a plus sign in
  // place of the first dash.
  for (const char* bad : {"", "{}", "{00000000-0000-0000-0000-00000000000G}", "00000000-0000-0000-0000-0000000000000",
                          "{00000000-0000-0000-0000-000000000000", "00000000+0000-0000-0000-000000000000"}) {
    EXPECT_FALSE(Hmx::HmxGUID::FromString(bad, back)) << bad;
  }
  EXPECT_TRUE(Hmx::HmxGUID::Null().IsNull());
}

TEST(StringConvTest, LocalToUtf8KeepsBytes) {
  // The literal is split before the "e" because a hex escape takes every hex digit that follows,
  // so \x9Fe would be read as a single oversized value.
  CStr text("Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5");
  // The extra parentheses keep the comma between the template arguments from being taken as a
  // separator of macro arguments.
  EXPECT_EQ((Hmx::A2Hmx<0, 65001>(text)), text);
  EXPECT_EQ((Hmx::A2Hmx<65001, 0>("abc")), "abc");
  EXPECT_TRUE(Hmx::IsValidUtf8(text));
  // In order: a two-byte sequence cut short, an overlong form of the slash, the surrogate U+D800,
  // U+110000 just beyond the last code point, and a byte that UTF-8 does not use at all.
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
    EXPECT_FALSE(Hmx::IsValidUtf8(CStr(bad))) << bad;
}

// ---------------- paths ----------------

TEST(FilePathTest, Components) {
  Hmx::FilePath p("/a/b/eventdata.db");
  EXPECT_EQ(p.DirName().value(), "/a/b");
  EXPECT_EQ(p.BaseName().value(), "eventdata.db");
  EXPECT_EQ(p.Extension(), ".db");
  // The new extension goes behind the existing one, and the dot is supplied by the call.
  EXPECT_EQ(p.AddExtension("malformed").value(), "/a/b/eventdata.db.malformed");
  // Joining leaves a single slash even when both sides bring one, and an empty left side adds
  // none, so "b" stays relative.
  EXPECT_EQ(Hmx::FilePath("/a/").Append("/b").value(), "/a/b");
  EXPECT_EQ(Hmx::FilePath("").Append("b").value(), "b");
  EXPECT_EQ(Hmx::FilePath("name").DirName().value(), ".");
  EXPECT_EQ(Hmx::FilePath("/x").DirName().value(), "/");
  EXPECT_TRUE(p.IsAbsolute());
}

TEST(FilePathTest, SafePathTable) {
  // The path is a std::string and not a char pointer, so the case with a NUL inside reaches the
  // check with its full length of 4.
  struct Case {
    std::string path;
    bool safe;
  } cases[] = {
      {"/home/u/.local/share/qoro/eventdata.db-wal", true},
      {"relative/file.json", true},
      {"", false},
      {"/a/../etc/passwd", false},
      {"..", false},
      {"/a/./b", false},
      {std::string("/a\0b", 4), false},
      {"/a/b\nc", false},
      {"/a/..b/c", true},
      {std::string(5000, 'a'), false},
  };
  // Dots are judged by whole path components: ".." and "." are refused, while "..b" is an ordinary
  // name and passes. Control characters, the empty path and a length of 5000 are refused too.
  for (const auto& c : cases) EXPECT_EQ(Hmx::IsSafePath(c.path), c.safe) << c.path;
}

// Points XDG_DATA_HOME into a fresh temporary folder for one test and restores the environment
// afterwards, so that lookups with the create flag do not reach the user's real data folder.
class SpecialDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, which is why this is a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/hmx_dirs_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    const char* old = getenv("XDG_DATA_HOME");
    // Unset and set-but-empty are different states of the variable, so this flag, not the saved
    // text, decides between setenv and unsetenv in TearDown.
    had_old_ = old != nullptr;
    if (old) old_ = old;
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
  }
  void TearDown() override {
    if (had_old_)
      setenv("XDG_DATA_HOME", old_.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    // The override is held by the library and outlives the fixture; left in place it would send
    // later lookups to a folder that the next step deletes.
    Hmx::CFileName::SetSpecialDirectory(Hmx::kSpecialDirAppData, "");
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  std::string root_, old_;
  bool had_old_ = false;
};

TEST_F(SpecialDirTest, AppDataFollowsXdgAndIsCreatedPrivate) {
  CStr dir = Hmx::CFileName::GetSpecialDirectory(5, 0);
  EXPECT_EQ(dir, root_ + "/data/qoro");
  struct stat st;
  EXPECT_NE(stat(dir.c_str(), &st), 0);  // not created without the flag
  // The second argument asks for creation. Only root_ exists so far, so both the "data" level and
  // "qoro" inside it have to be made.
  dir = Hmx::CFileName::GetSpecialDirectory(5, 1);
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file type bits from st_mode and leaves the permissions: access for the
  // owner and nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A relative XDG value is ignored: base directories must be absolute, and a relative one would
  // resolve against whatever the working directory happens to be.
  setenv("XDG_DATA_HOME", "relative/dir", 1);
  // With the create flag at 0 the real home folder is not changed. HOME must be set here, since a
  // std::string cannot be built from a null pointer.
  EXPECT_EQ(Hmx::CFileName::GetSpecialDirectory(5, 0), std::string(getenv("HOME")) + "/.local/share/qoro");
  // An override wins.
  Hmx::CFileName::SetSpecialDirectory(5, root_ + "/over");
  EXPECT_EQ(Hmx::CFileName::GetSpecialDirectory(5, 1), root_ + "/over");
  // An id that stands for no known folder gives an empty string, which callers must tell apart
  // from a path.
  EXPECT_EQ(Hmx::CFileName::GetSpecialDirectory(99, 0), "");
}

// ---------------- service registry ----------------

class FakeModule : public Hmx::IHmxMessageQueueClient {
 public:
  const char* GetModuleName() override { return "sys.test.module"; }
  // Class ids are matched exactly, case included; a null or unknown id answers null.
  void* QueryInterface(const char* classId) override {
    return classId && std::string(classId) == "qorous.class.iThing" ? static_cast<void*>(&thing) : nullptr;
  }
  uint32_t SyncMessageReceived(const char* id, uint32_t, Hmx::HmxMQ_Msg*) override {
    // A std::string cannot be assigned from a null pointer, so a missing id is recorded as a
    // readable marker.
    last_id = id ? id : "NULL";
    return 7;
  }
  int thing = 42;
  std::string last_id;
};

TEST(ServiceRegistryTest, ModulesByIdAnswerInterfacesByClassId) {
  Hmx::IHmxMQService* svc = Hmx::HmxMQ_GetService();
  ASSERT_NE(svc, nullptr);
  FakeModule mod;
  // The registry hands back this very pointer, so the object on the stack has to be unregistered
  // before the test ends.
  ASSERT_TRUE(svc->RegisterModule(&mod));
  EXPECT_FALSE(svc->RegisterModule(&mod));  // the id is taken
  Hmx::IHmxMessageQueueClient* found = svc->GetModule("sys.test.module");
  ASSERT_EQ(found, &mod);
  EXPECT_EQ(found->QueryInterface("qorous.class.iThing"), &mod.thing);
  EXPECT_EQ(found->QueryInterface("qorous.class.ITHING"), nullptr);
  EXPECT_EQ(svc->GetModule("sys.unknown"), nullptr);
  EXPECT_EQ(svc->GetModule(nullptr), nullptr);
  // The module's own return value comes back unchanged: 7 from the fake. An unknown module gives
  // 0xFFFFFFFF below, so a module should not use that value as an ordinary answer.
  EXPECT_EQ(svc->SendSyncMessage("sys.test.module", "sys.msg", nullptr), 7u);
  EXPECT_EQ(mod.last_id, "sys.msg");
  EXPECT_EQ(svc->SendSyncMessage("sys.unknown", "sys.msg", nullptr), 0xFFFFFFFFu);
  EXPECT_TRUE(svc->UnregisterModule("sys.test.module"));
  EXPECT_EQ(svc->GetModule("sys.test.module"), nullptr);

  // Interfaces published without a module object.
  int api = 5;
  // Publishing an interface is enough for GetModule to find the id, although no module object was
  // registered under it.
  ASSERT_TRUE(svc->RegisterInterface("sys.lib.module", "qorous.class.IApi", &api));
  ASSERT_NE(svc->GetModule("sys.lib.module"), nullptr);
  EXPECT_EQ(svc->GetModule("sys.lib.module")->QueryInterface("qorous.class.IApi"), &api);
  // Publishing null withdraws the interface while the module id stays known. It also removes the
  // address of a local variable from the registry before that variable goes away.
  svc->RegisterInterface("sys.lib.module", "qorous.class.IApi", nullptr);
  EXPECT_EQ(svc->GetModule("sys.lib.module")->QueryInterface("qorous.class.IApi"), nullptr);

  // This switch affects the whole process; until it is turned back on, every caller of
  // HmxMQ_GetService gets null.
  Hmx::SetHmxMQServiceAvailableForTesting(false);
  EXPECT_EQ(Hmx::HmxMQ_GetService(), nullptr);
  Hmx::SetHmxMQServiceAvailableForTesting(true);
}

TEST(MainThreadTest, InitialThreadIsMainOthersAreNot) {
  EXPECT_TRUE(Hmx::HmxIsMainThread());
  bool other = true;
  // The flag starts as true so that the check fails if the thread does not store its answer; the
  // join makes reading it afterwards well defined.
  std::thread t([&] { other = Hmx::HmxIsMainThread(); });
  t.join();
  EXPECT_FALSE(other);
}

TEST(MainThreadTest, BindingMovesTheMainThreadAndEveryThreadKeepsItsOwnAnswer) {
  // Each flag starts at the opposite of the value expected at the end, so a step that was skipped
  // shows up as a failure.
  bool worker_before = true, worker_bound = false, worker_after = true;
  bool initial_while_bound = true;
  std::mutex m;
  std::condition_variable cv;
  int stage = 0;
  std::thread t([&] {
    worker_before = Hmx::HmxIsMainThread();
    Hmx::HmxBindMainThread();
    worker_bound = Hmx::HmxIsMainThread();
    std::unique_lock<std::mutex> lock(m);
    stage = 1;
    cv.notify_all();
    // Waiting releases the mutex, which lets the initial thread take its turn while this thread
    // stays alive. Stage goes from 0 to 1 here and to 2 over there.
    cv.wait(lock, [&] { return stage == 2; });
    worker_after = Hmx::HmxIsMainThread();
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return stage == 1; });
    initial_while_bound = Hmx::HmxIsMainThread();
    // Binding back has to come before stage 2, because the worker asks again as soon as it sees
    // that stage. Later tests also rely on the initial thread being the main one.
    Hmx::HmxBindMainThread();  // back to the initial thread
    stage = 2;
    cv.notify_all();
  }
  t.join();
  EXPECT_FALSE(worker_before);
  EXPECT_TRUE(worker_bound);
  EXPECT_FALSE(initial_while_bound);
  EXPECT_FALSE(worker_after);
  EXPECT_TRUE(Hmx::HmxIsMainThread());
}

// ---------------- archives ----------------

Hmx::HmxMQ_Msg NetworkStateMessage(uint32_t state, uint32_t flag) {
  // The order of the two writes is part of the contract: the byte offsets in the malformed-input
  // test expect State first and Flag second.
  Hmx::CHmxArchiveObjHelper ar("sys.Qoro.app.mainboard.networkState", 20009);
  // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
  // function that returns a message.
  EXPECT_TRUE(ar.WriteUInt32("State", state));
  EXPECT_TRUE(ar.WriteUInt32("Flag", flag));
  Hmx::HmxMQ_Msg msg;
  EXPECT_TRUE(Hmx::CHmxMessageHelper::FlatternToMsg(ar, msg));
  return msg;
}

TEST(ArchiveTest, RoundTripOfNamedFields) {
  Hmx::CHmxArchiveObjHelper ar("sys.Qoro.app.mainboard.appActive", 20007);
  ASSERT_TRUE(ar.WriteString("Reason", CStr("user\xC3\xA9")));
  ASSERT_TRUE(ar.WriteUInt32("Count", 0xFFFFFFFFu));
  EXPECT_FALSE(ar.WriteString("Reason", "again"));  // names are unique
  EXPECT_FALSE(ar.WriteUInt32("", 1));
  // The two refused writes above must leave no trace: the bytes still parse, and Reason still
  // holds its first value.
  std::vector<uint8_t> bytes = ar.Serialize();
  Hmx::CHmxArchiveObjHelper back(bytes.data(), bytes.size());
  ASSERT_TRUE(back.IsValid());
  EXPECT_EQ(back.GetName(), "sys.Qoro.app.mainboard.appActive");
  EXPECT_EQ(back.GetId(), 20007u);
  CStr reason;
  uint32_t count = 0;
  EXPECT_TRUE(back.ReadString("Reason", reason));
  EXPECT_EQ(reason, CStr("user\xC3\xA9"));
  EXPECT_TRUE(back.ReadUInt32("Count", count));
  EXPECT_EQ(count, 0xFFFFFFFFu);
  // Wrong type or absent field: failure, output untouched.
  uint32_t n = 9;
  // The field exists but holds a string; asking for the wrong type counts as a failure and is not
  // converted.
  EXPECT_FALSE(back.ReadUInt32("Reason", n));
  EXPECT_FALSE(back.ReadString("Missing", reason));
  EXPECT_EQ(n, 9u);
  EXPECT_EQ(reason, CStr("user\xC3\xA9"));
}

TEST(ArchiveTest, MalformedInputIsRejectedClearly) {
  std::vector<uint8_t> good = NetworkStateMessage(1, 2).bytes();
  // Every truncation of a well-formed archive is malformed.
  for (size_t len = 0; len < good.size(); ++len) {
    // The same buffer is offered with a shorter length, so the parser has to trust the length it
    // is given and not the sizes stored inside.
    Hmx::CHmxArchiveObjHelper ar(good.data(), len);
    EXPECT_FALSE(ar.IsValid()) << "length " << len;
    uint32_t v;
    EXPECT_FALSE(ar.ReadUInt32("State", v));
  }
  auto mutate = [&](size_t pos, uint8_t value) {
    std::vector<uint8_t> b = good;
    b[pos] = value;
    return b;
  };
  const size_t name_len = std::string("sys.Qoro.app.mainboard.networkState").size();
  // The name has 35 characters, so the first field's tag is at 4 + 1 + 4 + 2 + 35 + 2 = 48, its
  // name length starts at 49 and "State" at 51.
  const size_t fields_at = 4 + 1 + 4 + 2 + name_len + 2;  // first field's tag
  std::vector<std::vector<uint8_t>> bad = {
      mutate(0, 'X'),           // magic
      mutate(4, 2),             // version
      mutate(fields_at, 9),     // unknown tag
      mutate(fields_at + 1, 0), // empty field name (length low byte)
  };
  // An archive has to end exactly with its last field, so even one extra zero byte makes it
  // malformed.
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  bad.push_back(trailing);
  // Second field renamed to the first field's name: duplicate.
  std::vector<uint8_t> dup = good;
  // With the first field at 48 this gives 60. The length byte at 61 becomes 5, and the four
  // letters from 63 are swapped for five, so the duplicate name is the one thing left to object
  // to.
  const size_t second = fields_at + 1 + 2 + 5 + 4;  // tag, len, "State", value
  dup[second + 1] = 5;
  dup.erase(dup.begin() + second + 3, dup.begin() + second + 3 + 4);  // drop "Flag"
  dup.insert(dup.begin() + second + 3, {'S', 't', 'a', 't', 'e'});
  bad.push_back(dup);
  // A string whose length runs past the end.
  Hmx::CHmxArchiveObjHelper s("m");
  s.WriteString("Reason", "abc");
  std::vector<uint8_t> overlong = s.Serialize();
  overlong[overlong.size() - 4 - 1] = 0xFF;  // top byte of the u32 length
  bad.push_back(overlong);
  for (size_t i = 0; i < bad.size(); ++i) {
    Hmx::CHmxArchiveObjHelper ar(bad[i].data(), bad[i].size());
    EXPECT_FALSE(ar.IsValid()) << "case " << i;
    // A rejected archive exposes no fields at all, even where the first one was well formed, as in
    // the duplicate case.
    EXPECT_EQ(ar.FieldCount(), 0u);
  }
  Hmx::CHmxArchiveObjHelper null_ar(nullptr, 10);
  EXPECT_FALSE(null_ar.IsValid());
}

TEST(ArchiveTest, MessageTemplatesReadFieldsByNameInOrder) {
  Hmx::Archive::HmxMessageTemplate_2<unsigned int, unsigned int> holder("State", "Flag");
  EXPECT_EQ(holder.GetValue1(), 0u);
  // ParseMsg reports success as any nonzero value and failure as 0.
  EXPECT_NE(holder.ParseMsg(NetworkStateMessage(3, 4)), 0);
  EXPECT_EQ(holder.GetValue1(), 3u);
  EXPECT_EQ(holder.GetValue2(), 4u);

  // The second field is read only when the first one was.
  Hmx::CHmxArchiveObjHelper only_flag("sys.Qoro.app.mainboard.networkState");
  only_flag.WriteUInt32("Flag", 9);
  Hmx::HmxMQ_Msg msg;
  ASSERT_TRUE(Hmx::CHmxMessageHelper::FlatternToMsg(only_flag, msg));
  Hmx::Archive::HmxMessageTemplate_2<unsigned int, unsigned int> h2("State", "Flag");
  EXPECT_EQ(h2.ParseMsg(msg), 0);
  // Flag is present with 9 in this message, yet the holder keeps its initial 0 because reading
  // stopped at the missing State.
  EXPECT_EQ(h2.GetValue2(), 0u);

  // A string holder; garbage bytes fail.
  Hmx::Archive::HmxMessageTemplate_1<CStr> reason("Reason");
  reason.SetValue1("focus");
  Hmx::HmxMQ_Msg out;
  ASSERT_TRUE(reason.FlattenToMsg("sys.Qoro.app.mainboard.appActive", 20007, out));
  Hmx::Archive::HmxMessageTemplate_1<CStr> parsed("Reason");
  EXPECT_NE(parsed.ParseMsg(out), 0);
  EXPECT_EQ(parsed.GetValue1(), "focus");
  const uint8_t junk[] = {1, 2, 3};
  EXPECT_EQ(parsed.ParseMsg(Hmx::HmxMQ_Msg(junk, sizeof(junk))), 0);

  // With a synchronous header in front, the caller asks to skip it.
  Hmx::HmxMQ_Msg sync = Hmx::HmxMQ_Msg::WrapWithSyncHeader(out, 77);
  EXPECT_TRUE(sync.HasValidSyncHeader());
  EXPECT_FALSE(out.HasValidSyncHeader());
  Hmx::Archive::HmxMessageTemplate_1<CStr> p2("Reason");
  // Without the flag the header bytes are taken for the start of the archive, and parsing fails; a
  // header is not detected and skipped unasked.
  EXPECT_EQ(p2.ParseMsg(sync), 0);
  EXPECT_NE(p2.ParseMsg(sync, true), 0);
  EXPECT_EQ(p2.GetValue1(), "focus");
  EXPECT_EQ(p2.ParseMsg(Hmx::HmxMQ_Msg(junk, sizeof(junk)), true), 0);  // shorter than the header
}

TEST(ArchiveTest, PackageTreesRegisterWithTheServiceUnderItsLock) {
  auto* service = Hmx::Archive::CHmxArchiveServiceImp::GetImp();
  ASSERT_NE(service, nullptr);
  // The service is one object for the whole process, so trees left by earlier code would spoil the
  // counts below.
  service->ClearForTesting();
  auto* tree = Hmx::Archive::CHmxArchivePackageTree::MakeNew();
  ASSERT_NE(tree, nullptr);
  tree->SetName("sys.Qoro.app.mainboard.networkState");
  tree->SetPackageTreeVersion(10000);
  ASSERT_NE(tree->GetRoot(), nullptr);
  tree->GetRoot()->SetName("sys.Qoro.app.mainboard.networkState");
  for (const char* f : {"State", "Flag"}) {
    auto* node = Hmx::Archive::CHmxArchiveTreeNode::MakeNew();
    node->SetName(f);
    node->SetAsContainer(0);
    node->SetAsEssential(1);
    node->SetCountAttr(1);
    node->SetValue(0u);
    ASSERT_TRUE(tree->GetRoot()->AppendChild(node));
  }
  {
    // The list is reached directly, so the caller has to hold the service's lock while changing
    // it; the block gives the lock back before the count is taken.
    std::lock_guard<std::mutex> lock(service->GetLock());
    service->GetPackageTreeList().push_back(tree);
  }
  EXPECT_EQ(service->CountPackageTrees("sys.Qoro.app.mainboard.networkState"), 1u);
  EXPECT_EQ(tree->GetPackageTreeVersion(), 10000u);
  std::vector<uint8_t> good = NetworkStateMessage(1, 2).bytes();
  EXPECT_TRUE(tree->Matches(Hmx::CHmxArchiveObjHelper(good.data(), good.size())));
  Hmx::CHmxArchiveObjHelper partial("x");
  partial.WriteUInt32("State", 1);
  // This archive differs from the tree in two ways: its name is "x", and the Flag node marked as
  // essential has no field.
  EXPECT_FALSE(tree->Matches(partial));
  service->ClearForTesting();
  EXPECT_EQ(service->CountPackageTrees("sys.Qoro.app.mainboard.networkState"), 0u);
}

}  // namespace
