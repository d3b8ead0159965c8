#pragma once

#include "os/Backend.h"

#include <cstdint>
#include <functional>

// Notification of foreground changes, as a system-wide event hook delivers
// them: each change of the session's foreground window reaches every
// subscriber on the thread that subscribed, when that thread pumps its
// message queue (never on the thread that made the change).
namespace kvos::hooks {

using ForegroundCallback = std::function<void(void* window, uint32_t processId)>;

// 0 when the hook could not be set.
KVOS_API int SetForegroundHook(ForegroundCallback callback);
// Changes not yet delivered are dropped. False for an unknown id.
KVOS_API bool UnhookForeground(int id);

// Called by the window registry after the foreground changed.
KVOS_API void NotifyForegroundChanged(void* window, uint32_t processId);

} // namespace kvos::hooks
