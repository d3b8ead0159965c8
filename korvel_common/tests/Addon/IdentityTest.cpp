// Who the add-on is: name and versions from the "addon" section, the server
// name, the web application's address and the machine hash.
#include "StatusTestSupport.h"

#include "Addon/CAddOnLogic.h"
#include "Addon/PluginManager.h"
#include "Crypto/PCUIDGenerator.h"
#include "Foundation/LocalizationManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

using namespace addontest;

namespace {

KVVersion Version265()
{
    KVVersion v;
    v.major = 2;
    v.minor = 6;
    v.build = 5255;
    std::strcpy(v.assembly_date, "28.05.2025");
    return v;
}

class Identity : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvos::SetBackend(kvos::BackendKind::Scripted);
        kvos::ui::ResetScript();
        kvos::msg::ResetMessageWindows();
        AddonBase::ResetApplicationVersion();
    }
    void TearDown() override
    {
        if (addon)
            addon->StopConcurrentServices();
        addon.reset();
        AddonBase::ResetApplicationVersion();
        kvos::msg::ResetMessageWindows();
        kvtest::RootedTest::TearDown();
    }
    void Make(const char* brand = nullptr, const char* server = nullptr)
    {
        addon = std::make_unique<StatusAddon>(false, Version265());
        addon->InitAddon(nullptr, "archicad", brand, server, false);
        // The plug-in check of the start has asked this machine's portal setting.
        addon->GetPluginManager()->WaitForInit();
    }
    std::unique_ptr<StatusAddon> addon;
};

} // namespace

TEST_F(Identity, VersionsAndTheDefaultsWithoutHostFacts)
{
    Make("ABCDEF12");
    EXPECT_EQ(addon->GetAddOnVersion(), L"2.6.5255");
    EXPECT_EQ(addon->GetAddonAssembmlyDate(), "28.05.2025");
    EXPECT_EQ(addon->GetAddonName(), L"Korvel Tools");
    EXPECT_EQ(addon->GetBrandGuid(), "abcdef12");
    EXPECT_EQ(addon->GetSoftware(), L"archicad");
    EXPECT_EQ(addon->GetBuildType(), L"release");
    EXPECT_EQ(addon->GetApplicationVersion(), L"");
}

TEST_F(Identity, APartialSectionKeepsEveryDefault)
{
    Make();
    addon->Status().addonWorks = false;
    addon->Status().addonExtra["NAME"] = "Vanteos";
    addon->Status().addonExtra["SERVER_VERSION"] = "28";
    addon->SetSoftwareVersion(L"28");
    EXPECT_EQ(addon->GetAddonName(), L"Korvel Tools");
    EXPECT_EQ(addon->GetApplicationVersion(), L"unknown");
    EXPECT_EQ(addon->GetServerName(), "Korvel Tools Addon Web API");
}

TEST_F(Identity, TheServerNameFollowsTheSection)
{
    Make();
    Json::Value& extra = addon->Status().addonExtra;
    extra["NAME"] = "Vanteos";
    extra["SERVER"] = "archicad";
    extra["SERVER_VERSION"] = 28;
    addon->SetSoftwareVersion(L"28");
    EXPECT_EQ(addon->GetServerName(), "Vanteos 2.6.5255 - archicad 28");
    EXPECT_EQ(addon->GetAddonName(), L"Vanteos");
    EXPECT_EQ(addon->GetApplicationVersion(), L"28");
    extra["SERVER_LANGUAGE"] = "en";
    extra["SERVER_VERSION"] = "29";
    addon->SetSoftwareVersion(L"29");
    EXPECT_EQ(addon->GetServerName(), "Vanteos 2.6.5255 - archicad 29 en");
    // Once known, the host version is never read again.
    EXPECT_EQ(addon->GetApplicationVersion(), L"28");
}

TEST_F(Identity, ServerUrlsEndWithOneSeparator)
{
    struct Case
    {
        const char* override_;
        std::optional<std::string> portal; // the portal setting
        std::string url;
    } cases[] = {
        {"http://127.0.0.1:9/portal/", std::nullopt, "http://127.0.0.1:9/portal/"},
        {"http://127.0.0.1:9/portal", "http://127.0.0.1:7/other", "http://127.0.0.1:9/portal/"},
        {nullptr, std::nullopt, std::string(CAddOnLogic::kDefaultPortal) + "/"},
        {nullptr, std::string(""), std::string(CAddOnLogic::kDefaultPortal) + "/"},
        {nullptr, std::string("http://127.0.0.1:7/other"), "http://127.0.0.1:7/other/"},
    };
    for (const Case& c : cases) {
        addon.reset();
        kvos::msg::ResetMessageWindows();
        Make(nullptr, c.override_);
        kvtest::ScopedEnv portal(CAddOnLogic::kPortalVariable, c.portal);
        EXPECT_EQ(addon->GetServerUrl(), c.url);
        EXPECT_EQ(addon->GetPluginServerUrl(), c.url + "plugin/");
    }
}

TEST_F(Identity, TheMachineHashIsTheMd5OfTheMachineText)
{
    if (!kvtest::HaveProgram("md5sum"))
        GTEST_SKIP() << "md5sum is not installed";
    Make();
    const std::wstring first = addon->GetUIDHash();
    const std::string expected = kvtest::Run({"md5sum"}, PCUIDGenerator::GetUID()).out.substr(0, 32);
    EXPECT_EQ(CUtils::WstringToStringUTF8(first), expected);
    EXPECT_EQ(addon->GetUIDHash(), first);
}

TEST(CredentialPrompt, ProxyWithoutRealmEndsWithTheLastErrorText)
{
    const std::wstring proxy = AddonBase::CredentialPrompt(L"proxy:3128", true, L"", WebAuthenticator::Refused);
    const std::wstring expected = LocalizationManager::GetW(LocalizedStringCode::PROXY_AUTHENTIZATION_REQUIRED);
    std::wstring head = expected;
    CUtils::ReplaceAllSubstrings(head, L"{0}", L"proxy:3128");
    EXPECT_EQ(proxy, head + L"\n\n" + LocalizationManager::GetW(LocalizedStringCode::INVALID_CREDENTIALS));
    const std::wstring server = AddonBase::CredentialPrompt(L"https://h/", false, L"Zone", WebAuthenticator::NoError);
    EXPECT_NE(server.find(L"\n" + LocalizationManager::GetW(LocalizedStringCode::STR_REALM).substr(0, 3)),
              std::wstring::npos);
    EXPECT_EQ(server.substr(server.size() - 2), L"\n\n");
}
