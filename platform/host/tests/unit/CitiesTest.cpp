// Cities: an attribute kind of host versions 21 to 25 only, kept by the
// project file at every version.
#include "HostTestSupport.h"

#include "host/api/Cities.h"
#include "host/api/Drawing.h"
#include "support/Json.h"

using namespace kvhost;
using namespace kvhosttest;
namespace ctl = kvhost::control;

namespace {

// Every test starts with the sample project open; it holds a single city, Prague, at index 1, and
// the expected values below come from it.
class Cities : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        std::string error;
        ASSERT_EQ(ctl::OpenProject(Sample(), error), NoError) << error;
    }
    // Starts from the current settings, so only the version changes. ASSERT needs a function that
    // returns void, and on failure it leaves this helper but not the test that called it.
    static void UseVersion(int32_t version)
    {
        ctl::Settings s = ctl::GetSettings();
        s.hostVersion = version;
        ASSERT_TRUE(ctl::SetSettings(s));
    }
    // Changes the sample's city fields inside one undoable command.
    static int32_t SetFields(const Json::Value& fields)
    {
        // The change has to run inside an undoable command; a failed read is returned from the
        // lambda as the command's own result.
        return CallUndoableCommand(u"City", [&] {
            Attribute city;
            if (int32_t rc = GetAttribute(AttributeKind_City, 1, city))
                return rc;
            // Replaces the whole set of fields, so a key that is not given is gone and does not
            // keep its earlier value.
            city.fields = fields;
            return ModifyAttribute(city);
        });
    }
};

} // namespace

TEST_F(Cities, OfferedFromVersion21To25Only)
{
    struct Row
    {
        int32_t version;
        bool offered;
    };
    // 21 is the lowest version that offers cities, while 25 and 26 stand on either side of the
    // upper end.
    for (const Row row : {Row{21, true}, Row{23, true}, Row{25, true}, Row{26, false}, Row{28, false}}) {
        UseVersion(row.version);
        EXPECT_EQ(CitiesOffered(), row.offered) << row.version;
        std::vector<int32_t> indices;
        City city;
        int visited = 0;
        if (row.offered) {
            ASSERT_EQ(GetAttributeIndices(AttributeKind_City, indices), NoError) << row.version;
            EXPECT_EQ(indices, std::vector<int32_t>{1});
            ASSERT_EQ(GetCity(1, city), NoError);
            EXPECT_EQ(city.latitude, 3005);
            EXPECT_EQ(city.longitude, 865);
            EXPECT_EQ(city.timezoneOffset, 60);
            // The counter proves that the callback ran exactly once; without it, a callback that
            // never ran would pass unnoticed.
            EXPECT_EQ(EnumerateAttributes(AttributeKind_City,
                                          [&](const Attribute& a) {
                                              ++visited;
                                              EXPECT_EQ(a.header.name, u"Prague");
                                          }),
                      NoError);
            EXPECT_EQ(visited, 1);
        } else {
            // At a version without cities the kind itself is refused with APIERR_BADID, rather
            // than answered with success and an empty list, and the callback is not run.
            EXPECT_EQ(GetAttributeIndices(AttributeKind_City, indices), APIERR_BADID) << row.version;
            EXPECT_EQ(GetCity(1, city), APIERR_BADID);
            EXPECT_EQ(EnumerateAttributes(AttributeKind_City, [&](const Attribute&) { ++visited; }), APIERR_BADID);
            EXPECT_EQ(visited, 0);
        }
    }
}

TEST_F(Cities, FieldsAreSignedSixteenBitNumbers)
{
    // Any version from 21 to 25 would do: GetCity refuses the kind at the others.
    UseVersion(25);
    struct Row
    {
        const char* fields;
        int32_t code;
        City city;
    };
    // The rows take both ends of the 16-bit range, -32768 and 32767, and one step beyond each. A
    // field that is absent reads as 0, while a number given as text or with a fraction is refused.
    const Row rows[] = {
        {R"({"latitude": -2000, "longitude": -32768, "timezone_offset": -300})", NoError, {-2000, -32768, -300}},
        {R"({"latitude": 32767})", NoError, {32767, 0, 0}},
        {R"({})", NoError, {0, 0, 0}},
        {R"({"latitude": 32768})", APIERR_BADPARS, {}},
        {R"({"longitude": -32769})", APIERR_BADPARS, {}},
        {R"({"timezone_offset": "60"})", APIERR_BADPARS, {}},
        {R"({"latitude": 1.5})", APIERR_BADPARS, {}},
    };
    for (const Row& row : rows) {
        // Storing succeeds even for the bad rows: the values are judged only when GetCity reads
        // them.
        ASSERT_EQ(SetFields(kvtest::ParseJson(row.fields)), NoError) << row.fields;
        // The start values 1, 2 and 3 show what was written. For {"latitude": 32767} the 2 and 3
        // must turn into 0, while a refused row must leave the latitude at 1.
        City city{1, 2, 3};
        EXPECT_EQ(GetCity(1, city), row.code) << row.fields;
        if (row.code == NoError) {
            EXPECT_EQ(city.latitude, row.city.latitude) << row.fields;
            EXPECT_EQ(city.longitude, row.city.longitude) << row.fields;
            EXPECT_EQ(city.timezoneOffset, row.city.timezoneOffset) << row.fields;
        } else {
            EXPECT_EQ(city.latitude, 1) << "untouched on failure";
        }
    }
}

TEST_F(Cities, TheProjectFileKeepsThemAtEveryVersion)
{
    // Saving and opening both happen at a version that does not offer cities, which is where they
    // could get lost.
    UseVersion(28);
    const std::string saved = root_ / "saved.json";
    std::string error;
    ASSERT_EQ(ctl::SaveProject(saved, error), NoError) << error;
    // Opening the saved file replaces the project in memory, so the checks below see what the file
    // held.
    ASSERT_EQ(ctl::OpenProject(saved, error), NoError) << error;
    int cities = 0;
    // Looks at the project as JSON because at version 28 the attribute calls refuse the city kind.
    const Json::Value project = ctl::ProjectAsJson();
    for (const Json::Value& a : project["attributes"])
        if (a["kind"].asString() == "city") {
            ++cities;
            EXPECT_EQ(a["name"].asString(), "Prague");
            EXPECT_EQ(a["fields"]["timezone_offset"].asInt(), 60);
        }
    EXPECT_EQ(cities, 1);
    // Going back to an older version without opening the project again must bring the same city
    // into view.
    UseVersion(21);
    City city;
    ASSERT_EQ(GetCity(1, city), NoError);
    EXPECT_EQ(city.longitude, 865);
}
