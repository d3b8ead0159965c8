#pragma once

// Catalogue child elements are told apart by the 32-bit Java string hash of
// their names (CUtils::JavaHash); this computes the same value at compile
// time for the case labels.
#include "Utils/CUtils.h"

#include <cstdint>

namespace CatalogueNames {

constexpr int32_t Hash(const char* text)
{
    uint32_t h = 0;
    for (; *text; ++text)
        h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*text)));
    return static_cast<int32_t>(h);
}

inline int32_t HashOf(const char* name) { return static_cast<int32_t>(CUtils::JavaHash(name)); }

// Names known only by their hash.
constexpr int32_t kFillOption = -1541143626;
constexpr int32_t kFillTextureName = -858993460;
constexpr int32_t kManufacturerAlias = -1740383215;
constexpr int32_t kSkippedItemChild = -551405260;
constexpr int32_t kSkippedUserDataChild = 1224495825;

} // namespace CatalogueNames
