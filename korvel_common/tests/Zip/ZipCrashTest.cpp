#include "Streams/OutputStream.h"
#include "ZipTestHelpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <thread>

using namespace ziptest;

namespace {

// How the saving child adds its members.
enum class Kind
{
    InMemory,
    Checked,
    Streamed
};

// Step s saves member d<s % 10>, whose bytes depend on s alone and begin
// with the step, so any member tells which save wrote it.
std::string StepName(int step) { return "d" + std::to_string(step % 10); }

std::string StepContent(int step)
{
    const std::string head = "step " + std::to_string(step) + "\n";
    std::string bytes = head;
    bytes.resize(20000 + static_cast<size_t>(step) * 7919 % 120000);
    uint32_t state = static_cast<uint32_t>(step) * 2654435761u + 1;
    for (size_t i = head.size(); i < bytes.size(); ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

int StepOf(const std::string& content)
{
    if (content.compare(0, 5, "step ") != 0)
        return -1;
    return std::atoi(content.c_str() + 5);
}

// The latest step the archive holds, -1 for none.
int LatestStep(const std::string& path)
{
    ZipFile zip(W(path), nullptr, false, false, false);
    int latest = -1;
    for (const std::string& name : FileNames(zip))
        if (name[0] == 'd')
            latest = std::max(latest, StepOf(ReadMember(zip, name)));
    return latest;
}

// The child: one save per step, forever, each completed step reported on
// the descriptor. It never returns.
[[noreturn]] void SaveForever(const std::string& path, Kind kind, int report)
{
    try {
        for (int step = LatestStep(path) + 1;; ++step) {
            const std::string data = StepContent(step);
            int rc = 0;
            {
                ZipFile zip(W(path), nullptr, true, false, false);
                if (kind == Kind::Streamed) {
                    RefPtr<OutputStream> out = zip.AddFile(W(StepName(step)), nullptr, nullptr);
                    // In pieces, so that kills land inside the member's data.
                    for (size_t at = 0; at < data.size(); at += 8192)
                        out->Write(data.data() + at, std::min<size_t>(8192, data.size() - at));
                } else {
                    const bool check = kind == Kind::Checked;
                    zip.AddFile(W(StepName(step)), data, check);
                    zip.AddFile(L"last", std::to_string(step), check);
                }
                rc = zip.Close();
            }
            if (rc != 0)
                _exit(3);
            if (write(report, &step, sizeof step) != sizeof step)
                _exit(4);
        }
    } catch (...) {
        _exit(5);
    }
}

const char kPartVariable[] = "KVTEST_ZIP_SAVER";
const char kArchiveVariable[] = "KVTEST_ZIP_ARCHIVE";

constexpr int kEachSaver = 25;

std::string AddedName(int process, int i) { return "p" + std::to_string(process) + "/m" + std::to_string(i); }

std::string AddedContent(int process, int i)
{
    return std::string(1000 + 37 * i, static_cast<char>('a' + process)) + std::to_string(i);
}

// A saver of the tests below, in a process of its own.
const char kSaverTest[] = "ZipSaverChild.DISABLED_Run";

std::vector<std::string> SaverEnvironment(const std::string& part, const std::string& path)
{
    return {std::string(kPartVariable) + "=" + part, std::string(kArchiveVariable) + "=" + path};
}

kvtest::SelfChild Saver(const std::string& part, const std::string& path)
{
    return kvtest::SelfChild(kSaverTest, SaverEnvironment(part, path));
}

class ZipCrash : public kvtest::RootedTest, public ::testing::WithParamInterface<Kind>
{
protected:
    std::string Path(const std::string& name) { return root_ / name; }

    // The archive is exactly what the save of some step s left, with s no
    // older than what was seen or reported before; returns s.
    int ExpectStateOfOneStep(const std::string& path, Kind kind, int atLeast)
    {
        int latest = -1;
        const Thrown opened = Catch([&] {
            ZipFile zip(W(path), nullptr, false, false, false);
            std::vector<std::string> names = FileNames(zip);
            std::map<std::string, std::string> data;
            for (const std::string& name : names)
                data[name] = ReadMember(zip, name);
            EXPECT_EQ(data["base.txt"], "the first member");
            for (const auto& [name, bytes] : data)
                if (name[0] == 'd')
                    latest = std::max(latest, StepOf(bytes));
            std::vector<std::string> expected = {"base.txt"};
            for (int j = 0; j < 10 && j <= latest; ++j) {
                const int step = latest - (latest - j) % 10;
                expected.push_back(StepName(step));
                EXPECT_TRUE(data[StepName(step)] == StepContent(step))
                    << "member " << StepName(step) << " of step " << step << " after step " << latest;
            }
            if (kind != Kind::Streamed && latest >= 0) {
                expected.push_back("last");
                EXPECT_EQ(data["last"], std::to_string(latest));
            }
            std::sort(expected.begin(), expected.end());
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, expected);
        });
        EXPECT_EQ(opened.code, 1) << opened.message;
        EXPECT_GE(latest, atLeast);
        return latest;
    }

    // Temporary files beside the archive: at most the one of the save that
    // was killed last.
    size_t StrayFiles()
    {
        size_t stray = 0;
        for (const std::string& name : kvtest::FolderEntries(root_.path()))
            stray += name != "c.zip";
        return stray;
    }
};

} // namespace

TEST_P(ZipCrash, AKilledSaveLeavesTheOldArchiveOrTheNewOne)
{
    const Kind kind = GetParam();
    const std::string path = Path("c.zip");
    {
        ZipFile zip(W(path), nullptr, true, false, false);
        zip.AddFile(L"base.txt", std::string("the first member"), false);
        ASSERT_EQ(zip.Close(), 0);
    }
    std::mt19937 random(20261219);
    std::uniform_int_distribution<int> delayUs(0, 40000);
    int seen = -1;
    int advanced = 0;
    // Each child is started while the one before runs and begins when told,
    // so its start-up does not count in the delay before its kill.
    const auto StartSaver = [&] {
        return std::make_unique<kvtest::SelfChild>(
            kSaverTest, SaverEnvironment("forever" + std::to_string(static_cast<int>(kind)), path));
    };
    std::unique_ptr<kvtest::SelfChild> next = StartSaver();
    for (int kill = 0; kill < 100; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        std::unique_ptr<kvtest::SelfChild> child = std::move(next);
        ASSERT_TRUE(child->started());
        const char go = 'g';
        ASSERT_TRUE(child->Write(&go, 1));
        next = StartSaver();
        int reported = seen;
        int step = 0;
        // Every other kill waits for one finished save first, so that the
        // archive moves on however slowly a loaded machine runs the child.
        if (kill % 2 == 1 && child->Read(&step, sizeof step, 120))
            reported = std::max(reported, step);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        const int status = child->Kill();
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
        while (child->Read(&step, sizeof step, 10))
            reported = std::max(reported, step);
        child.reset();

        const int now = ExpectStateOfOneStep(path, kind, reported);
        advanced += now > seen;
        seen = now;
        ExpectToolsAccept(path);
        EXPECT_LE(StrayFiles(), 1u);
        if (HasFailure())
            break;
    }
    // Kills fell at many moments, not all before the first save.
    EXPECT_GT(advanced, 20);

    // The next save clears what the last killed one left.
    {
        ZipFile zip(W(path), nullptr, false, false, false);
        zip.AddFile(L"after.txt", std::string("after"), false);
        ASSERT_EQ(zip.Close(), 0);
    }
    EXPECT_EQ(StrayFiles(), 0u);
    ExpectToolsAccept(path);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ZipCrash, ::testing::Values(Kind::InMemory, Kind::Checked, Kind::Streamed),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             switch (info.param) {
                             case Kind::InMemory: return std::string("InMemoryMembers");
                             case Kind::Checked: return std::string("MembersWithTheWritabilityCheck");
                             case Kind::Streamed: return std::string("StreamedMembers");
                             }
                             return std::string("Unknown");
                         });

namespace {

// The savers' parts; the exit code tells how each ended.
int RunSaver(const std::string& part, const std::string& path)
{
    if (part.compare(0, 7, "forever") == 0) {
        // Started ahead: it begins once told to.
        char go = 0;
        if (read(0, &go, 1) != 1)
            return 6;
        SaveForever(path, static_cast<Kind>(std::atoi(part.c_str() + 7)), kvtest::SelfChild::kReport);
    }
    if (part == "add0" || part == "add1") {
        // Adds its members one save each, in memory and streamed by turns.
        const int process = part == "add0" ? 0 : 1;
        for (int i = 0; i < kEachSaver; ++i) {
            ZipFile zip(W(path), nullptr, true, false, false);
            if (i % 2 == 0) {
                zip.AddFile(W(AddedName(process, i)), AddedContent(process, i), false);
            } else {
                RefPtr<OutputStream> out = zip.AddFile(W(AddedName(process, i)), nullptr, nullptr);
                out->WriteString(AddedContent(process, i));
            }
            if (zip.Close() != 0)
                return 3;
        }
        return 0;
    }
    if (part == "stall") {
        ZipFile zip(W(path), nullptr, false, false, false);
        // A streamed member holds the lock until it is complete.
        RefPtr<OutputStream> out = zip.AddFile(L"s", nullptr, nullptr);
        out->WriteString("s");
        const char taken = 'L';
        if (write(kvtest::SelfChild::kReport, &taken, 1) != 1)
            return 6;
        // Stalled for good: a stray continue stops it again.
        signal(SIGHUP, SIG_IGN);
        for (;;)
            raise(SIGSTOP);
    }
    if (part == "no-threads") {
        // No thread can start here: the wait for the lock cannot either.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return 8;
        const rlimit one{1, 1};
        if (setrlimit(RLIMIT_NPROC, &one) != 0)
            return 8;
        const size_t before = kvtest::FolderEntries("/proc/self/fd").size();
        int rc = 0;
        {
            ZipFile zip(W(path), nullptr, false, false, false);
            zip.AddFile(L"c", std::string("c"), false);
            rc = zip.Close();
        }
        const size_t after = kvtest::FolderEntries("/proc/self/fd").size();
        if (rc != 14)
            return 9;
        return after == before ? 0 : 10;
    }
    if (part == "two-saves") {
        ZipFile zip(W(path), nullptr, false, false, false);
        zip.AddFile(L"a", std::string("a"), false);
        // Saves "a" first, then streams into a copy of what it knows.
        RefPtr<OutputStream> out = zip.AddFile(L"s", nullptr, nullptr);
        out->WriteString("s");
        out = RefPtr<OutputStream>();
        return zip.Close() == 0 ? 0 : 3;
    }
    return 7;
}

} // namespace

TEST(ZipSaverChild, DISABLED_Run)
{
    const char* part = std::getenv(kPartVariable);
    const char* archive = std::getenv(kArchiveVariable);
    if (!part || !archive)
        GTEST_SKIP() << "runs only as a child of the concurrent save tests";
    // Gone with the test that started it, stopped or not.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int code = 5;
    try {
        code = RunSaver(part, archive);
    } catch (...) {
        code = 4;
    }
    _exit(code);
}

TEST(ZipConcurrentSaves, TwoProcessesAddingToOneArchiveKeepEveryMember)
{
    kvtest::TempDir dir;
    const std::string path = dir / "shared.zip";
    kvtest::SelfChild first = Saver("add0", path);
    kvtest::SelfChild second = Saver("add1", path);
    ASSERT_TRUE(first.started() && second.started());
    for (kvtest::SelfChild* child : {&first, &second}) {
        int status = 0;
        ASSERT_TRUE(child->Ends(120, status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    ZipFile zip(W(path), nullptr, false, false, false);
    std::vector<std::string> expected;
    for (int process = 0; process < 2; ++process)
        for (int i = 0; i < kEachSaver; ++i) {
            expected.push_back(AddedName(process, i));
            EXPECT_EQ(ReadMember(zip, AddedName(process, i)), AddedContent(process, i)) << AddedName(process, i);
        }
    std::vector<std::string> names = FileNames(zip);
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    ExpectToolsAccept(path);
    EXPECT_EQ(kvtest::FolderEntries(dir.path()), std::vector<std::string>{"shared.zip"});
}

namespace {

// A new archive of one member, "start".
void WriteStart(const std::string& path)
{
    ZipFile zip(W(path), nullptr, true, false, false);
    zip.AddFile(L"start", std::string("start"), false);
    ASSERT_EQ(zip.Close(), 0);
}

// Whether another process holds the lock on the file the path names now.
bool LockedByOther(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd); // releases a lock we took
    return held;
}

} // namespace

// A saver that holds the lock and stalls (here stopped) does not stop our
// save for ever: it fails with its error once the wait passes its bound.
TEST(ZipConcurrentSaves, ASaveWaitsForAStalledSaverOnlyItsBound)
{
    kvtest::TempDir dir;
    const std::string path = dir / "held.zip";
    ASSERT_NO_FATAL_FAILURE(WriteStart(path));
    // A stalled saver that something outside the test kills during our wait
    // (a stray signal on a loaded machine) lets our save through: that run
    // shows nothing about the wait and is played once more.
    bool judged = false;
    for (int attempt = 0; attempt < 2 && !judged; ++attempt) {
        kvtest::SelfChild child = Saver("stall", path);
        ASSERT_TRUE(child.started());
        char taken = 0;
        ASSERT_TRUE(child.Read(&taken, 1, 60)) << "the saver did not report its lock";
        int status = 0;
        ASSERT_TRUE(child.Stops(60, status));
        ASSERT_TRUE(LockedByOther(path));
        ZipFile zip(W(path), nullptr, false, false, false);
        zip.AddFile(L"c", std::string("c"), false);
        const auto started = std::chrono::steady_clock::now();
        const int rc = zip.Close();
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (child.HasEnded()) {
            std::printf("the stalled saver ended during our wait (status %d); played again\n", child.Kill());
            continue;
        }
        judged = true;
        EXPECT_TRUE(LockedByOther(path)) << "the stalled saver lost its lock";
        EXPECT_EQ(rc, 14);
        EXPECT_GE(waited, 9.0);
        EXPECT_LT(waited, 60.0); // a guard against a hang, not a measure
        // The stalled saver goes before ours tries again as it closes.
        child.Kill();
    }
    ASSERT_TRUE(judged) << "the stalled saver was ended from outside in every run";
    ZipFile zip(W(path), nullptr, false, false, false);
    EXPECT_EQ(ReadMember(zip, "start"), "start");
    ExpectToolsAccept(path);
}

// A save that cannot start the thread that waits for the lock fails at once
// and leaves no descriptor open.
TEST(ZipConcurrentSaves, ASaveThatCannotWaitForTheLockFailsAndKeepsNoDescriptor)
{
    kvtest::TempDir dir;
    const std::string path = dir / "busy.zip";
    ASSERT_NO_FATAL_FAILURE(WriteStart(path));
    // The child may run as another user.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    const int held = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    kvtest::SelfChild child = Saver("no-threads", path);
    ASSERT_TRUE(child.started());
    int status = 0;
    EXPECT_TRUE(child.Ends(60, status));
    close(held);
    // 9: the save did not fail; 10: a descriptor stayed open.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << ", exit code " << WEXITSTATUS(status);
    ZipFile zip(W(path), nullptr, false, false, false);
    EXPECT_EQ(FileNames(zip), std::vector<std::string>{"start"});
}

// Our save renames its new file into place; another process saves right
// after, before ours has finished (the test stops ours at the rename, which
// it sees through inotify). Our object must not take the other file for the
// one it wrote, or its next save drops the other's member.
TEST(ZipConcurrentSaves, ASaveRightAfterOursIsReadAgainByOurNextSave)
{
    kvtest::TempDir dir;
    const std::string path = dir / "kept.zip";
    // The child may finish its second save before the stop reaches it; that
    // run shows nothing, so the scenario is played again.
    bool stopped = false;
    for (int attempt = 0; attempt < 50 && !stopped; ++attempt) {
        ::unlink(path.c_str());
        ASSERT_NO_FATAL_FAILURE(WriteStart(path));
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_MOVED_TO), 0);

        kvtest::SelfChild child = Saver("two-saves", path);
        ASSERT_TRUE(child.started());
        // The first rename into "kept.zip" is the child's save of "a". A child
        // that ends without one fails the test instead of leaving it waiting.
        bool seen = false;
        alignas(inotify_event) char buffer[4096];
        for (int waited = 0; !seen; ++waited) {
            ASSERT_LT(waited, 1200) << "no save of the child within two minutes";
            pollfd ready{watch, POLLIN, 0};
            if (poll(&ready, 1, 100) == 0) {
                ASSERT_FALSE(child.HasEnded()) << "the child ended without saving: " << child.Kill();
                continue;
            }
            const ssize_t n = read(watch, buffer, sizeof buffer);
            ASSERT_GT(n, 0);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len > 0 && std::string(e->name) == "kept.zip")
                    seen = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        ASSERT_EQ(kill(child.pid(), SIGSTOP), 0);
        int status = 0;
        const bool halted = child.Stops(60, status);
        close(watch);
        if (!halted) {
            ASSERT_TRUE(child.HasEnded()) << "the child neither stopped nor ended";
            status = child.Kill();
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            continue;
        }
        // On a loaded machine the stop may land after the child has locked
        // the new file for its next save: our save would wait for a saver
        // that cannot go on. That run shows nothing either.
        if (LockedByOther(path)) {
            ASSERT_EQ(kill(child.pid(), SIGCONT), 0);
            ASSERT_TRUE(child.Ends(60, status));
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            continue;
        }
        stopped = true;
        {
            ZipFile zip(W(path), nullptr, false, false, false);
            zip.AddFile(L"c", std::string("c"), false);
            EXPECT_EQ(zip.Close(), 0);
        }
        ASSERT_EQ(kill(child.pid(), SIGCONT), 0);
        ASSERT_TRUE(child.Ends(60, status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ASSERT_TRUE(stopped) << "the child always finished before it could be stopped";

    ZipFile zip(W(path), nullptr, false, false, false);
    std::vector<std::string> names = FileNames(zip);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "s", "start"}));
    for (const std::string& name : names)
        EXPECT_EQ(ReadMember(zip, name), name);
    ExpectToolsAccept(path);
}
