#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vanteo {

// Adds the folders to the project's linked libraries (the i-th name for the
// i-th folder); a folder already linked is added again only with force.
// Returns the host's code, 0 on success.
int32_t ConnectLibraryFolders(const std::vector<std::wstring>& folders, const std::vector<std::string>& names,
                              bool force);
int32_t ConnectLibraryFolder(const std::wstring& folder, const std::string& name, bool force);
// Moves "layer*.png" and "ortho_*.png" of the source folder into the destination.
void MoveLayerImages(const std::wstring& source, const std::wstring& destination);

} // namespace vanteo
