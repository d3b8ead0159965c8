// The "localization" and "config" routes against the repository's
// localisation database and a configuration file of the test's own.
#include "StatusTestSupport.h"

#include "Addon/CAddOnLogic.h"
#include "Foundation/Config.h"
#include "Foundation/LocalizationManager.h"
#include "support/Json.h"
#include "support/Sqlite.h"

#include "os/Session.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace addontest;

namespace {

class LocalizationRoute : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        if (!kvtest::HaveProgram("sqlite3") || !kvtest::HaveProgram("curl"))
            GTEST_SKIP() << "sqlite3 and curl are needed";
        kvos::SetBackend(kvos::BackendKind::Scripted);
        kvos::SetUiLanguageId(0x0409);
        kvos::msg::ResetMessageWindows();
        const std::string modules = root_ / "modules";
        ASSERT_EQ(mkdir(modules.c_str(), 0700), 0);
        kvtest::Sqlite(modules + "/loc.db", ".read " KORVEL_SOURCE_DIR "/korvel_common/data/localisation.sql");
        CUtils::SetModuleFilePath(CUtils::StringUTF8ToWstring(modules + "/libKorvel_Common.so"));
        config = modules + "/config.ini";
    }
    void Start(const std::string& ini)
    {
        kvtest::WriteFile(config, "[Vanteos]\r\n" + ini);
        Config_Default::Initialize(CUtils::StringUTF8ToWstring(config));
        LocalizationManager::ReloadLocalizations(false);
        addon = std::make_unique<StatusAddon>(false);
        addon->InitAddon(nullptr, "archicad", nullptr, nullptr, false);
        addon->InitServer(kvtest::FreePort(), 20, nullptr, 0, nullptr, 0);
        ASSERT_FALSE(addon->GetPorts().empty());
        port = addon->GetPorts().front();
        token = addon->GenerateCEFAccessToken();
    }
    void TearDown() override
    {
        if (addon)
            addon->StopConcurrentServices();
        addon.reset();
        kvos::msg::ResetMessageWindows();
        kvtest::RootedTest::TearDown();
    }
    Answer Post(const std::string& path, const std::string& body) { return Http(port, token, "POST", path, body); }
    std::string StoredLang()
    {
        Config c;
        return CUtils::WstringToStringUTF8(c().GetProperty("lang"));
    }

    std::string config;
    std::unique_ptr<StatusAddon> addon;
    int port = -1;
    std::string token;
};

} // namespace

TEST_F(LocalizationRoute, TheSameLanguageChangesNothing)
{
    Start("lang=cs-CZ\r\n");
    EXPECT_EQ(Post("/localization", "cs").status, "HTTP/1.1 200 OK");
    EXPECT_EQ(addon->Status().GetCounter("localization"), 0);
    EXPECT_EQ(addon->GetBridge()->QueuedCommands(), 0u);
    EXPECT_EQ(StoredLang(), "cs-CZ");
}

TEST_F(LocalizationRoute, AnotherLanguageIsStoredReloadedCountedAndSentToTheBrowser)
{
    Start("lang=cs-CZ\r\n");
    const std::wstring english = L"english";
    const std::string full = LocalizationManager::GetLang(&english).full_code;
    ASSERT_NE(full, "cs-CZ");
    EXPECT_EQ(Post("/localization", "english").status, "HTTP/1.1 200 OK");
    EXPECT_EQ(StoredLang(), full);
    EXPECT_EQ(addon->Status().GetCounter("localization"), 1);
    EXPECT_EQ(addon->GetBridge()->QueuedCommands(), 1u);
    const Json::Value section = kvtest::ParseJson(Http(port, token, "GET", "/localization").body);
    EXPECT_EQ(section["CURRENT_LANGUAGE"].asString(), LocalizationManager::GetLang(&english).short_code);
    EXPECT_GT(section["LANGUAGES"].size(), 1u);
}

TEST_F(LocalizationRoute, AnUnknownTextKeepsTheCurrentLanguage)
{
    Start("");
    const std::string current = LocalizationManager::GetLang(nullptr).full_code;
    EXPECT_EQ(Post("/localization", "klingon").status, "HTTP/1.1 200 OK");
    EXPECT_EQ(StoredLang(), current);
}

TEST_F(LocalizationRoute, AConfigPostOfTheLanguageCountsConfigAndLocalization)
{
    Start("lang=cs-CZ\r\n");
    EXPECT_EQ(Post("/config", R"({"lang":"de-DE"})").status, "HTTP/1.1 200 OK");
    EXPECT_EQ(addon->Status().GetCounter("config"), 1);
    EXPECT_EQ(addon->Status().GetCounter("localization"), 1);
    EXPECT_EQ(addon->GetBridge()->QueuedCommands(), 1u);
    EXPECT_EQ(StoredLang(), "de-DE");
}
