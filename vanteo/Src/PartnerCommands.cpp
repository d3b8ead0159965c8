#include "PartnerCommands.h"

#include "Editions.h"
#include "Utils/CUtils.h"
#include "os/UserInterface.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

namespace vanteo {
namespace {

constexpr int kInstanceAssignment = 841543;

std::mutex& DelayedLock()
{
    static std::mutex lock;
    return lock;
}

std::thread& Delayed()
{
    static std::thread thread;
    return thread;
}

} // namespace

std::wstring PelluraRemoteSupportPage() { return CUtils::StringUTF8ToWstring(kPelluraRemoteSupportPage); }

std::wstring PelluraSupportLoginPage()
{
    return CUtils::StringUTF8ToWstring(std::string(kPelluraSupportSite) + "/pagineinterne/login");
}

bool RunPartnerMenuCommand(int16_t menuId, const PartnerCommandHooks& hooks)
{
    switch (menuId) {
    case kMenuPelluraFilter:
        hooks.findShortcut();
        hooks.runCommand(kInstanceAssignment);
        return true;
    case kMenuPelluraShowHide: hooks.findShortcut(); return true;
    case kMenuPelluraRemoteSupport: hooks.openPage(PelluraRemoteSupportPage()); return true;
    case kMenuPelluraMySupport: hooks.openPage(PelluraSupportLoginPage()); return true;
    default: return false;
    }
}

bool RunPartnerPaletteCommand(int32_t command, const PartnerCommandHooks& hooks)
{
    switch (command) {
    case 841546: kvos::ui::MessageBox(nullptr, "Warning", "The function is not implemented yet", 0); return true;
    case 841547: {
        hooks.findShortcut();
        std::lock_guard<std::mutex> hold(DelayedLock());
        if (Delayed().joinable())
            Delayed().join();
        // The find window opens first; the core queues the page for the main thread.
        Delayed() = std::thread([run = hooks.runCommandFromThread] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            try {
                run(kInstanceAssignment);
            } catch (const std::exception&) {
                // the page cannot open; nothing waits for it
            }
        });
        return true;
    }
    case 841548: hooks.openPage(PelluraSupportLoginPage()); return true;
    default: return false;
    }
}

void WaitForPartnerCommands()
{
    std::lock_guard<std::mutex> hold(DelayedLock());
    if (Delayed().joinable())
        Delayed().join();
}

} // namespace vanteo
