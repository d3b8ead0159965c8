// Running plug-ins through real launcher processes: the routes with curl,
// the replies the manager builds for every failure, restarts.
#include "PluginTestSupport.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

using namespace plugintest;

namespace {

class PluginExecute : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        for (const char* name :
             {"Echo", "Console", "Error", "IntThrow", "ShortCopy", "Negative", "NullDeref", "Silent", "Code40"})
            Copy(Plugin(name), moduleDir_ + "/Plugin_" + name + ".so");
    }

    // The reply with its timing number taken out.
    static std::string Untimed(std::string reply)
    {
        const size_t at = reply.find("\"exec_time_ms\":");
        if (at != std::string::npos) {
            size_t end = at + 15;
            while (end < reply.size() && (std::isdigit(static_cast<unsigned char>(reply[end])) || reply[end] == '.'))
                ++end;
            reply.replace(at + 15, end - at - 15, "T");
        }
        return reply;
    }
};

TEST_F(PluginExecute, RoutesRunPluginsAndShowTheirLauncher)
{
    StartManager();
    kvtest::ProcessResult echo = Curl({"-X", "POST", Url("plugin/Echo"), "-H", "Content-Type: application/json", "-d",
                                       "{\"a\":1}", "-D", root_ / "headers.txt"});
    EXPECT_EQ(Untimed(echo.out), "{\"a\":1,\"exec_time_ms\":T,\"console\":\"\"}\n200");
    EXPECT_NE(kvtest::ReadFile(root_ / "headers.txt").find("application/json"), std::string::npos);

    const kvtest::ProcessResult console = Curl({"-X", "POST", Url("plugin/Console"), "-d", "{}"});
    EXPECT_EQ(Untimed(console.out), "{\"ok\":1,\"exec_time_ms\":T,\"console\":\"say \\\"hi\\\" \\\\ there\\n\"}\n200");
    const Json::Value parsed = kvtest::ParseJson(console.out.substr(0, console.out.rfind('\n')));
    EXPECT_EQ(parsed["console"].asString(), "say \"hi\" \\ there\n");

    // Started: the status shows the launcher and its first status.
    const kvtest::ProcessResult status = Curl({Url("plugin/Echo")});
    const Json::Value record = kvtest::ParseJson(status.out.substr(0, status.out.rfind('\n')));
    EXPECT_GT(record["pid"].asInt(), 0);
    EXPECT_EQ(record["tid"].asInt(), record["pid"].asInt());
    EXPECT_FALSE(record.isMember("status"));
    EXPECT_EQ(record["hello"]["status"].asString(), "running");
    EXPECT_EQ(kvtest::TrimNewlines(kvtest::ReadFile("/proc/" + record["pid"].asString() + "/comm")), "Runvane");

    // The same launcher answers the next request, and a plug-in keeps its state.
    const kvtest::ProcessResult again = Curl({"-X", "POST", Url("plugin/Echo"), "-d", "{\"b\":2}"});
    EXPECT_EQ(Untimed(again.out), "{\"b\":2,\"exec_time_ms\":T,\"console\":\"\"}\n200");
    EXPECT_EQ(manager_->Find(L"Echo")->process, record["pid"].asInt())
        << CUtils::WstringToStringUTF8(CKVLoggerTestAccess::ConsoleBuffer());

    // A name that is no name never reaches a launcher.
    for (const std::string path : {"plugin/..%2F..%2Fx", "plugin/a.b", "plugin/a%22b"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Curl({"-X", "POST", Url(path), "-d", "{}"}).out, "\n404");
    }
}

TEST_F(PluginExecute, EveryFailureBecomesAReplyWithItsCode)
{
    PluginManager& manager = StartManager();
    struct Case
    {
        const char* plugin;
        std::string request;
        std::string reply; // timing as T; empty: only checked to be JSON with "error"
    };
    const std::vector<Case> cases = {
        // The framed reply of a failing plug-in is kept, with its console.
        {"Error", "{}", ""},
        {"Negative", "{}", "{\"error\":\"Plugin exitted with error exit code\",\"code\":3}"},
        {"NullDeref", "{}", "{\"error\":\"Plugin exitted with error exit code\",\"code\":232}"},
        {"IntThrow", "{}", "{\"error\":\"unknown exception\",\"exec_time_ms\":T,\"console\":\"\"}"},
        {"Silent", "{}", "{\"error\":\"Exception thrown: invalid string position\"}"},
        {"Echo", "", "{\"code\":-2,\"error\":\"Plugin execution error\"}"},
        {"Echo", "[1,2]", "{\"error\":\"Exception thrown: invalid string position\"}"},
        {"Nowhere", "{}", "{\"error\":\"Exception thrown: Failed to load library Plugin_Nowhere.so\"}"},
        {"a/b", "{}", "{\"error\":\"Exception thrown: Invalid plugin name\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + " " + c.request);
        const std::string reply = manager.ExecutePlugin(W(c.plugin), c.request, false);
        SCOPED_TRACE(reply);
        const Json::Value parsed = kvtest::ParseJson(reply);
        if (c.reply.empty()) {
            EXPECT_EQ(parsed["code"].asInt(), 7);
            EXPECT_EQ(parsed["error"].asString(), "bad \"input\" here");
            EXPECT_TRUE(parsed["backtrace"].isArray());
        } else {
            EXPECT_EQ(Untimed(reply), c.reply);
        }
    }
    EXPECT_TRUE(Logged("Plugin relanuched successfully"));
    EXPECT_TRUE(
        Logged("Negative (err 3):\n[in]:{}\n[out]:{\"error\":\"Plugin exitted with error exit code\",\"code\":3}"));
    // A plug-in asked for by name and found nowhere keeps its record, with the name as file.
    auto nowhere = manager.Find(L"Nowhere");
    ASSERT_NE(nowhere, nullptr);
    EXPECT_EQ(nowhere->file, L"Nowhere");
    EXPECT_EQ(manager.Find(L"a/b"), nullptr);

    // The JSON overload: a reply that is no JSON is wrapped.
    Json::Value reply;
    manager.ExecutePlugin(L"Echo", Json::Value("x}"), reply);
    EXPECT_EQ(reply["error"].asString(), "Failed to parse response data");
    EXPECT_EQ(Untimed(reply["response"].asString()), "\"x\",\"exec_time_ms\":T,\"console\":\"\"}");
    Json::Value request(Json::objectValue);
    request["k"] = "v";
    manager.ExecutePlugin(L"Echo", request, reply);
    EXPECT_EQ(reply["k"].asString(), "v");
}

TEST_F(PluginExecute, RequestsAndRepliesOfEverySizeCrossThePipesWhole)
{
    // Around the 4096 bytes of the pipes (the request's NUL included or not),
    // and several megabytes, in turn on one launcher.
    PluginManager& manager = StartManager();
    for (const size_t length : {size_t(4095), size_t(4096), size_t(4097), size_t(8191), size_t(65536),
                                size_t(3 * 1024 * 1024 + 1), size_t(10)}) {
        SCOPED_TRACE(length);
        const std::string request = "{\"p\":\"" + std::string(length - 8, 'x') + "\"}";
        const std::string reply = Untimed(manager.ExecutePlugin(L"Echo", request, false));
        const std::string want = request.substr(0, request.size() - 1) + ",\"exec_time_ms\":T,\"console\":\"\"}";
        EXPECT_EQ(reply.size(), want.size());
        EXPECT_TRUE(reply == want) << reply.substr(0, 80);
    }
}

TEST_F(PluginExecute, ALauncherEndedForAnUpdateIsStartedAgainForTheNextRequest)
{
    // Ending launchers reaches every process of the machine: names of this test's own.
    const std::string name = "EchoKill" + std::to_string(getpid());
    const std::string other = "ConsoleKill" + std::to_string(getpid());
    Copy(Plugin("Echo"), moduleDir_ + "/Plugin_" + name + ".so");
    Copy(Plugin("Console"), moduleDir_ + "/Plugin_" + other + ".so");
    PluginManager& manager = StartManager();
    ASSERT_EQ(Untimed(manager.ExecutePlugin(W(name), "{\"a\":1}", false)),
              "{\"a\":1,\"exec_time_ms\":T,\"console\":\"\"}");
    const int first = manager.Find(W(name))->process;
    manager.ExecutePlugin(W(other), "{}", false);
    const int console = manager.Find(W(other))->process;
    KVKillAnyRunvane(W("Plugin_" + name + ".so"));
    EXPECT_TRUE(Logged("Terminate of process (" + std::to_string(first) + ") holding updated plugin: Plugin_" + name +
                       ".so => 1"));
    EXPECT_EQ(manager.Find(W(name))->ReadExitCode(), 37);
    // Other libraries' launchers are left alone.
    EXPECT_EQ(manager.Find(W(other))->ReadExitCode(), PluginManager::kStillActive);
    EXPECT_EQ(manager.Find(W(other))->process, console);
    // The next request fails on the old launcher and succeeds on a new one.
    EXPECT_EQ(Untimed(manager.ExecutePlugin(W(name), "{\"a\":2}", false)),
              "{\"a\":2,\"exec_time_ms\":T,\"console\":\"\"}");
    EXPECT_NE(manager.Find(W(name))->process, first);
}

TEST_F(PluginExecute, AReplyThatNeverComesEndsItsLauncherAfterTheBound)
{
    kvtest::WriteFile(root_ / "config.ini", "[Vanteos]\nconsoleLog=2\nplugin_reply_timeout_seconds=1\n");
    Config_Default::Initialize(W(root_ / "config.ini"));
    PluginManager::PluginModule module;
    module.name = L"Echo";
    module.file = W(moduleDir_ + "/Plugin_Echo.so");
    module.Launch(identity_, false);
    ASSERT_GT(module.process, 0);
    // A launcher that never answers: stopped.
    kill(module.process, SIGSTOP);
    std::string reply;
    const auto start = std::chrono::steady_clock::now();
    const int stopped = module.Execute("{\"b\":1}", reply);
    EXPECT_EQ(stopped, ETIMEDOUT);
    EXPECT_EQ(reply, "{\"error\":\"failed to read command response\",\"code\":" + std::to_string(ETIMEDOUT) + "}");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(module.ReadExitCode(), PluginManager::kStillActive);
    module.CloseHandles();
}

TEST_F(PluginExecute, AttachConsoleOutputRules)
{
    PluginManager::PluginModule module;
    struct Case
    {
        std::string in, out;
    };
    for (const Case& c : std::vector<Case>{
             {"{\"a\":1}", "{\"a\":1}"},
             {"x\r\ny--###--###--{\"a\":{\"b\":1}}tail", "{\"a\":{\"b\":1},\"console\":\"x\\r\\ny\"}"},
             {"q\"\\--###--###--{}--###--###--{}", "{}--###--###--{,\"console\":\"q\\\"\\\\\"}"},
         }) {
        std::string reply = c.in;
        module.AttachConsoleOutput(reply);
        EXPECT_EQ(reply, c.out);
    }
    std::string noBrace = "--###--###--[1]";
    EXPECT_THROW(module.AttachConsoleOutput(noBrace), std::out_of_range);
    // A brace only before the marker is none; the console is gone all the same.
    std::string braceInConsole = "a}b--###--###--[1]";
    EXPECT_THROW(module.AttachConsoleOutput(braceInConsole), std::out_of_range);
    EXPECT_EQ(braceInConsole, "[1]");
}

TEST_F(PluginExecute, StandaloneRunsFromTheSharedFolderWithoutARegistry)
{
    Copy(Plugin("Echo"), sharedDir_ + "/Plugin_Echo.so");
    const std::string reply = PluginManager::ExecutePluginStandalone(identity_, L"Echo", "{\"s\":1}");
    EXPECT_EQ(Untimed(reply), "{\"s\":1,\"exec_time_ms\":T,\"console\":\"\"}");
    Json::Value json;
    PluginManager::ExecutePluginStandalone(identity_, L"Console", Json::Value(Json::objectValue), json);
    EXPECT_EQ(json["error"].asString(),
              "Exception thrown: Failed to load library " + sharedDir_ + "/Plugin_Console.so");
}

} // namespace

namespace {

// A launcher of the test's own in place of Runvane: python3 playing a
// launcher that misbehaves in one way.
class PluginFakeLauncher : public PluginExecute
{
protected:
    void UseLauncher(const std::string& body)
    {
        const std::string path = moduleDir_ + "/Runvane";
        unlink(path.c_str());
        kvtest::WriteFile(path, "#!/usr/bin/env python3\nimport os, sys, time\nout = sys.stdout.buffer\n" + body);
        chmod(path.c_str(), 0755);
    }
    std::string Start(std::string& reply)
    {
        PluginManager::PluginModule module;
        module.name = L"Echo";
        module.file = W(moduleDir_ + "/Plugin_Echo.so");
        try {
            module.Launch(identity_, false);
        } catch (const std::exception& error) {
            module.CloseHandles();
            return error.what();
        }
        int result = 0;
        try {
            result = module.Execute("{\"q\":1}", reply);
        } catch (const std::exception& error) {
            module.CloseHandles();
            return std::string("execute threw ") + error.what();
        }
        module.CloseHandles();
        return "started " + std::to_string(result) + " " + module.hello.toStyledString().substr(0, 0) +
               (module.hello.isMember("console") ? module.hello["console"].asString() : "");
    }
};

TEST_F(PluginFakeLauncher, GarbageCutRepliesAndEarlyEndsGiveTheirReplies)
{
    struct Case
    {
        const char* what;
        std::string script;
        std::string started; // what Start gives
        std::string reply;   // the reply of the one request when started
    };
    const std::string running = "out.write(b'--###--###--{\"status\":\"running\"}\\0'); out.flush()\n";
    const std::string readRequest =
        "req = b''\nwhile not req.endswith(b'\\0'):\n    c = os.read(0, 4096)\n    if not c: break\n    req += c\n";
    const std::vector<Case> cases = {
        {"garbage before the marker",
         "out.write(b'noise\\n'); out.flush()\n" + running + readRequest +
             "out.write(b'junk--###--###--{\"a\":1}\\0'); out.flush()\ntime.sleep(5)\n",
         "started 0 noise\n", "{\"a\":1,\"console\":\"junk\"}"},
        {"status without brace or NUL", "out.write(b'--###--###--{\"status\":\"running\"'); out.flush()\nsys.exit(0)\n",
         "Plugin not started correctly", ""},
        {"update pending", "sys.exit(212)\n", "Plugin not started, update is pending.", ""},
        {"ends at once", "sys.exit(5)\n", "Plugin not started: 5", ""},
        {"start-up failure",
         "out.write(b'{\"status\":\"startup_failed\",\"error\":\"no \\\\\"lib\\\\\"\",\"code\":2}\\0'); "
         "out.flush()\nsys.exit(2)\n",
         "no \"lib\"", ""},
        {"dies mid-reply", running + readRequest + "out.write(b'--###--###--{\"a\":'); out.flush()\nos._exit(9)\n",
         "execute threw invalid string position", "{\"a\":"},
        {"dies before the reply", running + readRequest + "os._exit(0)\n", "started 32 ",
         "{\"error\":\"failed to read command response\",\"code\":32}"},
        {"framed reply without NUL, then exit 7",
         running + readRequest + "out.write(b'--###--###--{\"e\":7}'); out.flush()\nos._exit(7)\n", "started 7 ",
         "{\"e\":7,\"console\":\"\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseLauncher(c.script);
        std::string reply;
        EXPECT_EQ(Start(reply), c.started);
        EXPECT_EQ(reply, c.reply);
    }
}

TEST_F(PluginFakeLauncher, ACommandLineLongerThan2047CharactersStartsNothing)
{
    PluginManager::PluginModule module;
    module.name = L"Echo";
    module.file = W(moduleDir_ + "/" + std::string(2000, 'd') + "/Plugin_Echo.so");
    try {
        module.Launch(identity_, false);
        ADD_FAILURE() << "started";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Plugin command line too long", 0), 0u) << error.what();
    }
    EXPECT_EQ(module.process, 0);
    EXPECT_EQ(module.requestPipe, -1);
}

} // namespace

TEST_F(PluginExecute, TheStopEndsAnExecutionThatWaitsForItsLauncher)
{
    Copy(Plugin("Sleepy"), moduleDir_ + "/Plugin_Sleepy.so");
    PluginManager& manager = StartManager();
    kvtest::ProcessResult first;
    std::thread caller([&] { first = Curl({"-m", "30", "-X", "POST", Url("plugin/Sleepy"), "-d", "{}"}); });
    // Wait until the launcher has the request.
    for (int i = 0; i < 400; ++i) {
        auto sleepy = manager.Find(L"Sleepy");
        if (sleepy && sleepy->process > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto start = std::chrono::steady_clock::now();
    manager.Stop();
    caller.join();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 5000);
    EXPECT_EQ(first.out.substr(first.out.rfind('\n') + 1), "200");
    EXPECT_NE(first.out.find("\"error\""), std::string::npos) << first.out;
    // Nothing runs any more.
    const std::string later = manager.ExecutePlugin(L"Echo", "{\"a\":1}", true);
    EXPECT_NE(later.find("stopping"), std::string::npos) << later;
}
