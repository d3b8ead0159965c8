// The project settings store and the IFC definitions manager over the
// stand-in host's project, with the store's classes linked in.
#include "CompanionTestSupport.h"
#include "EventHandlers.h"
#include "IFCDefinitionManagerAC.h"
#include "ModuleDocument.h"
#include "ProjectSettingsAC.h"

#include "UserData/KorvelUserData.h"
#include "UserData/ProjectSettings.h"
#include "host/api/ProjectEnvironment.h"

#include <cstring>

using namespace kvhost;
using namespace ostreltest;

namespace {

class Settings : public CompanionTest
{
protected:
    void SetUp() override
    {
        CompanionTest::SetUp();
        control::NewProject();
        SetProjectInfoEntryRelaxed(u"projectName", u"House");
        SetProjectInfoEntryRelaxed(u"clientName", u"Client");
        PlaceRecord place;
        place.longitude = 14.5;
        place.latitude = 50.25;
        place.altitude = 200.0;
        place.north = 90.0;
        place.timeZone = 1;
        ChangePlace(place);
        previous_ = ProjectSettingsImpl::GetFactory();
        ProjectSettingsImpl::RegisterFactory(ostrel::CreateProjectSettingsAC);
    }
    void TearDown() override
    {
        ProjectSettingsImpl::RegisterFactory(previous_);
        IFCDefinitionManager::Deinitialize();
        CompanionTest::TearDown();
    }
    static void SetProjectInfoEntryRelaxed(const std::u16string& key, const std::u16string& value)
    {
        SetProjectInfoEntryByKey(key, value);
    }
    static std::optional<UserData> Stored()
    {
        UserData data;
        if (ModuleDataGet(u"PROJECT_SETTINGS", data) != NoError)
            return std::nullopt;
        return data;
    }
    static KorvelUserData Document()
    {
        KorvelUserData doc;
        auto stored = Stored();
        if (stored)
            doc.ReadFromMemory(stored->bytes.c_str());
        return doc;
    }

    ProjectSettingsImpl::Factory previous_ = nullptr;
};

} // namespace

TEST_F(Settings, TheFirstAccessMakesTheDocumentOnceAndASecondReadsIt)
{
    EXPECT_FALSE(Stored());
    std::wstring guid;
    {
        ProjectSettings settings;
        EXPECT_EQ(settings->GetProperty("projectName"), L"House");
        guid = settings->GetProperty("GUID");
        EXPECT_EQ(guid.size(), 36u);
        EXPECT_DOUBLE_EQ(settings->GetPropertyAsDouble("PLACE_NORTH", 0.0), 90.0);
        EXPECT_DOUBLE_EQ(settings->GetPropertyAsDouble("PLACE_LATITUDE", 0.0), 50.25);
        EXPECT_EQ(settings->GetPropertyAsInt("PLACE_TIMEZONE", -9), 1);
    }
    auto stored = Stored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->version, 1);
    EXPECT_EQ(stored->platformSign, 0x5757);
    // Stamp the record: a store that writes again would replace the stamp.
    UserData stamped = *stored;
    stamped.flags = 77;
    ASSERT_EQ(ModuleDataStore(u"PROJECT_SETTINGS", stamped), 0);
    {
        ProjectSettings settings;
        EXPECT_EQ(settings->GetProperty("GUID"), guid);
        EXPECT_EQ(settings->GetProperty("clientName"), L"Client");
    }
    EXPECT_EQ(Stored()->flags, 77);
    // An autotext emptied in the host loses its property at the next load.
    SetProjectInfoEntryByKey(u"clientName", u"");
    {
        ProjectSettings settings;
        EXPECT_EQ(settings->GetProperty("clientName"), L"");
        EXPECT_EQ(settings->GetProperty("GUID"), guid);
    }
    EXPECT_EQ(Stored()->flags, 0);
    EXPECT_FALSE(Document().GetProperties().HasUniquePropertyValue("clientName"));
}

TEST_F(Settings, SettersWriteAutotextsAndTheLocationBack)
{
    {
        ProjectSettings settings;
        EXPECT_TRUE(settings->SetProperty("projectName", std::wstring(L"Villa")));
        EXPECT_TRUE(settings->SetProperty("PLACE_NORTH", 45.5));
        EXPECT_TRUE(settings->SetProperty("DEFAULT_IFC_SYNC_OP", 3));
    }
    std::u16string name;
    ASSERT_EQ(GetProjectInfoEntry(u"projectName", name), 0);
    EXPECT_EQ(name, u"Villa");
    PlaceRecord place;
    ASSERT_EQ(GetPlace(place), 0);
    EXPECT_DOUBLE_EQ(place.north, 45.5);
    EXPECT_DOUBLE_EQ(place.latitude, 50.25);
    EXPECT_EQ(Document().GetProperties().GetUniquePropertyValue("DEFAULT_IFC_SYNC_OP", 0), 3);

    // The saved project as python3 reads it: the settings once, the autotext
    // and the north direction written back; the stored text is well-formed XML.
    const std::string file = root_ / "project.json";
    std::string error;
    ASSERT_EQ(control::SaveProject(file, error), 0) << error;
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is missing";
    const char* script = R"(
import json, sys, base64
p = json.load(open(sys.argv[1]))
blocks = [d for d in p.get('module_data', []) if d['name'] == 'PROJECT_SETTINGS']
assert len(blocks) == 1, blocks
text = base64.b64decode(blocks[0]['base64']).decode('utf-8')
assert 'Villa' in text and 'DEFAULT_IFC_SYNC_OP' in text, text
assert p['info']['projectName'] == 'Villa'
assert abs(p['place']['north'] - 45.5) < 1e-12
open(sys.argv[2], 'w').write(text)
print('ok')
)";
    const std::string xml = root_ / "settings.xml";
    const kvtest::ProcessResult r = kvtest::Run({"python3", "-c", script, file, xml});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(kvtest::TrimNewlines(r.out), "ok");
    if (kvtest::HaveProgram("xmllint")) {
        const kvtest::ProcessResult lint = kvtest::Run({"xmllint", "--noout", xml});
        EXPECT_EQ(lint.exitCode, 0) << lint.err;
    }
}

TEST_F(Settings, ABlockThatCannotBeReadIsNeverOverwritten)
{
    struct Case
    {
        const char* what;
        UserData record;
    };
    const Case cases[] = {
        {"version 2", UserData{2, 0x5757, 0, "<KorvelUserData version=\"1.0\"><Properties/></KorvelUserData>"}},
        {"no XML", UserData{1, 0x5757, 0, "<KorvelUserData><unclosed"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ModuleDataStore(u"PROJECT_SETTINGS", c.record), 0);
        {
            ProjectSettings settings;
            EXPECT_EQ(settings->GetProperty("projectName"), L"") << c.what;
            EXPECT_TRUE(settings->SetProperty("DEFAULT_IFC_SYNC_OP", 4)) << c.what;
            EXPECT_EQ(settings->GetPropertyAsInt("DEFAULT_IFC_SYNC_OP", 1), 4) << c.what;
        }
        EXPECT_EQ(Stored(), c.record) << c.what;
    }
}

TEST_F(Settings, TheProjectOffsetComesFromTheGofsQuery)
{
    ostrel::ProjectSettingsAC store;
    Point3DKV offset{1, 2, 3};
    EXPECT_TRUE(store.GetProjectOffset(offset));
    EXPECT_EQ(offset.x, 0.0);
    EXPECT_EQ(offset.z, 0.0);
    std::string error;
    ASSERT_EQ(control::OpenProject(Sample(), error), 0) << error;
    std::string first, second;
    ASSERT_EQ(GetEnvironmentBytes(FourCC("GOFS"), first), 0);
    ASSERT_EQ(GetEnvironmentBytes(FourCC("GOFS"), second), 0);
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(GetEnvironmentBytes(FourCC("XXXX"), first), APIERR_BADPARS);
}

TEST_F(Settings, DefinitionManagersFollowTheProjectEvents)
{
    // Open twice without a close, then close and open again: no exception.
    EXPECT_EQ(ostrel::ProjectEventHandler(ProjectEvent_Open, 0), 0);
    EXPECT_EQ(ostrel::ProjectEventHandler(ProjectEvent_New, 0), 0);
    IFCDefinitionManager& manager = IFCDefinitionManager::GetInstance();
    KorvelUserData data;
    data.GetData("IFC")->SetAttribute("marker", "cached");
    EXPECT_EQ(manager.PersistIFCDefinitions(data), 0);
    KorvelUserData back;
    EXPECT_EQ(manager.LoadIFCDefinitions(back), 0);
    EXPECT_STREQ(back.GetData("IFC")->Attribute("marker"), "cached");
    EXPECT_EQ(ostrel::ProjectEventHandler(ProjectEvent_Close, 0), 0);
    EXPECT_EQ(ostrel::ProjectEventHandler(ProjectEvent_Open, 0), 0);
    EXPECT_EQ(ostrel::ProjectEventHandler(ProjectEvent_SettingsChanged, 0), 0);
    EXPECT_EQ(ostrel::ProjectEventHandler(0x80000, 0), 0);
}
