// The cadastre reader against GDAL's VFK driver on the public sample file:
// survey points per ID, the extent of the map, and the parcel boundaries.
// GDAL gives points as (-Y, -X) of the file, the axes of our model.
#include "VfkTestSupport.h"
#include "support/Json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <utility>

namespace {

// Reads the sample file again for each test. SetUp only records whether that worked, so the tests
// check ok_ before they use data_.
class VfkGdal : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        // The macro returns from SetUp, and a skip raised there keeps the test body from running.
        if (!kvtest::HaveProgram("ogr2ogr"))
            GTEST_SKIP() << "gdal-bin is needed";
        KVTEST_NEED_CORPORA();
        vfk_ = kvtest::Corpus("vfk/789160-mapa.vfk");
        // What the parser prints is caught and thrown away, to keep it out of the test log.
        testing::internal::CaptureStdout();
        ok_ = VfkParser::Parse(kvtest::Wide(vfk_), data_, nullptr);
        testing::internal::GetCapturedStdout();
    }

    // One layer of the file as GeoJSON; the driver's SQLite cache lies in
    // the test's own folder.
    Json::Value Layer(const std::string& layer)
    {
        const std::string out = dir_ / (layer + ".json");
        // The variable is set through env and so exists only in the child process. ogr2ogr takes
        // the target before the source, then the layer to convert.
        auto run = kvtest::Run(
            {"env", "OGR_VFK_DB_NAME=" + (dir_ / "cache.db"), "ogr2ogr", "-f", "GeoJSON", out, vfk_, layer});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return kvtest::ParseJson(kvtest::ReadFile(out))["features"];
    }

    // The IDs of the file's survey points in file order, which is the order
    // of our point table.
    std::vector<int64_t> SobrIds()
    {
        std::ifstream in(vfk_, std::ios::binary);
        std::string line;
        std::vector<int64_t> ids;
        while (std::getline(in, line)) {
            // The tag "&DSOBR;" is seven characters long, so the ID starts at offset 7 and runs to
            // the next semicolon. "&DSOBR;1;1;1" gives 1.
            if (line.rfind("&DSOBR;", 0) == 0)
                ids.push_back(std::stoll(line.substr(7, line.find(';', 7) - 7)));
        }
        return ids;
    }

    kvtest::TempDir dir_;
    std::string vfk_;
    VfkData data_;
    bool ok_ = false;
};

using Vertex = std::pair<double, double>;

// Rounds to hundredths, so that vertices from the two readers can be compared with plain equality:
// 1.234 and 1.2341 both become 1.23.
Vertex Rounded(double x, double y) { return {std::round(x * 100) / 100, std::round(y * 100) / 100}; }

} // namespace

TEST_F(VfkGdal, SurveyPointsPerId)
{
    ASSERT_TRUE(ok_);
    const std::vector<int64_t> ids = SobrIds();
    std::map<int64_t, size_t> index;
    for (size_t i = 0; i < ids.size(); ++i)
        index[ids[i]] = i; // a repeated ID: the later row wins, as in the reader
    const Json::Value features = Layer("SOBR");
    ASSERT_EQ(features.size(), ids.size());
    size_t compared = 0;
    for (const Json::Value& f : features) {
        const int64_t id = f["properties"]["ID"].asInt64();
        // Checked first because index[id] on an unknown ID would quietly insert row 0 and compare
        // the wrong point.
        ASSERT_EQ(index.count(id), 1u) << id;
        const VfkPoint& ours = data_.points.at(index[id]);
        const Json::Value& xy = f["geometry"]["coordinates"];
        EXPECT_NEAR(ours.x, xy[0].asDouble(), 1e-6) << id;
        EXPECT_NEAR(ours.y, xy[1].asDouble(), 1e-6) << id;
        ++compared;
    }
    // Keeps the test from passing on an empty or nearly empty layer.
    EXPECT_GT(compared, 1000u);
}

TEST_F(VfkGdal, ExtentIsTheViewBox)
{
    ASSERT_TRUE(ok_);
    // The start values lie far outside the range of map coordinates, so the first point replaces
    // all four.
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    auto widen = [&](double x, double y) {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    };
    for (const Json::Value& f : Layer("SOBR"))
        widen(f["geometry"]["coordinates"][0].asDouble(), f["geometry"]["coordinates"][1].asDouble());
    // The soil-unit points carry their coordinates as attributes.
    const Json::Value sbm = Layer("SBM");
    EXPECT_GT(sbm.size(), 0u);
    // The attributes hold the file's own axes, so Y negated is our x and X negated is our y. The
    // geometry of the SOBR layer already comes turned this way.
    for (const Json::Value& f : sbm)
        widen(-f["properties"]["SOURADNICE_Y"].asDouble(), -f["properties"]["SOURADNICE_X"].asDouble());
    EXPECT_NEAR(data_.minX, minX, 1e-6);
    EXPECT_NEAR(data_.minY, minY, 1e-6);
    EXPECT_NEAR(data_.maxX, maxX, 1e-6);
    EXPECT_NEAR(data_.maxY, maxY, 1e-6);

    char box[160];
    // The last two numbers are width and height, not the far corner. The map has to show GDAL's
    // extent to two decimals.
    std::snprintf(box, sizeof box, "viewBox=\"%.2f %.2f %.2f %.2f\"", minX, minY, maxX - minX, maxY - minY);
    EXPECT_NE(kvtest::MapOf(dir_, data_).find(box), std::string::npos) << box;
}

TEST_F(VfkGdal, ParcelBoundariesAndTheirVertices)
{
    ASSERT_TRUE(ok_);
    const Json::Value features = Layer("HP");
    // Pointers into features, which therefore has to stay alive and unchanged until the loop below
    // is done.
    std::vector<const Json::Value*> lines;
    for (const Json::Value& f : features) {
        // Records without a line geometry are dropped. What remains has to match our boundaries in
        // number and order, since both are read with the same index.
        if (f["geometry"].isObject() && f["geometry"]["type"].asString() == "LineString")
            lines.push_back(&f);
    }
    ASSERT_EQ(lines.size(), data_.parcelBoundaries.size());
    std::set<std::string> parcels;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Json::Value& p = (*lines[i])["properties"];
        const VfkLine& ours = data_.parcelBoundaries[i];
        // A boundary may have a parcel on one side only. GDAL gives null for the other side, our
        // reader an empty string.
        const std::string id1 = p["PAR_ID_1"].isNull() ? "" : std::to_string(p["PAR_ID_1"].asInt64());
        const std::string id2 = p["PAR_ID_2"].isNull() ? "" : std::to_string(p["PAR_ID_2"].asInt64());
        EXPECT_EQ(ours.id1, id1) << i;
        EXPECT_EQ(ours.id2, id2) << i;
        EXPECT_EQ(ours.typeCode, p["TYPPPD_KOD"].asInt()) << i;
        std::vector<Vertex> theirs, mine;
        for (const Json::Value& xy : (*lines[i])["geometry"]["coordinates"])
            theirs.push_back(Rounded(xy[0].asDouble(), xy[1].asDouble()));
        for (const VfkPointRef& r : ours.points) {
            const VfkPoint& q = data_.points.at(static_cast<size_t>(r.pointIndex));
            mine.push_back(Rounded(q.x, q.y));
        }
        // Compared in drawing order first, then sorted. If only the first check fails, the points
        // are right but their order is not. The sort changes both lists, so it has to come second.
        EXPECT_EQ(mine, theirs) << "line " << i;
        std::sort(theirs.begin(), theirs.end());
        std::sort(mine.begin(), mine.end());
        EXPECT_EQ(mine, theirs) << "vertex set of line " << i;
        if (!id1.empty())
            parcels.insert(id1);
        if (!id2.empty())
            parcels.insert(id2);
    }
    // The distinct parcel IDs named by the boundaries have to be as many as the parcels the reader
    // made.
    EXPECT_EQ(parcels.size(), data_.parcels.size());
}
