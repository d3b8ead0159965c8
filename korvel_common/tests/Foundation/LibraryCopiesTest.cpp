// The framework is built twice; a process that loads both holds two
// independent copies of its process-wide state.
#include "Foundation/LogHook.h"
#include "support/TestSupport.h"

#include <dlfcn.h>

namespace {

void SinkA(int, const char*) {}
void SinkB(int, const char*) {}

using InstallFn = void (*)(KVLogHook::Sink);
using InstalledFn = KVLogHook::Sink (*)();

struct Library
{
    explicit Library(const std::string& name) : handle(dlopen(kvtest::BinPath(name).c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        if (handle)
            dlclose(handle);
    }
    template <typename F>
    F Get(const char* symbol)
    {
        return reinterpret_cast<F>(dlsym(handle, symbol));
    }
    void* handle;
};

// Itanium names of KVLogHook::Install(Sink) and KVLogHook::Installed().
constexpr const char* kInstall = "_ZN9KVLogHook7InstallEPFviPKcE";
constexpr const char* kInstalled = "_ZN9KVLogHook9InstalledEv";

TEST(LibraryCopies, StateSetThroughOneCopyIsNotSeenThroughTheOther)
{
    Library main("libKorvel_Common.so");
    Library companion("libKorvel_Common_Common.so");
    ASSERT_NE(main.handle, nullptr) << dlerror();
    ASSERT_NE(companion.handle, nullptr) << dlerror();
    ASSERT_NE(main.handle, companion.handle);

    auto installMain = main.Get<InstallFn>(kInstall);
    auto installedMain = main.Get<InstalledFn>(kInstalled);
    auto installCompanion = companion.Get<InstallFn>(kInstall);
    auto installedCompanion = companion.Get<InstalledFn>(kInstalled);
    ASSERT_TRUE(installMain && installedMain && installCompanion && installedCompanion);

    // Each copy's logger may have installed its own sink at load time.
    const KVLogHook::Sink mainBefore = installedMain();
    const KVLogHook::Sink companionBefore = installedCompanion();

    installMain(&SinkA);
    EXPECT_EQ(installedMain(), &SinkA);
    EXPECT_EQ(installedCompanion(), companionBefore);

    installCompanion(&SinkB);
    EXPECT_EQ(installedMain(), &SinkA);
    EXPECT_EQ(installedCompanion(), &SinkB);

    // The test program links Korvel_Common itself: it is the same copy.
    EXPECT_EQ(KVLogHook::Installed(), &SinkA);

    installMain(mainBefore);
    installCompanion(companionBefore);
}

} // namespace
