#pragma once

// The property sets of a building material's user data as host properties:
// a group per set, a text definition per property, its value on the
// material and the property's classification item. Main thread only,
// inside an undoable command.
#include "host/api/HostTypes.h"

#include <cstdint>
#include <string>

class KorvelUserData;

namespace vanteo {

// The source text of the creator's classification system.
constexpr const char* kClassificationSource = "https://www.korvel.app";

// Always 0: what cannot be found or made is left out quietly.
int32_t ApplyBuildingMaterialProperties(KorvelUserData& data, const kvhost::Attribute& attribute);

} // namespace vanteo
