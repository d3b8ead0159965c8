// The cadastre model: finishing after reading, chain ordering, stitching of
// outlines and the path forms of an outline.
#include "Documents/Cadastre/VfkOutline.h"
#include "VfkTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lines of point indices (code 4) into a model whose point i is (i, 0),
// unless coordinates are given.
struct Model
{
    // Point i sits at (i, 0), so a point's index can be read off its x. No two of these points
    // coincide, which means lines meet here just where they share an index. Tests that need equal
    // coordinates start from a count of 0 and add their own points.
    explicit Model(int count)
    {
        for (int i = 0; i < count; ++i)
            data.AddPoint(i, 0);
    }

    static std::vector<VfkPointRef> Refs(std::initializer_list<int> indices)
    {
        std::vector<VfkPointRef> refs;
        for (int i : indices)
            refs.push_back({i, 4, 0});
        return refs;
    }

    // The inner lists become boundaries 0, 1, 2 and so on in the order given, so the numbers
    // expected in boundaryLines are positions in this argument. The second parcel ID is empty and
    // makes no parcel. The returned reference points into data, so the Model must outlive it.
    VfkParcel& Parcel(std::initializer_list<std::initializer_list<int>> lines)
    {
        for (auto line : lines)
            data.AddParcelBoundary(Refs(line), "1", "", 21900);
        return data.parcels.at("1");
    }

    // Joins the point indices with blanks. The boundaries are taken in the order the parcel holds
    // at that moment, so a test that wants them chained has to call OrderBoundaries first.
    std::string Outline(const VfkParcel& parcel)
    {
        VfkOutline outline;
        parcel.BuildOutline(outline);
        std::string out;
        for (const VfkPointRef& r : outline.references)
            out += (out.empty() ? "" : " ") + std::to_string(r.pointIndex);
        return out;
    }

    VfkData data;
};

// codes needs at least one entry for each point. The parameter goes to the first point alone,
// where the full-circle form reads its radius.
std::string Path(std::vector<VfkPoint> points, std::vector<int32_t> codes, bool rings, double parameter = 0)
{
    std::vector<VfkPointRef> refs;
    std::vector<const VfkPoint*> coordinates;
    for (size_t i = 0; i < points.size(); ++i) {
        refs.push_back({static_cast<int32_t>(i), codes[i], i == 0 ? parameter : 0});
        // These pointers lead into the by-value points vector, which must not grow before
        // WriteOutlinePath has returned.
        coordinates.push_back(&points[i]);
    }
    std::string out;
    WriteOutlinePath(refs, coordinates, rings, "p", " style=\"s\"", out);
    return out;
}

// The d attribute of a path line.
std::string D(const std::string& line)
{
    // The leading blank matters: without it the search would stop at the end of id="p", which
    // stands earlier in the line.
    const size_t start = line.find(" d=\"");
    if (start == std::string::npos)
        return "(no d) " + line;
    // The search text is four characters long, so start + 4 is the first character of the value
    // and the next quote closes it.
    const size_t end = line.find('"', start + 4);
    return line.substr(start + 4, end - start - 4);
}

} // namespace

TEST(VfkModel, FinalizeDropsMissingPointsAndSetsBounds)
{
    VfkData data;
    data.AddPoint(1, 5);
    data.AddPoint(-3, 2);
    // The reference with index -1 has no point. The warning gives its place in the line, 2, and
    // three of the four references remain.
    data.AddParcelBoundary({{0, 4, 0}, {1, 4, 0}, {-1, 17, 0}, {0, 4, 0}}, "7", "8", 21900);
    // Both references go, but the outline itself stays as an empty entry. Removing it would shift
    // the indices that buildings keep in their outlines lists.
    data.AddBuildingOutline({{-1, 17, 0}, {-1, 17, 0}});
    data.GetBuilding("b").outlines.push_back(0);
    data.AddBpejBoundary({{-1, 17, 0}, {1, 4, 0}}, "X", "");
    // The warnings go to standard output in a fixed order: parcel boundaries, then general lines,
    // then BPEJ lines.
    testing::internal::CaptureStdout();
    data.Finalize();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Warning]: Parcel border polyline point missing (point index = 2, parcel ID1 = 7, parcel ID2 = 8)\n"
              "[Warning]: General polyline point missing (point index = 0)\n"
              "[Warning]: General polyline point missing (point index = 1)\n"
              "[Warning]: BPEJ polyline point missing (point index = 0)\n");
    EXPECT_EQ(data.parcelBoundaries[0].points.size(), 3u);
    EXPECT_TRUE(data.buildingOutlines[0].points.empty());
    EXPECT_EQ(data.minX, -3);
    EXPECT_EQ(data.minY, 2);
    EXPECT_EQ(data.maxX, 1);
    EXPECT_EQ(data.maxY, 5);
    // Nothing called SetBuildingType, so Finalize filled in its six default types.
    ASSERT_EQ(data.buildingTypes.size(), 6u);
    EXPECT_EQ(data.buildingTypes.at(3).abbreviation, "bez čp/če");
    EXPECT_EQ(data.buildingTypes.at(6).name, "vodní dílo");

    VfkOutline outline;
    EXPECT_EQ(data.buildings.at("b").BuildOutline(outline), 0) << "an emptied outline is passed over";
}

TEST(VfkModel, LookupsAndTypes)
{
    VfkData data;
    EXPECT_EQ(data.FindParcel("1"), nullptr);
    data.AddLineToParcel("", 0);
    EXPECT_TRUE(data.parcels.empty()) << "an empty ID makes no parcel";
    data.AddLineToBpej("", 0);
    EXPECT_TRUE(data.bpejUnits.empty());
    // The first call makes the building and the second finds it again. A new one starts with
    // reference point 1 and size 1 for its house number.
    VfkBuilding& b = data.GetBuilding("9");
    EXPECT_EQ(&data.GetBuilding("9"), &b);
    EXPECT_EQ(b.houseNumber.referencePoint, 1);
    EXPECT_EQ(b.houseNumber.size, 1.0f);
    data.SetBuildingType(1, "a", "b");
    // The same code set twice keeps the later pair. Because one type is set, Finalize leaves the
    // defaults out and the size stays 1.
    data.SetBuildingType(1, "c", "d");
    data.Finalize();
    ASSERT_EQ(data.buildingTypes.size(), 1u);
    EXPECT_EQ(data.buildingTypes.at(1).name, "c");
    EXPECT_EQ(data.buildingTypes.at(1).abbreviation, "d");
}

TEST(VfkModel, ChainOrdering)
{
    {
        Model m(5);
        // A(1-2), C(3-4), B(2-3), D(4-1)
        VfkParcel& p = m.Parcel({{1, 2}, {3, 4}, {2, 3}, {4, 1}});
        p.OrderBoundaries();
        EXPECT_EQ(p.boundaryLines, (std::vector<int32_t>{0, 2, 1, 3}));
        EXPECT_FALSE(p.multiRing);
        EXPECT_EQ(m.Outline(p), "1 2 3 4 1");
    }
    {
        Model m(9);
        VfkParcel& p = m.Parcel({{1, 2}, {5, 6}, {2, 3}, {7, 8}, {3, 4}, {6, 7}, {4, 1}, {8, 5}});
        p.OrderBoundaries();
        EXPECT_EQ(p.boundaryLines, (std::vector<int32_t>{0, 2, 4, 6, 1, 5, 3, 7}));
        EXPECT_TRUE(p.multiRing);
    }
    {
        // Lines that meet at distinct points with equal coordinates.
        Model m(0);
        for (VfkPoint p :
             {VfkPoint{0, 0}, VfkPoint{1, 0}, VfkPoint{1, 0}, VfkPoint{1, 1}, VfkPoint{5, 5}, VfkPoint{6, 6}})
            m.data.AddPoint(p.x, p.y);
        VfkParcel& p = m.Parcel({{0, 1}, {4, 5}, {3, 2}});
        p.OrderBoundaries();
        EXPECT_EQ(p.boundaryLines, (std::vector<int32_t>{0, 2, 1}));
        EXPECT_TRUE(p.multiRing) << "the line after the found one connects to nothing";
    }
    {
        // An emptied line goes last and does not break the chain.
        Model m(4);
        VfkParcel& p = m.Parcel({{1, 2}, {}, {2, 3}});
        p.OrderBoundaries();
        EXPECT_EQ(p.boundaryLines, (std::vector<int32_t>{0, 2, 1}));
        EXPECT_FALSE(p.multiRing);
        EXPECT_EQ(m.Outline(p), "1 2 3");
    }
}

TEST(VfkModel, StitchingAcrossGaps)
{
    // The boundaries are stitched as given, without ordering. In the first case {3, 2} is turned
    // round, as its last point meets the end of {1, 2}, and the shared point is written once.
    // After a gap the following line decides: {5, 6} stays before {6, 9} but is turned before {5,
    // 9}. With no line after it, it keeps its direction. The first line can be turned too, as {2,
    // 1} is before {2, 3}.
    struct Case
    {
        std::initializer_list<std::initializer_list<int>> lines;
        const char* points;
    } cases[] = {
        {{{1, 2}, {3, 2}}, "1 2 3"},
        {{{1, 2}, {5, 6}, {6, 9}}, "1 2 5 6 9"},
        {{{1, 2}, {5, 6}, {5, 9}}, "1 2 6 5 9"},
        {{{1, 2}, {5, 6}}, "1 2 5 6"},
        {{{2, 1}, {2, 3}}, "1 2 3"},
        {{{7}}, "7"},
        {{{1, 2, 3}}, "1 2 3"},
    };
    for (const Case& c : cases) {
        Model m(10);
        VfkParcel& p = m.Parcel(c.lines);
        EXPECT_EQ(m.Outline(p), c.points);
    }
}

TEST(VfkOutlinePath, Forms)
{
    // Half a circle over its middle point.
    EXPECT_EQ(
        Path({{0, 0}, {1, 1}, {2, 0}}, {17, 16, 17}, false),
        "        <path id=\"p\" style=\"s\" d=\"M0.00,0.00  A 1.000000 1.000000 0 1 0 2.000000 0.000000 \"/>\r\n");
    EXPECT_EQ(D(Path({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {4, 4, 4, 4, 4}, true)),
              "M0.00,0.00  1.00,0.00 1.00,1.00 0.00,1.00 0.00,0.00Z");
    // The same closed points without rings get no Z.
    EXPECT_EQ(D(Path({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {4, 4, 4, 4, 4}, false)),
              "M0.00,0.00  1.00,0.00 1.00,1.00 0.00,1.00 0.00,0.00");
    // The fifth point returns to the first and closes the ring, so the sixth starts a new subpath
    // with its own M.
    EXPECT_EQ(D(Path({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {5, 5}, {6, 5}, {6, 6}, {5, 6}, {5, 5}},
                     {4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, true)),
              "M0.00,0.00  1.00,0.00 1.00,1.00 0.00,1.00 0.00,0.00Z M 5.00,5.00  6.00,5.00 6.00,6.00 5.00,6.00 "
              "5.00,5.00Z");
    // Centre (10, 20) and radius 2.5 give the ends 12.5 and 7.5. Two half arcs are needed because
    // SVG draws nothing for an arc that ends where it starts.
    EXPECT_EQ(D(Path({{10, 20}}, {152}, false, 2.5)),
              "M 12.500000 20.000000 A 2.500000 2.500000 0 1 0 7.500000 20.000000 A 2.500000 2.500000 0 1 0 "
              "12.500000 20.000000");
    // The points are collinear, so no circle exists and a line of plain text takes the place of
    // the element.
    EXPECT_EQ(Path({{0, 0}, {1, 1}, {2, 2}}, {15, 4, 4}, false), "        Invalid Points for Circle\r\n");
    // All three points lie 2 away from (2, 0). The circle form carries the style but not the ID.
    EXPECT_EQ(Path({{0, 0}, {2, 2}, {4, 0}}, {15, 4, 4}, false),
              "        <circle  style=\"s\" cx = \"2.000000\" cy=\"0.000000\" r=\"2.000000\" />\r\n");
    // Arcs: straight parts with codes 3 and 4, other codes write nothing.
    EXPECT_EQ(D(Path({{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 0}, {5, 0}}, {4, 3, 16, 4, 17, 4}, false)),
              "M0.00,0.00 L 1.00,0.00  A 1.000000 1.000000 0 1 0 3.000000 0.000000  L 5.00,0.00");
}

TEST(VfkOutlinePath, ShortAndDegenerateOutlines)
{
    // Collinear points under an arc: a straight segment to the end point.
    EXPECT_EQ(D(Path({{0, 0}, {1, 1}, {2, 2}}, {4, 16, 4}, false)), "M0.00,0.00 L 2.00,2.00");
    // An arc middle point at the end has no end point: nothing for it.
    EXPECT_EQ(D(Path({{0, 0}, {1, 1}}, {4, 16}, false)), "M0.00,0.00");
    // Too few points for a circle through three: straight segments.
    EXPECT_EQ(D(Path({{0, 0}, {1, 1}}, {15, 4}, false)), "M0.00,0.00  1.00,1.00");
    EXPECT_EQ(D(Path({{3, 4}}, {4}, false)), "M3.00,4.00 ");
    EXPECT_EQ(Path({}, {}, false), "");
    // A ring closed by its last point: Z and no further M.
    EXPECT_EQ(D(Path({{0, 0}, {1, 1}, {2, 0}, {0, 0}}, {4, 16, 4, 4}, true)),
              "M0.00,0.00  A 1.000000 1.000000 0 1 0 2.000000 0.000000  L 0.00,0.00Z");
}

TEST(VfkOutlinePath, ArcHelpers)
{
    VfkPoint centre;
    double radius = 0;
    // Coordinates of this size have squares near 1e12, where a double keeps about four decimals. A
    // centre computed straight from such squares could miss the tolerances below.
    ASSERT_TRUE(CircleThroughPoints({-743512, -1043000}, {-743511, -1042999}, {-743510, -1043000}, centre, radius));
    EXPECT_NEAR(centre.x, -743511, 1e-6);
    EXPECT_NEAR(centre.y, -1043000, 1e-6);
    EXPECT_NEAR(radius, 1, 1e-9);
    // Two equal points fix no circle. The radius, still 1 from the call before, is set back to 0.
    EXPECT_FALSE(CircleThroughPoints({0, 0}, {0, 0}, {1, 1}, centre, radius));
    EXPECT_EQ(radius, 0);
    // A half circle counts as large, while the quarter on the next line does not.
    EXPECT_TRUE(IsLargeArc({0, 0}, {1, 1}, {2, 0}, {1, 0}));
    EXPECT_FALSE(IsLargeArc({1, 0}, {0.7071, 0.7071}, {0, 1}, {0, 0}));
    // The text starts with a blank so it can be appended directly. The two flags become 1 and 0,
    // after a rotation of 0.
    EXPECT_EQ(ArcCommand(1.5, true, false, {-743512.123456, 2}), " A 1.500000 1.500000 0 1 0 -743512.123456 2.000000");
}
