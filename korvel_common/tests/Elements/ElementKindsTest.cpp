// The records of slabs, roofs, shells, columns, beams, doors, windows,
// skylights, openings, objects, lamps and zones.
#include "Elements/TElementInfoTypes.h"
#include "Foundation/KVException.h"
#include "support/Json.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>
#include <json/json.h>

namespace {

Json::Value J(const char* text) { return kvtest::ParseJson(text); }

// Starts from an empty object, not null, so a section that writes no keys compares equal to {}, as
// the skylight placement does further down. The section is written bare, without the envelope that
// a whole record's ToJson puts around it.
Json::Value Out(const IJsonSerializable& section)
{
    Json::Value out(Json::objectValue);
    section.ToJson(out);
    return out;
}

using kvtest::SameJson;

} // namespace

// Makes each listed type through ElementInfoFactory, writes three sections, reads the result back
// and writes again. A type newly served by the factory is covered here once it is added to this
// list by hand.
TEST(ElementKinds, EveryTypeHasItsRecordWithItsSections)
{
    const TElementType types[] = {kElementWall,   kElementSlab,    kElementColumn, kElementBeam,     kElementRoof,
                                  kElementShell,  kElementDoor,    kElementWindow, kElementSkylight, kElementLamp,
                                  kElementObject, kElementOpening, kElementZone};
    for (TElementType type : types) {
        TElementInfoPtr record = ElementInfoFactory(type, TStringId("E-1"), 0.25);
        // ASSERT ends the test on an empty pointer, since the lines below dereference it.
        ASSERT_TRUE(record) << type;
        EXPECT_EQ(type, record->header.type);
        Json::Value out;
        record->ToJson(TElementInfo::kAttributes | TElementInfo::kPlacement | TElementInfo::kQuantities, out);
        EXPECT_TRUE(out["attributes"].isObject()) << type;
        EXPECT_TRUE(out["quantities"].isObject()) << type;
        // Reading back what was written changes nothing.
        Json::Value again;
        // The record is read into itself, so a key the reader passes over keeps its value and
        // still matches. What this catches is a reader that alters, drops or doubles what the
        // writer has just produced.
        record->SetFromJson(out);
        record->ToJson(TElementInfo::kAttributes | TElementInfo::kPlacement | TElementInfo::kQuantities, again);
        EXPECT_EQ(out, again) << type;
    }
    // The factory's last argument ends up in quantities.min_opening_size for slabs and shells. The
    // casts are unchecked and rely on the factory pairing each type with its class. 0.25 and 0.5
    // are exact in binary, so plain equality holds.
    EXPECT_EQ(
        0.25,
        static_cast<TSlabInfo&>(*ElementInfoFactory(kElementSlab, TStringId("S"), 0.25)).quantities.min_opening_size);
    EXPECT_EQ(
        0.5,
        static_cast<TShellInfo&>(*ElementInfoFactory(kElementShell, TStringId("S"), 0.5)).quantities.min_opening_size);
}

// Type codes are plain integers in memory and texts in JSON. Writing a roof or shell code that has
// no text gives an "invalid ..." text and raises nothing.
TEST(ElementKinds, SlabsRoofsAndShells)
{
    TRoofInfo roof(TStringId("R"));
    roof.attributes.roof_type = 7;
    EXPECT_EQ("invalid roof type", Out(roof.attributes)["roof_type"].asString());
    // Names match by exact case. "Poly" is unknown, so the 7 set above falls to 0, while "poly"
    // gives 1. Starting from 7 shows that an unknown text overwrites the code and does not leave
    // it alone.
    roof.attributes.SetFromJson(J(R"({"roof_type":"Poly"})"));
    EXPECT_EQ(0, roof.attributes.roof_type);
    roof.attributes.SetFromJson(J(R"({"roof_type":"poly"})"));
    EXPECT_EQ(1, roof.attributes.roof_type);

    TShellInfo shell(TStringId("H"));
    // The pen comes in as the number 3 and is kept as the text "3".
    shell.attributes.SetFromJson(J(R"({"shell_type":"ruled","pen":3})"));
    EXPECT_EQ(2, shell.attributes.shell_type);
    EXPECT_STREQ("3", shell.attributes.pen.c_str());
    shell.attributes.shell_type = 9;
    EXPECT_EQ("invalid shell type", Out(shell.attributes)["shell_type"].asString());

    TSlabInfo slab(TStringId("S"));
    // The structure type decides which key carries the id. With "profile" the "12" is read from
    // and written to "profile", and "building_material" is left out.
    slab.attributes.SetFromJson(J(R"({"structure_type":"profile","profile":"12"})"));
    EXPECT_EQ(2, slab.attributes.structure.structure_type);
    const Json::Value a = Out(slab.attributes);
    EXPECT_EQ("profile", a["structure_type"].asString());
    EXPECT_EQ("12", a["profile"].asString());
    EXPECT_FALSE(a.isMember("building_material"));

    slab.placement.AddRelation({TElementRelation::kBegin, TStringId("W-1")});
    slab.placement.AddRelation({TElementRelation::kEnd, TStringId("W-2")});
    const Json::Value p = Out(slab.placement);
    // Relations are written but not read. If the reader took this empty list, the two relations
    // added above would be gone and the second output would differ from p.
    slab.placement.SetFromJson(J(R"({"relations":[]})"));
    EXPECT_EQ(p, Out(slab.placement));
    EXPECT_EQ(2u, p["relations"].size());
    // The pointer inside the placement leads back to the object that holds it.
    EXPECT_EQ(static_cast<void*>(&slab.placement), slab.placement.placement);

    // A new slab leaves out area and perimeter but writes thickness even at 0. On a const
    // Json::Value operator[] inserts nothing, so a lookup here cannot create a key that a later
    // isMember would find.
    const Json::Value q = Out(slab.quantities);
    EXPECT_FALSE(q.isMember("area"));
    EXPECT_FALSE(q.isMember("perimeter"));
    EXPECT_EQ(0.0, q["thickness"].asDouble());
    EXPECT_TRUE(q["edge_surface"].isMember("gross"));
}

// Follows segment lists through adding, reading and writing for columns and beams, then compares
// quantities of the whole element with those of a single segment.
TEST(ElementKinds, ColumnAndBeamSegments)
{
    TColumnInfo column(TStringId("C"));
    Json::Value a = Out(column.attributes);
    EXPECT_EQ(J(R"({"core_pen":"","veneer_line_pen":"","segments":[]})"), a);

    // The reference is written through before the next AddSegment call, so nothing here depends on
    // it staying valid when the list grows.
    TColumnSegmentAttributes& composite = column.attributes.AddSegment();
    composite.structure.structure_type = TStructureRef::kComposite;
    column.attributes.AddSegment();
    a = Out(column.attributes);
    // A composite segment leaves out the veneer material, while a default segment writes it even
    // when empty.
    EXPECT_FALSE(a["segments"][0].isMember("veneer_building_material"));
    EXPECT_EQ("", a["segments"][1]["veneer_building_material"].asString());
    EXPECT_EQ("rectangle", a["segments"][1]["column_type"].asString());

    // A present "segments" replaces the list, so reading twice never doubles it.
    const Json::Value read =
        J(R"({"segments":[{"structure_type":"composite","composite":"7","veneer_building_material":"9"}]})");
    column.attributes.SetFromJson(read);
    column.attributes.SetFromJson(read);
    ASSERT_EQ(1u, column.attributes.segment_list.size());
    EXPECT_STREQ("7", column.attributes.segment_list[0].structure.id.c_str());
    // The body did carry a veneer material, "9", but a composite segment does not take it. This
    // matches the writer, which leaves the key out for such a segment.
    EXPECT_TRUE(column.attributes.segment_list[0].veneer_building_material.IsEmpty());
    // A body without "segments" leaves the list alone; only a present key replaces it.
    column.attributes.SetFromJson(J(R"({"core_pen":"2"})"));
    EXPECT_EQ(1u, column.attributes.segment_list.size());

    TBeamInfo beam(TStringId("B"));
    // Both array entries make a segment, even the one without a beam key. "column_type" means
    // nothing to a beam, so the second keeps beam_type 0, while "circle" gives the first 1.
    beam.attributes.SetFromJson(J(R"({"segments":[{"beam_type":"circle"},{"column_type":"circle"}]})"));
    ASSERT_EQ(2u, beam.attributes.segment_list.size());
    EXPECT_EQ(1, beam.attributes.segment_list[0].beam_type);
    EXPECT_EQ(0, beam.attributes.segment_list[1].beam_type);
    beam.attributes.segment_list[0].beam_type = 5;
    EXPECT_EQ("invalid extrusion type", Out(beam.attributes)["segments"][0]["beam_type"].asString());

    TBeamSegmentQuantity& s = beam.quantities.AddSegment();
    s.top = 1;
    s.bottom = 2;
    s.left = 3;
    s.right = 4;
    s.ends = 5;
    const Json::Value bq = Out(beam.quantities);
    // The segment's net surface is the sum of its parts: 1 + 2 + 3 + 4 + 5 = 15. The beam's own
    // surface is a separate value and stays 0, so segment sums are not carried upward.
    EXPECT_EQ(15.0, bq["segments"][0]["surface"]["net"].asDouble());
    EXPECT_EQ(0.0, bq["surface"]["net"].asDouble());
    EXPECT_TRUE(bq["length"].isMember("min"));

    // On the whole column a gross veneer volume of 0.2 with net 0 does not bring out "veneer". On
    // the segment a gross of 1 does.
    column.quantities.veneer_volume = TGrossNet{0.2, 0};
    column.quantities.AddSegment().veneer_volume.gross = 1;
    const Json::Value cq = Out(column.quantities);
    EXPECT_FALSE(cq.isMember("veneer"));
    EXPECT_TRUE(cq["core"].isMember("top_surface"));
    EXPECT_TRUE(cq["segments"][0].isMember("veneer"));
    // Unlike a slab, a column writes area and perimeter although nobody has set them.
    EXPECT_TRUE(cq.isMember("area"));
    EXPECT_TRUE(cq.isMember("perimeter"));
}

// Covers the placements and attributes of elements that sit in others, mainly what happens to a
// field when its key is missing, unknown or not meant to be read.
TEST(ElementKinds, DoorsWindowsSkylightsAndOpenings)
{
    TDoorInfo door(TStringId("D"));
    Json::Value p = Out(door.placement);
    EXPECT_EQ("center", p["fix_point"].asString());
    EXPECT_EQ("vertical", p["direction_z"].asString());
    // What the body does not carry keeps its value.
    door.placement.fix_point = TDoorPlacement::kEnd;
    door.placement.direction_z = true;
    door.placement.SetFromJson(J(R"({"lower":0.5})"));
    EXPECT_EQ(TDoorPlacement::kEnd, door.placement.fix_point);
    EXPECT_TRUE(door.placement.direction_z);
    // A missing key and an unknown text act differently. Without "fix_point" the kEnd set above
    // survived, but "nonsense" replaces it with kBegin. "vertical" stands for direction_z false.
    door.placement.SetFromJson(J(R"({"direction_z":"vertical","fix_point":"nonsense"})"));
    EXPECT_FALSE(door.placement.direction_z);
    EXPECT_EQ(TDoorPlacement::kBegin, door.placement.fix_point);
    door.placement.fix_point = 5;
    EXPECT_EQ("unkwnown", Out(door.placement)["fix_point"].asString());
    door.placement.fix_point = 2;
    p = Out(door.placement);
    door.placement.SetFromJson(p);
    EXPECT_EQ(p, Out(door.placement));

    TOpeningInfo opening(TStringId("O"));
    // As with roofs, the wrong case counts as unknown and gives 0, while "polygon" gives 2.
    opening.placement.SetFromJson(J(R"({"shape_type":"Polygon"})"));
    EXPECT_EQ(0, opening.placement.shape_type);
    opening.placement.SetFromJson(J(R"({"shape_type":"polygon","vertical":true})"));
    EXPECT_EQ(2, opening.placement.shape_type);
    EXPECT_TRUE(Out(opening.placement)["vertical"].asBool());
    EXPECT_EQ(nullptr, opening.attributes.parameters);

    EXPECT_FALSE(Out(door.attributes).isMember("par"));
    // "name" is passed over by the door reader, although "has_reveal" from the same body is
    // applied.
    door.attributes.SetFromJson(J(R"({"name":"X","has_reveal":true})"));
    EXPECT_TRUE(door.attributes.name.IsEmpty());
    EXPECT_TRUE(door.attributes.has_reveal);
    // An "object" text of 90 characters does not fit its id. It raises and is not cut short.
    Json::Value longObject(Json::objectValue);
    longObject["object"] = std::string(90, 'o');
    EXPECT_EQ("Too long string ID", kvtest::ThrownText<KVException>([&] { door.attributes.SetFromJson(longObject); }));

    TSkylightInfo skylight(TStringId("K"));
    // The storage holds a string and a parameter here, so the missing "par" is not merely the
    // result of an empty storage.
    skylight.attributes.storage.AddStringParam(std::string("x"));
    skylight.attributes.storage.parameters.emplace_back();
    EXPECT_FALSE(Out(skylight.attributes).isMember("par"));
    EXPECT_TRUE(Out(skylight.attributes).isMember("azimuth_angle"));
    EXPECT_EQ(J("{}"), Out(skylight.placement));
    EXPECT_TRUE(Out(skylight.quantities).isMember("header_height"));

    // The initialiser gives height first and width second: 1.5 is the height, 0.9 the width.
    door.quantities.reveal = {1.5, 0.9};
    const Json::Value q = Out(door.quantities);
    EXPECT_EQ(0.9, q["reveal"]["width"].asDouble());
    EXPECT_EQ(1.5, q["reveal"]["height"].asDouble());
    EXPECT_TRUE(q["head_height"].isMember("opposite"));
}

// The storage keeps parameters in one list and their texts in a string pool. The cases go through
// type codes, replacing by name, arrays of mixed kind, uneven rows and the limits on names and
// indexes.
TEST(ElementKinds, ParametersReadAndWriteBack)
{
    TParametersStorage s;
    const Json::Value par = J(R"({"A":2.5,"B":true,"C":"x","D":[1,2],"E":[["a","b"],["c","d"]]})");
    s.SetFromJson(par);
    ASSERT_EQ(5u, s.parameters.size());
    // The codes are 1 for a number, 2 for a string and 4 for a bool. 256 marks an array and is
    // added to the kind of its elements, so [1,2] gives 256 + 1 = 257 and the string matrix 256 +
    // 2 = 258. Json::Value keeps members sorted by name, so A to E sit at 0 to 4.
    const int types[] = {1, 4, 2, 257, 258};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(types[i], s.parameters[i].type) << i;
    EXPECT_EQ(1, s.parameters[4].Int(2)); // one string ("x") stored before
    Json::Value out;
    s.ToJson(out);
    EXPECT_TRUE(SameJson(par, out["par"])) << out;

    // The same names again replace their parameters; a new one is appended.
    s.SetFromJson(J(R"({"A":3,"F":[true,false],"G":[],"H":null})"));
    // Five parameters were there; A is replaced in place and F, G and H are new, which makes
    // eight. G is therefore at index 6. An empty array has no element to take a kind from, so its
    // type is the bare 256 and it is written as null. H, read from null, comes back as an empty
    // string.
    ASSERT_EQ(8u, s.parameters.size());
    Json::Value again;
    s.ToJson(again);
    EXPECT_EQ(3.0, again["par"]["A"].asDouble());
    EXPECT_TRUE(SameJson(J("[1,0]"), again["par"]["F"])) << again;
    EXPECT_EQ(256, s.parameters[6].type);
    EXPECT_TRUE(again["par"]["G"].isNull());
    EXPECT_EQ("", again["par"]["H"].asString());

    // A mixed array takes the kind of its first element.
    TParametersStorage mixed;
    mixed.SetFromJson(J(R"({"M":["a",1,true]})"));
    EXPECT_EQ(258, mixed.parameters[0].type);
    Json::Value m;
    mixed.ToJson(m);
    EXPECT_EQ(J(R"(["a","1","true"])"), m["par"]["M"]);
    // Conversion works towards strings but not back. After a first element of 1 the array is
    // numeric, and "a" cannot be turned into a number, so jsoncpp raises.
    EXPECT_THROW(mixed.SetFromJson(J(R"({"N":[1,"a"]})")), Json::LogicError);
    // Rows of another length are cut or padded to the first row's.
    TParametersStorage ragged;
    ragged.SetFromJson(J(R"({"R":[[1,2],[3],[4,5,6]]})"));
    Json::Value r;
    ragged.ToJson(r);
    // The first row sets two columns, so [3] becomes [3,0] and [4,5,6] loses its 6.
    EXPECT_TRUE(SameJson(J("[[1,2],[3,0],[4,5]]"), r["par"]["R"])) << r;

    EXPECT_EQ("Too long string ID", kvtest::ThrownText<KVException>([&] {
                  Json::Value p(Json::objectValue);
                  p[std::string(40, 'k')] = 1;
                  s.SetFromJson(p);
              }));
    // Indexes below 0 or at the count give an empty string, so callers need no range check of
    // their own.
    EXPECT_EQ(L"", s.GetStringParam(-1));
    EXPECT_EQ(L"", s.GetStringParam(s.GetStringCount()));
    EXPECT_EQ(L"x", s.GetStringParam(0));
    // Pins the size of the structure; a changed field that alters it fails here.
    EXPECT_EQ(64u, sizeof(TObjectParameter));
}

// Objects and lamps treat partial bodies differently: a position keeps the coordinates that are
// missing, a light colour does not.
TEST(ElementKinds, ObjectsAndLamps)
{
    TObjectInfo object(TStringId("O"));
    Json::Value a = Out(object.attributes);
    EXPECT_EQ("", a["document_name"].asString());
    EXPECT_FALSE(a.isMember("is_placeable"));
    EXPECT_FALSE(a.isMember("par"));
    const Json::Value pl = Out(object.placement);
    EXPECT_EQ(1.0, pl["x_ratio"].asDouble());
    EXPECT_EQ(1.0, pl["y_ratio"].asDouble());

    // An absent "is_placeable" keeps the flag, set or not.
    object.attributes.SetFromJson(J(R"({"pen":"1"})"));
    EXPECT_FALSE(object.attributes.is_placeable.IsSet());
    // The flag has three states: unset, true and false. While unset it is not written, as checked
    // above, and a body without the key must not turn it into false.
    object.attributes.is_placeable = true;
    object.attributes.SetFromJson(J(R"({"pen":"1"})"));
    EXPECT_TRUE(static_cast<bool>(object.attributes.is_placeable));
    object.attributes.SetFromJson(J(R"({"is_placeable":false})"));
    EXPECT_EQ(kBool3False, object.attributes.is_placeable.value);

    object.attributes.SetFromJson(J(R"({"document_name":"Chair 01"})"));
    EXPECT_STREQ("Chair 01", object.attributes.document_name);
    Json::Value tooLong(Json::objectValue);
    // 255 characters is the longest document name that fits. With 256 the reader raises before
    // touching the field, so "Chair 01" is still there afterwards.
    tooLong["document_name"] = std::string(256, 'd');
    EXPECT_EQ("Too long string ID", kvtest::ThrownText<KVException>([&] { object.attributes.SetFromJson(tooLong); }));
    EXPECT_STREQ("Chair 01", object.attributes.document_name);
    tooLong["document_name"] = std::string(255, 'd');
    object.attributes.SetFromJson(tooLong);
    EXPECT_EQ(255u, std::string(object.attributes.document_name).size());

    object.attributes.SetFromJson(J(R"({"par":{"T":"text"}})"));
    EXPECT_EQ(J(R"({"T":"text"})"), Out(object.attributes)["par"]);

    object.placement.pos_z = 7;
    // The position has no "z", so pos_z keeps its 7 while x and y are replaced.
    object.placement.SetFromJson(J(R"({"position":{"x":1,"y":2},"angle":0.5})"));
    EXPECT_EQ(1.0, object.placement.pos_x);
    EXPECT_EQ(2.0, object.placement.pos_y);
    EXPECT_EQ(7.0, object.placement.pos_z);
    EXPECT_EQ(0.5, object.placement.angle);
    // A text is not converted to a coordinate here; jsoncpp raises on it.
    EXPECT_THROW(object.placement.SetFromJson(J(R"({"offset":{"x":"a"}})")), Json::LogicError);

    TLampInfo lamp(TStringId("L"));
    lamp.attributes.green = 4;
    // A present "light_colour" sets all three parts, and a missing part becomes 0. Green therefore
    // drops from 4 to 0.
    lamp.attributes.SetFromJson(J(R"({"light_colour":{"red":1}})"));
    EXPECT_EQ(1.0, lamp.attributes.red);
    EXPECT_EQ(0.0, lamp.attributes.green);
    EXPECT_EQ(0.0, lamp.attributes.blue);
    const Json::Value q = Out(lamp.quantities);
    EXPECT_TRUE(q.isMember("volume"));
    EXPECT_TRUE(q.isMember("surface"));
}

TEST(ElementKinds, Zones)
{
    TZoneInfo zone(TStringId("Z"));
    const Json::Value a = Out(zone.attributes);
    const char* keys[] = {"pen",
                          "is_manual",
                          "name",
                          "room_nr",
                          "zone_category",
                          "room_base_level",
                          "room_height",
                          "room_top_offset",
                          "room_floor_thickness",
                          "reduce_percent",
                          "material",
                          "floor_pen",
                          "floor_bg_pen",
                          "floor_fill",
                          "floor_contour_pen",
                          "floor_contour_line",
                          "stamp"};
    // The count together with the loop below proves the exact key set: 17 keys in all and each of
    // the listed 17 present. A new key needs a change in both places.
    EXPECT_EQ(17u, a.size());
    for (const char* key : keys)
        EXPECT_TRUE(a.isMember(key)) << key;
    EXPECT_FALSE(a["is_manual"].asBool());
    zone.attributes.SetFromJson(J(R"({"floor_pen":"5","floor_bg_pen":"6","is_manual":true})"));
    EXPECT_STREQ("5", zone.attributes.floor_pen.c_str());
    EXPECT_STREQ("6", zone.attributes.floor_bg_pen.c_str());
    // "is_manual" is written but not read, so the true in the body has no effect.
    EXPECT_FALSE(zone.attributes.is_manual);

    zone.placement.SetFromJson(J(R"({"refPos":{"x":1,"Y":2}})"));
    EXPECT_EQ(1.0, zone.placement.ref_x);
    EXPECT_EQ(0.0, zone.placement.ref_y);
    zone.placement.SetFromJson(J(R"({"refPos":{"y":2}})"));
    EXPECT_EQ(2.0, zone.placement.ref_y);
    const Json::Value p0 = Out(zone.placement);
    EXPECT_EQ(2.0, p0["refPos"]["Y"].asDouble());
    EXPECT_FALSE(p0["refPos"].isMember("y"));

    // Related elements are grouped by type and keep the order of adding within a group, so W-2
    // follows W-1 although a column came between them.
    zone.placement.AddRelatedElement(kElementWall, TStringId("W-1"));
    zone.placement.AddRelatedElement(kElementColumn, TStringId("C-1"));
    zone.placement.AddRelatedElement(kElementWall, TStringId("W-2"));
    zone.placement.wall_parts.push_back({TStringId("W-1"), 3, 0.5, 1.5});
    // The polygons of a niche are ready-made JSON and are written out unchanged.
    zone.placement.niches.push_back({2.5, J(R"([[1,2]])")});
    const Json::Value p = Out(zone.placement);
    EXPECT_EQ(J(R"(["W-1","W-2"])"), p["walls"]);
    EXPECT_EQ(J(R"(["C-1"])"), p["columns"]);
    EXPECT_EQ(3, p["wall_parts"][0]["edge"].asInt());
    EXPECT_EQ(J(R"([[1,2]])"), p["niches"][0]["polygons"]);
    EXPECT_FALSE(p.isMember("beam_parts"));

    TZonePlacement copy;
    // Gives the target an entry the source lacks, so the assignment has to replace the map and not
    // merge into it. count is used for the check because operator[] on a map would insert the
    // missing key.
    copy.AddRelatedElement(kElementBeam, TStringId("B-9"));
    copy = zone.placement;
    EXPECT_EQ(0u, copy.related.count(kElementBeam));
    EXPECT_EQ(2u, copy.related[kElementWall].size());
    // Self-assignment must leave the lists intact; an assignment that cleared its target before
    // copying would lose both walls.
    copy = copy;
    EXPECT_EQ(2u, copy.related[kElementWall].size());

    zone.quantities.corners_total = 4;
    const Json::Value q = Out(zone.quantities);
    EXPECT_TRUE(q["corners"]["total"].isInt());
    EXPECT_TRUE(q["area"]["calculated"].isDouble());
    EXPECT_EQ(4, q["corners"]["total"].asInt());
}
