// Cities: the attribute kind of host versions 21 to 25.
#include "host/api/Cities.h"

#include "host/api/HostApi.h"
#include "host/api/HostControl.h"
#include "host/api/HostErrors.h"
#include "host/api/HostTypes.h"

#include <limits>

namespace kvhost {

bool CitiesOffered()
{
    const int32_t version = control::GetSettings().hostVersion;
    return version >= 21 && version <= 25;
}

bool AttributeKindOffered(int32_t kind)
{
    // A kind without a name is unknown at any version; the version then matters for cities alone,
    // so kind 13 is offered at 25 and not at 26.
    if (AttributeKindName(kind).empty())
        return false;
    return kind != AttributeKind_City || CitiesOffered();
}

namespace {

// A missing or null field reads as 0 and counts as good. Otherwise the value must be a whole
// number from -32768 to 32767: 2850 passes, 40000 does not. isInt comes first because asInt throws
// on values it cannot convert.
bool Field16(const Json::Value& fields, const char* key, int16_t& out)
{
    const Json::Value& v = fields[key];
    if (v.isNull()) {
        out = 0;
        return true;
    }
    if (!v.isInt() || v.asInt() < std::numeric_limits<int16_t>::min() ||
        v.asInt() > std::numeric_limits<int16_t>::max())
        return false;
    out = static_cast<int16_t>(v.asInt());
    return true;
}

} // namespace

int32_t GetCity(int32_t index, City& city)
{
    Attribute attribute;
    if (int32_t rc = GetAttribute(AttributeKind_City, index, attribute))
        return rc;
    // Filled aside first, so a bad third field does not leave the caller's city half changed.
    City read;
    if (!Field16(attribute.fields, "latitude", read.latitude) ||
        !Field16(attribute.fields, "longitude", read.longitude) ||
        !Field16(attribute.fields, "timezone_offset", read.timezoneOffset))
        return APIERR_BADPARS;
    city = read;
    return NoError;
}

} // namespace kvhost
