// Cities on the attribute routes: host attributes of host versions 21 to 25,
// an unsupported kind at later versions.
#include "ApiFixture.h"
#include "host/api/Cities.h"

namespace ctl = kvhost::control;

namespace {

class CityRoutes : public apitest::ApiFixture
{
protected:
    // The supported kinds are fixed when the server starts: start it again
    // at the wanted host version.
    void StartAt(int32_t version)
    {
        addon.reset();
        ctl::Settings s;
        s.hostVersion = version;
        ASSERT_TRUE(ctl::SetSettings(s));
        StartAddon();
    }
    Json::Value Get(const std::string& path, int want = 200)
    {
        const auto [status, body] = Curl("GET", path);
        EXPECT_EQ(status, want) << path << " " << body;
        return body.empty() || body[0] != '{' ? Json::Value() : kvtest::ParseJson(body);
    }
    static int32_t SetCityFields(const Json::Value& fields)
    {
        return kvhost::CallUndoableCommand(u"City", [&] {
            kvhost::Attribute city;
            if (int32_t rc = kvhost::GetAttribute(kvhost::AttributeKind_City, 1, city))
                return rc;
            city.fields = fields;
            return kvhost::ModifyAttribute(city);
        });
    }
};

} // namespace

TEST_F(CityRoutes, ReadAndListedAtHostVersions21To25)
{
    for (int32_t version : {21, 25}) {
        StartAt(version);
        const Json::Value list = Get("attribute/city");
        ASSERT_TRUE(list["attributes"].isObject()) << version << list;
        EXPECT_EQ(list["attributes"]["1"]["name"].asString(), "Prague") << version;
        EXPECT_EQ(Get("attribute/city?array=1")["attributes"][0]["id"].asInt(), 1) << version;

        const Json::Value city = Get("attribute/city/1?details=1");
        EXPECT_EQ(city["header"]["name"].asString(), "Prague") << version;
        EXPECT_EQ(city["header"]["guid"].asString(), "5C1E7A2B-3D4F-4A6B-8C9D-0E1F2A3B4C5D");
        EXPECT_FALSE(city["header"].isMember("flags")); // no flag map for cities
        EXPECT_DOUBLE_EQ(city["details"]["latitude"].asDouble(), 3005 / 60.0) << version;
        EXPECT_DOUBLE_EQ(city["details"]["longitude"].asDouble(), 865 / 60.0) << version;
        EXPECT_TRUE(city["details"]["timezone_offset"].isInt());
        EXPECT_EQ(city["details"]["timezone_offset"].asInt(), 60) << version;

        // Without details the header keys sit in the answer itself, with user data in "header".
        EXPECT_EQ(Get("attribute/city/1")["name"].asString(), "Prague");
        EXPECT_EQ(Get("attribute/city/1?user_data=1")["header"]["name"].asString(), "Prague");
    }
}

TEST_F(CityRoutes, NotSupportedFromHostVersion26)
{
    for (int32_t version : {26, 28}) {
        StartAt(version);
        const auto [status, body] = Curl("GET", "attribute/city/1?details=1");
        EXPECT_EQ(status, 400) << version;
        EXPECT_NE(body.find("city is not supported attribute type"), std::string::npos) << body;
    }
}

TEST_F(CityRoutes, SignedValuesAndBrokenRecords)
{
    StartAt(23);
    ASSERT_EQ(SetCityFields(kvtest::ParseJson(R"({"latitude": -2000, "longitude": -4377, "timezone_offset": -300})")),
              0);
    const Json::Value south = Get("attribute/city/1?details=1");
    EXPECT_DOUBLE_EQ(south["details"]["latitude"].asDouble(), -2000 / 60.0);
    EXPECT_DOUBLE_EQ(south["details"]["longitude"].asDouble(), -4377 / 60.0);
    EXPECT_EQ(south["details"]["timezone_offset"].asInt(), -300);

    // A record the host cannot read as a city fails the read, not the process.
    ASSERT_EQ(SetCityFields(kvtest::ParseJson(R"({"latitude": 40000})")), 0);
    const Json::Value broken = Get("attribute/city/1?details=1", 500);
    EXPECT_EQ(broken["error"].asInt(), kvhost::APIERR_BADPARS);
    EXPECT_EQ(broken["error_message"].asString(), "Failed to gather all attributes");
}

TEST_F(CityRoutes, UpdatesChangeTheHeaderAndUserDataOnly)
{
    StartAt(25);
    const size_t steps = ctl::UndoSteps().size();
    const auto [renamed, renamedBody] = Curl("POST", "attribute/city/1", R"({"header":{"name":"Praha"}})");
    ASSERT_EQ(renamed, 200) << renamedBody;
    ASSERT_EQ(ctl::UndoSteps().size(), steps + 1);
    EXPECT_EQ(ctl::UndoSteps().back(), u"Update attribute");
    const Json::Value city = Get("attribute/city/1?details=1");
    EXPECT_EQ(city["header"]["name"].asString(), "Praha");
    EXPECT_EQ(city["details"]["timezone_offset"].asInt(), 60); // the place stays

    const auto [details, detailsBody] = Curl("POST", "attribute/city/1", R"({"details":{"timezone_offset":0}})");
    EXPECT_EQ(details, 500);
    EXPECT_EQ(kvtest::ParseJson(detailsBody)["error"].asInt(), -2);
    EXPECT_EQ(Get("attribute/city/1?details=1")["details"]["timezone_offset"].asInt(), 60);

    const auto [data, dataBody] =
        Curl("POST", "attribute/city/1", R"({"user_data":{"properties":{"unique":{"c":"1"}}}})");
    ASSERT_EQ(data, 200) << dataBody;
    const std::string userData = Get("attribute/city/1?user_data=1")["user_data"].toStyledString();
    EXPECT_NE(userData.find("\"c\""), std::string::npos) << userData;

    ASSERT_EQ(ctl::Undo(), 0);
    ASSERT_EQ(ctl::Undo(), 0);
    EXPECT_EQ(Get("attribute/city/1")["name"].asString(), "Prague");
}
