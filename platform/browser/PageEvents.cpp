// The log of page events the engine records for tests and observers.
#include "browser/Internal.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace cefstand {
namespace detail {
namespace {

// Keeps page events in recording order behind one mutex, shared by recorders, readers and waiters.
// RecordEvent appends a copy, wakes the waiters and then calls the observer; WaitForPageEvent
// searches the same list, so an event recorded before the wait also counts until ClearPageEvents
// removes it.
struct EventLog
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<PageEvent> events;
    std::function<void(const PageEvent&)> observer;
};

EventLog& Events()
{
    static auto* log = new EventLog;
    return *log;
}

} // namespace

void RecordEvent(const PageEvent& event)
{
    // The observer is copied under the lock and called after it, so it may itself read, clear or
    // record events without blocking on the mutex.
    std::function<void(const PageEvent&)> observer;
    {
        std::lock_guard<std::mutex> lock(Events().mutex);
        Events().events.push_back(event);
        observer = Events().observer;
        Events().changed.notify_all();
    }
    if (observer)
        observer(event);
}

} // namespace detail

std::vector<PageEvent> PageEvents()
{
    std::lock_guard<std::mutex> lock(detail::Events().mutex);
    return detail::Events().events;
}

void ClearPageEvents()
{
    std::lock_guard<std::mutex> lock(detail::Events().mutex);
    detail::Events().events.clear();
}

// The test runs with the log locked and must not call back into these functions. With a timeout of
// 0 the list is still checked once.
bool WaitForPageEvent(const std::function<bool(const PageEvent&)>& test, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(detail::Events().mutex);
    return detail::Events().changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::any_of(detail::Events().events.begin(), detail::Events().events.end(), test);
    });
}

void SetPageObserver(std::function<void(const PageEvent&)> observer)
{
    std::lock_guard<std::mutex> lock(detail::Events().mutex);
    detail::Events().observer = std::move(observer);
}

} // namespace cefstand
