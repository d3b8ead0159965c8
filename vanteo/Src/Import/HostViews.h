#pragma once

// What the import asks of the host's views: the active story and the drawing
// scale of the current database.
#include <cstdint>

namespace vanteo::importing {

int32_t GetActiveStory(int16_t& index);
int32_t GetCurrentDrawingScale(double& scale);

} // namespace vanteo::importing
