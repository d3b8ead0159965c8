#pragma once

#include <cstdint>

namespace ostrel {

// After composite definitions changed (project event 128): the walls, slabs,
// roofs and shells of the composites the host lists get their IFC properties
// again, in one undoable session. The list counts only while the first
// composite's "LastModified" is the one the host remembered; it is used once.
int32_t ResynchroniseComposites();

} // namespace ostrel
