#include "Elements/ElementTypes.h"

#include "Utils/CUtils.h"

#include <iterator>
#include <string>

namespace {

const char* const kElementNames[] = {
    "unknown", "wall",   "slab",    "column", "beam",  "roof",         "shell", "door",    "window", "skylight",
    "lamp",    "object", "opening", "mesh",   "morph", "curtain_wall", "stair", "railing", "zone",
};

const char* const kAttributeNames[] = {
    "unknown",
    "pen",
    "layer",
    "line",
    "fill",
    "sandwich",
    "surface_material",
    "city",
    "layer_combination",
    "zone_category",
    "font",
    "profile",
    "pen_table",
    "dimension_preference",
    "building_material",
    "texture",
    "story",
    "object",
};

template <size_t N>
int IndexOf(const char* const (&names)[N], const char* name)
{
    if (!name)
        return 0;
    const std::string lower = CUtils::ToLowerCase(std::string(name));
    for (size_t i = 0; i < N; ++i)
        if (lower == names[i])
            return static_cast<int>(i);
    return 0;
}

template <size_t N>
const char* NameOf(const char* const (&names)[N], int value)
{
    return value >= 0 && static_cast<size_t>(value) < N ? names[value] : "error";
}

} // namespace

TElementType ElementTypeFromString(const char* name) { return static_cast<TElementType>(IndexOf(kElementNames, name)); }

TAttributeType AttributeTypeFromString(const char* name)
{
    return static_cast<TAttributeType>(IndexOf(kAttributeNames, name));
}

const char* ElementTypeToString(TElementType type) { return NameOf(kElementNames, static_cast<int>(type)); }

const char* AttributeTypeToString(TAttributeType type) { return NameOf(kAttributeNames, static_cast<int>(type)); }
