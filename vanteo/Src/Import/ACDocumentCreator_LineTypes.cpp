// Line types made for a drawing: the five fixed symbol types, dashed and wide
// types from a drawing's dash pattern, and scaled copies.
#include "Import/ACDocumentCreator.h"

#include "Documents/ACDocumentRecords.h"
#include "Import/ImportReport.h"
#include "Utils/CUtils.h"
#include "host/api/Drawing.h"
#include "host/api/HostApi.h"

#include <algorithm>
#include <cmath>

namespace vanteo {

namespace {

// Strokes across one dash of a wide line, and items of one line type, at most.
constexpr int kMaxStrokes = 64;
// Checked before any item is built, so an oversized pattern is reported as a memory error instead
// of filling the record. CreateVectorFill applies the same limit to its lines and parts.
constexpr size_t kMaxLineTypeItems = 100000;

// These numbers are written into the kind field of each item, so they are part of the stored
// record and cannot be renumbered freely.
enum SymbolItem
{
    kSeparator = 1,
    kCenterSegment = 3,
    kParallelSegment = 6,
    kFreeSegment = 7,
    kCircle = 8,
    kArc = 9
};

// Index 0 is x and index 1 is y; CreateScaledLineType relies on this when it scales the two
// separately.
Json::Value Pair(double x, double y)
{
    Json::Value p(Json::arrayValue);
    p.append(x);
    p.append(y);
    return p;
}

// Writes all fields whatever the kind, with zero for those not given, so scaling can multiply them
// without asking which kind it has.
Json::Value Item(int kind, double position = 0, double length = 0, double bx = 0, double by = 0, double ex = 0,
                 double ey = 0, double radius = 0, double begAngle = 0, double endAngle = 0)
{
    Json::Value i;
    i["kind"] = kind;
    i["position"] = position;
    i["length"] = length;
    i["begin"] = Pair(bx, by);
    i["end"] = Pair(ex, ey);
    i["radius"] = radius;
    i["beginAngle"] = begAngle;
    i["endAngle"] = endAngle;
    return i;
}

Json::Value Free(double bx, double by, double ex, double ey) { return Item(kFreeSegment, 0, 0, bx, by, ex, ey); }

// The kind given here tells later code how to read the items: 1 goes with dash and gap pairs, 2
// with symbol items. The items start as an empty array, ready for appending.
kvhost::Attribute LineTypeRecord(const std::string& name, int32_t flags, double scale, double period, double height,
                                 int kind)
{
    kvhost::Attribute a;
    a.header.kind = kvhost::AttributeKind_Linetype;
    a.header.name = kvhost::ToHostString(name);
    a.header.flags = flags;
    a.fields["scale"] = scale;
    a.fields["period"] = period;
    a.fields["height"] = height;
    a.fields["kind"] = kind;
    a.fields["items"] = Json::arrayValue;
    return a;
}

// Creates the line type; one of the name already there is overwritten.
int32_t CreateOrModify(kvhost::Attribute& record)
{
    // An existing name makes the creation fail with its own error code, and the same record is
    // then sent as a change. Other errors go back to the caller.
    int32_t rc = kvhost::CreateAttribute(record);
    if (rc == kvhost::APIERR_ATTREXIST)
        rc = kvhost::ModifyAttribute(record);
    return rc;
}

// Returns 0 for a name that is not found, so callers read any other value as an existing index.
int32_t Search(const std::string& name)
{
    int32_t index = 0;
    return kvhost::SearchAttribute(kvhost::AttributeKind_Linetype, kvhost::ToHostString(name), index) == 0 ? index : 0;
}

struct FixedType
{
    const char* name;
    const char* dxfName;
    int32_t flags;
    double scale, period, height;
};

// The row number picks the case in FixedItems, so both must keep the same order: row 3, the
// circles, takes its items from case 3.
constexpr FixedType kFixed[] = {
    {"Korvel Insulation", "BATTING", 2, 1.0, 0.05, 0.1182419726},
    {"Korvel ZIGZAG", "ZIGZAG", 1, 100.0, 2.822222233, 2.822222233},
    {"Korvel Squares", "FENCELINE2", 1, 1.0, 19.75555086, 2.822222233},
    {"Korvel Circles", "FENCELINE1", 1, 1.0, 19.75554895, 2.822222233},
    {"Korvel Tracks", "TRACKS", 1, 1.0, 5.3, 2.523809524},
};

Json::Value FixedItems(int which)
{
    Json::Value items(Json::arrayValue);
    switch (which) {
    case 0:
        items.append(Free(0.027099892714961, -0.023989346174189, 0.047900077995235, 0.023989336705741));
        items.append(Free(0.002099905602475, 0.023989336705741, 0.022900072137275, -0.023989346174189));
        items.append(
            Item(kArc, 0, 0, 0, -0.034120992144564, 0, 0, 0.024999994142039, 4.71238898038469, 0.412793417812753));
        items.append(Item(kArc, 0, 0, 0.025000005857961, 0.034120992144564, 0, 0, 0.024999994142039, 5.870391545948,
                          3.55438596361418));
        items.append(Item(kArc, 0, 0, 0.04999998359771, -0.034120982676116, 0, 0, 0.024999994142039, 2.72879988000048,
                          4.71238947420581));
        break;
    case 1:
        // One stroke down and one up, ending at 2.8222 on the base line. That is the period of
        // this type, so the repeats join.
        items.append(Free(0, 0, 1.4111111164093, -1.4111111164093));
        items.append(Free(1.4111111164093, -1.4111111164093, 2.8222222328186, 0));
        break;
    case 2:
        // The separators lie 19.7556 - 16.9333 = 2.8222 apart, which equals the distance between
        // the two parallels at 1.4111 and -1.4111. This makes the sides of the square equal.
        items.append(Item(kSeparator, 19.7555508613586));
        items.append(Item(kSeparator, 16.93332862854));
        items.append(Item(kCenterSegment, 0, 16.93332862854));
        items.append(Item(kParallelSegment, 0, 2.8222222328186, 16.93332862854, 1.4111111164093));
        items.append(Item(kParallelSegment, 0, 2.8222222328186, 16.93332862854, -1.4111111164093));
        break;
    case 3:
        items.append(Item(kCenterSegment, 0, 16.9333267211914));
        // The centre sits one radius past the end of the line: 16.9333 + 1.4111 = 18.3444. The far
        // edge then falls on 19.7555, the period, so the next repeat starts where the circle ends.
        items.append(Item(kCircle, 0, 16.9333267211914, 18.3444378376007, 0, 0, 0, 1.4111111164093));
        break;
    default:
        items.append(Item(kSeparator, 4.669047619047619));
        items.append(Item(kCenterSegment, 5.3, -5.3));
        break;
    }
    return items;
}

std::string Utf8(const std::wstring& text) { return kvhost::ToUtf8(std::u16string(text.begin(), text.end())); }

} // namespace

// Types already present are left as they are, so this can run before each lookup;
// CreateScaledLineType does so.
void CACDocumentCreator::EnsureKorvelLineTypes()
{
    for (int i = 0; i < 5; ++i) {
        const FixedType& f = kFixed[i];
        if (Search(f.name) != 0)
            continue;
        kvhost::Attribute record = LineTypeRecord(f.name, f.flags, f.scale, f.period, f.height, 2);
        record.fields["items"] = FixedItems(i);
        CreateOrModify(record);
    }
}

// Leaves an existing type of this name unchanged and makes none from an empty pattern. No index is
// returned: GetLineTypeIndex finds the type again by name.
void CACDocumentCreator::CreateDashedLineType(const std::wstring& name, const TACLineTypeShape& shape)
{
    const std::string narrow = Utf8(name);
    if (Search(narrow) != 0 || shape.dashLengths.empty())
        return;
    // Lengths are taken two at a time as dash and gap. An odd last one is dropped, so five lengths
    // give two pairs.
    const size_t pairs = shape.dashLengths.size() / 2;
    if (pairs > kMaxLineTypeItems) {
        importing::ReportApiError("Memory full", kvhost::APIERR_MEMFULL);
        return;
    }
    kvhost::Attribute record = LineTypeRecord(narrow, 2, 1.0, 0.05, 0.118241972573208, 1);
    for (size_t i = 0; i < pairs; ++i) {
        Json::Value item;
        item["dash"] = shape.dashLengths[2 * i] / 1000.0;
        // Gaps come as negative lengths, hence the change of sign: 500 and -250 become a dash of
        // 0.5 and a gap of 0.25.
        item["gap"] = -shape.dashLengths[2 * i + 1] / 1000.0;
        record.fields["items"].append(item);
    }
    CreateOrModify(record);
}

// Builds a wide line from thin strokes laid side by side over the width x. Returns the index of an
// existing type of this name, or 0 when the pattern is empty or needs too many items.
int16_t CACDocumentCreator::CreateWideLineType(const std::wstring& name, const TACLineTypeShape& shape, double x)
{
    const std::string narrow = Utf8(name);
    if (const int32_t found = Search(narrow); found != 0 || shape.dashLengths.empty())
        return static_cast<int16_t>(found);
    const size_t pairs = shape.dashLengths.size() / 2;
    // A wide line is drawn by at most 64 strokes a dash: 2x + 1 of a large width would not fit.
    const int strokes = x <= 1.0 ? 1 : std::min(kMaxStrokes, static_cast<int>(std::min(2.0 * x, 1e9)) + 1);
    // From a width of 2 on, two upright strokes close the ends of each dash. They count towards
    // the item limit below.
    const int caps = x >= 2.0 ? 2 : 0;
    const size_t count = std::max<size_t>(1, pairs * static_cast<size_t>(strokes + caps));
    // The pairs are tested on their own too, because the product could wrap for a huge pattern and
    // look small.
    if (pairs > kMaxLineTypeItems || count > kMaxLineTypeItems) {
        importing::ReportApiError("Memory full", kvhost::APIERR_MEMFULL);
        return 0;
    }
    // The period stays 0 until the loop has added up all dashes and gaps.
    kvhost::Attribute record = LineTypeRecord(narrow, 2, 1.0, 0.0, x, 2);
    double t = 0.0;
    for (size_t i = 0; i < pairs; ++i) {
        const double dash = shape.dashLengths[2 * i] / 1000.0;
        const double gap = std::fabs(shape.dashLengths[2 * i + 1]) / 1000.0;
        for (int j = 0; j < strokes; ++j) {
            // Spreads the strokes evenly from edge to edge. A width of 3 gives 7 strokes from
            // -0.0015 to 0.0015, 0.0005 apart. A single stroke is put on the axis, which also
            // avoids dividing by zero.
            const double y = strokes == 1 ? 0.0 : -0.0005 * x + j * 0.001 * x / (strokes - 1);
            record.fields["items"].append(Free(t, y, t + dash, y));
        }
        if (caps == 2) {
            record.fields["items"].append(Free(t, -0.0005 * x, t, 0.0005 * x));
            record.fields["items"].append(Free(t + dash, -0.0005 * x, t + dash, 0.0005 * x));
        }
        // t is the start of the next dash. The lengths 500, -250, 100, -250 move it to 0.75 and
        // then to 1.1, which becomes the period.
        t += dash + gap;
    }
    record.fields["period"] = t;
    CreateOrModify(record);
    return static_cast<int16_t>(record.header.index);
}

// Reads the named type, scales its items and stores the result under a new name. Returns 1 when
// the source cannot be found or read. With keepHeight the vertical measures stay, as needed for
// wide lines, whose height is the thickness itself.
int16_t CACDocumentCreator::CreateScaledLineType(const std::wstring& name, double factor, bool keepHeight)
{
    // The fixed types must exist before the search, since GetLineTypeIndex asks for them by name.
    EnsureKorvelLineTypes();
    int32_t index = 0;
    const std::string narrow = Utf8(name);
    int32_t rc =
        kvhost::SearchAttribute(kvhost::AttributeKind_Linetype, std::u16string(name.begin(), name.end()), index);
    if (rc != 0)
        rc = kvhost::SearchAttribute(kvhost::AttributeKind_Linetype, kvhost::ToHostString(narrow), index);
    if (rc != 0) {
        importing::ReportApiError("Linetype was not found", rc);
        return 1;
    }
    kvhost::Attribute record;
    kvhost::AttributeDefinitions definitions;
    rc = kvhost::GetAttribute(kvhost::AttributeKind_Linetype, index, record);
    if (rc == 0)
        rc = kvhost::GetAttributeDefinitions(kvhost::AttributeKind_Linetype, index, definitions);
    if (rc != 0) {
        kvhost::DisposeAttributeDefinitions(definitions);
        importing::ReportApiError("Unable to get the linetype definition", rc);
        return 1;
    }
    // The copy must not carry the identity of the type it was read from.
    record.header.guid = kvhost::Guid{};
    record.fields["scale"] = 1.0;
    // A factor of 15 leaves the size of a symbol unchanged and 30 doubles it. GetLineTypeIndex
    // multiplies by 15 for wide lines to cancel this division.
    const double e = factor / 15.0;
    // Copied before the definitions are disposed of, so the loop works on its own data.
    Json::Value items = definitions.items;
    kvhost::DisposeAttributeDefinitions(definitions);
    // The two kinds hold different fields, so each needs its own scaling. Angles are left alone.
    const bool symbol = record.fields["kind"].asInt() == 2;
    for (Json::Value& item : items) {
        if (symbol) {
            item["length"] = item["length"].asDouble() * e;
            item["radius"] = item["radius"].asDouble() * e;
            item["begin"][0] = item["begin"][0].asDouble() * e;
            item["end"][0] = item["end"][0].asDouble() * e;
            if (!keepHeight) {
                item["begin"][1] = item["begin"][1].asDouble() * e;
                item["end"][1] = item["end"][1].asDouble() * e;
            }
            item["position"] = item["position"].asDouble() * e;
        } else {
            item["dash"] = item["dash"].asDouble() * factor;
            item["gap"] = item["gap"].asDouble() * factor;
        }
    }
    record.fields["items"] = items;
    record.fields["period"] = record.fields["period"].asDouble() * e;
    if (!keepHeight)
        record.fields["height"] = record.fields["height"].asDouble() * e;
    // The factor in the name sets the copy apart from its source.
    record.header.name = record.header.name + u" " + kvhost::ToHostString(CUtils::FromDouble(factor));
    if (kvhost::CreateAttribute(record) != 0)
        return static_cast<int16_t>(record.header.index);
    kvhost::WriteReport(u"OK", false);
    return static_cast<int16_t>(record.header.index);
}

// Turns a drawing's line type into an attribute index. The five known names map to the fixed
// types; if a shape is given, the type built from its dashes replaces that result. An unknown name
// without a shape gives 1.
int16_t CACDocumentCreator::GetLineTypeIndex(const std::wstring& lineTypeName, TACLineTypeShape* shape,
                                             double thickness, double lineTypeScale)
{
    int16_t result = 1;
    static const struct
    {
        const wchar_t* dxf;
        const wchar_t* fixed;
    } kShapes[] = {{L"BATTING", L"Korvel Insulation"},
                   {L"ZIGZAG", L"Korvel ZIGZAG"},
                   {L"TRACKS", L"Korvel Tracks"},
                   {L"FENCELINE1", L"Korvel Circles"},
                   {L"FENCELINE2", L"Korvel Squares"}};
    for (const auto& s : kShapes)
        if (lineTypeName == s.dxf)
            result = CreateScaledLineType(s.fixed, lineTypeScale, false);
    if (!shape)
        return result;
    double scale = lineTypeScale;
    std::wstring name = lineTypeName;
    // The thickness goes into the name because CreateWideLineType returns an existing type of the
    // same name, which could have another width.
    if (thickness > 0) {
        scale *= 15.0;
        name += L" Symbol " + CUtils::StringUTF8ToWstring(CUtils::FromDouble(thickness));
        result = CreateWideLineType(name, *shape, thickness);
    } else {
        CreateDashedLineType(name, *shape);
    }
    // A wide type of 2000 or more is returned unscaled. A dashed type does get here, and this call
    // is what supplies its index.
    if (thickness < 2000)
        result = CreateScaledLineType(name, scale, thickness > 0);
    return result;
}

} // namespace vanteo

// Vectorial fills made from a hatch's pattern lines, and the solid fill.
namespace vanteo {

int16_t CACDocumentCreator::CreateVectorFill(const TACTransformation& transformation, const CACHatch& hatch)
{
    // Zero, negative, infinite and NaN scales all fall back to 1, so the divisions by a below stay
    // valid.
    const double a = hatch.patternScale > 0.0 && std::isfinite(hatch.patternScale) ? hatch.patternScale : 1.0;
    std::string name = Utf8(hatch.patternName);
    // A fill of the same name gets overwritten, so the scale is added to keep differently scaled
    // fills apart.
    if (a != 1.0)
        name += " " + CUtils::FromDouble(a);
    size_t parts = 0;
    for (const TACHatchLine& line : hatch.patternLines)
        parts += line.dashes.size();
    if (hatch.patternLines.size() > kMaxLineTypeItems || parts > kMaxLineTypeItems) {
        importing::ReportApiError("Memory full", kvhost::APIERR_MEMFULL);
        return 0;
    }
    kvhost::Attribute record;
    record.header.kind = kvhost::AttributeKind_Fill;
    record.header.name = kvhost::ToHostString(name);
    record.header.flags = 5;
    // The scale is carried by the spacing, while the lengths below are divided by it: with a scale
    // of 2 a dash of 6 is stored as 3.
    const double spacing = a * MeanScale(transformation);
    record.fields["subtype"] = 0;
    record.fields["hSpacing"] = spacing;
    record.fields["vSpacing"] = spacing;
    record.fields["angle"] = 0.0;
    record.fields["arcs"] = 0;
    record.fields["lines"] = Json::arrayValue;
    record.fields["parts"] = Json::arrayValue;
    // Offsets are taken from the base point of the first line, whose own offset is therefore 0, 0.
    const double baseX = hatch.patternLines.empty() ? 0.0 : hatch.patternLines[0].baseX;
    const double baseY = hatch.patternLines.empty() ? 0.0 : hatch.patternLines[0].baseY;
    int32_t first = 0;
    for (const TACHatchLine& line : hatch.patternLines) {
        // A pattern that starts with a gap is read backwards and its line turned by 180 degrees:
        // -2, 5 becomes 5, -2, so the parts begin with the dash.
        const bool reversed = !line.dashes.empty() && line.dashes.front() < 0.0;
        std::vector<double> dashes = line.dashes;
        if (reversed)
            std::reverse(dashes.begin(), dashes.end());
        // A zero length is stored as a tiny positive value, and the signs of gaps are dropped.
        for (double d : dashes)
            record.fields["parts"].append(d == 0.0 ? (reversed ? 1e-15 : 1e-14) : std::fabs(d) / a);
        const double theta = (line.angle + (reversed ? 180.0 : 0.0)) * M_PI / 180.0;
        // Turns the offset into the line's own axes. At 90 degrees an offset of 3, 4 gives 4 along
        // and -3 across; the flip below makes that -4 and 3, so the distance is not negative.
        double along = line.offsetX * std::cos(theta) + line.offsetY * std::sin(theta);
        double across = line.offsetY * std::cos(theta) - line.offsetX * std::sin(theta);
        if (across < 0)
            along = -along, across = -across;
        double distance = across / a, shift = along / a;
        // With next to nothing across, the part along the line is used as the distance: 5 along
        // and 0 across gives distance 5 and shift 0.
        if (across / a <= 0.001)
            std::swap(distance, shift);
        Json::Value l;
        l["distance"] = distance;
        l["direction"] = theta;
        l["shift"] = shift;
        l["offset"] = Pair((line.baseX - baseX) / a, (line.baseY - baseY) / a);
        l["parts"] = static_cast<int32_t>(dashes.size());
        // All lines share one parts array, and first is where this line's run begins. Lines with 2
        // and 4 parts start at 0 and 2, and the next at 6.
        l["first"] = first;
        first += static_cast<int32_t>(dashes.size());
        record.fields["lines"].append(l);
    }
    if (const int32_t rc = CreateOrModifyFill(record))
        importing::ReportApiError("Error while creating the vectorial fill", rc);
    return static_cast<int16_t>(record.header.index);
}

int32_t CACDocumentCreator::CreateOrModifyFill(kvhost::Attribute& record) { return CreateOrModify(record); }

int16_t CACDocumentCreator::FindSolidFill()
{
    // Stays 1 if no fill has subtype 2. The enumeration is not stopped at a match, so the last one
    // found counts.
    int32_t found = 1;
    kvhost::EnumerateAttributes(kvhost::AttributeKind_Fill, [&](const kvhost::Attribute& fill) {
        if (fill.fields["subtype"].isInt() && fill.fields["subtype"].asInt() == 2)
            found = fill.header.index;
    });
    return static_cast<int16_t>(found);
}

} // namespace vanteo
