#pragma once

// --- ostrel: the record that comes with the settings-changed project event
// (128): attributes whose definitions changed, so that add-ons can bring the
// elements built from them in line. Main thread only.
#include "host/api/HostExport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvhost {

struct PendingAttributes
{
    int32_t kind = 0;             // the attribute kind (4: composites)
    std::vector<int32_t> indices; // in the order the change named them
    std::u16string lastModified;  // the first one's "LastModified" stamp when the change was made
};

// The record the last announcement left (an empty one before any). It stays
// until a listener clears its list or the next announcement replaces it.
KVHOST_API int32_t GetPendingAttributes(PendingAttributes& record);
// Empties the record's list; the kind and the stamp stay.
KVHOST_API int32_t ClearPendingAttributes();

namespace control {

// What the host does when attribute definitions were changed: it keeps the
// record and fires project event 128 to the modules that listen for it.
// Refused (APIERR_REFUSEDCMD) inside an undoable command, whose listeners
// could not open their own.
KVHOST_API int32_t AnnounceAttributeChanges(const PendingAttributes& record);

} // namespace control
} // namespace kvhost
