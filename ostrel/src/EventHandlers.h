#pragma once

#include "host/api/HostApi.h"

#include <cstdint>

namespace ostrel {

// Host element events: series, new, copied, changed, edited, deleted, undo and redo.
int32_t ElementEventHandler(const kvhost::ElementEventInfo* info);
// Host project events; always 0.
int32_t ProjectEventHandler(uint32_t event, int32_t param);

// The element types whose IFC properties follow their composite.
bool IsIfcSynchronisedType(int32_t type);

} // namespace ostrel
