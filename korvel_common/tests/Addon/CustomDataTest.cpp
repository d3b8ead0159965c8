// The add-on data routes of the core test add-on in the stand-in host, with curl.
#include "Addon/AddonTestSupport.h"
#include "Addon/CoreAddonInHost.h"

#include "Addon/CustomDataHandler.h"
#include "Foundation/Config.h"
#include "Foundation/KVException.h"
#include "Network/CookiesManager.h"
#include "Utils/CUtils.h"

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

class CustomDataTest : public coretest::CoreAddonInHost
{
protected:
    kvtest::ProcessResult Curl(std::vector<std::string> args)
    {
        std::vector<std::string> full = {"-H", "X-Korvel-Access-Token: " + token_};
        full.insert(full.end(), args.begin(), args.end());
        kvtest::ProcessResult r;
        WhilePumping([&] { r = servertest::Curl(full); });
        return r;
    }
    // The add-on's folder is named after the add-on alone when it has no brand.
    static constexpr const char* kFolder = "Korvel Tools";
    std::string DataFile(const std::string& module) const
    {
        return CUtils::WstringToStringUTF8(Config::GetUserDataDir()) + kFolder + "/" + module;
    }
};

TEST_F(CustomDataTest, APostAndAGetGiveBackTheSameBytes)
{
    kvtest::TempDir dir;
    std::string bytes;
    for (int i = 0; i < 200000; ++i)
        bytes.push_back(static_cast<char>((i * 7919) >> 3));
    kvtest::WriteFile(dir / "sent.bin", bytes);
    auto r = Curl({"-s", "-o", "/dev/null", "-w", "%{http_code}", "--data-binary", "@" + (dir / "sent.bin"),
                   servertest::Url(port_, "/addon_data?type=file&module=mod.bin")});
    EXPECT_EQ(r.out, "200");
    r = Curl({"-s", "-D", dir / "head.txt", "-o", dir / "got.bin",
              servertest::Url(port_, "/addon_data?type=file&module=mod.bin")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(kvtest::Run({"cmp", dir / "sent.bin", dir / "got.bin"}).exitCode, 0);
    EXPECT_NE(kvtest::ReadFile(dir / "head.txt").find("application/octet-stream"), std::string::npos);
    EXPECT_EQ(kvtest::ReadFile(DataFile("mod.bin")), bytes);

    // A POST replaces the file.
    r = Curl({"-s", "-o", "/dev/null", "-w", "%{http_code}", "--data-binary", "short",
              servertest::Url(port_, "/addon_data?type=file&module=mod.bin")});
    EXPECT_EQ(r.out, "200");
    r = Curl({"-s", servertest::Url(port_, "/addon_data?type=file&module=mod.bin")});
    EXPECT_EQ(r.out, "short");
}

TEST_F(CustomDataTest, AReadOnlyFileIsServedAndAMissingOneIsEmpty)
{
    ASSERT_TRUE(CUtils::CreateDirectories(CUtils::StringUTF8ToWstring(DataFile("ro.txt")), true));
    kvtest::WriteFile(DataFile("ro.txt"), "read only");
    ASSERT_EQ(chmod(DataFile("ro.txt").c_str(), 0444), 0);
    auto r = Curl({"-s", "-w", " %{http_code}", servertest::Url(port_, "/addon_data?type=file&module=ro.txt")});
    EXPECT_EQ(r.out, "read only 200");
    r = Curl({"-s", "-w", " %{http_code}", servertest::Url(port_, "/addon_data?type=file&module=none.txt")});
    EXPECT_EQ(r.out, " 200");
    // Something there that is no readable file.
    fs::create_directories(DataFile("folder"));
    r = Curl({"-s", "-i", servertest::Url(port_, "/addon_data?type=file&module=folder")});
    EXPECT_NE(r.out.find("HTTP/1.1 500 Desired file is not accessible"), std::string::npos) << r.out;
    chmod(DataFile("ro.txt").c_str(), 0644);
}

TEST_F(CustomDataTest, BadNamesTypesAndStoragesAreRefused)
{
    struct Case
    {
        std::string query;
        std::string method;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"/addon_data?type=file&module=a%2Fb", "GET", "400 Illegal module name"},
        {"/addon_data?type=file&module=a%5Cb", "POST", "400 Illegal module name"},
        {"/addon_data?type=file&module=..", "POST", "400 Illegal module name"},
        {"/addon_data?type=file&module=.", "GET", "400 Illegal module name"},
        {"/addon_data?type=file&module=", "GET", "400 Illegal module name"},
        {"/addon_data?type=file", "GET", "400 Illegal module name"},
        {"/addon_data?type=file&module=%20%09", "GET", "400 Illegal module name"},
        {"/addon_data?type=file&module=a%3Ab", "GET", "400 Illegal module name"},
        {"/addon_data?type=file&module=a%2A", "GET", "400 Illegal module name"},
        {"/addon_data?type=File&module=ok", "GET", "400 Desired addon data type is not supported"},
        {"/addon_data?module=ok", "POST", "400 Desired addon data type is not supported"},
        {"/project_data?type=file&module=ok", "GET", "400 Desired project data type is not supported"},
        {"/project_data?type=file&module=ok", "POST", "400 Desired project data type is not supported"},
    };
    for (const Case& c : cases) {
        const auto r = Curl({"-s", "-i", "-X", c.method, "--data-binary", "x", servertest::Url(port_, c.query)});
        EXPECT_NE(r.out.find("HTTP/1.1 " + c.status + "\r\n"), std::string::npos) << c.query << "\n" << r.out;
    }
    // Nothing was written beside or above the add-on's folder.
    const fs::path data = CUtils::WstringToStringUTF8(Config::GetUserDataDir());
    EXPECT_FALSE(fs::exists(data / kFolder / "a" / "b"));
    // The browser's cookie folder may appear beside it: the add-on's own
    // start makes it, on a thread of its own.
    const fs::path cookies = fs::path(CookiesManager::GetCookiesPath()).parent_path().filename();
    if (fs::exists(data)) {
        for (const auto& e : fs::directory_iterator(data)) {
            EXPECT_TRUE(e.path().filename() == kFolder || e.path().filename() == cookies) << e.path();
        }
    }
}

TEST(CustomDataHandlerNames, TheIdentifierAndModuleRules)
{
    for (const wchar_t* bad : {L"", L".", L"..", L"a/b", L"a\\b", L" ", L"a?", L"a|b", L"a\"b", L"a<b", L"a>b", L"a%b"})
        EXPECT_FALSE(CustomDataHandler::IsValidModuleName(bad)) << CUtils::WstringToStringUTF8(bad);
    for (const wchar_t* good : {L"a", L"a.b", L"a..", L"mod ule"})
        EXPECT_TRUE(CustomDataHandler::IsValidModuleName(good)) << CUtils::WstringToStringUTF8(good);
}

namespace {

class CustomDataNames : public kvtest::RootedTest
{};

} // namespace

TEST_F(CustomDataNames, TheFolderIsTheAddonNameAndTheBrandWhenThereIsOne)
{
    const struct
    {
        const char* brand;
        const char* folder;
    } cases[] = {
        {nullptr, "Korvel Tools"},
        {"", "Korvel Tools"},
        {"9b62d560", "Korvel Tools_9b62d560"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.brand ? c.brand : "null");
        kvos::msg::ResetMessageWindows();
        addontest::TestAddon addon(false);
        addon.InitAddon(nullptr, "archicad", c.brand, nullptr, false);
        addon.InitServer(kvtest::FreePort(), 20, nullptr, 0, nullptr, 0);
        ASSERT_FALSE(addon.GetPorts().empty());
        const std::string token = addon.GenerateCEFAccessToken();
        const auto r = servertest::Curl({"-s", "-o", "/dev/null", "-w", "%{http_code}", "-H",
                                         "X-Korvel-Access-Token: " + token, "--data-binary", "x",
                                         servertest::Url(addon.GetPorts().front(), "/addon_data?type=file&module=m")});
        EXPECT_EQ(r.out, "200");
        EXPECT_TRUE(
            fs::is_regular_file(fs::path(CUtils::WstringToStringUTF8(Config::GetUserDataDir())) / c.folder / "m"));
        addon.StopConcurrentServices();
    }
    kvos::msg::ResetMessageWindows();
}
