#pragma once

#include "host/api/HostExport.h"

#include <json/value.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Plain records that cross between the host and its add-on modules.
namespace kvhost {

// --- Texts ---
// Host strings are UTF-16 (std::u16string); the host's 8-bit texts are UTF-8.
KVHOST_API std::u16string ToHostString(std::string_view utf8);
KVHOST_API std::string ToUtf8(std::u16string_view text);

// --- Guids ---
struct KVHOST_API Guid
{
    std::array<uint8_t, 16> bytes{};

    bool IsNull() const;
    // 36 upper-case hexadecimal digits with hyphens, no braces; empty for the null guid.
    std::string ToText() const;
    // Accepts the text form in either case, with or without braces; the empty
    // text gives the null guid. False (and the null guid) for anything else.
    static bool FromText(std::string_view text, Guid& out);

    friend bool operator==(const Guid& a, const Guid& b) { return a.bytes == b.bytes; }
    friend bool operator!=(const Guid& a, const Guid& b) { return a.bytes != b.bytes; }
    friend bool operator<(const Guid& a, const Guid& b) { return a.bytes < b.bytes; }
};

// A fresh guid: random, or from the deterministic source after SetGuidSeed.
KVHOST_API Guid NewGuid();
// Makes every later NewGuid a fixed sequence for the seed (tests).
KVHOST_API void SetGuidSeed(uint64_t seed);
// Back to random guids.
KVHOST_API void ClearGuidSeed();

// --- Modules ---
// An add-on's identity: the pair that the command channel addresses.
struct ModuleId
{
    uint32_t developer = 0;
    uint32_t local = 0;

    friend bool operator==(const ModuleId& a, const ModuleId& b)
    {
        return a.developer == b.developer && a.local == b.local;
    }
    friend bool operator<(const ModuleId& a, const ModuleId& b)
    {
        return a.developer != b.developer ? a.developer < b.developer : a.local < b.local;
    }
};

// What the environment check returns.
enum AddonType : int32_t
{
    AddonType_DontRegister = 0, // declined: the host goes no further
    AddonType_Normal = 1,       // registered, initialised at start-up
    AddonType_Preload = 2,      // loaded at start-up and kept loaded
};

// The host application kinds of the environment record.
enum ApplicationKind : int32_t
{
    ApplicationKind_Host = 1,   // the host program itself
    ApplicationKind_Viewer = 2, // another application of the same family
};

// Handed to the environment check; the add-on fills its name and description.
struct EnvironmentRecord
{
    int32_t applicationKind = ApplicationKind_Host;
    int32_t hostVersion = 28;
    int32_t hostBuild = 0;
    std::u16string language;         // e.g. u"ENG"
    std::u16string addonName;        // out
    std::u16string addonDescription; // out
};

// --- Project data ---
// The element type codes of the host.
enum ElementType : int32_t
{
    ElementType_None = 0,
    ElementType_Wall = 1,
    ElementType_Column = 2,
    ElementType_Beam = 3,
    ElementType_Window = 4,
    ElementType_Door = 5,
    ElementType_Object = 6,
    ElementType_Lamp = 7,
    ElementType_Slab = 8,
    ElementType_Roof = 9,
    ElementType_Mesh = 10,
    ElementType_LevelDimension = 13,
    ElementType_Zone = 17,
    ElementType_Hotspot = 24,
    ElementType_Camera = 26,
    ElementType_Drawing = 30,
    ElementType_Detail = 32,
    ElementType_CurtainWall = 37,
    ElementType_CurtainWallSegment = 38,
    ElementType_CurtainWallFrame = 39,
    ElementType_Shell = 43,
    ElementType_Skylight = 44,
    ElementType_Morph = 45,
    ElementType_ChangeMarker = 46,
    ElementType_Stair = 47,
    ElementType_Railing = 51,
    ElementType_Opening = 72, // 74 for host version 23; none before 23
};

// The code of the opening type for a host version (0 where it has none).
KVHOST_API int32_t OpeningTypeCode(int32_t hostVersion);
// The type's name as the project file and the console write it ("wall");
// empty for an unknown code. Both use the current host version's codes.
KVHOST_API std::string ElementTypeName(int32_t type);
// 0 for an unknown name.
KVHOST_API int32_t ElementTypeFromName(std::string_view name);

// The attribute kinds of the host.
enum AttributeKind : int32_t
{
    AttributeKind_None = 0,
    AttributeKind_Layer = 1,
    AttributeKind_Linetype = 2,
    AttributeKind_Fill = 3,
    AttributeKind_Composite = 4,
    AttributeKind_Material = 5,
    AttributeKind_LayerCombination = 6,
    AttributeKind_ZoneCategory = 7,
    AttributeKind_Profile = 8,
    AttributeKind_PenTable = 9,
    AttributeKind_BuildingMaterial = 12,
};

KVHOST_API std::string AttributeKindName(int32_t kind);
KVHOST_API int32_t AttributeKindFromName(std::string_view name);

// Data an add-on attaches to an element or an attribute, or stores as module data.
struct UserData
{
    int32_t version = 0;
    int32_t platformSign = 0;
    int32_t flags = 0;
    std::string bytes;

    friend bool operator==(const UserData&, const UserData&) = default;
};

struct ElementHeader
{
    int32_t type = ElementType_None;
    Guid guid;
    int32_t layer = 0; // attribute index of its layer
    int32_t story = 0; // story index
    int32_t flags = 0;
    Guid group;
    int32_t renovation = 0;
};

// One element: its header and the per-type fields.
struct Element
{
    ElementHeader header;
    Json::Value fields{Json::objectValue};
};

struct AttributeHeader
{
    int32_t kind = AttributeKind_None;
    int32_t index = 0; // from 1 within its kind
    int32_t flags = 0;
    Guid guid;
    std::u16string name;
    int64_t modificationTime = 0; // host time: milliseconds since 1970 (UTC)
};

struct Attribute
{
    AttributeHeader header;
    Json::Value fields{Json::objectValue};
};

struct Story
{
    int32_t index = 0;
    std::u16string name;
    double level = 0.0;
};

// --- Application and project ---
struct ApplicationInfo
{
    int32_t kind = ApplicationKind_Host;
    int32_t version = 28;
    int32_t build = 0;
    std::u16string language;
    std::u16string identifier; // the host program's module identifier
};

struct ProjectInfo
{
    bool untitled = true;
    std::u16string location; // the project file, empty when untitled
    std::u16string name;     // the file's name without its folder and extension
};

enum class SpecialFolder : int32_t
{
    Application = 1, // where the host program is
    Preferences = 2, // the host's preferences
    Temporary = 3,   // a folder of the host for temporary files
    AddOnData = 4,   // data that add-ons keep between sessions
    UserDocuments = 5,
};

} // namespace kvhost
