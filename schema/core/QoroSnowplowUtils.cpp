/*
 * Turns an ObjectID into a new record through a bounds-checked factory table, and keeps one
 * process-wide crypt pointer.
 */
#include "core/QoroSnowplowUtils.h"

#include <atomic>

namespace QoroSnowplow {

namespace {
std::atomic<ISnowplowCrypt*> g_crypt{nullptr};

const ObjectFactory* entryFor(ObjectID id) {
  // id - 1 taken as unsigned: 0, negative ids and ids above the table all fall outside.
  const uint32_t index = static_cast<uint32_t>(id) - 1u;
  // Id 1 gives index 0, while id 0 wraps to 4294967295, so this one comparison covers both ends.
  if (index >= static_cast<uint32_t>(kObjectIDCount)) return nullptr;
  return &g_QoroSnowplow_Object_Create_Map[index];
}
}  // namespace

ISnowplowObject* QoroSnowplowUtils::createObject(ObjectID id) {
  const ObjectFactory* entry = entryFor(id);
  // An entry within range can still hold a null factory, hence the second test.
  return entry && entry->create ? entry->create() : nullptr;
}

ISnowplowObject* QoroSnowplowUtils::createSpObject(ObjectID id) {
  const ObjectFactory* entry = entryFor(id);
  return entry && entry->create2 ? entry->create2() : nullptr;
}

ISnowplowJsonSerial* QoroSnowplowUtils::queryJsonSerialObject(ISnowplowObject* object) {
  if (!object) return nullptr;
  // A cast from void* adjusts no address, so query_interface must return exactly the
  // ISnowplowJsonSerial subobject.
  return static_cast<ISnowplowJsonSerial*>(object->query_interface(kJsonSerialInterfaceId));
}

// A later call replaces the earlier pointer without deleting it; null clears it.
void QoroSnowplowUtils::setCrypt(ISnowplowCrypt* crypt) { g_crypt.store(crypt); }

ISnowplowCrypt* QoroSnowplowUtils::currentCrypt() { return g_crypt.load(); }

}  // namespace QoroSnowplow

QoroSnowplow::ISnowplowObject* QoroSnowplow_CreateNULLObject() { return nullptr; }
QoroSnowplow::ISnowplowObject* QoroSnowplow_CreateNULLObject2() { return nullptr; }
