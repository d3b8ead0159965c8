#pragma once

// An add-on core of the tests' own, run on the test's thread as its main
// thread: the test pumps the thread's message queue as the host's loop would.
#include "Addon/AddonBase.h"
#include "Foundation/KVException.h"
#include "Network/HTTPRequest.h"
#include "support/TestSupport.h"

#include "os/MessageWindows.h"
#include "os/UserInterface.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace addontest {

class TestAddon : public AddonBase
{
public:
    explicit TestAddon(bool webRequestsOnMainThread = true)
        : AddonBase(webRequestsOnMainThread, true, 3600, KVVersion())
    {}
    ~TestAddon() override { StopServer(); }

    using AddonBase::FilterRequest;
    using AddonBase::PostUserMessage;
    using AddonBase::SendMainThreadMessage;

    struct Call
    {
        int id, value;
        void* data;
    };

    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return calls_;
    }

    // What the custom ids do: answer value + 1000, or throw for ETest.
    std::function<void()> onTest;

    void CheckPrerequisites() override {}
    void DoProcessCompleted() override {}
    bool DoProcessFilesOfDirectory(const std::wstring&, std::wstring&, void*) override { return false; }
    bool DoPelluraExportRRFFile() override { return false; }
    void InitAdditionalHandlers(std::vector<MHTTPRequestHandler*>&) override {}
    CProgressWindowBase* CreateProgressWindow(void*) override { return nullptr; }
    int HandleCustomUserMessage(int id, int value, void* data) override
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            calls_.push_back({id, value, data});
        }
        if (id == ETest && onTest)
            onTest();
        if (id == 99)
            return AddonBase::HandleCustomUserMessage(id, value, data);
        return value + 1000;
    }

private:
    std::mutex lock_;
    std::vector<Call> calls_;
};

// Pumps the calling thread's queue until the condition holds (at most ten seconds).
template <typename Condition>
bool PumpUntil(Condition done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        kvos::msg::Message m;
        if (kvos::msg::GetMessage(m, 5))
            kvos::msg::DispatchMessage(m);
    }
    return true;
}

// Runs f on another thread while this thread pumps its queue.
template <typename F>
void WhilePumping(F f)
{
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        f();
        finished = true;
    });
    PumpUntil([&] { return finished.load(); });
    worker.join();
}

} // namespace addontest
