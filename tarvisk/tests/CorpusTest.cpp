// Every drawing of the public DXF corpus: read without fault, and as many
// entities of each kind converted as ezdxf finds; lines and texts per layer
// as GDAL's DXF driver counts them.
#include "DXFTables.h"
#include "DumpJson.h"
#include "DxfTestHelpers.h"
#include "support/Json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

using namespace dxftest;

namespace {

// The list is built before any test runs. A folder that cannot be opened therefore reports through
// the error code and gives an empty list, where an exception would end the whole program.
std::vector<std::string> CorpusFiles()
{
    // Without the corpora one case stands for them, and skips.
    if (!kvtest::HaveCorpora())
        return {"corpora-missing.dxf"};
    std::vector<std::string> names;
    const std::string folder = kvtest::Corpus("dxf/ezdxf");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".dxf")
            names.push_back(entry.path().filename().string());
    // A directory is listed in no set order; sorting keeps the order of the cases the same on
    // every machine.
    std::sort(names.begin(), names.end());
    return names;
}

// A dynamic_cast also succeeds for a base class, so a derived kind must be asked about before its
// base. Keep that in mind when adding or moving a branch. The words are compared with the keys of
// the script's JSON and must be spelled as there.
std::string KindOf(CACDocumentElement* e)
{
    if (dynamic_cast<CACDimension*>(e))
        return "dimension";
    if (dynamic_cast<CACLine*>(e))
        return "line";
    if (dynamic_cast<CACArc*>(e))
        return "arc";
    if (dynamic_cast<CACCircle*>(e))
        return "circle";
    if (dynamic_cast<CACPath*>(e))
        return "path";
    if (dynamic_cast<CACMultiLeader*>(e))
        return "multileader";
    // Both kinds of text share one class and differ only in this flag.
    if (auto* t = dynamic_cast<CACText*>(e))
        return t->multiLine ? "mtext" : "text";
    if (dynamic_cast<CACSpline*>(e))
        return "spline";
    if (dynamic_cast<CACHatch*>(e))
        return "hatch";
    if (dynamic_cast<CACUse*>(e))
        return "use";
    // These are counted as well, so an element of a kind not named above makes the comparison with
    // ezdxf fail.
    return "other";
}

Read ReadQuietly(const std::string& path)
{
    testing::internal::CaptureStdout(); // the keywords of kinds not converted
    Read r = ReadPath(path);
    testing::internal::GetCapturedStdout();
    return r;
}

// The parameter is a file name with its extension.
class DxfCorpus : public testing::TestWithParam<std::string>
{};

struct Box
{
    // Inside out until the first point; a box that never got one fails each comparison with a real
    // one.
    double minX = DBL_MAX, minY = DBL_MAX, maxX = -DBL_MAX, maxY = -DBL_MAX;
    int count = 0;
    void Add(double x, double y)
    {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
};

// Features of GDAL's DXF driver, by the handle of the entity each came from:
// per kind and layer the handles, and the extent of the lines.
struct OgrFeatures
{
    // The key is kind and layer. Handles are kept in a set so that an entity for which GDAL prints
    // several features still counts once.
    std::map<std::pair<std::string, std::string>, std::set<std::string>> handles;
    std::map<std::string, Box> lines;
};

// The output is read line by line, and layer and handle are remembered for the lines that follow.
// This relies on ogrinfo printing the layer before the handle and the geometry after both.
// Features whose handle is not in kinds are ignored.
OgrFeatures ReadOgr(const std::string& path, const std::map<std::string, std::string>& kinds)
{
    // Blocks are not inlined here, so an insert does not add the lines of its block to those of
    // the drawing itself.
    const kvtest::ProcessResult r = kvtest::Run({"ogrinfo", "-ro", "-al", "-q", "--config", "DXF_INLINE_BLOCKS",
                                                 "FALSE", "--config", "DXF_ENCODING", "UTF-8", path});
    OgrFeatures features;
    std::istringstream in(r.out);
    std::string line, layer, handle;
    while (std::getline(in, line)) {
        if (line.rfind("OGRFeature(", 0) == 0) {
            // Cleared for each feature, or one without a handle would be booked under the one
            // before it.
            layer.clear();
            handle.clear();
        } else if (line.rfind("  Layer (String) = ", 0) == 0) {
            // 19 is the length of the prefix just matched, as 26 is for the handle below; a
            // changed prefix needs a changed number.
            layer = line.substr(19);
        } else if (line.rfind("  EntityHandle (String) = ", 0) == 0) {
            handle = line.substr(26);
            const auto kind = kinds.find(handle);
            if (kind != kinds.end())
                features.handles[{kind->second, layer}].insert(handle);
        } else if (line.rfind("  LINESTRING", 0) == 0) {
            // Curves are printed as line strings too, so the kind behind the handle decides
            // whether the points belong to a LINE.
            const auto kind = kinds.find(handle);
            if (kind == kinds.end() || kind->second != "line")
                continue;
            Box& box = features.lines[layer];
            const size_t open = line.find('(');
            // From (0 0,5 2) this leaves 0 0 5 2 once comma and parenthesis are blanked, which
            // reads as the points (0, 0) and (5, 2).
            std::string coords = line.substr(open + 1);
            std::replace(coords.begin(), coords.end(), ',', ' ');
            std::replace(coords.begin(), coords.end(), ')', ' ');
            std::istringstream c(coords);
            double x, y, z;
            const bool is3d = line.rfind("  LINESTRING Z", 0) == 0;
            while (c >> x >> y) {
                // The height is read only to get past it.
                if (is3d)
                    c >> z;
                box.Add(x, y);
            }
        }
    }
    return features;
}

} // namespace

TEST_P(DxfCorpus, CountsPerKindEqualEzdxfs)
{
    KVTEST_NEED_CORPORA();
    const std::string path = kvtest::Corpus("dxf/ezdxf/" + GetParam());
    const Read r = ReadQuietly(path);
    ASSERT_EQ(r.result, 0);
    std::map<std::string, int> ours;
    for (CACDocumentElement* e : r.document->topElements)
        ++ours[KindOf(e)];
    // Every listed element belongs to the document; every placement shows a block of it.
    const std::set<CACDocumentElement*> owned(r.document->elements.begin(), r.document->elements.end());
    for (CACDocumentElement* e : r.document->topElements) {
        // This loop needs no Python, so it comes before the skip and also runs where ezdxf is
        // missing.
        EXPECT_TRUE(owned.count(e) == 1);
        if (auto* use = dynamic_cast<CACUse*>(e)) {
            EXPECT_EQ(r.document->blocks.count(use->blockName), 1u);
        }
    }

    if (!HaveEzdxf())
        GTEST_SKIP() << "python3-ezdxf is not installed";
    const kvtest::ProcessResult counted = kvtest::Run({Python(), PeerScript(), "counts", path});
    ASSERT_EQ(counted.exitCode, 0) << counted.err;
    const Json::Value theirs = kvtest::ParseJson(counted.out);
    std::map<std::string, int> expected;
    // All kinds the script reports are taken over, including any with a count of 0. Since ours
    // holds only kinds that occur, a zero in the JSON would make the two maps differ.
    for (const std::string& kind : theirs.getMemberNames())
        expected[kind] = theirs[kind].asInt();
    EXPECT_EQ(ours, expected);
}

TEST_P(DxfCorpus, FeaturesPerLayerAsGdalFindsThem)
{
    KVTEST_NEED_CORPORA();
    if (!kvtest::HaveProgram("ogrinfo"))
        GTEST_SKIP() << "gdal-bin is not installed";
    const std::string path = kvtest::Corpus("dxf/ezdxf/" + GetParam());
    const Read r = ReadQuietly(path);
    ASSERT_EQ(r.result, 0);

    DXFSections sections;
    // Elements carry no handle, so the raw entities are read once more to link GDAL's handles, the
    // kinds and the rows of our elements.
    ASSERT_EQ(CDXFReader().ReadFileToSections(CUtils::StringUTF8ToWstring(path), sections, nullptr), 0);
    DXFEntryList entries;
    CDXFReader().SplitDXFSectionEntries(sections.tables(), entries, nullptr);
    const DXFTables tables = BuildDXFTables(entries);
    DXFEntryList entities;
    CDXFReader().SplitDXFSectionEntries(sections.entities(), entities, nullptr);

    // The kinds GDAL makes one feature of, by handle; texts only when not empty.
    static const std::map<std::string, std::string> kKinds = {{"LINE", "line"}, {"CIRCLE", "circle"},
                                                              {"ARC", "arc"},   {"LWPOLYLINE", "path"},
                                                              {"TEXT", "text"}, {"MTEXT", "mtext"}};
    std::map<std::string, std::string> kinds;
    std::map<int32_t, std::string> kindAtRow; // our elements know the line they were read at
    for (const DXFEntry& entity : entities) {
        // The first pair of an entry is the one with code 0, whose value is the entity's keyword.
        const auto kind = kKinds.find(entity.front()->value);
        if (kind == kKinds.end())
            continue;
        // The line number is the link to our elements, which report the same row; it is noted even
        // when the entity has no handle.
        kindAtRow[entity.front()->lineNumber] = kind->second;
        std::string handle, text;
        for (const DXFGroupPair* pair : entity) {
            // Code 5 is the handle. A long MTEXT is split over several codes 3 with the rest in
            // code 1, so both are joined; only whether anything is there matters.
            if (pair->groupCode == 5)
                handle = pair->value;
            else if (pair->groupCode == 1 || pair->groupCode == 3)
                text += pair->value;
        }
        if (!handle.empty() && (text.size() > 0 || (kind->second != "text" && kind->second != "mtext")))
            kinds[handle] = kind->second;
    }
    if (kinds.empty())
        GTEST_SKIP() << "no entities with handles of the kinds compared";
    const OgrFeatures theirs = ReadOgr(path, kinds);

    std::map<std::pair<std::string, std::string>, int> ours;
    std::map<std::string, Box> ourLines;
    for (CACDocumentElement* e : r.document->topElements) {
        // Elements of kinds that are not compared have no row in the map and drop out here.
        const auto at = kindAtRow.find(e->GetParsedPositionRow());
        if (at == kindAtRow.end())
            continue;
        const std::string& kind = at->second;
        const std::string layer = CUtils::WstringToStringUTF8(e->layerName);
        ++ours[{kind, layer}];
        // The kind is checked besides the class, so that only elements read from a LINE entity
        // widen the box.
        if (auto* line = dynamic_cast<CACLine*>(e); line != nullptr && kind == "line") {
            ourLines[layer].Add(line->startX, line->startY);
            ourLines[layer].Add(line->endX, line->endY);
        }
    }
    // GDAL keeps entities on layers that are not plotted; compare the plotted ones.
    for (const auto& [key, handles] : theirs.handles) {
        if (FindDXFLayer(tables, CUtils::StringUTF8ToWstring(key.second)).plotFlag <= 0)
            continue;
        // The subscript gives 0 for a key we do not have, so entities lost on our side show up as
        // a wrong count.
        EXPECT_EQ(ours[key], static_cast<int>(handles.size())) << key.first << " on layer " << key.second;
    }
    for (const auto& [layer, box] : theirs.lines) {
        if (FindDXFLayer(tables, CUtils::StringUTF8ToWstring(layer)).plotFlag <= 0)
            continue;
        // For a layer without lines of ours this creates an empty box, whose limits of DBL_MAX
        // fail the checks below.
        const Box& mine = ourLines[layer];
        // The tolerance follows the larger side but never falls below 0.000001: lines spread over
        // 2000 units may differ by 0.002.
        const double tolerance = 1e-6 * std::max({1.0, std::fabs(box.maxX - box.minX), std::fabs(box.maxY - box.minY)});
        EXPECT_NEAR(mine.minX, box.minX, tolerance) << "layer " << layer;
        EXPECT_NEAR(mine.minY, box.minY, tolerance) << "layer " << layer;
        EXPECT_NEAR(mine.maxX, box.maxX, tolerance) << "layer " << layer;
        EXPECT_NEAR(mine.maxY, box.maxY, tolerance) << "layer " << layer;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DxfCorpus, testing::ValuesIn(CorpusFiles()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // The last four characters are .dxf in every name CorpusFiles
                             // returns, the placeholder included. GoogleTest takes only letters,
                             // digits and underscores, so a-b.dxf becomes a_b. Names must also be
                             // unique, so two files that differ only in such characters would
                             // clash.
                             std::string name = info.param.substr(0, info.param.size() - 4);
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
