// Host attributes as JSON, by kind.
#include "ACUtils.h"
#include "AttributeHandler.h"
#include "host/api/Cities.h"

namespace vanteo {
namespace {

std::string U8(const std::u16string& text) { return kvhost::ToUtf8(text); }

Json::Value Colour(const Json::Value& c)
{
    Json::Value out;
    const bool ok = c.isArray() && c.size() == 3;
    out["r"] = ok ? static_cast<int>(c[0].asDouble() * 255) : 0;
    out["g"] = ok ? static_cast<int>(c[1].asDouble() * 255) : 0;
    out["b"] = ok ? static_cast<int>(c[2].asDouble() * 255) : 0;
    return out;
}

Json::Value Coord(const Json::Value& p)
{
    Json::Value out;
    CoordToJson(p.isArray() && p.size() >= 2 ? p[0].asDouble() : 0, p.isArray() && p.size() >= 2 ? p[1].asDouble() : 0,
                out);
    return out;
}

int FillKind(const Json::Value& f)
{
    if (f["kind"].isNumeric())
        return f["kind"].asInt();
    const std::string p = f["pattern"].asString();
    if (p == "solid")
        return 2;
    if (p == "empty")
        return 3;
    if (p == "hatch")
        return 0;
    if (p == "dots")
        return 1;
    return 0;
}

} // namespace

void AttributeHandler::WriteFlags(int32_t flags, const FlagMap& map, Json::Value& out)
{
    for (const auto& [bit, key] : map)
        if (flags & bit)
            out[key] = true;
}

void AttributeHandler::WriteHeader(const kvhost::Attribute& a, Json::Value& out, const FlagMap* map,
                                   const std::string& fallback)
{
    out["id"] = a.header.index;
    if (map) {
        out["flags"] = static_cast<int>(static_cast<int16_t>(a.header.flags));
        WriteFlags(a.header.flags, *map, out);
    }
    if (!a.header.guid.IsNull())
        out["guid"] = a.header.guid.ToText();
    if (a.header.modificationTime != 0)
        out["modified"] = TimeToString(a.header.modificationTime);
    const std::string name = U8(a.header.name);
    out["name"] = !name.empty() && name[0] == 20 ? fallback : name;
}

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
    out["r"] = static_cast<int>(pen.red * 255);
    out["g"] = static_cast<int>(pen.green * 255);
    out["b"] = static_cast<int>(pen.blue * 255);
}

int32_t AttributeHandler::WriteLayer(int16_t index, Json::Value& item, const Json::Value* entry)
{
    kvhost::Attribute a;
    const int32_t err = kvhost::GetAttribute(kvhost::AttributeKind_Layer, index, a);
    if (err != 0) {
        item["error"] = err;
        item["error_message"] = "Failed to get attribute data";
        return err;
    }
    if (entry && (*entry)["flags"].isNumeric())
        a.header.flags = (*entry)["flags"].asInt();
    WriteHeader(a, item, &layerFlags, "ArchiCAD Layer");
    item["connection_class"] =
        entry ? (*entry)["connection_class"].asInt() : a.fields["connection_class"].asInt();
    return 0;
}

int32_t AttributeHandler::WriteDetails(int16_t index, int32_t hostKind, Json::Value& item, bool definitions)
{
    if (hostKind == kvhost::AttributeKind_Layer)
        return WriteLayer(index, item, nullptr);
    if (hostKind == kvhost::AttributeKind_Profile)
        return WriteProfile(index, item, definitions);
    if (hostKind == kvhost::AttributeKind_City && HostHasCities())
        return WriteCity(index, item);
    const std::string fallback = hostKind == kvhost::AttributeKind_PenTable ? "Custom pens" : "";
    switch (hostKind) {
    case kvhost::AttributeKind_Linetype:
    case kvhost::AttributeKind_Fill:
    case kvhost::AttributeKind_Composite:
    case kvhost::AttributeKind_Material:
    case kvhost::AttributeKind_LayerCombination:
    case kvhost::AttributeKind_ZoneCategory:
    case kvhost::AttributeKind_PenTable:
    case kvhost::AttributeKind_BuildingMaterial: break;
    default: return kvhost::APIERR_BADELEMENTTYPE;
    }
    if (int32_t err = ReadHeader(index, hostKind, item["header"], nullptr, fallback))
        return err;
    kvhost::Attribute a;
    kvhost::GetAttribute(hostKind, index, a);
    const Json::Value& f = a.fields;
    Json::Value& d = item["details"];
    switch (hostKind) {
    case kvhost::AttributeKind_Linetype: {
        const Json::Value& dashes = f["dashes"];
        const int kind = f["type"].isNumeric() ? f["type"].asInt() : dashes.empty() ? 0 : 1;
        d["scale"] = f.isMember("scale") ? f["scale"].asDouble() : 1.0;
        d["type"] = kind == 0 ? "solid" : kind == 1 ? "dashed" : "symbol";
        if (kind > 1)
            d["height"] = f["height"].asDouble();
        double period = 0;
        for (const Json::Value& x : dashes)
            period += x.asDouble();
        d["period"] = f.isMember("period") ? f["period"].asDouble() : period;
        if (definitions && kind != 0) {
            Json::Value& items = d["items"];
            items = Json::Value(Json::arrayValue);
            if (kind == 1) {
                for (Json::ArrayIndex i = 0; i + 1 < dashes.size(); i += 2) {
                    Json::Value dash, gap;
                    dash["type"] = "dash";
                    dash["length"] = dashes[i].asDouble();
                    gap["type"] = "gap";
                    gap["length"] = dashes[i + 1].asDouble();
                    items.append(dash);
                    items.append(gap);
                }
            } else {
                for (const Json::Value& s : f["items"]) {
                    Json::Value o;
                    o["type"] = LineItemTypeToString(s["type"].asInt());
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
        break;
    }
    case kvhost::AttributeKind_Fill: {
        const int kind = FillKind(f);
        d["type"] = FillTypeToString(kind);
        unsigned char pattern[8] = {};
        const Json::Value& bits = f["bit_pattern"];
        for (Json::ArrayIndex i = 0; bits.isArray() && i < 8 && i < bits.size(); ++i)
            pattern[i] = static_cast<unsigned char>(bits[i].asUInt());
        d["bit_pattern"] = BitPatternToString(pattern);
        d["c1"] = Coord(f["c1"]);
        d["c2"] = Coord(f["c2"]);
        d["hatch_x_space"] = f.isMember("spacing") ? f["spacing"].asDouble() : 0.0;
        d["hatch_y_space"] = f.isMember("spacing") ? f["spacing"].asDouble() : 0.0;
        d["hatch_angle"] = f["angle"].asDouble();
        d["percent_fill"] = f["percent_fill"].asBool();
        d["percent"] = f["percent"].asDouble();
        if (!f["texture"]["name"].asString().empty()) {
            Json::Value& t = d["texture"];
            t["name"] = f["texture"]["name"].asString();
            t["width"] = f["texture"]["x_size"].asDouble();
            t["height"] = f["texture"]["y_size"].asDouble();
            t["rotation"] = f["texture"]["rotation"].asDouble();
            t["mirror_x"] = (a.header.flags & 1024) != 0;
            t["mirror_y"] = (a.header.flags & 2048) != 0;
        }
        if (definitions) {
            Json::Value& items = d["items"];
            if (kind == 0) {
                items = Json::Value(Json::arrayValue);
                const Json::Value& lengths = f["lengths"];
                for (const Json::Value& l : f["hatch_lines"]) {
                    Json::Value o;
                    o["freq"] = l["freq"].asDouble();
                    o["offset"] = Coord(l["offset"]);
                    o["angle"] = l["angle"].asDouble();
                    o["parallel_offset"] = l["parallel_offset"].asDouble();
                    Json::Value seg(Json::arrayValue);
                    const int first = l["first"].asInt(), count = l["count"].asInt();
                    for (int i = 0; i < count; ++i)
                        seg.append(lengths[static_cast<Json::ArrayIndex>(first + i)].asDouble());
                    o["segments"] = seg;
                    items.append(o);
                }
            } else if (kind == 1) {
                items = Json::Value(Json::arrayValue);
                for (const Json::Value& s : f["arcs"]) {
                    Json::Value o;
                    o["beg"] = Coord(s["beg"]);
                    o["center"] = Coord(s["center"]);
                    o["angle"] = s["angle"].asDouble();
                    o["type"] = "arc";
                    items.append(o);
                }
                for (const Json::Value& s : f["lines"]) {
                    Json::Value o;
                    o["beg"] = Coord(s["beg"]);
                    o["end"] = Coord(s["end"]);
                    o["type"] = "line";
                    items.append(o);
                }
            }
        }
        break;
    }
    case kvhost::AttributeKind_Composite: {
        double total = 0;
        for (const Json::Value& s : f["skins"])
            total += s["thickness"].asDouble();
        d["thickness"] = total;
        Json::Value& layers = d["layers"];
        layers = Json::Value(Json::arrayValue);
        for (const Json::Value& s : f["skins"]) {
            Json::Value o;
            o["building_material"] = s["building_material"].asInt();
            o["frame_pen"] = s["frame_pen"].asInt();
            o["flag_bits"] = s["core"].asBool() ? 1 : 0;
            o["thickness"] = s["thickness"].asDouble();
            layers.append(o);
        }
        Json::Value& lines = d["lines"];
        lines = Json::Value(Json::arrayValue);
        for (Json::ArrayIndex i = 0; i <= f["skins"].size(); ++i) {
            const Json::Value& l = f["lines"][i];
            Json::Value o;
            o["type"] = i == 0 || i == f["skins"].size() ? "outer" : "inner";
            o["line_type"] = l.isMember("line_type") ? l["line_type"].asInt() : 1;
            o["pen"] = l.isMember("pen") ? l["pen"].asInt() : 1;
            lines.append(o);
        }
        break;
    }
    case kvhost::AttributeKind_Material:
        CACUtils::GetSurfaceMaterialData(a).ToJson(d);
        break;
    case kvhost::AttributeKind_LayerCombination: {
        d["active"] = f["active"].asBool();
        if (definitions) {
            Json::Value& layers = d["layers"];
            layers = Json::Value(Json::arrayValue);
            const Json::Value& entries = f["entries"];
            std::vector<int32_t> indices;
            kvhost::GetAttributeIndices(kvhost::AttributeKind_Layer, indices);
            const int32_t count = indices.empty() ? 0 : indices.back() + 1;
            for (int32_t i = 0; i < count; ++i) {
                Json::Value layer(Json::objectValue);
                const Json::Value& entry = entries[std::to_string(i)];
                WriteLayer(static_cast<int16_t>(i), layer, entry.isObject() ? &entry : nullptr);
                layers.append(layer);
            }
        }
        break;
    }
    case kvhost::AttributeKind_ZoneCategory: {
        d["color"] = Colour(f["colour"]);
        d["code"] = f["code"].asString();
        d["stamp"] = f["stamp"].asString();
        Json::Value& params = d["parameters"];
        params = Json::Value(Json::arrayValue);
        int id = 0;
        for (const Json::Value& p : f["parameters"]) {
            Json::Value o;
            const int type = p["type"].asInt();
            o["type"] = GdlParameterTypeToString(type);
            o["id"] = p.isMember("id") ? p["id"].asInt() : ++id;
            o["type_modifier"] = p["type_modifier"].asInt();
            o["name"] = p["name"].asString();
            o["description"] = p["description"].asString();
            o["value_description"] = p["value_description"].asString();
            o["dim1"] = p["dim1"].asInt();
            o["dim2"] = p["dim2"].asInt();
            o["flags"] = p["flags"].asInt();
            if (p["dim1"].asInt() == 0 && p["dim2"].asInt() == 0) {
                const Json::Value& v = p["value"];
                switch (type) {
                case 1: case 5: case 7: case 8: case 9: case 10: case 11: o["value"] = static_cast<int>(v.asDouble()); break;
                case 2: case 3: case 4: case 6: o["value"] = v.asDouble(); break;
                case 13: o["value"] = v.asDouble() != 0; break;
                case 12: case 15: o["value"] = v.asString(); break;
                default: break;
                }
            }
            params.append(o);
        }
        break;
    }
    case kvhost::AttributeKind_PenTable: {
        d["active_for_layout"] = f["active_for_layout"].asBool();
        d["active_for_model"] = f["active_for_model"].asBool();
        if (definitions) {
            Json::Value& pens = d["pens"];
            pens = Json::Value(Json::arrayValue);
            const Json::Value& list = f["pens"];
            for (int i = 0; i < 255; ++i) {
                kvhost::Pen pen;
                pen.index = i + 1;
                const Json::Value& p = list[static_cast<Json::ArrayIndex>(i)];
                if (p.isObject()) {
                    pen.width = p["width"].asDouble();
                    const Json::Value& c = p["colour"];
                    if (c.isArray() && c.size() == 3) {
                        pen.red = c[0].asDouble();
                        pen.green = c[1].asDouble();
                        pen.blue = c[2].asDouble();
                    }
                    pen.description = kvhost::ToHostString(p["description"].asString());
                }
                Json::Value o;
                WritePenDefinition(pen, o);
                pens.append(o);
            }
        }
        break;
    }
    case kvhost::AttributeKind_BuildingMaterial: {
        d["connection_priority"] = f["connection_priority"].asInt();
        d["participate_in_collision"] = !f["no_collision"].asBool();
        d["show_uncut_lines"] = f["show_uncut_lines"].asBool();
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
        break;
    }
    default: break;
    }
    return 0;
}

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
    d["latitude"] = city.latitude / 60.0;
    d["longitude"] = city.longitude / 60.0;
    d["timezone_offset"] = static_cast<int>(city.timezoneOffset);
    return 0;
}

int32_t AttributeHandler::WriteProfile(int16_t index, Json::Value& item, bool definitions)
{
    if (int32_t err = ReadHeader(index, kvhost::AttributeKind_Profile, item["header"], nullptr, ""))
        return err;
    kvhost::Attribute a;
    kvhost::GetAttribute(kvhost::AttributeKind_Profile, index, a);
    const Json::Value& f = a.fields;
    Json::Value& d = item["details"];
    for (const char* key : {"is_wall", "is_column", "is_beam", "is_handrail", "is_gdl"})
        d[key] = f[key].asBool();
    const bool v21 = RunningHostVersion() <= 21;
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
            o["profile"] = l["profile"].asInt();
            o["pattern"] = l["pattern"].asInt();
            o["pen"] = l["pen"].asInt();
            o["layer"] = l["layer"].asInt();
            o["start"] = Coord(l["start"]);
            o["end"] = Coord(l["end"]);
            d["lines"].append(o);
        }
    }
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
            const Json::Value& ends = h["ends"];
            Json::Value contours(Json::arrayValue), contour(Json::arrayValue);
            size_t c = 1;
            for (Json::ArrayIndex j = 1; j < coords.size(); ++j) {
                while (c < ends.size() && ends[static_cast<Json::ArrayIndex>(c)].asUInt() < j)
                    ++c;
                if (c < ends.size() && ends[static_cast<Json::ArrayIndex>(c)].asUInt() == j) {
                    contours.append(contour);
                    contour = Json::Value(Json::arrayValue);
                    continue;
                }
                const Json::Value& p = coords[j];
                Json::Value v;
                v["x"] = p["x"].asDouble();
                v["y"] = p["y"].asDouble();
                v["edge_pen"] = p["edge_pen"].asInt();
                v["edge_material"] = p["edge_material"].asInt();
                v["line"] = p["line"].asInt();
                if (p.isMember("arc_angle"))
                    v["arc_angle"] = p["arc_angle"].asDouble();
                v["index"] = static_cast<int>(j);
                contour.append(v);
            }
            o["contours"] = contours;
        }
        d["hatches"].append(o);
    }
    if (definitions && !v21) {
        for (const Json::Value& p : f["parameters"]) {
            kvhost::WriteReport(kvhost::ToHostString("- ProfileParameter (id: " + p["id"].asString() +
                                                     ", name: " + p["name"].asString() + ")"),
                                false);
            Json::Value o;
            o["id"] = p["id"].asString();
            o["name"] = p["name"].asString();
            if (p["type"].asInt() == 2) {
                o["type"] = "edge_offset";
                o["edge"] = p["edge"].asInt();
                o["hatch"] = p["hatch"].asString();
                o["direction"] = p["direction"].asString() == "left" ? "left" : "right";
                o["associated_edges"] = p["associated_edges"].isArray() ? p["associated_edges"] : Json::Value(Json::arrayValue);
                const Json::Value& anchor = p["anchor"];
                Json::Value an;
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
    if (!v21) {
        for (const char* key : {"horizontal_stretch", "vertical_stretch"})
            if (f[key].isObject()) {
                d[key]["min"] = f[key]["min"].asDouble();
                d[key]["max"] = f[key]["max"].asDouble();
            }
        for (const char* key : {"inner_line_override", "outer_line_override"})
            if (f[key].isObject()) {
                d[key]["line"] = f[key]["line"].asInt();
                d[key]["pen"] = f[key]["pen"].asInt();
            }
    }
    return 0;
}

} // namespace vanteo
