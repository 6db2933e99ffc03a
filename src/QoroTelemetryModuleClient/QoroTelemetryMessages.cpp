/*
 * Converts the app-active, app-inactive and network-state notices between typed objects and queue
 * buffers, and describes their fields to the host's archive service. A message object holds its
 * default id, its name and its fields; Flatten writes them to a buffer, while Parse fills the
 * fields from one and keeps the result code. RegisterSchema builds a tree with one node per field
 * and runs once per message type. The same field-name constants feed both the schema and the
 * parser, so the two stay in step.
 */
#include "QoroTelemetryModuleClient/QoroTelemetryMessages.h"

#include <mutex>
#include <utility>
#include <vector>

namespace ns_qoro_telemetry {

const char kMessageNotifyAfterInit[] = "sys.Qoro.app.mainboard.notifyAfterInit";
const char kMessageNotifyBeforeTerm[] = "sys.Qoro.app.mainboard.notifyBeforeTerm";
const char kMessageAppActive[] = "sys.Qoro.app.mainboard.appActive";
const char kMessageAppInActive[] = "sys.Qoro.app.mainboard.appInActive";
const char kMessageNetworkState[] = "sys.Qoro.app.mainboard.networkState";

namespace {

const char kReasonField[] = "Reason";
const char kStateField[] = "State";
const char kFlagField[] = "Flag";
constexpr uint32_t kPackageTreeVersion = 10000;

// One field of a schema: its name and whether it holds a string (else a uint32).
struct SchemaField {
  const char* name;
  bool is_string;
};

// Registers a message's field schema with the host archive service. A tree or root that cannot
// be made skips the registration; parsing goes on without it.
void RegisterMessageSchema(const std::string& messageName, const std::vector<SchemaField>& fields) {
  using namespace Hmx::Archive;
  CHmxArchiveServiceImp* service = CHmxArchiveServiceImp::GetImp();
  if (service == nullptr) return;
  CHmxArchivePackageTree* tree = CHmxArchivePackageTree::MakeNew();
  if (tree == nullptr) return;
  tree->SetName(messageName);
  tree->SetPackageTreeVersion(kPackageTreeVersion);
  CHmxArchiveTreeNode* root = tree->GetRoot();
  if (root == nullptr) {
    // The tree has not reached the service's list yet, so this function still owns it and must
    // delete it.
    delete tree;
    return;
  }
  root->SetName(messageName);
  bool complete = true;
  for (const SchemaField& field : fields) {
    CHmxArchiveTreeNode* node = CHmxArchiveTreeNode::MakeNew();
    if (node == nullptr) {
      complete = false;
      break;
    }
    node->SetName(field.name);
    node->SetAsContainer(0);
    node->SetAsEssential(1);
    node->SetCountAttr(1);
    // The value's type tells the node what it holds: an empty string for text, or a zero for a
    // number. The cast picks the uint32 form explicitly.
    if (field.is_string)
      node->SetValue(Hmx::CStringT<char>());
    else
      node->SetValue(static_cast<uint32_t>(0));
    root->AppendChild(node);
  }
  // A schema is published whole or not at all: if the second of two nodes cannot be made, the tree
  // already holding the first is dropped.
  if (!complete) {
    delete tree;
    return;
  }
  // The tree is complete before the lock is taken, so whoever reads the list under this lock never
  // meets a half-built one. Once pushed, it must not be deleted here.
  std::lock_guard<std::mutex> lock(service->GetLock());
  service->GetPackageTreeList().push_back(tree);
}

}  // namespace

// ---- messages with a reason ----

COBMBMessage_ReasonMessage::COBMBMessage_ReasonMessage(uint32_t id, const char* name)
    : id_(id), name_(name), fields_(kReasonField) {}

// An id of 0xFFFFFFFF stands for the message's own id; any other value, 0 included, goes into this
// buffer instead and leaves id_ as it was.
bool COBMBMessage_ReasonMessage::Flatten(Hmx::HmxMQ_Msg& out, uint32_t id) {
  return fields_.FlattenToMsg(name_, id == 0xFFFFFFFFu ? id_ : id, out);
}

int COBMBMessage_ReasonMessage::Parse(const Hmx::HmxMQ_Msg& message, bool skipSyncHeader) {
  result_ = fields_.ParseMsg(message, skipSyncHeader);
  return result_;
}

void COBMBMessage_ReasonMessage::RegisterSchema() { RegisterSchemaOnce(); }

COBMBMessage_NotifyAppActive::COBMBMessage_NotifyAppActive() : COBMBMessage_ReasonMessage(kId, kMessageAppActive) {}

// The flag sits in each override, not in the shared base: a single flag there would be used up by
// the first message type, and the other's schema would never be registered. A registration that
// returns early also counts as done.
void COBMBMessage_NotifyAppActive::RegisterSchemaOnce() {
  static std::once_flag once;
  std::call_once(once, [this] { RegisterMessageSchema(name_, {{kReasonField, true}}); });
}

COBMBMessage_NotifyAppInActive::COBMBMessage_NotifyAppInActive()
    : COBMBMessage_ReasonMessage(kId, kMessageAppInActive) {}

void COBMBMessage_NotifyAppInActive::RegisterSchemaOnce() {
  static std::once_flag once;
  std::call_once(once, [this] { RegisterMessageSchema(name_, {{kReasonField, true}}); });
}

// ---- network state ----

COBMBMessage_NotifyNetworkStateChanged::COBMBMessage_NotifyNetworkStateChanged()
    : id_(kId), name_(kMessageNetworkState), fields_(kStateField, kFlagField) {}

bool COBMBMessage_NotifyNetworkStateChanged::Flatten(Hmx::HmxMQ_Msg& out, uint32_t id) {
  return fields_.FlattenToMsg(name_, id == 0xFFFFFFFFu ? id_ : id, out);
}

int COBMBMessage_NotifyNetworkStateChanged::Parse(const Hmx::HmxMQ_Msg& message, bool skipSyncHeader) {
  result_ = fields_.ParseMsg(message, skipSyncHeader);
  return result_;
}

void COBMBMessage_NotifyNetworkStateChanged::RegisterSchema() {
  static std::once_flag once;
  std::call_once(once, [this] { RegisterMessageSchema(name_, {{kStateField, false}, {kFlagField, false}}); });
}

}  // namespace ns_qoro_telemetry
