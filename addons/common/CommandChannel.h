#pragma once

#include "host/api/HostApi.h"

#include <cstddef>
#include <cstdint>
#include <string>

// What the main add-on and its companion agree on for the commands between them.

constexpr int32_t kCommandVersion = 2;
// The companion's answer when its text does not fit the caller's result block.
constexpr int32_t kResultDoesNotFit = 0x2AA6CD7B;

// Binary values as text: the bit string cut into groups of seven, each group
// a character 0x80 | group; n bytes give ceil(8n / 7) characters, none of them NUL.
std::string PackBytes(const unsigned char* bytes, size_t count);

// The name of a repeated parameter: `name` for a negative index, else "name_index".
std::string ParameterName(const char* name, int index);

// Hands the module's entry points to the host; APIERR_BADPARS and nothing
// written when the host gives no table.
int32_t ExportAddonEntries(kvhost::AddonEntries* entries, const kvhost::AddonEntries& own);
