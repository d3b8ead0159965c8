// Host attributes as JSON, by kind.
#include "ACUtils.h"
#include "AttributeHandler.h"
#include "host/api/Cities.h"

namespace vanteo {
namespace {

std::string U8(const std::u16string& text) { return kvhost::ToUtf8(text); }

// Expects exactly three components. Anything else, null included, gives 0 for r, g and b, so the
// three keys are present whatever the host delivered.
Json::Value Colour(const Json::Value& c)
{
    Json::Value out;
    const bool ok = c.isArray() && c.size() == 3;
    out["r"] = ok ? static_cast<int>(ColorComponent(c[0].asDouble())) : 0;
    out["g"] = ok ? static_cast<int>(ColorComponent(c[1].asDouble())) : 0;
    out["b"] = ok ? static_cast<int>(ColorComponent(c[2].asDouble())) : 0;
    return out;
}

// Takes the first two numbers and ignores further ones. A missing or shorter array becomes the
// point 0, 0 instead of an error.
Json::Value Coord(const Json::Value& p)
{
    Json::Value out;
    CoordToJson(p.isArray() && p.size() >= 2 ? p[0].asDouble() : 0, p.isArray() && p.size() >= 2 ? p[1].asDouble() : 0,
                out);
    return out;
}

// What the details writer of one attribute kind works on.
struct DetailsInput
{
    // Needed by the layer combination writer, which calls back into WriteLayer for each of its
    // layers.
    AttributeHandler& handler;
    int16_t index;
    int32_t hostKind;
    // Refers to a local of WriteDetails, so a DetailsInput must not outlive that call.
    const kvhost::Attribute& attribute;
    bool definitions;
    // The whole answer for the attribute. Several writers put error and error_message here, beside
    // header and details, when the definition cannot be read.
    Json::Value& item;
    // The "details" member inside item, created before the writer runs, so it is there even if the
    // writer fails at once.
    Json::Value& details;
};

// Scale, type and period come from the plain attribute. The dash or symbol items need a second
// host call, which is made only when definitions are asked for and the line is not solid.
int32_t WriteLinetypeDetails(const DetailsInput& in)
{
    const Json::Value& f = in.attribute.fields;
    Json::Value& d = in.details;
    Json::Value& item = in.item;
    const Json::Value& dashes = f["dashes"];
    // A numeric type decides by itself. Without one the dashes do: none means 0 (solid), some mean
    // 1 (dashed), so the symbol kind can only come from an explicit type.
    const int kind = f["type"].isNumeric() ? f["type"].asInt() : dashes.empty() ? 0 : 1;
    d["scale"] = f.isMember("scale") ? f["scale"].asDouble() : 1.0;
    d["type"] = kind == 0 ? "solid" : kind == 1 ? "dashed" : "symbol";
    if (kind > 1)
        d["height"] = f["height"].asDouble();
    // Fallback for a line type without its own period: the sum of its dashes and gaps, so dashes
    // 3, 1, 1, 1 give 6. A stored period wins over the sum.
    double period = 0;
    for (const Json::Value& x : dashes)
        period += x.asDouble();
    d["period"] = f.isMember("period") ? f["period"].asDouble() : period;
    if (in.definitions && kind != 0) {
        Json::Value def;
        if (int32_t err = kvhost::GetAttributeDefinition(in.hostKind, in.index, def)) {
            item["error"] = err;
            item["error_message"] = "Failed to get line type definition";
            return err;
        }
        Json::Value& items = d["items"];
        items = Json::Value(Json::arrayValue);
        if (kind == 1) {
            const Json::Value& pieces = def["dashes"];
            // Pieces alternate dash and gap, so they are taken in pairs: 3, 1, 2, 1 gives dash 3,
            // gap 1, dash 2, gap 1. A last piece without a partner is left out. The test is
            // written as i + 1 < size because the size is unsigned and size - 1 would wrap around
            // for an empty list.
            for (Json::ArrayIndex i = 0; i + 1 < pieces.size(); i += 2) {
                Json::Value dash, gap;
                dash["type"] = "dash";
                dash["length"] = pieces[i].asDouble();
                gap["type"] = "gap";
                gap["length"] = pieces[i + 1].asDouble();
                items.append(dash);
                items.append(gap);
            }
        } else {
            for (const Json::Value& s : def["items"]) {
                Json::Value o;
                o["type"] = LineItemTypeToString(s["type"].asInt());
                // Equal angles mean there is no sweep to report, so both keys are left out
                // together. A reader has to test for them, as for radius, which is left out when
                // it is 0.
                if (s["beg_angle"].asDouble() != s["end_angle"].asDouble()) {
                    o["beg_angle"] = s["beg_angle"].asDouble();
                    o["end_angle"] = s["end_angle"].asDouble();
                }
                o["beg"] = Coord(s["beg"]);
                o["end"] = Coord(s["end"]);
                o["center_offset"] = s["center_offset"].asDouble();
                o["length"] = s["length"].asDouble();
                if (s["radius"].asDouble() != 0)
                    o["radius"] = s["radius"].asDouble();
                items.append(o);
            }
        }
    }
    return 0;
}

// The common values are written for each subtype, with 0 or false where the host has no such
// field. Only the items depend on the subtype, and only they need the definition call.
int32_t WriteFillDetails(const DetailsInput& in)
{
    const Json::Value& f = in.attribute.fields;
    const kvhost::Attribute& a = in.attribute;
    Json::Value& d = in.details;
    Json::Value& item = in.item;
    const int kind = f["subtype"].asInt();
    d["type"] = FillTypeToString(kind);
    // Starts as zeros, so a pattern with fewer than eight rows is filled up with empty ones. Rows
    // past the eighth are ignored, and a value above 255 keeps its low 8 bits.
    unsigned char pattern[8] = {};
    const Json::Value& bits = f["pattern"];
    for (Json::ArrayIndex i = 0; bits.isArray() && i < 8 && i < bits.size(); ++i)
        pattern[i] = static_cast<unsigned char>(bits[i].asUInt());
    d["bit_pattern"] = BitPatternToString(pattern);
    d["c1"] = Coord(f["c1"]);
    d["c2"] = Coord(f["c2"]);
    d["hatch_x_space"] = f["hSpacing"].asDouble();
    d["hatch_y_space"] = f["vSpacing"].asDouble();
    d["hatch_angle"] = f["angle"].asDouble();
    d["percent_fill"] = f["percent_fill"].asBool();
    d["percent"] = f["percent"].asDouble();
    // The texture name decides whether there is a texture block at all. The mirroring comes from
    // two bits of the header flags, not from the fields: flags 3072 set both mirror_x and
    // mirror_y.
    if (!f["textureName"].asString().empty()) {
        Json::Value& t = d["texture"];
        t["name"] = f["textureName"].asString();
        t["width"] = f["textureXSize"].asDouble();
        t["height"] = f["textureYSize"].asDouble();
        t["rotation"] = f["textureRotation"].asDouble();
        t["mirror_x"] = (a.header.flags & 1024) != 0;
        t["mirror_y"] = (a.header.flags & 2048) != 0;
    }
    if (in.definitions) {
        Json::Value def;
        if (int32_t err = kvhost::GetAttributeDefinition(in.hostKind, in.index, def)) {
            item["error"] = err;
            item["error_message"] = "Failed to get fill definintion";
            return err;
        }
        // This access already creates the key. Subtypes 0 and 1 turn it into an array; for other
        // subtypes items stays null.
        Json::Value& items = d["items"];
        if (kind == 0) {
            items = Json::Value(Json::arrayValue);
            const Json::Value& lengths = def["parts"];
            for (const Json::Value& l : def["lines"]) {
                Json::Value o;
                o["freq"] = l["distance"].asDouble();
                o["offset"] = Coord(l["offset"]);
                o["angle"] = l["direction"].asDouble();
                o["parallel_offset"] = l["shift"].asDouble();
                Json::Value seg(Json::arrayValue);
                // The lines share one list of lengths, and each line owns a slice of it. With
                // first 2 and parts 3 the segments are lengths 2, 3 and 4.
                const int first = l["first"].asInt(), count = l["parts"].asInt();
                for (int i = 0; i < count; ++i)
                    seg.append(lengths[static_cast<Json::ArrayIndex>(first + i)].asDouble());
                o["segments"] = seg;
                items.append(o);
            }
        } else if (kind == 1) {
            items = Json::Value(Json::arrayValue);
            // Arcs [begin x, y, centre x, y, angle], lines [begin x, y, end x, y].
            auto at = [](const Json::Value& v, Json::ArrayIndex i) {
                Json::Value c;
                CoordToJson(v[i].asDouble(), v[i + 1].asDouble(), c);
                return c;
            };
            for (const Json::Value& s : def["symbolArcs"]) {
                Json::Value o;
                o["beg"] = at(s, 0);
                o["center"] = at(s, 2);
                o["angle"] = s[4].asDouble();
                o["type"] = "arc";
                items.append(o);
            }
            for (const Json::Value& s : def["symbolLines"]) {
                Json::Value o;
                o["beg"] = at(s, 0);
                o["end"] = at(s, 2);
                o["type"] = "line";
                items.append(o);
            }
            for (const Json::Value& pg : def["symbolPolygons"]) {
                // The polygon is copied from JSON into the host's structures because PolygonToJson
                // works on those.
                std::vector<kvhost::Coord2> coords;
                for (const Json::Value& c : pg["coords"])
                    coords.push_back({c[0].asDouble(), c[1].asDouble()});
                std::vector<int32_t> ends;
                for (const Json::Value& e : pg["ends"])
                    ends.push_back(e.asInt());
                std::vector<kvhost::PolyArc> arcs;
                for (const Json::Value& arc : pg["arcs"]) {
                    kvhost::PolyArc pa;
                    pa.begIndex = arc["beg"].asInt();
                    pa.endIndex = arc["end"].asInt();
                    pa.angle = arc["angle"].asDouble();
                    arcs.push_back(pa);
                }
                Json::Value o(Json::objectValue);
                // The count passed for the ends is one less than their number: ends 0, 5, 9 give
                // 2. The test for an empty list keeps the count from becoming -1.
                PolygonToJson(coords, arcs, static_cast<int>(arcs.size()), ends,
                              ends.empty() ? 0 : static_cast<int>(ends.size()) - 1, o);
                o["type"] = "polygon";
                items.append(o);
            }
        }
    }
    return 0;
}

// Ignores the definitions switch: layers and lines are read and written either way. If the
// definition call fails, the thickness is already in place and the error is only returned, without
// a message in the item.
int32_t WriteCompositeDetails(const DetailsInput& in)
{
    const Json::Value& f = in.attribute.fields;
    Json::Value& d = in.details;
    // Summed from the skins of the plain attribute, so it does not depend on the definition call
    // below.
    double total = 0;
    for (const Json::Value& s : f["skins"])
        total += s["thickness"].asDouble();
    d["thickness"] = total;
    Json::Value def;
    if (int32_t err = kvhost::GetAttributeDefinition(in.hostKind, in.index, def))
        return err;
    Json::Value& layers = d["layers"];
    layers = Json::Value(Json::arrayValue);
    for (const Json::Value& s : def["skins"]) {
        Json::Value o;
        o["building_material"] = s["building_material"].asInt();
        o["frame_pen"] = s["frame_pen"].asInt();
        o["flag_bits"] = s["core"].asBool() ? 1 : 0;
        o["thickness"] = s["thickness"].asDouble();
        layers.append(o);
    }
    Json::Value& lines = d["lines"];
    lines = Json::Value(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i <= def["skins"].size(); ++i) {
        const Json::Value& l = def["lines"][i];
        Json::Value o;
        o["type"] = i == 0 || i == def["skins"].size() ? "outer" : "inner";
        o["line_type"] = l.isMember("line_type") ? l["line_type"].asInt() : 1;
        o["pen"] = l.isMember("pen") ? l["pen"].asInt() : 1;
        lines.append(o);
    }
    return 0;
}

// Needs no definition call, as the surface data is taken from the attribute already read. It has
// no failure of its own to report.
int32_t WriteMaterialDetails(const DetailsInput& in)
{
    const kvhost::Attribute& a = in.attribute;
    Json::Value& d = in.details;
    CACUtils::GetSurfaceMaterialData(a).ToJson(d);
    return 0;
}

// Without definitions only the active state is written. With them, the full layer list is built by
// WriteLayer, each layer seen through the settings of this combination.
int32_t WriteLayerCombinationDetails(const DetailsInput& in)
{
    const Json::Value& f = in.attribute.fields;
    Json::Value& d = in.details;
    d["active"] = f["active"].asBool();
    if (in.definitions) {
        Json::Value& layers = d["layers"];
        Json::Value def;
        if (int32_t err = kvhost::GetAttributeDefinition(in.hostKind, in.index, def)) {
            // Here the error goes into layers itself, which makes it an object instead of an
            // array. Readers tell the two cases apart by that.
            layers["error"] = err;
            layers["error_message"] = "Failed to get layers extended definition";
            return err;
        }
        layers = Json::Value(Json::arrayValue);
        const Json::Value& entries = def["entries"];
        std::vector<int32_t> indices;
        kvhost::GetAttributeIndices(kvhost::AttributeKind_Layer, indices);
        // One past the last layer index, which relies on the host listing the indices in ascending
        // order. Indices 1, 2, 5 give a count of 6.
        const int32_t count = indices.empty() ? 0 : indices.back() + 1;
        // Walks each number from 0, not just the listed indices, so that the position in the array
        // equals the layer index. Skipping unused numbers would shift all later layers.
        for (int32_t i = 0; i < count; ++i) {
            Json::Value layer(Json::objectValue);
            // The entries are keyed by the layer index as decimal text. Layers without an entry
            // are passed as null and show their own flags and class.
            const Json::Value& entry = entries[std::to_string(i)];
            // The result is not passed on: a layer that cannot be read keeps its place with error
            // and error_message inside, and the list goes on.
            in.handler.WriteLayer(static_cast<int16_t>(i), layer, entry.isObject() ? &entry : nullptr);
            layers.append(layer);
        }
    }
    return 0;
}

// Reads the definition whether or not definitions were asked for. On failure the colour, code and
// stamp stay in the details and the error is put beside them in the item.
int32_t WriteZoneCategoryDetails(const DetailsInput& in)
{
    const Json::Value& f = in.attribute.fields;
    Json::Value& d = in.details;
    Json::Value& item = in.item;
    d["color"] = Colour(f["colour"]);
    d["code"] = f["code"].asString();
    d["stamp"] = f["stamp"].asString();
    Json::Value def;
    if (int32_t err = kvhost::GetAttributeDefinition(in.hostKind, in.index, def)) {
        item["error"] = err;
        item["error_message"] = "Failed to get zone category definition";
        return err;
    }
    Json::Value& params = d["parameters"];
    params = Json::Value(Json::arrayValue);
    int id = 0;
    for (const Json::Value& p : def["parameters"]) {
        Json::Value o;
        const int type = p["type"].asInt();
        o["type"] = GdlParameterTypeToString(type);
        // The counter moves only for parameters without an id of their own. If the second of three
        // has id 7 and the others none, the ids are 1, 7 and 2.
        o["id"] = p.isMember("id") ? p["id"].asInt() : ++id;
        o["type_modifier"] = p["type_modifier"].asInt();
        o["name"] = p["name"].asString();
        o["description"] = p["description"].asString();
        o["value_description"] = p["value_description"].asString();
        o["dim1"] = p["dim1"].asInt();
        o["dim2"] = p["dim2"].asInt();
        o["flags"] = p["flags"].asInt();
        // Only single values are written. A parameter with a dimension other than 0 reports its
        // dim1 and dim2 but gets no value key.
        if (p["dim1"].asInt() == 0 && p["dim2"].asInt() == 0) {
            const Json::Value& v = p["value"];
            // The type number chooses the JSON type of the value: whole numbers lose their
            // fraction (2.9 becomes 2), 13 becomes a boolean that is true for anything but 0, and
            // a type not listed gets no value key.
            switch (type) {
            case 1:
            case 5:
            case 7:
            case 8:
            case 9:
            case 10:
            case 11: o["value"] = static_cast<int>(v.asDouble()); break;
            case 2:
            case 3:
            case 4:
            case 6: o["value"] = v.asDouble(); break;
            case 13: o["value"] = v.asDouble() != 0; break;
            case 12:
            case 15: o["value"] = v.asString(); break;
            default: break;
            }
        }
        params.append(o);
    }
    return 0;
}

// The two active states are written in any case, the pens only with definitions. A failed
// definition call leaves an object with the error in pens, not an array.
int32_t WritePenTableDetails(const DetailsInput& in)
{
    const Json::Value& f = in.attribute.fields;
    Json::Value& d = in.details;
    d["active_for_layout"] = f["active_for_layout"].asBool();
    d["active_for_model"] = f["active_for_model"].asBool();
    if (in.definitions) {
        Json::Value& pens = d["pens"];
        Json::Value def;
        if (int32_t err = kvhost::GetAttributeDefinition(in.hostKind, in.index, def)) {
            pens["error"] = err;
            pens["error_message"] = "Failed to get pens definition";
            return err;
        }
        pens = Json::Value(Json::arrayValue);
        const Json::Value& list = def["pens"];
        // Writes exactly 255 pens, however many the definition holds. Position i is pen i + 1, so
        // position 0 is pen 1; a pen without an entry keeps its number and the defaults of
        // kvhost::Pen.
        for (int i = 0; i < 255; ++i) {
            kvhost::Pen pen;
            pen.index = i + 1;
            const Json::Value& p = list[static_cast<Json::ArrayIndex>(i)];
            if (p.isObject()) {
                pen.width = p["width"].asDouble();
                const Json::Value& c = p["colour"];
                // A colour without exactly three components is passed over, leaving the default
                // colour of the pen while its width and description are still taken.
                if (c.isArray() && c.size() == 3) {
                    pen.red = c[0].asDouble();
                    pen.green = c[1].asDouble();
                    pen.blue = c[2].asDouble();
                }
                pen.description = kvhost::ToHostString(p["description"].asString());
            }
            Json::Value o;
            AttributeHandler::WritePenDefinition(pen, o);
            pens.append(o);
        }
    }
    return 0;
}

// Uses only the attribute already read, so it makes no definition call and returns 0 in each case.
int32_t WriteBuildingMaterialDetails(const DetailsInput& in)
{
    const Json::Value& f = in.attribute.fields;
    Json::Value& d = in.details;
    d["connection_priority"] = f["connection_priority"].asInt();
    // The host field says the opposite, so it is negated: a missing no_collision counts as taking
    // part.
    d["participate_in_collision"] = !f["no_collision"].asBool();
    d["show_uncut_lines"] = f["show_uncut_lines"].asBool();
    // Written only if the host holds them as text. A missing key therefore differs from an empty
    // one.
    for (const char* key : {"id", "description", "manufacturer"})
        if (f[key].isString())
            d[key] = f[key].asString();
    Json::Value& cut = d["cut"];
    cut["fill"] = f["fill"].asInt();
    cut["fill_background_pen"] = f["fill_background_pen"].asInt();
    cut["fill_orientation"] = TextureFitToString(f["fill_orientation"].asInt());
    cut["fill_pen"] = f["fill_pen"].asInt();
    cut["material"] = f["surface"].asInt();
    Json::Value& p = d["physical_properties"];
    p["Density"] = f["density"].asDouble();
    p["EmbodiedCarbon"] = f["embodied_carbon"].asDouble();
    p["EmbodiedEnergy"] = f["embodied_energy"].asDouble();
    p["HeatCapacity"] = f["heat_capacity"].asDouble();
    p["ThermalConductivity"] = f["conductivity"].asDouble();
    return 0;
}

// The hatches of a profile's drawing; with definitions, their contours too.
void WriteProfileHatches(const Json::Value& f, bool definitions, bool v21, Json::Value& d)
{
    for (const Json::Value& h : f["hatches"]) {
        Json::Value o;
        o["id"] = h["id"].asString();
        if (!v21)
            o["component_index"] = h["component_index"].asString();
        o["building_material"] = h["building_material"].asInt();
        o["is_core"] = h["is_core"].asBool();
        if (definitions) {
            // Coordinates from 1; each contour closed by its end index, which is not repeated.
            const Json::Value& coords = h["coords"];
            const Json::Value& ends = h["sub_polygon_ends"];
            const Json::Value& edges = h["edges"];
            const Json::Value& arcs = h["arcs"];
            Json::Value contours(Json::arrayValue), contour(Json::arrayValue);
            // Entry 0 of the ends closes no contour, so the search starts at 1. With ten
            // coordinates and ends 0, 4, 9, points 1 to 3 form the first contour and 5 to 8 the
            // second; 4 and 9 only close them.
            Json::ArrayIndex c = 1;
            for (Json::ArrayIndex j = 1; j < coords.size(); ++j) {
                // Moves on to the first end not yet passed. As c never goes back, the ends have to
                // be in ascending order.
                while (c < ends.size() && ends[c].asUInt() < j)
                    ++c;
                if (c < ends.size() && ends[c].asUInt() == j) {
                    contours.append(contour);
                    contour = Json::Value(Json::arrayValue);
                    continue;
                }
                const Json::Value& edge = edges[j];
                Json::Value v;
                v["x"] = coords[j][0].asDouble();
                v["y"] = coords[j][1].asDouble();
                v["edge_pen"] = edge["pen"].asInt();
                v["edge_material"] = edge["material"].asInt();
                v["line"] = edge["line_type"].asInt();
                // The angle is written only for edges whose flags contain bit 2, so straight edges
                // have no arc_angle key. Coordinates, edges and arcs share the same index j.
                if ((edge["flags"].asInt() & 2) && arcs.isArray())
                    v["arc_angle"] = arcs[j].asDouble();
                // The host's own number of the point, not its place in the contour. It runs on
                // across contours and skips the closing points: 1, 2, 3, 5, 6 in the example
                // above.
                v["index"] = static_cast<int>(j);
                contour.append(v);
            }
            o["contours"] = contours;
        }
        // The append creates the array, so a profile without hatches has no hatches key at all.
        d["hatches"].append(o);
    }
}

// The parameters of a profile (the host reports each one as it goes).
void WriteProfileParameters(const Json::Value& f, Json::Value& d)
{
    for (const Json::Value& p : f["parameters"]) {
        kvhost::WriteReport(kvhost::ToHostString("- ProfileParameter (id: " + p["id"].asString() +
                                                 ", name: " + p["name"].asString() + ")"),
                            false);
        Json::Value o;
        o["id"] = p["id"].asString();
        o["name"] = p["name"].asString();
        // Only type 2 carries the edge offset data. Parameters of another type are still listed,
        // with id and name alone.
        if (p["type"].asInt() == 2) {
            o["type"] = "edge_offset";
            o["edge"] = p["edge"].asInt();
            o["hatch"] = p["hatch"].asString();
            // Anything but "left", a missing direction included, is reported as "right".
            o["direction"] = p["direction"].asString() == "left" ? "left" : "right";
            o["associated_edges"] =
                p["associated_edges"].isArray() ? p["associated_edges"] : Json::Value(Json::arrayValue);
            const Json::Value& anchor = p["anchor"];
            Json::Value an;
            // A fixed anchor is a point of its own. Any other type, also a missing one, is written
            // as a vertex anchor, which names a hatch and a vertex number.
            if (anchor["type"].asString() == "fixed") {
                an["type"] = "fixed";
                an["x"] = anchor["x"].asDouble();
                an["y"] = anchor["y"].asDouble();
            } else {
                an["type"] = "vertex";
                an["vertex"] = anchor["vertex"].asInt();
                an["hatch"] = anchor["hatch"].asString();
            }
            o["anchor"] = an;
        }
        d["parameters"].append(o);
    }
}

using DetailsWriter = int32_t (*)(const DetailsInput&);

// Kinds whose details share the header and details frame that WriteDetails sets up. Layers,
// profiles and cities are not in the table because WriteDetails sends them to their own methods
// first. A new kind needs its entry here to be reachable.
const std::pair<int32_t, DetailsWriter> kDetailsWriters[] = {
    {kvhost::AttributeKind_Linetype, WriteLinetypeDetails},
    {kvhost::AttributeKind_Fill, WriteFillDetails},
    {kvhost::AttributeKind_Composite, WriteCompositeDetails},
    {kvhost::AttributeKind_Material, WriteMaterialDetails},
    {kvhost::AttributeKind_LayerCombination, WriteLayerCombinationDetails},
    {kvhost::AttributeKind_ZoneCategory, WriteZoneCategoryDetails},
    {kvhost::AttributeKind_PenTable, WritePenTableDetails},
    {kvhost::AttributeKind_BuildingMaterial, WriteBuildingMaterialDetails},
};

// Gives null for a kind without a writer; WriteDetails turns that into APIERR_BADELEMENTTYPE
// before it touches the item.
DetailsWriter FindDetailsWriter(int32_t hostKind)
{
    for (const auto& [kind, writer] : kDetailsWriters)
        if (kind == hostKind)
            return writer;
    return nullptr;
}

} // namespace

// Adds a key only for bits that are set and never writes false. With a map of 1, 2 and 4, flags 5
// give the keys of 1 and 4.
void AttributeHandler::WriteFlags(int32_t flags, const FlagMap& map, Json::Value& out)
{
    for (const auto& [bit, key] : map)
        if (flags & bit)
            out[key] = true;
}

// Works on an attribute already read, so that WriteLayer can change the flags before they are
// written. Without a map neither the flags number nor the single flag keys appear; a null guid and
// a modification time of 0 are left out too.
void AttributeHandler::WriteHeader(const kvhost::Attribute& a, Json::Value& out, const FlagMap* map,
                                   const std::string& fallback)
{
    out["id"] = a.header.index;
    if (map) {
        // The number shows the low 16 bits as a signed value, so 40000 appears as -25536. The
        // named keys on the next line are tested against the full flags.
        out["flags"] = static_cast<int>(static_cast<int16_t>(a.header.flags));
        WriteFlags(a.header.flags, *map, out);
    }
    if (!a.header.guid.IsNull())
        out["guid"] = a.header.guid.ToText();
    if (a.header.modificationTime != 0)
        out["modified"] = TimeToString(a.header.modificationTime);
    const std::string name = U8(a.header.name);
    // A name that begins with the character code 20 is replaced by the fallback text. An empty
    // name stays empty, and the length test guards the access to its first character.
    out["name"] = !name.empty() && name[0] == 20 ? fallback : name;
}

// Reads the attribute and leaves the rest to WriteHeader. On failure out holds just the error and
// its message. Callers pass a member of their item as out, so the error then sits under "header".
int32_t AttributeHandler::ReadHeader(int16_t index, int32_t hostKind, Json::Value& out, const FlagMap* map,
                                     const std::string& fallback)
{
    kvhost::Attribute a;
    const int32_t err = kvhost::GetAttribute(hostKind, index, a);
    if (err != 0) {
        out["error"] = err;
        out["error_message"] = "Failed to get attribute data";
        return err;
    }
    // A map given by the caller wins. Without one, line types and fills get their own maps, and
    // other kinds are written without flags.
    if (!map && hostKind == kvhost::AttributeKind_Linetype)
        map = &lineFlags;
    if (!map && hostKind == kvhost::AttributeKind_Fill)
        map = &fillFlags;
    WriteHeader(a, out, map, fallback);
    return 0;
}

void AttributeHandler::WritePenDefinition(const kvhost::Pen& pen, Json::Value& out)
{
    out["id"] = pen.index;
    out["name"] = U8(pen.description);
    out["width"] = pen.width;
    out["r"] = static_cast<int>(ColorComponent(pen.red));
    out["g"] = static_cast<int>(ColorComponent(pen.green));
    out["b"] = static_cast<int>(ColorComponent(pen.blue));
}

// Unlike the other kinds, a layer is written flat into item, with no header or details below it.
// The entry is the layer's state in a layer combination, or null for its current state.
int32_t AttributeHandler::WriteLayer(int16_t index, Json::Value& item, const Json::Value* entry)
{
    kvhost::Attribute a;
    const int32_t err = kvhost::GetAttribute(kvhost::AttributeKind_Layer, index, a);
    if (err != 0) {
        item["error"] = err;
        item["error_message"] = "Failed to get attribute data";
        return err;
    }
    // Replaced in the local copy before WriteHeader runs, so both the number and the named flags
    // show the state in the combination. The layer in the host is not changed.
    if (entry && (*entry)["flags"].isNumeric())
        a.header.flags = (*entry)["flags"].asInt();
    WriteHeader(a, item, &layerFlags, "ArchiCAD Layer");
    // With an entry the class is taken from there alone; the layer's own class counts only without
    // one.
    item["connection_class"] = entry ? (*entry)["connection_class"].asInt() : a.fields["connection_class"].asInt();
    return 0;
}

// Chooses the writer by kind. Layers, profiles and cities go to their own methods; for the rest
// the header is written first, and the writer runs only if that succeeded.
int32_t AttributeHandler::WriteDetails(int16_t index, int32_t hostKind, Json::Value& item, bool definitions)
{
    if (hostKind == kvhost::AttributeKind_Layer)
        return WriteLayer(index, item, nullptr);
    if (hostKind == kvhost::AttributeKind_Profile)
        return WriteProfile(index, item, definitions);
    // On a host without cities the kind falls through to the table, has no entry there and ends in
    // APIERR_BADELEMENTTYPE.
    if (hostKind == kvhost::AttributeKind_City && HostHasCities())
        return WriteCity(index, item);
    const DetailsWriter writer = FindDetailsWriter(hostKind);
    if (!writer)
        return kvhost::APIERR_BADELEMENTTYPE;
    const std::string fallback = hostKind == kvhost::AttributeKind_PenTable ? "Custom pens" : "";
    if (int32_t err = ReadHeader(index, hostKind, item["header"], nullptr, fallback))
        return err;
    // Read again because ReadHeader keeps its copy to itself, and the writer needs the fields as
    // well.
    kvhost::Attribute a;
    kvhost::GetAttribute(hostKind, index, a);
    // The values follow the order of the members of DetailsInput and have to be changed together
    // with it.
    return writer({*this, index, hostKind, a, definitions, item, item["details"]});
}

// The details are created only after the city has been read, so a failure there leaves the header
// and the error in item but no details.
int32_t AttributeHandler::WriteCity(int16_t index, Json::Value& item)
{
    if (int32_t err = ReadHeader(index, kvhost::AttributeKind_City, item["header"], nullptr, ""))
        return err;
    kvhost::City city;
    if (int32_t err = kvhost::GetCity(index, city)) {
        item["error"] = err;
        item["error_message"] = "Failed to get attribute data";
        return err;
    }
    Json::Value& d = item["details"];
    // The host value is divided by 60, so 2850 becomes 47.5. The divisor is written as 60.0 so
    // that the fraction survives whatever number type the field has.
    d["latitude"] = city.latitude / 60.0;
    d["longitude"] = city.longitude / 60.0;
    d["timezone_offset"] = static_cast<int>(city.timezoneOffset);
    return 0;
}

// Header and usage flags come from the attribute, everything else from the drawing in its
// definition. The hatches, stretch zones and line overrides are written even without definitions,
// which is why the definition is read in any case.
int32_t AttributeHandler::WriteProfile(int16_t index, Json::Value& item, bool definitions)
{
    if (int32_t err = ReadHeader(index, kvhost::AttributeKind_Profile, item["header"], nullptr, ""))
        return err;
    kvhost::Attribute a;
    kvhost::GetAttribute(kvhost::AttributeKind_Profile, index, a);
    Json::Value& d = item["details"];
    const std::pair<const char*, const char*> usage[] = {{"is_wall", "use_wall"},
                                                         {"is_column", "use_column"},
                                                         {"is_beam", "use_beam"},
                                                         {"is_handrail", "use_handrail"},
                                                         {"is_gdl", "use_gdl"}};
    for (const auto& [key, flag] : usage)
        d[key] = a.fields[flag].asBool();
    Json::Value definition;
    // On failure the header and usage flags are already written, and the error is returned without
    // a message in the item.
    if (int32_t err = kvhost::GetAttributeDefinition(kvhost::AttributeKind_Profile, index, definition))
        return err;
    // The drawing as the host's vector image keeps it.
    const Json::Value& f = definition["image"];
    // Host versions up to 21 get a smaller answer: no hatch links on hotspots, no component index
    // on hatches, no parameters, stretch zones or line overrides.
    const bool v21 = RunningHostVersion() <= 21;
    // Each array below comes into being with its first element, so a drawing without hotspots,
    // lines or arcs lacks that key instead of having an empty list.
    if (definitions) {
        for (const Json::Value& h : f["hotspots"]) {
            Json::Value o;
            o["x"] = h["x"].asDouble();
            o["y"] = h["y"].asDouble();
            o["id"] = h["id"].asString();
            if (!v21 && h.isMember("hatch_id")) {
                o["hatch_id"] = h["hatch_id"].asString();
                o["hatch_vertex"] = h["hatch_vertex"].asInt();
            }
            d["hotspots"].append(o);
        }
        for (const Json::Value& l : f["lines"]) {
            Json::Value o;
            o["profile"] = l["spec_for_profile"].asInt();
            o["pattern"] = l["pattern"].asInt();
            o["pen"] = l["pen"].asInt();
            o["layer"] = l["layer"].asInt();
            o["start"] = Coord(l["begin"]);
            o["end"] = Coord(l["end"]);
            d["lines"].append(o);
        }
        for (const Json::Value& arc : f["arcs"]) {
            Json::Value o;
            o["layer"] = arc["layer"].asInt();
            o["pen"] = arc["pen"].asInt();
            o["origin"] = Coord(arc["origin"]);
            o["beg"] = Coord(arc["beg"]);
            o["end"] = Coord(arc["end"]);
            o["radius"] = arc["radius"].asDouble();
            d["arcs"].append(o);
        }
    }
    // Outside the definitions test on purpose of the output: hatches are listed with id and
    // building material in both cases, and the flag only adds their contours.
    WriteProfileHatches(f, definitions, v21, d);
    if (definitions) {
        for (const Json::Value& spline : f["splines"]) {
            Json::Value o;
            Json::Value& points = o["coords"];
            // Set to an array first, so a spline without points still has an empty coords list.
            points = Json::Value(Json::arrayValue);
            for (const Json::Value& p : spline["coords"]) {
                Json::Value v;
                for (const char* key : {"x", "y", "len_prev", "len_next", "len_angle"})
                    v[key] = p[key].asDouble();
                points.append(v);
            }
            d["splines"].append(o);
        }
    }
    if (definitions && !v21)
        WriteProfileParameters(f, d);
    if (!v21) {
        const std::pair<const char*, const char*> zones[] = {{"horizontal_stretch", "horizontal"},
                                                             {"vertical_stretch", "vertical"}};
        for (const auto& [key, zone] : zones) {
            const Json::Value& z = f["stretch"][zone];
            // A zone is written only as a full pair, from which min and max are taken in that
            // order. Otherwise the key is missing, so readers never meet half a range.
            if (z.isArray() && z.size() == 2) {
                d[key]["min"] = z[0].asDouble();
                d[key]["max"] = z[1].asDouble();
            }
        }
        const std::pair<const char*, const char*> overrides[] = {{"inner_line_override", "inner"},
                                                                 {"outer_line_override", "outer"}};
        for (const auto& [key, side] : overrides) {
            const Json::Value& o = f["line_overrides"][side];
            if (o.isObject()) {
                d[key]["line"] = o["line"].asInt();
                d[key]["pen"] = o["pen"].asInt();
            }
        }
    }
    return 0;
}

} // namespace vanteo
