// Fills, surface materials and building materials of a catalogue.
#include "Import/ACAttributeCreator.h"
#include "Import/ACAttributeCreator_Properties.h"

#include "Addon.h"
#include "Catalogue/CMaterialXMLParser.h"
#include "Catalogue/CatalogueRecords.h"
#include "Foundation/KVException.h"
#include "Foundation/LogSite.h"
#include "Foundation/TFormatPackage.h"
#include "UserData/KorvelUserData.h"
#include "UserData/KorvelXMLProperties.h"
#include "host/api/HostApi.h"
#include "host/api/HostErrors.h"

#include <cstdlib>
#include <cstring>

namespace vanteo {

namespace {

// Translates fills, surface materials and building materials into host attributes. Each Create
// method fills a Kind with a cache, a key and callbacks, then leaves naming, creation and reuse to
// the shared Create protocol. The fill callback writes the JSON fields, and the matching Same
// function decides whether an existing attribute can be reused. Surface materials look up
// fillIndices, and building materials look up both fillIndices and materialIndices, so a catalogue
// has to be worked through in that order. Building materials alone have a follow-up here, which
// stores user data and applies properties.
constexpr LogSite kLog("ACAttributeCreator_Materials.cpp");
// The host fill's pattern bytes.
constexpr size_t kPatternBytes = 8;
// Spacings at most this small count as the same.
constexpr double kSpacingTolerance = 0.00002;
// The host texture name fields.
constexpr size_t kFillTextureLength = 256;
constexpr size_t kMaterialTextureLength = 255;
constexpr int kTextureNameFlag = 0x1000;

Json::Value Pair(double x, double y)
{
    Json::Value v(Json::arrayValue);
    v.append(x);
    v.append(y);
    return v;
}

// The order red, green, blue is fixed, because SameMaterial compares the arrays as a whole.
Json::Value Color(const CatalogueColor& c)
{
    Json::Value v(Json::arrayValue);
    v.append(c.red);
    v.append(c.green);
    v.append(c.blue);
    return v;
}

// The length counts UTF-16 units, not UTF-8 bytes, so the cut is made after the conversion.
std::u16string Texture(const std::string& utf8, size_t length)
{
    std::u16string text = kvhost::ToHostString(utf8);
    if (text.size() > length)
        text.resize(length);
    return text;
}

// Only the first 16 digits fit the 8 bytes; a last single digit is ignored.
Json::Value PatternBytes(const std::string& pattern)
{
    Json::Value bytes(Json::arrayValue);
    for (size_t i = 0; i < kPatternBytes; ++i) {
        int value = 0;
        // Asks for both digits of a pair before reading it. "FF00" gives 255 and 0 followed by six
        // zeros, and "FF0" gives 255 followed by seven zeros. The result has eight entries for any
        // input, so patterns can be compared as whole arrays.
        if (2 * i + 1 < pattern.size()) {
            const char pair[3] = {pattern[2 * i], pattern[2 * i + 1], 0};
            value = static_cast<int>(std::strtoul(pair, nullptr, 16));
        }
        bytes.append(value);
    }
    return bytes;
}

// Translates a catalogue number to the host index made in this import. A number without an entry
// passes through unchanged: with 5 mapped to 41, 5 gives 41 and 6 gives 6.
int32_t Mapped(const std::map<int32_t, int32_t>& cache, int32_t key)
{
    auto it = cache.find(key);
    return it == cache.end() ? key : it->second;
}

bool SameSpacing(const Json::Value& a, const Json::Value& b)
{
    const double x = a.asDouble(), y = b.asDouble();
    return x == y || (x <= kSpacingTolerance && y <= kSpacingTolerance);
}

// JSON equality includes the value's type, so integer 1 and real 1.0 differ. A member missing on
// both sides reads as null twice and counts as equal; one missing on a single side differs even
// from 0.
bool SameMembers(const Json::Value& a, const Json::Value& b, std::initializer_list<const char*> members)
{
    for (const char* m : members)
        if (!(a[m] == b[m]))
            return false;
    return true;
}

// Compares the header and common fields first, then only the definitions that belong to the made
// fill's subtype. Subtypes other than 0 and 1 have no definitions to compare.
bool SameFill(const kvhost::Attribute& existing, const kvhost::Attribute& made)
{
    const Json::Value& e = existing.fields;
    const Json::Value& m = made.fields;
    if (existing.header.kind != made.header.kind || existing.header.name != made.header.name ||
        existing.header.flags != made.header.flags)
        return false;
    if (!SameMembers(
            e, m, {"subtype", "pattern", "counts", "angle", "textureStatus", "textureRotation", "c1", "c2", "percent"}))
        return false;
    if (!SameSpacing(e["hSpacing"], m["hSpacing"]) || !SameSpacing(e["vSpacing"], m["vSpacing"]))
        return false;
    // Texture sizes matter only when the made fill has a texture status; without one, differing
    // sizes do not prevent reuse.
    if (m["textureStatus"].asInt() != 0 && !SameMembers(e, m, {"textureXSize", "textureYSize"}))
        return false;
    // The definitions: item by item.
    const int kind = m["subtype"].asInt();
    if (kind == 1)
        return e["symbolLines"] == m["symbolLines"] && e["symbolArcs"] == m["symbolArcs"];
    if (kind != 0)
        return true;
    const Json::Value& el = e["lines"];
    const Json::Value& ml = m["lines"];
    // Equal line counts keep the index in the loop below valid for both lists.
    if (!el.isArray() || el.size() != ml.size())
        return false;
    for (Json::ArrayIndex i = 0; i < ml.size(); ++i) {
        if (!SameMembers(el[i], ml[i], {"distance", "direction", "shift", "offset", "parts"}))
            return false;
        const int parts = ml[i]["parts"].asInt();
        // Each side uses its own start position, so the same parts may lie at different places in
        // the two lists. With two parts starting at 4 in the existing fill and at 2 in the made
        // one, entries 4 and 5 are compared with 2 and 3.
        const int ef = el[i]["first"].asInt(), mf = ml[i]["first"].asInt();
        for (int p = 0; p < parts; ++p) {
            const Json::Value& a = e["parts"][static_cast<Json::ArrayIndex>(ef + p)];
            const Json::Value& b = m["parts"][static_cast<Json::ArrayIndex>(mf + p)];
            // Reading past the end of a constant JSON array gives null, so a parts list that is
            // too short ends here as a difference.
            if (a.isNull() || !(a == b))
                return false;
        }
    }
    return true;
}

// Up to the end of the shorter name; where the new name has a full stop and
// the old one differs, the position does not count.
bool SameTextureName(const std::u16string& existing, const std::u16string& made)
{
    // Only the common length is compared, so "wood" matches "wood.jpg". "wood_jpg" matches it as
    // well, because the made name has the full stop at the differing place. An empty name on
    // either side matches everything.
    const size_t n = std::min({existing.size(), made.size(), kFillTextureLength});
    for (size_t i = 0; i < n; ++i)
        if (existing[i] != made[i] && made[i] != u'.')
            return false;
    return true;
}

// Compares the kind, the name and the rendering fields exactly, and the texture only by its status
// and, loosely, its name. The fill compared is the host index from Mapped, so the outcome depends
// on the fills already made.
bool SameMaterial(const kvhost::Attribute& existing, const kvhost::Attribute& made)
{
    if (existing.header.kind != made.header.kind || existing.header.name != made.header.name)
        return false;
    if (!SameMembers(existing.fields, made.fields,
                     {"ambient", "diffuse", "specular", "transparency", "shine", "transparency_attenuation",
                      "emission_attenuation", "colour", "specular_colour", "emission_colour", "material_kind",
                      "fill_pen", "fill"}))
        return false;
    // The texture's sizes and rotation do not count.
    const Json::Value& e = existing.fields["texture"];
    const Json::Value& m = made.fields["texture"];
    if (!(e["status"] == m["status"]))
        return false;
    return SameTextureName(kvhost::ToHostString(e["name"].asString()), kvhost::ToHostString(m["name"].asString()));
}

// Manufacturer and description are written by the fill callback but not compared, so a difference
// in those two alone still lets the existing attribute be reused.
bool SameBuildingMaterial(const kvhost::Attribute& existing, const kvhost::Attribute& made)
{
    return existing.header.kind == made.header.kind && existing.header.name == made.header.name &&
           SameMembers(existing.fields, made.fields,
                       {"connection_priority", "fill", "fill_pen", "fill_background_pen", "fill_orientation", "surface",
                        "conductivity", "density", "heat_capacity", "embodied_energy", "embodied_carbon",
                        "show_uncut_lines", "no_collision"});
}

// Keeps the low 16 bits without any range check: 70000 becomes 4464.
int16_t Short(int value) { return static_cast<int16_t>(value); }

} // namespace

// Records the new index under the fill's own number, which is what surface and building materials
// later look up. The callback refers to the caller's record, so that record must live until Create
// returns.
int32_t ACAttributeCreator::CreateFill(const FillStruct& fill, std::wstring& name, int attempt)
{
    Kind kind;
    kind.function = "ACAttributeCreator::CreateFill";
    kind.nameLine = "CreateFill wchar name: {0}\n";
    kind.successLine = "AttributeCreator: Fill {0} successfully created\n";
    kind.errorLine = "AttributeCreator Error: fill {0} failed to create with {1}\n";
    kind.type = kvhost::AttributeKind_Fill;
    kind.headerIndex = Short(fill.index);
    kind.cache = &fillIndices;
    kind.key = Short(fill.index);
    kind.catalogueName = fill.name;
    kind.reusedResult = kvhost::APIERR_ATTREXIST;
    kind.fill = [&fill](kvhost::Attribute& a) -> int32_t {
        Json::Value& f = a.fields;
        a.header.flags = fill.usage;
        f["percent"] = fill.percent;
        // The reader's kind tells which data came last; a fill without items is kind 2.
        int subtype = 2;
        // Kind 0 forces line data even when symbol items are present. For any other kind symbol
        // items win over lines, so a fill with lines only still becomes subtype 0.
        if (fill.kind == 0)
            subtype = 0;
        else if (!fill.symbolItems.empty())
            subtype = 1;
        else if (!fill.lines.empty())
            subtype = 0;
        f["pattern"] = PatternBytes(fill.pattern);
        Json::Value counts(Json::arrayValue);
        int32_t first = 0, second = 0, arcs = 0;
        // All four lists are set even though one subtype fills at most two of them. SameFill can
        // then rely on the made fill having arrays, empty or not.
        f["lines"] = Json::arrayValue;
        f["parts"] = Json::arrayValue;
        f["symbolLines"] = Json::arrayValue;
        f["symbolArcs"] = Json::arrayValue;
        if (subtype == 1) {
            for (const auto& item : fill.symbolItems) {
                Json::Value v(Json::arrayValue);
                v.append(item->begin.x);
                v.append(item->begin.y);
                // A line takes four numbers: begin and end. Any other item is stored as an arc
                // with five: begin, origin and angle. The two go to separate lists, so their order
                // relative to each other is not kept.
                if (item->kind == SymbolFillItem::Line) {
                    v.append(item->end.x);
                    v.append(item->end.y);
                    f["symbolLines"].append(v);
                    ++first;
                } else {
                    v.append(item->origin.x);
                    v.append(item->origin.y);
                    v.append(item->angle);
                    f["symbolArcs"].append(v);
                    ++arcs;
                }
            }
        } else if (subtype == 0) {
            int32_t position = 0;
            for (const FillLineStruct& line : fill.lines) {
                Json::Value l;
                l["distance"] = line.frequency;
                l["direction"] = line.angle;
                l["shift"] = line.offsetLine;
                l["offset"] = Pair(line.offset.x, line.offset.y);
                l["parts"] = static_cast<int32_t>(line.partLengths.size());
                // All lines share one flat parts list, and this is where the line's own stretch
                // begins. Lines with 2, 3 and 1 parts get the starts 0, 2 and 5.
                l["first"] = position;
                position += static_cast<int32_t>(line.partLengths.size());
                for (double d : line.partLengths)
                    f["parts"].append(d);
                f["lines"].append(l);
                ++first;
            }
        }
        // The order of the four counts is fixed: lines, two zeros, arcs. Three symbol lines and
        // two arcs give 3, 0, 0, 2; a line fill with four lines gives 4, 0, 0, 0.
        counts.append(first);
        counts.append(second);
        counts.append(0);
        counts.append(arcs);
        f["counts"] = counts;
        f["subtype"] = subtype;
        f["hSpacing"] = fill.xSpacing;
        f["vSpacing"] = fill.ySpacing;
        f["angle"] = fill.angle;
        f["textureStatus"] = Short(fill.textureStatus);
        f["textureXSize"] = fill.textureXSize;
        f["textureYSize"] = fill.textureYSize;
        f["textureRotation"] = fill.textureRotation;
        f["c1"] = Pair(fill.vector1.x, fill.vector1.y);
        f["c2"] = Pair(fill.vector2.x, fill.vector2.y);
        f["textureName"] =
            fill.textureName.empty() ? std::string() : kvhost::ToUtf8(Texture(fill.textureName, kFillTextureLength));
        return 0;
    };
    kind.equal = SameFill;
    return Create(kind, name, attempt);
}

// Fills must be created first, since the material's fill number is translated through fillIndices.
// An identical existing material answers APIERR_ATTREXIST, which callers have to tell apart from a
// failure.
int32_t ACAttributeCreator::CreateSurfaceMaterial(const MaterialStruct& material, std::wstring& name, int attempt)
{
    Kind kind;
    kind.function = "ACAttributeCreator::CreateSurfaceMaterial";
    kind.nameLine = "CreateSurfaceMaterial wchar name: {0}\n";
    kind.successLine = "AttributeCreator: Material {0} successfully created\n";
    kind.errorLine = "AttributeCreator Error: Material {0} failed to create with {1}\n";
    kind.type = kvhost::AttributeKind_Material;
    kind.headerIndex = material.index;
    kind.cache = &materialIndices;
    kind.key = material.index;
    kind.catalogueName = material.name;
    kind.folder = true;
    kind.category = material.category;
    kind.reusedResult = kvhost::APIERR_ATTREXIST;
    kind.fill = [this, &material](kvhost::Attribute& a) -> int32_t {
        Json::Value& f = a.fields;
        const MaterialRenderingStruct& r = material.rendering;
        f["material_kind"] = 0;
        f["ambient"] = Short(r.ambientReflection);
        f["diffuse"] = Short(r.diffuseReflection);
        f["specular"] = Short(r.specularReflection);
        f["transparency"] = Short(r.transparency);
        f["shine"] = Short(r.shine);
        f["transparency_attenuation"] = Short(r.transparencyAttenuation);
        f["emission_attenuation"] = Short(r.emissionAttenuation);
        f["colour"] = Color(r.surfaceColor);
        f["specular_colour"] = Color(r.specularColor);
        f["emission_colour"] = Color(r.emissionColor);
        // Without an entry in the cache the catalogue's own number goes to the host as the fill
        // index.
        f["fill"] = Mapped(fillIndices, material.fill);
        f["fill_pen"] = Short(material.fillColor);
        Json::Value& texture = f["texture"];
        texture["status"] = Short(material.textStatus);
        // The name is passed on only when the status has the flag bit. A status of 0x1003 keeps
        // it, while 0x0003 writes an empty name even if the record holds a location.
        texture["name"] = (material.textStatus & kTextureNameFlag) != 0
                              ? kvhost::ToUtf8(Texture(material.textureLocation, kMaterialTextureLength))
                              : std::string();
        texture["x_size"] = material.textureXSize;
        texture["y_size"] = material.textureYSize;
        texture["rotation"] = material.textureRotation;
        return 0;
    };
    kind.equal = SameMaterial;
    return Create(kind, name, attempt);
}

// Needs the fills and surface materials in their caches before it runs, because both references
// are translated while the fields are filled.
int32_t ACAttributeCreator::CreateBuildingMaterial(const BuildingMaterialStruct& material, std::wstring& name,
                                                   int attempt)
{
    Kind kind;
    kind.function = "ACAttributeCreator::CreateBuildingMaterial";
    kind.successLine = "AttributeCreator: BuildingMaterial {0} successfully created\n";
    kind.errorLine = "AttributeCreator Error: BuildingMaterial {0} failed to create with {1}\n";
    kind.type = kvhost::AttributeKind_BuildingMaterial;
    kind.modify = material.replaceId != 0;
    // A replacing record addresses the host attribute by replaceId but is cached under its
    // catalogue number. With index 12 and replaceId 57 the header gets 57 and the key stays 12, so
    // composites naming 12 still find their material.
    kind.headerIndex = Short(kind.modify ? material.replaceId : material.index);
    kind.cache = &buildingMaterialIndices;
    kind.key = material.index;
    kind.catalogueName = material.name;
    kind.folder = true;
    kind.category = material.category;
    kind.reusedResult = kvhost::APIERR_ATTREXIST;
    kind.fill = [this, &material](kvhost::Attribute& a) -> int32_t {
        Json::Value& f = a.fields;
        f["connection_priority"] = material.connectionPriority;
        f["fill"] = Short(Mapped(fillIndices, material.cutFill));
        f["fill_pen"] = Short(material.cutFillPen);
        f["fill_background_pen"] = Short(material.cutFillBackgroundPen);
        f["surface"] = Short(Mapped(materialIndices, material.cutMaterial));
        // An unknown orientation is logged but does not stop the creation; the value stays 0, the
        // same as for the project origin.
        int orientation = 0;
        if (material.cutFillOrientation == "BuildingMaterialProjectOrigin")
            orientation = 0;
        else if (material.cutFillOrientation == "BuildingMaterialElementOrigin")
            orientation = 1;
        else if (material.cutFillOrientation == "BuildingMaterialFitToSkin")
            orientation = 2;
        else
            kLog.Error(
                __LINE__, "ACAttributeCreator::CreateBuildingMaterial",
                TFormatPackage("AttributeCreator Error: BuildingMaterial {0} has an unknown CutFillOrientation {1}\n",
                               material.name.c_str(), material.cutFillOrientation.c_str()));
        f["fill_orientation"] = orientation;
        f["conductivity"] = material.thermalConductivity;
        f["density"] = material.density;
        f["heat_capacity"] = material.heatCapacity;
        f["embodied_energy"] = material.embodiedEnergy;
        f["embodied_carbon"] = material.embodiedCarbon;
        f["manufacturer"] = material.manufacturer;
        f["description"] = material.description;
        f["show_uncut_lines"] = material.showUncutLines != 0;
        // The host field is the negation of the catalogue's: a collisionDetection of 0 sets
        // no_collision, and any other value clears it.
        f["no_collision"] = material.collisionDetection == 0;
        return 0;
    };
    kind.equal = SameBuildingMaterial;
    kind.followUp = [this, &material](const kvhost::Attribute& a, bool reused) {
        // The protocol hands over a constant record, while the method called next takes a
        // changeable one, so it works on a copy.
        kvhost::Attribute record = a;
        SetBuildingMaterialAdditionalAttributes(record, material, !reused);
    };
    return Create(kind, name, attempt);
}

// Stores the catalogue data with the attribute and then applies its properties. The answer is the
// code of reading or writing the user data; the property session does not affect it.
int32_t ACAttributeCreator::SetBuildingMaterialAdditionalAttributes(kvhost::Attribute& attribute,
                                                                    const BuildingMaterialStruct& material, bool isNew)
{
    const int32_t type = attribute.header.kind;
    const int32_t index = attribute.header.index;
    KorvelUserData data;
    int32_t result = 0;
    // A reused attribute may already carry user data, so that is read first and updated. A new one
    // starts from an empty record.
    if (!isNew)
        result = ReadAttributeUserData(type, index, data);
    // Having no user data yet is a normal state for a reused attribute and is treated like an
    // empty record. Any other read error skips the update, so stored data that could not be read
    // is not overwritten, and that error is returned.
    if (isNew || result == 0 || result == kvhost::APIERR_NOUSERDATA) {
        CMaterialXMLParser::SetPropertiesUserData(material, data);
        KorvelXMLProperties properties = data.GetProperties();
        properties.SetUniquePropertyValue("guid", material.korvel_id);
        properties.SetUniquePropertyValue("version", material.version);
        properties.ClearUniqueProperty("checked_version");
        // Replaces the code of the read, so APIERR_NOUSERDATA does not reach the caller once the
        // write has run.
        result = WriteAttributeUserData(type, index, data);
    }
    // An import that runs in one undoable command takes the properties into it.
    RunUndoableSession(
        L"Set properties", [&]() { return ApplyBuildingMaterialProperties(data, attribute); },
        "ACAttributeCreator::SetBuildingMaterialAdditionalAttributes", true);
    return result;
}

} // namespace vanteo
