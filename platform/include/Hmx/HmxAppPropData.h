// Host app-data store: per-application key-value data that persists across
// process runs (SQLite file, WAL, synchronous=NORMAL; file 0600 in a 0700
// directory; the log is copied back into the file on a thread of the store's
// own, not inside a writer's commit). Values are strings or 32-bit integers; a
// key holds one kind at a time (writing the other kind replaces it).
//
// Waits: several processes may share the file, and the threads of a process
// share one connection to it. A call waits for another process's lock up to
// 30 s (kDefaultBusyWaitMs), or as long as a bounded call (...Within) is told
// to, the file's first open and its one-time rebuild from an earlier table form
// included. It waits in short steps (about 50 ms each) and lets the other
// threads of the process use the store between two of them, so that no call
// waits behind another thread's long wait. The wait for the store's in-process
// lock counts in the call's bound too (a call waits for it at least one step,
// whatever its bound): a bounded call that cannot have the store within its
// bound answers busy, as when another process's lock was held past it, and is
// tried again later by its caller.
//
// Data types for GetQoroAppPropDataApi:
//   0  - the application store (read / write / delete by key and application)
//   11 - the current user: ReadString(out, 0) gives the user identifier
// Any other data type: null.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Hmx/CStringT.h"

namespace Hmx {

enum AppPropDataType : int {
  kAppPropDataApplication = 0,
  kAppPropDataUserId = 11,
};

class IQoroAppPropDataApi {
 public:
  virtual ~IQoroAppPropDataApi() = default;

  // ---- data type 0 ----
  // True when found (a key of the other kind counts as not found).
  virtual bool ReadString(const CStringT<char>& key, CStringT<char>& out, const CStringT<char>& application,
                          int reserved1 = 0, int reserved2 = 0) = 0;
  virtual bool ReadInt(const CStringT<char>& key, int32_t& out, const CStringT<char>& application,
                       int reserved1 = 0, int reserved2 = 0) = 0;
  // True when stored.
  virtual bool WriteString(const CStringT<char>& key, const CStringT<char>& value,
                           const CStringT<char>& application, int reserved = 0) = 0;
  virtual bool WriteInt(const CStringT<char>& key, int32_t value, const CStringT<char>& application,
                        int reserved = 0) = 0;
  // True when the store worked (whether or not the key existed).
  virtual bool Delete(const CStringT<char>& key, const CStringT<char>& application, int reserved = 0) = 0;

  // What an update does with the key.
  enum class Update { kKeep, kWrite, kDelete };
  // Given the string stored under the key (null when it holds none; the updater may take it or
  // free it, it is not used afterwards), fills `next` and answers what to do.
  using StringUpdater = std::function<Update(CStringT<char>* current, CStringT<char>& next)>;
  // Reads the string under the key, lets `updater` decide, and writes `next` (or deletes the key)
  // in one transaction of the file: no other connection or process writes between the read and
  // the write (one that is writing is waited for, up to the busy timeout). `updater` runs inside
  // the transaction, at most once a call (a commit that found the file busy after it ran is not
  // tried again), and must not call the store. True when the transaction committed.
  virtual bool UpdateString(const CStringT<char>& key, const CStringT<char>& application,
                            const StringUpdater& updater, int reserved = 0) = 0;

  // How an update ended: committed; busy: another connection or process held the file's write
  // lock, or another thread of this process the store, for longer than the update could wait
  // (nothing was changed); or failed (a full disk, a damaged file, an updater that gave up:
  // nothing was changed).
  enum class UpdateStatus { kCommitted, kBusy, kFailed };
  // The busy timeout UpdateString and the other writes wait for another writer.
  static constexpr int64_t kDefaultBusyWaitMs = 30000;
  // UpdateString, waiting at most `maxWaitMs` (0: not at all) for another writer's lock and the
  // store's in-process lock together.
  virtual UpdateStatus UpdateStringWithin(const CStringT<char>& key, const CStringT<char>& application,
                                          const StringUpdater& updater, int64_t maxWaitMs) = 0;
  // WriteString and WriteInt, waiting at most `maxWaitMs` for another writer's lock.
  virtual UpdateStatus WriteStringWithin(const CStringT<char>& key, const CStringT<char>& value,
                                         const CStringT<char>& application, int64_t maxWaitMs) = 0;
  virtual UpdateStatus WriteIntWithin(const CStringT<char>& key, int32_t value, const CStringT<char>& application,
                                      int64_t maxWaitMs) = 0;

  // One key's value for WriteKeyValuesWithin: an integer when `is_int`, else the string `text`.
  struct KeyValue {
    CStringT<char> key;
    bool is_int = false;
    CStringT<char> text;
    int32_t number = 0;
  };
  // Writes every value under its key of `application` in one transaction, waiting at most
  // `maxWaitMs` for another writer's lock: all are stored (kCommitted) or none (kBusy, kFailed).
  virtual UpdateStatus WriteKeyValuesWithin(const std::vector<KeyValue>& values, const CStringT<char>& application,
                                            int64_t maxWaitMs) = 0;

  // How a read ended: the value was found; the key holds no value of the kind read (absent, or
  // of the other kind); busy: another connection or process held a lock the read needed (the
  // file's first open makes or rebuilds its table under the write lock), or another thread of
  // this process the store, for longer than the read could wait; or the store failed (a file
  // that cannot be opened, a full disk, a damaged file).
  enum class ReadStatus { kFound, kAbsent, kBusy, kFailed };
  // ReadString and ReadInt, waiting at most `maxWaitMs` (0: not at all) for another
  // connection's lock and the store's in-process lock together; `out` is left as it was unless
  // the value is found.
  virtual ReadStatus ReadStringWithin(const CStringT<char>& key, const CStringT<char>& application,
                                      CStringT<char>& out, int64_t maxWaitMs) = 0;
  virtual ReadStatus ReadIntWithin(const CStringT<char>& key, const CStringT<char>& application, int32_t& out,
                                   int64_t maxWaitMs) = 0;

  // ---- single-valued data types (11: the user identifier) ----
  // True when the value is known.
  virtual bool ReadString(CStringT<char>& out, int reserved = 0) = 0;
  // The same, waiting at most `maxWaitMs` for another connection's lock and the store's
  // in-process lock together, and telling an unknown value from a store that was busy or failed.
  virtual ReadStatus ReadStringWithin(CStringT<char>& out, int64_t maxWaitMs) = 0;
};

// The store of a data type, or null (unknown type, store unavailable).
IQoroAppPropDataApi* GetQoroAppPropDataApi(int dataType);

// ---- host side ----
// Uses the SQLite file at `path` from now on (the current file is closed).
// An empty path means the default: special directory 5 + "/hmx_appdata.db".
// The file is opened on first use.
void SetAppPropDataPath(const std::string& path);
// The file in use (or to be used).
std::string GetAppPropDataPath();
// Closes the file (it is opened again on the next use).
void CloseAppPropData();
// Sets the current user identifier (persisted in the same file); empty clears it.
bool SetCurrentUserId(const CStringT<char>& userId);

// Tests: false makes GetQoroAppPropDataApi return null for every data type.
void SetAppPropDataAvailableForTesting(bool available);

}  // namespace Hmx
