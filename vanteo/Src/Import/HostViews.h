#pragma once

// What the import asks of the host's views: the active story and the drawing
// scale of the current database. The host's story and database services are
// not part of the import; until they are offered these answer
// APIERR_NOTSUPPORTED, which the creator treats as the host giving none.
#include <cstdint>

namespace vanteo::importing {

int32_t GetActiveStory(int16_t& index);
int32_t GetCurrentDrawingScale(double& scale);

} // namespace vanteo::importing
