#pragma once
// The payload table of the event database: the payload_data text of each item under the item's
// row id, looked up by item id for the viewer's content and export queries.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Hmx/CStringT.h"

namespace QMDB {
class Database;
}

namespace ns_qoro_telemetry {

class ZEventPayloadTable {
 public:
  ZEventPayloadTable() = default;
  ZEventPayloadTable(const ZEventPayloadTable&) = delete;
  ZEventPayloadTable& operator=(const ZEventPayloadTable&) = delete;

  void Init(QMDB::Database* db) { db_ = db; }
  bool IsOpen() const;

  // False when the database is missing or closed, else the result of the insert.
  bool Insert(int64_t erowid, const Hmx::CStringT<char>& id, const Hmx::CStringT<char>& payload);
  // The payload of the last row with this id; false when there is none.
  bool PayloadById(const Hmx::CStringT<char>& id, Hmx::CStringT<char>& payload);
  // The payloads of the given ids (one statement for all of them), id -> payload.
  bool PayloadsByIds(const std::vector<Hmx::CStringT<char>>& ids,
                     std::unordered_map<Hmx::CStringT<char>, Hmx::CStringT<char>>& out);
  // Removes every row whose row id is below erowid.
  bool DeleteBelow(int64_t erowid);

 private:
  QMDB::Database* db_ = nullptr;
};

}  // namespace ns_qoro_telemetry
