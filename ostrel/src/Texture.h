#pragma once

#include "Geometry.h"

#include "host/api/HostApi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// Continues the parent's top texture pattern on a follower mesh: the image
// regenerated from its master copy (".texture" beside it) at the offset of
// the parent's point and heading, and the material's rotation set.
void AlignTopTexture(const kvhost::Element& mesh, double heading, const Vec3& point);

// Connects folders to the host's libraries under their names; with force a
// folder already connected has its entry replaced.
int32_t ConnectLibraryFolders(const std::vector<std::wstring>& folders, const std::vector<std::wstring>& names,
                              bool force);
int32_t ConnectLibraryFolder(const std::wstring& folder, const std::wstring& name, bool force);

// Switches the follower to the library part of the unique ID (its defaults in
// place of the follower's parameters) and changes it; whether it did.
bool ApplyPreservedType(kvhost::Element& follower, const char* uniqueId);

} // namespace ostrel
