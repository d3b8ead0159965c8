#pragma once

#include "host/api/HostApi.h"

#include "UserData/ElementSynchronisationInfo.h"

#include <cstdint>
#include <map>

class KorvelUserData;

namespace ostrel {

// Every tie of the open project: the parent's guid to its followers' records,
// followers of one parent in the order they were filed.
using ElementSynchronisationTable = std::multimap<kvhost::Guid, ElementSynchronisationInfo>;
ElementSynchronisationTable& SynchronisationTable();

constexpr int32_t kNobodysParent = -1;
constexpr int32_t kSkippedInUndo = -2;

// Re-applies the ties of the element's followers (and of its openings').
int32_t SynchroniseElement(const kvhost::Guid& element, bool withOpenings, bool fromUndo);
// Forgets the element's ties; deletes the followers that follow its existence.
int32_t RemoveSynchronisedElement(const kvhost::Guid& element);
void LoadSynchronisationTable();
void ClearSynchronisationTable();
void SynchroniseMeshFollowers();

// 3 for data of version 2 or more; else the host's code or the parse result.
int32_t ReadElementUserData(const kvhost::Guid& element, KorvelUserData& data);

} // namespace ostrel
