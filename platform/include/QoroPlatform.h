#pragma once

// The host platform layer that this project provides in place of the real host's libraries.
namespace QoroPlatform {
// The layer's version, "major.minor.patch".
const char* Version();
}  // namespace QoroPlatform
