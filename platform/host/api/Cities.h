#pragma once

// Cities: an attribute kind the host has in versions 21 to 25 only. A city
// record keeps its place in minutes of arc and its time zone in minutes, each
// a signed 16-bit number; in the project file they are the fields
// "latitude", "longitude" and "timezone_offset" (missing ones are 0).
#include "host/api/HostExport.h"

#include <cstdint>

namespace kvhost {

inline constexpr int32_t AttributeKind_City = 13;

struct City
{
    int16_t latitude = 0;       // minutes of arc, north positive
    int16_t longitude = 0;      // minutes of arc, east positive
    int16_t timezoneOffset = 0; // minutes from UTC
};

// True for host versions 21 to 25 (the running host version).
KVHOST_API bool CitiesOffered();
// A kind the host knows at the running host version: cities only where offered.
KVHOST_API bool AttributeKindOffered(int32_t kind);
// The city record of a city attribute. APIERR_BADID where cities are not
// offered; APIERR_BADPARS for a field that is no signed 16-bit number.
KVHOST_API int32_t GetCity(int32_t index, City& city);

} // namespace kvhost
