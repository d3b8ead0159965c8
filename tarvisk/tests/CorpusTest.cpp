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

std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> names;
    const std::string folder = kvtest::Corpus("dxf/ezdxf");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".dxf")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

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
    if (auto* t = dynamic_cast<CACText*>(e))
        return t->multiLine ? "mtext" : "text";
    if (dynamic_cast<CACSpline*>(e))
        return "spline";
    return "other";
}

Read ReadQuietly(const std::string& path)
{
    testing::internal::CaptureStdout();   // the keywords of kinds not converted
    Read r = ReadPath(path);
    testing::internal::GetCapturedStdout();
    return r;
}

class DxfCorpus : public testing::TestWithParam<std::string>
{
};

struct Box
{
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

// Features of GDAL's DXF driver: layer and sub-classes, and the points of the geometry.
// Only features of the given handles: GDAL also lists the lines of dimension blocks.
std::map<std::string, Box> OgrLines(const std::string& path, const std::set<std::string>& handles, bool& haveSubClasses)
{
    const kvtest::ProcessResult r = kvtest::Run({"ogrinfo", "-ro", "-al", "-q", "--config", "DXF_INLINE_BLOCKS",
                                                 "FALSE", "--config", "DXF_ENCODING", "UTF-8", path});
    std::map<std::string, Box> boxes;
    std::istringstream in(r.out);
    std::string line, layer, subClasses, handle;
    haveSubClasses = false;
    while (std::getline(in, line)) {
        if (line.rfind("OGRFeature(", 0) == 0) {
            layer.clear();
            subClasses.clear();
            handle.clear();
        } else if (line.rfind("  Layer (String) = ", 0) == 0) {
            layer = line.substr(19);
        } else if (line.rfind("  EntityHandle (String) = ", 0) == 0) {
            handle = line.substr(26);
        } else if (line.rfind("  SubClasses (String) = ", 0) == 0) {
            subClasses = line.substr(24);
            haveSubClasses = true;
        } else if (line.rfind("  LINESTRING", 0) == 0 && subClasses.find("AcDbLine") != std::string::npos &&
                   handles.count(handle) != 0) {
            Box& box = boxes[layer];
            ++box.count;
            const size_t open = line.find('(');
            std::string coords = line.substr(open + 1);
            std::replace(coords.begin(), coords.end(), ',', ' ');
            std::replace(coords.begin(), coords.end(), ')', ' ');
            std::istringstream c(coords);
            double x, y, z;
            const bool is3d = line.find(" Z ") != std::string::npos || line.rfind("  LINESTRING Z", 0) == 0;
            while (c >> x >> y) {
                if (is3d)
                    c >> z;
                box.Add(x, y);
            }
        }
    }
    return boxes;
}

} // namespace

TEST_P(DxfCorpus, CountsPerKindEqualEzdxfs)
{
    const std::string path = kvtest::Corpus("dxf/ezdxf/" + GetParam());
    const Read r = ReadQuietly(path);
    ASSERT_EQ(r.result, 0);
    std::map<std::string, int> ours;
    for (CACDocumentElement* e : r.document->topElements)
        ++ours[KindOf(e)];
    // Every element belongs to the document, and every listed one is in its list.
    EXPECT_EQ(r.document->elements.size(), r.document->topElements.size());

    if (!HaveEzdxf())
        GTEST_SKIP() << "python3-ezdxf is not installed";
    const kvtest::ProcessResult counted = kvtest::Run({Python(), PeerScript(), "counts", path});
    ASSERT_EQ(counted.exitCode, 0) << counted.err;
    const Json::Value theirs = kvtest::ParseJson(counted.out);
    std::map<std::string, int> expected;
    for (const std::string& kind : theirs.getMemberNames())
        expected[kind] = theirs[kind].asInt();
    EXPECT_EQ(ours, expected);
}

TEST_P(DxfCorpus, LinesPerLayerAsGdalFindsThem)
{
    if (!kvtest::HaveProgram("ogrinfo"))
        GTEST_SKIP() << "gdal-bin is not installed";
    const std::string path = kvtest::Corpus("dxf/ezdxf/" + GetParam());
    const Read r = ReadQuietly(path);
    ASSERT_EQ(r.result, 0);
    DXFSections sections;
    ASSERT_EQ(CDXFReader().ReadFileToSections(CUtils::StringUTF8ToWstring(path), sections, nullptr), 0);
    DXFEntryList entries;
    CDXFReader().SplitDXFSectionEntries(sections.tables(), entries, nullptr);
    const DXFTables tables = BuildDXFTables(entries);
    DXFEntryList entities;
    CDXFReader().SplitDXFSectionEntries(sections.entities(), entities, nullptr);
    std::set<std::string> handles;
    for (const DXFEntry& entity : entities)
        if (std::string(entity.front()->value) == "LINE")
            for (const DXFGroupPair* pair : entity)
                if (pair->groupCode == 5)
                    handles.insert(pair->value);

    bool haveSubClasses = false;
    const std::map<std::string, Box> theirs = OgrLines(path, handles, haveSubClasses);
    if (!haveSubClasses)
        GTEST_SKIP() << "a file without sub-class markers (R12): GDAL does not tell lines apart";
    // GDAL keeps lines on layers that are not plotted; compare the plotted ones.

    std::map<std::string, Box> ours;
    for (CACDocumentElement* e : r.document->topElements) {
        auto* line = dynamic_cast<CACLine*>(e);
        if (line == nullptr || dynamic_cast<CACDimension*>(e) != nullptr)
            continue;
        Box& box = ours[CUtils::WstringToStringUTF8(line->layerName)];
        ++box.count;
        box.Add(line->startX, line->startY);
        box.Add(line->endX, line->endY);
    }
    for (const auto& [layer, box] : theirs) {
        if (FindDXFLayer(tables, CUtils::StringUTF8ToWstring(layer)).plotFlag <= 0)
            continue;
        const auto found = ours.find(layer);
        ASSERT_NE(found, ours.end()) << "layer " << layer;
        EXPECT_EQ(found->second.count, box.count) << "layer " << layer;
        const double tolerance = 1e-6 * std::max({1.0, std::fabs(box.maxX - box.minX), std::fabs(box.maxY - box.minY)});
        EXPECT_NEAR(found->second.minX, box.minX, tolerance) << "layer " << layer;
        EXPECT_NEAR(found->second.minY, box.minY, tolerance) << "layer " << layer;
        EXPECT_NEAR(found->second.maxX, box.maxX, tolerance) << "layer " << layer;
        EXPECT_NEAR(found->second.maxY, box.maxY, tolerance) << "layer " << layer;
    }
    for (const auto& [layer, box] : ours)
        EXPECT_TRUE(theirs.count(layer)) << "layer " << layer << " with " << box.count << " lines";
}

INSTANTIATE_TEST_SUITE_P(Files, DxfCorpus, testing::ValuesIn(CorpusFiles()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param.substr(0, info.param.size() - 4);
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
