/*
 * Converts the thermal model and its parts to and from the JSON exchanged with the conversion
 * plug-in. ThermalModel is the entry point: its ToJson and FromJson pass each list to WriteList
 * and ReadList, which call the same pair of methods on every record. Derived records let their
 * base handle its members first and then add their own to the same JSON object. Reading is
 * tolerant of missing members, which mostly keep the value the record had, but a present member of
 * an unconvertible type raises the JSON library's exception to the caller. Reading also appends to
 * lists, so it is meant for newly made objects. Box corners are held as scaled 64-bit integers and
 * written as plain decimal coordinates.
 */
#include "ThermalModel.h"

#include <cmath>

namespace {

// Members that are missing keep the caller's value; present ones convert by
// the JSON library's rules (and raise its error when they cannot).
void Read(const Json::Value& in, const char* name, double& out)
{
    if (in.isMember(name))
        out = in[name].asDouble();
}

void Read(const Json::Value& in, const char* name, int32_t& out)
{
    if (in.isMember(name))
        out = in[name].asInt();
}

void Read(const Json::Value& in, const char* name, uint32_t& out)
{
    // Colours such as 0xFF000000 are 4278190080, beyond the signed 32-bit range, where asInt would
    // raise an error. Reading 64 bits first and then narrowing accepts them, and it turns a colour
    // sent as the signed number -16777216 into the same 0xFF000000.
    if (in.isMember(name))
        out = static_cast<uint32_t>(in[name].asLargestInt());
}

void Read(const Json::Value& in, const char* name, bool& out)
{
    if (in.isMember(name))
        out = in[name].asBool();
}

void Read(const Json::Value& in, const char* name, std::string& out)
{
    if (in.isMember(name))
        out = in[name].asString();
}

bool IsList(const Json::Value& v) { return v.isArray() || v.isObject(); }

// Every item of an array, or every member of an object, in order, read into
// a new record appended to the list.
template <typename T>
void ReadList(const Json::Value& in, const char* name, std::vector<T>& out)
{
    // On a constant value, asking for a missing member yields null and inserts nothing, so a
    // missing list ends at the test below with the vector untouched.
    const Json::Value& list = in[name];
    if (!IsList(list))
        return;
    for (const Json::Value& item : list) {
        // The record is built with its defaults before it is read, so members the item lacks hold
        // those defaults.
        out.emplace_back();
        out.back().FromJson(item);
    }
}

template <typename T>
void WriteList(const std::vector<T>& list, const char* name, Json::Value& out)
{
    // An empty list is left out altogether rather than written as []. ReadList treats the missing
    // member as nothing to add, so both sides agree.
    if (list.empty())
        return;
    Json::Value& array = out[name] = Json::Value(Json::arrayValue);
    for (const T& item : list) {
        Json::Value one(Json::objectValue);
        item.ToJson(one);
        array.append(one);
    }
}

// A coordinate in 1/10000 units, truncated toward zero; values beyond the
// 64-bit range are held at its ends instead of overflowing.
int64_t ToFixed(double value)
{
    // With the scale of 10000, 1.23456 becomes 12345.6 and is stored as 12345; -1.23456 is stored
    // as -12345, since the cast drops the fraction.
    const double scaled = value * FixedAABB::kScale;
    // NaN fails both range tests below, and casting it to an integer is undefined, so it has to be
    // caught here.
    if (std::isnan(scaled))
        return 0;
    // The limit is 2 to the power of 63. The largest int64_t is one less and has no exact double,
    // so the test uses >= on the power itself; with > a value of exactly that size would reach the
    // cast and overflow.
    if (scaled >= 9.2233720368547758e18)
        return std::numeric_limits<int64_t>::max();
    if (scaled <= -9.2233720368547758e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(scaled);
}

void WriteCorner(const int64_t (&c)[3], Json::Value& out)
{
    // The cast comes before the division, so that 12345 gives 1.2345 and not a whole number.
    out["x"] = static_cast<double>(c[0]) / FixedAABB::kScale;
    out["y"] = static_cast<double>(c[1]) / FixedAABB::kScale;
    out["z"] = static_cast<double>(c[2]) / FixedAABB::kScale;
}

void ReadCorner(const Json::Value& in, int64_t (&c)[3])
{
    // A missing corner arrives as null and stops here, which leaves the caller's coordinates as
    // they were.
    if (!in.isObject())
        return;
    const char* names[3] = {"x", "y", "z"};
    // Axes are read one by one, so a corner with just "x" changes that coordinate and keeps the
    // other two.
    for (int k = 0; k < 3; ++k)
        if (in.isMember(names[k]))
            c[k] = ToFixed(in[names[k]].asDouble());
}

// Text members of the report entries; the position is the value.
const char* const kResults[] = {"ok", "ok, cutted out", "not perpendicular", "not perpendicular with scene"};
// In these tables the position is the number held in the record and the text is what travels in
// the JSON. Inserting an entry before others shifts their numbers, and changing a spelling stops
// ReadText from recognising it.
const char* const kCutStates[] = {"none", "cut out", "cut partially"};
const char* const kPerpendicular[] = {"not perpendicular", "perpendicular as wall", "perpendicular as slab",
                                      "not in perpendicular system"};
const char* const kCollisions[] = {"not colliding", "colliding once", "colliding multiple"};

template <size_t N>
void WriteText(const char* const (&texts)[N], int value, const char* name, Json::Value& out)
{
    // A value outside the table writes no member at all. With the three cut states, 2 gives "cut
    // partially", while 3 or -1 gives nothing.
    if (value >= 0 && static_cast<size_t>(value) < N)
        out[name] = texts[value];
}

template <size_t N>
void ReadText(const char* const (&texts)[N], const Json::Value& in, const char* name, int& value)
{
    if (!in.isMember(name))
        return;
    // The text must match exactly, case included. One that is not in the table leaves the value as
    // it was and raises no error, unlike a member that cannot be converted to text.
    const std::string text = in[name].asString();
    for (size_t k = 0; k < N; ++k)
        if (text == texts[k]) {
            value = static_cast<int>(k);
            return;
        }
}

} // namespace

// ---------------------------------------------------------------------------
// Shape3DP

Shape3DP::Shape3DP(const Shape3D& shape) { faces = shape.faces; }

// The base class does not know outside_normal, so this and the next two methods apply the same
// change to it as to the base shape. Leaving out either half would set the normal against the
// faces.
void Shape3DP::SwapAxes(int a, int b)
{
    SwapPointAxes(outside_normal, a, b);
    Shape3D::SwapAxes(a, b);
}

void Shape3DP::NegateAxis(int a)
{
    NegatePointAxis(outside_normal, a);
    Shape3D::NegateAxis(a);
}

void Shape3DP::Transform(const Matrix3KV& m)
{
    TransformPoint(outside_normal, m);
    Shape3D::Transform(m);
}

void Shape3DP::ToJson(Json::Value& out) const
{
    Shape3D::ToJson(out);
    PointToJson(outside_normal, out["outside_normal"]);
    // Layers and boundary faces are written even when empty, as [], unlike the lists that go
    // through WriteList.
    Json::Value& layerList = out["layers"] = Json::Value(Json::arrayValue);
    for (const ThermalLayer& l : layers) {
        Json::Value one(Json::objectValue);
        one["thickness"] = l.thickness;
        one["material_index"] = l.material_index;
        layerList.append(one);
    }
    Json::Value& faceList = out["boundary_faces"] = Json::Value(Json::arrayValue);
    for (const ThermalBoundaryFace& f : boundary_faces) {
        Json::Value one(Json::objectValue);
        one["is_internal"] = f.is_internal;
        one["face_index"] = f.face_index;
        faceList.append(one);
    }
    out["rotation"] = rotation;
    out["has_conditions"] = has_conditions;
    out["inverted_conditions"] = inverted_conditions;
    out["wall_id"] = wall_id;
    out["conditions_id"] = conditions_id;
}

void Shape3DP::FromJson(const Json::Value& in)
{
    Shape3D::FromJson(in);
    if (!in.isObject())
        return;
    if (in.isMember("outside_normal"))
        PointFromJson(in["outside_normal"], outside_normal);
    // Layers and boundary faces are appended to those already held, and each entry starts from the
    // defaults of its type.
    if (IsList(in["layers"]))
        for (const Json::Value& item : in["layers"]) {
            ThermalLayer l;
            Read(item, "thickness", l.thickness);
            Read(item, "material_index", l.material_index);
            layers.push_back(l);
        }
    if (IsList(in["boundary_faces"]))
        for (const Json::Value& item : in["boundary_faces"]) {
            ThermalBoundaryFace f;
            Read(item, "is_internal", f.is_internal);
            Read(item, "face_index", f.face_index);
            boundary_faces.push_back(f);
        }
    // These members are reset before reading, so a shape that lacks them ends with 0 or false and
    // not with what the record held before. The reset is not reached when the input is no object.
    rotation = 0.0;
    has_conditions = inverted_conditions = false;
    wall_id = conditions_id = 0;
    Read(in, "rotation", rotation);
    Read(in, "has_conditions", has_conditions);
    Read(in, "inverted_conditions", inverted_conditions);
    Read(in, "wall_id", wall_id);
    Read(in, "conditions_id", conditions_id);
}

// ---------------------------------------------------------------------------
// Boxes

FixedAABB::FixedAABB()
{
    // An empty box has its smallest corner at the top of the range and its largest at the bottom.
    // Taking the minimum and maximum with a first coordinate then gives that coordinate for both,
    // so no separate flag for emptiness is needed.
    for (int k = 0; k < 3; ++k) {
        min[k] = std::numeric_limits<int64_t>::max();
        max[k] = std::numeric_limits<int64_t>::min();
    }
}

void FixedAABB::ToJson(Json::Value& out) const
{
    WriteCorner(min, out["min"]);
    WriteCorner(max, out["max"]);
}

void FixedAABB::FromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    // A box that lacks "min" or "max" keeps that corner, which in a new box is the empty extreme
    // set by the constructor.
    ReadCorner(in["min"], min);
    ReadCorner(in["max"], max);
}

void Block3D::ToJson(Json::Value& out) const
{
    // The corners go into the same object as the members below, so "min" and "max" stand beside
    // "material_name" and not in a nested box.
    FixedAABB::ToJson(out);
    out["material_name"] = material_name;
    out["lambda"] = lambda;
    out["mju"] = mju;
    out["emissivity1"] = emissivity1;
    out["emissivity2"] = emissivity2;
    out["density"] = density;
    out["sd"] = sd;
    out["r"] = r;
    out["cp"] = cp;
    // Written as unsigned, an opaque colour stays positive in the JSON; the uint32_t form of Read
    // takes it back.
    out["color"] = Json::UInt(color);
    out["material_id"] = material_id;
    out["thermal_properties_id"] = thermal_properties_id;
}

void Block3D::FromJson(const Json::Value& in)
{
    FixedAABB::FromJson(in);
    // The base returns without a signal when the input is no object, so the test is repeated here:
    // isMember raises an error on values such as text or numbers.
    if (!in.isObject())
        return;
    Read(in, "material_name", material_name);
    Read(in, "lambda", lambda);
    Read(in, "mju", mju);
    Read(in, "emissivity1", emissivity1);
    Read(in, "emissivity2", emissivity2);
    Read(in, "density", density);
    Read(in, "sd", sd);
    Read(in, "r", r);
    Read(in, "cp", cp);
    Read(in, "color", color);
    Read(in, "material_id", material_id);
    Read(in, "thermal_properties_id", thermal_properties_id);
}

void Boundary3D::ToJson(Json::Value& out) const
{
    FixedAABB::ToJson(out);
    out["material"] = material;
}

void Boundary3D::FromJson(const Json::Value& in)
{
    FixedAABB::FromJson(in);
    // Guards the member read for the same reason as in Block3D.
    if (in.isObject())
        Read(in, "material", material);
}

// ---------------------------------------------------------------------------
// Materials, conditions, cut planes, report

void ThermalMaterial::ToJson(Json::Value& out) const
{
    out["id"] = id;
    out["name"] = name;
    out["thermal_conductivity"] = thermal_conductivity;
    out["density"] = density;
    out["heat_capacity"] = heat_capacity;
    out["embodied_energy"] = embodied_energy;
    out["vapour_resistance"] = vapour_resistance;
    out["sd"] = sd;
    out["r"] = r;
    out["emissivity1"] = emissivity1;
    out["emissivity2"] = emissivity2;
    out["material_color"] = Json::UInt(material_color);
}

void ThermalMaterial::FromJson(const Json::Value& in)
{
    // The id and the name are cleared even when the input is no object. The other members keep
    // their values unless the input holds them.
    id = 0;
    name.clear();
    if (!in.isObject())
        return;
    Read(in, "id", id);
    Read(in, "name", name);
    Read(in, "thermal_conductivity", thermal_conductivity);
    Read(in, "density", density);
    Read(in, "heat_capacity", heat_capacity);
    Read(in, "embodied_energy", embodied_energy);
    Read(in, "vapour_resistance", vapour_resistance);
    Read(in, "sd", sd);
    Read(in, "r", r);
    Read(in, "emissivity1", emissivity1);
    Read(in, "emissivity2", emissivity2);
    Read(in, "material_color", material_color);
}

void ThermalConditions::ToJson(Json::Value& out) const
{
    out["rhsicr"] = rhsicr;
    out["safety_rh_margin"] = safety_rh_margin;
    // Written as two levels: the condition's name leads to an object of value names with their
    // numbers. Without conditions this is an empty object, not a missing member.
    Json::Value& all = out["conditions"] = Json::Value(Json::objectValue);
    for (const auto& [condition, values] : conditions) {
        Json::Value& one = all[condition] = Json::Value(Json::objectValue);
        for (const auto& [value, number] : values)
            one[value] = number;
    }
}

void ThermalConditions::FromJson(const Json::Value& in)
{
    // Both numbers fall back to 0 first, but the conditions map is not cleared: entries read below
    // are merged into it and replace values of the same name.
    rhsicr = safety_rh_margin = 0.0;
    if (!in.isObject())
        return;
    Read(in, "rhsicr", rhsicr);
    Read(in, "safety_rh_margin", safety_rh_margin);
    const Json::Value& all = in["conditions"];
    if (!all.isObject())
        return;
    for (const std::string& condition : all.getMemberNames()) {
        // Indexing creates the entry, so a condition whose content is no object is still kept by
        // name, with no values.
        std::map<std::string, double>& values = conditions[condition];
        const Json::Value& one = all[condition];
        if (one.isObject())
            for (const std::string& value : one.getMemberNames())
                values[value] = one[value].asDouble();
    }
}

void ThermalConditionsPair::ToJson(Json::Value& out) const
{
    internal.ToJson(out["internal"]);
    external.ToJson(out["external"]);
}

void ThermalConditionsPair::FromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    // If a side is missing, its FromJson receives null: its two numbers become 0 and its
    // conditions stay as they are.
    internal.FromJson(in["internal"]);
    external.FromJson(in["external"]);
}

ThermalCutPlane ThermalCutPlane::FromPlane(double a, double b, double c, double d)
{
    ThermalCutPlane plane;
    plane.normal = {a, b, c};
    const double length = std::sqrt(a * a + b * b + c * c);
    // A plane without a normal has no point: it stays at the origin rather
    // than sending infinities.
    if (length > 0.0) {
        const double f = d / length;
        plane.a = {a * f, b * f, c * f};
    }
    return plane;
}

void ThermalCutPlane::ToJson(Json::Value& out) const
{
    PointToJson(a, out["a"]);
    PointToJson(normal, out["normal"]);
}

void ThermalCutPlane::FromJson(const Json::Value& in)
{
    // For an object, the point and the normal are read independently, so either may be missing and
    // keeps its present value.
    if (!in.isObject())
        return;
    if (in.isMember("a"))
        PointFromJson(in["a"], a);
    if (in.isMember("normal"))
        PointFromJson(in["normal"], normal);
}

void ConversionReport::ToJson(Json::Value& out) const
{
    // The four states travel as text, while deviation and shape_id are written unconditionally as
    // plain values.
    WriteText(kResults, conversion_result, "conversion_result", out);
    WriteText(kCutStates, cut_state, "cut_state", out);
    WriteText(kPerpendicular, perpendicular, "perpendicular", out);
    out["deviation"] = deviation;
    WriteText(kCollisions, collision, "collision", out);
    out["shape_id"] = shape_id;
}

void ConversionReport::FromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    // A state that is missing or has an unknown text keeps the record's number, so a new entry
    // then shows its default.
    ReadText(kResults, in, "conversion_result", conversion_result);
    ReadText(kCutStates, in, "cut_state", cut_state);
    ReadText(kPerpendicular, in, "perpendicular", perpendicular);
    Read(in, "deviation", deviation);
    ReadText(kCollisions, in, "collision", collision);
    Read(in, "shape_id", shape_id);
}

// ---------------------------------------------------------------------------
// The model

void ThermalModel::ToJson(Json::Value& out) const
{
    // A value that is no object is replaced, but an existing object is kept with its members, so a
    // caller may add its own, as ThermalExport does with "generate_xml".
    if (!out.isObject())
        out = Json::Value(Json::objectValue);
    WriteList(blocks, "blocks", out);
    WriteList(outside_boundaries, "outside_boundaries", out);
    WriteList(inside_boundaries, "inside_boundaries", out);
    WriteList(report, "report", out);
    WriteList(shapes, "shapes", out);
    WriteList(materials, "materials", out);
    WriteList(cut_planes, "cut_planes", out);
    // Follows the rule of WriteList: without properties the member is left out.
    if (!thermal_properties.empty()) {
        Json::Value& props = out["thermal_properties"] = Json::Value(Json::objectValue);
        for (const auto& [name, text] : thermal_properties)
            props[name] = text;
    }
    WriteList(sandwich_properties, "sandwich_properties", out);
    out["project_name"] = project_name;
    out["signer"] = signer;
}

void ThermalModel::FromJson(const Json::Value& in)
{
    // Input that is no object, such as a null answer, changes nothing and raises no error; a new
    // model then stays empty.
    if (!in.isObject())
        return;
    // Lists grow by what is read, so reading twice into one model doubles its entries.
    ReadList(in, "shapes", shapes);
    ReadList(in, "materials", materials);
    ReadList(in, "cut_planes", cut_planes);
    const Json::Value& props = in["thermal_properties"];
    if (props.isObject())
        for (const std::string& name : props.getMemberNames())
            thermal_properties[name] = props[name].asString();
    ReadList(in, "sandwich_properties", sandwich_properties);
    ReadList(in, "blocks", blocks);
    ReadList(in, "outside_boundaries", outside_boundaries);
    ReadList(in, "inside_boundaries", inside_boundaries);
    ReadList(in, "report", report);
    // The project name is cleared first and ends empty when the input has none, while a missing
    // signer keeps the present one.
    project_name.clear();
    Read(in, "project_name", project_name);
    Read(in, "signer", signer);
}
