// Cost of storing one event as the event store does: an item row, a 2 KB
// payload row and its full-text index entry, in one transaction.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "QMDB/QMDB.h"

namespace {

const char kTokenizer[] = "unicode61 remove_diacritics 0 separators '[] \n\r{}''\"\"():,.'";

std::string MakePayload(int64_t n) {
  std::string payload = "{\"schema\":\"iglu:com.snowplowanalytics.snowplow/payload_data/jsonschema/1-0-4\","
                        "\"data\":[{\"e\":\"ue\",\"eid\":\"" + std::to_string(n) + "\",\"ue_pr\":\"";
  while (payload.size() < 2040) payload += "meeting join audio video share ";
  payload.resize(2040);
  return payload + "\"}]}";
}

void BM_InsertEventWithFtsRow(benchmark::State& state) {
  char tmpl[] = "/tmp/qmdb_bench_XXXXXX";
  if (!mkdtemp(tmpl)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string dir = tmpl;
  {
    QMDB::Database db;
    QMDB::FtsVTable fts;
    if (!db.Open(dir + "/eventdata.db") ||
        !db.Execute("CREATE TABLE eventitem (id TEXT NOT NULL, name TEXT,type TEXT, time INTEGER64, "
                    "erowid INTEGER PRIMARY KEY AUTOINCREMENT);"
                    "CREATE TABLE eventpayload (id TEXT NOT NULL, payload TEXT, erowid INTEGER PRIMARY KEY)") ||
        !fts.Init(&db, "eventindex") ||
        !fts.CreateTable("eventpayload", "payload", "erowid", kTokenizer, QMDB::kFtsCreateIfNotExists)) {
      state.SkipWithError("set-up failed");
      return;
    }
    int64_t n = 0;
    for (auto _ : state) {
      state.PauseTiming();
      const std::string payload = MakePayload(++n);
      const std::string id = "id-" + std::to_string(n);
      state.ResumeTiming();

      QMDB::Transaction tx(&db);
      bool ok = tx.Begin();
      QMDB::Statement item = db.GetCachedStatement(
          QMDB_FROM_HERE, "INSERT INTO eventitem (id, name, type, time) VALUES (?, ?, ?, ?)");
      ok = ok && item.BindString(0, id) && item.BindCString(1, "meeting_join") &&
           item.BindCString(2, "meeting") && item.BindInt64(3, 1700000000000 + n) && item.Run();
      const int64_t rowid = db.GetLastInsertRowId();
      QMDB::Statement body = db.GetCachedStatement(
          QMDB_FROM_HERE, "INSERT INTO eventpayload (erowid, id, payload) VALUES (?, ?, ?)");
      ok = ok && body.BindInt64(0, rowid) && body.BindString(1, id) && body.BindString(2, payload) &&
           body.Run();
      ok = ok && fts.AddRowIndex(rowid, payload) && tx.Commit();
      if (!ok) {
        state.SkipWithError("insert failed");
        break;
      }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 2048);
  }
  const std::string cmd = "rm -rf '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) state.SkipWithError("clean-up failed");
}
BENCHMARK(BM_InsertEventWithFtsRow);

}  // namespace
