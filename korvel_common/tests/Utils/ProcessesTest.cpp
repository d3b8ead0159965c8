#include "Utils/CUtils.h"
#include "os/Backend.h"
#include "os/Registry.h"
#include "os/Shell.h"
#include "os/Windows.h"
#include "support/TestSupport.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using kvtest::W;

// A copy of sleep under a name of our own, so that the process list can be
// searched for exactly this test's program.
std::string MakeSleeper(const kvtest::TempDir& dir, const std::string& name)
{
    const std::string path = dir / name;
    kvtest::WriteFile(path, kvtest::ReadFile("/bin/sleep"));
    chmod(path.c_str(), 0755);
    return path;
}

class ProcessesTest : public kvtest::RootedTest
{};

TEST_F(ProcessesTest, MissingProgramGivesTwoAndLeavesTheRecord)
{
    void* record = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(CUtils::CreateProcessKV(L"/nonexistent/kv-no-such-program", L"", record, false), 2);
    EXPECT_EQ(CUtils::CreateProcessKV(L"kv-no-such-program-on-path", L"-x", record, true), 2);
    EXPECT_EQ(record, reinterpret_cast<void*>(0x1234));
}

TEST_F(ProcessesTest, ExecReturnsTheExitCodeOrStopsAtTheTimeOut)
{
    EXPECT_EQ(CUtils::ExecProcessKV(L"python3", L"-c \"import sys; sys.exit(5)\"", 0), 5);
    EXPECT_EQ(CUtils::ExecProcessKV(L"true", L"", 60000), 0);

    const std::string name = "kvsleeper-exec-" + std::to_string(getpid());
    const std::string sleeper = MakeSleeper(root_, name);
    EXPECT_EQ(CUtils::ExecProcessKV(W(sleeper), L"30", 100), 123);
    uint64_t id = 0;
    EXPECT_FALSE(CUtils::IsProcessRunning(W(name), true, id)) << "stopped and reaped";
    EXPECT_EQ(CUtils::ExecProcessKV(W(sleeper), L"30", -1), 123);
}

// The text form splits its command line into words; nothing in it is read by a shell.
TEST_F(ProcessesTest, ArgumentsReachTheProgramAsWordsWithoutAShell)
{
    const std::string out = root_ / "args.txt";
    const std::wstring script = L"-c \"import sys; open(sys.argv[1], 'w').write('|'.join(sys.argv[2:]))\" ";
    struct Case
    {
        std::wstring arguments;
        std::string words;
    } cases[] = {
        {L"plain two", "plain|two"},
        {L"\"with blank\" x", "with blank|x"},
        {L"a\\\"b", "a\"b"},
        {L"\"c:\\path\\\\\" next", "c:\\path\\|next"},
        {L"back\\slash", "back\\slash"},
        {L"\"say \"\"hi\"\"\"", "say \"hi\""},
        {L"$(touch pwned) ;touch pwned2 `x` *", "$(touch|pwned)|;touch|pwned2|`x`|*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CUtils::WstringToStringUTF8(c.arguments));
        EXPECT_EQ(CUtils::ExecProcessKV(L"python3", script + W(out) + L" " + c.arguments, 60000), 0);
        EXPECT_EQ(kvtest::ReadFile(out), c.words);
    }
    EXPECT_FALSE(kvtest::FileExists("pwned"));
    EXPECT_FALSE(kvtest::FileExists(root_ / "pwned"));

    // A quoted program path with a blank.
    const std::string folder = root_ / "with blank";
    const std::string program = MakeSleeper(root_, "with blank/kvsleep");
    (void)folder;
    EXPECT_EQ(CUtils::ExecProcessKV(L"\"" + W(program) + L"\"", L"0", 60000), 0);
}

TEST_F(ProcessesTest, VectorArgumentsArePassedExactly)
{
    const std::string out = root_ / "args.txt";
    void* process = nullptr;
    ASSERT_EQ(CUtils::CreateProcessKV(
                  L"python3",
                  std::vector<std::wstring>{L"-c", L"import sys; open(sys.argv[1], 'w').write('|'.join(sys.argv[2:]))",
                                            W(out), L"a \"b\" c", L"", L"\\\\"},
                  process, false),
              0);
    while (CUtils::IsProcessRunning(process))
        usleep(1000);
    EXPECT_EQ(CUtils::GetProcessExitCode(process), 0);
    CUtils::CloseProcess(process);
    EXPECT_EQ(kvtest::ReadFile(out), "a \"b\" c||\\\\");
}

TEST_F(ProcessesTest, OverlongCommandLineIsRefused)
{
    void* process = nullptr;
    const std::wstring arguments(2047, L'x');
    EXPECT_EQ(CUtils::CreateProcessKV(L"true", arguments, process, false), E2BIG);
    EXPECT_EQ(process, nullptr);
    EXPECT_EQ(CUtils::CreateProcessKV(L"true", std::wstring(2042, L'x'), process, false), 0);
    CUtils::CloseProcess(process);
}

TEST_F(ProcessesTest, RecordTellsWhetherItsProgramRunsAndCloseStopsIt)
{
    EXPECT_FALSE(CUtils::IsProcessRunning(nullptr));
    CUtils::CloseProcess(nullptr);

    const std::string name = "kvsleeper-close-" + std::to_string(getpid());
    void* process = nullptr;
    ASSERT_EQ(CUtils::CreateProcessKV(W(MakeSleeper(root_, name)), L"30", process, true), 0);
    EXPECT_TRUE(CUtils::IsProcessRunning(process));
    EXPECT_EQ(CUtils::GetProcessExitCode(process), -1);
    uint64_t id = 0;
    EXPECT_TRUE(CUtils::IsProcessRunning(W(name), true, id));
    CUtils::CloseProcess(process);
    EXPECT_FALSE(CUtils::IsProcessRunning(W(name), true, id));

    void* quick = nullptr;
    ASSERT_EQ(CUtils::CreateProcessKV(L"python3", L"-c \"raise SystemExit(7)\"", quick, false), 0);
    while (CUtils::IsProcessRunning(quick))
        usleep(1000);
    EXPECT_FALSE(CUtils::IsProcessRunning(quick));
    EXPECT_EQ(CUtils::GetProcessExitCode(quick), 7);
    EXPECT_EQ(CUtils::GetProcessExitCode(quick), 7) << "the record keeps its answer";
    CUtils::CloseProcess(quick);
}

TEST_F(ProcessesTest, FindsProgramsByTheirFullExecutableName)
{
    // Longer than the kernel's 15-character short name.
    const std::string name = "KorvelProbeProgram-" + std::to_string(getpid()) + ".exe";
    void* process = nullptr;
    ASSERT_EQ(CUtils::CreateProcessKV(W(MakeSleeper(root_, name)), L"30", process, true), 0);

    struct Case
    {
        std::string query;
        bool exact;
        bool found;
    } cases[] = {
        {name, true, true},
        {CUtils::ToLowerCase(name), true, false},
        {CUtils::ToLowerCase("probeprogram-" + std::to_string(getpid())), false, true},
        {"KORVELPROBEPROGRAM-" + std::to_string(getpid()), false, true},
        {name.substr(0, 15), true, false},
        {name + "x", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        uint64_t id = 99;
        EXPECT_EQ(CUtils::IsProcessRunning(W(c.query), c.exact, id), c.found);
        if (c.found) {
            char link[PATH_MAX];
            const ssize_t n = readlink(("/proc/" + std::to_string(id) + "/exe").c_str(), link, sizeof link - 1);
            ASSERT_GT(n, 0);
            EXPECT_EQ(std::string(link, static_cast<size_t>(n)), root_ / name);
        } else {
            EXPECT_EQ(id, 0u);
        }
    }
    CUtils::CloseProcess(process);
}

TEST_F(ProcessesTest, IdentityOfTheCurrentProcessAndThread)
{
    EXPECT_EQ(CUtils::GetCurrentProcessID(), static_cast<int>(getpid()));
    EXPECT_EQ(CUtils::GetCurrentThreadId(), static_cast<int64_t>(syscall(SYS_gettid)));
    const std::wstring self = CUtils::GetProcessFilePath();
    EXPECT_NE(self.find(L"test_utils"), std::wstring::npos);
}

TEST_F(ProcessesTest, WindowOfAProcess)
{
    void* window = reinterpret_cast<void*>(1);
    EXPECT_FALSE(CUtils::GetProcessWindowHandle(4000000001u, window));
    EXPECT_EQ(window, nullptr);
    kvos::win::Handle mine = kvos::win::CreateWindow("probe", nullptr, 4000000002u);
    EXPECT_TRUE(CUtils::GetProcessWindowHandle(4000000002u, window));
    EXPECT_EQ(window, mine);
    kvos::win::DestroyWindow(mine);
}

TEST_F(ProcessesTest, InstalledProgramsFromTheUninstallEntries)
{
    using kvos::registry::Root;
    const std::string wow = "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    const std::string native = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    ASSERT_TRUE(kvos::registry::WriteString(Root::LocalMachine, native + "{A}", "DisplayName", "Korvel Viewer"));
    ASSERT_TRUE(kvos::registry::WriteString(Root::LocalMachine, native + "{A}", "InstallLocation", "/opt/viewer"));
    ASSERT_TRUE(kvos::registry::WriteString(Root::LocalMachine, native + "{B}", "DisplayName", "No Folder"));
    ASSERT_TRUE(kvos::registry::WriteString(Root::LocalMachine, wow + "Old", "DisplayName", "Old Tool"));
    ASSERT_TRUE(kvos::registry::WriteString(Root::LocalMachine, wow + "Old", "InstallLocation", "/opt/old"));

    std::wstring folder = L"unchanged";
    EXPECT_TRUE(CUtils::FindInstalledProgram(L"Korvel Viewer", &folder));
    EXPECT_EQ(folder, L"/opt/viewer");
    EXPECT_TRUE(CUtils::FindInstalledProgram(L"Old Tool", &folder));
    EXPECT_EQ(folder, L"/opt/old");
    EXPECT_TRUE(CUtils::FindInstalledProgram(L"No Folder", &folder));
    EXPECT_EQ(folder, L"");
    EXPECT_TRUE(CUtils::FindInstalledProgram(L"Korvel Viewer", nullptr));
    folder = L"unchanged";
    EXPECT_FALSE(CUtils::FindInstalledProgram(L"korvel viewer", &folder));
    EXPECT_FALSE(CUtils::FindInstalledProgram(L"Korvel", &folder));
    EXPECT_EQ(folder, L"unchanged");
}

class ShellTest : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        previous_ = kvos::CurrentBackend();
        kvos::SetBackend(kvos::BackendKind::Scripted);
        kvos::shell::ClearRecordedCalls();
    }
    void TearDown() override
    {
        kvos::shell::ClearRecordedCalls();
        kvos::SetBackend(previous_);
        RootedTest::TearDown();
    }
    kvos::BackendKind previous_ = kvos::BackendKind::Terminal;
};

TEST_F(ShellTest, DocumentsOpenButNothingThatCouldRun)
{
    kvtest::WriteFile(root_ / "plan.pdf", "%PDF-1.4\n");
    kvtest::WriteFile(root_ / "notes.txt", "text");
    kvtest::WriteFile(root_ / "script.txt", "#!/bin/sh\necho hi\n");
    kvtest::WriteFile(root_ / "launcher.desktop", "[Desktop Entry]\nExec=true\n");
    kvtest::WriteFile(root_ / "run.sh", "echo hi\n");
    kvtest::WriteFile(root_ / "tool", kvtest::ReadFile("/bin/true"));
    kvtest::WriteFile(root_ / "marked.txt", "text");
    chmod((root_ / "marked.txt").c_str(), 0755);
    kvtest::WriteFile(root_ / "-rf", "a document with an awkward name");

    struct Case
    {
        std::string path;
        bool opens;
    } cases[] = {
        {root_ / "plan.pdf", true},
        {root_ / "notes.txt", true},
        {root_.path(), true},
        {root_ / "-rf", true},
        {root_ / "script.txt", false},
        {root_ / "launcher.desktop", false},
        {root_ / "run.sh", false},
        {root_ / "tool", false},
        {root_ / "marked.txt", false},
        {root_ / "missing.pdf", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        kvos::shell::ClearRecordedCalls();
        EXPECT_EQ(CUtils::OpenFile(W(c.path), true), c.opens);
        const auto calls = kvos::shell::RecordedCalls();
        ASSERT_EQ(calls.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(calls[0].target, c.path) << "absolute, so never taken for an option";
            EXPECT_TRUE(calls[0].wait);
        }
    }

    kvos::shell::ClearRecordedCalls();
    kvos::shell::QueueAnswer(false);
    EXPECT_FALSE(CUtils::OpenFile(W(root_ / "notes.txt"), false)) << "the shell's failure is reported";
}

TEST_F(ShellTest, OnlyWebAndMailAddressesOpen)
{
    struct Case
    {
        std::wstring address;
        bool opens;
    } cases[] = {
        {L"https://example.com/a?b=c", true},
        {L"http://127.0.0.1:8080/", true},
        {L"HTTPS://EXAMPLE.COM", true},
        {L"mailto:someone@example.com", true},
        {L"file:///etc/passwd", false},
        {L"javascript:alert(1)", false},
        {L"/usr/bin/xterm", false},
        {L"--help", false},
        {L"http://a b", false},
        {L"https:", false},
        {L"http:example.com", false},
        {L"https://example.com/\nrm", false},
        {L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CUtils::WstringToStringUTF8(c.address));
        kvos::shell::ClearRecordedCalls();
        EXPECT_EQ(CUtils::OpenWebPage(c.address), c.opens);
        const auto calls = kvos::shell::RecordedCalls();
        ASSERT_EQ(calls.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(calls[0].target, CUtils::WstringToStringUTF8(c.address));
        }
    }
}

} // namespace
