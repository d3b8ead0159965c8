// The probe as a child process, with a fake .NET host (a shell script) on PATH.
#include "RuntimeProbe.h"
#include "support/TestSupport.h"

#include <sys/stat.h>

namespace {

// The lines are chosen to defeat a plain text search: 18.0.1 contains "8.0", the path /opt/dotnet1
// contains a "1" that is no version, and a runtime name also appears in the folder of its line.
const char* const kListing =
    "Microsoft.AspNetCore.App 6.0.25 [/usr/share/dotnet/shared/Microsoft.AspNetCore.App]\n"
    "Microsoft.NETCore.App 6.0.25 [/usr/share/dotnet/shared/Microsoft.NETCore.App]\n"
    "Microsoft.NETCore.App 8.0.11 [/opt/dotnet1/shared/Microsoft.NETCore.App]\n"
    "Microsoft.WindowsDesktop.App 18.0.1 [C:\\Program Files\\dotnet\\shared\\Microsoft.WindowsDesktop.App]\n";

// Sets up a fake dotnet host for each test and runs the real probe program against it. The folders
// are new for each test, so its log starts out absent.
class RuntimeProbe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Builtins only: PATH holds nothing but this folder.
        kvtest::WriteFile(bin_ / "dotnet",
                          std::string("#!/bin/sh\n[ \"$1\" = --list-runtimes ] || exit 2\nprintf '%s' '") + kListing +
                              "'\n");
        // Without the execute permission the shell could not start the file as a command.
        chmod((bin_ / "dotnet").c_str(), 0755);
    }
    // Runs the probe in the work folder with PATH holding only the given folder
    // (the shell of the command processor is found by its full path).
    kvtest::ProcessResult Probe(const std::vector<std::string>& arguments, const std::string& path)
    {
        // env changes to the work folder first, so the probe's relative log name ends up there,
        // and replaces PATH for the child alone. The probe is named by its full path because PATH
        // no longer leads to it.
        std::vector<std::string> argv = {"/usr/bin/env", "-C", work_.path(), "PATH=" + path,
                                         kvtest::BinPath("runtime_probe")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return kvtest::Run(argv);
    }
    // A missing log reads as empty text, so a test can check that nothing was logged without
    // treating the absent file separately.
    std::string Log()
    {
        return kvtest::FileExists(work_ / probe::kLogFile) ? kvtest::ReadFile(work_ / probe::kLogFile) : "";
    }

    // bin_ holds the fake host, work_ is the probe's current directory, and empty_ serves as a
    // PATH without any host.
    kvtest::TempDir bin_, work_, empty_;
};

} // namespace

TEST_F(RuntimeProbe, AnswersFromTheListedRuntimes)
{
    // The expected type and version are listed apart from the arguments because the two pairs may
    // come in either order.
    struct Case
    {
        std::vector<std::string> arguments;
        int exitCode;
        std::string type, version;
    };
    const Case cases[] = {
        {{"-n", "Microsoft.NETCore.App", "-v", "8.0"}, 0, "Microsoft.NETCore.App", "8.0"},
        {{"-v", "8.0", "-n", "Microsoft.NETCore.App"}, 0, "Microsoft.NETCore.App", "8.0"},
        {{"-N", "Microsoft.NETCore.App", "-V", "8.0.11"}, 0, "Microsoft.NETCore.App", "8.0.11"},
        {{"-n", "Microsoft.NETCore.App", "-v", "8.0.1"}, 1, "Microsoft.NETCore.App", "8.0.1"},
        {{"-n", "Microsoft.WindowsDesktop.App", "-v", "18.0.1"}, 0, "Microsoft.WindowsDesktop.App", "18.0.1"},
        {{"-n", "Microsoft.WindowsDesktop.App", "-v", "8.0"}, 1, "Microsoft.WindowsDesktop.App", "8.0"},
        // "1" is in the folder of the 8.0.11 line, but no NETCore version starts with 1.
        {{"-n", "Microsoft.NETCore.App", "-v", "1"}, 1, "Microsoft.NETCore.App", "1"},
        {{"-n", "Microsoft.AspNetCore.App", "-v", "6"}, 0, "Microsoft.AspNetCore.App", "6"},
        {{"-n", "Microsoft.AspNetCore.App", "-v", "8.0"}, 1, "Microsoft.AspNetCore.App", "8.0"},
    };
    for (const Case& c : cases) {
        const kvtest::ProcessResult r = Probe(c.arguments, bin_.path());
        const std::string checked =
            c.type + " runtime version " + c.version + (c.exitCode == 0 ? " found" : " not found");
        // Positions 1 and 3 hold the two values whichever key comes first, so the message names
        // the case.
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments[1] << " " << c.arguments[3];
        // The whole output is compared, which fixes the order: the two inputs, the two lines from
        // Check, then the verdict.
        EXPECT_EQ(r.out, "Runtime Type: " + c.type + "\nVersion: " + c.version + "\nChecking " + c.type +
                             " runtime for version: " + c.version + "\n" + checked + "\n" +
                             (c.exitCode == 0 ? "Runtime is installed.\n" : "Runtime is not installed.\n"));
        EXPECT_EQ(r.err, "");
    }
    // Every check appended its two lines; the verdicts are not logged.
    const std::string log = Log();
    // The cases share one work folder, so the log grows over all runs: two lines for each of the 9
    // cases make 18. Opening it for writing instead of appending would leave 2.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2 * static_cast<long>(std::size(cases)));
    // rfind with position 0 tries the start of the text only, so this asks whether the log begins
    // with the first case's two lines.
    EXPECT_EQ(log.rfind("Checking Microsoft.NETCore.App runtime for version: 8.0\n"
                        "Microsoft.NETCore.App runtime version 8.0 found\n",
                        0),
              0u)
        << log;
    EXPECT_EQ(log.find("installed"), std::string::npos);
}

TEST_F(RuntimeProbe, WithoutTheHostNothingIsInstalled)
{
    // The shell itself still starts but finds no dotnet, so the list is empty. Its complaint goes
    // to the error stream, which is why that stream is not compared here.
    const kvtest::ProcessResult r = Probe({"-n", "Microsoft.NETCore.App", "-v", "8.0"}, empty_.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Microsoft.NETCore.App runtime version 8.0 not found\nRuntime is not installed.\n"),
              std::string::npos)
        << r.out;
}

TEST_F(RuntimeProbe, BadArgumentsGiveTheirTextsAndOne)
{
    // The usage text repeats the path by which the program was started, and Probe starts it by
    // this one.
    const std::string program = kvtest::BinPath("runtime_probe");
    const std::string usage = "Usage: " + program +
                              " -n <Microsoft.NETCore.App|Microsoft.WindowsDesktop.App|Microsoft.AspNetCore.App> -v "
                              "<version>\n";
    struct Case
    {
        std::vector<std::string> arguments;
        std::string out, err;
    };
    // Three, five and no arguments fail the count and print the usage. "--N" is lowered to "--n",
    // which is still neither key, and is reported as typed. The last two cases pass the parsing,
    // so the type and version are printed before the type is refused; in the last one the second
    // -v wins and the type stays empty.
    const Case cases[] = {
        {{"-n", "Microsoft.NETCore.App", "-v"}, "", usage},
        {{"-n", "Microsoft.NETCore.App", "-v", "8.0", "x"}, "", usage},
        {{}, "", usage},
        {{"-n", "Microsoft.NETCore.App", "-x", "8.0"}, "", "Invalid argument: -x\n"},
        {{"--N", "Microsoft.NETCore.App", "-v", "8.0"}, "", "Invalid argument: --N\n"},
        {{"-n", "microsoft.netcore.app", "-v", "8.0"},
         "Runtime Type: microsoft.netcore.app\nVersion: 8.0\n",
         "Invalid runtime type. Use Microsoft.NETCore.App, Microsoft.WindowsDesktop.App, or "
         "Microsoft.AspNetCore.App.\n"},
        {{"-v", "8.0", "-v", "9.0"},
         "Runtime Type: \nVersion: 9.0\n",
         "Invalid runtime type. Use Microsoft.NETCore.App, Microsoft.WindowsDesktop.App, or "
         "Microsoft.AspNetCore.App.\n"},
    };
    for (const Case& c : cases) {
        const kvtest::ProcessResult r = Probe(c.arguments, bin_.path());
        EXPECT_EQ(r.exitCode, 1) << c.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // Each case ends before Check is reached, so the host is not asked and no log file is written.
    EXPECT_EQ(Log(), "");
}

// Calls PieceMatches directly, without a child process, to cover line shapes that the fake listing
// does not contain.
TEST(RuntimeProbeLines, VersionsMatchComponentByComponent)
{
    struct Case
    {
        const char* line;
        const char* version;
        bool match;
    };
    const Case cases[] = {
        {"Microsoft.NETCore.App 8.0.11 [/x]\n", "8.0", true},
        {"Microsoft.NETCore.App 8.0.11 [/x]\n", "8", true},
        {"Microsoft.NETCore.App 8.0.11 [/x]\n", "8.0.11", true},
        {"Microsoft.NETCore.App 8.0.11 [/x]\n", "8.0.11.0", false},
        {"Microsoft.NETCore.App 18.0.1 [/x]\n", "8.0", false},
        {"Microsoft.NETCore.App 8.0.11 [/x/1]\n", "1", false},
        {"Microsoft.NETCore.App 9.0.0-preview.1 [/x]\n", "9.0", true},
        {"Microsoft.AspNetCore.App 8.0.11 [/x/Microsoft.NETCore.App]\n", "8.0", false},
        {"[/shared/Microsoft.NETCore.App]\n", "8.0", false},
        {"", "8.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(probe::PieceMatches(c.line, "Microsoft.NETCore.App", c.version), c.match)
            << c.line << " " << c.version;
}
