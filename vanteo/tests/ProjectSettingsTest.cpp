// The project settings over the stand-in host and the test companion: what is
// read from the host, what is stored as PROJECT_SETTINGS (read back by
// python3), and what is written back.
#include "Foundation/LocalizationManager.h"
#include "Network/ServerTestSupport.h"
#include "ProjectSettingsAC.h"
#include "StandInHost.h"
#include "Utils/CUtils.h"
#include "host/api/Dialogs.h"
#include "host/api/HostControl.h"
#include "host/api/ProjectEnvironment.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <json/writer.h>

using namespace kvhost;

namespace {

// The stored PROJECT_SETTINGS as python3's xml.etree reads them: {name: text}.
const char* const kReadSettings = R"PY(
import base64, json, sys, xml.etree.ElementTree as ET
project = json.load(sys.stdin)
found = [d for d in project["module_data"] if d["name"] == "PROJECT_SETTINGS"]
if not found:
    print(json.dumps(None)); sys.exit(0)
root = ET.fromstring(base64.b64decode(found[0]["base64"]).decode("utf-8"))
out = {}
for unique in root.iter("Unique"):
    for e in unique:
        out[e.tag] = e.text or ""
print(json.dumps(out))
)PY";

class Settings : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        control::Reset();
        control::BindMainThread();
        SetGuidSeed(42);
    }
    void TearDown() override
    {
        ClearGuidSeed();
        EXPECT_TRUE(control::Violations().empty());
        control::Reset();
        kvtest::RootedTest::TearDown();
    }
    void LoadCompanion()
    {
        ASSERT_TRUE(hosttest::LoadModule(std::string(VANTEOS_TEST_ADDONS) + "/KvCompanionTest.so"));
    }
    // A project with information entries and a place.
    void OpenProject()
    {
        Json::Value p(Json::objectValue);
        p["format"] = "korvel-host-project";
        p["version"] = 1;
        p["info"]["projectName"] = "House";
        p["info"]["clientName"] = "Anna";
        p["place"]["longitude"] = 14.4378;
        p["place"]["latitude"] = 50.0755;
        p["place"]["altitude"] = 235.5;
        p["place"]["north"] = 90.0;
        p["place"]["time_zone_minutes"] = 60;
        p["settings"]["project_offset"][0] = 100.5;
        p["settings"]["project_offset"][1] = -20.25;
        p["settings"]["project_offset"][2] = 7.0;
        const std::string file = root_ / "project.json";
        kvtest::WriteFile(file, Json::writeString(Json::StreamWriterBuilder(), p));
        std::string error;
        ASSERT_EQ(control::OpenProject(file, error), 0) << error;
        control::ClearEnvironmentChanges();
        control::ClearTranscript();
    }
    static Json::Value Stored()
    {
        const kvtest::ProcessResult r = servertest::Python(
            kReadSettings, {}, Json::writeString(Json::StreamWriterBuilder(), control::ProjectAsJson()));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return kvtest::ParseJson(r.out);
    }
    static int Stores()
    {
        int n = 0;
        for (const std::string& l : control::TranscriptLines())
            n += l.find("companion: KVC4 set [PROJECT_SETTINGS]") != std::string::npos;
        return n;
    }
};

} // namespace

TEST_F(Settings, AFreshProjectIsFilledFromTheHostAndStoredAtOnceWithAGuid)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    LoadCompanion();
    OpenProject();
    EXPECT_TRUE(Stored().isNull());
    {
        vanteo::ProjectSettingsAC settings;
        EXPECT_EQ(settings.GetProperty("projectName"), L"House");
        EXPECT_EQ(Stores(), 1) << "stored at once";
        const Json::Value stored = Stored();
        ASSERT_TRUE(stored.isObject());
        EXPECT_EQ(stored["projectName"].asString(), "House");
        EXPECT_EQ(stored["clientName"].asString(), "Anna");
        EXPECT_EQ(stored["PLACE_LONGITUDE"].asString(), "14.4378");
        EXPECT_EQ(stored["PLACE_ALTITUDE"].asString(), "235.5");
        EXPECT_EQ(stored["PLACE_NORTH"].asString(), "90");
        EXPECT_EQ(stored["PLACE_TIMEZONE"].asString(), "60");
        const std::string guid = stored["GUID"].asString();
        EXPECT_EQ(guid.size(), 36u);
        Guid parsed;
        EXPECT_TRUE(Guid::FromText(guid, parsed));
        // A second load does nothing; after Invalidate it reads again and finds nothing new.
        settings.LoadProperties();
        settings.InvalidateProperties();
        settings.LoadProperties();
        EXPECT_EQ(Stores(), 1);
        EXPECT_EQ(settings.GetProperty("GUID"), CUtils::StringUTF8ToWstring(guid));
    }
    EXPECT_TRUE(control::EnvironmentChanges().empty()) << "an object that was only read writes nothing back";
    EXPECT_EQ(Stores(), 1);
    // The next object keeps the GUID.
    vanteo::ProjectSettingsAC again;
    EXPECT_EQ(CUtils::WstringToStringUTF8(again.GetProperty("GUID")), Stored()["GUID"].asString());
}

TEST_F(Settings, AChangedValueIsWrittenBackButAnUnchangedPlaceIsNot)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    LoadCompanion();
    OpenProject();
    {
        vanteo::ProjectSettingsAC settings;
        EXPECT_TRUE(settings.SetProperty("clientName", std::wstring(L"Bo\u0159ek")));
        EXPECT_TRUE(settings.SetProperty("projectName", std::wstring()));
        EXPECT_TRUE(settings.SetProperty("MY_SETTING", std::wstring(L"kept")));
    }
    EXPECT_EQ(control::EnvironmentChanges(),
              (std::vector<std::string>{"SetProjectInfoEntryByKey clientName", "SetProjectInfoEntryByKey projectName"}))
        << "the place did not change, so it is not written";
    std::u16string value;
    GetProjectInfoEntry(u"clientName", value);
    EXPECT_EQ(value, u"Bo\u0159ek");
    GetProjectInfoEntry(u"projectName", value);
    EXPECT_EQ(value, u"");
    const Json::Value stored = Stored();
    EXPECT_EQ(stored["MY_SETTING"].asString(), "kept");
    EXPECT_EQ(stored["clientName"].asString(), "Bo\xc5\x99"
                                               "ek");

    // An entry that became empty in the host removes its property.
    control::ClearEnvironmentChanges();
    {
        vanteo::ProjectSettingsAC settings;
        EXPECT_EQ(settings.GetProperty("projectName"), L"");
        EXPECT_FALSE(Stored().isMember("projectName"));
        EXPECT_TRUE(settings.SetProperty("PLACE_NORTH", 45.0));
    }
    EXPECT_EQ(control::EnvironmentChanges(), (std::vector<std::string>{"ChangePlace"}));
    PlaceRecord place;
    GetPlace(place);
    EXPECT_EQ(place.north, 45.0);
    EXPECT_EQ(place.longitude, 14.4378);
    EXPECT_EQ(place.timeZone, 60);
}

TEST_F(Settings, WithoutTheCompanionNothingIsTakenFromTheHostOrWrittenBack)
{
    control::NewProject();
    SetProjectInfoEntryByKey(u"projectName", u"House");
    control::ClearEnvironmentChanges();
    {
        vanteo::ProjectSettingsAC settings;
        EXPECT_EQ(settings.GetProperty("projectName"), L"");
        EXPECT_FALSE(settings.WritesBack());
        settings.SetProperty("projectName", std::wstring(L"Other"));
        EXPECT_EQ(settings.GetProperty("projectName"), L"Other") << "the object still works";
    }
    EXPECT_TRUE(control::EnvironmentChanges().empty()) << "an unreadable store never clears the host";
    std::u16string value;
    GetProjectInfoEntry(u"projectName", value);
    EXPECT_EQ(value, u"House");
}

TEST_F(Settings, TheFactoryMakesTheHostObjectAndTheOffsetDropsItsHeight)
{
    LoadCompanion();
    OpenProject();
    std::unique_ptr<ProjectSettingsImpl> made(vanteo::ProjectSettingsAC::Create());
    ASSERT_NE(dynamic_cast<vanteo::ProjectSettingsAC*>(made.get()), nullptr);
    Point3DKV offset{1, 1, 1};
    EXPECT_TRUE(made->GetProjectOffset(offset));
    EXPECT_EQ(offset.x, 100.5);
    EXPECT_EQ(offset.y, -20.25);
    EXPECT_EQ(offset.z, 0.0);
    control::SetCallFailure("GetProjectOffset", APIERR_GENERAL);
    offset = Point3DKV{1, 1, 1};
    EXPECT_FALSE(made->GetProjectOffset(offset));
    EXPECT_EQ(offset.x, 0.0);
    EXPECT_EQ(offset.y, 0.0);
}

TEST_F(Settings, TheYesNoQuestionIsTrueForYesOnly)
{
    const std::u16string yes = ToHostString(LocalizationManager::Get(LocalizedStringCode::STR_YES));
    const std::u16string no = ToHostString(LocalizationManager::Get(LocalizedStringCode::STR_NO));
    control::QueueAnswer(ToUtf8(yes));
    EXPECT_TRUE(vanteo::ShowYesNoQuestion(LocalizedStringCode::STR_OK, LocalizedStringCode::STR_LOGIN_TITLE));
    control::QueueAnswer(ToUtf8(no));
    EXPECT_FALSE(vanteo::ShowYesNoQuestion(LocalizedStringCode::STR_OK, LocalizedStringCode::STR_LOGIN_TITLE));
    EXPECT_FALSE(vanteo::ShowYesNoQuestion(LocalizedStringCode::STR_OK, LocalizedStringCode::STR_LOGIN_TITLE));
    const auto shown = control::ShownDialogs();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].title, ToHostString(LocalizationManager::Get(LocalizedStringCode::STR_LOGIN_TITLE)));
}
