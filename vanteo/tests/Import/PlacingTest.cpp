// Placing a DXF drawing: the measured box follows the cursor, the picked
// point takes its upper left corner; cancelling asks whether to go on.
#include "Addon.h"
#include "Addon/AddonTestSupport.h"
#include "Documents/ACElements.h"
#include "Documents/CACDocument.h"
#include "FileProcessor.h"
#include "Foundation/LocalizationManager.h"
#include "ImportTestSupport.h"
#include "QuestionDialog.h"
#include "Utils/CUtils.h"
#include "VanteosOnHost.h"
#include "host/api/Drawing.h"
#include "host/api/ElementsApi.h"
#include "host/api/HostControl.h"
#include "os/MessageWindows.h"
#include "os/UserInterface.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace addontest;

namespace {

// Places drawings through FileProcessor with the user's part played by answers queued in advance,
// then checks the lines in the host, the boxes shown and the undo steps. The host takes the
// answers in the order they were queued, first the point and then, if that is empty, the button,
// so they must be queued before the placing starts. PlaceDocument called directly is finished when
// it returns; a placing that is posted, by the add-on or by a package walk, needs the main loop
// pumped until its lines appear. Coordinates in the documents are a thousand times those in the
// host.
std::string N(const std::wstring& s) { return CUtils::WstringToStringUTF8(s); }

// The choice also settles which interpreter's modules are searched for ezdxf, on which one test
// depends.
std::string Python() { return kvtest::FileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

class Placing : public vanteotest::AddonOnHost
{
protected:
    // The processor is given a reference to the add-on, so MakeAddon must have run before it is
    // made.
    void SetUp() override
    {
        AddonOnHost::SetUp();
        ASSERT_EQ(importtest::AddKorvelLayer(), 0);
        MakeAddon();
        addon->SetFileProcessor(std::make_unique<vanteo::FileProcessor>(*addon));
    }
    // The line is made with new and put in the document's list of top elements, not deleted here.
    // Its coordinates are drawing units: 1000 becomes 1.0 in the host.
    static CACLine* Line(CACDocument& d, double x1, double y1, double x2, double y2)
    {
        auto* line = new CACLine(&d);
        line->startX = x1, line->startY = y1, line->endX = x2, line->endY = y2;
        d.topElements.push_back(line);
        return line;
    }
    // Reads the lines back from the host itself, not from the document, so it shows what was
    // really created, and where.
    static std::vector<kvhost::Element> Lines()
    {
        std::vector<kvhost::Guid> guids;
        kvhost::GetElementList(kvhost::ElementType_Line, guids);
        std::vector<kvhost::Element> out;
        for (const auto& g : guids) {
            kvhost::Element e;
            kvhost::GetElement(g, e);
            out.push_back(e);
        }
        return out;
    }
    // Queues the localized caption of the button, so the answer matches in whatever language is
    // loaded. It goes into the same queue as the picked points.
    static void Answer(LocalizedStringCode button)
    {
        kvhost::control::QueueAnswer(kvhost::ToUtf8(GetLocalizedText(button)));
    }
};

} // namespace

TEST_F(Placing, ThePickedPointTakesTheUpperLeftCornerAndTheOriginComesBack)
{
    CACDocument d(L"detail");
    Line(d, 0, 0, 1000, 500);
    // An origin other than 0 tells putting it back from merely clearing it, and the expected
    // coordinates show that it does not shift the result.
    d.originX = 7;
    kvhost::control::QueueAnswer("10 20");
    EXPECT_EQ(addon->GetFileProcessor()->PlaceDocument(&d), 0);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The line spans a box of 1.0 by 0.5. With its upper left corner at (10, 20), the lower left
    // corner, where the line begins, is at y = 20 - 0.5 = 19.5, and its end is at (11, 20).
    EXPECT_NEAR(lines[0].fields["begC"][0].asDouble(), 10.0, 1e-9);
    EXPECT_NEAR(lines[0].fields["begC"][1].asDouble(), 19.5, 1e-9);
    EXPECT_NEAR(lines[0].fields["endC"][0].asDouble(), 11.0, 1e-9);
    EXPECT_NEAR(lines[0].fields["endC"][1].asDouble(), 20.0, 1e-9);
    EXPECT_EQ(d.originX, 7.0);
    EXPECT_EQ(d.originY, 0.0);
    EXPECT_EQ(kvhost::control::UndoSteps(), (std::vector<std::u16string>{u"Create Korvel Document"}));
    double bounds[6];
    addon->GetFileProcessor()->GetCreatedBounds(bounds);
    // The right edge of what was created: 10 + 1.0 = 11, measured after the shift to the picked
    // point.
    EXPECT_NEAR(bounds[3], 11.0, 1e-9);
    EXPECT_TRUE(kvos::ui::Records().empty()); // a picked point shows no result box
}

TEST_F(Placing, CancellingAndDecliningCreatesNothing)
{
    CACDocument d(L"detail");
    Line(d, 0, 0, 1000, 500);
    kvhost::control::QueueAnswer(""); // no point
    Answer(LocalizedStringCode::STR_NO);
    // Giving up is the user's choice and not an error, so the call still returns 0; the box tells
    // that the placing was ended.
    EXPECT_EQ(addon->GetFileProcessor()->PlaceDocument(&d), 0);
    EXPECT_TRUE(Lines().empty());
    const auto boxes = kvos::ui::Records();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, N(LocalizationManager::GetW(LocalizedStringCode::STR_DETAIL_PLACEMENT_ABORTED)));
}

TEST_F(Placing, CancellingAndAcceptingCreatesInPlaceAndShowsTheResultLine)
{
    CACDocument d(L"detail");
    Line(d, 0, 0, 1000, 500);
    kvhost::control::QueueAnswer(""); // no point
    Answer(LocalizedStringCode::STR_YES);
    EXPECT_EQ(addon->GetFileProcessor()->PlaceDocument(&d), 0);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    // Accepting without a point leaves the drawing at its own coordinates: 1000 becomes 1.0 with
    // no shift added.
    EXPECT_NEAR(lines[0].fields["endC"][0].asDouble(), 1.0, 1e-9);
    const auto boxes = kvos::ui::Records();
    ASSERT_EQ(boxes.size(), 1u);
    std::wstring line;
    int32_t code = 0;
    // The expected text comes from the report function itself, with code 0 and no name. The code
    // needs a variable because it is passed by reference.
    vanteo::FileProcessor::AppendReportLine(LocalizedStringCode::STR_CAD_DETAIL, L"", code, line);
    EXPECT_EQ(boxes[0].text, N(line));
}

TEST_F(Placing, ADxfInAPackageIsPostedAndPlacedByAClick)
{
    const std::string package = root_.path() + "/package";
    std::filesystem::create_directories(package);
    const auto made = kvtest::Run({Python(), "-c", R"(
import sys, ezdxf
doc = ezdxf.new('R2010')
msp = doc.modelspace()
msp.add_line((0, 0), (2000, 0))
msp.add_circle((1000, 1000), 500)
doc.saveas(sys.argv[1])
)",
                                   package + "/detail.dxf"});
    if (made.exitCode != 0)
        GTEST_SKIP() << "python3-ezdxf is not installed";
    kvtest::WriteFile(package + "/broken.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nabc");
    // The answers wait before the walk, as the posted placings may run while
    // the main loop is pumped during it. They run in the walk's order: the
    // reader keeps what it can of broken.dxf (its line, at 0 0), whose
    // placing the user gives up; detail.dxf then takes the click.
    kvhost::control::QueueAnswer("");
    Answer(LocalizedStringCode::STR_NO);
    kvhost::control::QueueAnswer("100 200");
    vanteo::ProcessResult result;
    WhilePumping([&] {
        addon->GetFileProcessor()->ProcessFilesOfDirectory(result, CUtils::StringUTF8ToWstring(package), 0, nullptr);
    });
    EXPECT_TRUE(result.components & vanteo::kComponentDxfPosted);
    // Posting only promises a placing, so the walk reports it as pending and not as created.
    EXPECT_TRUE(result.placementPending); // nothing created when its file was done
    // The posted placing runs when the main loop gets to it.
    for (int i = 0; i < 400 && Lines().empty(); ++i)
        kvhost::control::RunPendingFor(25);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].fields["begC"][0].asDouble(), 100.0, 1e-9);
    // The circle's top is at 1000 + 500 = 1500, or 1.5 in the host, so the line at y = 0 lands at
    // 200 - 1.5 = 198.5.
    EXPECT_NEAR(lines[0].fields["begC"][1].asDouble(), 198.5, 1e-9); // the circle's top is the upper edge
    const auto boxes = kvos::ui::Records();
    // The one box belongs to broken.dxf; the drawing placed by the click adds none.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, N(LocalizationManager::GetW(LocalizedStringCode::STR_DETAIL_PLACEMENT_ABORTED)));
}

TEST_F(Placing, APlacementPostedWhileAProgressIsOpenWaitsForItsEnd)
{
    // On the heap because the placing runs from the main loop, after the post has returned; the
    // test hands the document over and does not delete it.
    auto* d = new CACDocument(L"detail");
    Line(*d, 0, 0, 1000, 500);
    kvhost::control::QueueAnswer("10 20");
    {
        ProgressOperation route(*addon, L"route", 2);
        vanteo::Addon::PostPlaceDocument(*addon, d);
        // Gives the posted placing eight chances to run too early; without pumping, the empty
        // checks below would prove nothing.
        for (int i = 0; i < 8; ++i)
            kvhost::control::RunPendingFor(25);
        EXPECT_TRUE(Lines().empty());
        // No click is asked for while the route's progress is open.
        EXPECT_TRUE(kvhost::control::GetViewState().prompts.empty());
    }
    // The route's progress has ended with its block. The point queued at the start is still unused
    // and serves the placing now.
    addon->ProcessCompleted();
    for (int i = 0; i < 400 && Lines().empty(); ++i)
        kvhost::control::RunPendingFor(25);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].fields["begC"][0].asDouble(), 10.0, 1e-9);
    EXPECT_EQ(kvhost::control::UndoSteps(), (std::vector<std::u16string>{u"Create Korvel Document"}));
    // The text after << is evaluated only when the check fails, so the first record is not read
    // from an empty list.
    EXPECT_TRUE(kvos::ui::Records().empty()) << kvos::ui::Records()[0].text;
}

TEST_F(Placing, APlacementThatCannotOpenItsProgressTellsTheUser)
{
    CACDocument d(L"detail");
    Line(d, 0, 0, 1000, 500);
    kvhost::control::QueueAnswer("10 20");
    // Must stay open during the call. A direct call cannot wait for it as a posted placing does,
    // so it returns an error and shows a box.
    ProgressOperation other(*addon, L"other", 1);
    EXPECT_NE(addon->GetFileProcessor()->PlaceDocument(&d), 0);
    EXPECT_TRUE(Lines().empty());
    const auto boxes = kvos::ui::Records();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("Error in CreateDocumentStatic - exc:", 0), 0u) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("Another progress operation is already pending"), std::string::npos) << boxes[0].text;
}

TEST_F(Placing, ACadastreFileOfAPackageBecomesAMapOnItsLayers)
{
    KVTEST_NEED_CORPORA();
    const std::string package = root_.path() + "/package";
    std::filesystem::create_directories(package);
    // A copy, because the walk writes the map beside the file it reads, and the corpus must stay
    // as it is.
    std::filesystem::copy_file(kvtest::Corpus("vfk/789160-mapa.vfk"), package + "/789160-mapa.vfk");
    vanteo::ProcessResult result;
    WhilePumping([&] {
        addon->GetFileProcessor()->ProcessFilesOfDirectory(result, CUtils::StringUTF8ToWstring(package), 0, nullptr);
    });
    EXPECT_TRUE(kvtest::FileExists(package + "/789160-mapa.svg")); // the map beside it
    EXPECT_TRUE(result.components & vanteo::kComponentDrawing) << N(result.message);
    std::vector<kvhost::Guid> all;
    kvhost::GetElementList(0, all);
    EXPECT_FALSE(all.empty());
    std::vector<int32_t> layers;
    kvhost::GetAttributeIndices(kvhost::AttributeKind_Layer, layers);
    size_t kvLayers = 0;
    for (int32_t i : layers) {
        kvhost::Attribute layer;
        kvhost::GetAttribute(kvhost::AttributeKind_Layer, i, layer);
        // Counts the layers whose names begin with KV_. More than 0 is enough, as their number
        // depends on the content of the map.
        kvLayers += layer.header.name.rfind(u"KV_", 0) == 0 ? 1 : 0;
    }
    EXPECT_GT(kvLayers, 0u);
    EXPECT_EQ(kvhost::control::UndoSteps(), (std::vector<std::u16string>{u"Create Korvel Document"}));
}
