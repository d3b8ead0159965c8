#include "os/NamedMutex.h"
#include "Network/SocketTestPeer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class NamedMutexTest : public kvtest::RootedTest
{};

TEST_F(NamedMutexTest, LockFileLiesUnderTheRootAndNamesCannotEscape)
{
    EXPECT_EQ(kvos::NamedMutexPath("KVNetworkUseGuard"), root_.path() + "/locks/KVNetworkUseGuard.lock");
    EXPECT_EQ(kvos::NamedMutexPath("Global\\a/../b"), root_.path() + "/locks/Global_a_.._b.lock");
    EXPECT_EQ(kvos::NamedMutexPath(".."), root_.path() + "/locks/_...lock");
    kvos::NamedMutex mutex("KVNetworkUseGuard");
    ASSERT_TRUE(mutex.IsOpen());
    EXPECT_TRUE(kvtest::FileExists(mutex.GetPath()));
}

// The real flock tool sees our lock, and we see its.
TEST_F(NamedMutexTest, ExcludesOtherProcesses)
{
    kvos::NamedMutex mutex("KVNetworkUseGuard");
    ASSERT_TRUE(mutex.Lock());
    EXPECT_EQ(kvtest::Run({"flock", "-n", mutex.GetPath(), "true"}).exitCode, 1);
    mutex.Unlock();
    EXPECT_EQ(kvtest::Run({"flock", "-n", mutex.GetPath(), "true"}).exitCode, 0);

    kvtest::Peer holder(
        {"flock", mutex.GetPath(), "python3", "-c", "import sys; print('held', flush=True); sys.stdin.read()"});
    ASSERT_TRUE(holder.ReadUntil("held")) << holder.Output();
    EXPECT_FALSE(mutex.TryLock());
    EXPECT_FALSE(mutex.Lock(50));
    EXPECT_FALSE(mutex.IsLocked());
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_TRUE(mutex.Lock());
}

// Every object has its own descriptor, so two of one name exclude each other
// inside one process as well.
TEST_F(NamedMutexTest, ExcludesOtherObjectsOfTheProcess)
{
    kvos::NamedMutex first("shared"), second("shared");
    ASSERT_TRUE(first.Lock());
    EXPECT_FALSE(second.TryLock());
    bool taken = false;
    std::thread waiter([&] {
        kvos::NamedMutexLock lock(second);
        taken = lock.IsHeld();
    });
    first.Unlock();
    waiter.join();
    EXPECT_TRUE(taken);
    EXPECT_FALSE(second.IsLocked());
    EXPECT_TRUE(first.TryLock());
}

TEST_F(NamedMutexTest, UnusableRootGivesAClosedMutex)
{
    kvtest::WriteFile(root_ / "file", "x");
    setenv("KORVEL_ROOT", (root_ / "file").c_str(), 1);
    kvos::NamedMutex mutex("x");
    EXPECT_FALSE(mutex.IsOpen());
    EXPECT_FALSE(mutex.Lock());
    EXPECT_FALSE(mutex.Lock(10));
}

} // namespace
