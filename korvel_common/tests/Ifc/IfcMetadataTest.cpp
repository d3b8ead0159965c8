/*
 * Checks how IfcStepFile::ExtractMetadataFromFile puts property sets, quantities and materials
 * from an IFC model into an XML summary. The XML file is both input and output: elements already
 * in its decomposition tree receive xlink references, and the definitions they point to go into
 * lists beside the tree. The first two tests use a small model written by SetUp, once with a
 * prepared tree and once with missing or unusable target files. The last test takes its tree from
 * web-ifc and has a script compare the result with the relations web-ifc found. Refs and Path keep
 * the tree checks short.
 */
#include "Foundation/KVXMLUtils.h"
#include "Ifc/IfcStepFile.h"
#include "StepTestHelpers.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <sys/stat.h>

using namespace steptest;

namespace {

// Besides plain data it holds the awkward cases. #97, #98 and #99 are referenced but do not exist,
// and #65 ends before its object list. #52 contains itself and also #56, which points back to #52.
// The layer set #40 hangs on the wall type #41, so the wall, the slab and #13 can get it only
// through #42, while the slab also has the material #44 directly. #13 does not occur in the XML
// tree, and its set #62 is related to nothing else.
const char kModel[] = "ISO-10303-21;\nHEADER;FILE_SCHEMA(('IFC2X3'));\nENDSEC;\nDATA;\n"
                      "#5=IFCOWNERHISTORY($,$,$,.ADDED.,$,$,$,0);\n"
                      "#10=IFCWALL('wallGuid',#5,'Wall',$,$,$,$,$);\n"
                      "#11=IFCWINDOW('windowGuid',#5,'Window',$,$,$,$,$);\n"
                      "#12=IFCSLAB('slabGuid',#5,'Slab',$,$,$,$,$);\n"
                      "#13=IFCWALL('otherGuid',#5,'Elsewhere',$,$,$,$,$);\n"
                      "#20=IFCPROPERTYSINGLEVALUE('Flag','It''s \\X2\\00E4\\X0\\',IFCBOOLEAN(.T.),$);\n"
                      "#21=IFCPROPERTYSINGLEVALUE('Label',$,IFCLABEL('a'),$);\n"
                      "#22=IFCPROPERTYSINGLEVALUE('Real',$,IFCREAL(2.5),$);\n"
                      "#23=IFCPROPERTYSINGLEVALUE('Int',$,IFCINTEGER(7),$);\n"
                      "#24=IFCPROPERTYSINGLEVALUE('None',$,$,$);\n"
                      "#25=IFCPROPERTYENUMERATEDVALUE('Enum',$,(IFCLABEL('x')),$);\n"
                      "#26=IFCPROPERTYSINGLEVALUE('Off',$,IFCBOOLEAN(.F.),$);\n"
                      "#30=IFCPROPERTYSET('psetGuid',#5,'Pset_Wall',$,(#20,#21,#22,#23,#24,#25,#99));\n"
                      "#31=IFCRELDEFINESBYPROPERTIES('r1',#5,$,$,(#10,#11,#98),#30);\n"
                      "#40=IFCMATERIALLAYERSET((),'Layers');\n"
                      "#41=IFCWALLTYPE('typeGuid',#5,'Type',$,$,$,$,$,$,.STANDARD.);\n"
                      "#42=IFCRELDEFINESBYTYPE('r2',#5,$,$,(#10,#12,#13),#41);\n"
                      "#43=IFCRELASSOCIATESMATERIAL('r3',#5,$,$,(#41),#40);\n"
                      "#44=IFCMATERIAL('Beton');\n"
                      "#45=IFCRELASSOCIATESMATERIAL('r4',#5,$,$,(#12),#44);\n"
                      "#50=IFCQUANTITYAREA('A1',$,$,1.5);\n"
                      "#51=IFCQUANTITYAREA('A2',$,$,2);\n"
                      "#52=IFCPHYSICALCOMPLEXQUANTITY('Layer',$,(#50,#51,#52,#56),'layer',$,$);\n"
                      "#56=IFCPHYSICALCOMPLEXQUANTITY('Loop',$,(#52),'inner',$,$);\n"
                      "#53=IFCQUANTITYLENGTH('Length',$,$,2500.);\n"
                      "#54=IFCELEMENTQUANTITY('qtoGuid',#5,'Qto',$,'measured',(#52,#53));\n"
                      "#55=IFCRELDEFINESBYPROPERTIES('r5',#5,$,$,(#10),#54);\n"
                      "#60=IFCPROPERTYSET('matGuid',#5,'Pset_Material',$,(#26));\n"
                      "#61=IFCRELDEFINESBYPROPERTIES('r6',#5,$,$,(#44),#60);\n"
                      "#62=IFCPROPERTYSET('lostGuid',#5,'Pset_Lost',$,(#26));\n"
                      "#63=IFCRELDEFINESBYPROPERTIES('r7',#5,$,$,(#13),#62);\n"
                      "#64=IFCRELDEFINESBYPROPERTIES('r8',#5,$,$,(#10),#97);\n"
                      "#65=IFCRELDEFINESBYPROPERTIES('r9',#5,$,$);\n"
                      "ENDSEC;\nEND-ISO-10303-21;\n";

// The ids are the GlobalIds of kModel, which is how an element in the tree is matched to its
// record. The window sits inside an opening inside the wall, so the search has to go deeper than
// the storey's children.
const char kDecomposition[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<ifc xmlns:xlink=\"http://www.w3.org/1999/xlink\"><decomposition><IfcProject>"
    "<IfcSite id=\"s\"><IfcBuilding id=\"b\"><IfcBuildingStorey id=\"st\">"
    "<IfcWall id=\"wallGuid\"><IfcOpeningElement id=\"o\"><IfcWindow id=\"windowGuid\"/></IfcOpeningElement></IfcWall>"
    "<IfcSlab id=\"slabGuid\"/>"
    "</IfcBuildingStorey></IfcBuilding></IfcSite></IfcProject></decomposition></ifc>\n";

// Gives each reference as element name plus link, for example "IfcPropertySet#psetGuid", where the
// # is part of the href. Children without a link, such as an opening nested in a wall, are left
// out, so the count is that of the references. A null element gives an empty list.
std::vector<std::string> Refs(const TiXmlElement* element)
{
    std::vector<std::string> refs;
    for (const TiXmlElement* child = element ? element->FirstChildElement() : nullptr; child;
         child = child->NextSiblingElement())
        if (const char* href = child->Attribute("xlink:href"))
            refs.push_back(std::string(child->Value()) + href);
    return refs;
}

// Goes down one level for each name, taking the first child with that name, and returns the last
// element reached. The pointer belongs to the document and is valid only as long as that lives.
const TiXmlElement* Path(const TiXmlNode* node, std::initializer_list<const char*> names)
{
    const TiXmlElement* element = nullptr;
    for (const char* name : names) {
        element = KVXMLUtils::FirstChildElement(node, name);
        node = element;
    }
    return element;
}

class IfcMetadataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The model is written and opened anew for each test, so nothing carries over from one
        // extraction to another test.
        kvtest::WriteFile(dir_ / "m.ifc", kModel);
        file_ = std::make_unique<IfcStepFile>(Wide(dir_ / "m.ifc"));
    }
    kvtest::TempDir dir_;
    std::unique_ptr<IfcStepFile> file_;
};

TEST_F(IfcMetadataTest, IntoTheDecomposition)
{
    const std::string xml = dir_ / "summary.xml";
    kvtest::WriteFile(xml, kDecomposition);
    file_->ExtractMetadataFromFile(Wide(xml));

    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(xml.c_str(), TIXML_ENCODING_UTF8));
    const TiXmlElement* storey =
        Path(&doc, {"ifc", "decomposition", "IfcProject", "IfcSite", "IfcBuilding", "IfcBuildingStorey"});
    ASSERT_NE(storey, nullptr);
    const TiXmlElement* wall = storey->FirstChildElement("IfcWall");
    // The order is property sets, then quantities, then material. The layer set comes to the wall
    // through its type, and as it has no GlobalId its id is made from the record number:
    // IfcMaterialLayerSet_40. The relations to missing records leave no reference behind.
    EXPECT_EQ(Refs(wall), (std::vector<std::string>{"IfcPropertySet#psetGuid", "IfcElementQuantity#qtoGuid",
                                                    "IfcMaterialLayerSet#IfcMaterialLayerSet_40"}));
    EXPECT_EQ(Refs(wall->FirstChildElement("IfcOpeningElement")->FirstChildElement("IfcWindow")),
              (std::vector<std::string>{"IfcPropertySet#psetGuid"}))
        << "the window filling the opening";
    // The slab gets neither the layer set of its type nor a reference for its own plain
    // IfcMaterial.
    EXPECT_TRUE(Refs(storey->FirstChildElement("IfcSlab")).empty()) << "a direct material association wins";

    const TiXmlElement* properties = Path(&doc, {"ifc", "properties"});
    const TiXmlElement* pset = properties->FirstChildElement("IfcPropertySet");
    ASSERT_NE(pset, nullptr);
    EXPECT_STREQ(pset->Attribute("id"), "psetGuid");
    EXPECT_STREQ(pset->Attribute("Name"), "Pset_Wall");
    std::vector<std::string> values;
    for (const TiXmlElement* p = pset->FirstChildElement(); p; p = p->NextSiblingElement())
        values.push_back(std::string(p->Attribute("Name")) + "=" + p->Attribute("NominalValue") +
                         (p->Attribute("Description") ? std::string("|") + p->Attribute("Description") : ""));
    EXPECT_EQ(values, (std::vector<std::string>{"Flag=true|It's \xC3\xA4", "Label=a", "Real=2.5", "Int=7", "None="}));
    // The chain looks only at later siblings, so it relies on the order properties, quantities,
    // materials.
    const TiXmlElement* material = properties->NextSiblingElement("quantities")->NextSiblingElement("materials");
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(Refs(material->FirstChildElement("IfcMaterial")), (std::vector<std::string>{"IfcPropertySet#matGuid"}));
    EXPECT_STREQ(material->FirstChildElement("IfcMaterial")->Attribute("Name"), "Beton");
    int definitions = 0;
    for (const TiXmlElement* d = properties->FirstChildElement(); d; d = d->NextSiblingElement())
        ++definitions;
    // The two definitions are the sets of the wall and of the material; the set of #13 would be
    // the third.
    EXPECT_EQ(definitions, 2) << "the set of an element not in the tree gets no definition";

    const TiXmlElement* qto = Path(&doc, {"ifc", "quantities", "IfcElementQuantity"});
    ASSERT_NE(qto, nullptr);
    EXPECT_STREQ(qto->Attribute("MethodOfMeasurement"), "measured");
    const TiXmlElement* complex = qto->FirstChildElement("IfcPhysicalComplexQuantity");
    ASSERT_NE(complex, nullptr);
    EXPECT_STREQ(complex->Attribute("Discrimination"), "layer");
    EXPECT_STREQ(complex->FirstChildElement("IfcQuantityArea")->Attribute("AreaValue"), "1.5");
    EXPECT_STREQ(complex->FirstChildElement("IfcQuantityArea")->NextSiblingElement()->Attribute("AreaValue"), "2");
    // Complex quantity #52 lists itself and #56, and #56 lists #52. Only #56 is written below #52,
    // and it is empty, because both references back to #52 are dropped; following them would never
    // end.
    const TiXmlElement* loop = complex->FirstChildElement("IfcPhysicalComplexQuantity");
    ASSERT_NE(loop, nullptr) << "a complex quantity is not followed into itself";
    EXPECT_STREQ(loop->Attribute("Discrimination"), "inner");
    EXPECT_EQ(loop->FirstChildElement(), nullptr);
    EXPECT_EQ(loop->NextSiblingElement(), nullptr);
    // The model has "2500." and the XML gets "2500", without the trailing point.
    EXPECT_STREQ(qto->FirstChildElement("IfcQuantityLength")->Attribute("LengthValue"), "2500");

    // A second run adds nothing under the decomposition and no definitions;
    // the material gets its reference again.
    file_->ExtractMetadataFromFile(dir_ / "summary.xml");
    TiXmlDocument again;
    ASSERT_TRUE(again.LoadFile(xml.c_str(), TIXML_ENCODING_UTF8));
    const TiXmlElement* wall2 =
        Path(&again, {"ifc", "decomposition", "IfcProject", "IfcSite", "IfcBuilding", "IfcBuildingStorey", "IfcWall"});
    EXPECT_EQ(Refs(wall2).size(), 3u);
    EXPECT_EQ(KVXMLUtils::CountChildElementsByName(Path(&again, {"ifc", "properties"}), "IfcPropertySet"), 2);
    EXPECT_EQ(Refs(Path(&again, {"ifc", "materials", "IfcMaterial"})).size(), 2u);
    EXPECT_EQ(kvtest::Run({"xmllint", "--noout", xml}).exitCode, 0);
}

TEST_F(IfcMetadataTest, NewFileAndRefusedOnes)
{
    const std::string xml = dir_ / "new.xml";
    // The target does not exist yet, so a whole new document is expected, with the lists in a
    // fixed order and an empty project. With no elements in the tree, nothing can receive a
    // reference.
    file_->ExtractMetadataFromFile(Wide(xml));
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(xml.c_str(), TIXML_ENCODING_UTF8));
    const TiXmlElement* ifc = doc.FirstChildElement("ifc");
    ASSERT_NE(ifc, nullptr);
    EXPECT_STREQ(ifc->Attribute("xmlns:xlink"), "http://www.w3.org/1999/xlink");
    const char* lists[] = {"properties", "quantities", "materials", "decomposition"};
    const TiXmlElement* child = ifc->FirstChildElement();
    for (const char* name : lists) {
        ASSERT_NE(child, nullptr);
        EXPECT_STREQ(child->Value(), name);
        child = child->NextSiblingElement();
    }
    const TiXmlElement* project = Path(ifc, {"decomposition", "IfcProject"});
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->FirstChild(), nullptr);
    const TiXmlElement* pset = Path(ifc, {"properties", "IfcPropertySet"});
    ASSERT_NE(pset, nullptr);
    EXPECT_STREQ(pset->Attribute("id"), "matGuid") << "only the material's set is defined";
    EXPECT_EQ(pset->NextSiblingElement(), nullptr);

    // A file that does not read as XML is refused and kept as it was.
    const std::string broken = dir_ / "broken.xml";
    kvtest::WriteFile(broken, "<ifc><properties></ifc>");
    // The text "(nothing thrown)" is what ThrownMessage gives when the call returns normally, so
    // the check asks for some exception and leaves its wording open.
    const std::string message = ThrownMessage([&] { file_->ExtractMetadataFromFile(Wide(broken)); });
    EXPECT_NE(message, "(nothing thrown)");
    EXPECT_EQ(kvtest::ReadFile(broken), "<ifc><properties></ifc>");

    // Saving into a folder that does not exist fails with the XML library's error.
    EXPECT_EQ(ThrownMessage([&] { file_->ExtractMetadataFromFile(Wide(dir_ / "no/such/x.xml")); }),
              "Failed to open file");
}

// web-ifc writes AC20's decomposition tree; after our extraction every
// element holds the sets web-ifc relates to it, and a second run adds none.
TEST(IfcMetadataPeerTest, Ac20DecompositionByWebIfc)
{
    KVTEST_NEED_CORPORA();
    if (WebIfcFolder().empty())
        GTEST_SKIP() << "web-ifc is not installed (scripts/install-deps)";
    // The Node script writes two files: the tree that the extraction will fill, and the relations
    // that the result is compared with.
    kvtest::TempDir dir;
    const std::string model = kvtest::Corpus("ifc/AC20-FZK-Haus.ifc");
    const std::string xml = dir / "summary.xml";
    const std::string related = dir / "related.json";
    const kvtest::ProcessResult tree = Node("decomposition.js", {model, xml, related});
    ASSERT_EQ(tree.exitCode, 0) << tree.out << tree.err;

    IfcStepFile file(Wide(model));
    file.ExtractMetadataFromFile(Wide(xml));
    const std::string once = dir / "once.xml";
    // The second run overwrites the summary, so the state after the first run is copied. The
    // checking script needs both to see that nothing was added.
    kvtest::WriteFile(once, kvtest::ReadFile(xml));
    file.ExtractMetadataFromFile(Wide(xml));

    EXPECT_EQ(kvtest::Run({"xmllint", "--noout", xml}).exitCode, 0);
    const kvtest::ProcessResult check = kvtest::Run({"python3", ScriptPath("check_summary.py"), once, related, xml});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    // Asserted before the number is read, because stoi throws on text that does not start with
    // one. The output has the form "ok N".
    ASSERT_EQ(check.out.substr(0, 3), "ok ") << check.out;
    EXPECT_GT(std::stoi(check.out.substr(3)), 50) << "most elements carry sets";
}

} // namespace
