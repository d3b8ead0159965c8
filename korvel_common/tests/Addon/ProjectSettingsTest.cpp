#include "UserData/ProjectSettings.h"

#include "Foundation/KVException.h"
#include "Utils/CUtils.h"
#include "support/Json.h"
#include "support/Locale.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

namespace {

using kvtest::ParseJson;
using kvtest::ThrownText;

// A store that counts what the base asks of it.
class CountingStore : public ProjectSettingsImpl
{
public:
    static int loads;
    static int modifications;
    void LoadProperties() override
    {
        ++loads;
        loaded_ = true;
    }
    void SetModified() override
    {
        ++modifications;
        modified_ = true;
    }
    bool GetProjectOffset(Point3DKV& offset) override
    {
        offset = {1, 2, 3};
        return true;
    }
    void InvalidateProperties() override { loaded_ = false; }
};
int CountingStore::loads = 0;
int CountingStore::modifications = 0;

ProjectSettingsImpl* MakeCounting() { return new CountingStore(); }
ProjectSettingsImpl* MakeNothing() { return nullptr; }

// Each test leaves the factory as it found it.
class ProjectSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous_ = ProjectSettingsImpl::GetFactory();
        CountingStore::loads = CountingStore::modifications = 0;
    }
    void TearDown() override { ProjectSettingsImpl::RegisterFactory(previous_); }

private:
    ProjectSettingsImpl::Factory previous_ = nullptr;
};

TEST_F(ProjectSettingsTest, WithoutAFactoryTheDummyStoreKeepsValuesPerHandle)
{
    ProjectSettingsImpl::RegisterFactory(nullptr);
    {
        ProjectSettings settings;
        EXPECT_EQ(ProjectSettingsImpl::GetFactory(), &CreateDefaultProjectSettings);
        EXPECT_NE(dynamic_cast<ProjectSettingsDummy*>(&*settings), nullptr);
        EXPECT_TRUE(settings->SetProperty("Name", std::wstring(L"\u017Dlut\u00E1")));
        EXPECT_EQ(settings->GetProperty("Name"), L"\u017Dlut\u00E1");
        EXPECT_EQ(settings->GetProperty("Absent"), L"");
        Point3DKV offset{9, 9, 9};
        EXPECT_TRUE(settings->GetProjectOffset(offset));
        EXPECT_EQ(offset.x, 0);
        EXPECT_EQ(offset.z, 0);
    }
    ProjectSettings second;
    EXPECT_EQ(second->GetProperty("Name"), L"") << "a new handle starts empty";
}

TEST_F(ProjectSettingsTest, AFactoryWithoutStoreIsRefused)
{
    ProjectSettingsImpl::RegisterFactory(&MakeNothing);
    EXPECT_THROW(ProjectSettings settings, KVException);
}

TEST_F(ProjectSettingsTest, TypedReads)
{
    ProjectSettings settings;
    struct IntCase
    {
        const wchar_t* text;
        int value;
    } ints[] = {
        {L"42", 42},
        {L"-2147483648", -2147483647 - 1},
        {L"2147483647", 2147483647},
        {L"2147483648", -5},
        {L" 42", -5},
        {L"4.2", -5},
        {L"", -5},
        {L"+7", 7},
        {L"99999999999999999999", -5},
        {L"\u0131", -5},
        {L"4\u0132", -5},
    };
    for (const IntCase& c : ints) {
        settings->SetProperty("I", std::wstring(c.text));
        EXPECT_EQ(settings->GetPropertyAsInt("I", -5), c.value) << CUtils::WstringToStringUTF8(c.text);
    }
    EXPECT_EQ(settings->GetPropertyAsInt("Absent", -5), -5);

    kvtest::CommaLocale comma;
    struct RealCase
    {
        const wchar_t* text;
        double value;
    } reals[] = {
        {L"2.5", 2.5}, {L"1,5", 0.0}, {L"abc", -1.0}, {L"", -1.0}, {L"1e3", 1000}, {L"\u0131.5", -1.0},
    };
    for (const RealCase& c : reals) {
        settings->SetProperty("D", std::wstring(c.text));
        EXPECT_EQ(settings->GetPropertyAsDouble("D", -1.0), c.value) << CUtils::WstringToStringUTF8(c.text);
    }
}

TEST_F(ProjectSettingsTest, WritesReportChangesOnce)
{
    ProjectSettingsImpl::RegisterFactory(&MakeCounting);
    ProjectSettings settings;
    kvtest::CommaLocale comma;
    EXPECT_TRUE(settings->SetProperty("D", 1.5));
    EXPECT_EQ(settings->GetProperty("D"), L"1.50000000000000000");
    EXPECT_TRUE(settings->SetProperty("D", 1e300));
    EXPECT_EQ(settings->GetProperty("D").size(), 301u + 18u) << "stored whole";
    EXPECT_EQ(settings->GetPropertyAsDouble("D", 0), 1e300);
    EXPECT_TRUE(settings->SetProperty("I", -12));
    EXPECT_EQ(settings->GetProperty("I"), L"-12");
    EXPECT_EQ(CountingStore::modifications, 3);
    EXPECT_FALSE(settings->SetProperty("I", -12));
    EXPECT_FALSE(settings->SetProperty("I", std::wstring(L"-12")));
    EXPECT_EQ(CountingStore::modifications, 3) << "an unchanged value does not mark the store";
    EXPECT_GE(CountingStore::loads, 5) << "every access loads first";
}

TEST_F(ProjectSettingsTest, JsonExchange)
{
    ProjectSettingsImpl::RegisterFactory(&MakeCounting);
    ProjectSettings settings;
    Json::Value out(Json::arrayValue);
    settings->DumpPropertiesToJSON(out);
    EXPECT_EQ(out, Json::Value(Json::objectValue));

    settings->SetProperty("Kept", std::wstring(L"k"));
    CountingStore::modifications = 0;
    EXPECT_TRUE(settings->LoadPropertiesFromJSON(ParseJson(R"({"S": "text", "O": {"a": 1}, "A": [1], "N": 5,
        "R": 2.5, "B": true, "Z": null, "U": "\u010d"})")));
    EXPECT_EQ(CountingStore::modifications, 1);
    settings->DumpPropertiesToJSON(out);
    EXPECT_EQ(out,
              ParseJson(R"({"Kept": "k", "S": "text", "N": "5", "R": "2.5", "B": "true", "Z": "", "U": "\u010d"})"));
    EXPECT_FALSE(settings->LoadPropertiesFromJSON(ParseJson(R"({"S": "text"})")));
    EXPECT_FALSE(settings->LoadPropertiesFromJSON(Json::Value("not an object")));
    EXPECT_FALSE(settings->LoadPropertiesFromJSON(ParseJson("[1, 2]")));
    EXPECT_EQ(CountingStore::modifications, 1);

    // A name XML cannot hold would spoil the stored document: refused whole.
    EXPECT_EQ(ThrownText<KVException>(
                  [&] { settings->LoadPropertiesFromJSON(ParseJson(R"({"A": "changed", "bad name": "x"})")); }),
              "Invalid XML name: bad name");
    EXPECT_EQ(ThrownText<KVException>([&] { settings->LoadPropertiesFromJSON(ParseJson(R"({"": "x"})")); }),
              "XML Element with empty name is invalid");
    EXPECT_EQ(settings->GetProperty("A"), L"");
    EXPECT_EQ(CountingStore::modifications, 1);
}

TEST_F(ProjectSettingsTest, SettingsFromAnXmlElement)
{
    ProjectSettingsImpl::RegisterFactory(&MakeCounting);
    ProjectSettings settings;
    TiXmlDocument doc;
    doc.Parse("<Settings><Origin>1,5</Origin><Empty/><Name>\xC5\xBE</Name>text<!-- c --></Settings>");
    ASSERT_FALSE(doc.Error());
    settings->SetProperties(doc.RootElement());
    Json::Value out;
    settings->DumpPropertiesToJSON(out);
    EXPECT_EQ(out, ParseJson(R"({"Origin": "1,5", "Empty": "", "Name": "\u017e"})"));
    EXPECT_EQ(CountingStore::modifications, 1);

    TiXmlDocument none;
    none.Parse("<Settings/>");
    settings->SetProperties(none.RootElement());
    settings->DumpPropertiesToJSON(out);
    EXPECT_EQ(out.size(), 3u);

    settings->InvalidateProperties();
    EXPECT_FALSE(settings->IsLoaded());
    settings->GetProperty("Name");
    EXPECT_TRUE(settings->IsLoaded());
}

} // namespace
