// The complete per-type record: every key the add-ons read, from the element's
// own keys, the framework-style sections of the sample ("attributes",
// "placement"), or the defaults of its type below.
#include "host/api/ElementsInternal.h"

#include <array>
#include <map>
#include <mutex>

namespace kvhost {
namespace elements {
namespace {

// What a default may be worked out from: the record as filled so far, the
// sample's sections, and the box of the types placed by one.
struct Sources
{
    // This refers to the very record being filled, not to a copy, so a computed default sees the
    // keys set by earlier entries of the list.
    const Json::Value& own;
    const Json::Value& at; // "attributes"
    const Json::Value& pl; // "placement"
    std::array<double, 6> box;
    bool hasBox;
};

using Compute = Json::Value (*)(const Sources&);

// One key of the record, filled in order when the element lacks it.
struct Fill
{
    // The value comes from `compute` if that is set, else from the attributes if `fromAttributes`
    // is set and they have the key, else from `value`. Apply makes that choice.
    const char* key;
    Json::Value value;           // the default, or the fallback of the attribute below
    bool fromAttributes = false; // the attributes' whole number of the same name first
    Compute compute = nullptr;   // worked out instead, from what is there so far
    // Worked out even when the element has the key: a malformed section then
    // fails the record whether or not the key is there.
    bool always = false;
};

// A default that the "attributes" section can override. The element's own key still wins over
// both: with "pen" 5 in the record and 7 in the attributes, 5 stays.
Fill Attr(const char* key, int fallback) { return {key, fallback, true, nullptr, false}; }

// Worked out only when the element lacks the key.
Fill IfMissing(const char* key, Compute compute) { return {key, Json::Value(), false, compute, false}; }

// Worked out whether or not the element has the key.
Fill Read(const char* key, Compute compute) { return {key, Json::Value(), false, compute, true}; }

Json::Value Pair(double a, double b)
{
    Json::Value v(Json::arrayValue);
    v.append(a);
    v.append(b);
    return v;
}

Json::Value Empty() { return Json::Value(Json::arrayValue); }

// A parent that is missing or not a string becomes an empty string, so the key has a string value
// either way.
Json::Value ParentOf(const Sources& s) { return s.at["parent"].isString() ? s.at["parent"] : Json::Value(""); }

using Fills = std::vector<Fill>;

struct TypeDefaults
{
    // Not explicit on purpose of use: the table below passes a plain Fills where a TypeDefaults is
    // expected, and only the types that need a box name the second argument.
    TypeDefaults(Fills f, bool box = false) : fills(std::move(f)), readsBox(box) {}
    Fills fills;
    bool readsBox; // read first, before any key
};

// Every element's.
const Fills& Common()
{
    // Built on first use and never deleted, so the list stays usable while other static objects
    // are being destroyed at exit. The language makes the first initialisation safe against
    // concurrent callers.
    static const auto* fills = new Fills{
        {"hotlink", ""},
        {"renovation_filter", ""},
        {"team_owner", 0},
        {"team_lock", 0},
    };
    return *fills;
}

// Roofs and shells share one list and differ only in the default thickness.
Fills RoofOrShell(double thickness)
{
    return {
        {"polygon", Empty()},
        {"thickness", thickness},
        {"pitch", 0.0},
        {"elevation", 0.0},
        {"roof_type", 0},
        IfMissing("shell_type",
                  [](const Sources& s) {
                      // A missing name reads as an empty string and so ends at 0, as does an
                      // unknown one; "revolved" gives 1 and "ruled" 2.
                      const std::string t = s.at["shell_type"].asString();
                      return Json::Value(t == "revolved" ? 1 : t == "ruled" ? 2 : 0);
                  }),
        Read("structure",
             [](const Sources& s) {
                 // The attributes decide only if they contain "structure_type"; otherwise the
                 // structure is worked out from the record's own keys.
                 return Json::Value(StructureFrom(s.at.isMember("structure_type") ? s.at : s.own));
             }),
        Attr("building_material", 1),
        {"composite", 0},
        Attr("pen", 1),
        Attr("line", 1),
        Attr("contour_pen", 1),
        Attr("contour_line", 1),
    };
}

// Placed in a wall.
Fills OpeningInWall()
{
    // For doors and windows BodiesOf finds the host wall through "wall", which falls back to the
    // parent named in the attributes. The Read entries look at the sample's sections even when the
    // record has the key, but Apply then drops their result.
    return {
        IfMissing("wall", ParentOf),
        Read("position", [](const Sources& s) { return Json::Value(Num(s.pl, "location", 0)); }),
        Read("width", [](const Sources& s) { return Json::Value(Num(s.at, "width", 1.0)); }),
        Read("height", [](const Sources& s) { return Json::Value(Num(s.at, "height", 1.0)); }),
        Read("sill", [](const Sources& s) { return Json::Value(Num(s.pl, "lower", 0)); }),
        Read("has_reveal", [](const Sources& s) { return Json::Value(Bool(s.at, "has_reveal")); }),
        Attr("pen", 1),
        IfMissing("material",
                  [](const Sources& s) {
                      // The record's own "surface" is taken before the material of the attributes,
                      // and 0 stands in when both are missing.
                      return s.own.isMember("surface") ? s.own["surface"] : Json::Value(Int(s.at, "material", 0));
                  }),
        Read("anchor",
             [](const Sources& s) {
                 // "begin" gives -1 and "end" gives 1; another name, or none, means the middle, 0.
                 const std::string fix = s.pl["fix_point"].asString();
                 return Json::Value(fix == "begin" ? -1 : fix == "end" ? 1 : 0);
             }),
        Read("direction",
             [](const Sources& s) { return Pair(Num(s.pl["direction"], "x", 0), Num(s.pl["direction"], "y", 1)); }),
        Read("vertical_direction",
             [](const Sources& s) { return Json::Value(s.pl["direction_z"].asString() == "vertical"); }),
        Read("azimuth_angle", [](const Sources& s) { return Json::Value(Num(s.at, "azimuth_angle", 0)); }),
        Read("elevation_angle", [](const Sources& s) { return Json::Value(Num(s.at, "elevation_angle", 0)); }),
    };
}

// Placed by a point with a box.
Fills ObjectOrLamp()
{
    // Needs the box in Sources to be read beforehand, which the `true` beside these types in the
    // table asks for.
    return {
        Read("position",
             [](const Sources& s) {
                 const Json::Value& pos = s.pl["position"];
                 const auto& box = s.box;
                 Json::Value p(Json::arrayValue);
                 // A position object is taken whole and is not mixed with the box, so a coordinate
                 // it lacks is not filled from there. Without the object, the point is the middle
                 // of the box in plan at its lowest height: a box from (0, 0, 0) to (2, 4, 3)
                 // gives (1, 2, 0). With neither, it is the origin.
                 p.append(pos.isObject() ? Num(pos, "x") : s.hasBox ? (box[0] + box[3]) / 2 : 0);
                 p.append(pos.isObject() ? Num(pos, "y") : s.hasBox ? (box[1] + box[4]) / 2 : 0);
                 p.append(pos.isObject() ? Num(pos, "z") : s.hasBox ? box[2] : 0);
                 return p;
             }),
        {"offset", Pair(0, 0)},
        Read("angle", [](const Sources& s) { return Json::Value(Num(s.pl, "angle", 0)); }),
        {"fixed_angle", 0},
        {"reflected", false},
        Read("x_ratio", [](const Sources& s) { return Json::Value(Num(s.pl, "x_ratio", 1)); }),
        Read("y_ratio", [](const Sources& s) { return Json::Value(Num(s.pl, "y_ratio", 1)); }),
        Attr("line", 1),
        Attr("material", 0),
        Attr("pen", 1),
        IfMissing("light_colour",
                  [](const Sources& s) {
                      // Channels are filled one by one, so a missing colour is full white, and a
                      // colour with only "red" 0.5 becomes (0.5, 1, 1).
                      const Json::Value& c = s.at["light_colour"];
                      Json::Value v(Json::arrayValue);
                      v.append(Num(c, "red", 1));
                      v.append(Num(c, "green", 1));
                      v.append(Num(c, "blue", 1));
                      return v;
                  }),
    };
}

// Followers placed by a point; hotspots with their height, level dimensions with their level.
Fills ByPoint(Fills more)
{
    // The position comes first, so entries in `more` could work out their values from it.
    Fills fills{{"position", Pair(0, 0)}};
    fills.insert(fills.end(), more.begin(), more.end());
    return fills;
}

// By element type; the opening's type code depends on the host version (Opening() below).
const std::map<int32_t, TypeDefaults>& ByType()
{
    // The order inside each list matters, since computed entries read keys filled above them. A
    // wall's "thickness_end" copies "thickness", and a zone's "ref_position" copies "position",
    // which itself needs "polygon". Moved above its source, such an entry would find nothing there
    // when the element lacks the source key.
    static const auto* table = new std::map<int32_t, TypeDefaults>{
        {ElementType_Wall,
         Fills{
             {"begin", Pair(0, 0)},
             {"end", Pair(1, 0)},
             {"thickness", 0.3},
             Read("thickness_end", [](const Sources& s) { return s.own["thickness"]; }),
             {"height", 3.0},
             {"bottom", 0.0},
             {"top_offset", 0.0},
             {"offset", 0.0},
             {"offset_from_outside", 0.0},
             {"mirrored", false},
             {"profile_type", 1},
             {"slant_alpha", 1.5707963267948966},
             {"slant_beta", 1.5707963267948966},
             Read("structure", [](const Sources& s) { return Json::Value(StructureFrom(s.own)); }),
             {"building_material", 1},
             {"composite", 0},
             {"profile", 0},
             {"contour_pen", 1},
             {"contour_line", 1},
             {"contour_pen_3d", 1},
             {"below_view_line", 1},
             {"wall_type", 0},
         }},
        {ElementType_Slab,
         Fills{
             {"polygon", Empty()},
             {"thickness", 0.2},
             {"top", 0.0},
             Read("structure", [](const Sources& s) { return Json::Value(StructureFrom(s.own)); }),
             {"building_material", 1},
             {"composite", 0},
             {"contour_pen", 1},
             {"contour_line", 1},
             {"contour_section_pen", 1},
             {"floor_fill_pen", 1},
             {"floor_fill_bg_pen", 1},
             {"floor_fill", 1},
         }},
        {ElementType_Roof, RoofOrShell(0.3)},
        {ElementType_Shell, RoofOrShell(0.2)},
        {ElementType_Column,
         Fills{
             Attr("core_pen", 1),
             Attr("veneer_line_pen", 1),
             {"structure", 0},
             {"building_material", 1},
             {"profile", 0},
         }},
        {ElementType_Beam,
         Fills{
             Attr("pen", 1),
             Attr("line", 1),
             Attr("ref_pen", 1),
             Attr("ref_line", 1),
             {"structure", 0},
             {"building_material", 1},
             {"profile", 0},
         }},
        {ElementType_Door, OpeningInWall()},
        {ElementType_Window, OpeningInWall()},
        {ElementType_Skylight, OpeningInWall()},
        {ElementType_Object, TypeDefaults(ObjectOrLamp(), true)},
        {ElementType_Lamp, TypeDefaults(ObjectOrLamp(), true)},
        {ElementType_Zone,
         Fills{
             {"polygon", Empty()},
             Read("position",
                  [](const Sources& s) {
                      // The average of the corners, not the centre of area. Corners (0,0), (4,0),
                      // (4,2), (0,2) add up to (2, 1). An empty polygon skips the loop, and with
                      // it the division by its size, and leaves (0, 0).
                      double cx = 0, cy = 0;
                      const Json::Value& poly = s.own["polygon"];
                      for (const Json::Value& p : poly) {
                          cx += p[0].asDouble() / poly.size();
                          cy += p[1].asDouble() / poly.size();
                      }
                      return Pair(cx, cy);
                  }),
             Read("ref_position", [](const Sources& s) { return s.own["position"]; }),
             {"pen", 1},
             {"is_manual", false},
             {"number", ""},
             {"category", 1},
             {"base_level", 0.0},
             {"height", 2.75},
             {"top_offset", 0.0},
             {"floor_thickness", 0.0},
             {"reduce_percent", 0.0},
             {"material", 1},
             {"floor_pen", 1},
             {"floor_bg_pen", 1},
             {"floor_fill", 1},
             {"floor_contour_pen", 1},
             {"floor_contour_line", 1},
             {"stamp", ""},
         }},
        {ElementType_Hotspot, ByPoint({{"height", 0.0}})},
        {ElementType_Camera, ByPoint({{"angle", 0.0}})},
        {ElementType_Drawing, ByPoint({{"width", 0.0}, {"height", 0.0}})},
        {ElementType_Detail, ByPoint({})},
        {ElementType_ChangeMarker, ByPoint({})},
        {ElementType_LevelDimension, ByPoint({{"level", 0.0}})},
        // Placed by their box, turned by an angle.
        {ElementType_CurtainWall, Fills{{"angle", 0.0}}},
        {ElementType_CurtainWallSegment, Fills{{"angle", 0.0}}},
        {ElementType_CurtainWallFrame, Fills{{"angle", 0.0}}},
    };
    return *table;
}

// An opening placed by its box in any element.
const TypeDefaults& Opening()
{
    // Kept out of the ByType table because that table is built once with fixed keys, while the
    // opening's type code can change with the host version setting.
    static const auto* opening = new TypeDefaults{
        Fills{
            IfMissing("parent", ParentOf),
            IfMissing("anchor",
                      [](const Sources& s) {
                          // The middle of the box in all three directions. If no box was read, its
                          // values are still the zeros set in Normalize, unless BoxOf wrote some.
                          const auto& box = s.box;
                          Json::Value a(Json::arrayValue);
                          a.append((box[0] + box[3]) / 2);
                          a.append((box[1] + box[4]) / 2);
                          a.append((box[2] + box[5]) / 2);
                          return a;
                      }),
            Read("width", [](const Sources& s) { return Json::Value(Num(s.at, "width", s.box[3] - s.box[0])); }),
            Read("height", [](const Sources& s) { return Json::Value(Num(s.at, "height", s.box[5] - s.box[2])); }),
            {"has_height", true},
            Read("shape",
                 [](const Sources& s) {
                     // "circular" gives 1 and "polygon" 2; every other name, and a missing one,
                     // gives 0.
                     const std::string shape = s.pl["shape_type"].asString();
                     return Json::Value(shape == "circular" ? 1 : shape == "polygon" ? 2 : 0);
                 }),
            Read("direction_type", [](const Sources& s) { return Json::Value(Bool(s.pl, "vertical") ? 0 : 1); }),
            {"anchor_position", 4},
        },
        true};
    return *opening;
}

// Goes through the list in order and writes only keys the record lacks, so values of the element
// are never replaced. Running it again on a filled record therefore changes nothing.
void Apply(const Fills& fills, Sources& s, Json::Value& f)
{
    for (const Fill& fill : fills) {
        // Tests presence, not content: a key holding null or an empty string counts as there and
        // gets no default.
        const bool missing = !f.isMember(fill.key);
        if (!missing && !fill.always)
            continue;
        Json::Value value = fill.value;
        // An `always` entry is computed even if its key exists, so that a section of the wrong
        // kind throws here. The result is then thrown away: an own width of 0.9 stays although the
        // attributes say 1.2.
        if (fill.compute)
            value = fill.compute(s);
        else if (fill.fromAttributes && s.at.isMember(fill.key))
            value = Int(s.at, fill.key, fill.value.asInt());
        if (missing)
            f[fill.key] = std::move(value);
    }
}

// Fills the record in place: sections first, then the keys common to every element, then those of
// the type. An exception on the way leaves the record partly filled, so a caller that must not see
// that has to work on a copy, as CompleteOf does.
void Normalize(const Element& element, Json::Value& f)
{
    const int32_t type = element.header.type;
    // Read as members, so the record has both sections afterwards.
    const Json::Value at = f["attributes"];
    const Json::Value pl = f["placement"];
    // `own` is bound to f itself while `at` and `pl` are the copies made above; the box starts as
    // zeros with hasBox false.
    Sources s{f, at, pl, {0, 0, 0, 0, 0, 0}, false};
    Apply(Common(), s, f);
    const TypeDefaults* defaults = nullptr;
    // The fixed table is asked first and the version-dependent opening code only after it. Type 0
    // is excluded, so an element without a type never matches an opening code of 0.
    auto found = ByType().find(type);
    if (found != ByType().end())
        defaults = &found->second;
    else if (type != 0 && type == OpeningTypeCode(control::GetSettings().hostVersion))
        defaults = &Opening();
    // Other types keep just the common keys and their own.
    if (!defaults)
        return;
    // Has to come before Apply, because the positions, anchors and sizes computed there use the
    // box.
    if (defaults->readsBox)
        s.hasBox = BoxOf(f, s.box.data());
    Apply(defaults->fills, s, f);
}

} // namespace

// Returns the cached complete copy and builds it when there is none or the host version has
// changed, since the version decides which type code is an opening. Changes to r.element are not
// noticed here: code that edits the element has to clear `complete`, or the old values are served.
// The reference is good only while the record keeps this copy.
const Element& CompleteOf(const detail::ElementRecord& r)
{
    int32_t version;
    {
        // The lock is held just to copy the version and is released before Normalize runs, which
        // asks for the settings itself.
        std::lock_guard<std::mutex> hold(HostState().lock);
        version = HostState().settings.hostVersion;
    }
    if (!r.complete || r.completeVersion != version) {
        // The work is done on a copy, so the stored element keeps only its own keys. The cache is
        // set after Normalize has returned, so an exception leaves the former copy and its version
        // as they were.
        auto made = std::make_shared<Element>(r.element);
        Normalize(*made, made->fields);
        r.complete = std::move(made);
        r.completeVersion = version;
    }
    return *r.complete;
}

// The fields BodiesOf works from, with the defaults filled in; the same lifetime holds as for
// CompleteOf.
const Json::Value& RecordOf(const detail::ElementRecord& r) { return CompleteOf(r).fields; }

} // namespace elements

// Fills the caller's element directly, without the cache. Keys already there stay, so an element
// completed under one host version is not brought over to another by calling this again.
void CompleteElementRecord(Element& element) { elements::Normalize(element, element.fields); }

} // namespace kvhost
