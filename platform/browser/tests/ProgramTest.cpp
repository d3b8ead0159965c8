#include "BrowserTestSupport.h"

#include "glasview/BrowserHandler.h"

#include "Foundation/Config.h"
#include "Network/Base64.h"
#include "Network/CookiesManager.h"
#include "Utils/CUtils.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

extern char** environ;

namespace {

class Program : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        // Each page's frame is asked for only once the page itself has ended.
        kvtest::WriteFile(pages_ / "index.html", "<html><head><title>Start page</title></head><body>start"
                                                 "<iframe src=\"frame1.html\"></iframe></body></html>");
        kvtest::WriteFile(pages_ / "second.html", "<html><head><title>Second</title></head><body>2"
                                                  "<iframe src=\"frame2.html\"></iframe></body></html>");
        kvtest::WriteFile(pages_ / "frame1.html", "<p>1</p>");
        kvtest::WriteFile(pages_ / "frame2.html", "<p>2</p>");
        server_ = std::make_unique<kvtest::PeerServer>(pages_.path());
    }

    // The command line the add-on writes, split into words as a started
    // program receives them.
    std::vector<std::string> Line(const std::string& tool, const std::string& close = "close",
                                  const std::string& config = "")
    {
        std::vector<std::string> words = {"timeout", "60", kvtest::BinPath("korvel-browser")};
        for (const auto& w : Words(tool, close, config, std::to_string(getpid()), server_->port()))
            words.push_back(w);
        return words;
    }
    // The arguments alone, with the host's pid and the add-on's port given.
    std::vector<std::string> Words(const std::string& tool, const std::string& close, const std::string& config,
                                   const std::string& pid, int port)
    {
        const std::string text =
            "serverurl=[" + server_->Url("") + "] tool=[" + tool +
            "] software=[archicad] brand=[] plugin=[2.6.1] "
            "version=[28] key=[abc] platform=[win] caption=[Korvel Tools \xc4\x8d] server=[127.0.0.1] config=[" +
            config + "] port=[" + std::to_string(port) + "] token=[" + token_ + "] language=[cs] pid=[" + pid +
            "] close=[" + close + "] window=[1a2b] remote_debugging_port=[0] clientdownload favicon";
        std::vector<std::string> words = {"--js-flags=--max_old_space_size=8192"};
        for (const auto& w : CUtils::Split(text, ' ', true, false))
            words.push_back(w);
        return words;
    }

    std::vector<std::string> StderrLines(const std::string& err) { return CUtils::Split(err, '\n', true, false); }

    kvtest::TempDir pages_;
    std::unique_ptr<kvtest::PeerServer> server_;
    std::string token_ = "tok123";
};

// A started program whose standard error is read line by line while it runs.
class RunningProgram
{
public:
    explicit RunningProgram(const std::vector<std::string>& argv)
    {
        int err[2];
        if (pipe2(err, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> words = argv;
        std::vector<char*> args;
        for (auto& w : words)
            args.push_back(w.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(err[1]);
        from_ = err[0];
    }
    ~RunningProgram()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (from_ >= 0)
            close(from_);
    }
    pid_t pid() const { return pid_; }
    const std::string& err() const { return err_; }
    // Reads standard error until a line starts so (true, the line) or it ends.
    bool WaitLine(const std::string& prefix, std::string& line, int seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            size_t start = 0;
            for (size_t end; (end = err_.find('\n', start)) != std::string::npos; start = end + 1)
                if (err_.compare(start, prefix.size(), prefix) == 0) {
                    line = err_.substr(start, end - start);
                    return true;
                }
            if (!ReadSome(deadline))
                return false;
        }
    }
    // Reads to the end and reaps it; the exit code, or -1 after the seconds.
    int Wait(int seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (ReadSome(deadline)) {}
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    bool ReadSome(std::chrono::steady_clock::time_point deadline)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (from_ < 0 || left.count() <= 0)
            return false;
        pollfd p{from_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = read(from_, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        err_.append(buffer, static_cast<size_t>(got));
        return true;
    }

    pid_t pid_ = -1;
    int from_ = -1;
    bool ended_ = false;
    std::string err_;
};

size_t IndexOf(const std::vector<std::string>& lines, const std::string& prefix, size_t from = 0)
{
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0)
            return i;
    return std::string::npos;
}

} // namespace

TEST_F(Program, RunsAPageReportsItsStatesAndEndsOnExit)
{
    server_->Command("after:/frame1.html|open tool|" + server_->Url("/second.html"));
    server_->Command("after:/frame2.html|exit");
    const kvtest::ProcessResult r = kvtest::Run(Line(server_->Url("/index.html")));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = StderrLines(r.err);
    const size_t s0 = IndexOf(lines, "state 0"), s1 = IndexOf(lines, "state 1"), s2 = IndexOf(lines, "state 2");
    ASSERT_NE(s2, std::string::npos) << r.err;
    EXPECT_LT(s0, s1);
    EXPECT_LT(s1, s2);
    const size_t window = IndexOf(lines, "window 0x");
    const size_t loading = IndexOf(lines, "load end 200 data:text/html;base64,");
    const size_t page = IndexOf(lines, "load end 200 " + server_->Url("/index.html"));
    const size_t second = IndexOf(lines, "load end 200 " + server_->Url("/second.html"));
    EXPECT_LT(s1, window);
    EXPECT_LT(window, loading);
    EXPECT_LT(loading, page);
    EXPECT_LT(page, second);
    EXPECT_LT(second, s2);
    EXPECT_NE(IndexOf(lines, "title Start page"), std::string::npos);

    // What the add-on's route heard: the window with the key, polls, the end.
    std::vector<std::string> commands;
    std::string handles;
    for (auto& q : server_->RequestsTo("/cef")) {
        EXPECT_EQ(q["headers"]["x-korvel-access-token"].asString(), "tok123");
        commands.push_back(q["headers"]["x-korvel-cef-command"].asString());
        if (commands.back() == "IPC_HANDLES")
            handles = Base64::Decode(q["body"].asString());
    }
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "IPC_CEF_FINISHED");
    EXPECT_NE(std::find(commands.begin(), commands.end(), "IPC_LISTEN"), commands.end());
    // The framework's form body: the window's number and the key.
    EXPECT_NE(handles.find("window_handle=65536"), std::string::npos) << handles;
    const std::string key = BrowserHandler::ExtractCefEncryptionKey();
    ASSERT_EQ(key.size(), 32u);
    EXPECT_NE(handles.find("storage_password=" + key), std::string::npos);
    // The key reaches the add-on only: it is never printed.
    EXPECT_EQ(r.err.find(key), std::string::npos);
    // The route answers the reports by the server's completion (500): each arrived.
    EXPECT_EQ(r.err.find("not delivered"), std::string::npos) << r.err;
}

TEST_F(Program, EndsOnItsOwnSoonAfterTheHostProcessEnds)
{
    const kvtest::RefusingPort refusing; // an add-on server that is not there
    const int closed = refusing.port();
    struct Case
    {
        const char* how;
        int port;
        std::vector<std::string> undelivered;
    };
    const std::vector<Case> cases = {
        {"kill", server_->port(), {}},
        {"kill", closed, {"IPC_HANDLES not delivered", "IPC_CEF_FINISHED not delivered"}},
        {"gone", server_->port(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " " + std::to_string(c.port));
        std::vector<std::string> argv = {"python3",
                                         std::string(KORVEL_SOURCE_DIR) + "/platform/browser/tests/orphan_driver.py",
                                         c.how, kvtest::BinPath("korvel-browser")};
        for (const auto& w : Words(server_->Url("/index.html"), "close", "", "HOST", c.port))
            argv.push_back(w);
        const kvtest::ProcessResult r = kvtest::Run(argv);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Json::Value out;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream in(r.out);
        ASSERT_TRUE(Json::parseFromStream(builder, in, &out, &errors)) << r.out;
        std::vector<std::string> lines;
        for (const auto& l : out["lines"])
            lines.push_back(l.asString());
        std::string all;
        for (const auto& l : lines)
            all += l + "\n";
        // Its windows closed as at "exit": the bridge ran to its end.
        EXPECT_EQ(out["code"].asString(), "0") << all;
        EXPECT_LT(out["seconds"].asDouble(), 5.0) << all;
        const size_t ended = IndexOf(lines, "host ended");
        ASSERT_NE(ended, std::string::npos) << all;
        EXPECT_LT(ended, IndexOf(lines, "state 2")) << all;
        std::vector<std::string> undelivered;
        for (const auto& l : lines)
            if (l.find("not delivered") != std::string::npos)
                undelivered.push_back(l);
        EXPECT_EQ(undelivered, c.undelivered) << all;
    }
}

TEST_F(Program, HelpShowsTheUsageAndEndsWithAnError)
{
    for (const char* flag : {"--help", "-h"}) {
        const kvtest::ProcessResult r = kvtest::Run({kvtest::BinPath("korvel-browser"), flag});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.err.rfind("usage: korvel-browser serverurl=[", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find("state"), std::string::npos) << r.err;
    }
}

TEST_F(Program, TheAddonFindsItWhereItLooks) { EXPECT_TRUE(CUtils::FileExists(Config::GetCEFBinaryPath())); }

TEST_F(Program, ASubProcessReturnsItsCodeAfterStateZeroAlone)
{
    for (const auto& [args, code] : std::vector<std::pair<std::vector<std::string>, int>>{
             {{"--type=renderer"}, 0}, {{"--type=gpu-process", "--kv-exit-code=3"}, 3}}) {
        std::vector<std::string> argv = {kvtest::BinPath("korvel-browser")};
        argv.insert(argv.end(), args.begin(), args.end());
        const kvtest::ProcessResult r = kvtest::Run(argv);
        EXPECT_EQ(r.exitCode, code);
        EXPECT_EQ(r.err, "state 0\n");
    }
}

TEST_F(Program, AMalformedCommandLineIsRefusedWithoutAWindow)
{
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"serverurl=[http://x]", "tool=[a]"},
        {"server=[127.0.0.1]", "port=[http]", "token=[t]"},
        {"server=[127.0.0.1]", "port=[99999]", "token=[t]"},
        {"server=[127.0.0.1]", "port=[80", "token=[t]"},
        {"server=[127.0.0.1]", "port=[80]", "token=[t]", "bogus"},
        {"server=[]", "port=[80]", "token=[t]"},
    };
    for (const auto& line : lines) {
        std::vector<std::string> argv = {kvtest::BinPath("korvel-browser")};
        argv.insert(argv.end(), line.begin(), line.end());
        const kvtest::ProcessResult r = kvtest::Run(argv);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("korvel-browser: malformed command line: "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("state"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("window"), std::string::npos) << r.err;
    }
}

TEST_F(Program, GetPasswordWritesTheCookieKey)
{
    const std::string out = root_ / "password_file.bin";
    const kvtest::ProcessResult r =
        kvtest::Run({kvtest::BinPath("korvel-browser"), "--get-password", "--output=\"" + out + "\""});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string key = kvtest::ReadFile(out);
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key, BrowserHandler::ExtractCefEncryptionKey());
    EXPECT_EQ(r.err, "");
}

TEST_F(Program, APageReadsAndStoresTheConfigurationFileOfItsCommandLine)
{
    const std::string ini = root_ / "browser settings.ini";
    const std::string script = "import configparser, sys\n"
                               "c = configparser.ConfigParser()\n"
                               "c['Other'] = {'testserver': 'no'}\n"
                               "c['Vanteos'] = {'testserver': 'alpha', 'Lang': 'cs'}\n"
                               "with open(sys.argv[1], 'w', encoding='utf-8') as f:\n"
                               "    c.write(f)\n";
    ASSERT_EQ(kvtest::Run({"python3", "-c", script, ini}).exitCode, 0);
    kvtest::WriteFile(pages_ / "config.html", "<script>korvel.config('get', function (v) {"
                                              "  __engineTest.report('get ' + v.testserver + ' ' + v.lang);"
                                              "  korvel.config('set', function (ok) {"
                                              "    __engineTest.report('set ' + ok); korvel.closeWindow();"
                                              "  }, {testserver: 'beta \\u0141', added: 'x = y'});"
                                              "});</script>");
    const kvtest::ProcessResult r = kvtest::Run(Line(server_->Url("/config.html"), "close", ini));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = StderrLines(r.err);
    const size_t got = IndexOf(lines, "report get ");
    ASSERT_NE(got, std::string::npos) << r.err;
    EXPECT_EQ(lines[got], "report get alpha cs");
    const size_t set = IndexOf(lines, "report set ");
    ASSERT_NE(set, std::string::npos) << r.err;
    EXPECT_EQ(lines[set], "report set true");
    EXPECT_LT(IndexOf(lines, "config stored"), IndexOf(lines, "state 2"));

    // Python reads back what the page stored; the other section is untouched.
    const kvtest::ProcessResult py = kvtest::Run(
        {"python3", "-c",
         "import configparser, sys\n"
         "c = configparser.ConfigParser(interpolation=None)\n"
         "c.read(sys.argv[1], encoding='utf-8')\n"
         "print(c['Vanteos']['testserver'] + '|' + c['Vanteos']['added'] + '|' + c['Vanteos']['lang'] + '|' + "
         "c['Other']['testserver'])\n",
         ini});
    ASSERT_EQ(py.exitCode, 0) << py.err;
    EXPECT_EQ(py.out, "beta \xC5\x81|x = y|cs|no\n");
}

TEST_F(Program, APageGetsTheServerAndTokenOfTheCommandLine)
{
    kvtest::WriteFile(pages_ / "api.html", "<script>korvel.addon_api_config(function (v) {"
                                           "  __engineTest.report('api ' + v.server + ' ' + v.token);"
                                           "  korvel.closeWindow();"
                                           "});</script>");
    const kvtest::ProcessResult r = kvtest::Run(Line(server_->Url("/api.html")));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = StderrLines(r.err);
    const size_t api = IndexOf(lines, "report api ");
    ASSERT_NE(api, std::string::npos) << r.err;
    EXPECT_EQ(lines[api], "report api http://127.0.0.1:" + std::to_string(server_->port()) + " tok123");
}

TEST_F(Program, TheTokenLeavesItsCommandLineOnceReadAndThePageStillGetsIt)
{
    kvtest::WriteFile(pages_ / "api.html", "<script>korvel.addon_api_config(function (v) {"
                                           "  __engineTest.report('api [' + v.token + ']');"
                                           "});</script>");
    // A value with blanks arrives split over several arguments.
    for (const std::string token : {"tok123", "Qv7 Zr9"}) {
        SCOPED_TRACE(token);
        token_ = token;
        std::vector<std::string> argv = {kvtest::BinPath("korvel-browser")};
        for (const auto& w : Words(server_->Url("/api.html"), "close", "", std::to_string(getpid()), server_->port()))
            argv.push_back(w);
        RunningProgram program(argv);
        ASSERT_GT(program.pid(), 0);
        std::string report;
        ASSERT_TRUE(program.WaitLine("report api ", report, 30)) << program.err();
        EXPECT_EQ(report, "report api [" + token + "]");
        std::string shown = kvtest::ReadFile("/proc/" + std::to_string(program.pid()) + "/cmdline");
        for (char& c : shown)
            if (c == '\0')
                c = ' ';
        for (const std::string& piece : CUtils::Split(token, ' ', true, false))
            EXPECT_EQ(shown.find(piece), std::string::npos) << shown;
        // The rest of the line stays as it was, the item's length too.
        std::string blanked = token;
        for (char& c : blanked)
            if (c != ' ')
                c = 'x';
        EXPECT_NE(shown.find(" port=[" + std::to_string(server_->port()) + "] token=[" + blanked + "] language=[cs] "),
                  std::string::npos)
            << shown;
        server_->Command("exit");
        EXPECT_EQ(program.Wait(20), 0) << program.err();
    }
}

TEST_F(Program, AClientDownloadIsFetchedWithTheWindowDisabledAndAPluginIsInstalled)
{
    std::string bytes;
    for (int i = 0; i < 200000; ++i)
        bytes += static_cast<char>(i * 13 + 5);
    CUtils::CreateDirectories(CUtils::StringUTF8ToWstring(pages_ / "download/x"), true);
    kvtest::WriteFile(pages_ / "download/report.bin", bytes);
    kvtest::WriteFile(pages_ / "pkg.zip", "PK plug-in");
    server_->Command("after:/index.html|open tool|" + server_->Url("/download/report.bin"));
    // The next load would abort one still running: each waits for the last.
    server_->Command("after:/download/report.bin|pause:1500|open tool|" + server_->Url("/attach/pkg.zip?plugin=3"));
    server_->Command("after:/attach/pkg.zip|pause:1500|exit");
    const kvtest::ProcessResult r = kvtest::Run(Line(server_->Url("/index.html")));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = StderrLines(r.err);
    const size_t window = IndexOf(lines, "download window ");
    ASSERT_NE(window, std::string::npos) << r.err;
    EXPECT_EQ(lines[window], "download window disabled");
    const size_t done = IndexOf(lines, "download 200 ");
    ASSERT_NE(done, std::string::npos) << r.err;
    const std::string saved = lines[done].substr(13);
    EXPECT_EQ(kvtest::Run({"sha256sum", saved}).out.substr(0, 64),
              kvtest::Run({"sha256sum", pages_ / "download/report.bin"}).out.substr(0, 64));
    const size_t installed = IndexOf(lines, "install plugin ");
    ASSERT_NE(installed, std::string::npos) << r.err;
    EXPECT_EQ(kvtest::ReadFile(lines[installed].substr(15)), "PK plug-in");
    EXPECT_EQ(IndexOf(lines, "downloaded "), std::string::npos); // plug-ins are not handed over as files
}
