#include "os/ForegroundHook.h"

#include "os/MessageWindows.h"

#include <map>
#include <mutex>

namespace kvos::hooks {
namespace {

constexpr uint32_t kForegroundMessage = msg::kUserMessage + 0x4b56;
const char* const kClassName = "kvos.ForegroundHook";

struct Subscriber
{
    ForegroundCallback callback;
    void* window = nullptr; // message window on the subscriber's thread
};

struct Event
{
    int subscriber;
    void* window;
    uint32_t processId;
};

struct State
{
    std::mutex lock;
    int nextId = 1;
    uint64_t nextEvent = 1;
    std::map<int, Subscriber> subscribers;
    std::map<uint64_t, Event> pending;
};

State& TheState()
{
    static State* state = new State; // used by windows until the process ends
    return *state;
}

intptr_t HookProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message != kForegroundMessage)
        return msg::DefWindowProc(window, message, wParam, lParam);
    State& s = TheState();
    ForegroundCallback callback;
    Event event{};
    {
        std::lock_guard<std::mutex> hold(s.lock);
        auto found = s.pending.find(static_cast<uint64_t>(wParam));
        if (found == s.pending.end())
            return 0;
        event = found->second;
        s.pending.erase(found);
        auto sub = s.subscribers.find(event.subscriber);
        if (sub == s.subscribers.end())
            return 0;
        callback = sub->second.callback;
    }
    if (callback)
        callback(event.window, event.processId);
    return 0;
}

} // namespace

int SetForegroundHook(ForegroundCallback callback)
{
    msg::RegisterWindowClass(kClassName, &HookProc); // an earlier registration stays
    void* window = msg::CreateMessageWindow(kClassName, kClassName);
    if (!window)
        return 0;
    State& s = TheState();
    std::lock_guard<std::mutex> hold(s.lock);
    const int id = s.nextId++;
    s.subscribers[id] = Subscriber{std::move(callback), window};
    return id;
}

bool UnhookForeground(int id)
{
    State& s = TheState();
    void* window = nullptr;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        auto found = s.subscribers.find(id);
        if (found == s.subscribers.end())
            return false;
        window = found->second.window;
        s.subscribers.erase(found);
        for (auto it = s.pending.begin(); it != s.pending.end();)
            it = it->second.subscriber == id ? s.pending.erase(it) : std::next(it);
    }
    msg::DestroyMessageWindow(window);
    return true;
}

void NotifyForegroundChanged(void* window, uint32_t processId)
{
    State& s = TheState();
    std::lock_guard<std::mutex> hold(s.lock);
    for (auto& [id, sub] : s.subscribers) {
        const uint64_t event = s.nextEvent++;
        s.pending[event] = Event{id, window, processId};
        if (!msg::PostMessage(sub.window, kForegroundMessage, static_cast<uintptr_t>(event), 0))
            s.pending.erase(event);
    }
}

} // namespace kvos::hooks
