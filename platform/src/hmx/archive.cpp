/*
 * Packs named string and 32-bit integer fields into a compact byte message and reads them back.
 * The layout is a magic text, a version, an id, a name and a field count, followed by the fields,
 * each with a tag, a name and a value. Parse and Serialize must agree on it byte for byte, and the
 * write methods apply the same field limits as Parse. Package trees describe which fields an
 * archive must have, and a shared service keeps a list of such trees under a mutex.
 */
#include "Hmx/HmxArchive.h"

#include <cstring>

namespace Hmx {
namespace {

// The tags are written into the message, so changing a value makes existing archives unreadable.
constexpr uint8_t kTagString = 1;
constexpr uint8_t kTagUInt32 = 2;
constexpr uint8_t kVersion = 1;
constexpr size_t kMaxName = 255;

// Low byte first on any machine: 0x1234 is written as 34 12.
void PutU16(std::vector<uint8_t>& o, uint16_t v) {
  o.push_back(static_cast<uint8_t>(v));
  o.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Bounds-checked reader.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool U8(uint8_t& v) {
    // pos_ never passes n_, so the subtraction cannot wrap. Comparing it with the wanted size also
    // avoids adding a large length to pos_. A failed read does not move the position.
    if (n_ - pos_ < 1) return false;
    v = p_[pos_++];
    return true;
  }
  bool U16(uint16_t& v) {
    if (n_ - pos_ < 2) return false;
    v = static_cast<uint16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  bool U32(uint32_t& v) {
    if (n_ - pos_ < 4) return false;
    v = static_cast<uint32_t>(p_[pos_]) | (static_cast<uint32_t>(p_[pos_ + 1]) << 8) |
        (static_cast<uint32_t>(p_[pos_ + 2]) << 16) | (static_cast<uint32_t>(p_[pos_ + 3]) << 24);
    pos_ += 4;
    return true;
  }
  bool Bytes(size_t len, std::string& out) {
    if (n_ - pos_ < len) return false;
    out.assign(reinterpret_cast<const char*>(p_ + pos_), len);
    pos_ += len;
    return true;
  }
  bool AtEnd() const { return pos_ == n_; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

}  // namespace

CHmxArchiveObjHelper::CHmxArchiveObjHelper(const std::string& name, uint32_t id) : name_(name), id_(id) {
  // The name's length is written in 16 bits, so 65535 bytes is the longest that fits; a longer
  // name makes the object invalid and Serialize returns nothing.
  if (name_.size() > 0xFFFF) valid_ = false;
}

CHmxArchiveObjHelper::CHmxArchiveObjHelper(const uint8_t* data, size_t len) {
  valid_ = data != nullptr && Parse(data, len);
  if (!valid_) {
    // Parse fills the members as it goes, so whatever it read before failing is removed here.
    fields_.clear();
    name_.clear();
    id_ = kNoId;
  }
}

// Reads the parts in the order Serialize writes them and stops at the first one that is cut short
// or out of range.
bool CHmxArchiveObjHelper::Parse(const uint8_t* data, size_t len) {
  Reader r(data, len);
  std::string magic;
  if (!r.Bytes(4, magic) || magic != "HMXA") return false;
  uint8_t version = 0;
  if (!r.U8(version) || version != kVersion) return false;
  if (!r.U32(id_)) return false;
  uint16_t nlen = 0;
  if (!r.U16(nlen) || !r.Bytes(nlen, name_)) return false;
  uint16_t count = 0;
  if (!r.U16(count)) return false;
  for (uint16_t i = 0; i < count; ++i) {
    Field f;
    uint16_t fl = 0;
    if (!r.U8(f.tag) || !r.U16(fl) || fl == 0 || fl > kMaxName || !r.Bytes(fl, f.name)) return false;
    if (Find(f.name.c_str())) return false;  // duplicate name
    // Fields are looked up by C string, which ends at the first zero byte, so a name containing
    // one could not be found again.
    if (std::memchr(f.name.data(), '\0', f.name.size())) return false;
    if (f.tag == kTagString) {
      uint32_t sl = 0;
      // The length is tested against the limit before any bytes are copied.
      if (!r.U32(sl) || sl > kMaxStringLen || !r.Bytes(sl, f.str)) return false;
    } else if (f.tag == kTagUInt32) {
      if (!r.U32(f.u32)) return false;
    } else {
      // An unknown tag gives no way to tell how long its value is, so the field cannot be skipped.
      return false;
    }
    fields_.push_back(std::move(f));
  }
  // Bytes left over after the last field make the whole archive invalid.
  return r.AtEnd();
}

const CHmxArchiveObjHelper::Field* CHmxArchiveObjHelper::Find(const char* name) const {
  if (!name) return nullptr;
  for (const auto& f : fields_)
    if (f.name == name) return &f;
  return nullptr;
}

// Holds new fields to what the format can carry: a name of 1 to 255 bytes not used yet, and at
// most 65535 fields, the largest count that fits in 16 bits.
bool CHmxArchiveObjHelper::CanAddField(const char* name) const {
  if (!valid_ || !name) return false;
  const size_t length = std::strlen(name);
  return length != 0 && length <= kMaxName && fields_.size() < 0xFFFF && !Find(name);
}

bool CHmxArchiveObjHelper::WriteString(const char* field, const CStringT<char>& value) {
  if (!CanAddField(field) || value.size() > kMaxStringLen) return false;
  Field f;
  f.tag = kTagString;
  f.name = field;
  f.str = value.str();
  fields_.push_back(std::move(f));
  return true;
}

bool CHmxArchiveObjHelper::WriteUInt32(const char* field, uint32_t value) {
  if (!CanAddField(field)) return false;
  Field f;
  f.tag = kTagUInt32;
  f.name = field;
  f.u32 = value;
  fields_.push_back(std::move(f));
  return true;
}

// Returns false without touching out when the field is missing or holds the other type; an integer
// is not turned into text.
bool CHmxArchiveObjHelper::ReadString(const char* field, CStringT<char>& out) const {
  if (!valid_) return false;
  const Field* f = Find(field);
  if (!f || f->tag != kTagString) return false;
  out = CStringT<char>(f->str);
  return true;
}

bool CHmxArchiveObjHelper::ReadUInt32(const char* field, uint32_t& out) const {
  if (!valid_) return false;
  const Field* f = Find(field);
  if (!f || f->tag != kTagUInt32) return false;
  out = f->u32;
  return true;
}

bool CHmxArchiveObjHelper::HasField(const char* field) const { return valid_ && Find(field) != nullptr; }

std::vector<uint8_t> CHmxArchiveObjHelper::Serialize() const {
  std::vector<uint8_t> o;
  if (!valid_) return o;
  // Only an estimate to save reallocations. The fixed part takes 4 + 1 + 4 + 2 + 2 = 13 bytes, and
  // an integer field named "n" takes 1 + 2 + 1 + 4 = 8.
  o.reserve(16 + name_.size() + fields_.size() * 16);
  for (char c : std::string("HMXA")) o.push_back(static_cast<uint8_t>(c));
  o.push_back(kVersion);
  PutU32(o, id_);
  PutU16(o, static_cast<uint16_t>(name_.size()));
  o.insert(o.end(), name_.begin(), name_.end());
  PutU16(o, static_cast<uint16_t>(fields_.size()));
  for (const auto& f : fields_) {
    o.push_back(f.tag);
    PutU16(o, static_cast<uint16_t>(f.name.size()));
    o.insert(o.end(), f.name.begin(), f.name.end());
    if (f.tag == kTagString) {
      PutU32(o, static_cast<uint32_t>(f.str.size()));
      o.insert(o.end(), f.str.begin(), f.str.end());
    } else {
      // Fields get only the two tags, from the write methods or from Parse, so what is not a
      // string is an integer.
      PutU32(o, f.u32);
    }
  }
  return o;
}

bool CHmxMessageHelper::FlatternToMsg(const CHmxArchiveObjHelper& archive, HmxMQ_Msg& out) {
  // An invalid archive leaves out unchanged.
  if (!archive.IsValid()) return false;
  out = HmxMQ_Msg(archive.Serialize());
  return true;
}

namespace Archive {

// A node owns its children, so deleting a root frees the whole tree below it.
CHmxArchiveTreeNode::~CHmxArchiveTreeNode() {
  for (auto* c : children_) delete c;
}

// On success the node takes ownership of child; after a false return it stays with the caller. A
// child must be added once and to one parent only, because each parent deletes what it holds.
bool CHmxArchiveTreeNode::AppendChild(CHmxArchiveTreeNode* child) {
  if (!child || child == this) return false;
  children_.push_back(child);
  return true;
}

CHmxArchivePackageTree::CHmxArchivePackageTree() : root_(CHmxArchiveTreeNode::MakeNew()) {}

CHmxArchivePackageTree::~CHmxArchivePackageTree() { delete root_; }

// Looks only at the children directly under the root and skips those not marked essential. A
// string or integer node needs a field of that type, any other type only a field of that name. The
// archive's own name is not compared, and extra fields do no harm.
bool CHmxArchivePackageTree::Matches(const CHmxArchiveObjHelper& archive) const {
  if (!archive.IsValid() || !root_) return false;
  for (const auto* node : root_->GetChildren()) {
    if (!node->IsEssential()) continue;
    if (node->GetValueType() == CHmxArchiveTreeNode::kValueString) {
      CStringT<char> s;
      if (!archive.ReadString(node->GetName().c_str(), s)) return false;
    } else if (node->GetValueType() == CHmxArchiveTreeNode::kValueUInt32) {
      uint32_t v;
      if (!archive.ReadUInt32(node->GetName().c_str(), v)) return false;
    } else if (!archive.HasField(node->GetName().c_str())) {
      return false;
    }
  }
  return true;
}

CHmxArchiveServiceImp* CHmxArchiveServiceImp::GetImp() {
  // Created on first use and never deleted, so it stays usable while other static objects are
  // being destroyed.
  static CHmxArchiveServiceImp* imp = new CHmxArchiveServiceImp();
  return imp;
}

// The service keeps the pointer itself and ClearForTesting deletes it, so the tree must come from
// new and must not be freed by the caller.
void CHmxArchiveServiceImp::AppendPackageTree(CHmxArchivePackageTree* tree) {
  if (!tree) return;
  std::lock_guard<std::mutex> lock(mu_);
  trees_.push_back(tree);
}

// Several trees may share a name, as AppendPackageTree does not look for duplicates.
size_t CHmxArchiveServiceImp::CountPackageTrees(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  size_t n = 0;
  for (auto* t : trees_)
    if (t->GetName() == name) ++n;
  return n;
}

void CHmxArchiveServiceImp::ClearForTesting() {
  std::lock_guard<std::mutex> lock(mu_);
  // Pointers to these trees kept elsewhere are invalid after this.
  for (auto* t : trees_) delete t;
  trees_.clear();
}

}  // namespace Archive
}  // namespace Hmx
