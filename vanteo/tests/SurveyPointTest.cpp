// The survey point's steps: affine transforms, the location address (read
// back by python3), the location answers, the geo-location fields and one
// terrain mesh moved as python3 recomputes it from the formulas.
#include "SurveyPoint.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>

using namespace survey;

TEST(SurveyPoint, TransformsComposeAndInvert)
{
    const Affine2D r = Affine2D::Rotation(std::atan2(1, 0)); // a quarter turn
    // Apply changes its arguments in place, so the point must be set again before the next
    // transform.
    double x = 1, y = 0;
    r.Apply(x, y);
    EXPECT_NEAR(x, 0, 1e-12);
    EXPECT_NEAR(y, 1, 1e-12);
    // Translation after rotation: the rotation is applied first.
    const Affine2D t = Affine2D::Translation(10, 20).After(r);
    x = 1;
    y = 0;
    t.Apply(x, y);
    // (1, 0) turns to (0, 1) and then moves to (10, 21). In the opposite order it would move to
    // (11, 20) and turn to (-20, 11).
    EXPECT_NEAR(x, 10, 1e-12);
    EXPECT_NEAR(y, 21, 1e-12);
    // Starts from the (10, 21) left in x and y and must return to (1, 0).
    t.Inverse().Apply(x, y);
    EXPECT_NEAR(x, 1, 1e-12);
    EXPECT_NEAR(y, 0, 1e-12);
    Affine2D flat;
    // With four ones the determinant is 1*1 - 1*1 = 0, so no inverse exists.
    flat.a = flat.b = flat.c = flat.d = 1;
    try {
        flat.Inverse();
        // Reached when Inverse returns instead of throwing.
        FAIL() << "a singular matrix was inverted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Matrix is singular and cannot be inverted.");
    }
}

TEST(SurveyPoint, TheLocationAddressNegatesTheOffsetAndEncodesTheProjection)
{
    // Unencoded, the & would start another parameter, a second x, and the # would cut off the rest
    // as a fragment.
    const std::string projection = "S-JTSK / Krovak East North&x=1 #5";
    const std::string address = LocationAddress("http://127.0.0.1:8/portal", 745123.25, -1043210.5, projection);
    // Searching backwards from position 0 can match at the very start alone, so a result of 0
    // means "begins with".
    EXPECT_EQ(address.rfind("http://127.0.0.1:8/portal/cadastre/location-info?x=-745123.250000&y=1043210.500000"
                            "&projection=",
                            0),
              0u)
        << address;
    // Fixed notation with six decimals: the seventh digit is rounded, and whole numbers keep their
    // zeros.
    EXPECT_EQ(LocationNumber(0.1234567), "0.123457");
    EXPECT_EQ(LocationNumber(-2.0), "-2.000000");
    // A plain return instead of a skip, because the checks above have already run and count.
    if (!kvtest::HaveProgram("python3"))
        return;
    const kvtest::ProcessResult py =
        kvtest::Run({"python3", "-c",
                     "import sys, urllib.parse as u; q=u.urlsplit(sys.argv[1]).query; d=u.parse_qs(q);"
                     "print(d['x'][0], d['y'][0], d['projection'][0] == sys.argv[2], sorted(d))",
                     address, projection});
    EXPECT_EQ(kvtest::TrimNewlines(py.out), "-745123.250000 1043210.500000 True ['projection', 'x', 'y']") << py.err;
}

TEST(SurveyPoint, OnlyUsableAnswerMembersAreTaken)
{
    // Each row gives a reply and the members that may be taken from it. The status is decisive, so
    // a well-formed altitude under 500 is ignored; the body must be an object; and each member is
    // judged alone, so a string, a boolean or a null drops that member without an error.
    struct Row
    {
        int status;
        const char* body;
        bool altitude, lat, lon, datum;
    } rows[] = {
        {500, R"({"altitude":300})", false, false, false, false},
        {200, "<html>busy</html>", false, false, false, false},
        {200, "[300]", false, false, false, false},
        {200, R"({"lat":50.1,"lon":14.4,"vertical-datum":"Bpv"})", false, true, true, true},
        {200, R"({"altitude":"300","lat":true,"lon":null,"vertical-datum":7})", false, false, false, false},
        {200, R"({"altitude":312,"lat":50.1,"lon":14.4,"vertical-datum":"Bpv"})", true, true, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.body);
        const LocationAnswer a = ParseLocationAnswer(r.status, r.body);
        EXPECT_EQ(a.altitude.has_value(), r.altitude);
        EXPECT_EQ(a.lat.has_value(), r.lat);
        EXPECT_EQ(a.lon.has_value(), r.lon);
        EXPECT_EQ(a.verticalDatum.has_value(), r.datum);
    }
    // JSON does not tell 312 from 312.0, so an integer altitude has to be accepted as a number.
    EXPECT_EQ(*ParseLocationAnswer(200, R"({"altitude":312})").altitude, 312.0);
}

TEST(SurveyPoint, GeoLocationFieldsWithAndWithoutTheAnswer)
{
    Projection p;
    ASSERT_TRUE(ParseProjection("<projection><name>S-JTSK</name><datum>S-JTSK</datum>"
                                "<vertical-datum>Bpv</vertical-datum><projection>Krovak</projection></projection>",
                                p));
    EXPECT_EQ(p.name, "S-JTSK");
    // A missing element gives an empty text, and the projection is still accepted.
    EXPECT_EQ(p.description, "");
    EXPECT_EQ(p.projection, "Krovak");
    // Well-formed XML with another root element is refused just like text that is no XML.
    EXPECT_FALSE(ParseProjection("<other/>", p));
    EXPECT_FALSE(ParseProjection("not xml", p));

    const double angle = 0.3;
    GeoFields declined;
    // 1, 2 and 3 are markers that show whether the call wrote to the place.
    declined.longitude = 1;
    declined.latitude = 2;
    declined.altitude = 3;
    LocationAnswer answer;
    answer.altitude = 312.5;
    answer.lat = 50.1;
    answer.lon = 14.4;
    answer.verticalDatum = "Bpv";
    // Returns the altitude it applied. The false is the user's "no".
    EXPECT_EQ(ApplyLocation(100, 200, angle, 0.9999, answer, false, declined), 312.5);
    // Declined: the place stays, the altitude is still used.
    EXPECT_EQ(declined.longitude, 1);
    EXPECT_EQ(declined.latitude, 2);
    EXPECT_EQ(declined.altitude, 3);
    // The flag is 1 when the place is to be left alone and 0 when it is to be taken, as the agreed
    // case below shows.
    EXPECT_EQ(declined.placeFlag, 1);
    EXPECT_EQ(declined.orthogonalHeight, 312.5);
    EXPECT_EQ(declined.surveyZ, -312.5);
    EXPECT_EQ(declined.crs.verticalDatum, "Bpv");
    EXPECT_EQ(declined.eastings, -100);
    EXPECT_EQ(declined.northings, -200);
    EXPECT_DOUBLE_EQ(declined.xAxisAbscissa, std::cos(angle));
    EXPECT_DOUBLE_EQ(declined.xAxisOrdinate, std::sin(angle));
    // The survey point keeps the offset's sign, unlike the eastings, and is turned by the angle:
    // 95.53 - 59.10 = 36.43, and for y 29.55 + 191.07 = 220.62.
    EXPECT_DOUBLE_EQ(declined.surveyX, 100 * std::cos(angle) - 200 * std::sin(angle));
    EXPECT_DOUBLE_EQ(declined.surveyY, 100 * std::sin(angle) + 200 * std::cos(angle));
    EXPECT_DOUBLE_EQ(declined.northDirection, angle + std::atan2(1, 0));
    EXPECT_EQ(declined.scale, 0.9999);

    GeoFields agreed;
    ApplyLocation(100, 200, angle, 1, answer, true, agreed);
    EXPECT_EQ(agreed.longitude, 14.4);
    EXPECT_EQ(agreed.latitude, 50.1);
    EXPECT_EQ(agreed.altitude, 312.5);
    EXPECT_EQ(agreed.placeFlag, 0);

    // An empty answer returns the marker kAltitudeNotSet. The 7 shows that the height is left as
    // it was and not reset to 0.
    GeoFields none;
    none.orthogonalHeight = 7;
    EXPECT_EQ(ApplyLocation(100, 200, angle, 1, LocationAnswer(), false, none), kAltitudeNotSet);
    EXPECT_EQ(none.orthogonalHeight, 7);
    EXPECT_EQ(none.surveyZ, 0);
}

TEST(SurveyPoint, AMeshMovesAsPythonComputesItFromTheFormulas)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is needed";
    struct Case
    {
        double altitude;
        double lowest; // the lowest level point afterwards
    } cases[] = {{312.0, 0.5}, {kAltitudeNotSet, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.altitude);
        // For 312 this gives 312 - 2.5 + 0.5 = 310, so heights shift by 310 - 312 = -2 and the
        // lowest level point goes from 2.5 to 0.5.
        const double offsetZ = c.altitude == kAltitudeNotSet ? 0.0 : c.altitude - 2.5 + c.lowest;
        MeshGeometry mesh;
        // Coordinates count from 1: the entry at index 0 is a filler, and the last vertex repeats
        // the first to close the outline.
        mesh.coords = {{}, {0, 0, 2.5}, {30, 0, 3.0}, {30, 20, 4.0}, {0, 20, 2.75}, {0, 0, 2.5}};
        mesh.levelPoints = {{10, 5, 2.5}, {20, 15, 3.5}};
        // The copy is moved; the original stays as input for the Python side.
        MeshGeometry moved = mesh;
        // (15, 10) is the middle of the 30 by 20 outline. All the other values are non-zero and
        // differ, so swapped arguments or a wrong sign change the result.
        const double cx = 15, cy = 10, b = 0.2, ox = 1.5, oy = -2.5, mx = 740000.25, my = 1040000.5, ma = -0.35;
        MoveMesh(moved, cx, cy, b, ox, oy, offsetZ, mx, my, ma, c.altitude);

        std::ostringstream args;
        // Seventeen significant digits carry a double through text without loss; the default of
        // six would ruin coordinates around a million.
        args.precision(17);
        args << cx << " " << cy << " " << b << " " << ox << " " << oy << " " << mx << " " << my << " " << ma;
        std::ostringstream points;
        points.precision(17);
        for (size_t i = 1; i < mesh.coords.size(); ++i)
            points << mesh.coords[i].x << " " << mesh.coords[i].y << "\n";
        for (const MeshPoint& p : mesh.levelPoints)
            points << p.x << " " << p.y << "\n";
        // Rotation by t: a = d = cos t, b = sin t, c = -sin t; L undoes the
        // bounds frame, P rotates by the map angle after the translation.
        const kvtest::ProcessResult py =
            kvtest::Run({"python3", "-c",
                         "import sys, math\n"
                         "cx,cy,b,ox,oy,mx,my,ma=map(float,sys.argv[1].split())\n"
                         "for line in sys.stdin:\n"
                         "  x,y=map(float,line.split())\n"
                         "  x,y=x-cx,y-cy\n"
                         "  x,y=x*math.cos(-b)-y*math.sin(-b), x*math.sin(-b)+y*math.cos(-b)\n"
                         "  x,y=x+ox+mx,y+oy+my\n"
                         "  x,y=x*math.cos(ma)-y*math.sin(ma), x*math.sin(ma)+y*math.cos(ma)\n"
                         "  print('%.6f %.6f' % (x,y))\n",
                         args.str()},
                        points.str());
        ASSERT_EQ(py.exitCode, 0) << py.err;
        std::istringstream expected(py.out);
        // Must follow the order in which the points were printed, outline first without the filler
        // and then level points, because the results are read back one by one.
        std::vector<MeshPoint> all(moved.coords.begin() + 1, moved.coords.end());
        all.insert(all.end(), moved.levelPoints.begin(), moved.levelPoints.end());
        for (const MeshPoint& p : all) {
            // If Python printed too few lines, x and y stay 0 and the comparison fails, as the
            // moved points lie hundreds of thousands away.
            double x = 0, y = 0;
            expected >> x >> y;
            // Wide enough for the script's rounding to six decimals.
            EXPECT_NEAR(p.x, x, 1e-5);
            EXPECT_NEAR(p.y, y, 1e-5);
        }
        const double shift = c.altitude == kAltitudeNotSet ? 0.0 : offsetZ - c.altitude;
        // With the altitude, 4.0 becomes 2.0; without it the shift is 0 and the height stays.
        EXPECT_DOUBLE_EQ(moved.coords[3].z, 4.0 + shift);
        EXPECT_DOUBLE_EQ(moved.levelPoints[0].z, 2.5 + shift);
        if (c.altitude != kAltitudeNotSet)
            EXPECT_DOUBLE_EQ(moved.level, 0.5); // lowest level point at 0.5
        else
            EXPECT_EQ(moved.level, 0.0); // heights unchanged, the lowest is 2.5
    }
}
