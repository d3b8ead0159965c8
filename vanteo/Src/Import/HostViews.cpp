#include "Import/HostViews.h"

#include "host/api/ElementsApi.h"
#include "host/api/HostErrors.h"
#include "host/api/ResourcesApi.h"

namespace vanteo::importing {

int32_t GetActiveStory(int16_t& index)
{
    kvhost::StorySettings settings;
    const int32_t rc = kvhost::GetStorySettings(settings);
    if (rc == 0)
        index = static_cast<int16_t>(settings.active);
    return rc;
}

int32_t GetCurrentDrawingScale(double& scale) { return kvhost::GetDrawingScale(scale); }

} // namespace vanteo::importing
