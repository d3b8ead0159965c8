#include "Utils/JsonUtils.h"

#include "support/Json.h"
#include "support/Locale.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using kvtest::CommaLocale;

using kvtest::ParseJson;

// The object {"m": <member>}.
Json::Value Holder(const std::string& member) { return ParseJson("{\"m\": " + member + "}"); }

TEST(JsonHelpers, GetMemberBoolValue)
{
    struct
    {
        const char* member;
        bool def;
        bool expected;
    } cases[] = {
        {"true", false, true},       {"false", true, false},  {"null", true, false},      {"0.0", true, false},
        {"0", true, false},          {"-3", false, true},     {"0.5", false, true},       {"\"true\"", false, true},
        {"\"on\"", false, true},     {"\"1\"", false, true},  {"\"false\"", true, false}, {"\"off\"", true, false},
        {"\"0\"", true, false},      {"\"yes\"", true, true}, {"\"yes\"", false, false},  {"\"TRUE\"", false, false},
        {"\" true\"", false, false}, {"\"\"", true, true},    {"[true]", false, false},   {"{}", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_EQ(JsonUtils::GetMemberBoolValue(Holder(c.member), "m", c.def), c.expected);
    }
    EXPECT_TRUE(JsonUtils::GetMemberBoolValue(Holder("false"), "other", true));
    EXPECT_TRUE(JsonUtils::GetMemberBoolValue(ParseJson("[1,2]"), "m", true));
    EXPECT_TRUE(JsonUtils::GetMemberBoolValue(Json::Value(), "m", true));
    EXPECT_TRUE(JsonUtils::GetMemberBoolValue(Json::Value("text"), "m", true));
}

TEST(JsonHelpers, GetMemberIntValue)
{
    struct
    {
        const char* member;
        int expected;
    } cases[] = {
        {"\"  -7 \"", -7},
        {"3.9", 3},
        {"-3.9", -3},
        {"\"abc\"", 99},
        {"true", 1},
        {"false", 0},
        {"null", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 99},
        {"1e300", 99},
        {"\"12abc\"", 12},
        {"\"+5\"", 5},
        {"\"\\t\\n42\"", 42},
        {"\"2147483648\"", 99},
        {"\"-2147483649\"", 99},
        {"\"99999999999999999999\"", 99},
        {"\"\"", 99},
        {"\"-\"", 99},
        {"\"0x10\"", 0},
        {"[1]", 99},
        {"{\"a\":1}", 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_EQ(JsonUtils::GetMemberIntValue(Holder(c.member), "m", 99), c.expected);
    }
    EXPECT_EQ(JsonUtils::GetMemberIntValue(Holder("1"), "missing", 99), 99);
    EXPECT_EQ(JsonUtils::GetMemberIntValue(ParseJson("[1]"), "m", 99), 99);
}

TEST(JsonHelpers, GetMemberDoubleValue)
{
    struct
    {
        const char* member;
        double expected;
    } cases[] = {
        {"\"2,25\"", 2.25},  {"\"1.234,5\"", 1.234},
        {"\"1,5\"", 1.5},    {"\" -0.5e1xyz\"", -5.0},
        {"1.25", 1.25},      {"-4", -4.0},
        {"true", 1.0},       {"false", 0.0},
        {"null", 0.0},       {"18446744073709551615", 18446744073709551615.0},
        {"\"abc\"", 99.0},   {"\"\"", 99.0},
        {"\"1e999\"", 99.0}, {"[1.5]", 99.0},
        {"{}", 99.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_DOUBLE_EQ(JsonUtils::GetMemberDoubleValue(Holder(c.member), "m", 99.0), c.expected);
    }
    EXPECT_EQ(JsonUtils::GetMemberDoubleValue(Holder("1"), "missing", 99.0), 99.0);
    EXPECT_EQ(JsonUtils::GetMemberDoubleValue(Json::Value(3), "m", 99.0), 99.0);
}

TEST(JsonHelpers, MemberTextsAreReadInTheCLocale)
{
    CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no locale with a decimal comma could be had";
    EXPECT_EQ(JsonUtils::GetMemberDoubleValue(Holder("\"2.5\""), "m", 99.0), 2.5);
    EXPECT_EQ(JsonUtils::GetMemberDoubleValue(Holder("\"2,5\""), "m", 99.0), 2.5);
    EXPECT_EQ(JsonUtils::GetMemberIntValue(Holder("\" 12\""), "m", 99), 12);
}

TEST(JsonHelpers, ReadMember)
{
    const Json::Value obj = ParseJson(R"({"i": 7, "d": 2.5, "b": true, "n": null, "r": 3.9, "s": "text"})");
    int i = 42;
    double d = 4.2;
    bool b = false;

    JsonUtils::ReadMember(obj, "missing", i);
    JsonUtils::ReadMember(obj, "missing", d);
    JsonUtils::ReadMember(obj, "missing", b);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(d, 4.2);
    EXPECT_FALSE(b);

    JsonUtils::ReadMember(obj, "i", i);
    JsonUtils::ReadMember(obj, "d", d);
    JsonUtils::ReadMember(obj, "b", b);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(d, 2.5);
    EXPECT_TRUE(b);

    JsonUtils::ReadMember(obj, "r", i);
    EXPECT_EQ(i, 3);

    JsonUtils::ReadMember(obj, "n", i);
    JsonUtils::ReadMember(obj, "n", d);
    JsonUtils::ReadMember(obj, "n", b);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(d, 0.0);
    EXPECT_FALSE(b);

    // The JSON library's conversion error comes through for a text.
    EXPECT_THROW(JsonUtils::ReadMember(obj, "s", i), Json::Exception);
    EXPECT_THROW(JsonUtils::ReadMember(obj, "s", d), Json::Exception);
}

TEST(JsonHelpers, PointsAndVectors)
{
    Point3DKV p = JsonUtils::ReadVector3D(ParseJson(R"({"dx": 1})"));
    EXPECT_EQ(p.x, 1.0);
    EXPECT_EQ(p.y, 0.0);
    EXPECT_EQ(p.z, 0.0);

    p = JsonUtils::ReadPoint3D(ParseJson(R"({"x": 1.5, "y": -2, "z": 1e3, "dx": 9})"));
    EXPECT_EQ(p.x, 1.5);
    EXPECT_EQ(p.y, -2.0);
    EXPECT_EQ(p.z, 1000.0);

    p = JsonUtils::ReadPoint3D(Json::Value(Json::objectValue));
    EXPECT_EQ(p.x, 0.0);
    EXPECT_THROW(JsonUtils::ReadPoint3D(ParseJson(R"({"x": "one"})")), Json::Exception);

    Json::Value out(Json::objectValue);
    out["keep"] = "me";
    JsonUtils::DumpPoint3D({0.1, -2.0, 3.0}, out);
    JsonUtils::DumpVector3D({4.0, 5.0, -6.5}, out);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    EXPECT_EQ(Json::writeString(writer, out),
              R"({"dx":4.0,"dy":5.0,"dz":-6.5,"keep":"me","x":0.10000000000000001,"y":-2.0,"z":3.0})");

    // What is written reads back unchanged.
    Point3DKV back = JsonUtils::ReadPoint3D(ParseJson(Json::writeString(writer, out)));
    EXPECT_EQ(back.x, 0.1);
    Point3DKV vec = JsonUtils::ReadVector3D(out);
    EXPECT_EQ(vec.z, -6.5);
}

} // namespace
