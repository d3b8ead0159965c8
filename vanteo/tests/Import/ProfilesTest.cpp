// Profiles: the profile image from the drawing, stretch zones, reuse.
#include "Catalogue/CatalogueRecords.h"
#include "Import/ACAttributeCreator.h"
#include "ImportTestSupport.h"
#include "host/api/ProfileImage.h"

using namespace importtest;
using vanteo::ACAttributeCreator;

namespace {

// Builds small profile drawings in memory, has CreateProfile turn them into host attributes, and
// reads the stored image back as JSON to check it point by point. The creator takes host material
// numbers from materialIndices, which must be filled before the call, and records the new
// attribute in profileIndices under the index the profile has in the catalogue. The host's
// attribute store is the state that counts: it decides whether a profile is reused, and the tests
// ask it how many exist.
class Profiles : public ImportTest
{
protected:
    ACAttributeCreator creator;

    // The path goes in before the line, so the hatch is the first thing drawn and the line the
    // second; HostExceptionCreatesNothing relies on that order. The index 4 is the key under which
    // tests find the result in profileIndices.
    static ProfileStruct Profile(const std::vector<std::vector<TACPathSegment>>& subPaths,
                                 std::map<std::string, std::string> pathAttributes = {})
    {
        ProfileStruct p;
        p.name = "Beam 20";
        p.index = 4;
        p.drawing = new CACDocument(L"VectorImage");
        CACPath* path = MakePath(*p.drawing, subPaths);
        path->attributes = std::move(pathAttributes);
        p.drawing->topElements.push_back(path);
        auto* line = new CACLine(p.drawing);
        line->endX = 2;
        line->attributes["ACpattern"] = "3";
        line->attributes["ACdrawIndex"] = "65537"; // low 16 bits: 1
        p.drawing->topElements.push_back(line);
        return p;
    }
    // Uses EXPECT because the fatal form cannot return from a function with a result.
    static Json::Value Image(int32_t index)
    {
        kvhost::Attribute a;
        EXPECT_EQ(kvhost::GetAttribute(kvhost::AttributeKind_Profile, index, a), 0);
        return a.fields["image"];
    }
};

using S = TACPathSegment;

TEST_F(Profiles, ClosedRectangleGivesFiveCoordinatesAndTheLine)
{
    ProfileStruct p = Profile(
        {{Seg(S::kMove, 0, 0), Seg(S::kLine, 1, 0), Seg(S::kLine, 1, 1), Seg(S::kLine, 0, 1), Seg(S::kClose, 0, 0)}},
        {{"ACedgePen", "1 2 3"}, {"ACedgeMaterial", "9"}});
    // Catalogue material 9 stands for host material 21, so the path's ACedgeMaterial "9" must come
    // out as 21 on the first edge.
    creator.materialIndices[9] = 21;
    std::wstring name;
    ASSERT_EQ(creator.CreateProfile(p, name, 0), 0);
    const Json::Value image = Image(creator.profileIndices.at(4));
    const Json::Value& h = image["hatches"][0];
    // Entry 0 is a placeholder and the four corners follow it. The close lies on the start point
    // and adds no entry, so the polygon ends at index 4.
    ASSERT_EQ(h["coords"].size(), 5u);
    EXPECT_EQ(h["coords"][0][0].asDouble(), 0.0); // closed: the placeholder stays
    EXPECT_EQ(h["sub_polygon_ends"], Json::Value([] {
                  Json::Value v(Json::arrayValue);
                  v.append(0);
                  v.append(4);
                  return v;
              }()));
    // Pens are handed out from entry 1 on: "1 2 3" covers entries 1 to 3, while the placeholder
    // and the fourth edge get 0.
    EXPECT_EQ(h["edges"][0]["pen"].asInt(), 0);
    EXPECT_EQ(h["edges"][1]["pen"].asInt(), 1);
    EXPECT_EQ(h["edges"][3]["pen"].asInt(), 3);
    EXPECT_EQ(h["edges"][4]["pen"].asInt(), 0);
    EXPECT_EQ(h["edges"][1]["material"].asInt(), 21);
    // 12 is 8 + 4. The 4 appears on the edge that was given a material; the next edge has none and
    // shows 8 alone.
    EXPECT_EQ(h["edges"][1]["flags"].asInt(), 12);
    EXPECT_EQ(h["edges"][2]["flags"].asInt(), 8);
    EXPECT_EQ(h["edges"][0]["flags"].asInt(), 0);
    EXPECT_TRUE(h["arcs"].isNull());
    EXPECT_EQ(h["item"]["first"].asInt(), 3);
    const Json::Value& l = image["lines"][0];
    EXPECT_EQ(l["pattern"].asInt(), 3);
    EXPECT_EQ(l["draw_index"].asInt(), 1);
    EXPECT_FALSE(image.isMember("stretch"));

    // The same drawing again: reused, 0, no copy.
    ACAttributeCreator again;
    ProfileStruct same = Profile(
        {{Seg(S::kMove, 0, 0), Seg(S::kLine, 1, 0), Seg(S::kLine, 1, 1), Seg(S::kLine, 0, 1), Seg(S::kClose, 0, 0)}},
        {{"ACedgePen", "1 2 3"}, {"ACedgeMaterial", "9"}});
    // The new creator knows nothing of the first one, so the mapping is set again to resolve the
    // edge to the same material. The match must then be found in the host.
    again.materialIndices[9] = 21;
    EXPECT_EQ(again.CreateProfile(same, name, 0), 0);
    EXPECT_EQ(name, L"Beam 20");
    int32_t count = 0;
    kvhost::GetAttributeCount(kvhost::AttributeKind_Profile, count);
    EXPECT_EQ(count, 1);
}

TEST_F(Profiles, CloseElsewhereOpenPathAndStretchZones)
{
    // The close's point is neither the start nor the last point.
    ProfileStruct p = Profile({{Seg(S::kMove, 0, 0), Seg(S::kLine, 2, 0), Seg(S::kLine, 2, 2), Seg(S::kClose, 5, 5)}});
    // X has both limits and gives a horizontal zone. Y has only its minimum, so no vertical zone
    // is expected.
    p.drawingAttributes = {{"stretchMinX", "0.1"}, {"stretchMaxX", "0.4"}, {"stretchMinY", "0.2"}};
    std::wstring name;
    ASSERT_EQ(creator.CreateProfile(p, name, 0), 0);
    Json::Value image = Image(creator.profileIndices.at(4));
    const Json::Value& h = image["hatches"][0];
    ASSERT_EQ(h["coords"].size(), 5u);
    // Here the close does add an entry: three points plus a closing one end at index 4, whose x is
    // 0 like the start, not the 5 of the close.
    EXPECT_EQ(h["sub_polygon_ends"][1].asInt(), 4);
    EXPECT_EQ(h["coords"][4][0].asDouble(), 0.0);
    EXPECT_DOUBLE_EQ(image["stretch"]["horizontal"][1].asDouble(), 0.4);
    EXPECT_FALSE(image["stretch"].isMember("vertical"));

    // Without a close the placeholder's x is -1.
    ProfileStruct open = Profile({{Seg(S::kMove, 0, 0), Seg(S::kLine, 2, 0), Seg(S::kArc, 2, 2, 1.5)}});
    // Both profiles have index 4, so a new name keeps them apart in the host, and the result is
    // looked up by that name.
    open.name = "Open";
    ASSERT_EQ(creator.CreateProfile(open, name, 0), 0);
    kvhost::Attribute a;
    int32_t index = 0;
    ASSERT_EQ(kvhost::SearchAttribute(kvhost::AttributeKind_Profile, u"Open", index), 0);
    image = Image(index);
    EXPECT_EQ(image["hatches"][0]["coords"][0][0].asDouble(), -1.0);
    // Entry 3 is the last point of the open path and carries 2 in addition to 8.
    EXPECT_EQ(image["hatches"][0]["edges"][3]["flags"].asInt(), 8 + 2);
    EXPECT_EQ(image["hatches"][0]["arcs"].size(), 4u);
}

TEST_F(Profiles, HostExceptionCreatesNothing)
{
    ProfileStruct p = Profile({{Seg(S::kMove, 0, 0), Seg(S::kLine, 1, 0), Seg(S::kClose, 0, 0)}});
    // Call 1 is the hatch, so the failure hits a half-built image.
    kvhost::control::FailProfileImageCall(2); // the line after the hatch
    std::wstring name;
    EXPECT_EQ(creator.CreateProfile(p, name, 0), kvhost::APIERR_BADPARS);
    // Reached even if the check above fails, because EXPECT does not leave the test.
    kvhost::control::FailProfileImageCall(0);
    int32_t count = 0;
    kvhost::GetAttributeCount(kvhost::AttributeKind_Profile, count);
    EXPECT_EQ(count, 0);
}

} // namespace
