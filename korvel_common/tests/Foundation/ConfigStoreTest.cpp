#include "Foundation/Config.h"
#include "Foundation/LocalizationManager.h"
#include "Utils/CUtils.h"

#include "ConfigTestSupport.h"
#include "os/Backend.h"
#include "os/UserInterface.h"
#include "support/Locale.h"
#include "support/TestSupport.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using kvtest::N;
using kvtest::W;

using kvtest::FileStore;

std::map<std::string, std::string> PropertiesOf(const ConfigImpl& store)
{
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : store.GetProperties())
        out[N(key)] = N(value);
    return out;
}

using kvtest::FolderEntries;

class ConfigStoreTest : public kvtest::RootedTest
{
protected:
    std::string File(const std::string& content)
    {
        const std::string path = root_ / "config.ini";
        kvtest::WriteFile(path, content);
        return path;
    }
};

TEST_F(ConfigStoreTest, ParsingKeepsOnlyTheProductSection)
{
    using Map = std::map<std::string, std::string>;
    struct Case
    {
        const char* name;
        std::string content;
        Map expected;
    };
    const Case cases[] = {
        {"no product section", "[Other]\na=1\n", {}},
        {"section name is case-sensitive", "[vanteos]\na=1\n", {}},
        {"blank after the bracket", "[ Vanteos]\na=1\n", {}},
        {"keys before any section", "a=0\n[Vanteos]\nb=1\n", {{"b", "1"}}},
        {"blanks trimmed, key lower-cased", "[Vanteos]\n \tKey One =  some value \t\n", {{"key one", "some value"}}},
        {"value keeps later equals signs", "[Vanteos]\na=b=c\n", {{"a", "b=c"}}},
        {"empty key ignored", "[Vanteos]\n=x\n  =y\n", {}},
        {"line without equals ignored", "[Vanteos]\njust words\n", {}},
        {"only a first semicolon comments", "[Vanteos]\n;c=1\n ;d=2\n", {{";d", "2"}}},
        {"bracket without close keeps the section", "[Vanteos]\n[Broken\na=1\n", {{"a", "1"}}},
        {"bracket without close opens nothing", "[Vanteos\na=1\n", {}},
        {"name ends at the first bracket", "[Vanteos]tail]\na=1\n", {{"a", "1"}}},
        {"later line wins", "[Vanteos]\na=1\nA=2\n", {{"a", "2"}}},
        {"CR LF line ends", "[Vanteos]\r\nLang=de\r\nproxy = auto \r\n", {{"lang", "de"}, {"proxy", "auto"}}},
        {"section resumes", "[Vanteos]\na=1\n[Other]\nb=2\n[Vanteos]\nc=3", {{"a", "1"}, {"c", "3"}}},
        {"byte-order mark skipped", "\xEF\xBB\xBF[Vanteos]\r\na=1\r\n", {{"a", "1"}}},
        {"a second byte-order mark hides the section",
         "\xEF\xBB\xBF\xEF\xBB\xBF[Vanteos]\r\nproxyhost=p.example\r\n",
         {}},
        {"UTF-8 value", "[Vanteos]\nname=\xC5\xBDlut\xC3\xA1\n", {{"name", "\xC5\xBDlut\xC3\xA1"}}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        const std::string path = File(c.content);
        FileStore store(path);
        EXPECT_TRUE(store.IsInitialized());
        EXPECT_EQ(PropertiesOf(store), c.expected) << c.name;
        // An unrelated write changes the meaning of no other line.
        EXPECT_TRUE(store.SetProperty(std::string("language"), std::string("de"))) << c.name;
        Map after = c.expected;
        after["language"] = "de";
        EXPECT_EQ(PropertiesOf(FileStore(path)), after) << c.name << " after a write";
    }
}

TEST_F(ConfigStoreTest, MissingFileIsAnEmptyStore)
{
    FileStore store(root_ / "absent.ini");
    EXPECT_TRUE(store.GetProperties().empty());
    EXPECT_EQ(store.GetProperty(std::string("lang")), L"");
    EXPECT_EQ(store.GetIntProperty("n", 42), 42);
}

TEST_F(ConfigStoreTest, TypedReadsFallBackToTheCallersDefault)
{
    FileStore store(File("[Vanteos]\n"
                         "t1=TRUE\nt2=On\nt3=1\nf1=off\nf2=False\nf3=0\nyes=yes\nempty=\n"
                         "n1=-999999\nn2=0x10\nn3=on\nn4=5 apples\nn5=4294967297\nn6=99999999999999999999\n"
                         "n7=  -12\nn8=abc\nn9=false\nn10=2147483648\nn11=+7\n"));
    struct BoolCase
    {
        const char* key;
        bool whenTrue;
        bool whenFalse;
    };
    const BoolCase bools[] = {
        {"t1", true, true},       {"t2", true, true},   {"t3", true, true},   {"f1", false, false},
        {"f2", false, false},     {"f3", false, false}, {"yes", true, false}, {"empty", true, false},
        {"missing", true, false}, {"n4", true, false},
    };
    for (const BoolCase& c : bools) {
        EXPECT_EQ(store.GetBoolProperty(c.key, true), c.whenTrue) << c.key;
        EXPECT_EQ(store.GetBoolProperty(c.key, false), c.whenFalse) << c.key;
    }

    struct IntCase
    {
        const char* key;
        int expected;
    };
    const IntCase ints[] = {
        {"n1", 77}, {"n2", 0},   {"n3", 1},  {"n4", 5},     {"n5", 1},
        {"n6", 77}, {"n7", -12}, {"n8", 77}, {"n9", 0},     {"n10", -2147483647 - 1},
        {"n11", 7}, {"t1", 1},   {"f1", 0},  {"empty", 77}, {"missing", 77},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(store.GetIntProperty(c.key, 77), c.expected) << c.key;

    // Narrow and wide keys find the same lower-cased entry.
    EXPECT_EQ(store.GetProperty(std::string("T1")), L"TRUE");
    EXPECT_EQ(store.GetProperty(std::wstring(L"N4")), L"5 apples");
}

TEST_F(ConfigStoreTest, NumbersAreReadTheSameUnderAnotherLocale)
{
    kvtest::CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no locale with a decimal comma could be made";
    ASSERT_EQ(std::string(localeconv()->decimal_point), ",");
    ASSERT_EQ(std::to_string(0.5), "0,500000") << "the process locale did not switch";

    const std::string path = File("[Vanteos]\nn=1234\nm=-5\nscale=2.75\ncomma=3,5\n");
    FileStore store(path);
    EXPECT_EQ(store.GetIntProperty("n", 0), 1234);
    EXPECT_EQ(store.GetIntProperty("m", 0), -5);
    // Integers stop at the first character that is not a digit, a full stop
    // and a comma alike.
    EXPECT_EQ(store.GetIntProperty("scale", 0), 2);
    EXPECT_EQ(store.GetIntProperty("comma", 0), 3);
    // The text stays as written, and numbers in it read in the C form.
    EXPECT_EQ(store.GetProperty(std::string("scale")), L"2.75");
    EXPECT_EQ(CUtils::ToDouble(store.GetProperty(std::string("scale")).c_str(), false, 0.0), 2.75);
    EXPECT_EQ(CUtils::ToDouble(store.GetProperty(std::string("comma")).c_str(), true, 0.0), 3.5);

    std::wstring written;
    CUtils::FromDouble(0.125, written);
    EXPECT_EQ(written, L"0.125");
    EXPECT_TRUE(store.SetProperty(std::string("ratio"), written));
    EXPECT_NE(kvtest::ReadFile(path).find("ratio=0.125\r\n"), std::string::npos);
    EXPECT_EQ(CUtils::ToDouble(FileStore(path).GetProperty(std::string("ratio")).c_str(), false, 0.0), 0.125);
}

TEST_F(ConfigStoreTest, WriteToMissingFileCreatesSectionAndKey)
{
    const std::string path = root_ / "fresh.ini";
    FileStore store(path);
    EXPECT_TRUE(store.SetProperty(std::string("Lang"), std::string("de")));
    EXPECT_EQ(kvtest::ReadFile(path), "[Vanteos]\r\nlang=de\r\n");
    EXPECT_EQ(store.GetProperty(std::string("lang")), L"de");
    EXPECT_EQ(PropertiesOf(FileStore(path)), (std::map<std::string, std::string>{{"lang", "de"}}));
}

TEST_F(ConfigStoreTest, WriteCreatesTheFolderOfTheFile)
{
    const std::string path = root_ / "new/folder/config.ini";
    FileStore store(path);
    EXPECT_TRUE(store.SetProperty(std::string("a"), std::string("1")));
    EXPECT_EQ(kvtest::ReadFile(path), "[Vanteos]\r\na=1\r\n");
}

TEST_F(ConfigStoreTest, UnchangedValueLeavesTheFileAlone)
{
    const std::string content = "[Vanteos]\r\n  Lang = de \r\n";
    const std::string path = File(content);
    FileStore store(path);
    EXPECT_FALSE(store.SetProperty(std::string("LANG"), std::string("de")));
    EXPECT_FALSE(store.SetPropertyToDefault(std::string("absent")));
    EXPECT_EQ(kvtest::ReadFile(path), content);
}

TEST_F(ConfigStoreTest, RoundTripKeepsCommentsUnknownLinesAndOtherSections)
{
    const std::string head = "; written by hand\r\n"
                             "\r\n"
                             "[Other]\r\n"
                             "x = 1\r\n"
                             "a line of its own\r\n"
                             "[Vanteos]\r\n"
                             "; our settings\r\n";
    const std::string tail = "proxy=auto\r\n"
                             "stray words\r\n"
                             "\r\n"
                             "[Last]\r\n"
                             "lang=cs\r\n";
    const std::string path = File(head + "  Lang = cs \r\n" + tail);

    FileStore store(path);
    EXPECT_TRUE(store.SetProperty(std::string("lang"), std::string("de")));
    EXPECT_EQ(kvtest::ReadFile(path), head + "lang=de\r\n" + tail);

    // A new key goes in just before the next section, once.
    EXPECT_TRUE(store.SetProperty(std::string("NewKey"), std::string("v=1")));
    const std::string withNew =
        head + "lang=de\r\n" + "proxy=auto\r\nstray words\r\n\r\nnewkey=v=1\r\n[Last]\r\nlang=cs\r\n";
    EXPECT_EQ(kvtest::ReadFile(path), withNew);

    // Setting to default empties the value; the line stays.
    EXPECT_TRUE(store.SetPropertyToDefault(std::string("proxy")));
    EXPECT_NE(kvtest::ReadFile(path).find("\r\nproxy=\r\n"), std::string::npos);

    FileStore reread(path);
    EXPECT_EQ(PropertiesOf(reread),
              (std::map<std::string, std::string>{{"lang", "de"}, {"newkey", "v=1"}, {"proxy", ""}}));
}

TEST_F(ConfigStoreTest, EveryMatchingLineOfTheSectionIsReplaced)
{
    const std::string path = File("[Vanteos]\r\nA=1\r\n[Other]\r\na=9\r\n[Vanteos]\r\na = 2\r\n");
    FileStore store(path);
    EXPECT_TRUE(store.SetProperty(std::string("a"), std::string("3")));
    EXPECT_EQ(kvtest::ReadFile(path), "[Vanteos]\r\na=3\r\n[Other]\r\na=9\r\n[Vanteos]\r\na=3\r\n");
}

TEST_F(ConfigStoreTest, SectionOfOnlyCommentsGetsASecondHeader)
{
    const std::string path = File("[Vanteos]\r\n; nothing yet\r\n");
    FileStore store(path);
    EXPECT_TRUE(store.SetProperty(std::string("a"), std::string("1")));
    EXPECT_EQ(kvtest::ReadFile(path), "[Vanteos]\r\n; nothing yet\r\n[Vanteos]\r\na=1\r\n");
    EXPECT_EQ(FileStore(path).GetProperty(std::string("a")), L"1");
}

TEST_F(ConfigStoreTest, FileWithByteOrderMarkKeepsItsSection)
{
    const std::string path = File("\xEF\xBB\xBF[Vanteos]\r\na=1\r\n");
    FileStore store(path);
    EXPECT_TRUE(store.SetProperty(std::string("a"), std::string("2")));
    EXPECT_EQ(kvtest::ReadFile(path), "\xEF\xBB\xBF[Vanteos]\r\na=2\r\n");
}

TEST_F(ConfigStoreTest, LineBreaksCannotBeWrittenIntoTheFile)
{
    const std::string content = "[Vanteos]\r\na=1\r\n";
    const std::string path = File(content);
    FileStore store(path);
    EXPECT_FALSE(store.SetProperty(std::wstring(L"a"), std::wstring(L"2\n[Other]\nb=3")));
    EXPECT_FALSE(store.SetProperty(std::wstring(L"b\nc"), std::wstring(L"1")));
    EXPECT_FALSE(store.SetProperty(std::wstring(L"b=c"), std::wstring(L"1")));
    EXPECT_FALSE(store.SetProperty(std::wstring(L"[x]"), std::wstring(L"1")));
    EXPECT_EQ(kvtest::ReadFile(path), content);
    EXPECT_EQ(store.GetProperty(std::string("a")), L"1");
}

TEST_F(ConfigStoreTest, ReplacementKeepsPermissionsAndLeavesNoTemporaryFile)
{
    const std::string path = File("[Vanteos]\r\na=1\r\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    FileStore store(path);
    EXPECT_TRUE(store.SetProperty(std::string("a"), std::string("2")));
    struct stat st
    {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Beside the file only the lock file that writers share.
    EXPECT_EQ(FolderEntries(root_.path()), (std::vector<std::string>{"config.ini", "config.ini.lock"}));
}

TEST_F(ConfigStoreTest, FailedWriteKeepsTheOldFileAndWarnsOnce)
{
    kvos::SetBackend(kvos::BackendKind::Scripted);
    kvos::ui::ResetScript();
    // Texts of the warning come from the localisation store beside the module.
    CUtils::SetModuleFilePath(W(root_ / "libVanteos.so"));

    // The target is a folder: the new file is written but cannot replace it.
    const std::string path = root_ / "config.ini";
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    FileStore store(path);
    EXPECT_FALSE(store.SetProperty(std::string("a"), std::string("1")));
    EXPECT_EQ(store.GetProperty(std::string("a")), L"1");          // kept in memory
    EXPECT_EQ(FileStore(path).GetProperty(std::string("a")), L""); // not on disk
    EXPECT_FALSE(store.SetProperty(std::string("a"), std::string("2")));

    const auto boxes = kvos::ui::Records();
    ASSERT_EQ(boxes.size(), 1u); // at most one warning every ten seconds
    EXPECT_EQ(boxes[0].kind, kvos::ui::BoxKind::Message);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].style, 8);
    EXPECT_EQ(boxes[0].caption, "STR_WARNING"); // the database has no text yet
    EXPECT_EQ(boxes[0].text, "STR_FILE_WRITE_ERROR " + path +
                                 "\n\nSystem Error: Is a directory\n\n"
                                 "STR_FILE_WRITE_ERROR_INSTRUCTIONS\n\n");
    for (const std::string& name : FolderEntries(root_.path())) {
        if (name == "config.ini.lock")
            continue; // shared by all writers, never removed
        EXPECT_EQ(name.find("config.ini."), std::string::npos) << name;
    }
}

TEST_F(ConfigStoreTest, ShortWriteLeavesTheOldFileIntact)
{
    kvos::SetBackend(kvos::BackendKind::Scripted);
    CUtils::SetModuleFilePath(W(root_ / "libVanteos.so"));
    // Load the warning's texts first: the limit below is for the one write.
    LocalizationManager::GetW(LocalizedStringCode::STR_WARNING);
    const std::string content = "[Vanteos]\r\na=1\r\n";
    const std::string path = File(content);
    FileStore fresh(path);

    // A file-size limit binds every user, the superuser too: the new file
    // cannot be written whole, and the old one must survive.
    struct sigaction ignore
    {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = fresh.SetProperty(std::string("a"), std::string(500, 'x'));
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(written);
    EXPECT_EQ(kvtest::ReadFile(path), content);
    for (const std::string& name : FolderEntries(root_.path())) {
        if (name == "config.ini.lock")
            continue; // shared by all writers, never removed
        EXPECT_EQ(name.find("config.ini."), std::string::npos) << name;
    }
}

TEST_F(ConfigStoreTest, ConcurrentWritersLoseNoKey)
{
    const std::string path = File("[Vanteos]\r\n");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                FileStore store(path);
                store.SetProperty("k" + std::to_string(t) + "_" + std::to_string(i), std::string("v"));
            }
        });
    }
    for (auto& w : writers)
        w.join();
    EXPECT_EQ(FileStore(path).GetProperties().size(), 80u);
}

// --- The process-wide accessor ---

class ExposedStore : public ConfigImpl
{
public:
    static ConfigImpl* MakeUnreset() { return new ExposedStore(); }
    static void UseUnreset() { RegisterFactory(&MakeUnreset); }
};

TEST_F(ConfigStoreTest, BeforeInitialisationEveryReadGivesTheDefault)
{
    kvos::SetBackend(kvos::BackendKind::Scripted);
    CUtils::SetModuleFilePath(W(root_ / "libVanteos.so"));
    Config config;
    EXPECT_TRUE(config().IsInitialized());
    EXPECT_EQ(config().GetConfigFile(), L"");
    EXPECT_TRUE(config().GetBoolProperty("clientdownload", true));
    EXPECT_FALSE(config().SetProperty(std::string("a"), std::string("1")));
}

TEST_F(ConfigStoreTest, StoreThatWasNeverResetIsRefused)
{
    ExposedStore::UseUnreset();
    Config config;
    EXPECT_FALSE(config->IsInitialized());
    try {
        config();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Config not yet initialized. Didn't you forget to call ConfigImpl::Reset?");
    }
}

TEST_F(ConfigStoreTest, EachConfigReadsTheFileWhenMade)
{
    const std::string path = File("[Vanteos]\r\nlang=cs\r\n");
    Config_Default::Initialize(W(path));
    Config_Default::Initialize(W(root_ / "ignored.ini")); // the first call fixes the file

    Config first;
    Config second;
    EXPECT_EQ(first().GetConfigFile(), W(path));
    EXPECT_TRUE(first().SetProperty(std::string("lang"), std::string("de")));
    EXPECT_EQ(second().GetProperty(std::string("lang")), L"cs"); // read before the write
    EXPECT_EQ(Config()().GetProperty(std::string("lang")), L"de");
    second().Reset();
    EXPECT_EQ(second().GetProperty(std::string("lang")), L"de");
    EXPECT_FALSE(kvtest::FileExists(root_ / "ignored.ini"));
}

class DefaultFileTest : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        modules_ = root_ / "modules";
        ASSERT_EQ(mkdir(modules_.c_str(), 0700), 0);
        CUtils::SetModuleFilePath(W(modules_ + "/libVanteos.so"));
    }

    std::string UserFile() const { return N(Config::GetUserDataDir()) + "config.ini"; }

    std::string modules_;
};

TEST_F(DefaultFileTest, UserFolderLiesUnderTheProductFolder)
{
    const std::string expected =
        root_.path() + "/Korvel/" + N(CUtils::GetModuleId(false)) + "/" + N(CUtils::GetOsUserId()) + "/";
    EXPECT_EQ(N(Config::GetUserDataDir()), expected);
    EXPECT_EQ(N(Config::GetProgramDataKorvelPath()), root_.path() + "/Korvel");
    EXPECT_EQ(N(Config::GetDLLPath()), modules_);
    EXPECT_EQ(N(Config::GetLocalizationDirPath()), modules_);
    EXPECT_EQ(N(Config::GetCEFBinaryPath()), modules_ + "/Korvel Tools.exe");
    Config::SetCEFBinarySubfolder(L"sub");
    EXPECT_EQ(N(Config::GetCEFBinaryPath()), modules_ + "/Korvel Tools.exe");
    EXPECT_EQ(Config::GetMinidumpType(), 80);
}

TEST_F(DefaultFileTest, ProductTemplateIsCopiedToTheUserFolder)
{
    kvtest::WriteFile(modules_ + "/vanteos_config.ini", "[Vanteos]\r\nlang=de\r\n");
    kvtest::WriteFile(modules_ + "/config.ini", "[Vanteos]\r\nlang=sl\r\n");
    Config_Default::Initialize(L"");
    Config config;
    EXPECT_EQ(N(config().GetConfigFile()), UserFile());
    EXPECT_EQ(config().GetProperty(std::string("lang")), L"de");
    EXPECT_TRUE(config().SetProperty(std::string("lang"), std::string("cs")));
    EXPECT_EQ(kvtest::ReadFile(modules_ + "/vanteos_config.ini"), "[Vanteos]\r\nlang=de\r\n");
    EXPECT_EQ(kvtest::ReadFile(UserFile()), "[Vanteos]\r\nlang=cs\r\n");
}

TEST_F(DefaultFileTest, PlainTemplateServesWhenTheProductOneIsMissing)
{
    kvtest::WriteFile(modules_ + "/config.ini", "[Vanteos]\r\nlang=sl\r\n");
    Config_Default::Initialize(L"");
    EXPECT_EQ(Config()().GetProperty(std::string("lang")), L"sl");
    EXPECT_TRUE(kvtest::FileExists(UserFile()));
}

TEST_F(DefaultFileTest, ExistingUserFileIsNotOverwritten)
{
    kvtest::WriteFile(modules_ + "/vanteos_config.ini", "[Vanteos]\r\nlang=de\r\n");
    const std::string user = UserFile();
    ASSERT_TRUE(CUtils::CreateDirectories(W(user), true));
    kvtest::WriteFile(user, "[Vanteos]\r\nlang=cs\r\n");
    Config_Default::Initialize(L"");
    EXPECT_EQ(Config()().GetProperty(std::string("lang")), L"cs");
}

TEST_F(DefaultFileTest, WithoutTemplateTheFirstWriteCreatesTheUserFile)
{
    Config_Default::Initialize(L"");
    Config config;
    EXPECT_TRUE(config().GetProperties().empty());
    EXPECT_FALSE(kvtest::FileExists(UserFile()));
    EXPECT_TRUE(config().SetProperty(std::string("proxy"), std::string("auto")));
    EXPECT_EQ(kvtest::ReadFile(UserFile()), "[Vanteos]\r\nproxy=auto\r\n");
}

} // namespace
