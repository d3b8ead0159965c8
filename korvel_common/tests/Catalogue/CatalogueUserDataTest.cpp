// ETICS and thermal data, and catalogue data copied into element user data;
// what is written is checked by xmllint.
#include "Addon/ProgressWindow.h"
#include "Catalogue/CMaterialXMLParser.h"
#include "UserData/KorvelUserData.h"
#include "Utils/CUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

namespace {

std::string Serialized(const KorvelUserData& ud)
{
    std::string text;
    ud.Serialize(text);
    return text;
}

// xmllint accepts the user data as well-formed XML.
void ExpectWellFormed(const KorvelUserData& ud)
{
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "ud.xml", Serialized(ud));
    const kvtest::ProcessResult r = kvtest::Run({"xmllint", "--noout", dir / "ud.xml"});
    EXPECT_EQ(r.exitCode, 0) << r.err << Serialized(ud);
}

std::string Attributes(const TiXmlElement* e)
{
    std::string names;
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
        names += std::string(names.empty() ? "" : ",") + a->Name() + "=" + a->Value();
    return names;
}

TEST(CatalogueUserData, EticsReadAndWritten)
{
    EticsStruct etics;
    TiXmlElement empty("Etics");
    CMaterialXMLParser::ProcessEtics(&empty, etics);
    EXPECT_EQ(etics.usageCategory, L"A");
    EXPECT_EQ(etics.insulationType, L"");
    EXPECT_EQ(etics.montageType, L"A");
    EXPECT_EQ(etics.selectedAnchor, 0);
    EXPECT_TRUE(etics.anchors.empty());
    CMaterialXMLParser::ProcessEtics(nullptr, etics);
    EXPECT_EQ(etics.usageCategory, L"A");

    TiXmlDocument doc;
    doc.Parse("<Etics><SelectedAnchor>2x</SelectedAnchor><Anchors>"
              "<Anchor guid='g1' Name='D\xC3\xBC' Rpanel='0.5' Color='red'/>"
              "<Anchor Guid='g2' Rjoint='x' InSituForce='1.5kN'/><Other/></Anchors></Etics>");
    CMaterialXMLParser::ProcessEtics(doc.RootElement(), etics);
    EXPECT_EQ(etics.selectedAnchor, 2);
    ASSERT_EQ(etics.anchors.size(), 2u);
    EXPECT_EQ(etics.anchors[0].guid, "g1");
    EXPECT_EQ(etics.anchors[0].name, L"D\u00fc");
    EXPECT_DOUBLE_EQ(etics.anchors[0].Rpanel, 0.5);
    EXPECT_EQ(etics.anchors[0].attributes.at("Color"), L"red");
    EXPECT_EQ(etics.anchors[1].guid, "g2");
    EXPECT_DOUBLE_EQ(etics.anchors[1].Rjoint, 0.0);
    EXPECT_DOUBLE_EQ(etics.anchors[1].InSituForce, 1.5);

    TiXmlElement out("Etics");
    CMaterialXMLParser::DumpEtics(etics, &out);
    const TiXmlElement* anchor = out.FirstChildElement("Anchors")->FirstChildElement("Anchor");
    EXPECT_EQ(Attributes(anchor), "Name=D\xC3\xBC,guid=g1,Montage=,Rpanel=0.5,Rjoint=0,InSituForce=0,Color=red");
    EXPECT_STREQ(out.FirstChildElement("MontageType")->GetText(), "A");
    EXPECT_STREQ(out.FirstChildElement("SelectedAnchor")->GetText(), "2");
}

TEST(CatalogueUserData, BoundaryConditions)
{
    struct Case
    {
        const char* attribute;
        bool exterior;
    };
    const Case cases[] = {{" IsInternal='false'", false}, {" IsInternal='False'", true}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        TiXmlDocument doc;
        doc.Parse((std::string("<ThermalProperties U='1'><BoundaryCondition") + c.attribute +
                   " Rhsicr='0,7'><G v='0,5' w='x'/></BoundaryCondition></ThermalProperties>")
                      .c_str());
        ThermalPropertiesStruct t;
        t.attributes["old"] = L"gone";
        CMaterialXMLParser::ReadThermalProperties(doc.RootElement(), t);
        EXPECT_EQ(t.attributes.size(), 1u);
        const BoundaryCondition& filled = c.exterior ? t.exterior : t.interior;
        const BoundaryCondition& other = c.exterior ? t.interior : t.exterior;
        EXPECT_DOUBLE_EQ(filled.Rhsicr, 0.7);
        EXPECT_DOUBLE_EQ(filled.groups.at("G").at("v"), 0.5);
        EXPECT_DOUBLE_EQ(filled.groups.at("G").at("w"), 0.0);
        EXPECT_TRUE(other.groups.empty());
    }
}

CompositeStruct SampleComposite(bool anchors)
{
    CompositeStruct c;
    c.korvel_id = "cw-1";
    c.version = "3";
    c.windLoad = false;
    c.ifcText = "<IFC><IFCProperties><Prop Name=\"A&amp;B\" /></IFCProperties></IFC>";
    c.thermalProperties.attributes["U"] = L"0.25";
    c.thermalProperties.exterior.groups["Climate"]["T"] = -10;
    c.propertySets = "<Properties><Pset Guid=\"p\" /></Properties>";
    FreeAttributeValue v;
    v.name = L"Fire";
    v.type = 2;
    v.value = L"A1 \"<quoted>\"";
    c.freeAttributes.push_back(v);
    if (anchors) {
        SandwichAnchor a;
        a.name = L"Dowel";
        c.etics.anchors.push_back(a);
    }
    return c;
}

TEST(CatalogueUserData, FillCompositeStructUserData)
{
    KorvelUserData ud;
    ud.GetData("Etics")->SetAttribute("left", "over");
    ud.GetProperties().SetUniquePropertyValue("checked_version", "2");
    CMaterialXMLParser::FillCompositeStructUserData(SampleComposite(false), ud);
    EXPECT_FALSE(ud.HasData("Etics"));
    KorvelXMLProperties p = ud.GetProperties();
    EXPECT_FALSE(p.HasUniquePropertyValue("checked_version"));
    EXPECT_EQ(p.GetUniquePropertyValue("wind_load", std::string("?")), "0");
    EXPECT_EQ(p.GetUniquePropertyValue("guid", std::string()), "cw-1");
    EXPECT_EQ(p.GetUniquePropertyValue("Fire", std::wstring()), L"A1 \"<quoted>\"");
    EXPECT_EQ(CMaterialXMLParser::PrintCompact(ud.GetData("IFC")),
              "<IFC><IFCProperties><Prop Name=\"A&amp;B\" /></IFCProperties></IFC>");
    const TiXmlElement* thermal = ud.GetData("ThermalProperties");
    EXPECT_STREQ(thermal->Attribute("U"), "0.25");
    EXPECT_STREQ(thermal->FirstChildElement("ExteriorCondition")->FirstChildElement("Climate")->Attribute("T"), "-10");
    EXPECT_NE(ud.GetData("Psets")->FirstChildElement("Pset"), nullptr);
    ExpectWellFormed(ud);

    CompositeStruct withAnchors = SampleComposite(true);
    withAnchors.windLoad = true;
    withAnchors.freeAttributes[0].type = 3; // removes the property
    CMaterialXMLParser::FillCompositeStructUserData(withAnchors, ud);
    EXPECT_EQ(ud.GetProperties().GetUniquePropertyValue("wind_load", std::string()), "1");
    EXPECT_FALSE(ud.GetProperties().HasUniquePropertyValue("Fire"));
    const TiXmlElement* etics = ud.GetData("Etics");
    EXPECT_EQ(etics->FirstChildElement("Anchors")->FirstChildElement("Anchor")->Attribute("Name"),
              std::string("Dowel"));
    CMaterialXMLParser::FillCompositeStructUserData(withAnchors, ud); // rewritten, not doubled
    int anchors = 0;
    for (const TiXmlElement* a = ud.GetData("Etics")->FirstChildElement("Anchors")->FirstChildElement(); a;
         a = a->NextSiblingElement())
        ++anchors;
    EXPECT_EQ(anchors, 1);
    ExpectWellFormed(ud);
}

TEST(CatalogueUserData, GetUserDataByPath)
{
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "cat.xml",
                      "<Root><A><B><Version>first</Version></B>"
                      "<B><IFCProperties><P v='1'/></IFCProperties><Version>7</Version>"
                      "<Etics><UsageCategory>C</UsageCategory><Anchors><Anchor Name='x'/></Anchors></Etics>"
                      "<Properties><Pset Guid='s1'/><Pset Guid='s2'/></Properties>"
                      "<dozazeVU>dz-9</dozazeVU><WindLoad>1</WindLoad><Comments>See &lt;here&gt;</Comments>"
                      "<ThermalProperties><BoundaryCondition Rhsicr='1'/></ThermalProperties>"
                      "<FireClass Guid='fg'>A2</FireClass><Name>skipped</Name><Empty/></B></A></Root>");
    CMaterialXMLParser parser;
    CKVDummyProgressListener progress;
    ASSERT_NE(parser.Parse(CUtils::StringUTF8ToWstring(dir / "cat.xml"), progress), nullptr);

    KorvelUserData ud;
    ud.GetProperties().SetUniquePropertyValue("kept", "yes");
    const std::string before = Serialized(ud);
    EXPECT_FALSE(parser.GetUserData(L"A/C", ud));
    EXPECT_FALSE(parser.GetUserData(L"A/B[2]", ud));
    EXPECT_EQ(Serialized(ud), before);

    ASSERT_TRUE(parser.GetUserData(L" A / B[1] ", ud));
    KorvelXMLProperties p = ud.GetProperties();
    EXPECT_EQ(p.GetUniquePropertyValue("version", std::string()), "7");
    EXPECT_EQ(p.GetUniquePropertyValue("guid", std::string()), "dz-9");
    EXPECT_EQ(p.GetUniquePropertyValue("wind_load", std::string()), "1");
    EXPECT_EQ(p.GetUniquePropertyValue("full_description", std::string()), "See <here>");
    EXPECT_EQ(p.GetUniquePropertyValue("FireClass", std::string()), "A2");
    EXPECT_NE(Serialized(ud).find("<FireClass Guid=\"fg\">A2</FireClass>"), std::string::npos) << Serialized(ud);
    EXPECT_FALSE(p.HasUniquePropertyValue("Name"));
    EXPECT_FALSE(p.HasUniquePropertyValue("Empty"));
    EXPECT_EQ(CMaterialXMLParser::PrintCompact(ud.GetData("IFC")),
              "<IFC><IFCProperties><P v=\"1\" /></IFCProperties></IFC>");
    EXPECT_EQ(CMaterialXMLParser::PrintCompact(ud.GetData("Psets")),
              "<Psets><Pset Guid=\"s1\" /><Pset Guid=\"s2\" /></Psets>");
    EXPECT_STREQ(ud.GetData("Etics")->FirstChildElement("UsageCategory")->GetText(), "C");
    EXPECT_FALSE(ud.HasData("ThermalProperties")); // no attributes, no section
    ExpectWellFormed(ud);

    // The moved parts left the catalogue: a second call empties the sections.
    ASSERT_TRUE(parser.GetUserData(L"A/B[1]", ud));
    EXPECT_EQ(ud.GetData("Etics")->FirstChildElement(), nullptr);
    EXPECT_EQ(ud.GetData("Psets")->FirstChildElement(), nullptr);
    EXPECT_EQ(CMaterialXMLParser::PrintCompact(ud.GetData("IFC")),
              "<IFC><IFCProperties><P v=\"1\" /></IFCProperties></IFC>");

    KorvelUserData first;
    ASSERT_TRUE(parser.GetUserData(L"A/B", first));
    EXPECT_EQ(first.GetProperties().GetUniquePropertyValue("version", std::string()), "first");
    ExpectWellFormed(first);
}

} // namespace
