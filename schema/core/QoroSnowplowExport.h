#pragma once

// Symbols of the module's public surface. The module is built with hidden visibility, so
// only what carries this macro is exported from the shared library.
#if defined(QORO_TELEMETRY_BUILDING_MODULE)
#define QOROSNOWPLOW_EXPORT __attribute__((visibility("default")))
#else
#define QOROSNOWPLOW_EXPORT
#endif
