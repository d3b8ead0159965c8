// Cropped copies against real renderers: the drawing and its "_cropped.svg",
// both rendered by rsvg-convert inside the clip box, must not differ in a
// single pixel (ImageMagick's compare), because only what lies wholly
// outside is dropped.
#include "Documents/CDocumentXMLParser.h"
#include "RecordingCreator.h"
#include "Utils/CUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The reader and the CUtils path functions take wide strings, while the test keeps its paths in
// UTF-8.
std::wstring Wide(const std::string& s) { return CUtils::StringUTF8ToWstring(s); }

// One drawing with its clip box and the exact outcome expected from the creator. The two lists are
// compared in order, so the ids must stand in the order in which the walk reports them.
struct Fixture
{
    const char* name;
    // Written as minX,minY,maxX,maxY, so the last two numbers are a corner and not a size.
    const char* clip;
    const char* body;
    std::vector<std::string> removed; // the ids dropped whole
    // Indices count subpaths from 0 and each ends with a semicolon. In "p" the first subpath lies
    // left of the box and the fourth beyond 150, giving "0;3;". In "rel" the moves add up: the
    // second subpath starts at (20, 10) and the third at (240, 220), so 0 and 2 go, and what
    // remains must keep its place although the move before it is gone.
    std::vector<std::string> trimmed; // "id:indices" of trimmed paths
};

// The first fixture pins the tolerance at the edge: a line ending 0.00001 outside is kept, one
// ending 0.00002 outside is dropped. The circles do the same with their radius: -30 + 29.99 stays
// left of 0, while -30 + 31 reaches in.
const std::vector<Fixture>& Fixtures()
{
    // For uses, one visible part is enough: "partly" keeps its block's circle at x 15 although the
    // block's line ends at -10. In the nested groups, transforms decide: "scaledOut" starts at 30
    // * 2 + 50 = 110 and is dropped, "shiftedIn" runs from -10 to 10 and stays, and "turnedOut" is
    // rotated to negative y.
    static const std::vector<Fixture> fixtures = {
        {"lines touching the edge",
         "0,0,100,100",
         R"SVG(<line id="inLeft" x1="-50" y1="50" x2="-0.00001" y2="50" stroke="black" stroke-width="2"/>
            <line id="outLeft" x1="-50" y1="60" x2="-0.00002" y2="60" stroke="red" stroke-width="2"/>
            <line id="inTop" x1="50" y1="100.000005" x2="50" y2="150" stroke="black" stroke-width="2"/>
            <line id="outTop" x1="60" y1="100.00002" x2="60" y2="150" stroke="red" stroke-width="2"/>
            <line id="outRight" x1="100.00002" y1="20" x2="150" y2="20" stroke="red" stroke-width="2"/>
            <line id="across" x1="-10" y1="-10" x2="110" y2="110" stroke="blue" stroke-width="3"/>
            <circle id="outCircle" cx="-30" cy="30" r="29.99" fill="green"/>
            <circle id="inCircle" cx="-30" cy="80" r="31" fill="green"/>)SVG",
         {"outLeft", "outTop", "outRight", "outCircle"},
         {}},
        // Axis-aligned on the pixel grid: the renderer's antialiasing of a
        // join depends on the other subpaths of its path, which a trimmed
        // copy no longer has.
        {"paths with subpaths outside",
         "0,0,100,100",
         R"SVG(<path id="p" d="M-50 10 L-40 10 M10 10 L20 10 L20 30 M30 40 L40 40 M150 150 L160 150"
                  stroke="black" stroke-width="2" fill="none"/>
            <path id="rel" d="m-50 -50 l10 0 m60 60 l20 0 l0 10 m200 200 l5 0" stroke="blue" stroke-width="2" fill="none"/>
            <path id="allOut" d="M200 200 L300 300 M-5 -5 L-1 -1" stroke="red" fill="none"/>
            <path id="allIn" d="M1 1 L99 99" stroke="black" fill="none"/>)SVG",
         {"allOut"},
         {"p:0;3;", "rel:0;2;"}},
        {"uses of partly outside blocks",
         "0,0,100,100",
         R"SVG(<symbol id="s" overflow="visible">
              <line x1="-30" y1="0" x2="-20" y2="0" stroke="black" stroke-width="2"/>
              <circle cx="5" cy="5" r="3" fill="black"/>
            </symbol>
            <symbol id="far" overflow="visible"><circle cx="500" cy="500" r="3" fill="red"/></symbol>
            <use id="partly" xlink:href="#s" x="10" y="10"/>
            <use id="edge" xlink:href="#s" x="-4" y="50"/>
            <use id="gone" xlink:href="#s" x="300" y="300"/>
            <use id="farUse" xlink:href="#far" x="0" y="0"/>
            <use id="moved" xlink:href="#s" x="0" y="0" transform="translate(60 60)"/>)SVG",
         {"gone", "farUse"},
         {}},
        {"nested groups with transforms",
         "0,0,100,100",
         R"SVG(<g transform="translate(50,0)">
              <g transform="scale(2)">
                <line id="scaledIn" x1="0" y1="10" x2="20" y2="10" stroke="black" stroke-width="1"/>
                <line id="scaledOut" x1="30" y1="10" x2="40" y2="10" stroke="red" stroke-width="1"/>
              </g>
              <line id="shiftedIn" x1="-60" y1="30" x2="-40" y2="30" stroke="black" stroke-width="1"/>
              <line id="shiftedOut" x1="-80" y1="40" x2="-60" y2="40" stroke="red" stroke-width="1"/>
              <g transform="rotate(90)">
                <line id="turnedIn" x1="10" y1="0" x2="90" y2="0" stroke="black" stroke-width="2"/>
                <line id="turnedOut" x1="-10" y1="0" x2="-90" y2="0" stroke="red" stroke-width="2"/>
              </g>
            </g>)SVG",
         {"scaledOut", "shiftedOut", "turnedOut"},
         {}},
    };
    return fixtures;
}

// A copy of the file whose viewport is the clip box, 4 pixels per unit.
std::string WithViewport(const std::string& path, const std::string& clip, const std::string& out)
{
    const std::vector<std::string> n = CUtils::Split(clip, ',', true, true);
    const double minX = std::stod(n[0]), minY = std::stod(n[1]);
    const double w = std::stod(n[2]) - minX, h = std::stod(n[3]) - minY;
    TiXmlDocument doc;
    EXPECT_TRUE(doc.LoadFile(path.c_str())) << path;
    TiXmlElement* svg = doc.RootElement();
    // A viewBox wants width and height, so the corner from the clip was turned into a size above.
    // A clip of 0,0,100,100 gives an image of 400 by 400 pixels.
    svg->SetAttribute("viewBox", n[0] + " " + n[1] + " " + CUtils::FromDouble(w) + " " + CUtils::FromDouble(h));
    svg->SetAttribute("width", CUtils::FromDouble(w * 4));
    svg->SetAttribute("height", CUtils::FromDouble(h * 4));
    EXPECT_TRUE(doc.SaveFile(out.c_str()));
    return out;
}

// Collects ids with a stack of its own instead of recursion. The last child is visited first, so
// the result is not in document order and suits counting, not comparing. A file that cannot be
// loaded gives an empty list.
std::vector<std::string> IdsOf(const std::string& path)
{
    std::vector<std::string> ids;
    TiXmlDocument doc;
    if (!doc.LoadFile(path.c_str()))
        return ids;
    std::vector<TiXmlElement*> stack{doc.RootElement()};
    while (!stack.empty()) {
        TiXmlElement* e = stack.back();
        stack.pop_back();
        if (e == nullptr)
            continue;
        if (const char* id = e->Attribute("id"))
            ids.push_back(id);
        for (TiXmlElement* c = e->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
            stack.push_back(c);
    }
    return ids;
}

// Each fixture goes the whole way: parse, walk with the crop, save the copy without the listed
// nodes, then render drawing and copy through the same viewport. The lists are checked before the
// pictures, so a wrong decision shows up by id and not just as a pixel count.
TEST(CroppedCopyPeers, RenderedInsideTheClipBoxNothingChanges)
{
    // The programs are outside tools, so a machine without them skips the test instead of failing
    // it.
    if (!kvtest::HaveProgram("rsvg-convert") || !kvtest::HaveProgram("compare"))
        GTEST_SKIP() << "rsvg-convert or ImageMagick compare is not installed";
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(f.name);
        kvtest::TempDir dir;
        const std::string svgPath = dir / "map.svg";
        kvtest::WriteFile(svgPath, std::string("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                               "xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n") +
                                       f.body + "\n</svg>\n");
        kvtest::WriteFile(dir / "map.clip", f.clip);

        CDocumentXMLParser reader;
        // The nodes that the creator lists point into this tree, and the same tree is passed to
        // SaveCopyWithoutNodes below, so the reader has to live until the copy is written.
        TiXmlDocument* xml = reader.Parse(Wide(svgPath), nullptr);
        ASSERT_NE(xml, nullptr);
        ASSERT_EQ(reader.GetDocuments().size(), 1u);
        const TACBoundingBox clip = reader.ParseClip();
        ASSERT_FALSE(clip.IsEmpty());
        TACTransformation placement = reader.ParseTransformation();

        kvtest::Creator creator;
        ASSERT_EQ(creator.Run(*reader.GetDocuments()[0], false, false, clip, 1.0, placement), 0);
        std::vector<std::string> removed, trimmed;
        for (const TXMLRemoveInfo& r : creator.GetXMLNodesOutsideCrop()) {
            ASSERT_NE(r.node, nullptr);
            const char* id = r.node->ToElement()->Attribute("id");
            ASSERT_NE(id, nullptr);
            // An empty index string means that the node goes as a whole; otherwise the element
            // stays and loses just the subpaths named.
            if (r.subPathIndices.empty())
                removed.push_back(id);
            else
                trimmed.push_back(std::string(id) + ":" + r.subPathIndices);
        }
        EXPECT_EQ(removed, f.removed);
        EXPECT_EQ(trimmed, f.trimmed);

        const std::string cropped =
            CUtils::WstringToStringUTF8(CUtils::RemoveFileExtension(Wide(svgPath))) + "_cropped.svg";
        ASSERT_TRUE(CDocumentXMLParser::SaveCopyWithoutNodes(xml, creator.GetXMLNodesOutsideCrop(), Wide(cropped)));
        const auto ids = IdsOf(cropped);
        for (const std::string& id : f.removed)
            EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << id;
        // The copy is well-formed for a strict parser too.
        EXPECT_EQ(kvtest::Run({"xmllint", "--noout", cropped}).exitCode, 0);

        const std::string a = WithViewport(svgPath, f.clip, dir / "a.svg");
        const std::string b = WithViewport(cropped, f.clip, dir / "b.svg");
        // On white: compare leaves alpha out, and transparent pixels are black.
        const auto render = [&](const std::string& svg, const std::string& png) {
            return kvtest::Run({"rsvg-convert", "-b", "white", "-o", png, svg}).exitCode;
        };
        ASSERT_EQ(render(a, dir / "a.png"), 0);
        ASSERT_EQ(render(b, dir / "b.png"), 0);
        // The AE metric counts differing pixels and is printed on the error stream, which is why
        // err is read and not the normal output.
        const auto diff = kvtest::Run({"compare", "-metric", "AE", dir / "a.png", dir / "b.png", dir / "diff.png"});
        EXPECT_EQ(kvtest::TrimNewlines(diff.err), "0") << "differing pixels; the copy:\n" << kvtest::ReadFile(cropped);
        EXPECT_EQ(diff.exitCode, 0) << diff.err;
        // The comparison sees the fixture: against an empty drawing it differs.
        kvtest::WriteFile(dir / "empty.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
        // The empty drawing gets the same viewport, so both images have the same size and the
        // difference comes from the content alone.
        ASSERT_EQ(render(WithViewport(dir / "empty.svg", f.clip, dir / "c.svg"), dir / "c.png"), 0);
        const auto blank = kvtest::Run({"compare", "-metric", "AE", dir / "a.png", dir / "c.png", dir / "diff.png"});
        // Exit code 1 means that the images differ; a failure of compare itself would give 2, so
        // the exact value matters.
        EXPECT_EQ(blank.exitCode, 1) << blank.err;
        EXPECT_NE(kvtest::TrimNewlines(blank.err), "0");
    }
}

} // namespace
