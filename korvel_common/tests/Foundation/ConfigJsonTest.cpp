#include "Foundation/Config.h"
#include "Utils/CUtils.h"

#include "ConfigTestSupport.h"
#include "os/Backend.h"
#include "support/Json.h"
#include "support/TestSupport.h"
#include "support/Text.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sys/stat.h>

#include <string>

namespace {

using kvtest::N;
using kvtest::W;

using kvtest::FileStore;

class ConfigJsonTest : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvos::SetBackend(kvos::BackendKind::Scripted);
        CUtils::SetModuleFilePath(W(root_ / "libVanteos.so"));
        path_ = root_ / "config.ini";
    }

    FileStore Store(const std::string& content)
    {
        kvtest::WriteFile(path_, content);
        return FileStore(path_);
    }

    std::string Product() const { return root_.path() + "/Korvel"; }
    std::string UserData() const { return N(Config::GetUserDataDir()); }

    std::string path_;
};

using kvtest::ParseJson;

TEST_F(ConfigJsonTest, ExportOfAnEmptyStoreHoldsTheFourDefaults)
{
    FileStore store = Store("");
    Json::Value out;
    EXPECT_TRUE(store.ExportToJson(out));
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(out["clientdownload"], Json::Value(true));
    EXPECT_EQ(out["ifcdb"].asString(), UserData() + "Korvan.db");
    EXPECT_EQ(out["Korvel objects"].asString(), Product() + "/Korvel objects");
    EXPECT_EQ(out["Korvel textures"].asString(), Product() + "/Korvel textures");
}

TEST_F(ConfigJsonTest, ExportShowsEffectiveFoldersOnceAndOtherKeysAsText)
{
    const std::string objects = root_ / "my objects";
    FileStore store =
        Store("[Vanteos]\r\nKorvel objects=" + objects + "\r\nclientdownload=off\r\nlang=de\r\nproxy=\r\n");
    Json::Value out(Json::objectValue);
    out["kept"] = 5;
    store.ExportToJson(out);
    EXPECT_EQ(out["Korvel objects"].asString(), objects + "/");
    EXPECT_FALSE(out.isMember("korvel objects"));
    EXPECT_EQ(out["clientdownload"], Json::Value(false));
    EXPECT_EQ(out["lang"], Json::Value("de"));
    EXPECT_EQ(out["proxy"], Json::Value(""));
    EXPECT_EQ(out["kept"], Json::Value(5));
    EXPECT_EQ(out.size(), 7u);
}

TEST_F(ConfigJsonTest, ConfiguredFolders)
{
    struct stat st
    {};
    const std::string objects = root_ / "objects";
    const std::string textures = root_ / "tex/";
    kvtest::WriteFile(root_ / "plain-file", "x");
    FileStore store = Store("[Vanteos]\r\nKorvel objects=" + objects + "\r\nKorvel textures=" + textures +
                            "\r\n"
                            "ifcdb=props.db\r\n");
    EXPECT_EQ(N(store.GetObjectsDir()), objects + "/");
    EXPECT_EQ(stat(objects.c_str(), &st), 0); // made to exist
    EXPECT_EQ(N(store.GetTexturesDir()), textures);
    EXPECT_EQ(N(store.GetIFCDBFile()), "props.db"); // a bare name stays as it is

    // A folder that cannot be made (below a file) falls back to the product's.
    FileStore blocked = Store("[Vanteos]\r\nKorvel objects=" + (root_ / "plain-file/sub") +
                              "\r\n"
                              "ifcdb=" +
                              (root_ / "plain-file/sub/x.db") + "\r\n");
    EXPECT_EQ(N(blocked.GetObjectsDir()), Product() + "/Korvel objects");
    EXPECT_EQ(N(blocked.GetIFCDBFile()), UserData() + "Korvan.db");

    const std::string ifc = root_ / "ifc/db/file.db";
    FileStore nested = Store("[Vanteos]\r\nifcdb=" + ifc + "\r\n");
    EXPECT_EQ(N(nested.GetIFCDBFile()), ifc);
    EXPECT_EQ(stat((root_ / "ifc/db").c_str(), &st), 0);
}

TEST_F(ConfigJsonTest, EnsureFolderForPath)
{
    std::wstring empty;
    EXPECT_FALSE(EnsureFolderForPath(empty, true));
    EXPECT_FALSE(EnsureFolderForPath(empty, false));
    std::wstring bare = L"name.db";
    EXPECT_TRUE(EnsureFolderForPath(bare, false));
    EXPECT_EQ(bare, L"name.db");
    std::wstring folder = W(root_ / "a/b");
    EXPECT_TRUE(EnsureFolderForPath(folder, true));
    EXPECT_EQ(folder, W(root_ / "a/b/"));
    EXPECT_TRUE(EnsureDirectoryExists(W(root_ / "a/b")));
    std::wstring file = W(root_ / "c/d.txt");
    EXPECT_TRUE(EnsureFolderForPath(file, false));
    EXPECT_EQ(file, W(root_ / "c/d.txt"));
    EXPECT_TRUE(kvtest::FileExists(root_ / "c"));
    EXPECT_FALSE(kvtest::FileExists(root_ / "c/d.txt"));
}

TEST_F(ConfigJsonTest, SendingTheExportBackWritesOnlyWhatDiffers)
{
    FileStore store = Store("[Vanteos]\r\nlang=de\r\n");
    Json::Value exported;
    store.ExportToJson(exported);

    bool proxy = true, lang = true, plugins = true;
    // The export shows clientdownload as true by default; the comparison
    // uses false, so it is written once.
    EXPECT_TRUE(store.SetFromJson(exported, proxy, lang, plugins));
    EXPECT_FALSE(proxy);
    EXPECT_FALSE(lang);
    EXPECT_FALSE(plugins);
    EXPECT_EQ(kvtest::ReadFile(path_), "[Vanteos]\r\nlang=de\r\nclientdownload=true\r\n");

    FileStore again(path_);
    EXPECT_FALSE(again.SetFromJson(exported, proxy, lang, plugins));
    EXPECT_EQ(kvtest::ReadFile(path_), "[Vanteos]\r\nlang=de\r\nclientdownload=true\r\n");
}

TEST_F(ConfigJsonTest, BooleanMembersCompareByState)
{
    bool proxy, lang, plugins;
    {
        FileStore store = Store("[Vanteos]\r\nclientdownload=off\r\n");
        EXPECT_FALSE(store.SetFromJson(ParseJson(R"({"clientdownload": false})"), proxy, lang, plugins));
    }
    {
        FileStore store = Store("");
        EXPECT_FALSE(store.SetFromJson(ParseJson(R"({"clientdownload": "yes"})"), proxy, lang, plugins));
        EXPECT_TRUE(store.SetFromJson(ParseJson(R"({"download_untested_plugins": "on"})"), proxy, lang, plugins));
        EXPECT_TRUE(plugins);
        EXPECT_EQ(store.GetProperty(std::string("download_untested_plugins")), L"on"); // stored as sent
    }
}

TEST_F(ConfigJsonTest, ChangeFlags)
{
    struct Case
    {
        const char* json;
        bool written, proxy, lang, plugins;
    };
    const Case cases[] = {
        {R"({"lang": "en"})", true, false, true, false},
        {R"({"Lang": "en"})", true, false, false, false}, // names compare exactly as sent
        {R"({"proxy": "none"})", true, true, false, true},
        {R"({"testserver": "1"})", true, false, false, true},
        {R"({"build_type": "beta"})", true, false, false, true},
        {R"({"other": 7})", true, false, false, false},
        {R"({"lang": "de"})", false, false, false, false},    // unchanged
        {R"({"nothing": null})", false, false, false, false}, // null is empty text, as stored
        {R"({})", false, false, false, false},
    };
    for (const Case& c : cases) {
        FileStore store = Store("[Vanteos]\r\nlang=de\r\n");
        bool proxy = true, lang = true, plugins = true;
        EXPECT_EQ(store.SetFromJson(ParseJson(c.json), proxy, lang, plugins), c.written) << c.json;
        EXPECT_EQ(proxy, c.proxy) << c.json;
        EXPECT_EQ(lang, c.lang) << c.json;
        EXPECT_EQ(plugins, c.plugins) << c.json;
    }
    FileStore store = Store("[Vanteos]\r\nlang=de\r\n");
    bool proxy, lang, plugins;
    store.SetFromJson(ParseJson(R"({"Lang": "en", "other": 7})"), proxy, lang, plugins);
    EXPECT_EQ(FileStore(path_).GetProperty(std::string("lang")), L"en");
    EXPECT_EQ(FileStore(path_).GetProperty(std::string("other")), L"7");
}

TEST_F(ConfigJsonTest, NonAsciiFolderRoundTrips)
{
    // "Textury" + a blank + c with caron, in a folder of its own.
    const std::string folder = root_ / "Textury \xC4\x8D";
    FileStore store = Store("");
    Json::Value in;
    in["Korvel textures"] = folder;
    bool proxy, lang, plugins;
    EXPECT_TRUE(store.SetFromJson(in, proxy, lang, plugins));
    EXPECT_NE(kvtest::ReadFile(path_).find("korvel textures=" + folder + "\r\n"), std::string::npos);
    FileStore reread(path_);
    EXPECT_EQ(N(reread.GetTexturesDir()), folder + "/");
    Json::Value out;
    reread.ExportToJson(out);
    EXPECT_EQ(out["Korvel textures"].asString(), folder + "/");
}

TEST_F(ConfigJsonTest, ArrayMemberStopsTheImportAfterEarlierMembers)
{
    FileStore store = Store("");
    bool proxy, lang, plugins;
    // Members come in name order: "a" is written before "b" fails.
    EXPECT_THROW(store.SetFromJson(ParseJson(R"({"b": [1], "a": "1"})"), proxy, lang, plugins), Json::LogicError);
    EXPECT_EQ(FileStore(path_).GetProperty(std::string("a")), L"1");
}

} // namespace
