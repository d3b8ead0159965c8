/*
 * Turns column and beam records into JSON and fills their attributes from it; quantities are
 * written but not read. Each holder writes its own members into the object it is given, then a
 * "segments" array with one object per segment. Reading goes the other way: it collects the
 * segments in a local list and moves that list into the holder at the end. Columns and beams share
 * the extrusion names and the loop over segment entries, so a change there affects both.
 */
#include "Elements/TColumnInfo.h"

#include "Elements/RecordJson.h"

#include <utility>

using namespace RecordJson;

namespace {

const char* ExtrusionName(int32_t type)
{
    // The results must be literals, because callers wrap them in Json::StaticString, which keeps
    // the pointer and not a copy of the text.
    switch (type) {
    case kExtrusionRectangle: return "rectangle";
    case kExtrusionCircle: return "circle";
    case kExtrusionProfile: return "profile";
    default: return "invalid extrusion type";
    }
}

int32_t ExtrusionFromText(const std::string& text)
{
    // Any text but "circle" and "profile" gives the rectangle. A stored 7 is therefore written as
    // "invalid extrusion type" and read back as 0.
    return text == "circle" ? kExtrusionCircle : text == "profile" ? kExtrusionProfile : kExtrusionRectangle;
}

void FourSurfaces(const TGrossNet& volume, const TGrossNet& surface, const TGrossNet& top, const TGrossNet& bottom,
                  Json::Value& out)
{
    volume.ToJson(out["volume"]);
    surface.ToJson(out["surface"]);
    top.ToJson(out["top_surface"]);
    bottom.ToJson(out["bottom_surface"]);
}

void ColumnParts(const TColumnSegmentQuantity& q, Json::Value& out)
{
    // Indexing creates "core" as a null member and passes it by reference; the first key set
    // inside turns it into an object.
    FourSurfaces(q.core_volume, q.core_surface, q.core_top_surface, q.core_bottom_surface, out["core"_key]);
    // The gross volume alone decides whether a veneer is reported. With a gross of 0 the "veneer"
    // member is absent, even if veneer surfaces are set.
    if (q.veneer_volume.gross > 0)
        FourSurfaces(q.veneer_volume, q.veneer_surface, q.veneer_top_surface, q.veneer_bottom_surface,
                     out["veneer"_key]);
}

void BeamSegmentToJson(const TBeamSegmentQuantity& q, Json::Value& out)
{
    q.volume.ToJson(out["volume"_key]);
    q.length.ToJson(out["length"_key]);
    Json::Value& s = out["surface"_key];
    s["top"_key] = q.top;
    s["bottom"_key] = q.bottom;
    s["left"_key] = q.left;
    s["right"_key] = q.right;
    s["ends"_key] = q.ends;
    // The net surface is the sum of the five faces: top 2, bottom 2, ends 1, left 3 and right 3
    // give 11. Adding them in another order can change the last bits of the result.
    double net = q.top;
    net += q.bottom;
    net += q.ends;
    net += q.left;
    net += q.right;
    s["net"_key] = net;
}

// The entries of a "segments" array (an object's members count as entries).
template <class F>
void ForEachEntry(const Json::Value& list, F read)
{
    // A null, number or text yields no entries, so a caller that reads "segments": null ends up
    // with an empty list.
    if (!list.isArray() && !list.isObject())
        return;
    // An entry that is no object still counts and is read as an empty object: [5, {}] gives two
    // segments with default values. Both branches yield a temporary, so read must not keep a
    // reference to its argument.
    for (const Json::Value& entry : list)
        read(entry.isObject() ? entry : Json::Value(Json::objectValue));
}

} // namespace

void TColumnAttributesHolder::ToJson(Json::Value& out) const
{
    // Both pens are written even when empty, unlike the ids that go through PutIfSet.
    Put(out, "core_pen"_key, core_pen);
    Put(out, "veneer_line_pen"_key, veneer_line_pen);
    Json::Value& list = out["segments"_key];
    // Setting the array type first makes a column without segments write [] instead of null.
    list = Json::Value(Json::arrayValue);
    for (const TColumnSegmentAttributes& s : segment_list) {
        Json::Value item(Json::objectValue);
        PutIfSet(item, "id"_key, s.id);
        s.structure.ToJson(item);
        item["column_type"_key] = Json::StaticString(ExtrusionName(s.column_type));
        // The veneer material goes with the basic structure type only; SetFromJson applies the
        // same condition.
        if (s.structure.structure_type == TStructureRef::kBasic)
            Put(item, "veneer_building_material"_key, s.veneer_building_material);
        PutIfSet(item, "ends_material"_key, s.ends_material);
        list.append(std::move(item));
    }
}

void TColumnAttributesHolder::SetFromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    ReadStringIdMember(in, "core_pen", core_pen);
    ReadStringIdMember(in, "veneer_line_pen", veneer_line_pen);
    // Without "segments" the present list stays; with an empty array it is cleared.
    if (!in.isMember("segments"))
        return;
    // Segments are read into a local list so that an exception, such as asString throws for a
    // "column_type" that is an array, leaves segment_list as it was. The pens read above may have
    // changed by then.
    TSegmentList<TColumnSegmentAttributes> read;
    ForEachEntry(in["segments"], [&](const Json::Value& entry) {
        TColumnSegmentAttributes& s = read.emplace_back();
        ReadStringIdMember(entry, "id", s.id);
        // The structure has to be read before the veneer material, since the structure type it
        // sets decides whether that member is looked at.
        s.structure.SetFromJson(entry);
        if (s.structure.structure_type == TStructureRef::kBasic)
            ReadStringIdMember(entry, "veneer_building_material", s.veneer_building_material);
        std::string text;
        // Each segment starts from defaults, so a missing "column_type" means rectangle and not
        // the type the old segment had at this position.
        if (Text(entry, "column_type", text))
            s.column_type = ExtrusionFromText(text);
        ReadStringIdMember(entry, "ends_material", s.ends_material);
    });
    // This ends the life of the old segments and of references AddSegment gave to them. The
    // segments pointer stays right, because it points to the list object and not to its elements.
    segment_list = std::move(read);
}

void TBeamAttributesHolder::ToJson(Json::Value& out) const
{
    // Empty beam pens and lines are left out, where the column writes its pens regardless.
    PutIfSet(out, "pen"_key, pen);
    PutIfSet(out, "line"_key, line);
    PutIfSet(out, "ref_pen"_key, ref_pen);
    PutIfSet(out, "ref_line"_key, ref_line);
    Json::Value& list = out["segments"_key];
    list = Json::Value(Json::arrayValue);
    for (const TBeamSegmentAttributes& s : segment_list) {
        Json::Value item(Json::objectValue);
        PutIfSet(item, "id"_key, s.id);
        s.structure.ToJson(item);
        item["beam_type"_key] = Json::StaticString(ExtrusionName(s.beam_type));
        PutIfSet(item, "left_building_material"_key, s.left_building_material);
        PutIfSet(item, "right_building_material"_key, s.right_building_material);
        PutIfSet(item, "top_building_material"_key, s.top_building_material);
        PutIfSet(item, "bottom_building_material"_key, s.bottom_building_material);
        PutIfSet(item, "ends_building_material"_key, s.ends_building_material);
        list.append(std::move(item));
    }
}

void TBeamAttributesHolder::SetFromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    ReadStringIdMember(in, "pen", pen);
    ReadStringIdMember(in, "line", line);
    ReadStringIdMember(in, "ref_pen", ref_pen);
    ReadStringIdMember(in, "ref_line", ref_line);
    if (!in.isMember("segments"))
        return;
    // The same local list as for columns: the old segments stay until every entry has been read.
    TSegmentList<TBeamSegmentAttributes> read;
    ForEachEntry(in["segments"], [&](const Json::Value& entry) {
        TBeamSegmentAttributes& s = read.emplace_back();
        ReadStringIdMember(entry, "id", s.id);
        s.structure.SetFromJson(entry);
        std::string text;
        if (Text(entry, "beam_type", text))
            s.beam_type = ExtrusionFromText(text);
        ReadStringIdMember(entry, "left_building_material", s.left_building_material);
        ReadStringIdMember(entry, "right_building_material", s.right_building_material);
        ReadStringIdMember(entry, "top_building_material", s.top_building_material);
        ReadStringIdMember(entry, "bottom_building_material", s.bottom_building_material);
        ReadStringIdMember(entry, "ends_building_material", s.ends_building_material);
    });
    segment_list = std::move(read);
}

void TColumnQuantitiesHolder::ToJson(Json::Value& out) const
{
    // This is the area of the whole column. The area field of the single segments is not written.
    out["area"_key] = area;
    out["perimeter"_key] = perimeter;
    Json::Value& list = out["segments"_key];
    list = Json::Value(Json::arrayValue);
    for (const TColumnSegmentQuantity& s : segment_list) {
        Json::Value item(Json::objectValue);
        ColumnParts(s, item);
        list.append(std::move(item));
    }
    // The holder is itself a segment quantity through its base, so the column's own core and
    // veneer figures land beside "segments" in the same layout. They are written as stored, not
    // summed here.
    ColumnParts(*this, out);
    // The qualified name is required: a plain ToJson(out) would call this override again without
    // end.
    TCompositeQuantities::ToJson(out);
}

void TBeamQuantitiesHolder::ToJson(Json::Value& out) const
{
    // Writes the figures of the beam as a whole, which the holder inherits in the form of one
    // segment.
    BeamSegmentToJson(*this, out);
    Json::Value& list = out["segments"_key];
    list = Json::Value(Json::arrayValue);
    for (const TBeamSegmentQuantity& s : segment_list) {
        Json::Value item(Json::objectValue);
        BeamSegmentToJson(s, item);
        list.append(std::move(item));
    }
    TCompositeQuantities::ToJson(out);
}

TColumnInfo::~TColumnInfo() = default;
TBeamInfo::~TBeamInfo() = default;
