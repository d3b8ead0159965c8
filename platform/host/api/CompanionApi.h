#pragma once

// Element IFC properties as the companion writes them (GetIfcProperties of
// ElementsApi.h reads them back). Main thread only; changes need an undoable
// command or an event series.
#include "host/api/ElementsApi.h"

namespace kvhost {

// Replaces the property of the same set and name, or adds it.
KVHOST_API int32_t SetIfcProperty(const Guid& element, const IfcProperty& property);
// APIERR_BADNAME when the element has no such property.
KVHOST_API int32_t RemoveIfcProperty(const Guid& element, const std::u16string& propertySet,
                                     const std::u16string& name);

} // namespace kvhost
