// Message archives for host messages: named string and uint32 fields.
//
// Byte format of an archive (all integers little-endian):
//   "HMXA"                      4 bytes magic
//   version                     u8, 1
//   message id                  u32 (0xFFFFFFFF when none)
//   name length, name           u16, bytes
//   field count                 u16
//   per field:
//     tag                       u8: 1 string, 2 uint32
//     name length, name         u16 (1..255), bytes
//     value                     string: u32 length + bytes; uint32: 4 bytes
// Nothing may follow the last field. Field names are unique. Anything else is
// malformed: the archive is then invalid and every read fails.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Hmx/CStringT.h"
#include "Hmx/HmxMessageQueue.h"

namespace Hmx {

// An archive object: fields written and read by name.
class CHmxArchiveObjHelper {
 public:
  static constexpr uint32_t kNoId = 0xFFFFFFFFu;
  static constexpr uint32_t kMaxStringLen = 16u * 1024u * 1024u;

  // An empty archive for writing, named after the message.
  explicit CHmxArchiveObjHelper(const std::string& name, uint32_t id = kNoId);
  // An archive read from bytes; IsValid() tells whether they were well formed.
  CHmxArchiveObjHelper(const uint8_t* data, size_t len);

  bool IsValid() const { return valid_; }
  const std::string& GetName() const { return name_; }
  uint32_t GetId() const { return id_; }
  void SetId(uint32_t id) { id_ = id; }

  // False for an invalid archive, an empty or too long name, a name already
  // written, or (strings) a value longer than kMaxStringLen.
  bool WriteString(const char* field, const CStringT<char>& value);
  bool WriteUInt32(const char* field, uint32_t value);
  // False when the archive is invalid, the field is absent or of another type.
  bool ReadString(const char* field, CStringT<char>& out) const;
  bool ReadUInt32(const char* field, uint32_t& out) const;
  bool HasField(const char* field) const;
  size_t FieldCount() const { return fields_.size(); }

  std::vector<uint8_t> Serialize() const;

 private:
  struct Field {
    uint8_t tag = 0;
    std::string name;
    std::string str;
    uint32_t u32 = 0;
  };
  const Field* Find(const char* name) const;
  // True when a field named name may still be added to a valid archive.
  bool CanAddField(const char* name) const;
  bool Parse(const uint8_t* data, size_t len);

  bool valid_ = true;
  std::string name_;
  uint32_t id_ = kNoId;
  std::vector<Field> fields_;
};

class CHmxMessageHelper {
 public:
  // Serialises the archive into the message buffer. False for an invalid archive.
  static bool FlatternToMsg(const CHmxArchiveObjHelper& archive, HmxMQ_Msg& out);
  // Same spelling fixed.
  static bool FlattenToMsg(const CHmxArchiveObjHelper& archive, HmxMQ_Msg& out) { return FlatternToMsg(archive, out); }
};

namespace Archive {

// ---- schema registry ----
class CHmxArchiveTreeNode {
 public:
  enum ValueType : int { kValueNone = 0, kValueString = 1, kValueUInt32 = 2 };

  static CHmxArchiveTreeNode* MakeNew() { return new CHmxArchiveTreeNode(); }
  virtual ~CHmxArchiveTreeNode();

  void SetName(const std::string& name) { name_ = name; }
  const std::string& GetName() const { return name_; }
  void SetAsContainer(int v) { container_ = v; }
  void SetAsEssential(int v) { essential_ = v; }
  void SetCountAttr(int v) { count_ = v; }
  int IsContainer() const { return container_; }
  int IsEssential() const { return essential_; }
  int GetCountAttr() const { return count_; }
  // Typed (empty) value of the field this node describes.
  void SetValue(const CStringT<char>& v) { type_ = kValueString; str_ = v; }
  void SetValue(uint32_t v) { type_ = kValueUInt32; u32_ = v; }
  ValueType GetValueType() const { return type_; }
  // Takes ownership; false for null.
  bool AppendChild(CHmxArchiveTreeNode* child);
  const std::vector<CHmxArchiveTreeNode*>& GetChildren() const { return children_; }

 private:
  CHmxArchiveTreeNode() = default;
  std::string name_;
  int container_ = 0, essential_ = 0, count_ = 0;
  ValueType type_ = kValueNone;
  CStringT<char> str_;
  uint32_t u32_ = 0;
  std::vector<CHmxArchiveTreeNode*> children_;
};

class CHmxArchivePackageTree {
 public:
  // A tree with an empty root node.
  static CHmxArchivePackageTree* MakeNew() { return new CHmxArchivePackageTree(); }
  virtual ~CHmxArchivePackageTree();

  void SetName(const std::string& name) { name_ = name; }
  const std::string& GetName() const { return name_; }
  void SetPackageTreeVersion(uint32_t v) { version_ = v; }
  uint32_t GetPackageTreeVersion() const { return version_; }
  CHmxArchiveTreeNode* GetRoot() const { return root_; }

  // True when the archive holds every essential field of the root's children
  // with the type the node gives.
  bool Matches(const CHmxArchiveObjHelper& archive) const;

 private:
  CHmxArchivePackageTree();
  std::string name_;
  uint32_t version_ = 0;
  CHmxArchiveTreeNode* root_ = nullptr;
};

// The host archive service: the registered message schemas.
class CHmxArchiveServiceImp {
 public:
  static CHmxArchiveServiceImp* GetImp();

  // The service's lock; hold it while touching GetPackageTreeList().
  std::mutex& GetLock() { return mu_; }
  // The registered trees (owned by the service). Hold GetLock().
  std::list<CHmxArchivePackageTree*>& GetPackageTreeList() { return trees_; }

  // Locking helpers.
  void AppendPackageTree(CHmxArchivePackageTree* tree);
  size_t CountPackageTrees(const std::string& name);
  // Deletes every registered tree (tests).
  void ClearForTesting();

 private:
  CHmxArchiveServiceImp() = default;
  std::mutex mu_;
  std::list<CHmxArchivePackageTree*> trees_;
};

// ---- messages ----
// A host message: flatten into a buffer, parse from one.
class HmxMessageInterface {
 public:
  virtual ~HmxMessageInterface() = default;
  // id 0xFFFFFFFF: use the message's own id.
  virtual bool Flatten(HmxMQ_Msg& out, uint32_t id = 0xFFFFFFFFu) = 0;
  // Non-zero on success.
  virtual int Parse(const HmxMQ_Msg& message, bool skipSyncHeader = false) = 0;
};

// How a field type goes through an archive.
template <typename T>
struct HmxArchiveField;

template <>
struct HmxArchiveField<CStringT<char>> {
  static CStringT<char> Empty() { return CStringT<char>(); }
  static bool Write(CHmxArchiveObjHelper& ar, const std::string& name, const CStringT<char>& v) {
    return ar.WriteString(name.c_str(), v);
  }
  static bool Read(const CHmxArchiveObjHelper& ar, const std::string& name, CStringT<char>& v) {
    return ar.ReadString(name.c_str(), v);
  }
};

template <>
struct HmxArchiveField<unsigned int> {
  static unsigned int Empty() { return 0; }
  static bool Write(CHmxArchiveObjHelper& ar, const std::string& name, unsigned int v) {
    return ar.WriteUInt32(name.c_str(), v);
  }
  static bool Read(const CHmxArchiveObjHelper& ar, const std::string& name, unsigned int& v) {
    uint32_t x = 0;
    if (!ar.ReadUInt32(name.c_str(), x)) return false;
    v = x;
    return true;
  }
};

// Field holder with one named field.
template <typename T1>
class HmxMessageTemplate_1 {
 public:
  explicit HmxMessageTemplate_1(const std::string& name1) : name1_(name1), value1_(HmxArchiveField<T1>::Empty()) {}
  virtual ~HmxMessageTemplate_1() = default;

  // Writes the fields into an archive named after the message, then into `out`.
  virtual bool FlattenToMsg(const std::string& messageName, uint32_t id, HmxMQ_Msg& out) {
    CHmxArchiveObjHelper ar(messageName, id);
    if (!WriteFields(ar)) return false;
    return CHmxMessageHelper::FlatternToMsg(ar, out);
  }
  // Reads the fields from a received buffer. Non-zero on success.
  virtual int ParseMsg(const HmxMQ_Msg& message, bool skipSyncHeader = false) {
    const uint8_t* data = message.GetData();
    size_t len = message.GetDataLen();
    if (skipSyncHeader) {
      const size_t h = HmxMQ_Msg::GetSyncHeaderLen();
      if (len < h) return 0;
      data += h;
      len -= h;
    }
    CHmxArchiveObjHelper ar(data, len);
    if (!ar.IsValid()) return 0;
    return ReadFields(ar) ? 1 : 0;
  }
  virtual bool WriteFields(CHmxArchiveObjHelper& ar) const { return HmxArchiveField<T1>::Write(ar, name1_, value1_); }
  virtual bool ReadFields(const CHmxArchiveObjHelper& ar) { return HmxArchiveField<T1>::Read(ar, name1_, value1_); }

  const std::string& GetName1() const { return name1_; }
  const T1& GetValue1() const { return value1_; }
  void SetValue1(const T1& v) { value1_ = v; }

 protected:
  std::string name1_;
  T1 value1_;
};

// Field holder with two named fields; the second is handled only when the
// first succeeded.
template <typename T1, typename T2>
class HmxMessageTemplate_2 : public HmxMessageTemplate_1<T1> {
 public:
  HmxMessageTemplate_2(const std::string& name1, const std::string& name2)
      : HmxMessageTemplate_1<T1>(name1), name2_(name2), value2_(HmxArchiveField<T2>::Empty()) {}

  bool WriteFields(CHmxArchiveObjHelper& ar) const override {
    return HmxMessageTemplate_1<T1>::WriteFields(ar) && HmxArchiveField<T2>::Write(ar, name2_, value2_);
  }
  bool ReadFields(const CHmxArchiveObjHelper& ar) override {
    return HmxMessageTemplate_1<T1>::ReadFields(ar) && HmxArchiveField<T2>::Read(ar, name2_, value2_);
  }

  const std::string& GetName2() const { return name2_; }
  const T2& GetValue2() const { return value2_; }
  void SetValue2(const T2& v) { value2_ = v; }

 protected:
  std::string name2_;
  T2 value2_;
};

}  // namespace Archive
}  // namespace Hmx
