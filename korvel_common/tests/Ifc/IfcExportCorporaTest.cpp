/*
 * Decorates a real building model with quantities, property sets and material data, writes it to
 * disk and lets web-ifc, an independent reader, report what it finds. Tags read from the model's
 * walls key a JSON fixture, which feeds the exporter through its element and attribute sources.
 * The exporter changes the step file in memory, and the written file goes through a Node script
 * whose JSON is checked wall by wall, matched by reference number.
 */
#include "DecorationHandlers.h"
#include "StepTestHelpers.h"

#include "Addon/IfcExport.h"
#include "Ifc/IfcStepFile.h"
#include "Streams/FileStreams.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace decotest;
using steptest::Wide;

namespace {

// AC20's host tags have 37 characters (a dash too many); the host writes 36.
const char* const kRetag = R"(
import re, sys
data = open(sys.argv[1], 'rb').read()
data = re.sub(rb"'([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{2})-([0-9A-F]{2}-[0-9A-F]{12})'", rb"'\1\2'", data)
open(sys.argv[2], 'wb').write(data)
)";

// The bounds differ and stand lower first, the reverse of the order in the exported record, so a
// swap would show.
const char* const kBounded =
    "<IFC><IFCPropertySet><Name>Pset_Korvel</Name><IFCProperty Type=\"BoundedValue\"><Name>Tolerance</Name>"
    "<IFCValueType PrimitiveType=\"real\">IfcReal</IFCValueType><LowerBoundValue>1.25</LowerBoundValue>"
    "<UpperBoundValue>5.5</UpperBoundValue></IFCProperty></IFCPropertySet></IFC>";

const char* const kHolzData =
    "<KorvelUserData version=\"1.0\"><CustomProperties><Psets><Pset Name=\"Holz Daten\">"
    "<Property Name=\"Dichte\">500</Property></Pset></Psets></CustomProperties></KorvelUserData>";

// web-ifc gives numbers as their text.
double Number(const Json::Value& argument)
{
    const Json::Value& v = argument["value"];
    return v.isString() ? std::stod(v.asString()) : v.asDouble();
}

// Gives the size of the list when the entry is missing, so the result is an index only if it is
// smaller.
size_t IndexOf(const std::vector<std::string>& all, const std::string& one)
{
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == one)
            return i;
    return all.size();
}

TEST(DecorationOfAc20, WebIfcSeesTheSetsOfEveryListedWall)
{
    KVTEST_NEED_CORPORA();
    if (steptest::WebIfcFolder().empty())
        GTEST_SKIP() << "web-ifc not installed";
    kvtest::TempDir dir;
    const std::string copy = dir / "ac20.ifc";
    ASSERT_EQ(kvtest::Run({"python3", "-c", kRetag, kvtest::Corpus("ifc/AC20-FZK-Haus.ifc"), copy}).exitCode, 0);
    IfcStepFile file(Wide(copy));

    Json::Value fixture;
    std::vector<std::string> tags;
    // A null record starts the search, the last hit continues it, and null ends it. Argument 7 of
    // a wall is its Tag in the IFC schema.
    for (StepRecord* r = file.NextRecord("IFCWALLSTANDARDCASE", nullptr); r;
         r = file.NextRecord("IFCWALLSTANDARDCASE", r))
        tags.push_back(r->arguments[7].text);
    ASSERT_EQ(tags.size(), 13u);
    for (size_t i = 0; i < tags.size(); ++i) {
        ASSERT_EQ(tags[i].size(), 36u);
        Json::Value wall;
        wall["id"] = tags[i];
        // Each wall gets its own length, from 1 for the first to 13 for the last, so quantities
        // put on the wrong wall are noticed.
        wall["quantities"]["length"] = 1.0 + static_cast<double>(i);
        wall["quantities"]["height"] = 2.7;
        wall["quantities"]["thickness"] = 0.24;
        wall["quantities"]["area"] = 0.24 * (1.0 + static_cast<double>(i));
        wall["quantities"]["gross"] = 3.0;
        wall["quantities"]["net"] = 2.5;
        wall["ifc"] = kBounded;
        // Only the first wall has layers, and material 2 occurs twice: repeated materials must
        // stay separate entries.
        if (i == 0) {
            for (const char* material : {"1", "2", "2"}) {
                Json::Value layer(Json::arrayValue);
                layer.append(material);
                layer.append(4.0);
                layer.append(0.5);
                wall["layers"].append(layer);
            }
        }
        fixture["walls"].append(wall);
    }
    fixture["building_materials"]["1"]["name"] = "Holz";
    fixture["building_materials"]["1"]["user_data"] = kHolzData;
    fixture["building_materials"]["2"]["name"] = "Mauerwerk";

    FixtureElements elements(fixture);
    FixtureAttributes attributes(fixture);
    IfcExport exporter(elements, attributes);
    exporter.DecorateStepFile(file, nullptr);
    // One row for each of the first wall's three layers; walls without layers add none.
    ASSERT_EQ(exporter.GetQuantityRows().size(), 3u);
    // The reader knows objects by reference number, not by tag, so this map leads back to the
    // wall.
    std::map<int64_t, std::string> refs;
    for (const std::string& tag : tags)
        refs[file.FindRecordByTag(tag)->referenceNumber] = tag;
    int64_t holz = 0;
    for (StepRecord* r = file.NextRecord("IFCMATERIAL", nullptr); r; r = file.NextRecord("IFCMATERIAL", r))
        if (r->arguments[0].GetUnescapedStringValue() == L"Holz")
            holz = r->referenceNumber;
    ASSERT_NE(holz, 0);
    const std::string out = dir / "decorated.ifc";
    // The stream below opens with kTruncate, so an empty file is put there first.
    kvtest::WriteFile(out, "");
    {
        IfcStepFile* f = &file;
        FileOutputStream stream(Wide(out), FileOutputStream::kTruncate);
        f->Write(stream);
        // Closed before the Node process opens the file, so that it sees all of the output.
        stream.Close();
    }

    const kvtest::ProcessResult peer = steptest::Node("property_relations.js", {out});
    ASSERT_EQ(peer.exitCode, 0) << peer.out << peer.err;
    const Json::Value seen = kvtest::ParseJson(peer.out);
    // The pointers lead into seen, which has to stay alive and unchanged while they are used. A
    // relation can name several objects, and its set is then listed under each.
    std::map<int64_t, std::vector<const Json::Value*>> setsOf;
    for (const Json::Value& rel : seen["rels"])
        for (const Json::Value& object : rel["objects"])
            setsOf[object.asInt64()].push_back(&rel["set"]);

    const char* const names[] = {"Length",           "Height",      "Width",    "GrossFootprintArea",
                                 "NetFootprintArea", "GrossVolume", "NetVolume"};
    for (const auto& [ref, tag] : refs) {
        SCOPED_TRACE(tag);
        int base = 0, bounded = 0, components = 0;
        for (const Json::Value* set : setsOf[ref]) {
            const std::string name = (*set)["name"].asString();
            // The name alone is not enough: a BaseQuantities set with another method is not the
            // exporter's and is passed over.
            if (name == "BaseQuantities" && (*set)["method"].asString() == "Korvel BIM Base Quantities") {
                ++base;
                EXPECT_EQ((*set)["type"].asString(), "IFCELEMENTQUANTITY");
                const Json::Value& members = (*set)["members"];
                ASSERT_EQ(members.size(), 7u);
                for (Json::ArrayIndex i = 0; i < 7; ++i)
                    EXPECT_EQ(members[i]["args"][0]["value"].asString(), names[i]);
                EXPECT_EQ(members[0]["type"].asString(), "IFCQUANTITYLENGTH");
                EXPECT_EQ(members[3]["type"].asString(), "IFCQUANTITYAREA");
                EXPECT_EQ(members[6]["type"].asString(), "IFCQUANTITYVOLUME");
                // In a quantity record, argument 0 is the name and argument 3 the value.
                EXPECT_DOUBLE_EQ(Number(members[1]["args"][3]), 2.7);
                EXPECT_DOUBLE_EQ(Number(members[0]["args"][3]), 1.0 + static_cast<double>(IndexOf(tags, tag)));
            } else if (name == "Pset_Korvel") {
                ++bounded;
                const Json::Value& value = (*set)["members"][0];
                EXPECT_EQ(value["type"].asString(), "IFCPROPERTYBOUNDEDVALUE");
                // IFC's order: upper bound, then lower bound.
                EXPECT_DOUBLE_EQ(Number(value["args"][2]), 5.5) << value.toStyledString();
                EXPECT_DOUBLE_EQ(Number(value["args"][3]), 1.25);
            } else if (name == "Component Quantities") {
                ++components;
                ASSERT_EQ((*set)["members"].size(), 3u);
                EXPECT_EQ((*set)["members"][0]["args"][0]["value"].asString(), "Holz");
                EXPECT_EQ((*set)["members"][1]["args"][0]["value"].asString(), "Mauerwerk");
            }
        }
        EXPECT_EQ(base, 1);
        EXPECT_EQ(bounded, 1);
        // Counting per wall also catches sets written twice or put on walls that should have none.
        EXPECT_EQ(components, tag == tags[0] ? 1 : 0);
    }
    // The building material Holz puts its set on AC20's material Holz.
    ASSERT_EQ(setsOf[holz].size(), 1u);
    EXPECT_EQ((*setsOf[holz][0])["name"].asString(), "Holz Daten");
    EXPECT_EQ((*setsOf[holz][0])["members"][0]["args"][0]["value"].asString(), "Dichte");
}

} // namespace
