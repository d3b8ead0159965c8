/*
 * Checks that version records print, compare and serialize consistently, and that the accessors
 * for the build's own version agree with each other. V builds records with chosen numbers and
 * date, which the comparison and full-date tests pass to operator>, ToString and ToJson. The build
 * test pins the real version to literals and then compares its plain, standalone, wide and JSON
 * forms, so a new version or date means changing those literals too.
 */
#include "Foundation/Version.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstring>

namespace {

KVVersion V(int major, int minor, int build, const char* date = "")
{
    KVVersion v;
    v.major = major;
    v.minor = minor;
    v.build = build;
    // The copy stops one byte short of the field, so the last byte keeps the value it had after
    // default construction.
    std::strncpy(v.assembly_date, date, sizeof(v.assembly_date) - 1);
    return v;
}

TEST(Version, DefaultRecordPrintsZerosAndHasNoDateInJson)
{
    KVVersion v;
    EXPECT_EQ(v.ToString(), "0.0.0");
    Json::Value json(Json::objectValue);
    // A member set beforehand shows that ToJson adds to the object instead of replacing its
    // content.
    json["other"] = "kept";
    v.ToJson(json);
    EXPECT_EQ(json["major"].asInt(), 0);
    EXPECT_FALSE(json.isMember("assembly_date"));
    EXPECT_EQ(json["other"].asString(), "kept");
}

TEST(Version, Comparison)
{
    struct Case
    {
        KVVersion a, b;
        bool greater;
    };
    // Parts compare as numbers, major first: 2.10.0 beats 2.9.99, though "10" sorts before "9" as
    // text. The date has no say, so equal numbers with different dates are not greater either way
    // round.
    const Case cases[] = {
        {V(2, 6, 0), V(2, 6, 0), false},
        {V(2, 10, 0), V(2, 9, 99), true},
        {V(3, 0, 0), V(2, 99, 99), true},
        {V(2, 99, 99), V(3, 0, 0), false},
        {V(2, 6, 1), V(2, 6, 0), true},
        {V(2, 6, 0, "01.01.2020"), V(2, 6, 0, "02.02.2030"), false},
        {V(2, 6, 0, "02.02.2030"), V(2, 6, 0, "01.01.2020"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a > c.b, c.greater) << c.a.ToString() << " > " << c.b.ToString();
}

TEST(Version, BuildValues)
{
    EXPECT_EQ(Version::GetVersion().ToString(), "2.6.5255 28.05.2025");
    EXPECT_EQ(Version::GetVersionStandalone().ToString(), "2.6.0 28.05.2025");
    EXPECT_EQ(std::wstring(Version::GetVersionW()), L"2.6.5255");
    EXPECT_EQ(V(-1, 2, 3).ToString(), "-1.2.3");

    // The forms of the one version agree with each other.
    const KVVersion v = Version::GetVersion();
    const KVVersion standalone = Version::GetVersionStandalone();
    const std::string numbers = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build);
    EXPECT_EQ(v.ToString(), numbers + " " + v.assembly_date);
    const std::wstring wide = Version::GetVersionW();
    // Narrowing character by character loses nothing here, as the expected text holds only digits
    // and dots.
    EXPECT_EQ(std::string(wide.begin(), wide.end()), numbers);
    EXPECT_EQ(standalone.major, v.major);
    EXPECT_EQ(standalone.minor, v.minor);
    EXPECT_EQ(standalone.build, 0);
    EXPECT_STREQ(standalone.assembly_date, v.assembly_date);
    EXPECT_TRUE(v > standalone);
    EXPECT_FALSE(standalone > v);

    Json::Value json;
    v.ToJson(json);
    EXPECT_EQ(json["major"].asInt(), v.major);
    EXPECT_EQ(json["minor"].asInt(), v.minor);
    EXPECT_EQ(json["build"].asInt(), 5255);
    EXPECT_EQ(json["assembly_date"].asString(), "28.05.2025");

    const std::string rev = Version::GetRevision();
    EXPECT_EQ(rev.size(), 40u);
    EXPECT_EQ(rev.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(std::wstring(Version::GetRevisionW()), std::wstring(rev.begin(), rev.end()));
    EXPECT_EQ(std::string(KVLibraryVersionText()), v.ToString() + " revision " + rev);

    // Built from a checkout, the revision is a commit of it.
    const std::string folder = KORVEL_SOURCE_DIR;
    // git answers with a failure when the folder is no repository or lacks the object, as in a
    // shallow clone; nothing is then asserted.
    if (rev != std::string(40, '0') && kvtest::HaveProgram("git")) {
        const kvtest::ProcessResult type = kvtest::Run({"git", "-C", folder, "cat-file", "-t", rev});
        if (type.exitCode == 0) {
            EXPECT_EQ(kvtest::TrimNewlines(type.out), "commit");
        }
    }
}

// A date that fills the whole field prints without a terminating zero.
TEST(Version, FullLengthDateStaysInsideItsField)
{
    KVVersion v = V(1, 2, 3);
    // This overwrites the terminator as well, so printing must stop at the field's size rather
    // than search for a zero.
    std::memset(v.assembly_date, 'd', sizeof v.assembly_date);
    EXPECT_EQ(v.ToString(), "1.2.3 " + std::string(sizeof v.assembly_date, 'd'));
    Json::Value json;
    v.ToJson(json);
    EXPECT_EQ(json["assembly_date"].asString(), std::string(sizeof v.assembly_date, 'd'));
}

} // namespace
