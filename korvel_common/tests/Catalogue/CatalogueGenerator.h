/*
 * Produces a test catalogue by running an embedded Python script in a child process. The script
 * adds each expected record right beside the element it belongs to, so the expectation does not
 * depend on the C++ reader under test. Generate hands over two output paths and two counts, then
 * parses the JSON and returns it. The counts scale building materials and composites, while fills,
 * surface materials and profiles stay the same in number. A caller that wants the catalogue itself
 * opens the XML file in the directory it passed in.
 */
#pragma once

// A catalogue written by python3's xml.etree, with the records a reader
// must make of it written as JSON beside it.
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace cattest {

// Elements without an entry in expect are ones the reader has to drop: the composites "No skins"
// and "Flat" and the profile "No drawing". Identifiers run in a cycle of three: material 0 has
// dozazeVU and RefID and expects dz-0, material 1 has RefID alone and expects ref-1, material 2
// has neither and expects an empty one. Malformed values are deliberate, so a Percent of "bad"
// must read as 0.0. Colour parts go from 65535 down to 255. The script may not contain a closing
// parenthesis followed by PY and a double quote, which would end the raw string.
inline const char* const kGenerator = R"PY(
import sys, json, xml.etree.ElementTree as ET
out, exp, nb, nc = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
E = ET.SubElement
def T(parent, name, text, **attrs):
    e = E(parent, name, **attrs); e.text = str(text); return e
root = ET.Element("Catalogue")
expect = {"fills": [], "materials": [], "building_materials": [], "composites": [], "profiles": []}

fills = E(root, "Fills")
f = E(fills, "Fill", Name="Brick_Hatch_45", category="Hatch")
T(f, "Index", 7); T(f, "Flags", "SectionFill|DrawingFill")
c1 = E(f, "C1"); T(c1, "X", 1.5); T(c1, "Y", 2)
T(f, "XSpace", 0.25); T(f, "Angle", "4.5e1"); T(f, "Percent", "bad")
v = E(f, "VectorFillData")
for k in range(2):
    l = E(v, "OffsetedFillLine"); T(l, "Frequency", k + 1); T(l, "Angle", 30)
    o = E(l, "Offset"); T(o, "X", 0.5); T(o, "Y", k)
    T(l, "LinePartLen", 0.1); T(l, "LinePartLen", 0.2)
expect["fills"].append({"name": "45", "category": "Hatch", "index": 7, "usage": 6, "kind": 0,
                        "lines": 2, "symbols": 0, "angle": 45.0, "percent": 0.0, "c1x": 1.5})
f = E(E(root, "Group"), "Fill")
s = E(f, "SymbolFillData")
a = E(s, "SFArc"); b = E(a, "BeginCoord"); T(b, "X", 1); T(a, "Angle", 90)
E(s, "Other"); E(s, "SFLine")
T(f, "Flags", "ScaledFill SurfaceFill")
expect["fills"].append({"name": "Fill", "category": "", "index": 0, "usage": 9, "kind": 1,
                        "lines": 0, "symbols": 2, "angle": 0.0, "percent": 0.0, "c1x": 0.0})

m = E(root, "Material", Name="Brick surface")
T(m, "Index", 3); T(m, "FillIndex", 7); T(m, "FillColor", 12); T(m, "XSize", 1.5); T(m, "Name", "brick.jpg")
ia = E(m, "ImageAttributes"); T(ia, "Type", 3); T(ia, "AmbientReflection", 50); T(ia, "Shine", 5000)
sc = E(ia, "SurfaceColor"); T(sc, "Red", 65535)
ec = E(ia, "EmissionColor"); T(ec, "Green", 65535); T(ec, "Blue", 0)
expect["materials"].append({"name": "Brick surface", "index": 3, "fill": 7, "location": "brick.jpg",
                            "type": "metal", "surface": [255, 0, 0], "emission": [0, 255, 0]})
m = E(root, "Material"); T(m, "Index", 4)
expect["materials"].append({"name": "Fill", "index": 4, "fill": 0, "location": "",
                            "type": "general", "surface": [0, 0, 0], "emission": [0, 0, 0]})

mats = E(root, "BuildingMaterials")
names = []
for i in range(nb):
    name = "Material %d" % i
    if i == 1: name = "Quote \"double\" and 'single'"
    if i == 2: name = "Under_score 50%"
    names.append(name)
    bm = E(mats, "BuildingMaterial", Category="Wall")
    T(bm, "Name", name); T(bm, "Index", i + 1); T(bm, "CutMaterial", 3 if i % 2 == 0 else 4)
    T(bm, "CutFillPen", 5, LineType="2", LineThickness="0.35", ColorRGB="(255,0,128)")
    ident = ""
    if i % 3 == 0:
        T(bm, "dozazeVU", "dz-%d" % i); T(bm, "RefID", "ref-%d" % i); ident = "dz-%d" % i
    elif i % 3 == 1:
        T(bm, "RefID", "ref-%d" % i); ident = "ref-%d" % i
    T(bm, "ThermalConductivity", 0.77); T(bm, "Density", "1800"); T(bm, "ShowUncutLines", "true")
    T(bm, "CollisionDetection", "True"); T(bm, "OdbObj", "skipped")
    T(bm, "FireClass", "A%d" % (i % 2 + 1), Guid="g-fire")
    E(bm, "Empty")
    p = E(E(bm, "Properties"), "Pset", Guid="ps-1"); E(p, "Property", Guid="p-1", Value="v")
    free = [["FireClass", "g-fire", "A%d" % (i % 2 + 1)]]
    if i % 3 == 1: free.insert(0, ["RefID", "", "ref-%d" % i])
    if i % 3 == 0: free.insert(0, ["RefID", "", "ref-%d" % i])
    expect["building_materials"].append({"name": name, "index": i + 1, "korvel_id": ident, "cut_material": 3 if i % 2 == 0 else 4,
        "color": [1.0, 0.0, 128 / 255.0], "thickness": 0.35, "line_type": 2, "pen": 5,
        "show_uncut": 1, "collision": 0, "density": 1800.0, "free": free,
        "psets": '<Properties><Pset Guid="ps-1"><Property Guid="p-1" Value="v" /></Pset></Properties>'})

comps = E(root, "Composites")
for j in range(nc):
    cw = E(comps, "CompositeWall", Name="Wall %d" % j)
    T(cw, "dozazeVU", "cw-%d" % j); T(cw, "Index", j + 1); T(cw, "Flags", "CompositeWall CompositeSlab")
    T(cw, "TotalThickness", 0.3); T(cw, "WindLoad", 1); T(cw, "Comments", "note %d" % j)
    for k in range(2):
        sk = E(cw, "Skin"); T(sk, "BuildingMaterialIndex", (j + k) % nb + 1); T(sk, "FillThickness", 0.1 * (k + 1))
        T(sk, "FlagBits", "SkinIsCore"); T(sk, "AllpLayer", 12)
    fl = E(cw, "SkinFaceLine"); T(fl, "Pen", 3); T(fl, "LineType", 2)
    th = E(cw, "ThermalProperties", U="0.25")
    bc = E(th, "BoundaryCondition", IsInternal="False", safetyRhMargin="0,5", Rhsicr="0.13")
    E(bc, "Climate", Temperature="-10", Humidity="0,8")
    et = E(cw, "Etics"); T(et, "UsageCategory", "B"); T(et, "SelectedAnchor", 1)
    E(E(et, "Anchors"), "Anchor", Name="Dowel", guid="an-1", Rpanel="0.5", Color="red")
    E(E(cw, "IFCProperties"), "Prop", Name="LoadBearing", Value="true")
    E(E(cw, "Properties"), "Pset", Guid="cps")
    expect["composites"].append({"name": "Wall %d" % j, "korvel_id": "cw-%d" % j, "usage": 3, "layers": 2,
        "line_layers": 1, "wind_load": True, "free": [["Comments", "note %d" % j]]})
E(comps, "CompositeWall", Name="No skins")
cw = E(comps, "CompositeWall", Name="Flat"); E(cw, "Skin"); T(cw, "TotalThickness", 0)

pr = E(root, "Profile", name="Frame")
T(pr, "Index", 4); T(pr, "Flags", "Skin_Core"); T(pr, "ProfileType", 5)
vi = E(pr, "VectorImage"); g = E(vi, "svg", stretchMinX="2", width="10")
E(g, "line", x1="0", y1="0", x2="10", y2="0")
vi = E(pr, "VectorImage"); E(E(vi, "g"), "line", x1="1", y1="1", x2="2", y2="2")
expect["profiles"].append({"name": "Frame", "index": 4, "flag": 2, "use": [True, False, True], "stretchMinX": "2"})
E(root, "Profile", Name="No drawing")

ET.ElementTree(root).write(out, encoding="utf-8", xml_declaration=True)
json.dump(expect, open(exp, "w"))
)PY";

// Writes <dir>/<stem>.xml and returns the expected records.
inline Json::Value Generate(const std::string& dir, const std::string& stem, int materials, int composites)
{
    // The order must match sys.argv in the script: with -c, argv[0] is "-c" itself, so the XML
    // path is argv[1], the JSON path argv[2] and the counts follow. Composites need at least one
    // building material, because a skin's index is (j + k) % materials + 1 and Python raises an
    // error on modulo zero. With 6 materials, composite 1 gets the indexes 2 and 3.
    const kvtest::ProcessResult r =
        kvtest::Run({"python3", "-c", kGenerator, dir + "/" + stem + ".xml", dir + "/" + stem + ".json",
                     std::to_string(materials), std::to_string(composites)});
    // ASSERT_EQ needs a function returning void, so a failed run is recorded here, with the
    // script's error output, and execution goes on to the read below.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return kvtest::ParseJson(kvtest::ReadFile(dir + "/" + stem + ".json"));
}

} // namespace cattest
