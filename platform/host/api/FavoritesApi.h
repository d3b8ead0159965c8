#pragma once

// Making and deleting favourites (the list and read are in ResourcesApi.h).
// Kept in the project file's "favorites" list. Main thread only.
#include "host/api/ResourcesApi.h"

namespace kvhost {

// A favourite of the element's type under the name and folder path.
// APIERR_NAMEALREADYUSED when a favourite has the name, APIERR_BADNAME for
// an empty name, APIERR_BADELEMENTTYPE for an unknown element type.
KVHOST_API int32_t CreateFavorite(const std::u16string& name, const Element& element,
                                  const std::vector<std::u16string>& folder);
// APIERR_BADNAME when no favourite has the name.
KVHOST_API int32_t DeleteFavorite(const std::u16string& name);

namespace control {
// Every later DeleteFavorite of the name answers APIERR_NAMEALREADYUSED
// (a favourite the host keeps); an empty name ends that.
KVHOST_API void KeepFavorite(const std::u16string& name);
} // namespace control

} // namespace kvhost
