#pragma once

#include "Foundation/KorvelExport.h"

#include <cstdint>

// Kinds of building elements and host attributes as the web API names them
// (route paths, the "type" keys of element headers). The numbers cross the
// flat C interface as integers: never renumber.
enum TElementType : int32_t
{
    kElementUnknown = 0,
    kElementWall = 1,
    kElementSlab = 2,
    kElementColumn = 3,
    kElementBeam = 4,
    kElementRoof = 5,
    kElementShell = 6,
    kElementDoor = 7,
    kElementWindow = 8,
    kElementSkylight = 9,
    kElementLamp = 10,
    kElementObject = 11,
    kElementOpening = 12,
    kElementMesh = 13,
    kElementMorph = 14,
    kElementCurtainWall = 15,
    kElementStair = 16,
    kElementRailing = 17,
    kElementZone = 18,
};

enum TAttributeType : int32_t
{
    kAttributeUnknown = 0,
    kAttributePen = 1,
    kAttributeLayer = 2,
    kAttributeLine = 3,
    kAttributeFill = 4,
    kAttributeSandwich = 5,
    kAttributeSurfaceMaterial = 6,
    kAttributeCity = 7,
    kAttributeLayerCombination = 8,
    kAttributeZoneCategory = 9,
    kAttributeFont = 10,
    kAttributeProfile = 11,
    kAttributePenTable = 12,
    kAttributeDimensionPreference = 13,
    kAttributeBuildingMaterial = 14,
    kAttributeTexture = 15,
    kAttributeStory = 16,
    kAttributeObject = 17,
};

// Names are matched whole after ASCII lower-casing; anything else gives 0.
KORVEL_API TElementType ElementTypeFromString(const char* name);
KORVEL_API TAttributeType AttributeTypeFromString(const char* name);

// Static texts, never freed; "error" for a value outside the table.
KORVEL_API const char* ElementTypeToString(TElementType type);
KORVEL_API const char* AttributeTypeToString(TAttributeType type);
