// Reading host policies by id (effective values, see zpref/zpref.h).
#pragma once

#include <cstdint>

#include "Hmx/CStringT.h"

namespace zpref {
class IPolicyUpdateObserver;
}

namespace Hmx {

// Where an effective value comes from.
enum PolicySource : int { kPolicySourceNone = 0, kPolicySourceAdmin = 1, kPolicySourceUser = 2 };

// The optional out-pointers may be null: source (PolicySource) and locked
// (1 when an administrator value is in force); reserved is not used.
//
// Boolean: a boolean policy reads as 1 or 0, an integer policy as its value.
bool QueryBooleanPolicyValueFromMemory(int id, int& value, int* source = nullptr, int* locked = nullptr,
                                       void* reserved = nullptr);
// Integer: an integer policy reads as its value, a boolean one as 1 or 0.
bool QueryInt32PolicyValueFromMemory(int id, int32_t& value, int* source = nullptr, int* locked = nullptr,
                                     void* reserved = nullptr);
// String: string policies only.
bool QueryStringPolicyValueFromMemory(int id, CStringT<char>& value, int* source = nullptr, int* locked = nullptr,
                                      void* reserved = nullptr);

// Whether the policy is set at all: an administrator value, or (when
// includeUserSetting) a user setting.
bool IsPolicyConfigured(int id, bool includeUserSetting);

// Makes `text` the user's setting of the policy. notify != 0: the observers of
// the id are told (except `originator`, when given). Always true.
bool UpdateUserSettingAsString(int id, const CStringT<char>& text, int notify,
                               zpref::IPolicyUpdateObserver* originator);

}  // namespace Hmx
