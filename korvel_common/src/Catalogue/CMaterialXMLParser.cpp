/*
 * Turns a material catalogue in XML into plain records for fills, surface materials, building
 * materials, composites and profiles. Both Parse overloads clear hasData_ and hand a document to
 * Read, which walks the tree once, sorts the matching elements by kind and passes them to one
 * reader function per kind. The readers loop over child elements, pick a field by the hash of the
 * tag name and convert the text with the small helpers at the top. Results collect in member
 * lists, and hasData_ says whether there are any. The C functions at the end wrap the class behind
 * a handle and turn exceptions into return values.
 */
#include "Catalogue/CMaterialXMLParser.h"

#include "Catalogue/CatalogueNames.h"
#include "Documents/CACDocument.h"
#include "Documents/CDocumentXMLParser.h"
#include "Elements/RecordJson.h"
#include "Foundation/MKVProgressListener.h"
#include "Utils/CUtils.h"

#include <tinyxml.h>

#include <cstring>

using RecordJson::operator""_key;

using CatalogueNames::Hash;
using CatalogueNames::HashOf;

namespace {

std::string Text(const TiXmlElement* element) { return CXMLParser::GetNodeTextValue(element, nullptr); }

// Tells a leaf with text from an element that holds structure. Only the first child is tested, so
// an element that opens with a nested element or an XML comment counts as having no text.
// AddFreeAttribute depends on this.
bool HasText(const TiXmlElement* element)
{
    const TiXmlNode* first = element->FirstChild();
    return first != nullptr && first->Type() == TiXmlNode::TINYXML_TEXT;
}

// Base for the integer helpers below. The number is read at 64 bits first, so narrowing is decided
// in Int and Int16 and not by the text conversion.
int64_t Long(const TiXmlElement* element) { return CUtils::ToLongLong(Text(element).c_str(), 10, 0); }

// Keeps the low 32 bits instead of clamping: 4294967295 reads as -1. Going through the unsigned
// type makes the wrap explicit.
int Int(const TiXmlElement* element) { return static_cast<int32_t>(static_cast<uint32_t>(Long(element))); }

// Keeps the low 16 bits, so 65535 reads as -1 and 40000 as -25536. A value written as unsigned
// 16-bit therefore comes back as its signed counterpart.
int16_t Int16(const TiXmlElement* element) { return static_cast<int16_t>(static_cast<uint16_t>(Long(element))); }

double Real(const TiXmlElement* element) { return CUtils::ToDouble(Text(element).c_str(), false, 0.0); }

// Plain substring test, used on flag lists. The order of the words and the separators between them
// do not matter, but case does.
bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// Writes into an existing point: a coordinate without a child element keeps the value it had, and
// a repeated one takes the last value.
void ReadPoint(const TiXmlElement* element, CataloguePoint& point)
{
    for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
        if (std::strcmp(c->Value(), "X") == 0)
            point.x = Real(c);
        else if (std::strcmp(c->Value(), "Y") == 0)
            point.y = Real(c);
    }
}

// Children "Red", "Green" and "Blue", each 0..65535.
void ReadColor(const TiXmlElement* element, CatalogueColor& color)
{
    for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
        // Tag names are matched by hash so that they can be switch labels. Hash has to work at
        // compile time and give the same result as HashOf at run time. Two labels of one switch
        // with equal hashes would be rejected as duplicate cases.
        switch (HashOf(c->Value())) {
        // Scales to 0..1, the range MaterialStruct::ToJson multiplies by 255 again: 65535 becomes
        // 1.0 and ends as 255.
        case Hash("Red"): color.red = double(Long(c)) / 65535.0; break;
        case Hash("Green"): color.green = double(Long(c)) / 65535.0; break;
        case Hash("Blue"): color.blue = double(Long(c)) / 65535.0; break;
        default: break;
        }
    }
}

// "(r,g,b)" with 0..255 each; a part that does not read is 0.
CatalogueColor ParseColorRGB(const std::string& text)
{
    CatalogueColor color;
    size_t start = text.find('(');
    // Without an opening bracket the first part starts at position 0, so "255,128,0" is split like
    // "(255,128,0)".
    start = start == std::string::npos ? 0 : start + 1;
    const size_t firstComma = text.find(',', start);
    // For "(255,128,0)" start is 1 and firstComma is 4, which gives "255". secondComma is then 8,
    // giving "128", and the closing bracket at 10 ends the third part, "0".
    const std::string first =
        text.substr(start, firstComma == std::string::npos ? std::string::npos : firstComma - start);
    std::string second;
    std::string third;
    // Parts after a missing comma stay empty strings and go through the same conversion as the
    // others, so "(10" yields only a red share.
    if (firstComma != std::string::npos) {
        const size_t secondComma = text.find(',', firstComma + 1);
        second = text.substr(firstComma + 1,
                             secondComma == std::string::npos ? std::string::npos : secondComma - firstComma - 1);
        if (secondComma != std::string::npos) {
            const size_t close = text.find(')', secondComma + 1);
            third =
                text.substr(secondComma + 1, close == std::string::npos ? std::string::npos : close - secondComma - 1);
        }
    }
    // Dividing by 255.0 brings the parts to the same 0..1 scale as ReadColor, though the source
    // range differs: 255 here and 65535 there both mean 1.0.
    color.red = double(CUtils::ToLongLong(first.c_str(), 10, 0)) / 255.0;
    color.green = double(CUtils::ToLongLong(second.c_str(), 10, 0)) / 255.0;
    color.blue = double(CUtils::ToLongLong(third.c_str(), 10, 0)) / 255.0;
    return color;
}

// The default stands in only for a missing attribute. One that is present but empty returns an
// empty string.
std::string AttributeIgnoringCase(const TiXmlElement* element, const char* name, const std::string& def)
{
    const TiXmlAttribute* a = CXMLParser::GetNamedAttribute(element, name, true);
    return a != nullptr ? std::string(a->Value()) : def;
}

// The catalogue identifier: "dozazeVU", else "RefID", both matched ignoring
// case among child nodes of any kind.
std::string CatalogueIdentifier(const TiXmlElement* element, bool refIdToo)
{
    // The child lookup takes a non-const node, hence the cast. This function itself changes
    // nothing in the tree.
    TiXmlNode& node = const_cast<TiXmlElement&>(*element);
    // The first tag wins as soon as the node exists, even if its text is empty; RefID is not
    // consulted then.
    if (TiXmlNode* id = CXMLParser::FindChildByTagName(node, "dozazeVU", true))
        return CXMLParser::GetNodeTextValue(id, nullptr);
    // Building materials ask for this fallback, composites do not.
    if (refIdToo) {
        if (TiXmlNode* id = CXMLParser::FindChildByTagName(node, "RefID", true))
            return CXMLParser::GetNodeTextValue(id, nullptr);
    }
    return {};
}

// Builds one composite layer from a "Skin" element. Unknown children are ignored, and fields
// without a child keep the defaults of LayerStruct.
LayerStruct ReadLayer(const TiXmlElement* element)
{
    LayerStruct layer;
    for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
        switch (HashOf(c->Value())) {
        case Hash("BuildingMaterialIndex"): layer.buildingMaterialIndex = Int16(c); break;
        case Hash("EndFacePen"): layer.endFacePen = Int16(c); break;
        case Hash("FillThickness"): layer.thickness = static_cast<float>(Real(c)); break;
        case Hash("FlagBits"): {
            const std::string text = Text(c);
            int flags = 0;
            if (Contains(text, "SkinIsFinish"))
                flags += 32;
            if (Contains(text, "SkinIsCore"))
                flags += 2;
            // The bits add up, so a text naming both words gives 32 + 2 = 34. A text with neither
            // gives 0, which also replaces the default.
            layer.skinFlags = static_cast<int16_t>(flags);
            break;
        }
        case Hash("AllpTrade"): layer.allplanTradeId = Int(c); break;
        case Hash("AllpUnit"): layer.allplanUnitId = Int(c); break;
        case Hash("AllpLayer"): layer.allplanLayerId = Int(c); break;
        default: break;
        }
    }
    return layer;
}

LineLayerStruct ReadLineLayer(const TiXmlElement* element)
{
    LineLayerStruct line;
    for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
        switch (HashOf(c->Value())) {
        case Hash("LineType"): line.lineType = Int16(c); break;
        case Hash("Pen"): line.pen = Int16(c); break;
        default: break;
        }
    }
    return line;
}

} // namespace

// --- Records ---

ProfileStruct::ProfileStruct() = default;

// The record owns its drawing through a raw pointer. ReadProfile relies on this: a rejected
// profile, or one abandoned by an exception, frees its document here.
ProfileStruct::~ProfileStruct() { delete drawing; }

// Takes over the drawing along with the other fields. Being noexcept, it lets a growing vector
// move its records without losing its exception guarantee.
ProfileStruct::ProfileStruct(ProfileStruct&& other) noexcept
    : name(std::move(other.name)), index(other.index), profileFlag(other.profileFlag), useFlag1(other.useFlag1),
      useFlag2(other.useFlag2), useFlag3(other.useFlag3), drawingAttributes(std::move(other.drawingAttributes)),
      drawing(other.drawing)
{
    // Without this both records would delete the same document.
    other.drawing = nullptr;
}

ProfileStruct& ProfileStruct::operator=(ProfileStruct&& other) noexcept
{
    // On self-assignment the delete below would destroy the very drawing that is then kept.
    if (this != &other) {
        // The old drawing has to go before the pointer is overwritten, since nothing else here
        // would free it.
        delete drawing;
        name = std::move(other.name);
        index = other.index;
        profileFlag = other.profileFlag;
        useFlag1 = other.useFlag1;
        useFlag2 = other.useFlag2;
        useFlag3 = other.useFlag3;
        drawingAttributes = std::move(other.drawingAttributes);
        drawing = other.drawing;
        other.drawing = nullptr;
    }
    return *this;
}

// Writes the material as JSON and scales the raw catalogue numbers to fractions on the way. The
// keys are added to whatever object the caller passes in.
void MaterialStruct::ToJson(Json::Value& out) const
{
    // Index 0 counts as not set, so the id key is left out instead of being written as 0.
    if (index != 0)
        out["id"_key] = int(index);
    Json::Value& texture = out["texture"_key];
    texture["x_size"_key] = textureXSize;
    texture["y_size"_key] = textureYSize;
    texture["rotation"_key] = textureRotation;
    // The texture carries the material's own name. The location next to it comes from the child
    // element "Name", not from the attribute of that name.
    texture["name"_key] = name;
    texture["location"_key] = textureLocation;
    texture["fill_color_id"_key] = fillColor;
    texture["fill"_key] = int(fill);

    auto colour = [](const CatalogueColor& c) {
        Json::Value v(Json::objectValue);
        // The conversion to int cuts off the fraction: a share of 0.5 gives 127.5 and is written
        // as 127.
        v["r"_key] = int(c.red * 255);
        v["g"_key] = int(c.green * 255);
        v["b"_key] = int(c.blue * 255);
        return v;
    };
    // The position in this table is the type number from the catalogue, so the order is fixed. A
    // new entry also needs the upper bound 7 in the check below raised.
    static const char* const kTypes[] = {"general", "simple", "matte",   "metal",
                                         "plastic", "glass",  "glowing", "constant"};
    const MaterialRenderingStruct& r = rendering;
    // Each quantity has its own full scale: 100 for the reflections and transparency, 10000 for
    // shine, 400 and 65535 for the two attenuations. The double divisors keep the fraction, so 37
    // becomes 0.37 and a shine of 5000 becomes 0.5.
    out["ambient_reflection"_key] = r.ambientReflection / 100.0;
    out["diffuse_reflection"_key] = r.diffuseReflection / 100.0;
    out["emission_attenuation"_key] = r.emissionAttenuation / 65535.0;
    out["emission_color"_key] = colour(r.emissionColor);
    out["surface_color"_key] = colour(r.surfaceColor);
    out["specular_color"_key] = colour(r.specularColor);
    // StaticString makes the JSON value keep the pointer without copying the text, which works
    // because the literals live as long as the program. Types outside 0..7, negative ones
    // included, get the fallback string.
    out["material_type"_key] = Json::StaticString((r.type >= 0 && r.type <= 7) ? kTypes[r.type] : "unkwnown");
    out["shine"_key] = r.shine / 10000.0;
    out["specular_reflection"_key] = r.specularReflection / 100.0;
    out["transparency_attenuation"_key] = r.transparencyAttenuation / 400.0;
    out["transparency"_key] = r.transparency / 100.0;
}

// --- Reader ---

CMaterialXMLParser::CMaterialXMLParser() = default;

// Empties the lists in a fixed order. Profiles go last, and their drawings are deleted with them.
CMaterialXMLParser::~CMaterialXMLParser()
{
    fills_.clear();
    materials_.clear();
    buildingMaterials_.clear();
    composites_.clear();
    profiles_.clear();
}

// Serialises a subtree without indentation or line breaks, so that fragments can be appended to
// one another in the records' text fields. A null node gives an empty string.
std::string CMaterialXMLParser::PrintCompact(const TiXmlNode* node)
{
    if (node == nullptr)
        return {};
    TiXmlPrinter printer;
    printer.SetIndent("");
    printer.SetLineBreak("");
    node->Accept(&printer);
    return printer.Str();
}

// Keeps a child that has no field of its own as a named value, so that catalogue data is not lost.
// The tag becomes the name and the text the value: an element "Fire" with the text "F90" is stored
// as Fire = F90.
void CMaterialXMLParser::AddFreeAttribute(const TiXmlElement* element, std::vector<FreeAttributeValue>& values)
{
    // Elements that hold structure instead of text are dropped here, as they have no single value
    // to store.
    if (!HasText(element))
        return;
    FreeAttributeValue value;
    value.name = CUtils::StringUTF8ToWstring(element->Value());
    value.type = 2;
    const char* guid = element->Attribute("Guid");
    // A missing Guid arrives as a null pointer, from which a string must not be built.
    value.guid = guid != nullptr ? guid : "";
    value.archicadId = "-1";
    value.allplanId = "-1";
    value.value = CUtils::StringUTF8ToWstring(Text(element));
    values.push_back(std::move(value));
}

TiXmlDocument* CMaterialXMLParser::Parse(const std::wstring& path, MKVProgressListener& listener)
{
    // Reset before loading, so that a load that fails or throws leaves the flag false instead of
    // keeping the answer of an earlier call.
    hasData_ = false;
    return Read(CXMLParser::Parse(path), listener);
}

// Same path for a document the caller has already loaded. Its ownership goes to Adopt, and the
// caller's pointer is empty afterwards.
TiXmlDocument* CMaterialXMLParser::Parse(std::unique_ptr<TiXmlDocument> loaded, MKVProgressListener& listener)
{
    hasData_ = false;
    return Read(Adopt(std::move(loaded)), listener);
}

// Fills the five lists from the document and returns the same pointer. A null document is passed
// straight back with hasData_ still false, which lets the overloads chain the load without a check
// of their own.
TiXmlDocument* CMaterialXMLParser::Read(TiXmlDocument* document, MKVProgressListener& listener)
{
    if (document == nullptr)
        return nullptr;

    // One walk gathers the elements of all five kinds, each in document
    // order, as five FindNodesByTagName walks would.
    enum
    {
        kFill,
        kMaterial,
        kBuildingMaterial,
        kComposite,
        kProfile,
        // Serves as the array size, so new kinds belong above it.
        kKinds
    };
    // Holds plain pointers into the tree. The document has to stay alive and keep these nodes
    // until the last loop below has run.
    std::vector<TiXmlElement*> found[kKinds];
    // The walk covers the whole tree, so entries are found at any depth. Tag names must match
    // exactly, including case.
    for (TiXmlNode* current = document; current != nullptr; current = NextInTree(current, document)) {
        if (TiXmlElement* e = current->ToElement()) {
            const std::string& name = e->ValueStr();
            if (name == "Fill")
                found[kFill].push_back(e);
            else if (name == "Material")
                found[kMaterial].push_back(e);
            else if (name == "BuildingMaterial")
                found[kBuildingMaterial].push_back(e);
            else if (name == "CompositeWall")
                found[kComposite].push_back(e);
            else if (name == "Profile")
                found[kProfile].push_back(e);
        }
    }

    for (TiXmlElement* e : found[kFill])
        fills_.push_back(ReadFill(e));
    for (TiXmlElement* e : found[kMaterial])
        materials_.push_back(ReadMaterial(e));
    for (TiXmlElement* e : found[kBuildingMaterial])
        buildingMaterials_.push_back(ReadBuildingMaterial(e));
    for (TiXmlElement* e : found[kComposite]) {
        CompositeStruct composite;
        // ReadComposite and ReadProfile can refuse an entry, which is then left out of its list
        // without an error. The other three kinds are always stored.
        if (ReadComposite(e, composite))
            composites_.push_back(std::move(composite));
    }
    for (TiXmlElement* e : found[kProfile]) {
        ProfileStruct profile;
        if (ReadProfile(e, profile, &listener))
            profiles_.push_back(std::move(profile));
    }

    // A document without a single usable entry is still returned, so callers need this flag to
    // tell an empty catalogue from a filled one.
    hasData_ = !fills_.empty() || !materials_.empty() || !buildingMaterials_.empty() || !composites_.empty() ||
               !profiles_.empty();
    return document;
}

std::unique_ptr<FillStruct> CMaterialXMLParser::ReadFill(const TiXmlElement* element)
{
    auto fill = std::make_unique<FillStruct>();
    if (const TiXmlAttribute* a = GetNamedAttribute(element, "Name", true)) {
        const std::string value = a->Value();
        const size_t last = value.rfind('_');
        // Keeps what follows the last underscore: "Mat_Wall_Brick" becomes "Brick". A name without
        // an underscore is kept whole, and one that ends in an underscore becomes empty.
        fill->name = last == std::string::npos ? value : value.substr(last + 1);
    }
    fill->category = AttributeIgnoringCase(element, "Category", "");

    for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
        switch (HashOf(c->Value())) {
        case Hash("Index"): fill->index = Int16(c); break;
        case Hash("Flags"): {
            const std::string text = Text(c);
            uint16_t usage = 0;
            if (Contains(text, "ScaledFill"))
                usage |= 1;
            if (Contains(text, "SectionFill"))
                usage |= 2;
            if (Contains(text, "DrawingFill"))
                usage |= 4;
            if (Contains(text, "SurfaceFill"))
                usage |= 8;
            // One bit per word found, so "ScaledFill" together with "DrawingFill" gives 1 + 4 = 5.
            fill->usage = usage;
            break;
        }
        case Hash("C1"): ReadPoint(c, fill->vector1); break;
        case Hash("C2"): ReadPoint(c, fill->vector2); break;
        case Hash("XSpace"): fill->xSpacing = Real(c); break;
        case Hash("YSpace"): fill->ySpacing = Real(c); break;
        case Hash("Angle"): fill->angle = Real(c); break;
        case CatalogueNames::kFillOption: fill->fillOption = Int16(c); break;
        case Hash("Percent"): fill->percent = Real(c); break;
        case Hash("TextureRotAng"): fill->textureRotation = Real(c); break;
        case Hash("TextureYSize"): fill->textureYSize = Real(c); break;
        case Hash("TextureXSize"): fill->textureXSize = Real(c); break;
        case Hash("TextureStatus"): fill->textureStatus = Int16(c); break;
        case Hash("VectorFillData"):
            for (const TiXmlElement* l = c->FirstChildElement(); l != nullptr; l = l->NextSiblingElement()) {
                if (std::strcmp(l->Value(), "OffsetedFillLine") != 0)
                    continue;
                FillLineStruct line;
                for (const TiXmlElement* p = l->FirstChildElement(); p != nullptr; p = p->NextSiblingElement()) {
                    const char* name = p->Value();
                    if (std::strcmp(name, "Frequency") == 0)
                        line.frequency = Real(p);
                    else if (std::strcmp(name, "Angle") == 0)
                        line.angle = Real(p);
                    else if (std::strcmp(name, "OffsetLine") == 0)
                        line.offsetLine = Real(p);
                    else if (std::strcmp(name, "Offset") == 0)
                        ReadPoint(p, line.offset);
                    else if (std::strcmp(name, "LinePartLen") == 0)
                        line.partLengths.push_back(Real(p));
                }
                fill->lines.push_back(std::move(line));
            }
            // The kind follows from which data block is present: 0 for line patterns, 1 for
            // symbols. If a fill has both, the later one in the document sets it, while the lines
            // and symbol items of both are kept.
            fill->kind = 0;
            break;
        case Hash("SymbolFillData"):
            for (const TiXmlElement* s = c->FirstChildElement(); s != nullptr; s = s->NextSiblingElement()) {
                const bool arc = std::strcmp(s->Value(), "SFArc") == 0;
                // Elements other than SFArc and SFLine are passed over. From here on, anything
                // that is not an arc is a line.
                if (!arc && std::strcmp(s->Value(), "SFLine") != 0)
                    continue;
                auto item = std::make_unique<SymbolFillItem>();
                item->kind = arc ? SymbolFillItem::Arc : SymbolFillItem::Line;
                // Both shapes share the begin point. An arc adds its origin and angle, a line its
                // end point, and a child that belongs to the other shape is ignored.
                for (const TiXmlElement* p = s->FirstChildElement(); p != nullptr; p = p->NextSiblingElement()) {
                    const char* name = p->Value();
                    if (std::strcmp(name, "BeginCoord") == 0)
                        ReadPoint(p, item->begin);
                    else if (arc && std::strcmp(name, "OrigoCoord") == 0)
                        ReadPoint(p, item->origin);
                    else if (arc && std::strcmp(name, "Angle") == 0)
                        item->angle = Real(p);
                    else if (!arc && std::strcmp(name, "EndCoord") == 0)
                        ReadPoint(p, item->end);
                }
                fill->symbolItems.push_back(std::move(item));
            }
            fill->kind = 1;
            break;
        case Hash("Pattern"): fill->pattern = Text(c); break;
        case CatalogueNames::kFillTextureName: fill->textureName = Text(c); break;
        default: break;
        }
    }
    return fill;
}

// Stores the numbers as the catalogue gives them; scaling is left to MaterialStruct::ToJson, apart
// from colours, which ReadColor already turns into shares.
MaterialStruct CMaterialXMLParser::ReadMaterial(const TiXmlElement* element)
{
    MaterialStruct m;
    m.name = AttributeIgnoringCase(element, "Name", "Fill");
    m.category = AttributeIgnoringCase(element, "Category", "");
    for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
        switch (HashOf(c->Value())) {
        case Hash("Index"): m.index = Int16(c); break;
        case Hash("FillIndex"): m.fill = Int16(c); break;
        case Hash("TextStatus"): m.textStatus = Int16(c); break;
        case Hash("FillColor"): m.fillColor = Int16(c); break;
        case Hash("XSize"): m.textureXSize = Real(c); break;
        case Hash("YSize"): m.textureYSize = Real(c); break;
        case Hash("RotationAngle"): m.textureRotation = Real(c); break;
        // Not the material's name, which was taken from the attribute above: this child holds the
        // texture's location.
        case Hash("Name"): m.textureLocation = Text(c); break;
        case Hash("ImageAttributes"): {
            MaterialRenderingStruct& r = m.rendering;
            for (const TiXmlElement* a = c->FirstChildElement(); a != nullptr; a = a->NextSiblingElement()) {
                switch (HashOf(a->Value())) {
                case Hash("Type"): r.type = Int(a); break;
                case Hash("SurfaceColor"): ReadColor(a, r.surfaceColor); break;
                case Hash("AmbientReflection"): r.ambientReflection = Int(a); break;
                case Hash("DiffuseReflection"): r.diffuseReflection = Int(a); break;
                case Hash("SpecularReflection"): r.specularReflection = Int(a); break;
                case Hash("Transparency"): r.transparency = Int(a); break;
                case Hash("Shine"): r.shine = Int(a); break;
                case Hash("TransparencyAttenuation"): r.transparencyAttenuation = Int(a); break;
                case Hash("EmissionAttenuation"): r.emissionAttenuation = Int(a); break;
                case Hash("SpecularColor"): ReadColor(a, r.specularColor); break;
                case Hash("EmissionColor"): ReadColor(a, r.emissionColor); break;
                default: break;
                }
            }
            break;
        }
        default: break;
        }
    }
    return m;
}

BuildingMaterialStruct CMaterialXMLParser::ReadBuildingMaterial(const TiXmlElement* element)
{
    BuildingMaterialStruct b;
    // Stays in place only if there is no child element "Name"; unlike the other kinds, the name is
    // not read from an attribute here.
    b.name = "BuildMaterial";
    b.korvel_id = CatalogueIdentifier(element, true);
    b.category = AttributeIgnoringCase(element, "Category", "");
    for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
        switch (HashOf(c->Value())) {
        // Appended rather than assigned, so several Properties blocks end up one after the other
        // in a single string.
        case Hash("Properties"): b.propertySets += PrintCompact(c); break;
        case Hash("Name"): b.name = Text(c); break;
        case Hash("Description"): b.description = Text(c); break;
        case Hash("Manufacturer"):
        case CatalogueNames::kManufacturerAlias: b.manufacturer = Text(c); break;
        case Hash("Index"): b.index = Int(c); break;
        case Hash("ReplaceID"): b.replaceId = Int(c); break;
        case Hash("flags"): b.flags = Int(c); break;
        case Hash("ID"): b.id = Int(c); break;
        case Hash("Version"): b.version = Text(c); break;
        case Hash("ConnPriority"): b.connectionPriority = Int16(c); break;
        case Hash("CutFillPen"):
            // The element's text is the pen number, and its attributes describe how that pen
            // looks. An attribute that is absent leaves the record's default alone.
            b.cutFillPen = Int16(c);
            if (const TiXmlAttribute* a = GetNamedAttribute(c, "LineType", true))
                b.cutFillPenLineType = static_cast<int32_t>(CUtils::ToLongLong(a->Value(), 10, 0));
            if (const char* t = c->Attribute("LineThickness"))
                b.cutFillPenThickness = CUtils::ToDouble(t, false, 0.0);
            if (const char* rgb = c->Attribute("ColorRGB"))
                b.cutFillPenColor = ParseColorRGB(rgb);
            break;
        case Hash("CutFill"): b.cutFill = Int16(c); break;
        case Hash("CutFillBackgroundPen"): b.cutFillBackgroundPen = Int(c); break;
        case Hash("CutMaterial"): b.cutMaterial = Int16(c); break;
        case Hash("CutFillOrientation"): b.cutFillOrientation = Text(c); break;
        case Hash("ThermalConductivity"): b.thermalConductivity = Real(c); break;
        case Hash("Density"): b.density = Real(c); break;
        case Hash("HeatCapacity"): b.heatCapacity = Real(c); break;
        case Hash("EmbodiedEnergy"): b.embodiedEnergy = Real(c); break;
        case Hash("EmbodiedCarbon"): b.embodiedCarbon = Real(c); break;
        // Only the exact text "true" switches this on; "True" or "1" give 0. The same goes for the
        // collision setting below.
        case Hash("ShowUncutLines"): b.showUncutLines = Text(c) == "true" ? 1 : 0; break;
        case Hash("CollisionDetection"): b.collisionDetection = Text(c) == "true" ? 1 : 0; break;
        // These names are listed only to keep them out of the default branch, which would
        // otherwise store them as free attributes. The identifier has already been read above.
        case Hash("OdbObj"):
        case Hash("dozazeVU"):
        case CatalogueNames::kSkippedItemChild: break;
        default: AddFreeAttribute(c, b.freeAttributes); break;
        }
    }
    return b;
}

// Builds the composite in a local record and moves it to the caller only once it is accepted, so
// out is untouched when the result is false.
bool CMaterialXMLParser::ReadComposite(const TiXmlElement* element, CompositeStruct& out)
{
    CompositeStruct c;
    c.korvel_id = CatalogueIdentifier(element, false);
    c.name = AttributeIgnoringCase(element, "Name", "Sandwich");
    c.category = AttributeIgnoringCase(element, "Category", "");
    for (const TiXmlElement* e = element->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        switch (HashOf(e->Value())) {
        case Hash("Properties"): c.propertySets += PrintCompact(e); break;
        case Hash("Index"): c.id = Int(e); break;
        case Hash("ReplaceID"): c.replaceId = Int(e); break;
        case Hash("Flags"): {
            const std::string text = Text(e);
            uint16_t usage = 0;
            if (Contains(text, "CompositeWall"))
                usage |= 1;
            if (Contains(text, "CompositeSlab"))
                usage |= 2;
            if (Contains(text, "CompositeRoof"))
                usage |= 4;
            if (Contains(text, "CompositeShell"))
                usage |= 8;
            // The bits combine as in ReadFill: wall and roof together give 1 + 4 = 5.
            c.usage = usage;
            break;
        }
        case Hash("TotalThickness"): c.totalThickness = Real(e); break;
        case Hash("Version"): c.version = Text(e); break;
        // Here the number 1 means yes and any other number no, unlike the building material
        // switches, which compare with the word "true".
        case Hash("ApplyOnSelection"): c.applyOnSelection = Long(e) == 1; break;
        case Hash("WindLoad"): c.windLoad = Long(e) == 1; break;
        case Hash("AddToFavorites"):
            c.addToFavorites = Long(e) == 1;
            // The attributes are stored whatever the value is, keyed by name, so a repeated
            // element overwrites those with the same name.
            for (const TiXmlAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next())
                c.favoriteAttributes[a->Name()] = CUtils::StringUTF8ToWstring(a->Value());
            break;
        case Hash("Skin"): c.layers.push_back(ReadLayer(e)); break;
        case Hash("SkinFaceLine"): c.lineLayers.push_back(ReadLineLayer(e)); break;
        case Hash("ThermalProperties"): ReadThermalProperties(e, c.thermalProperties); break;
        case Hash("Etics"): ProcessEtics(e, c.etics); break;
        case Hash("IFCProperties"): c.ifcText += PrintCompact(e); break;
        // The name comes from the attribute and the identifier from the lookup above. Without
        // these cases both children would show up again as free attributes.
        case Hash("Name"):
        case Hash("dozazeVU"):
        case CatalogueNames::kSkippedItemChild: break;
        default: AddFreeAttribute(e, c.freeAttributes); break;
        }
    }
    // A composite needs at least one layer and a positive total thickness. Writing the test as a
    // negated comparison also rejects NaN, which "<= 0" would let through.
    if (c.layers.empty() || !(c.totalThickness > 0))
        return false;
    // The collected fragments have no common root, so a single IFC element is put around them.
    // Without any fragments the text stays empty instead of holding an empty element.
    if (!c.ifcText.empty())
        c.ifcText = "<IFC>" + c.ifcText + "</IFC>";
    out = std::move(c);
    return true;
}

// Reads a profile together with its drawing. The result is false, and out unchanged, if the
// element has no VectorImage child.
bool CMaterialXMLParser::ReadProfile(TiXmlElement* element, ProfileStruct& out, MKVProgressListener* listener)
{
    ProfileStruct p;
    p.name = AttributeIgnoringCase(element, "Name", "Profile");
    for (TiXmlElement* c = element->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
        switch (HashOf(c->Value())) {
        case Hash("Index"): p.index = Int16(c); break;
        case Hash("Flags"): {
            const std::string text = Text(c);
            // The first match wins and the values are not combined: a text with both "Skin_Core"
            // and "Skin_Finish" gives 2, not 34 as in ReadLayer. The order of the tests is
            // therefore part of the result.
            if (Contains(text, "Skin_HatchAngle"))
                p.profileFlag = 1;
            else if (Contains(text, "Skin_Core"))
                p.profileFlag = 2;
            else if (Contains(text, "Skin_Finish"))
                p.profileFlag = 32;
            else if (Contains(text, "Skin_HatchFit"))
                p.profileFlag = 64;
            else
                p.profileFlag = 0;
            break;
        }
        case Hash("ProfileType"): {
            const int64_t type = Long(c);
            // Splits the number into its three lowest bits: 5 sets the first and third flag and
            // clears the second. Higher bits are ignored.
            p.useFlag1 = (type & 1) != 0;
            p.useFlag2 = (type & 2) != 0;
            p.useFlag3 = (type & 4) != 0;
            break;
        }
        case Hash("VectorImage"): {
            // Created once per profile, so a second VectorImage is read into the same document
            // instead of replacing it and losing the first.
            if (p.drawing == nullptr)
                p.drawing = new CACDocument(L"VectorImage");
            CDocumentXMLParser reader;
            reader.ParseNode(c, p.drawing, p.drawing->blocks, p.drawing->topElements, p.drawing->patterns, listener);
            // Only the attributes of the first element inside the image are kept, as plain text by
            // name.
            if (const TiXmlElement* first = c->FirstChildElement()) {
                for (const TiXmlAttribute* a = first->FirstAttribute(); a != nullptr; a = a->Next())
                    p.drawingAttributes[a->Name()] = a->Value();
            }
            break;
        }
        default: break;
        }
    }
    if (p.drawing == nullptr)
        return false;
    out = std::move(p);
    return true;
}

// --- Flat C exports ---

namespace {

// Copies up to the terminating zero. A null pointer gives an empty string, so the exports below
// need no check of their own for the path.
std::wstring FromUtf16(const char16_t* text)
{
    std::wstring out;
    if (text != nullptr)
        for (; *text; ++text)
            out.push_back(static_cast<wchar_t>(*text));
    return out;
}

} // namespace

extern "C" {

// Returns a handle that the caller gives back to CMaterialXMLParser_Delete, or null if
// construction fails. As in the other functions that can throw, exceptions are caught here because
// C callers cannot handle them.
CMaterialXMLParser* CMaterialXMLParser_Create()
{
    try {
        return new CMaterialXMLParser();
    } catch (...) {
        return nullptr;
    }
}

// Returns 0 once a document was loaded and read, even if it held no entries, and -1 for a null
// handle, a failed load or an exception.
int CMaterialXMLParser_Parse(CMaterialXMLParser* handle, const char16_t* path)
{
    if (handle == nullptr)
        return -1;
    try {
        // Parse needs a listener by reference, and C callers have none to offer. This one lives
        // only for the duration of the call.
        CKVDummyProgressListener listener;
        return handle->Parse(FromUtf16(path), listener) != nullptr ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

// False covers null arguments and exceptions as well as a negative answer from the method, so the
// caller cannot tell them apart.
bool CMaterialXMLParser_GetUserData(CMaterialXMLParser* handle, const char16_t* path, KorvelUserData* userData)
{
    if (handle == nullptr || userData == nullptr)
        return false;
    try {
        return handle->GetUserData(FromUtf16(path), *userData);
    } catch (...) {
        return false;
    }
}

// Ends the life of a handle from CMaterialXMLParser_Create, including the records it holds. A null
// handle is allowed, since deleting a null pointer does nothing.
void CMaterialXMLParser_Delete(CMaterialXMLParser* handle) { delete handle; }
}
