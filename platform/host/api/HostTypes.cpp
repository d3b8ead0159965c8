/*
 * Converts between the host's in-memory values and the text that stands for them: UTF-16 and UTF-8
 * strings, guids and hexadecimal, type codes and names. The name lookups scan constant tables, so
 * one row serves both directions. The opening type stays outside the tables because its code
 * depends on the current host version, which both element lookups read from the control settings.
 * New guids draw on one of two generator states, seeded or random, and a single mutex guards both
 * and the switch between them.
 */
#include "host/api/Cities.h" // --- cities ---
#include "host/api/HostControl.h"

#include <utf8.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <random>

namespace kvhost {

std::u16string ToHostString(std::string_view utf8)
{
    std::u16string out;
    try {
        utf8::utf8to16(utf8.begin(), utf8.end(), std::back_inserter(out));
    } catch (const utf8::exception&) {
        // Invalid input: keep what is valid, a replacement character for the rest.
        std::string fixed;
        utf8::replace_invalid(utf8.begin(), utf8.end(), std::back_inserter(fixed));
        // The failed pass may already have appended the text before the bad byte; without this it
        // would appear twice.
        out.clear();
        utf8::utf8to16(fixed.begin(), fixed.end(), std::back_inserter(out));
    }
    return out;
}

std::string ToUtf8(std::u16string_view text)
{
    std::string out;
    // Lone surrogates become U+FFFD rather than failing the whole text.
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        // The length test has to come before text[i + 1] is read. A high surrogate at the very end
        // fails it and falls to the next branch.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            // The extra ++i then skips the low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        utf8::append(static_cast<char32_t>(cp), std::back_inserter(out));
    }
    return out;
}

bool Guid::IsNull() const
{
    for (uint8_t b : bytes)
        if (b)
            return false;
    return true;
}

std::string Guid::ToText() const
{
    // FromText reads the empty text back as the null guid, so the round trip holds.
    if (IsNull())
        return {};
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < 16; ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10, which groups the digits 8-4-4-4-12.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xF]);
    }
    return out;
}

bool Guid::FromText(std::string_view text, Guid& out)
{
    // Cleared first, so that each early return leaves the null guid; the parsed bytes go to a
    // local and reach out only once the whole text has passed.
    out = Guid{};
    if (text.empty())
        return true;
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36)
        return false;
    Guid g;
    size_t b = 0;
    for (size_t i = 0; i < 36;) {
        // The digit groups between these positions all have an even length, so reading digits in
        // pairs never straddles a hyphen, and text[i + 1] stays inside the 36 characters.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return false;
            ++i;
            continue;
        }
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        };
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // The first digit is the high half: "4F" gives 4 << 4 | 15 = 0x4F.
        g.bytes[b++] = static_cast<uint8_t>(hi << 4 | lo);
        i += 2;
    }
    out = g;
    return true;
}

namespace {

std::mutex& GuidLock()
{
    static std::mutex m;
    return m;
}
// An empty optional means random guids; a value is the running state of the seeded sequence.
// Access it only with GuidLock held.
std::optional<uint64_t>& GuidState()
{
    static std::optional<uint64_t> s;
    return s;
}

// Advances x in place and returns a scrambled copy of it, so the caller's state must persist
// between calls. The arithmetic is meant to wrap at 64 bits.
uint64_t SplitMix(uint64_t& x)
{
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

Guid NewGuid()
{
    Guid g;
    std::lock_guard<std::mutex> hold(GuidLock());
    uint64_t a, b;
    // Each guid takes two steps of the generator, so the nth guid after seeding depends on the
    // seed and n alone.
    if (GuidState()) {
        a = SplitMix(*GuidState());
        b = SplitMix(*GuidState());
    } else {
        // Seeded once from the system's randomness, not four reads per guid.
        static uint64_t state = [] {
            // Runs at the first unseeded call only. The state outlives a seeded spell: after
            // ClearGuidSeed the random sequence carries on where it stopped.
            std::random_device device;
            return (uint64_t(device()) << 32) ^ device();
        }();
        a = SplitMix(state);
        b = SplitMix(state);
    }
    for (int i = 0; i < 8; ++i) {
        // Most significant byte first, so the text form shows the digits of a and then those of b,
        // apart from the bits fixed below.
        g.bytes[i] = static_cast<uint8_t>(a >> (56 - 8 * i));
        g.bytes[8 + i] = static_cast<uint8_t>(b >> (56 - 8 * i));
    }
    // These two lines must follow the loop, which would overwrite them. They make the 13th digit
    // of the text a 4 and the 17th one of 8, 9, A or B; a new guid can therefore never be the null
    // one.
    g.bytes[6] = static_cast<uint8_t>((g.bytes[6] & 0x0F) | 0x40); // version 4
    g.bytes[8] = static_cast<uint8_t>((g.bytes[8] & 0x3F) | 0x80); // variant
    return g;
}

void SetGuidSeed(uint64_t seed)
{
    std::lock_guard<std::mutex> hold(GuidLock());
    // Seeding again with the same value restarts the same sequence.
    GuidState() = seed;
}

void ClearGuidSeed()
{
    std::lock_guard<std::mutex> hold(GuidLock());
    GuidState().reset();
}

namespace {

struct TypeName
{
    int32_t code;
    const char* name;
};

// Names are matched exactly, case included, and the first matching row wins, so codes and names
// must each stay unique here.
constexpr TypeName kElementTypes[] = {
    {ElementType_Wall, "wall"},
    {ElementType_Column, "column"},
    {ElementType_Beam, "beam"},
    {ElementType_Window, "window"},
    {ElementType_Door, "door"},
    {ElementType_Object, "object"},
    {ElementType_Lamp, "lamp"},
    {ElementType_Slab, "slab"},
    {ElementType_Roof, "roof"},
    {ElementType_Mesh, "mesh"},
    {ElementType_Zone, "zone"},
    {ElementType_CurtainWall, "curtain_wall"},
    {ElementType_Shell, "shell"},
    {ElementType_Skylight, "skylight"},
    {ElementType_Morph, "morph"},
    {ElementType_Stair, "stair"},
    {ElementType_Railing, "railing"},
    // --- import ---
    {19, "line"},
    {20, "polyline"},
    {21, "arc"},
    {22, "circle"},
    // --- hatch ---
    {18, "hatch"},
    // --- texts ---
    {11, "dimension"},
    {12, "radial_dimension"},
    {14, "angular_dimension"},
    {15, "text"},
    {16, "label"},
    {31, "picture"},
    // --- followers ---
    {ElementType_LevelDimension, "level_dimension"},
    {ElementType_Hotspot, "hotspot"},
    {ElementType_Camera, "camera"},
    {ElementType_Drawing, "drawing"},
    {ElementType_Detail, "detail"},
    {ElementType_CurtainWallSegment, "curtain_wall_segment"},
    {ElementType_CurtainWallFrame, "curtain_wall_frame"},
    {ElementType_ChangeMarker, "change_marker"},
};

// Looked up separately from the element types, so "line" can stand for a linetype here and for a
// drawn line there.
constexpr TypeName kAttributeKinds[] = {
    {AttributeKind_Layer, "layer"},
    {AttributeKind_Linetype, "line"},
    {AttributeKind_Fill, "fill"},
    {AttributeKind_Composite, "composite"},
    {AttributeKind_Material, "surface_material"},
    {AttributeKind_LayerCombination, "layer_combination"},
    {AttributeKind_ZoneCategory, "zone_category"},
    {AttributeKind_Profile, "profile"},
    {AttributeKind_PenTable, "pen_table"},
    {AttributeKind_BuildingMaterial, "building_material"},
    // city: known at every version so project files keep them; offered by
    // the host in versions 21 to 25 only (Cities.cpp)
    {AttributeKind_City, "city"},
};

} // namespace

int32_t OpeningTypeCode(int32_t hostVersion)
{
    if (hostVersion >= 24)
        return 72;
    if (hostVersion == 23)
        return 74;
    return 0;
}

std::string ElementTypeName(int32_t type)
{
    // Before version 23 the opening code is 0; without the first test, type 0 would then be named
    // "opening".
    if (type != 0 && type == OpeningTypeCode(control::GetSettings().hostVersion))
        return "opening";
    for (const auto& t : kElementTypes)
        if (t.code == type)
            return t.name;
    return {};
}

int32_t ElementTypeFromName(std::string_view name)
{
    // Before version 23 this returns 0, the same result as for an unknown name.
    if (name == "opening")
        return OpeningTypeCode(control::GetSettings().hostVersion);
    for (const auto& t : kElementTypes)
        if (name == t.name)
            return t.code;
    return 0;
}

std::string AttributeKindName(int32_t kind)
{
    for (const auto& t : kAttributeKinds)
        if (t.code == kind)
            return t.name;
    return {};
}

int32_t AttributeKindFromName(std::string_view name)
{
    for (const auto& t : kAttributeKinds)
        if (name == t.name)
            return t.code;
    return 0;
}

} // namespace kvhost
