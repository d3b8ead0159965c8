// Writers of one configuration file that do not share a lock in memory: the
// two library copies in one process and separate processes, each setting
// its own keys many times; writers killed in the middle of a write; lines
// that are not UTF-8.
#include "Crypto/KVCrypt.h"
#include "Foundation/Config.h"
#include "Utils/CUtils.h"

#include "ConfigTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "support/Text.h"

#include "os/Backend.h"
#include "os/UserInterface.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using kvtest::FileStore;
using kvtest::N;
using kvtest::W;

const char kModeVariable[] = "KVTEST_CONFIG_CHILD";
const char kFileVariable[] = "KVTEST_CONFIG_FILE";
const char kPrefixVariable[] = "KVTEST_CONFIG_PREFIX";

constexpr int kKeys = 4;
const std::string kKey(32, 'K');
constexpr int kRounds = 60;

using kvtest::SelfPath;

kvtest::ProcessResult RunChild(const std::string& mode, const std::string& file, const std::string& prefix = "")
{
    return kvtest::Run({"env", std::string(kModeVariable) + "=" + mode, std::string(kFileVariable) + "=" + file,
                        std::string(kPrefixVariable) + "=" + prefix, SelfPath(),
                        "--gtest_filter=ConfigWriterChild.DISABLED_Run", "--gtest_also_run_disabled_tests"});
}

std::string Key(const std::string& prefix, int k) { return prefix + "_key" + std::to_string(k); }

// Sets each of its keys to 0, 1, ... kRounds - 1 through a fresh store each time.
void WriteRounds(const std::string& prefix, const std::function<bool(const std::string&, const std::string&)>& set)
{
    for (int round = 0; round < kRounds; ++round)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_TRUE(set(Key(prefix, k), std::to_string(round))) << Key(prefix, k) << " round " << round;
}

void ExpectLastValues(const std::string& path, const std::vector<std::string>& prefixes)
{
    FileStore store(path);
    for (const std::string& prefix : prefixes)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(N(store.GetProperty(Key(prefix, k))), std::to_string(kRounds - 1)) << Key(prefix, k);
    EXPECT_EQ(store.GetProperty(std::string("kept")), L"yes") << "a line nobody changed was lost";
}

// Lets a write go past the file-size limit end the process (SIGXFSZ), as a
// writer killed in the middle of its write.
void DieAtFileSize(rlim_t bytes)
{
    signal(SIGXFSZ, SIG_DFL);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

// The child side; skipped when run as an ordinary test.
TEST(ConfigWriterChild, DISABLED_Run)
{
    const char* mode = std::getenv(kModeVariable);
    const char* file = std::getenv(kFileVariable);
    if (!mode || !file)
        GTEST_SKIP() << "runs only as a child of the configuration writer tests";
    const std::string which = mode;
    const std::string prefix = std::getenv(kPrefixVariable) ? std::getenv(kPrefixVariable) : "";
    if (which == "write") {
        WriteRounds(prefix, [&](const std::string& key, const std::string& value) {
            return FileStore(file).SetProperty(key, value);
        });
    } else if (which == "killed-config") {
        DieAtFileSize(4096);
        FileStore(file).SetProperty(std::string("big"), std::string(256 * 1024, 'x'));
        std::printf("not killed\n");
    } else if (which == "killed-encrypted") {
        DieAtFileSize(64 * 1024);
        KVCrypt::WriteEncryptedFile(W(file), kKey, std::string(1024 * 1024, 'd'), KVCrypt::kAES256, true, "");
        std::printf("not killed\n");
    }
}

class ConfigWritersTest : public kvtest::RootedTest
{
protected:
    std::string File(const std::string& content)
    {
        const std::string path = root_ / "config.ini";
        kvtest::WriteFile(path, content);
        return path;
    }

    // Names in the file's folder that a writer left beside it.
    std::vector<std::string> Strays(const std::string& name) const
    {
        std::vector<std::string> found;
        for (const std::string& entry : kvtest::FolderEntries(root_.path()))
            if (entry.rfind(name + ".kvnew-", 0) == 0 || entry.rfind(".kvnew-", 0) == 0)
                found.push_back(entry);
        return found;
    }
};

// The other copy's configuration, called through its exported names.
class OtherCopy
{
public:
    OtherCopy() : handle_(dlopen(kvtest::BinPath("libKorvel_Common_Common.so").c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (!handle_)
            return;
        initialize_ = Get<void (*)(const std::wstring&)>(
            "_ZN14Config_Default10InitializeERKNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEE");
        construct_ = Get<void (*)(Config*)>("_ZN6ConfigC1Ev");
        destroy_ = Get<void (*)(Config*)>("_ZN6ConfigD1Ev");
        access_ = Get<ConfigImpl* (*)(Config*)>("_ZN6ConfigclEv");
        set_ = Get<bool (*)(ConfigImpl*, const std::string&, const std::string&)>(
            "_ZN10ConfigImpl11SetPropertyERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_");
    }
    ~OtherCopy()
    {
        if (handle_)
            dlclose(handle_);
    }
    bool ok() const { return handle_ && initialize_ && construct_ && destroy_ && access_ && set_; }
    void Initialize(const std::string& path) { initialize_(W(path)); }

    // One Config of that copy for one write, as callers use it.
    bool Set(const std::string& key, const std::string& value)
    {
        alignas(Config) unsigned char storage[sizeof(Config)];
        Config* config = reinterpret_cast<Config*>(storage);
        construct_(config);
        const bool written = set_(access_(config), key, value);
        destroy_(config);
        return written;
    }

private:
    template <typename F>
    F Get(const char* symbol)
    {
        return reinterpret_cast<F>(dlsym(handle_, symbol));
    }

    void* handle_;
    void (*initialize_)(const std::wstring&) = nullptr;
    void (*construct_)(Config*) = nullptr;
    void (*destroy_)(Config*) = nullptr;
    ConfigImpl* (*access_)(Config*) = nullptr;
    bool (*set_)(ConfigImpl*, const std::string&, const std::string&) = nullptr;
};

TEST_F(ConfigWritersTest, TwoLibraryCopiesInOneProcessLoseNoWrite)
{
    const std::string path = File("[Vanteos]\r\nkept=yes\r\n");
    OtherCopy other;
    ASSERT_TRUE(other.ok()) << dlerror();
    other.Initialize(path);

    std::thread companion(
        [&] { WriteRounds("companion", [&](const std::string& k, const std::string& v) { return other.Set(k, v); }); });
    std::thread main([&] {
        WriteRounds("main",
                    [&](const std::string& k, const std::string& v) { return FileStore(path).SetProperty(k, v); });
    });
    companion.join();
    main.join();
    ExpectLastValues(path, {"main", "companion"});
}

TEST_F(ConfigWritersTest, TwoProcessesLoseNoWrite)
{
    const std::string path = File("[Vanteos]\r\nkept=yes\r\n");
    kvtest::ProcessResult first, second;
    std::thread a([&] { first = RunChild("write", path, "first"); });
    std::thread b([&] { second = RunChild("write", path, "second"); });
    a.join();
    b.join();
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    ExpectLastValues(path, {"first", "second"});
}

// A writer that dies before its new file takes the old one's place leaves
// that file behind; the next write of the same file clears it away.
TEST_F(ConfigWritersTest, StraysOfKilledWritersGoWithTheNextWrite)
{
    struct Case
    {
        const char* mode;
        const char* name;
    };
    for (const Case c : {Case{"killed-config", "config.ini"}, Case{"killed-encrypted", "data.enc"}}) {
        SCOPED_TRACE(c.mode);
        const std::string path = root_ / c.name;
        if (std::string(c.name) == "config.ini")
            File("[Vanteos]\r\nkept=yes\r\n");
        // Each killed writer's own write took away the stray of the one before.
        for (int i = 0; i < 3; ++i) {
            const kvtest::ProcessResult killed = RunChild(c.mode, path);
            EXPECT_EQ(killed.exitCode, -1) << "the writer was not killed: " << killed.out << killed.err;
            EXPECT_EQ(Strays(c.name).size(), 1u);
        }

        if (std::string(c.name) == "config.ini") {
            EXPECT_TRUE(FileStore(path).SetProperty(std::string("after"), std::string("1")));
            FileStore store(path);
            EXPECT_EQ(store.GetProperty(std::string("kept")), L"yes");
            EXPECT_EQ(store.GetProperty(std::string("after")), L"1");
        } else {
            KVCrypt::WriteEncryptedFile(W(path), kKey, "small", KVCrypt::kAES256, true, "");
            KVCrypt::EncryptionResult result;
            EXPECT_EQ(KVCrypt::ReadEncryptedFile(W(path), kKey, result), "small");
        }
        EXPECT_TRUE(Strays(c.name).empty()) << Strays(c.name).front();
    }
}

// Only strays of writers that are gone are taken: the file of a writer that
// still runs, or whose lock is still held, stays.
TEST_F(ConfigWritersTest, NewFilesOfRunningWritersStay)
{
    const std::string path = File("[Vanteos]\r\nkept=yes\r\n");
    // A process that runs: the one that started this test.
    const long running = static_cast<long>(getppid());

    // A process id that no longer runs: a child that has ended.
    const kvtest::ProcessResult ended = kvtest::Run({"sh", "-c", "echo $$"});
    const std::string gone = kvtest::TrimNewlines(ended.out);
    ASSERT_FALSE(gone.empty());

    const std::string alive = root_ / ("config.ini.kvnew-" + std::to_string(running) + "-aaaaaaaaaaaa");
    const std::string locked = root_ / ("config.ini.kvnew-" + gone + "-bbbbbbbbbbbb");
    const std::string dead = root_ / ("config.ini.kvnew-" + gone + "-cccccccccccc");
    const std::string other = root_ / ("other.ini.kvnew-" + gone + "-dddddddddddd");
    for (const std::string& f : {alive, locked, dead, other})
        kvtest::WriteFile(f, "partial");
    const int held = open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    EXPECT_TRUE(FileStore(path).SetProperty(std::string("a"), std::string("1")));
    EXPECT_TRUE(kvtest::FileExists(alive));
    EXPECT_TRUE(kvtest::FileExists(locked));
    EXPECT_FALSE(kvtest::FileExists(dead));
    EXPECT_TRUE(kvtest::FileExists(other)) << "another file's strays wait for its own writes";

    close(held);
    EXPECT_TRUE(FileStore(path).SetProperty(std::string("a"), std::string("2")));
    EXPECT_FALSE(kvtest::FileExists(locked));
    EXPECT_TRUE(kvtest::FileExists(alive));
}

// Bytes that are not UTF-8 read as Windows-1252, and a write keeps every
// line it did not change byte for byte.
TEST_F(ConfigWritersTest, LinesThatAreNotUtf8SurviveAWrite)
{
    const std::string content = "; J\xF6rg's settings\r\n"
                                "[Vanteos]\r\n"
                                "user=J\xF6rg\r\n"
                                "price=5 \x80\r\n"
                                "lang=de\r\n"
                                "[Other \xE9t\xE9]\r\n"
                                "b=\xFF\xFE\r\n"
                                "[Vanteos]\r\n"
                                "last=1\r\n";
    const std::string path = File(content);
    FileStore store(path);
    EXPECT_EQ(store.GetProperty(std::string("user")), L"J\u00F6rg");
    EXPECT_EQ(store.GetProperty(std::string("price")), L"5 \u20AC");
    EXPECT_EQ(store.GetProperty(std::string("last")), L"1");

    EXPECT_TRUE(store.SetProperty(std::string("lang"), std::string("cs")));
    std::string expected = content;
    expected.replace(expected.find("lang=de"), 7, "lang=cs");
    EXPECT_EQ(kvtest::ReadFile(path), expected);

    // A new value is written as UTF-8 and reads back the same.
    EXPECT_TRUE(FileStore(path).SetProperty(std::wstring(L"user"), std::wstring(L"J\u00FCrgen")));
    expected.replace(expected.find("user=J\xF6rg"), 9, "user=J\xC3\xBCrgen");
    EXPECT_EQ(kvtest::ReadFile(path), expected);
    EXPECT_EQ(FileStore(path).GetProperty(std::string("user")), L"J\u00FCrgen");
}

} // namespace

namespace {

// A python3 process that takes the lock file's lock and keeps it until it is
// killed.
class LockHolder
{
public:
    explicit LockHolder(const std::string& lockPath)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(ready[1], 1);
            close(ready[0]);
            execlp("python3", "python3", "-c",
                   "import fcntl, sys, time\n"
                   "f = open(sys.argv[1], 'a')\n"
                   "fcntl.flock(f, fcntl.LOCK_EX)\n"
                   "print('held', flush=True)\n"
                   "time.sleep(120)\n",
                   lockPath.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        char buffer[8] = {};
        held_ = pid_ > 0 && read(ready[0], buffer, 4) == 4 && std::string(buffer, 4) == "held";
        // The pipe stays open while the holder lives: closing it could end
        // the holder with a broken pipe before its last byte, and the lock.
        readEnd_ = ready[0];
    }
    ~LockHolder()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (readEnd_ >= 0)
            close(readEnd_);
    }
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    int readEnd_ = -1;
    bool held_ = false;
};

} // namespace

// A writer that cannot get the lock in time does not write: writing without
// it could lose what the holder is writing.
TEST_F(ConfigWritersTest, WriteFailsWhenTheLockStaysTaken)
{
    kvos::SetBackend(kvos::BackendKind::Scripted);
    kvos::ui::ResetScript();
    CUtils::SetModuleFilePath(W(root_ / "libVanteos.so"));
    const std::string content = "[Vanteos]\r\nkept=yes\r\n";
    const std::string path = File(content);
    LockHolder holder(path + ".lock");
    ASSERT_TRUE(holder.held());

    kvtest::LogCapture log;
    FileStore store(path);
    EXPECT_FALSE(store.SetProperty(std::string("a"), std::string("1")));
    EXPECT_EQ(store.GetProperty(std::string("a")), L"1"); // kept in memory
    EXPECT_EQ(kvtest::ReadFile(path), content);
    EXPECT_TRUE(log.Contains("config.ini.lock")) << ::testing::PrintToString(kvtest::LogCapture::Lines());
    const auto boxes = kvos::ui::Records();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("STR_FILE_WRITE_ERROR " + path + "\n\nSystem Error: Resource temporarily unavailable"),
              std::string::npos)
        << boxes[0].text;
    EXPECT_TRUE(Strays("config.ini").empty());
}
