/*
 * Makes new GUIDs by passing the request on to the host.
 */
#include "CACUtils.h"

kvhost::Guid CACUtils::CreateGuid() { return kvhost::NewGuid(); }
