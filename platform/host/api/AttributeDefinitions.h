#pragma once

// The extended definitions of attributes, read on their own as the host reads
// them: a line type's dashes and items, a fill's hatch lines and symbol
// drawing, a composite's skins and lines, a layer combination's entries, a
// zone category's parameters, a pen table's pens and a profile's drawing.
#include "host/api/HostErrors.h"
#include "host/api/HostExport.h"

#include <json/value.h>

#include <cstdint>

namespace kvhost {

// An object with the definition's members the attribute holds (a profile:
// "image", its drawing as ProfileVectorImage keeps it). APIERR_BADPARS for a
// kind without definitions; the attribute read's code when there is none.
KVHOST_API int32_t GetAttributeDefinition(int32_t kind, int32_t index, Json::Value& definition);

namespace control {
// The definition reads of a kind answer the code until it is set to 0 again.
KVHOST_API void FailAttributeDefinitions(int32_t kind, int32_t code);
} // namespace control

namespace detail {
void ResetAttributeDefinitions();
} // namespace detail

} // namespace kvhost
