/*
 * Holds policy values in memory in two layers, admin and user, and tells observers when the value
 * in force for an id changes. Setters and the JSON loader all go through one change routine, which
 * compares the merged values before and after the edit and schedules callbacks on the main runner.
 * Two locks split the work: mu_ guards the values and the ready flag, obs_mu_ guards the
 * registrations and is held while an observer is called. obs_mu_ may be held when mu_ is taken,
 * but not the other way round, because observers may read policies from their callbacks.
 */
#include <json/json.h>

#include <atomic>
#include <climits>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "Hmx/HmxPolicy.h"
#include "QoroTask/QoroTask.h"
#include "zpref/zpref.h"

namespace {

// A tagged value in which booleans share the number field as 0 or 1. The factories leave the
// unused field at its default, which lets equality compare all three fields. Since kind takes
// part, Bool(true) and Int(1) differ, and replacing one with the other counts as a change.
struct Value {
  enum Kind { kBool, kInt, kString } kind = kInt;
  int32_t i = 0;
  std::string s;
  bool operator==(const Value& o) const { return kind == o.kind && i == o.i && s == o.s; }
  bool operator!=(const Value& o) const { return !(*this == o); }
  static Value Bool(bool b) { Value v; v.kind = kBool; v.i = b ? 1 : 0; return v; }
  static Value Int(int32_t n) { Value v; v.kind = kInt; v.i = n; return v; }
  static Value Str(const std::string& t) { Value v; v.kind = kString; v.s = t; return v; }
};

using ValueMap = std::map<int, Value>;

// One observer's entry. The generation number tells apart two registrations of the same pointer,
// so a callback queued for a removed observer does not reach one added later at the same address.
struct Registration {
  zpref::IPolicyUpdateObserver* observer = nullptr;
  zpref::PolicyIdSet ids;
  uint64_t generation = 0;
  bool ready_sent = false;
};

class PolicyService final : public zpref::IPolicyProvider {
 public:
  PolicyService() : key_(QoroTask::GenerateUniqueKey("zpref_policy_provider")) {}

  // ---- IPolicyProvider ----
  bool AddObserver(zpref::IPolicyUpdateObserver* observer, const zpref::PolicyIdSet& ids, int, int) override {
    if (!observer) return false;
    std::lock_guard<std::recursive_mutex> lock(obs_mu_);
    // Adding a known observer again just swaps its id set. It keeps its generation, so callbacks
    // already queued still arrive, and it gets no second ready call.
    for (auto& r : regs_) {
      if (r.observer == observer) {
        r.ids = ids;
        return true;
      }
    }
    Registration r;
    r.observer = observer;
    r.ids = ids;
    r.generation = ++generation_;
    if (IsReady()) {
      r.ready_sent = true;
      ScheduleReady(r);
    }
    regs_.push_back(r);
    return true;
  }

  void RemoveObserver(zpref::IPolicyUpdateObserver* observer) override {
    // Taking the delivery lock waits for a call in progress on another thread.
    std::lock_guard<std::recursive_mutex> lock(obs_mu_);
    for (auto it = regs_.begin(); it != regs_.end(); ++it) {
      if (it->observer == observer) {
        regs_.erase(it);
        return;
      }
    }
  }

  bool IsReady() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return ready_;
  }

  // ---- values ----
  bool Effective(int id, Value& out, int* source, int* locked) const {
    std::lock_guard<std::mutex> lock(mu_);
    if (source) *source = Hmx::kPolicySourceNone;
    if (locked) *locked = 0;
    // Admin is looked up first, so it hides a user value for the same id and reports it as locked.
    // When neither layer has the id, out is left untouched and the source is none.
    auto a = admin_.find(id);
    if (a != admin_.end()) {
      out = a->second;
      if (source) *source = Hmx::kPolicySourceAdmin;
      if (locked) *locked = 1;
      return true;
    }
    auto u = user_.find(id);
    if (u != user_.end()) {
      out = u->second;
      if (source) *source = Hmx::kPolicySourceUser;
      return true;
    }
    return false;
  }

  bool IsConfigured(int id, bool includeUser) const {
    std::lock_guard<std::mutex> lock(mu_);
    return admin_.count(id) || (includeUser && user_.count(id));
  }

  // Replaces both maps, then tells the observers of every id whose effective
  // value changed (except `originator`).
  void Change(const std::function<void(ValueMap& admin, ValueMap& user)>& edit, bool notify,
              zpref::IPolicyUpdateObserver* originator) {
    zpref::PolicyIdSet changed;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Comparing merged snapshots means a hidden edit stays silent. If admin holds 1 for an id
      // and the user value goes from 0 to 2, the effective value is 1 both times and nobody is
      // told.
      ValueMap before = EffectiveMapLocked();
      // The edit runs under mu_, which is not recursive, so it must touch the two maps it is given
      // and not call back into the service.
      edit(admin_, user_);
      ValueMap after = EffectiveMapLocked();
      // This pass finds ids that vanished or got another value; the next one finds ids that are
      // new.
      for (auto& kv : before) {
        auto it = after.find(kv.first);
        if (it == after.end() || it->second != kv.second) changed.insert(kv.first);
      }
      for (auto& kv : after)
        if (!before.count(kv.first)) changed.insert(kv.first);
    }
    // By now mu_ has been released, which lets an observer read policies when it is called
    // directly from here.
    if (notify && !changed.empty()) NotifyChanged(changed, originator);
  }

  void MarkReady() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The flag is set before the registrations are walked. An observer being added at the same
      // moment either sees the flag itself or is found by the loop below, and ready_sent stops it
      // from being scheduled twice.
      ready_ = true;
    }
    std::lock_guard<std::recursive_mutex> lock(obs_mu_);
    for (auto& r : regs_) {
      if (!r.ready_sent) {
        r.ready_sent = true;
        ScheduleReady(r);
      }
    }
  }

  void Reset() {
    if (auto* mgr = QoroTask::GetQMTManager()) mgr->DropKey(key_, false);
    {
      std::lock_guard<std::recursive_mutex> lock(obs_mu_);
      // generation_ is not set back, so a delivery that outlives the reset matches no later
      // registration.
      regs_.clear();
    }
    std::lock_guard<std::mutex> lock(mu_);
    admin_.clear();
    user_.clear();
    ready_ = false;
  }

 private:
  // The caller must hold mu_. Starting from the user values and writing the admin ones over them
  // gives the same precedence as Effective.
  ValueMap EffectiveMapLocked() const {
    ValueMap m = user_;
    for (auto& kv : admin_) m[kv.first] = kv.second;
    return m;
  }

  void NotifyChanged(const zpref::PolicyIdSet& changed, zpref::IPolicyUpdateObserver* originator) {
    std::lock_guard<std::recursive_mutex> lock(obs_mu_);
    for (auto& r : regs_) {
      // Observers are stored non-null, so a null originator excludes nobody.
      if (r.observer == originator) continue;
      // Each observer gets a single call with just the changed ids it asked for. An empty id set
      // in the registration means it wants them all.
      zpref::PolicyIdSet hit;
      for (int id : changed)
        if (r.ids.empty() || r.ids.count(id)) hit.insert(id);
      if (hit.empty()) continue;
      Schedule(r, [hit](zpref::IPolicyUpdateObserver* o) { o->OnPolicyUpdated(hit); });
    }
  }

  void ScheduleReady(const Registration& r) {
    Schedule(r, [](zpref::IPolicyUpdateObserver* o) { o->OnPolicyReady(); });
  }

  // Runs `call` on the main runner for the registration, if it still exists
  // then. Without a task manager the call is made at once.
  void Schedule(const Registration& r, std::function<void(zpref::IPolicyUpdateObserver*)> call) {
    // Copies the pointer and generation because the registration may have moved or gone by the
    // time the task runs.
    auto* observer = r.observer;
    const uint64_t gen = r.generation;
    auto deliver = [this, observer, gen, call] {
      std::lock_guard<std::recursive_mutex> lock(obs_mu_);
      for (auto& reg : regs_) {
        // The callback may add or remove observers, as the lock is recursive, so this loop returns
        // right after the call without touching regs_ again.
        if (reg.observer == observer && reg.generation == gen) {
          call(observer);
          return;
        }
      }
    };
    auto* mgr = QoroTask::GetQMTManager();
    if (mgr) {
      auto task = QoroTask::CreateQoroTask(QoroTask::TaskAttr(__FILE__ ":notify", key_), deliver);
      // If the task cannot be created or posted, control falls through and the call is made on the
      // current thread.
      if (task && mgr->PostTask(QoroTask::kMainThreadRunner, task)) return;
    }
    deliver();
  }

  const uint64_t key_;
  mutable std::mutex mu_;
  ValueMap admin_;
  ValueMap user_;
  bool ready_ = false;

  std::recursive_mutex obs_mu_;
  std::vector<Registration> regs_;
  uint64_t generation_ = 0;
};

PolicyService& Service() {
  // Allocated once and not deleted, so the service is still usable while other static objects are
  // being destroyed.
  static PolicyService* s = new PolicyService();
  return *s;
}

// Affects GetPolicyProvider alone; the setters and the Hmx queries reach the service directly and
// go on working.
std::atomic<bool> g_provider_available{true};

bool ParseValues(const Json::Value& obj, ValueMap& out, const char* section, std::string* error) {
  // A section that is absent from the document reads as null and counts as empty. On failure out
  // may already hold earlier entries, so callers must discard it.
  if (obj.isNull()) return true;
  if (!obj.isObject()) {
    if (error) *error = std::string("\"") + section + "\" is not an object";
    return false;
  }
  for (const auto& name : obj.getMemberNames()) {
    char* end = nullptr;
    long id = std::strtol(name.c_str(), &end, 10);
    // The whole name has to be a decimal number that fits an int. "12a" stops at 'a' and is
    // refused, as is 2147483648.
    if (name.empty() || !end || *end != '\0' || id < INT_MIN || id > INT_MAX) {
      if (error) *error = std::string("policy id is not a number: ") + name;
      return false;
    }
    // The type of the JSON value picks the kind. Numbers with a fraction or outside the 32-bit
    // range, such as 3.5, end in the error branch.
    const Json::Value& v = obj[name];
    if (v.isBool())
      out[static_cast<int>(id)] = Value::Bool(v.asBool());
    else if (v.isInt())
      out[static_cast<int>(id)] = Value::Int(v.asInt());
    else if (v.isString())
      out[static_cast<int>(id)] = Value::Str(v.asString());
    else {
      if (error) *error = "policy " + name + " has an unsupported value";
      return false;
    }
  }
  return true;
}

}  // namespace

namespace zpref {

IPolicyProvider* GetPolicyProvider() {
  return g_provider_available.load(std::memory_order_acquire) ? &Service() : nullptr;
}

void SetPolicyBool(int id, bool value) {
  Service().Change([&](ValueMap& a, ValueMap&) { a[id] = Value::Bool(value); }, true, nullptr);
}
void SetPolicyInt(int id, int32_t value) {
  Service().Change([&](ValueMap& a, ValueMap&) { a[id] = Value::Int(value); }, true, nullptr);
}
void SetPolicyString(int id, const std::string& value) {
  Service().Change([&](ValueMap& a, ValueMap&) { a[id] = Value::Str(value); }, true, nullptr);
}
void ClearPolicy(int id) {
  Service().Change([&](ValueMap& a, ValueMap&) { a.erase(id); }, true, nullptr);
}
void SetUserSettingString(int id, const std::string& value) {
  Service().Change([&](ValueMap&, ValueMap& u) { u[id] = Value::Str(value); }, true, nullptr);
}
void ClearUserSetting(int id) {
  Service().Change([&](ValueMap&, ValueMap& u) { u.erase(id); }, true, nullptr);
}

bool LoadPoliciesFromJsonText(const std::string& text, std::string* error) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  Json::Value root;
  std::string errs;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &root, &errs)) {
    if (error) *error = "invalid JSON: " + errs;
    return false;
  }
  if (!root.isObject()) {
    if (error) *error = "the policy document is not an object";
    return false;
  }
  // Both sections are parsed into local maps first, so an error in either leaves the current
  // policies as they were.
  ValueMap admin, user;
  if (!ParseValues(root["policies"], admin, "policies", error)) return false;
  if (!ParseValues(root["user_settings"], user, "user_settings", error)) return false;
  Service().Change(
      [&](ValueMap& a, ValueMap& u) {
        // Admin policies are replaced as a whole, so loading a document without "policies" clears
        // them. User settings are merged, and those the document does not mention stay.
        a = admin;
        for (auto& kv : user) u[kv.first] = kv.second;
      },
      true, nullptr);
  return true;
}

bool LoadPoliciesFromJsonFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  return LoadPoliciesFromJsonText(ss.str(), error);
}

void MarkPoliciesReady() { Service().MarkReady(); }
void ResetPoliciesForTesting() { Service().Reset(); }
void SetPolicyProviderAvailableForTesting(bool available) {
  g_provider_available.store(available, std::memory_order_release);
}

}  // namespace zpref

namespace {

// The effective value of a boolean or integer policy; both are kept as numbers.
bool EffectiveNumber(int id, int32_t& value, int* source, int* locked) {
  Value v;
  if (!Service().Effective(id, v, source, locked)) return false;
  // A string policy is not converted and counts as no answer here. The source and locked outputs
  // have been filled in by then, so go by the return value.
  if (v.kind == Value::kString) return false;
  value = v.i;
  return true;
}

}  // namespace

namespace Hmx {

bool QueryBooleanPolicyValueFromMemory(int id, int& value, int* source, int* locked, void*) {
  int32_t n = 0;
  if (!EffectiveNumber(id, n, source, locked)) return false;
  value = n;
  return true;
}

bool QueryInt32PolicyValueFromMemory(int id, int32_t& value, int* source, int* locked, void*) {
  return EffectiveNumber(id, value, source, locked);
}

bool QueryStringPolicyValueFromMemory(int id, CStringT<char>& value, int* source, int* locked, void*) {
  Value v;
  if (!Service().Effective(id, v, source, locked)) return false;
  if (v.kind != Value::kString) return false;
  value = CStringT<char>(v.s);
  return true;
}

bool IsPolicyConfigured(int id, bool includeUserSetting) { return Service().IsConfigured(id, includeUserSetting); }

bool UpdateUserSettingAsString(int id, const CStringT<char>& text, int notify,
                               zpref::IPolicyUpdateObserver* originator) {
  const std::string t = text.str();
  // This writes the user layer, so an admin value for the same id stays in force. The originator
  // is skipped since it made the change itself.
  Service().Change([&](ValueMap&, ValueMap& u) { u[id] = Value::Str(t); }, notify != 0, originator);
  return true;
}

}  // namespace Hmx
