#include "Foundation/MTUtilsThread.h"

#include "Foundation/CrashFilter.h"
#include "Foundation/KVException.h"
#include "Foundation/LogHook.h"
#include "Utils/CUtils.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace MTUtils {

namespace {

std::atomic<int> g_joinTimeoutMs{300000};

} // namespace

// Shared by the Thread object and the running thread: whichever lets go last
// frees it, so a detached thread still finds its function and argument.
struct Thread::State : KVAllocated
{
    std::mutex mutex;
    std::condition_variable changed;
    bool go = false;       // Resume was called
    bool abandon = false;  // destroyed before it was started
    bool finished = false; // the function has returned
    Function function = nullptr;
    void* argument = nullptr;
    std::atomic<int> references{2};

    void Release()
    {
        if (references.fetch_sub(1) == 1)
            delete this;
    }
};

void* Thread::StartRoutine(void* raw)
{
    auto* state = static_cast<Thread::State*>(raw);
    bool run;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->changed.wait(lock, [state] { return state->go || state->abandon; });
        run = !state->abandon;
    }
    if (run) {
        try {
            if (CUtils::SupportCrashHandling())
                CUtils::CrashHandlerAddVideo();
        } catch (...) {}
        KVCrashFilter::RunBody(state->function, state->argument, "MTUtils::Thread");
    }
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
    }
    state->changed.notify_all();
    state->Release();
    return nullptr;
}

Thread::Thread(Function function, void* argument, bool start)
{
    state_ = new State;
    state_->function = function;
    state_->argument = argument;
    state_->go = start;
    // A thread that runs at once may end and delete this object before
    // pthread_create returns: nothing is written here after it.
    started_ = start;
    const int rc = pthread_create(&handle_, nullptr, StartRoutine, state_);
    if (rc != 0) {
        started_ = false;
        delete state_;
        state_ = nullptr;
        throw KVException(rc, "Thread initialization failed");
    }
}

Thread::~Thread()
{
    if (!state_)
        return;
    if (!started_) {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->abandon = true;
        }
        state_->changed.notify_all();
        if (!pthread_equal(handle_, pthread_self()))
            pthread_join(handle_, nullptr);
        else
            pthread_detach(handle_);
        released_ = true;
    } else {
        Join();
        if (!released_) {
            // Destroyed from its own thread: it ends on its own.
            pthread_detach(handle_);
            released_ = true;
        }
    }
    state_->Release();
}

void Thread::Resume()
{
    if (started_ || !state_)
        return;
    // Once the thread may run it may also end and delete this object (and
    // with it the last hold on the state): everything is done before that.
    started_ = true;
    State* state = state_;
    std::lock_guard<std::mutex> lock(state->mutex);
    state->go = true;
    state->changed.notify_all();
}

void Thread::Join()
{
    if (!started_ || released_ || !state_ || pthread_equal(handle_, pthread_self()))
        return;
    bool finished;
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        finished = state_->changed.wait_for(lock, std::chrono::milliseconds(g_joinTimeoutMs.load()),
                                            [this] { return state_->finished; });
    }
    if (finished) {
        pthread_join(handle_, nullptr);
    } else {
        KVLogHook::Write(KVLogHook::kError, "MTUtils::Thread did not end within " +
                                                std::to_string(g_joinTimeoutMs.load()) +
                                                " ms; it is left running on its own");
        pthread_detach(handle_);
    }
    released_ = true;
}

void Thread::Kill()
{
    if (!started_ || !IsRunning())
        return;
    KVLogHook::Write(KVLogHook::kWarning, "MTUtils::Thread::Kill: threads are not killed; the thread is left running");
}

bool Thread::IsRunning() const
{
    if (!started_ || !state_)
        return false;
    std::lock_guard<std::mutex> lock(state_->mutex);
    return !state_->finished;
}

void Thread::SetJoinTimeoutMs(int milliseconds) { g_joinTimeoutMs.store(milliseconds < 0 ? 0 : milliseconds); }

int Thread::GetJoinTimeoutMs() { return g_joinTimeoutMs.load(); }

RunnableThread::RunnableThread() : Thread(&RunnableThread::Procedure, this, false) {}

RunnableThread::~RunnableThread() = default;

void RunnableThread::Procedure(void* self) { static_cast<RunnableThread*>(self)->Run(); }

} // namespace MTUtils
