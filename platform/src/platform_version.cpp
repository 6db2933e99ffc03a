/*
 * Returns the platform version as a fixed string constant.
 */
#include "QoroPlatform.h"

namespace QoroPlatform {
const char* Version() { return "1.0.0"; }
}  // namespace QoroPlatform
