#include "Import/HostViews.h"

#include "host/api/ElementsApi.h"
#include "host/api/HostErrors.h"

namespace vanteo::importing {

int32_t GetActiveStory(int16_t& /*index*/)
{
    return kvhost::APIERR_NOTSUPPORTED;
}

int32_t GetCurrentDrawingScale(double& scale)
{
    return kvhost::GetDrawingScale(scale);
}

} // namespace vanteo::importing
