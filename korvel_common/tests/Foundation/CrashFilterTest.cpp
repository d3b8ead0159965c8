#include "Foundation/Allocator.h"
#include "Foundation/MTUtils.h"
#include "Streams/Crc32.h"
#include "Streams/PartialInputStream.h"
#include "Streams/StringStreams.h"
#include "Streams/ZlibTransformation.h"
#include "Utils/CUtils.h"
#include "os/Backend.h"
#include "os/CrashReporter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

const char kCaseVariable[] = "KVTEST_CRASH_CASE";
const char kDirVariable[] = "KVTEST_CRASH_DIR";
const std::string kSaveAndRestart = "Please save your work and restart CAD program.";

using kvtest::SelfPath;

// Runs one case of CrashChild.Run in a fresh child process of this program
// (or of a copy of it).
kvtest::ProcessResult RunChild(const std::string& name, const std::string& dir, const std::string& program = SelfPath())
{
    return kvtest::Run({"env", std::string(kCaseVariable) + "=" + name, std::string(kDirVariable) + "=" + dir, program,
                        "--gtest_filter=CrashChild.Run"});
}

// Code counts as the product's by the path of the module it lies in. A copy
// of this program in a folder of the test's choosing is outside the product
// or inside it by that folder's name, wherever the checkout lies.
class ProgramCopy
{
public:
    explicit ProgramCopy(bool product)
    {
        std::string base = "/tmp";
        if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp && !Named(tmp))
            base = tmp;
        std::string pattern = base + (product ? "/korvel-probe-XXXXXX" : "/outside-probe-XXXXXX");
        if (!mkdtemp(pattern.data()))
            return;
        dir_ = pattern;
        path_ = dir_ + "/crash-probe";
        // A link when the folders share a file system, else a copy.
        if (link(SelfPath().c_str(), path_.c_str()) != 0) {
            kvtest::WriteFile(path_, kvtest::ReadFile(SelfPath()));
            chmod(path_.c_str(), 0755);
        }
    }
    ~ProgramCopy()
    {
        if (!path_.empty())
            std::remove(path_.c_str());
        if (!dir_.empty())
            rmdir(dir_.c_str());
    }
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    static bool Named(const std::string& path) { return CUtils::ToLowerCase(path).find("korvel") != std::string::npos; }
    const std::string& path() const { return path_; }
    bool ok() const { return !path_.empty() && kvtest::FileExists(path_); }

private:
    std::string dir_;
    std::string path_;
};

// Restores the module path that a test changes.
class ModulePath
{
public:
    explicit ModulePath(const std::string& path) : previous_(CUtils::GetModuleFilePath())
    {
        CUtils::SetModuleFilePath(CUtils::StringUTF8ToWstring(path));
    }
    ~ModulePath() { CUtils::SetModuleFilePath(previous_); }

private:
    std::wstring previous_;
};

volatile int* ProtectedPage()
{
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return static_cast<volatile int*>(page);
}

void Fault(void*) { *ProtectedPage() = 1; }

__attribute__((noinline)) void FaultDeep(int depth)
{
    if (depth > 0) {
        FaultDeep(depth - 1);
        __asm__ volatile("" ::: "memory"); // keeps the call from becoming a jump
    } else {
        *ProtectedPage() = 1;
    }
}

void RunInThread(void (*body)(void*))
{
    MTUtils::Thread thread(body, nullptr, true);
    thread.Join();
}

std::atomic<int> g_hookAllocations{0};
std::atomic<int> g_hookFrees{0};
std::atomic<int> g_otherAllocations{0};

void* HookAllocate(uint64_t size)
{
    ++g_hookAllocations;
    return std::malloc(static_cast<size_t>(size));
}
void HookFree(void* block)
{
    ++g_hookFrees;
    std::free(block);
}
void* OtherAllocate(uint64_t size)
{
    ++g_otherAllocations;
    return std::malloc(static_cast<size_t>(size));
}

// The child side: does what its case names and reports on standard output.
// Skipped when run as an ordinary test.
TEST(CrashChild, Run)
{
    const char* which = std::getenv(kCaseVariable);
    const char* dir = std::getenv(kDirVariable);
    if (!which || !dir)
        GTEST_SKIP() << "runs only as a child of the crash tests";
    const std::string name = which;
    const std::string module = std::string(dir) + "/module.so";
    if (name != "zwcad")
        CUtils::SetModuleFilePath(CUtils::StringUTF8ToWstring(module));
    else
        CUtils::SetModuleFilePath(CUtils::StringUTF8ToWstring(std::string(dir) + "/zwcad 2024/module.so"));

    if (name == "fault" || name == "zwcad") {
        RunInThread(Fault);
    } else if (name == "abort") {
        RunInThread([](void*) { std::abort(); });
    } else if (name == "deep") {
        RunInThread([](void*) { FaultDeep(100); });
    } else if (name == "direct-call") {
        RunInThread([](void*) {}); // fixes the log path
        std::printf("handler %d\n", CUtils::UnhandledExceptionHandler(11, nullptr));
    } else if (name == "unguarded") {
        RunInThread([](void*) {}); // the filter is in place from here on
        std::thread foreign([] { Fault(nullptr); });
        foreign.join();
    } else if (name == "allocator-first") {
        SetAllocator(OtherAllocate, HookFree);
        SetAllocator(HookAllocate, HookFree); // replaces the first pair
        delete new MTUtils::Mutex;
        delete new MTUtils::CondVar;
        std::printf("hook %d/%d other %d default %d\n", g_hookAllocations.load(), g_hookFrees.load(),
                    g_otherAllocations.load(), KVAlloc::DefaultUsed() ? 1 : 0);
    } else if (name == "allocator-streams") {
        // Streams, hashes and transformations change hands by pointer (a
        // layer destroys the stream it was given): both sides use the hooks.
        SetAllocator(HookAllocate, HookFree);
        std::string text = "bytes";
        InputStream* in = new StringInputStream(text);
        delete in->ToStreambuf(); // the adapter owns the stream
        std::string sink;
        OutputStream* out = new StringOutputStream(sink);
        delete out;
        MHash* hash = new Crc32();
        delete hash;
        MTransformation* zlib = new ZlibTransformation(true, false);
        delete zlib;
        {
            PartialInputStream window(new StringInputStream(text), 2, 1);
        }
        std::printf("streams hook %d/%d default %d\n", g_hookAllocations.load(), g_hookFrees.load(),
                    KVAlloc::DefaultUsed() ? 1 : 0);
    } else if (name == "allocator-late") {
        delete new MTUtils::Mutex;
        try {
            SetAllocator(HookAllocate, HookFree);
            std::printf("no exception\n");
        } catch (const std::exception& e) {
            std::printf("exception: %s\n", e.what());
        }
        delete new MTUtils::Mutex;
        std::printf("hook %d\n", g_hookAllocations.load());
    }
    std::fflush(stdout);
}

class CrashFilterTest : public kvtest::RootedTest
{
protected:
    std::string LogPath() const { return root_ / "module.so_exception.log"; }
};

TEST_F(CrashFilterTest, FaultInAThreadIsRecordedAndThenEndsTheProcess)
{
    struct Case
    {
        const char* name;
        const char* record;
    } cases[] = {
        {"fault", "UnhandledExceptionHandler\nUnhandledExceptionHandler Code: 11 (HEX: b)"},
        {"abort", "UnhandledExceptionHandler\nUnhandledExceptionHandler Code: 6 (HEX: 6)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(LogPath().c_str());
        const kvtest::ProcessResult result = RunChild(c.name, root_.path());
        EXPECT_NE(result.exitCode, 0) << "the fault goes on to the default handling";
        EXPECT_EQ(result.out.find("[  PASSED  ]"), std::string::npos);
        EXPECT_EQ(kvtest::ReadFile(LogPath()), c.record);
        EXPECT_NE(result.err.find(kSaveAndRestart), std::string::npos) << result.err;
    }
}

TEST_F(CrashFilterTest, FaultsOutsideTheProductsFramesOrGuardsWriteNothing)
{
    ProgramCopy outside(false);
    ASSERT_TRUE(outside.ok());
    ASSERT_FALSE(ProgramCopy::Named(outside.path())) << outside.path();
    for (const char* name : {"unguarded", "zwcad", "deep"}) {
        SCOPED_TRACE(name);
        const kvtest::ProcessResult result = RunChild(name, root_.path(), outside.path());
        EXPECT_NE(result.exitCode, 0);
        EXPECT_FALSE(kvtest::FileExists(LogPath()));
        EXPECT_FALSE(kvtest::FileExists(root_ / "zwcad 2024/module.so_exception.log"));
        EXPECT_EQ(result.err.find(kSaveAndRestart), std::string::npos);
    }

    // The same deep fault in a program inside the product is its own.
    ProgramCopy inside(true);
    ASSERT_TRUE(inside.ok());
    const kvtest::ProcessResult result = RunChild("deep", root_.path(), inside.path());
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(kvtest::ReadFile(LogPath()), "UnhandledExceptionHandler\nUnhandledExceptionHandler Code: 11 (HEX: b)");
    EXPECT_NE(result.err.find(kSaveAndRestart), std::string::npos);
}

TEST_F(CrashFilterTest, DirectCallsAppendRecordsOneAfterTheOther)
{
    ModulePath module(root_ / "module.so");
    RunInThread([](void*) {
        EXPECT_EQ(CUtils::UnhandledExceptionHandler(0xC0000005u, nullptr), 0);
        EXPECT_EQ(CUtils::UnhandledExceptionHandler(0xC0000005u, nullptr), 0);
    });
    EXPECT_EQ(kvtest::ReadFile(LogPath()),
              "UnhandledExceptionHandler\nUnhandledExceptionHandler Code: 3221225477 (HEX: "
              "c0000005)UnhandledExceptionHandler\nUnhandledExceptionHandler Code: "
              "3221225477 (HEX: c0000005)");
}

// The same direct call, from a program outside the product and from one
// inside it: only the second is the product's and writes its record.
TEST_F(CrashFilterTest, CallFromOutsideTheProductWritesNothing)
{
    for (const bool product : {false, true}) {
        SCOPED_TRACE(product ? "inside" : "outside");
        ProgramCopy program(product);
        ASSERT_TRUE(program.ok());
        ASSERT_EQ(ProgramCopy::Named(program.path()), product) << program.path();
        std::remove(LogPath().c_str());
        const kvtest::ProcessResult result = RunChild("direct-call", root_.path(), program.path());
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("handler 0"), std::string::npos) << result.out;
        if (product)
            EXPECT_EQ(kvtest::ReadFile(LogPath()),
                      "UnhandledExceptionHandler\nUnhandledExceptionHandler Code: 11 (HEX: b)");
        else
            EXPECT_FALSE(kvtest::FileExists(LogPath()));
    }
}

TEST(CrashSupport, HostModuleIdDecidesCrashHandling)
{
    EXPECT_TRUE(CUtils::SupportCrashHandling());
    {
        ModulePath module("/opt/ZWCAD 2024/addons/module.so");
        EXPECT_FALSE(CUtils::SupportCrashHandling());
    }
    EXPECT_TRUE(CUtils::SupportCrashHandling());

    void* handle = nullptr;
    CUtils::GetKVModuleHandle(&handle);
    EXPECT_NE(handle, nullptr);
}

class CrashVideoTest : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        previous_ = kvos::CurrentBackend();
        kvos::crashreporter::ClearRecordedRequests();
    }
    void TearDown() override
    {
        kvos::SetBackend(previous_);
        kvos::crashreporter::ClearRecordedRequests();
        RootedTest::TearDown();
    }
    kvos::BackendKind previous_ = kvos::BackendKind::Terminal;
};

TEST_F(CrashVideoTest, WithoutTheLibraryTheVideoRequestDoesNothing)
{
    kvos::SetBackend(kvos::BackendKind::Terminal);
    EXPECT_EQ(CUtils::CrashHandlerAddVideo(), 0);
    EXPECT_FALSE(kvos::crashreporter::IsLoaded());
    CUtils::UninstallCRExceptionFiler();
}

TEST_F(CrashVideoTest, ThreadsAskForAVideoWhileTheDebugMonitorRuns)
{
    // A real process whose executable has the monitor's name.
    const std::string monitor = root_ / "Korvel_DebugMonitor.NET.exe";
    kvtest::WriteFile(monitor, kvtest::ReadFile("/bin/sleep"));
    chmod(monitor.c_str(), 0755);
    void* process = nullptr;
    ASSERT_EQ(
        CUtils::CreateProcessKV(CUtils::StringUTF8ToWstring(monitor), std::vector<std::wstring>{L"30"}, process, true),
        0);
    uint64_t id = 0;
    ASSERT_TRUE(CUtils::IsProcessRunning(L"Korvel_DebugMonitor.NET.exe", true, id));

    kvos::SetBackend(kvos::BackendKind::Scripted);
    RunInThread([](void*) {});
    const auto requests = kvos::crashreporter::RecordedRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].flags, 8u);
    EXPECT_EQ(requests[0].durationMs, 10000);
    EXPECT_EQ(requests[0].frameIntervalMs, 300);
    EXPECT_EQ(requests[0].box[0], 0);
    EXPECT_EQ(requests[0].box[1], 800);
    EXPECT_EQ(requests[0].parent, nullptr);

    {
        ModulePath module("/opt/zwcad/module.so");
        RunInThread([](void*) {});
    }
    EXPECT_EQ(kvos::crashreporter::RecordedRequests().size(), 1u) << "no request without crash handling";
    CUtils::CloseProcess(process);
}

TEST_F(CrashFilterTest, AllocatorHookServesTheLibrarysObjects)
{
    kvtest::ProcessResult first = RunChild("allocator-first", root_.path());
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("hook 2/2 other 0 default 0"), std::string::npos) << first.out;

    kvtest::ProcessResult streams = RunChild("allocator-streams", root_.path());
    EXPECT_EQ(streams.exitCode, 0) << streams.err;
    EXPECT_NE(streams.out.find("streams hook 6/6 default 0"), std::string::npos) << streams.out;

    kvtest::ProcessResult late = RunChild("allocator-late", root_.path());
    EXPECT_EQ(late.exitCode, 0) << late.err;
    EXPECT_NE(late.out.find("exception: Set allocator prior to usw of the library in order to avoid mispamtched "
                            "alloc/free using default and custom allocator"),
              std::string::npos)
        << late.out;
    EXPECT_NE(late.out.find("hook 0"), std::string::npos) << "the default heap stays";
}

} // namespace
