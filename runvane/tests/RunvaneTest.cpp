// Runvane as a real child process, driven by python3's subprocess, which
// splits what it writes at its framing.
#include "support/Json.h"
#include "support/TestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kPlugins = KORVEL_TEST_PLUGINS;
const std::string kS = "--###--###--";
const std::string kRunning = "--###--###--{\"status\":\"running\"}" + std::string(1, '\0');
const std::string N(1, '\0');

std::string Plugin(const std::string& name) { return kPlugins + "/Plugin_" + name + ".so"; }

class RunvaneTest : public kvtest::RootedTest
{
protected:
    Json::Value Launch(const std::vector<std::string>& args, const std::string& input = "")
    {
        const std::string inputFile = root_ / "stdin.bin";
        kvtest::WriteFile(inputFile, input);
        std::vector<std::string> argv = {"python3", std::string(RUNVANE_TESTS_DIR) + "/run_runvane.py",
                                         kvtest::BinPath("Runvane"), inputFile};
        argv.insert(argv.end(), args.begin(), args.end());
        const kvtest::ProcessResult run = kvtest::Run(argv);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return kvtest::ParseJson(run.out);
    }
};

struct Case
{
    const char* what;
    std::string plugin;
    std::string mode;  // "stdin", "inline" or "file"
    std::string input; // the stdin bytes, the inline value or the file's bytes
    std::string out;   // standard output, timings as T and call stacks as B
    int code;
};

TEST_F(RunvaneTest, PluginsByInputMode)
{
    const std::vector<Case> cases = {
        {"echo two requests", "Echo", "stdin", "{\"a\":1}" + N + "{\"b\":[2]}",
         kRunning + kS + "{\"a\":1,\"exec_time_ms\":T}" + N + kS + "{\"b\":[2],\"exec_time_ms\":T}" + N, 0},
        {"echo nested object", "Echo", "stdin", "{\"a\":{\"b\":1}}  " + N,
         kRunning + kS + "{\"a\":{\"b\":1}  ,\"exec_time_ms\":T}" + N, 0},
        {"echo array, no brace", "Echo", "stdin", "[1,2]" + N, kRunning + kS + "[1,2]" + N, 0},
        {"echo two NULs run an empty request", "Echo", "stdin", "{}" + N + N + "{}",
         kRunning + kS + "{,\"exec_time_ms\":T}" + N + kS + N + kS + "{,\"exec_time_ms\":T}" + N, 0},
        {"echo inline with quotes", "Echo", "inline", "{\"q\":\"x y\"}", kS + "{\"q\":\"x y\",\"exec_time_ms\":T}" + N,
         0},
        {"echo inline array", "Echo", "inline", "[3]", kS + "[3]" + N, 0},
        {"echo from a file", "Echo", "file", "{\"f\":1}" + N + "{\"g\":2}",
         kS + "{\"f\":1,\"exec_time_ms\":T}" + N + kS + "{\"g\":2,\"exec_time_ms\":T}" + N, 0},
        {"console printer", "Console", "stdin", "{}" + N,
         kRunning + "say \"hi\" \\ there\n" + kS + "{\"ok\":1,\"exec_time_ms\":T}" + N, 0},
        {"plugin error 7 stops the loop", "Error", "stdin", "{}" + N + "{}" + N,
         kRunning + kS + "{\"error\":\"bad \\\"input\\\" here\",\"code\":7,\"backtrace\":B}", 7},
        {"plugin error 0 goes on", "Error", "stdin", "{\"code\":0}" + N,
         kRunning + kS + "{\"error\":\"bad \\\"input\\\" here\",\"code\":0,\"backtrace\":B}" + N, 0},
        {"plugin error 300 exits 255, reply keeps it", "Error", "inline", "{\"code\":300}",
         kS + "{\"error\":\"bad \\\"input\\\" here\",\"code\":300,\"backtrace\":B}", 255},
        {"plugin error -2 exits 255", "Error", "inline", "{\"code\":-2}",
         kS + "{\"error\":\"bad \\\"input\\\" here\",\"code\":-2,\"backtrace\":B}", 255},
        {"plugin exception is an answer", "Error", "stdin", "{\"exception\":1}" + N,
         kRunning + kS + "{\"error\":\"soft \\\"failure\\\"\",\"code\":7,\"backtrace\":B,\"exec_time_ms\":T}" + N, 0},
        {"integer thrown", "IntThrow", "stdin", "{}" + N + "{\"text\":1}" + N + "{\"std\":1}" + N,
         kRunning + kS + "{\"error\":\"unknown exception\",\"exec_time_ms\":T}" + N + kS +
             "{\"error\":\"thrown \\\"text\\\"\",\"exec_time_ms\":T}" + N + kS +
             "{\"error\":\"standard\",\"exec_time_ms\":T}" + N,
         0},
        {"short copy", "ShortCopy", "stdin", "{}" + N + "{}" + N, kRunning + kS + "{\"a\":123}" + std::string(1, '\0'),
         4},
        {"negative length", "Negative", "stdin", "{}" + N, kRunning, 3},
        {"negative length inline", "Negative", "inline", "{}", "", 3},
        {"silent", "Silent", "stdin", "{}" + N, kRunning + kS + N, 0},
        {"code 40", "Code40", "file", "{}", kS + "{\"error\":\"Plugin is outdated\",\"code\":40,\"backtrace\":B}", 40},
        {"no entry", "NoEntry", "stdin", "",
         "{\"status\":\"startup_failed\",\"error\":\"Plugin library " + Plugin("NoEntry") +
             " doesn't contain entry function\",\"code\":",
         127},
        {"missing library", "Missing", "stdin", "",
         "{\"status\":\"startup_failed\",\"error\":\"Failed to load library " + Plugin("Missing") + "\",\"code\":126}" +
             N,
         126},
        {"no input at all", "Echo", "stdin", "", kRunning, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"-plugin", Plugin(c.plugin)};
        std::string stdinBytes;
        if (c.mode == "stdin") {
            stdinBytes = c.input;
        } else if (c.mode == "inline") {
            args.insert(args.end(), {"-input", c.input});
        } else {
            kvtest::WriteFile(root_ / "requests.bin", c.input);
            args.insert(args.end(), {"-input", root_ / "requests.bin"});
        }
        const Json::Value run = Launch(args, stdinBytes);
        EXPECT_EQ(run["code"].asInt(), c.code);
        const std::string out = run["out"].asString();
        if (c.code == 127) // the code after the text is the last system error
            EXPECT_EQ(out.rfind(c.out, 0), 0u) << out;
        else
            EXPECT_EQ(out, c.out);
        for (const Json::Value& frames : run["backtraces"]) {
            const Json::Value parsed = kvtest::ParseJson(frames.asString());
            ASSERT_TRUE(parsed.isArray());
            ASSERT_GE(parsed.size(), 1u);
            EXPECT_EQ(parsed[0]["file"].asString(), c.plugin + "Plugin.cpp");
        }
    }
}

// A request of the given length: {"p":"xx..."}.
std::string Request(size_t length) { return "{\"p\":\"" + std::string(length - 8, 'x') + "\"}"; }

// Where two long texts first differ, for a failure message.
std::string FirstDifference(const std::string& got, const std::string& want)
{
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) + ", first difference at " +
           std::to_string(at) + ": " + got.substr(at, 40);
}

TEST_F(RunvaneTest, RequestsOnEveryReadBoundaryComeBackWhole)
{
    // Lengths that put NULs on the last and first bytes of reads of 4096 and
    // 65536 bytes (the file is read in whole reads), an empty request at a
    // boundary, several megabytes, and a last request without its NUL.
    const std::vector<size_t> lengths = {4095, 4096, 65535 - 8193, 65536, 0, 4097, 3 * 1024 * 1024 + 1, 70000};
    std::string input;
    std::string replies;
    for (size_t i = 0; i < lengths.size(); ++i) {
        const std::string request = lengths[i] ? Request(lengths[i]) : "";
        input += request;
        if (i + 1 < lengths.size())
            input += N;
        // The echo's reply, its last brace moved behind the time; an empty one stays empty.
        replies += kS + (request.empty() ? "" : request.substr(0, request.size() - 1) + ",\"exec_time_ms\":T}") + N;
    }
    ASSERT_EQ(input[4095], '\0');
    ASSERT_EQ(input[8192], '\0');
    ASSERT_EQ(input[65535], '\0');
    ASSERT_EQ(input[131072], '\0');
    ASSERT_EQ(input[131073], '\0');

    for (const std::string mode : {"stdin", "file"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args = {"-plugin", Plugin("Echo")};
        std::string stdinBytes;
        std::string want = replies;
        if (mode == "stdin") {
            stdinBytes = input;
            want = kRunning + replies;
        } else {
            kvtest::WriteFile(root_ / "requests.bin", input);
            args.insert(args.end(), {"-input", root_ / "requests.bin"});
        }
        const Json::Value run = Launch(args, stdinBytes);
        EXPECT_EQ(run["code"].asInt(), 0);
        const std::string out = run["out"].asString();
        EXPECT_TRUE(out == want) << FirstDifference(out, want);
        EXPECT_EQ(run["frames"].size(), lengths.size() + (mode == "stdin" ? 1 : 0));
    }
}

TEST_F(RunvaneTest, StartupParameters)
{
    // No arguments at all.
    Json::Value run = Launch({});
    EXPECT_EQ(run["code"].asInt(), 204);
    EXPECT_EQ(run["out"].asString().rfind(
                  "{\"status\":\"startup_failed\",\"error\":\"Missing -plugin startup parameter\",\"code\":", 0),
              0u);
    // "-plugin" right before "-secret" names a plug-in "-secret".
    run = Launch({"-plugin", "-secret", "x"});
    EXPECT_EQ(run["code"].asInt(), 126);
    EXPECT_NE(run["out"].asString().find("Failed to load library Plugin_-secret.so"), std::string::npos);
    // A missing input file.
    run = Launch({"-plugin", Plugin("Echo"), "-input", root_ / "none.bin"});
    EXPECT_EQ(run["code"].asInt(), 2);
    EXPECT_EQ(run["out"].asString(), "{\"status\":\"startup_failed\",\"error\":\"Faliled to open input file: " +
                                         (root_ / "none.bin") + "\",\"code\":2}" + N);
    // The secret reaches the plug-in; -readfd and -writefd are accepted.
    run = Launch(
        {"-plugin", Plugin("Echo"), "-secret", "s3cr3t", "-readfd", "3", "-writefd", "4", "-input", "{\"secret\":1}"});
    EXPECT_EQ(run["code"].asInt(), 0);
    EXPECT_EQ(run["out"].asString(), kS + "{\"secret\":\"s3cr3t\",\"exec_time_ms\":T}" + N);
}

TEST_F(RunvaneTest, CrashGivesCodeAndFramesIntoThePluginSource)
{
    for (const std::string request : {"{}", "{\"late\":1}"}) {
        SCOPED_TRACE(request);
        const Json::Value run = Launch({"-plugin", Plugin("NullDeref")}, request + N);
        EXPECT_EQ(run["code"].asInt(), 232);
        const Json::Value& frames = run["frames"];
        ASSERT_GE(frames.size(), 2u);
        EXPECT_EQ(frames[0]["body"].asString(), "{\"status\":\"running\"}");
        // The crash message comes without separator, with its NUL.
        const std::string crash = frames[1]["body"].asString();
        const std::string console = frames[1]["console"].asString();
        EXPECT_FALSE(frames[1]["separator"].asBool());
        EXPECT_TRUE(frames[1]["nul"].asBool());
        const size_t brace = crash.find('{');
        ASSERT_NE(brace, std::string::npos);
        const std::string printed = crash.substr(0, brace);
        const Json::Value message = kvtest::ParseJson(crash.substr(brace));
        EXPECT_EQ(message.getMemberNames(), (std::vector<std::string>{"backtrace", "code", "error"}));
        EXPECT_EQ(message["error"].asString(), "Plugin crashed.");
        EXPECT_EQ(message["code"].asUInt64(), 3221225477u);
        ASSERT_GE(message["backtrace"].size(), 2u);
        const Json::Value& top = message["backtrace"][0];
        EXPECT_EQ(top["file"].asString(), "NullDerefPlugin.cpp");
        EXPECT_EQ(top["function"].asString(), "ReadNowhere()");
        // addr2line finds the same source line from the load base the plug-in printed.
        const size_t at = printed.find("base=0x");
        ASSERT_NE(at, std::string::npos) << printed;
        const unsigned long long base = std::stoull(printed.substr(at + 7), nullptr, 16);
        const unsigned long long address = top["address"].asUInt64();
        char offset[32];
        std::snprintf(offset, sizeof(offset), "0x%llx", address - base);
        if (kvtest::HaveProgram("addr2line")) {
            const kvtest::ProcessResult where = kvtest::Run({"addr2line", "-e", Plugin("NullDeref"), offset});
            EXPECT_NE(where.out.find("NullDerefPlugin.cpp:" + std::to_string(top["line"].asInt())), std::string::npos)
                << where.out;
        }
        if (request == "{\"late\":1}") {
            // The buffer as the plug-in left it follows, framed, without NUL.
            // (The buffer's own zero bytes count as ends for the split.)
            ASSERT_GE(frames.size(), 3u);
            EXPECT_TRUE(frames[2]["separator"].asBool());
            EXPECT_EQ(frames[2]["body"].asString().substr(0, 6), "{\"p\":1");
        } else {
            EXPECT_EQ(frames.size(), 2u);
        }
        (void)console;
    }
}

// The update lock held by a real flock of util-linux.
class RunvaneLockTest : public RunvaneTest
{
protected:
    std::string LockFile()
    {
        const std::string folder = root_ / "locks";
        kvtest::Run({"mkdir", "-p", folder});
        return folder + "/Global_Korvel.Plugin.Update.lock";
    }
};

TEST_F(RunvaneLockTest, HeldLongerThan30SecondsGives212AndNothing)
{
    if (!kvtest::HaveProgram("flock"))
        GTEST_SKIP() << "no flock";
    pid_t holder = fork();
    if (holder == 0) {
        execlp("flock", "flock", LockFile().c_str(), "sleep", "35", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Json::Value run = Launch({"-plugin", Plugin("Echo")}, "{}" + N);
    EXPECT_EQ(run["code"].asInt(), 212);
    EXPECT_EQ(run["out"].asString(), "");
    kill(holder, SIGTERM);
    waitpid(holder, nullptr, 0);
}

TEST_F(RunvaneLockTest, Held10SecondsStartsAfterIt)
{
    if (!kvtest::HaveProgram("flock"))
        GTEST_SKIP() << "no flock";
    pid_t holder = fork();
    if (holder == 0) {
        execlp("flock", "flock", LockFile().c_str(), "sleep", "10", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    const Json::Value run = Launch({"-plugin", Plugin("Echo")}, "{}" + N);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run["code"].asInt(), 0);
    EXPECT_EQ(run["out"].asString(), kRunning + kS + "{,\"exec_time_ms\":T}" + N);
    EXPECT_GE(waited, std::chrono::seconds(9));
    waitpid(holder, nullptr, 0);
}

} // namespace
