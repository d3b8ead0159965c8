#pragma once

#include "AddonWrapper.h"
#include "CommandChannel.h"

#include "host/api/HostApi.h"

#include <cstddef>
#include <cstdint>
#include <string>

class KorvelUserData;

namespace ostrel {

// The companion's own answer codes.
constexpr int32_t kTooManyCharacters = 1;
constexpr int32_t kWrongKind = 2;
constexpr int32_t kVersionTooHigh = 3;
constexpr int32_t kRecordVersion = 1;
constexpr int32_t kPlatformSign = 0x5757;
constexpr int32_t kUserDataFlags = 12;

using ::kCommandVersion;
using ::kResultDoesNotFit;
using ::PackBytes;
using ::ParameterName;

// Fills at most `count` bytes from the text; bytes the text does not reach
// keep their value. kTooManyCharacters when characters are left after them.
int32_t UnpackBytes(const std::string& text, unsigned char* bytes, size_t count);

// Each reads the parameter by name. A missing one gives the default (result
// 0), or, without a default, leaves the target and answers the host's code;
// one of another kind than text leaves the target and answers APIERR_BADPARS.
int32_t GetTextParameter(kvhost::ParamList* list, const char* name, std::string& target, const char* def,
                         int index = -1);
int32_t GetUniTextParameter(kvhost::ParamList* list, const char* name, std::u16string& target, const char16_t* def,
                            int index = -1);
// The host's code when the parameter cannot be read; else UnpackBytes.
int32_t GetBytesParameter(kvhost::ParamList* list, const char* name, unsigned char* bytes, size_t count,
                          int index = -1);

// The caller of "addon_id" (0 when missing or no integer), made when new.
AddonWrapper& FindAddonWrapper(AddonWrapperTable& table, kvhost::ParamList* list);

// Copies the bytes and a NUL into the result block, or answers
// kResultDoesNotFit and writes nothing when they do not fit (no block: 0 bytes).
int32_t WriteAnswer(const std::string& bytes, char* result);

// A stored record of the companion: version 1, sign 'WW', the flags given.
kvhost::UserData StoredRecord(const std::string& text, int32_t flags);

// Reads a stored record into `data`; kVersionTooHigh for a record of a later version.
int32_t ReadStoredRecord(const kvhost::UserData& stored, KorvelUserData& data);

// The composite of a wall, slab, roof or shell; 0 for any other element or none.
int32_t CompositeOf(const kvhost::Element& element);

} // namespace ostrel
