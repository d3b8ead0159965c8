#pragma once

#include "host/api/HostTypes.h"

// Host utilities of the add-on.
class CACUtils
{
public:
    // A newly generated host GUID.
    static kvhost::Guid CreateGuid();
};
