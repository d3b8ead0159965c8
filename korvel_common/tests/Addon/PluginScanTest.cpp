// The plug-in registry: scans of the module and shared folders, checks,
// versions, pending updates and the status routes, read with curl.
#include "PluginTestSupport.h"

#include "os/NamedMutex.h"
#include "support/Waiting.h"

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <thread>

using namespace plugintest;

namespace {

// Checks how PluginManager fills its registry from the module and shared folders, and what the
// status routes then report. Tests that need libraries copy prebuilt ones into place before
// constructing the manager, because construction starts the first scan; WaitForInit must return
// before Find or a route can be relied on to show the result. The outcome is read through Find,
// curl and the logged lines. The version and name tests call static helpers and need neither
// server nor manager.
class PluginScan : public PluginTest
{};

TEST_F(PluginScan, OnlyLibrariesWithTheEntryAreRegisteredAndTheModuleFolderWins)
{
    Copy(Plugin("Echo"), moduleDir_ + "/Plugin_Echo.so");
    // This log and the .zip below share Echo's prefix and differ in extension; the file path
    // checked later shows that the .so was the one registered.
    kvtest::WriteFile(moduleDir_ + "/Plugin_Echo.log", "not a library");
    Copy(Plugin("Echo"), moduleDir_ + "/Plugin_Echo.zip");
    Copy(Plugin("NoEntry"), moduleDir_ + "/Plugin_NoEntry.so");
    Copy(Plugin("Silent"), moduleDir_ + "/Plugin_Silent.so");
    kvtest::WriteFile(moduleDir_ + "/Plugin_Junk.so", "<html>not a library</html>");
    // The shared copy is the newer 1.3.0, yet the record must show the module folder's 1.2.3: the
    // folder decides, not the version.
    Copy(Plugin("Echo", "v130"), sharedDir_ + "/Plugin_Echo.so");
    Copy(Plugin("Code40"), sharedDir_ + "/Plugin_Code40.so");
    PluginManager& manager = StartManager();

    const kvtest::ProcessResult list = Curl({Url("plugin/plugin")});
    ASSERT_EQ(list.exitCode, 0);
    // Curl() appends a newline and the status code, so the last newline parts body from code even
    // when the body holds newlines itself.
    const size_t cut = list.out.rfind('\n');
    EXPECT_EQ(list.out.substr(cut + 1), "200");
    const Json::Value all = kvtest::ParseJson(list.out.substr(0, cut));
    // Json::Value keeps its members sorted by key, so this order does not depend on the order of
    // the scan.
    EXPECT_EQ(all.getMemberNames(), (std::vector<std::string>{"Code40", "Echo", "Silent"}));

    const Json::Value& echo = all["Echo"];
    EXPECT_EQ(echo["file"].asString(), moduleDir_ + "/Plugin_Echo.so");
    EXPECT_EQ(echo["product_version"]["minor"].asInt(), 2);
    EXPECT_EQ(echo["product_version"]["build"].asInt(), 3);
    EXPECT_EQ(echo["file_version"]["build"].asInt(), 3);
    EXPECT_EQ(echo["revision"].asString(), "echo-rev");
    EXPECT_EQ(echo["status"].asString(), "not yet started");
    // A scan starts no plug-in process: before the first request there is no hello answer and no
    // pid to report.
    EXPECT_TRUE(echo["hello"].isNull());
    EXPECT_FALSE(echo.isMember("pid"));
    // No version export and no note: 0.0.0, no revision.
    EXPECT_EQ(all["Silent"]["product_version"]["major"].asInt(), 0);
    EXPECT_FALSE(all["Silent"].isMember("revision"));
    // The note's file version 2.1.3.4.
    EXPECT_EQ(all["Code40"]["file_version"]["major"].asInt(), 2);
    EXPECT_EQ(all["Code40"]["file_version"]["minor"].asInt(), 1);
    // The third and fourth numbers share one 32-bit word: 3 * 65536 + 4 = 196612.
    EXPECT_EQ(all["Code40"]["file_version"]["build"].asInt(), 196612);
    EXPECT_EQ(all["Code40"]["file"].asString(), sharedDir_ + "/Plugin_Code40.so");

    EXPECT_TRUE(Logged("Plugin available Echo 1.2.3 file " + moduleDir_ + "/Plugin_Echo.so"));
    EXPECT_TRUE(Logged("Shared plugin available Code40 2.1.196612 file " + sharedDir_ + "/Plugin_Code40.so"));
    // A library that opens but lacks the entry is passed over without a log line, while a file
    // that cannot be opened leaves one.
    EXPECT_FALSE(Logged("NoEntry"));
    EXPECT_TRUE(Logged("Failed to open library (" + moduleDir_ + "/Plugin_Junk.so)"));

    // One plug-in's status; an unknown one and names that are not names are 404 without body.
    kvtest::ProcessResult one = Curl({Url("plugin/Echo")});
    EXPECT_EQ(one.out.substr(one.out.rfind('\n') + 1), "200");
    EXPECT_EQ(kvtest::ParseJson(one.out.substr(0, one.out.rfind('\n')))["name"].asString(), "Echo");
    for (const std::string path :
         {"plugin/Nothing", "plugin/a.b", "plugin/Echo/x", "plugin/..%2FEcho", "plugin/Ec%20ho"}) {
        SCOPED_TRACE(path);
        const kvtest::ProcessResult missing = Curl({Url(path)});
        EXPECT_EQ(missing.out, "\n404");
    }
    // A rescan finds the same again.
    EXPECT_EQ(manager.Rescan(), 0);
    // Rescan can return before the scan is done, so the lookup has to wait for it.
    manager.WaitForInit();
    EXPECT_NE(manager.Find(L"Echo"), nullptr);
}

TEST_F(PluginScan, AnEmptyRegistryListsAnEmptyObject)
{
    StartManager();
    const kvtest::ProcessResult list = Curl({Url("plugin/plugin")});
    EXPECT_EQ(list.out, "{}\n200");
}

TEST_F(PluginScan, PendingUpdatesInTheSharedFolderAreCompletedWhenNewerAndRemovedOtherwise)
{
    struct Case
    {
        const char* version;
        bool replaces;
        int minor, build;
    };
    // The installed library is 1.2.3 in each round. The empty version copies that same library as
    // the update, so an equal version counts as not newer and is removed.
    for (const Case& c : {Case{"v130", true, 3, 0}, Case{"v120", false, 2, 3}, Case{"", false, 2, 3}}) {
        SCOPED_TRACE(c.version);
        const std::string library = sharedDir_ + "/Plugin_Echo.so";
        Copy(Plugin("Echo"), library);
        Copy(Plugin("Echo", c.version), library + ".update");
        PluginManager& manager = StartManager();
        auto echo = manager.Find(L"Echo");
        ASSERT_NE(echo, nullptr);
        EXPECT_EQ(echo->productVersion.minor, c.minor);
        EXPECT_EQ(echo->productVersion.build, c.build);
        // The pending file goes in both outcomes, so a later start does not meet it again.
        EXPECT_FALSE(kvtest::FileExists(library + ".update"));
        if (c.replaces) {
            EXPECT_TRUE(Logged("Completed previous plugin update: " + library + ", 1.2.3 => 1.3.0"));
        } else {
            EXPECT_TRUE(Logged("Removed obsolette plugin update: " + library + ".update"));
        }
        // The library on disk is the one the record names.
        PluginManager::PluginModule reread;
        // Checks the file afresh, which would catch a record that took the new version while the
        // old library stayed on disk.
        ASSERT_TRUE(PluginManager::CheckPlugin(W(library), reread));
        EXPECT_EQ(reread.productVersion.minor, c.minor);
        // StartManager() constructs the new manager before the assignment destroys the old one;
        // without this reset two managers would share the server for a while.
        manager_.reset();
    }
}

TEST_F(PluginScan, LibrariesOthersMayWriteOrOwnAreNeverLoaded)
{
    const std::string writable = moduleDir_ + "/Plugin_Echo.so";
    Copy(Plugin("Echo"), writable);
    // Mode 0666 lets group and others write, which is enough for a refusal although the owner is
    // unchanged.
    chmod(writable.c_str(), 0666);
    const std::string foreign = sharedDir_ + "/Plugin_Console.so";
    Copy(Plugin("Console"), foreign);
    // Giving a file to another user takes root rights, so the test stops here when run by an
    // ordinary user.
    ASSERT_EQ(chown(foreign.c_str(), 4321, 4321), 0);
    PluginManager& manager = StartManager();
    EXPECT_EQ(manager.Find(L"Echo"), nullptr);
    EXPECT_EQ(manager.Find(L"Console"), nullptr);
    EXPECT_TRUE(Logged("Refused to open library (" + writable + "): writable by other users"));
    EXPECT_TRUE(Logged("Refused to open library (" + foreign + "): owned by another user"));
}

TEST(PluginVersions, TheWordsDecodeAsMajorMinorAndAWholeBuildWord)
{
    // Two words per version, the file's first. (2 << 16) | 1 splits into 2.1, while (3 << 16) | 4
    // is kept whole as build 196612; likewise the last word stays 65535.
    const uint32_t words[4] = {(2u << 16) | 1u, (3u << 16) | 4u, (7u << 16) | 0u, 65535u};
    PluginManager::PluginModule module;
    PluginManager::DecodeVersionWords(words, module);
    EXPECT_EQ(module.fileVersion.major, 2);
    EXPECT_EQ(module.fileVersion.minor, 1);
    EXPECT_EQ(module.fileVersion.build, 196612);
    EXPECT_EQ(module.productVersion.major, 7);
    EXPECT_EQ(module.productVersion.minor, 0);
    EXPECT_EQ(module.productVersion.build, 65535);

    // Read from the file without loading it; a file without the note has none.
    PluginManager::PluginModule read;
    EXPECT_TRUE(PluginManager::ReadFileVersion(read, W(Plugin("Code40"))));
    EXPECT_EQ(read.fileVersion.build, 196612);
    PluginManager::PluginModule none;
    EXPECT_FALSE(PluginManager::ReadFileVersion(none, W(Plugin("Silent"))));
    EXPECT_EQ(none.productVersion.ToString(), "0.0.0");
    // A file that is no library at all gives false as well, just like a library without the note.
    EXPECT_FALSE(PluginManager::ReadFileVersion(none, W(std::string(KORVEL_SOURCE_DIR) + "/README.md")));
}

TEST(PluginNames, NamesOfFilesAndWhatAPluginNameMayHold)
{
    EXPECT_EQ(PluginManager::PluginNameOfFile(L"C:\\x\\Plugin_GeometryConvertor.dll"), L"GeometryConvertor");
    EXPECT_EQ(PluginManager::PluginNameOfFile(L"/a/Plugin_Echo.so"), L"Echo");
    // The prefix is matched with its case, so a lower-case "plugin_" stays in the name and just
    // folder and extension are cut off.
    EXPECT_EQ(PluginManager::PluginNameOfFile(L"/a/plugin_Echo.so"), L"plugin_Echo");
    EXPECT_EQ(PluginManager::PluginNameOfFile(L"Plugin_Echo"), L"Echo");
    for (const wchar_t* good : {L"Echo", L"Anchor_Computer2", L"_"})
        EXPECT_TRUE(PluginManager::IsValidPluginName(good)) << CUtils::WstringToStringUTF8(good);
    // Besides separators, dots, spaces and quotes, the empty name and a letter outside ASCII are
    // refused.
    for (const wchar_t* bad : {L"", L"a/b", L"..", L"a.b", L"a b", L"a\\b", L"\u00e9", L"a\"b"})
        EXPECT_FALSE(PluginManager::IsValidPluginName(bad)) << CUtils::WstringToStringUTF8(bad);
}

} // namespace

TEST_F(PluginScan, ARescanReturnsAtOnceWhileAnotherProcessHoldsTheUpdateLock)
{
    Copy(Plugin("Echo"), moduleDir_ + "/Plugin_Echo.so");
    // The two files act as signals: the holder creates the first once it has the lock, and lets go
    // when the second appears, or after 20 s if the test never gets that far.
    const std::string ready = root_ / "locked";
    const std::string release = root_ / "release";
    // Another process holds the lock until the test lets it go.
    Background holder({"python3", "-c",
                       "import fcntl, os, sys, time\n"
                       "os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)\n"
                       "f = open(sys.argv[1], 'a+')\n"
                       "fcntl.flock(f, fcntl.LOCK_EX)\n"
                       "open(sys.argv[2], 'w').close()\n"
                       "end = time.time() + 20\n"
                       "while not os.path.exists(sys.argv[3]) and time.time() < end:\n"
                       "    time.sleep(0.05)\n",
                       kvos::NamedMutexPath("Global_Korvel.Plugin.Update"), ready, release});
    ASSERT_TRUE(kvtest::AwaitFile(ready));
    // Built directly, because StartManager() would wait for the first scan, which cannot finish
    // while the lock is held.
    manager_ = std::make_unique<PluginManager>(*server_, identity_, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the first run now waits for the lock
    // The caller (the main thread, a settings change) must not wait for the scan.
    auto rescan = std::async(std::launch::async, [this] { return manager_->Rescan(); });
    // Taken before the release file is written; afterwards, a Rescan that had waited for the lock
    // could pass as well.
    const bool returned = rescan.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    // Written before the checks, so that get() and WaitForInit() do not have to sit out the
    // holder's 20 s.
    kvtest::WriteFile(release, "");
    EXPECT_TRUE(returned);
    EXPECT_EQ(rescan.get(), 0);
    manager_->WaitForInit();
    // The scan that was held up still completes once the lock is free, and registers the plug-in.
    EXPECT_NE(manager_->Find(L"Echo"), nullptr);
}
