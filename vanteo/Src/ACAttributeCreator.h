#pragma once

#include "host/api/HostApi.h"

#include <json/value.h>

#include <vector>

namespace vanteo {

// The import's attribute creator; here its pen reads.
class ACAttributeCreator
{
public:
    using PenTable = std::vector<kvhost::Pen>; // 256 entries, entry 0 unused

    // The host's current pens in one call; the host code.
    static int32_t GetPens(PenTable& pens);
    // 255 pens as {"id", "r", "g", "b", "width", "descr"}; 0.
    static int32_t PensToJson(const PenTable& pens, Json::Value& out);
};

} // namespace vanteo
