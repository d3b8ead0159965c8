#include "os/MessageWindows.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace kvos::msg {
namespace {

constexpr uint32_t kErrorNoClass = 1407;
constexpr uint32_t kErrorNoWindow = 1400;

// One thread's queue. Its descriptor is the read end of a pipe that holds
// one byte exactly while messages wait (raised by the post that finds the
// queue empty, lowered by the take that empties it, both under the mutex).
// A pipe rather than an eventfd: a write to a pipe is a wake-up the kernel
// may run on the writer's processor, right where the poster goes to sleep.
struct Queue
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Message> messages;
    // The number of messages, read without the mutex by its owner's checks.
    std::atomic<size_t> count{0};
    int descriptor = -1;
    int raise = -1;
    bool raised = false;

    Queue()
    {
        int ends[2];
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
            descriptor = ends[0];
            raise = ends[1];
        }
    }
    ~Queue()
    {
        if (descriptor >= 0) {
            close(descriptor);
            close(raise);
        }
    }

    // The caller holds the mutex.
    void Push(const Message& m)
    {
        messages.push_back(m);
        count.store(messages.size(), std::memory_order_release);
        if (!raised && raise >= 0) {
            const char byte = 1;
            raised = write(raise, &byte, 1) == 1;
        }
        wake.notify_all();
    }
    // The caller holds the mutex.
    void Took()
    {
        count.store(messages.size(), std::memory_order_relaxed);
        if (messages.empty() && raised) {
            char byte = 0;
            raised = read(descriptor, &byte, 1) != 1;
        }
    }
};

struct Window
{
    std::string className;
    std::string name;
    WindowProc procedure = nullptr;
    std::shared_ptr<Queue> queue;
};

struct Registry
{
    std::mutex mutex;
    std::map<std::string, WindowProc> classes;
    std::map<uintptr_t, Window> windows;
    std::map<std::thread::id, std::shared_ptr<Queue>> queues;
    uintptr_t next = 0x7f000000;
};

Registry& R()
{
    static Registry* registry = new Registry; // outlives every thread's last call
    return *registry;
}

thread_local uint32_t lastError = 0;

std::shared_ptr<Queue> QueueOf(std::thread::id id)
{
    Registry& r = R();
    std::lock_guard<std::mutex> hold(r.mutex);
    auto& q = r.queues[id];
    if (!q)
        q = std::make_shared<Queue>();
    return q;
}

// A thread's queue stays in the registry for the life of the process, so the
// thread keeps a pointer of its own to it.
const std::shared_ptr<Queue>& OwnQueue()
{
    thread_local const std::shared_ptr<Queue> own = QueueOf(std::this_thread::get_id());
    return own;
}

} // namespace

bool RegisterWindowClass(const std::string& name, WindowProc procedure)
{
    Registry& r = R();
    std::lock_guard<std::mutex> hold(r.mutex);
    return r.classes.emplace(name, procedure).second;
}

bool UnregisterWindowClass(const std::string& name)
{
    Registry& r = R();
    std::lock_guard<std::mutex> hold(r.mutex);
    return r.classes.erase(name) > 0;
}

bool IsWindowClass(const std::string& name)
{
    Registry& r = R();
    std::lock_guard<std::mutex> hold(r.mutex);
    return r.classes.count(name) > 0;
}

Handle CreateMessageWindow(const std::string& className, const std::string& windowName)
{
    std::shared_ptr<Queue> queue = OwnQueue();
    Registry& r = R();
    std::lock_guard<std::mutex> hold(r.mutex);
    auto found = r.classes.find(className);
    if (found == r.classes.end()) {
        lastError = kErrorNoClass;
        return nullptr;
    }
    const uintptr_t id = r.next;
    r.next += 0x10;
    r.windows[id] = Window{className, windowName, found->second, queue};
    return reinterpret_cast<Handle>(id);
}

bool DestroyMessageWindow(Handle window)
{
    std::shared_ptr<Queue> queue;
    {
        Registry& r = R();
        std::lock_guard<std::mutex> hold(r.mutex);
        auto found = r.windows.find(reinterpret_cast<uintptr_t>(window));
        if (found == r.windows.end()) {
            lastError = kErrorNoWindow;
            return false;
        }
        queue = found->second.queue;
        r.windows.erase(found);
    }
    std::lock_guard<std::mutex> hold(queue->mutex);
    for (auto it = queue->messages.begin(); it != queue->messages.end();) {
        if (it->window == window) {
            it = queue->messages.erase(it);
            queue->Took();
        } else {
            ++it;
        }
    }
    return true;
}

bool IsMessageWindow(Handle window)
{
    Registry& r = R();
    std::lock_guard<std::mutex> hold(r.mutex);
    return r.windows.count(reinterpret_cast<uintptr_t>(window)) > 0;
}

uint32_t LastError() { return lastError; }

bool PostMessage(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    std::shared_ptr<Queue> queue;
    {
        Registry& r = R();
        std::lock_guard<std::mutex> hold(r.mutex);
        auto found = r.windows.find(reinterpret_cast<uintptr_t>(window));
        if (found == r.windows.end()) {
            lastError = kErrorNoWindow;
            return false;
        }
        queue = found->second.queue;
    }
    std::lock_guard<std::mutex> hold(queue->mutex);
    queue->Push(Message{window, message, wParam, lParam});
    return true;
}

bool PeekMessage(Message& message, bool remove)
{
    Queue* queue = OwnQueue().get();
    // Only this thread takes messages: none counted is none there (one
    // posted meanwhile is found by the next look).
    if (queue->count.load(std::memory_order_acquire) == 0)
        return false;
    std::lock_guard<std::mutex> hold(queue->mutex);
    if (queue->messages.empty())
        return false;
    message = queue->messages.front();
    if (remove) {
        queue->messages.pop_front();
        queue->Took();
    }
    return true;
}

bool GetMessage(Message& message, int timeoutMs)
{
    Queue* queue = OwnQueue().get();
    std::unique_lock<std::mutex> hold(queue->mutex);
    auto ready = [&] { return !queue->messages.empty(); };
    if (timeoutMs < 0)
        queue->wake.wait(hold, ready);
    else if (!queue->wake.wait_for(hold, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    message = queue->messages.front();
    queue->messages.pop_front();
    queue->Took();
    return true;
}

intptr_t DispatchMessage(const Message& message)
{
    WindowProc procedure = nullptr;
    {
        Registry& r = R();
        std::lock_guard<std::mutex> hold(r.mutex);
        auto found = r.windows.find(reinterpret_cast<uintptr_t>(message.window));
        if (found != r.windows.end())
            procedure = found->second.procedure;
    }
    if (!procedure)
        return 0;
    return procedure(message.window, message.message, message.wParam, message.lParam);
}

intptr_t DefWindowProc(Handle, uint32_t, uintptr_t, intptr_t) { return 0; }

int PumpMessages()
{
    int ran = 0;
    Message m;
    while (PeekMessage(m, true)) {
        DispatchMessage(m);
        ++ran;
    }
    return ran;
}

size_t PendingMessages() { return OwnQueue()->count.load(std::memory_order_acquire); }

int WakeDescriptor() { return OwnQueue()->descriptor; }

void ResetMessageWindows()
{
    Registry& r = R();
    std::map<std::thread::id, std::shared_ptr<Queue>> queues;
    {
        std::lock_guard<std::mutex> hold(r.mutex);
        r.classes.clear();
        r.windows.clear();
        queues = r.queues;
    }
    for (auto& [id, queue] : queues) {
        std::lock_guard<std::mutex> hold(queue->mutex);
        while (!queue->messages.empty()) {
            queue->messages.pop_front();
            queue->Took();
        }
    }
}

} // namespace kvos::msg
