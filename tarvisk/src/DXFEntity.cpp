/*
 * Parses the fields that DXF entities share and the simple kinds, decodes their text, resolves
 * their colours and copies lines, circles and arcs into document elements. Each entity constructor
 * calls ReadDXFEntityCommon first and then reads its own codes; circles and arcs finally undo a
 * mirrored extrusion, so the Fill functions can copy coordinates as they are. Text decoding
 * depends on a code page held per thread, which a DXFCodePageScope sets for the time of a read.
 * Colours go from true colour to the entity's index to its layer.
 */
#include "DXFEntity.h"

#include "Documents/ACElements.h"
#include "Utils/CUtils.h"

#include <utf8.h>

#include <cmath>
#include <cstring>

namespace {

constexpr char kDefaultCodePage[] = "MSWIN1250";

// One value per thread, so drawings read on different threads can use different code pages.
thread_local std::string t_codePage = kDefaultCodePage;

// An exact match: an entity without an extrusion keeps (0, 0, 0) and is not mirrored, and neither
// is a tilted one.
bool Mirrored(double ex, double ey, double ez) { return ex == 0.0 && ey == 0.0 && ez == -1.0; }

// An angle in degrees brought into [0, 360).
double NormalizedDegrees(double angle)
{
    // fmod of an infinity would give NaN, so such values are passed through unchanged.
    if (!std::isfinite(angle))
        return angle;
    // fmod keeps the sign of its input: -20 stays -20 and the next step makes it 340.
    double a = std::fmod(angle, 360.0);
    if (a < 0.0)
        a += 360.0;
    // A tiny negative angle such as -1e-20 rounds to exactly 360 when 360 is added, which would
    // fall outside the range.
    return a >= 360.0 ? 0.0 : a;
}

} // namespace

CDXFEntity::~CDXFEntity() = default;

void CDXFEntity::CopyCommonTo(CACDocumentElement* element) const
{
    element->layerName = layerName;
    element->lineTypeName = lineTypeName;
    element->lineTypeScale = lineTypeScale;
}
CDXFCoord::~CDXFCoord() = default;
CDXFLine::~CDXFLine() = default;
CDXFCircle::~CDXFCircle() = default;
CDXFArc::~CDXFArc() = default;
CDXFInsert::~CDXFInsert() = default;
CDXFViewPort::~CDXFViewPort() = default;

bool CDXFEntity::IsMirrored() const { return Mirrored(extrusionX, extrusionY, extrusionZ); }

void ReadDXFEntityCommon(CDXFEntity& entity, const DXFEntry& pairs)
{
    // Only x, y, the line type scale and the row are reset. Names, z, colours and extrusion keep
    // the caller's values when their pair is absent, which CDXFCoord relies on.
    entity.x = 0.0;
    entity.y = 0.0;
    entity.lineTypeScale = 1.0;
    entity.row = pairs.empty() ? 0 : pairs.front()->lineNumber;
    // A later pair with the same code overwrites an earlier one, so for a spline x, y and z end as
    // its last control point.
    for (const DXFGroupPair* pair : pairs) {
        switch (pair->groupCode) {
        case 6: entity.lineTypeName = DXFTextToWide(pair->value); break;
        case 8: entity.layerName = DXFTextToWide(pair->value); break;
        case 10: entity.x = DXFReadDouble(pair->value); break;
        case 20: entity.y = DXFReadDouble(pair->value); break;
        case 30: entity.z = DXFReadDouble(pair->value); break;
        case 48: entity.lineTypeScale = DXFReadDouble(pair->value); break;
        case 62: entity.colorIndex = DXFReadInt(pair->value); break;
        case 210: entity.extrusionX = DXFReadDouble(pair->value); break;
        case 220: entity.extrusionY = DXFReadDouble(pair->value); break;
        case 230: entity.extrusionZ = DXFReadDouble(pair->value); break;
        // True colour is a decimal number, 16711680 for 0xFF0000; it is read as a real and cut,
        // which saturates instead of overflowing.
        case 420: entity.trueColor = DXFCutToInt(DXFReadDouble(pair->value)); break;
        default: break;
        }
    }
}

CDXFCoord::CDXFCoord(const DXFEntry& pairs, const CDXFEntity& parent)
{
    // Set before the common read, so the vertex takes over its parent's extrusion unless its own
    // pairs give one.
    extrusionX = parent.extrusionX;
    extrusionY = parent.extrusionY;
    extrusionZ = parent.extrusionZ;
    ReadDXFEntityCommon(*this, pairs);
    for (const DXFGroupPair* pair : pairs) {
        if (pair->groupCode == 42)
            bulge = DXFReadDouble(pair->value);
        else if (pair->groupCode == 70)
            vertexFlags = DXFReadInt(pair->value);
    }
}

CDXFLine::CDXFLine(const DXFEntry& pairs)
{
    // The common read already puts the start point, codes 10, 20 and 30, into x, y and z; the loop
    // adds the end.
    ReadDXFEntityCommon(*this, pairs);
    for (const DXFGroupPair* pair : pairs) {
        switch (pair->groupCode) {
        case 11: endX = DXFReadDouble(pair->value); break;
        case 21: endY = DXFReadDouble(pair->value); break;
        case 31: endZ = DXFReadDouble(pair->value); break;
        case 39: thickness = DXFReadDouble(pair->value); break;
        default: break;
        }
    }
}

CDXFCircle::CDXFCircle(const DXFEntry& pairs)
{
    ReadDXFEntityCommon(*this, pairs);
    for (const DXFGroupPair* pair : pairs)
        if (pair->groupCode == 40)
            radius = DXFReadDouble(pair->value);
    // Must come after the common read, which sets both the centre and the extrusion. A centre (5,
    // 2, 1) becomes (-5, 2, -1).
    if (IsMirrored()) {
        x = -x;
        z = -z;
    }
}

CDXFArc::CDXFArc(const DXFEntry& pairs)
{
    ReadDXFEntityCommon(*this, pairs);
    for (const DXFGroupPair* pair : pairs) {
        switch (pair->groupCode) {
        case 40: radius = DXFReadDouble(pair->value); break;
        case 50: startAngle = DXFReadDouble(pair->value); break;
        case 51: endAngle = DXFReadDouble(pair->value); break;
        default: break;
        }
    }
    if (IsMirrored()) {
        // Seen from the other side the arc turns the other way: its ends swap.
        x = -x;
        z = -z;
        // The old start is saved because the next line overwrites it. An arc from 10 to 200
        // becomes 340 to 170: 180 - 200 is -20, so 340, and 180 - 10 is 170. It still spans 190
        // degrees.
        const double start = startAngle;
        startAngle = NormalizedDegrees(180.0 - endAngle);
        endAngle = NormalizedDegrees(180.0 - start);
    }
}

CDXFInsert::CDXFInsert(const DXFEntry& pairs)
{
    ReadDXFEntityCommon(*this, pairs);
    for (const DXFGroupPair* pair : pairs) {
        switch (pair->groupCode) {
        case 41: xScale = DXFReadDouble(pair->value); break;
        case 42: yScale = DXFReadDouble(pair->value); break;
        case 43: zScale = DXFReadDouble(pair->value); break;
        // Without a 50 the rotation keeps its huge negative default, so "none given" can be told
        // from an explicit 0.
        case 50: rotation = DXFReadDouble(pair->value); break;
        case 2: blockName = DXFTextToWide(pair->value); break;
        default: break;
        }
    }
}

CDXFViewPort::CDXFViewPort(const DXFEntry& pairs)
{
    ReadDXFEntityCommon(*this, pairs);
    double c12 = 0.0, c17 = 0.0, c22 = 0.0, c27 = 0.0;
    for (const DXFGroupPair* pair : pairs) {
        // Read for every pair, text ones too; that is harmless because the reader gives 0 where
        // there is no number.
        const double v = DXFReadDouble(pair->value);
        switch (pair->groupCode) {
        case 10: x = v; break;
        case 20: y = v; break;
        case 30: z = v; break;
        case 40: width = v; break;
        case 41: height = v; break;
        case 45: viewHeight = v; break;
        case 68: active = DXFReadInt(pair->value) == 1; break;
        case 16: viewDirectionX = v; break;
        case 26: viewDirectionY = v; break;
        case 36: viewDirectionZ = v; break;
        case 12: c12 = v; break;
        case 17: c17 = v; break;
        case 22: c22 = v; break;
        case 27: c27 = v; break;
        default: break;
        }
    }
    // Codes 12 and 17 are added, as are 22 and 27, and a missing one counts as 0. With just one of
    // the two present, the sum is that value.
    viewCenterSumX = c12 + c17;
    viewCenterSumY = c22 + c27;
}

std::wstring DXFTextToWide(const char* bytes)
{
    if (bytes == nullptr || *bytes == '\0')
        return std::wstring();
    const std::string text(bytes);
    // UTF-8 is tried first because text in a single-byte code page seldom happens to be valid
    // UTF-8. A lone byte 0xE9 is not valid, so it goes through the code page, where Windows-1250
    // makes it é.
    if (utf8::is_valid(text.begin(), text.end()))
        return CUtils::StringUTF8ToWstring(text);
    std::string converted = CUtils::ConvertToUTF8(text, t_codePage.c_str());
    // A code page iconv does not know hands the bytes back unchanged.
    if (!utf8::is_valid(converted.begin(), converted.end()))
        converted = CUtils::ConvertToUTF8(text, kDefaultCodePage);
    return CUtils::StringUTF8ToWstring(converted);
}

// The old page is saved before the body replaces it, so nested scopes unwind in order. An empty
// name selects the default page, not that of the enclosing scope. The scope must end on the thread
// that created it, since the page is per thread.
DXFCodePageScope::DXFCodePageScope(const std::string& codePage) : previous_(t_codePage)
{
    t_codePage = codePage.empty() ? std::string(kDefaultCodePage) : codePage;
}

DXFCodePageScope::~DXFCodePageScope() { t_codePage = previous_; }

int32_t DXFAciPalette(int32_t index)
{
    struct Fixed
    {
        int32_t index, r, g, b;
    };
    static const Fixed kFixed[] = {
        {1, 255, 0, 0},       {2, 255, 255, 0},     {3, 0, 255, 0},       {4, 0, 255, 255},     {5, 0, 0, 255},
        {6, 255, 0, 255},     {7, 0, 0, 0},         {8, 128, 128, 128},   {9, 192, 192, 192},   {250, 84, 84, 84},
        {251, 118, 118, 118}, {252, 160, 160, 160}, {253, 192, 192, 192}, {254, 224, 224, 224}, {255, 255, 255, 255},
    };
    if (index < 1 || index > 255)
        return -1;
    // Indexes 1 to 9 and 250 to 255 don't follow the formula and are answered here. What remains
    // is 10 to 249, which keeps the hue within 0 to 345 and the level index within 0 to 4.
    for (const Fixed& f : kFixed)
        if (f.index == index)
            return (f.r << 16) | (f.g << 8) | f.b;
    static const double kLevels[] = {1.0, 0.65, 0.5, 0.3, 0.15};
    // The tens choose the hue in steps of 15 degrees, and the last digit the shade: each pair of
    // digits shares a level, and the odd one is paler.
    const int32_t h = index / 10;
    const int32_t k = index % 10;
    const double hue = (h - 1) * 15.0;
    const double level = kLevels[k / 2];
    double c[3];
    // In each 60-degree sector one channel is full, one is zero and the third ramps between them.
    // Index 30 has hue 30, so red 1, green 0.5 and blue 0, which gives 0xFF7F00.
    if (hue < 60) {
        c[0] = 1;
        c[1] = hue / 60;
        c[2] = 0;
    } else if (hue < 120) {
        c[0] = (120 - hue) / 60;
        c[1] = 1;
        c[2] = 0;
    } else if (hue < 180) {
        c[0] = 0;
        c[1] = 1;
        c[2] = (hue - 120) / 60;
    } else if (hue < 240) {
        c[0] = 0;
        c[1] = (240 - hue) / 60;
        c[2] = 1;
    } else if (hue < 300) {
        c[0] = (hue - 240) / 60;
        c[1] = 0;
        c[2] = 1;
    } else {
        c[0] = 1;
        c[1] = 0;
        c[2] = (360 - hue) / 60;
    }
    int32_t rgb[3];
    for (int i = 0; i < 3; ++i) {
        double v = c[i] * level;
        // Moves each channel halfway up to the level, which pales the colour: index 31 turns 1,
        // 0.5, 0 into 1, 0.75, 0.5, or 0xFFBF7F.
        if (k % 2 == 1)
            v += (level - v) / 2;
        rgb[i] = static_cast<int32_t>(v * 255);
    }
    return (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
}

void ResolveDXFColor(const CDXFEntity& entity, CACDocumentElement* element, const DXFTables& tables)
{
    // True colour wins over the index when both are given; the mask keeps just the 24 colour bits.
    if (entity.trueColor >= 0) {
        element->SetColor(entity.trueColor & 0xFFFFFF);
        return;
    }
    const int32_t own = DXFAciPalette(entity.colorIndex);
    if (own >= 0) {
        element->SetColor(own);
        return;
    }
    // By block (0) and indexes outside the palette leave the colour unset,
    // so an insert can give it later.
    if (entity.colorIndex != 256 && entity.colorIndex != -1)
        return;
    // From here the index is 256 or -1 (none given), and both take the layer's colour. Without
    // layers, or with a layer index outside 1 to 255, the element stays uncoloured.
    if (tables.layers.empty())
        return;
    const int32_t layerColor = DXFAciPalette(FindDXFLayer(tables, entity.layerName).colorIndex);
    if (layerColor >= 0)
        element->SetColor(layerColor);
}

int32_t DXFEntityKindFromName(const char* keyword)
{
    // The position in this list is the returned kind, so it must keep the order of DXFEntityKind.
    static const char* const kNames[] = {
        "POLYLINE",       "ARC",         "CIRCLE", "LINE",     "SPLINE",    "XLINE",   "RAY",
        "DIMENSION",      "ELLIPSE",     "INSERT", "VERTEX",   "TEXT",      "3DSOLID", "ACAD_PROXY_ENTITY",
        "ARCALIGNEDTEXT", "ATTDEF",      "ATTRIB", "BODY",     "HATCH",     "IMAGE",   "LEADER",
        "LWPOLYLINE",     "MLINE",       "MTEXT",  "OLEFRAME", "POINT",     "REGION",  "RTEXT",
        "SEQEND",         "SHAPE",       "SOLID",  "3DFACE",   "TOLERANCE", "TRACE",   "VIEWPORT",
        "WIPEOUT",        "MULTILEADER", "LTYPE",
    };
    if (keyword == nullptr)
        return -1;
    // Matches by prefix and the first hit wins, so order matters: "ARCALIGNEDTEXT" begins with
    // "ARC" and returns 1, not 14. CDXFEntities treats both kinds alike.
    for (int32_t i = 0; i < static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0])); ++i)
        if (std::strncmp(keyword, kNames[i], std::strlen(kNames[i])) == 0)
            return i;
    return -1;
}

void FillCACLine(const CDXFLine& line, CACLine* element, const DXFTables& tables)
{
    ResolveDXFColor(line, element, tables);
    element->startX = line.x;
    element->startY = line.y;
    element->startZ = line.z;
    element->endX = line.endX;
    element->endY = line.endY;
    element->endZ = line.endZ;
    line.CopyCommonTo(element);
    element->thickness = line.thickness;
}

void FillCACCircle(const CDXFCircle& circle, CACCircle* element, const DXFTables& tables)
{
    ResolveDXFColor(circle, element, tables);
    // The centre is already unmirrored by the constructor and must not be negated again; its z is
    // not passed on.
    element->centerX = circle.x;
    element->centerY = circle.y;
    element->radius = circle.radius;
    circle.CopyCommonTo(element);
}

void FillCACArc(const CDXFArc& arc, CACArc* element, const DXFTables& tables)
{
    ResolveDXFColor(arc, element, tables);
    element->centerX = arc.x;
    element->centerY = arc.y;
    element->radius = arc.radius;
    // Angles stay in degrees, already swapped and normalized for a mirrored arc; others are copied
    // as the file gave them.
    element->startAngle = arc.startAngle;
    element->endAngle = arc.endAngle;
    arc.CopyCommonTo(element);
}
