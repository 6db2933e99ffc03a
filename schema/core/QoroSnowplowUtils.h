#pragma once

#include "QoroSnowplowObjectID.h"
#include "core/ISnowplowObject.h"
#include "core/QoroSnowplowExport.h"

namespace QoroSnowplow {

// One entry of the factory table: the two factories of a class, each returning a new record
// through its ISnowplowObject view. Entries of classes not built into the module hold nulls.
struct ObjectFactory {
  ISnowplowObject* (*create)();   // QoroSnowplow_Create_<class>: the IQS_<class> view
  ISnowplowObject* (*create2)();  // QoroSnowplow_Create2_<class>: the ISnowplowObject view
};

// Creating records by ObjectID, and the process-wide crypt hook.
class QOROSNOWPLOW_EXPORT QoroSnowplowUtils {
 public:
  // A new record owned by the caller, or null when `id` names no class (outside 1..719, or a
  // class not built into this module).
  static ISnowplowObject* createObject(ObjectID id);
  static ISnowplowObject* createSpObject(ObjectID id);
  // The record's ISnowplowJsonSerial view (query_interface(-2)); null for null.
  static ISnowplowJsonSerial* queryJsonSerialObject(ISnowplowObject* object);
  // Stores the pointer without taking ownership; the module never calls through it.
  static void setCrypt(ISnowplowCrypt* crypt);
  static ISnowplowCrypt* currentCrypt();
};

}  // namespace QoroSnowplow

extern "C" {
QOROSNOWPLOW_EXPORT extern const QoroSnowplow::ObjectFactory g_QoroSnowplow_Object_Create_Map[QoroSnowplow::kObjectIDCount];
QOROSNOWPLOW_EXPORT QoroSnowplow::ISnowplowObject* QoroSnowplow_CreateNULLObject();
QOROSNOWPLOW_EXPORT QoroSnowplow::ISnowplowObject* QoroSnowplow_CreateNULLObject2();
}
