// Whole drawings through the host document creator: one undo step, groups,
// pens for colours, measuring, SVG and DXF drawings on the stand-in host.
#include "DXFReader.h"
#include "Documents/CDocumentXMLParser.h"
#include "Import/ACDocumentCreator.h"
#include "Import/CreatorGeometry.h"
#include "ImportTestSupport.h"
#include "Utils/CUtils.h"
#include "host/api/ElementsApi.h"

#include <stdexcept>

using namespace importtest;
using vanteo::CACDocumentCreator;

namespace {

// Builds drawings in memory or reads them from SVG and DXF, sends them through CreateDocument and
// inspects the host's elements, groups and undo steps. The fixture's Create fills in the arguments
// that the tests rarely vary, and Line makes the simplest content. Several tests take a JSON
// snapshot of the project, draw, undo once and compare, which shows both that the drawing was one
// step and that nothing stayed behind. A creator with an overridden hook provokes a failure in the
// middle of a drawing. The linear DXF input is written by Python's ezdxf, and its test is skipped
// when that script cannot run.
std::string Python() { return kvtest::FileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

class Documents : public ImportTest
{
protected:
    CACDocumentCreator creator;
    CKVDummyProgressListener progress;

    // Name, transformation, text size and textures are locals, so each drawing starts from the
    // same settings. The creator is the fixture's, so two drawings in one test pass through the
    // same one.
    int Create(CACDocument& document, bool measure = false, TACBoundingBox crop = TACBoundingBox())
    {
        std::string name = "drawing";
        TACTransformation t;
        double maxText = 0.0;
        CDocumentCreatorBase::TextureList textures;
        return creator.CreateDocument(document, name, 1.0, t, measure, true, maxText, textures, progress, 0, crop);
    }
    // The constructor enters the line in the document's elements, but only what is in topElements
    // gets drawn. With top false a test can handle an element without drawing it.
    static CACLine* Line(CACDocument& d, double x1, double y1, double x2, double y2, bool top = true)
    {
        auto* line = new CACLine(&d);
        line->startX = x1, line->startY = y1, line->endX = x2, line->endY = y2;
        if (top)
            d.topElements.push_back(line);
        return line;
    }
    static size_t Count(int32_t type) { return Elements(type).size(); }
    // Adds up the host types a drawing can turn into. The tests use it to show that nothing was
    // created, so a type left out of the sum would go unnoticed there.
    static size_t DrawingElements()
    {
        return Count(kvhost::ElementType_Line) + Count(kvhost::ElementType_PolyLine) + Count(kvhost::ElementType_Arc) +
               Count(kvhost::ElementType_Circle) +
               // --- texts ---
               Count(15) + Count(16) + Count(11) + Count(12) + Count(14) + Count(31);
    }
};

// Lets the first line through and throws on the second, so the failure comes when one element has
// already been created and has to be rolled back.
class ThrowingCreator : public CACDocumentCreator
{
public:
    int CreateLineElement(const Point3DKV& a, const Point3DKV& b, int32_t layer, int16_t story,
                          TACDrawAttributes& attributes, ElementGroup container) override
    {
        // Only the second call throws; a third would be passed on as usual.
        if (++calls == 2)
            throw std::runtime_error("hook broke");
        return CACDocumentCreator::CreateLineElement(a, b, layer, story, attributes, container);
    }
    int calls = 0;
};

} // namespace

TEST_F(Documents, ADrawingIsOneUndoStepAndUndoRestoresTheProject)
{
    // The snapshot covers the whole project, so anything the drawing adds besides its elements
    // must also be gone after the undo.
    const Json::Value before = kvhost::control::ProjectAsJson();
    CACDocument d(L"d");
    Line(d, 0, 0, 1, 1);
    Line(d, 1, 1, 2, 0);
    auto* circle = new CACCircle(&d);
    circle->radius = 2;
    d.topElements.push_back(circle);
    EXPECT_EQ(Create(d), 0);
    EXPECT_EQ(Count(kvhost::ElementType_Line), 2u);
    EXPECT_EQ(Count(kvhost::ElementType_Circle), 1u);
    EXPECT_EQ(kvhost::control::UndoSteps(), (std::vector<std::u16string>{u"Create Korvel Document"}));
    ASSERT_EQ(kvhost::control::Undo(), 0);
    EXPECT_EQ(kvhost::control::ProjectAsJson(), before);
}

TEST_F(Documents, MeasuringCreatesNothingAndIgnoresTheCrop)
{
    CACDocument d(L"d");
    Line(d, 0, 0, 10, 10);
    Line(d, 100, 100, 110, 110);
    TACBoundingBox crop;
    // The two calls span a box from (0, 0) to (20, 20), which holds the first line but not the
    // second.
    crop.Extend(0, 0, 0, 0);
    crop.Extend(20, 20, 0, 0);
    double maxText = 0;
    TACTransformation t;
    const TACBoundingBox box = creator.GetDocumentAABB(d, 1.0, t, maxText, crop);
    EXPECT_EQ(DrawingElements(), 0u);
    EXPECT_TRUE(kvhost::control::UndoSteps().empty());
    // 110 is the far end of the second line. Had the crop applied, the box would end no further
    // than 20.
    EXPECT_DOUBLE_EQ(box.maxX, 110.0);
}

TEST_F(Documents, GroupsOfTwoOrMoreElementsBecomeHostGroups)
{
    CACDocument alone(L"alone");
    Line(alone, 0, 0, 1, 0);
    ASSERT_EQ(Create(alone), 0);
    ASSERT_EQ(Elements(kvhost::ElementType_Line).size(), 1u);
    // A drawing of one element leaves it ungrouped.
    EXPECT_TRUE(Elements(kvhost::ElementType_Line)[0].header.group.IsNull());

    CACDocument pair(L"pair");
    Line(pair, 0, 1, 1, 1);
    Line(pair, 0, 2, 1, 2);
    ASSERT_EQ(Create(pair), 0);
    const auto lines = Elements(kvhost::ElementType_Line);
    ASSERT_EQ(lines.size(), 3u);
    // Index 0 is the lone line of the first drawing and 1 and 2 are the pair, so this relies on
    // elements being listed in the order of creation.
    EXPECT_FALSE(lines[1].header.group.IsNull());
    EXPECT_EQ(lines[1].header.group, lines[2].header.group);
    // Each call to CreateDocument makes its own step, here two for two drawings.
    EXPECT_EQ(kvhost::control::UndoSteps().size(), 2u);
}

TEST_F(Documents, ColoursTakeTheNearestPenAndUnsetColoursKeepThePen)
{
    AddPenTable();
    CACDocument d(L"d");
    TACDrawAttributes attributes;
    attributes.pen = 9;
    CACLine* unset = Line(d, 0, 0, 1, 0, false);
    // An element without a colour gives -1, and the 9 set beforehand stays in the attributes.
    EXPECT_EQ(creator.GetPenForColor(false, *unset, attributes), -1);
    EXPECT_EQ(attributes.pen, 9);
    CACLine* red = Line(d, 0, 0, 1, 0, false);
    // Pen 7 of the standard table: (259 % 256, 637 % 256, 1211 % 256) = (3, 125, 187).
    red->SetColor((3 << 16) | (125 << 8) | 187);
    // An exact match: 259 - 256 = 3, 637 - 512 = 125 and 1211 - 1024 = 187, packed with red in the
    // highest of the three bytes. The pen is returned and also written to the attributes.
    EXPECT_EQ(creator.GetPenForColor(false, *red, attributes), 7);
    EXPECT_EQ(attributes.pen, 7);

    red->SetColor((3 << 16) | (125 << 8) | 187);
    // Both lines were made outside topElements for the lookups above. Only this one is added now,
    // so Create draws it alone.
    d.topElements.push_back(red);
    ASSERT_EQ(Create(d), 0);
    EXPECT_EQ(Elements(kvhost::ElementType_Line).back().fields["pen"].asInt(), 7);
}

TEST_F(Documents, LayersAreMadeByNameAndAnExistingNameGivesItsIndex)
{
    int32_t first = 0, again = 0;
    // Making a layer changes the project, so both lookups run inside one step.
    ASSERT_EQ(InStep([&] {
                  first = creator.GetLayerIndex(L"Walls", L"ignored");
                  // The name alone decides: a different second argument still leads to the layer
                  // made by the first call.
                  again = creator.GetLayerIndex(L"Walls", L"");
                  return 0;
              }),
              0);
    EXPECT_GT(first, 1);
    EXPECT_EQ(again, first);
    EXPECT_EQ(creator.GetStoryIndex(), 0);
    ASSERT_EQ(kvhost::SetDrawingScale(50.0), 0);
    EXPECT_EQ(creator.GetDrawingScale(), 50.0);
    EXPECT_EQ(vanteo::importing::DoubleToString(1.5), "1.500000");
}

TEST_F(Documents, ADrawingLandsOnTheActiveStory)
{
    // The project as it is, with a second story made the active one.
    Json::Value project = kvhost::control::ProjectAsJson();
    Json::Value stories(Json::arrayValue);
    // Story 0 lies at level 0 and story 1 at level 3.
    for (int i = 0; i < 2; ++i) {
        Json::Value story;
        story["index"] = i;
        story["name"] = "Story " + std::to_string(i);
        story["level"] = 3.0 * i;
        stories.append(story);
    }
    project["stories"] = stories;
    // Story 0 is what the other tests get, so only an active story 1 can show that the index is
    // really looked up.
    project["story_settings"]["active"] = 1;
    kvtest::TempDir dir;
    const std::string path = dir.path() + "/two-stories.json";
    // The altered project is written out and opened, which replaces the current one, so this has
    // to happen before the drawing is created.
    kvtest::WriteFile(path, project.toStyledString());
    std::string error;
    ASSERT_EQ(kvhost::control::OpenProject(path, error), 0) << error;
    EXPECT_EQ(creator.GetStoryIndex(), 1);
    const std::string svg = dir.path() + "/plan.svg";
    kvtest::WriteFile(svg, R"(<svg><line x1="0" y1="0" x2="10" y2="0"/></svg>)");
    CDocumentXMLParser reader(CUtils::StringUTF8ToWstring(svg), nullptr);
    ASSERT_EQ(reader.GetDocuments().size(), 1u);
    EXPECT_EQ(Create(*reader.GetDocuments()[0]), 0);
    const auto lines = Elements(kvhost::ElementType_Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].header.story, 1);
}

TEST_F(Documents, AHookThatThrowsGivesAGeneralErrorAndLeavesTheProject)
{
    ThrowingCreator throwing;
    CACDocument d(L"d");
    Line(d, 0, 0, 1, 1);
    Line(d, 1, 1, 2, 2);
    // CreateDocument is called directly because the fixture's Create always uses the ordinary
    // creator.
    std::string name;
    TACTransformation t;
    double maxText = 0;
    CDocumentCreatorBase::TextureList textures;
    // The exception must not leave CreateDocument; it is turned into this error code.
    EXPECT_EQ(throwing.CreateDocument(d, name, 1.0, t, false, false, maxText, textures, progress, 0, {}),
              kvhost::APIERR_GENERAL);
    // The first line had already been created when the second threw, so zero shows that the step
    // was rolled back.
    EXPECT_EQ(DrawingElements(), 0u);
    EXPECT_TRUE(kvhost::control::UndoSteps().empty());
}

TEST_F(Documents, AnSvgDrawingIsCreatedInOneStep)
{
    const std::string svg = root_ / "drawing.svg";
    kvtest::WriteFile(svg, R"(<svg>
  <g id="frame"><line x1="0" y1="0" x2="100" y2="0"/><line x1="100" y1="0" x2="100" y2="50"/></g>
  <polyline points="0,0 10,10 20,0"/>
  <path d="M 0 0 L 10 0 L 10 10 L 0 10 Z"/>
  <path d="M 50 50 A 10 10 0 0 1 70 50"/>
  <circle cx="5" cy="5" r="3"/>
</svg>)");
    CDocumentXMLParser reader(CUtils::StringUTF8ToWstring(svg), nullptr);
    ASSERT_EQ(reader.GetDocuments().size(), 1u);
    const Json::Value before = kvhost::control::ProjectAsJson();
    EXPECT_EQ(Create(*reader.GetDocuments()[0]), 0);
    EXPECT_EQ(Count(kvhost::ElementType_Line), 2u);
    // One comes from the polyline and two from the paths. The path with a single arc also counts
    // here as a polyline.
    EXPECT_EQ(Count(kvhost::ElementType_PolyLine), 3u);
    EXPECT_EQ(Count(kvhost::ElementType_Circle), 1u);
    // The drawing's elements are one host group.
    const auto lines = Elements(kvhost::ElementType_Line);
    const auto circle = Elements(kvhost::ElementType_Circle);
    EXPECT_FALSE(lines[0].header.group.IsNull());
    EXPECT_EQ(lines[0].header.group, lines[1].header.group);
    // The lines come from the inner g and the circle from the top level, yet they carry the same
    // group: the nesting in the SVG does not show in the elements' group.
    EXPECT_EQ(circle[0].header.group, lines[0].header.group);
    EXPECT_EQ(kvhost::control::UndoSteps(), (std::vector<std::u16string>{u"Create Korvel Document"}));
    ASSERT_EQ(kvhost::control::Undo(), 0);
    EXPECT_EQ(kvhost::control::ProjectAsJson(), before);
}

TEST_F(Documents, ADxfDrawingOfEveryLinearKindIsCreatedInOneStep)
{
    const std::string dxf = root_ / "linear.dxf";
    // Makes three lines, two circles, an arc, two polylines and a spline. Only the second polyline
    // is curved: in the xyseb format its first vertex has widths 0 and 0 and bulge 1, and since a
    // bulge is the tangent of a quarter of the angle, that is a half circle.
    const auto made = kvtest::Run({Python(), "-c", R"(
import sys, ezdxf
doc = ezdxf.new('R2010')
msp = doc.modelspace()
for i in range(3):
    msp.add_line((i, 0), (i, 5))
msp.add_circle((10, 10), 2)
msp.add_circle((20, 10), 3)
msp.add_arc((30, 0), 4, 0, 90)
msp.add_lwpolyline([(0, 20), (5, 20), (5, 25)])
msp.add_lwpolyline([(10, 20, 0, 0, 1), (15, 20), (15, 25)], format='xyseb', close=True)
msp.add_open_spline([(0, 30), (3, 35), (6, 30), (9, 35)])
doc.saveas(sys.argv[1])
)",
                                   dxf});
    if (made.exitCode != 0)
        GTEST_SKIP() << "python3-ezdxf is not installed: " << made.err;
    // The DXF reader fills a document that the caller provides, while the XML parser above hands
    // out documents of its own.
    CACDocument document(L"linear");
    CDXFReader reader;
    ASSERT_EQ(reader.ReadDXFDocument(CUtils::StringUTF8ToWstring(dxf), &document, nullptr), 0);
    const Json::Value before = kvhost::control::ProjectAsJson();
    EXPECT_EQ(Create(document), 0);
    EXPECT_EQ(Count(kvhost::ElementType_Line), 3u);
    EXPECT_EQ(Count(kvhost::ElementType_Circle), 2u);
    EXPECT_EQ(Count(kvhost::ElementType_Arc), 1u);
    EXPECT_EQ(Count(kvhost::ElementType_PolyLine), 3u); // two polylines and the spline
    const auto polylines = Elements(kvhost::ElementType_PolyLine);
    size_t withArcs = 0;
    // The spline also arrives as a polyline but must have no arcs, so the bulged polyline is the
    // only one counted.
    for (const kvhost::Element& p : polylines)
        withArcs += p.fields["arcs"].size() > 0 ? 1 : 0;
    EXPECT_EQ(withArcs, 1u); // the bulge
    EXPECT_EQ(kvhost::control::UndoSteps(), (std::vector<std::u16string>{u"Create Korvel Document"}));
    ASSERT_EQ(kvhost::control::Undo(), 0);
    EXPECT_EQ(kvhost::control::ProjectAsJson(), before);
}

TEST_F(Documents, CorpusDrawingsAreCreatedOnTheStandIn)
{
    KVTEST_NEED_CORPORA();
    // Drawings whose content the import draws (or skips) without failing the step.
    for (const char* file : {"Minimal_DXF_AC1009.dxf", "colors.dxf", "circle_radius_le_0.dxf", "VP4.dxf",
                             "insert_bricscad_level_1.dxf", "3dface.dxf", "hatches_1.dxf", "text.dxf"}) {
        SCOPED_TRACE(file);
        // Each file gets an empty project, so the counts and undo steps below belong to this
        // drawing alone.
        kvhost::control::NewProject();
        kvhost::Attribute layer;
        layer.header.kind = kvhost::AttributeKind_Layer;
        layer.header.name = u"Korvel Layer";
        // The layer is created before the snapshot, so undoing the drawing has to leave it in
        // place.
        ASSERT_EQ(kvhost::CreateAttribute(layer), 0);
        CACDocument document(L"corpus");
        CDXFReader reader;
        ASSERT_EQ(reader.ReadDXFDocument(CUtils::StringUTF8ToWstring(kvtest::Corpus(std::string("dxf/ezdxf/") + file)),
                                         &document, nullptr),
                  0);
        const Json::Value before = kvhost::control::ProjectAsJson();
        const int rc = Create(document);
        EXPECT_TRUE(rc == 0 || rc == 1) << rc;
        const size_t created = DrawingElements();
        // A step is expected only when the result is 0 and something was drawn. With a result of
        // 1, or with no elements, the undo list must stay empty.
        if (rc == 0 && created > 0)
            EXPECT_EQ(kvhost::control::UndoSteps(), (std::vector<std::u16string>{u"Create Korvel Document"}));
        else
            EXPECT_TRUE(kvhost::control::UndoSteps().empty());
        // Undo is tried only where a step exists, as a file that draws nothing has none to take
        // back.
        if (!kvhost::control::UndoSteps().empty()) {
            ASSERT_EQ(kvhost::control::Undo(), 0);
            EXPECT_EQ(kvhost::control::ProjectAsJson(), before);
        }
    }
}
