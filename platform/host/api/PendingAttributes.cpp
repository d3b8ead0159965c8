// --- ostrel: the record of changed attribute definitions and its event.
#include "host/api/PendingAttributes.h"
#include "host/api/HostState.h"

namespace kvhost {

using namespace detail;

int32_t GetPendingAttributes(PendingAttributes& record)
{
    KVH_MAIN_ONLY("GetPendingAttributes");
    record = HostState().pendingAttributes;
    return NoError;
}

int32_t ClearPendingAttributes()
{
    KVH_MAIN_ONLY("ClearPendingAttributes");
    HostState().pendingAttributes.indices.clear();
    return NoError;
}

namespace control {

int32_t AnnounceAttributeChanges(const PendingAttributes& record)
{
    KVH_MAIN_ONLY("AnnounceAttributeChanges");
    if (HostState().inCommand)
        return APIERR_REFUSEDCMD;
    HostState().pendingAttributes = record;
    Say("attributes changed: kind " + std::to_string(record.kind) + ", " + std::to_string(record.indices.size()) +
        " listed");
    return FireProjectEvent(ProjectEvent_SettingsChanged);
}

} // namespace control
} // namespace kvhost
