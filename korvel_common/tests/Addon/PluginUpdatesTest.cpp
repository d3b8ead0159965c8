// Plug-in updates against a python3 http.server web service: the check-list,
// downloads of ZIPs made by python3's zipfile, refusals, reverts, locked
// libraries and the web-service fallback.
#include "PluginTestSupport.h"

#include "Crypto/PCUIDGenerator.h"

using namespace plugintest;

namespace {

class PluginUpdates : public PluginTest
{
protected:
    std::string ZipOf(const std::string& version)
    {
        kvtest::WriteFile(root_ / "README.txt", "beside the library");
        return Zip("echo-" + version + ".zip", {{"Plugin_Echo.so", Plugin("Echo", version)},
                                                {"README.txt", root_ / "README.txt"},
                                                {"../escape.txt", root_ / "README.txt"},
                                                {"sub/inner.txt", root_ / "README.txt"}});
    }
    std::string Get(const std::string& zip)
    {
        return "\"get:Echo\":{\"type\":\"application/zip\",\"file\":\"" + zip + "\"}";
    }
};

TEST_F(PluginUpdates, CheckListAnswersMarkPluginsCurrentOrChangeNothing)
{
    Copy(Plugin("Echo"), moduleDir_ + "/Plugin_Echo.so");
    Copy(Plugin("Console"), moduleDir_ + "/Plugin_Console.so");
    struct Case
    {
        const char* what;
        std::string answer; // the check-list's answer spec
        bool checked;
        bool echoCurrent;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"current",
         "{\"body\":\"{\\\"Echo\\\":{\\\"update_available\\\":false},\\\"Other\\\":{\\\"update_available\\\":true},"
         "\\\"Console\\\":7}\"}",
         true, true, ""},
        {"code 403", "{\"body\":\"{\\\"code\\\":403,\\\"Echo\\\":{\\\"update_available\\\":false}}\"}", false, false,
         "Failed to check plugin updates, json code: 403\n{\"code\":403,"},
        {"error", "{\"body\":\"{\\\"error\\\":\\\"no such addon\\\"}\"}", false, false,
         "Failed to check plugin updates, json error: no such addon"},
        {"not json", "{\"type\":\"text/html\",\"body\":\"<html>down</html>\"}", false, false,
         "Failed to check plugin updates, unexpected non Json response: <html>down</html>"},
        {"array", "{\"body\":\"[1,2]\"}", false, false,
         "Failed to check plugin updates, received json is not object: [1,2]"},
        {"status 500", "{\"status\":500,\"body\":\"{}\"}", false, false,
         "Failed to check plugin updates, server error: 500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKVLoggerTestAccess::ConsoleBuffer().clear();
        kvtest::WriteFile(root_ / "requests.log", "");
        StartService("{\"check-list\":" + c.answer + "}");
        PluginManager& manager = StartManager();
        EXPECT_EQ(manager.UpdatesChecked(), c.checked);
        EXPECT_EQ(manager.Find(L"Echo")->upToDate, c.echoCurrent);
        EXPECT_FALSE(manager.Find(L"Console")->upToDate);
        EXPECT_EQ(manager.Find(L"Other"), nullptr);
        if (!c.logged.empty()) {
            EXPECT_TRUE(Logged(c.logged)) << CUtils::WstringToStringUTF8(CKVLoggerTestAccess::ConsoleBuffer());
        }
        const std::vector<Json::Value> requests = ServiceRequests();
        ASSERT_EQ(requests.size(), 1u); // nothing downloaded
        const Json::Value& check = requests[0];
        EXPECT_EQ(check["method"].asString(), "POST");
        EXPECT_EQ(check["route"].asString(), "check-list");
        EXPECT_EQ(check["content_type"].asString(), "application/json");
        EXPECT_EQ(check["query"]["tested_only"][0].asString(), "1");
        EXPECT_EQ(check["query"]["platform"][0].asString(), "win");
        EXPECT_EQ(check["query"]["architecture"][0].asString(), "x64");
        EXPECT_EQ(check["query"]["configuration"][0].asString(), "brand-guid");
        EXPECT_EQ(check["query"]["addon"][0].asString(), "TestAddon");
        EXPECT_EQ(check["query"]["software"][0].asString(), "archicad");
        EXPECT_EQ(check["query"]["build_type"][0].asString(), "release");
        const Json::Value body = kvtest::ParseJson(check["body"].asString());
        EXPECT_EQ(body.getMemberNames(), (std::vector<std::string>{"Console", "Echo"}));
        EXPECT_EQ(body["Echo"]["status"].asString(), "not yet started");
        EXPECT_TRUE(body["Echo"]["hello"].isNull());
        manager_.reset();
        service_.reset();
    }
}

TEST_F(PluginUpdates, NotCurrentPluginsAreRefusedAndTheFallbackFollowsTheContentType)
{
    Copy(Plugin("Echo"), moduleDir_ + "/Plugin_Echo.so");
    Copy(Plugin("Console"), moduleDir_ + "/Plugin_Console.so");
    StartService("{\"check-list\":{\"body\":\"{\\\"Echo\\\":{\\\"update_available\\\":false}}\"},"
                 "\"exec/Console\":{\"body\":\"{\\\"remote\\\":1}\"}}");
    PluginManager& manager = StartManager(true);
    ASSERT_TRUE(manager.UpdatesChecked());
    EXPECT_EQ(ServiceRequests().at(0)["query"]["tested_only"][0].asString(), "0");
    // Current: runs here.
    EXPECT_EQ(manager.ExecutePlugin(L"Echo", "{}", true).substr(0, 2), "{,");
    // Not named by the answer: refused; the route never asks the service.
    EXPECT_EQ(manager.ExecutePlugin(L"Console", "{}", false),
              "{\"code\":40,\"error\":\"Plugin is not up to date. Not executing.\"}");
    EXPECT_EQ(ServiceRequests().size(), 1u);
    // With the fallback: the service's JSON answer is taken.
    EXPECT_EQ(manager.ExecutePlugin(L"Console", "{\"q\":1}", true), "{\"remote\":1}");
    EXPECT_TRUE(Logged("Plugin executed on server as fallback"));
    const Json::Value exec = ServiceRequests().back();
    EXPECT_EQ(exec["route"].asString(), "exec/Console");
    EXPECT_EQ(exec["body"].asString(), "{\"q\":1}");
    EXPECT_EQ(exec["query"]["software"][0].asString(), "archicad");
    // An answer that is not application/json is not taken.
    SetAnswers("{\"exec/Console\":{\"type\":\"text/html\",\"body\":\"{\\\"remote\\\":1}\"}}");
    EXPECT_EQ(manager.ExecutePlugin(L"Console", "{}", true),
              "{\"code\":40,\"error\":\"Plugin is not up to date. Not executing.\"}");
}

TEST_F(PluginUpdates, WithNoPluginAnywhereTheCheckAsksWithAnEmptyObjectAndTheServiceRunsIt)
{
    StartService("{\"check-list\":{\"body\":\"{}\"},"
                 "\"exec/GeometryConvertor\":{\"body\":\"{\\\"converted\\\":[1,2]}\"}}");
    PluginManager& manager = StartManager();
    EXPECT_TRUE(manager.UpdatesChecked());
    ASSERT_EQ(ServiceRequests().size(), 1u);
    EXPECT_EQ(ServiceRequests()[0]["route"].asString(), "check-list");
    EXPECT_EQ(ServiceRequests()[0]["body"].asString(), "{}");
    // Found nowhere and not downloadable: the service runs it.
    EXPECT_EQ(manager.ExecutePlugin(L"GeometryConvertor", "{\"shape\":3}", true), "{\"converted\":[1,2]}");
    EXPECT_TRUE(Logged("Plugin executed on server as fallback"));
    const Json::Value exec = ServiceRequests().back();
    EXPECT_EQ(exec["route"].asString(), "exec/GeometryConvertor");
    EXPECT_EQ(exec["body"].asString(), "{\"shape\":3}");
}

TEST_F(PluginUpdates, AnUpdateIsDownloadedAndInstalledBesideTheLibrary)
{
    const std::string zip = ZipOf("v130");
    Copy(Plugin("Echo"), moduleDir_ + "/Plugin_Echo.so");
    StartService("{\"check-list\":{\"body\":\"{\\\"Echo\\\":{\\\"update_available\\\":true}}\"}," + Get(zip) + "}");
    PluginManager& manager = StartManager();
    auto echo = manager.Find(L"Echo");
    EXPECT_TRUE(manager.UpdatesChecked());
    EXPECT_TRUE(echo->upToDate);
    EXPECT_FALSE(echo->downloadFailed);
    EXPECT_EQ(echo->productVersion.ToString(), "1.3.0");
    EXPECT_EQ(echo->file, W(moduleDir_ + "/Plugin_Echo.so"));
    PluginManager::PluginModule onDisk;
    ASSERT_TRUE(PluginManager::CheckPlugin(echo->file, onDisk));
    EXPECT_EQ(onDisk.productVersion.ToString(), "1.3.0");
    EXPECT_EQ(kvtest::ReadFile(moduleDir_ + "/README.txt"), "beside the library");
    // Folders and escaping members stay out.
    EXPECT_FALSE(kvtest::FileExists(root_ / "escape.txt"));
    EXPECT_FALSE(kvtest::FileExists(moduleDir_ + "/../escape.txt"));
    EXPECT_FALSE(kvtest::FileExists(moduleDir_ + "/inner.txt"));
    // The download address, with the secret last.
    const Json::Value get = ServiceRequests().at(1);
    EXPECT_EQ(get["method"].asString(), "GET");
    EXPECT_EQ(get["query"]["plugin"][0].asString(), "Echo");
    EXPECT_EQ(get["query"]["tested_only"][0].asString(), "1");
    EXPECT_EQ(get["query"]["secret"][0].asString(),
              PCUIDGenerator::GetSecretForPlugin(W(moduleDir_ + "/Plugin_Echo.so")));
    EXPECT_EQ(echo->BuildDownloadUrl(identity_, false),
              W(identity_.url + "get?plugin=Echo&platform=win&build_type=release&architecture=x64"
                                "&configuration=brand-guid&addon=TestAddon&tested_only=1"));
    // The secret is never logged.
    EXPECT_FALSE(Logged(get["query"]["secret"][0].asString()));
}

TEST_F(PluginUpdates, OlderDownloadsAreRefusedUnlessAReverted)
{
    const std::string zip = ZipOf("v120");
    for (bool revert : {false, true}) {
        SCOPED_TRACE(revert);
        CKVLoggerTestAccess::ConsoleBuffer().clear();
        Copy(Plugin("Echo", "v130"), moduleDir_ + "/Plugin_Echo.so");
        StartService(std::string("{\"check-list\":{\"body\":\"{\\\"Echo\\\":{\\\"update_available\\\":true") +
                     (revert ? ",\\\"is_revert\\\":true" : "") + "}}\"}," + Get(zip) + "}");
        PluginManager& manager = StartManager();
        auto echo = manager.Find(L"Echo");
        // The log tells which step of the check or the download gave up.
        EXPECT_TRUE(echo->upToDate) << CUtils::WstringToStringUTF8(CKVLoggerTestAccess::ConsoleBuffer());
        EXPECT_EQ(echo->productVersion.ToString(), revert ? "1.2.0" : "1.3.0");
        EXPECT_EQ(echo->downloadFailed, !revert);
        if (!revert) {
            EXPECT_TRUE(Logged("Downloaded plugin update is older than present one. 1.2.0 < 1.3.0 Echo - " +
                               moduleDir_ + "/Plugin_Echo.so"));
            // Counted as current: it runs.
            EXPECT_EQ(manager.ExecutePlugin(L"Echo", "{}", false).substr(0, 2), "{,");
        }
        manager_.reset();
        service_.reset();
    }
}

TEST_F(PluginUpdates, DownloadsThatAreNoPluginLeaveTheLibraryAndAreNotTriedAgain)
{
    const std::string zip = ZipOf("v130");
    kvtest::WriteFile(root_ / "nolib.txt", "x");
    const std::string wrong = Zip("wrong.zip", {{"Plugin_Other.so", Plugin("Echo", "v130")}});
    struct Case
    {
        const char* what;
        std::string get;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"json refusal", "\"get:Echo\":{\"body\":\"{\\\"error\\\": \\\"not for you\\\"}\"}",
         "Failed to download plugin update: {\"error\":\"not for you\"}"},
        {"html", "\"get:Echo\":{\"type\":\"text/html\",\"body\":\"<html>no</html>\"}",
         "Unable to verify downloaded plugin update: "},
        {"cut zip", "\"get:Echo\":{\"type\":\"application/zip\",\"file\":\"" + zip + "\",\"cut\":900}",
         "Unable to verify downloaded plugin update: "},
        {"zip without the library", "\"get:Echo\":{\"type\":\"application/zip\",\"file\":\"" + wrong + "\"}",
         "Unable to verify downloaded plugin update: "},
        {"status 404", "\"get:Other\":{}", "Echo plugin download failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKVLoggerTestAccess::ConsoleBuffer().clear();
        Copy(Plugin("Echo"), moduleDir_ + "/Plugin_Echo.so");
        StartService("{\"check-list\":{\"body\":\"{\\\"Echo\\\":{\\\"update_available\\\":true}}\"}," + c.get + "}");
        PluginManager& manager = StartManager();
        auto echo = manager.Find(L"Echo");
        EXPECT_TRUE(Logged(c.logged)) << CUtils::WstringToStringUTF8(CKVLoggerTestAccess::ConsoleBuffer());
        EXPECT_FALSE(echo->upToDate);
        EXPECT_EQ(echo->productVersion.ToString(), "1.2.3");
        PluginManager::PluginModule onDisk;
        ASSERT_TRUE(PluginManager::CheckPlugin(echo->file, onDisk));
        EXPECT_EQ(onDisk.productVersion.ToString(), "1.2.3");
        const bool failedOnce = std::string(c.what) != "status 404";
        EXPECT_EQ(echo->downloadFailed, failedOnce);
        if (failedOnce) {
            EXPECT_FALSE(echo->DownloadPlugin(identity_, false, false));
            EXPECT_TRUE(Logged("Download failed previously, not attempting again"));
        }
        manager_.reset();
        service_.reset();
    }
}

TEST_F(PluginUpdates, PlainHttpDownloadsFromOtherHostsAreRefused)
{
    PluginManager::PluginModule module;
    module.name = L"Echo";
    module.file = W(moduleDir_ + "/Plugin_Echo.so");
    identity_.url = "http://plugins.example.invalid/plugin/";
    EXPECT_FALSE(module.DownloadPlugin(identity_, false, false));
    EXPECT_TRUE(Logged("Refused plugin download over plain http from plugins.example.invalid"));
    EXPECT_FALSE(module.downloadFailed);
}

TEST_F(PluginUpdates, APluginAskedForByNameIsDownloadedIntoTheSharedFolder)
{
    const std::string zip = ZipOf("v130");
    StartService("{" + Get(zip) + "}");
    PluginManager& manager = StartManager();
    const std::string reply = manager.ExecutePlugin(L"Echo", "{\"n\":1}", false);
    EXPECT_EQ(reply.substr(0, 22), "{\"n\":1,\"exec_time_ms\":");
    auto echo = manager.Find(L"Echo");
    EXPECT_EQ(echo->file, W(sharedDir_ + "/Plugin_Echo.so"));
    EXPECT_TRUE(kvtest::FileExists(sharedDir_ + "/Plugin_Echo.so"));
    EXPECT_EQ(echo->productVersion.ToString(), "1.3.0");
}

TEST_F(PluginUpdates, ALockedLibraryEndsItsLaunchersOrWaitsAsAnUpdate)
{
    // Ending launchers reaches every process of the machine: a name of this test's own.
    const std::string name = "EchoLock" + std::to_string(getpid());
    const std::string file = "Plugin_" + name + ".so";
    const std::string zip130 = Zip("lock130.zip", {{file, Plugin("Echo", "v130")}});
    const std::string zip120 = Zip("lock120.zip", {{file, Plugin("Echo", "v120")}});
    const std::string get = "\"get:" + name + "\":{\"type\":\"application/zip\",\"file\":\"";
    const std::string library = moduleDir_ + "/" + file;
    Copy(Plugin("Echo"), library);
    StartService("{" + get + zip130 + "\"}}");
    PluginManager& manager = StartManager();
    auto echo = manager.Find(W(name));
    ASSERT_NE(echo, nullptr);
    // A launcher holds it: ended, and the file is replaced.
    manager.ExecutePlugin(W(name), "{}", false);
    const int launcher = echo->process;
    ASSERT_TRUE(kvplugin::IsFileMapped(library));
    {
        MTUtils::LockedSection own(echo->mutex);
        EXPECT_TRUE(echo->DownloadPlugin(identity_, false, false));
    }
    EXPECT_TRUE(Logged("Terminate of process (" + std::to_string(launcher) + ") holding updated plugin: " + file));
    EXPECT_EQ(echo->productVersion.ToString(), "1.3.0");
    EXPECT_EQ(manager.ExecutePlugin(W(name), "{}", false).substr(0, 2), "{,");

    // Another program maps it: it stays locked, the update waits beside it.
    {
        MTUtils::LockedSection own(echo->mutex);
        echo->CloseHandles();
    }
    ASSERT_FALSE(kvplugin::IsFileMapped(library));
    SetAnswers("{" + get + zip120 + "\"}}");
    Background holder(
        {"python3", "-c",
         "import mmap,sys,time\nf=open(sys.argv[1],'rb')\nm=mmap.mmap(f.fileno(),0,access=mmap.ACCESS_READ)\n"
         "time.sleep(60)\n",
         library});
    for (int i = 0; i < 300 && !kvplugin::IsFileMapped(library); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    CKVLoggerTestAccess::ConsoleBuffer().clear();
    {
        MTUtils::LockedSection own(echo->mutex);
        EXPECT_FALSE(echo->DownloadPlugin(identity_, false, true));
    }
    EXPECT_TRUE(Logged("Failed to complete plugin update. Destination file \"" + library + "\" is still locked."));
    EXPECT_TRUE(kvtest::FileExists(library + ".update"));
    EXPECT_TRUE(echo->downloadFailed);
    EXPECT_EQ(echo->productVersion.ToString(), "1.3.0");
}

} // namespace
