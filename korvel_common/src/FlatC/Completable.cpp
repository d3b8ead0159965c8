#include "FlatC/Completable.h"

#include "Network/HTTPRequest.h"
#include "Utils/CUtils.h"
#include "os/MessageWindows.h"

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace FlatC {

namespace {

std::map<int, CompletableBase*>& Registry()
{
    static auto* registry = new std::map<int, CompletableBase*>();
    return *registry;
}

int g_nextId = 1;
std::atomic<int64_t> g_httpLimit{300000000};
const std::thread::id g_libraryThread = std::this_thread::get_id();

int64_t Now() { return CUtils::GetCurrentTimeMicro(); }

// A message window of the library's main thread: a completion from another
// thread posts to it, so that a waiting main thread wakes at once.
const char* const kWakeClass = "KorvelFlatCWake";
constexpr uint32_t kWakeMessage = kvos::msg::kUserMessage + 0x4b57;
std::atomic<kvos::msg::Handle> g_wakeWindow{nullptr};

intptr_t WakeProcedure(kvos::msg::Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return kvos::msg::DefWindowProc(window, message, wParam, lParam);
}

// On the library's main thread only.
void EnsureWakeWindow()
{
    kvos::msg::Handle window = g_wakeWindow.load();
    if (window && kvos::msg::IsMessageWindow(window))
        return;
    kvos::msg::RegisterWindowClass(kWakeClass, &WakeProcedure);
    g_wakeWindow.store(kvos::msg::CreateMessageWindow(kWakeClass, kWakeClass));
}

void WakeMainThread()
{
    if (kvos::msg::Handle window = g_wakeWindow.load())
        kvos::msg::PostMessage(window, kWakeMessage, 0, 0);
}

} // namespace

bool (*g_messagePump)() = nullptr;

std::recursive_mutex& CompletableBase::RegistryMutex()
{
    static auto* mutex = new std::recursive_mutex();
    return *mutex;
}

CompletableBase::CompletableBase() : lastActivity_(Now())
{
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    id_ = g_nextId++;
    if (g_nextId <= 0)
        g_nextId = 1;
    Registry()[id_] = this;
}

CompletableBase::~CompletableBase()
{
    std::lock_guard<std::recursive_mutex> lock(RegistryMutex());
    Registry().erase(id_);
}

CompletableBase* CompletableBase::Find(int id)
{
    if (id <= 0)
        return nullptr;
    auto found = Registry().find(id);
    return found == Registry().end() ? nullptr : found->second;
}

void CompletableBase::SetHttpLimitMicro(int64_t limit) { g_httpLimit = limit; }
int64_t CompletableBase::GetHttpLimitMicro() { return g_httpLimit; }

int CompletableBase::GetResult()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return result_;
}

std::wstring CompletableBase::GetFirstText()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return first_;
}

std::wstring CompletableBase::GetSecondText()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return second_;
}

void CompletableBase::Touch()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    lastActivity_ = Now();
}

void CompletableBase::AddStreamHold()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    holds_ |= kStreamHold;
}

void CompletableBase::Drop(CompletableBase* object, unsigned holds)
{
    bool last;
    {
        std::lock_guard<std::recursive_mutex> lock(object->mutex_);
        object->holds_ &= ~holds;
        last = object->holds_ == 0;
    }
    if (last)
        Release(object);
}

void CompletableBase::Complete(CompletableBase* object, int code, const std::wstring& first, const std::wstring& second)
{
    {
        std::lock_guard<std::recursive_mutex> lock(object->mutex_);
        if (!(object->holds_ & kCompleterHold))
            return;
        object->state_ = kCompleted;
        object->result_ = code;
        object->first_ = first;
        object->second_ = second;
        object->condition_.notify_all();
        if (object->mainWaiter_)
            WakeMainThread();
    }
    Drop(object, kCompleterHold);
}

void CompletableBase::Abandon(CompletableBase* object)
{
    std::lock_guard<std::recursive_mutex> registry(RegistryMutex());
    const int id = object->id_;
    Drop(object, kWaiterHold);
    if (CompletableBase* still = Find(id))
        Complete(still, -3, L"", L"");
}

void CompletableBase::CancelAll(const void* owner)
{
    std::lock_guard<std::recursive_mutex> registry(RegistryMutex());
    std::vector<int> ids;
    for (auto& [id, object] : Registry())
        if (!owner || object->owner_ == owner)
            ids.push_back(id);
    for (int id : ids)
        if (CompletableBase* object = Find(id))
            Complete(object, -3, L"", L"");
}

bool CompletableBase::Wait(int64_t limitMicro, int* code, std::wstring* first, std::wstring* second)
{
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    auto expired = [&] { return limitMicro > 0 && Now() >= lastActivity_ + limitMicro; };
    if (std::this_thread::get_id() == g_libraryThread) {
        // Keep the host's main thread responsive; the lock is released while
        // pumping so that a completion from any thread can enter.
        bool (*pump)() = g_messagePump;
        bool usePump = false;
        mainWaiter_ = true;
        if (!pump)
            EnsureWakeWindow();
        if (pump) {
            lock.unlock();
            usePump = pump();
            lock.lock();
        }
        while (state_ == kPending && !expired()) {
            if (usePump) {
                // A completion ends the step at once.
                condition_.wait_for(lock, std::chrono::milliseconds(10));
                lock.unlock();
                pump();
            } else {
                lock.unlock();
                EnsureWakeWindow();
                kvos::msg::Message message;
                if (kvos::msg::GetMessage(message, 5))
                    kvos::msg::DispatchMessage(message);
            }
            lock.lock();
        }
    } else {
        while (state_ == kPending) {
            if (limitMicro <= 0) {
                condition_.wait(lock);
                continue;
            }
            const int64_t left = lastActivity_ + limitMicro - Now();
            if (left <= 0)
                break;
            condition_.wait_for(lock, std::chrono::microseconds(left));
        }
    }
    if (state_ == kPending)
        state_ = kTimedOut;
    const bool completed = state_ == kCompleted;
    if (code)
        *code = completed ? result_ : -9;
    if (first)
        *first = first_;
    if (second)
        *second = second_;
    lock.unlock();
    Drop(this, kWaiterHold);
    return completed;
}

// ---------------------------------------------------------------------------

HTTPRequestCallback::~HTTPRequestCallback() = default;

HTTPRequest* HTTPRequestCallback::GetRequest()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return request_;
}

void HTTPRequestCallback::Respond(int status, const char* body, int length, const char* contentType,
                                  const char* message)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!request_ || request_->IsResponded())
        return;
    HTTPRequest* request = request_;
    request_ = nullptr;
    const size_t size = body && length > 0 ? size_t(length) : 0;
    const bool typed = contentType && *contentType && size > 0;
    request->RespondHttp(std::string(size ? body : "", size), status, typed ? contentType : "text/html; charset=utf-8",
                         message ? message : "");
}

OutputStream* HTTPRequestCallback::RespondDelayed(int status, const char* message)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!request_ || request_->IsResponded())
        return nullptr;
    HTTPRequest* request = request_;
    request_ = nullptr;
    request->KeepUntilStreamsClosed();
    return request->RespondDelayed(status, message ? message : "");
}

void HTTPRequestCallback::Progress(int done, int total, const std::wstring& text)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    lastActivity_ = Now();
    if (request_ && !request_->IsResponded())
        request_->Progress(done, total, text);
}

bool HTTPRequestCallback::WaitForCompletion(HTTPRequestCallback* object)
{
    const int id = object->GetId();
    if (object->Wait(g_httpLimit))
        return true;
    CompleteHTTPRequest(id, 410, nullptr, 0, nullptr, "Processing of the request timed out");
    return false;
}

// ---------------------------------------------------------------------------

CallbackOutputStream::~CallbackOutputStream() { delete target_; }

void CallbackOutputStream::Write(const char* data, uint64_t size) { target_->Write(data, size); }

void CallbackOutputStream::Flush() { target_->Flush(); }

void CallbackOutputStream::Close() { target_->Close(); }

} // namespace FlatC

using FlatC::CompletableBase;
using FlatC::HTTPRequestCallback;

namespace {

void CompleteId(int id, int code, const std::wstring& first, const std::wstring& second)
{
    FlatC::Reported([&] {
        std::lock_guard<std::recursive_mutex> lock(CompletableBase::RegistryMutex());
        if (CompletableBase* object = CompletableBase::Find(id))
            CompletableBase::Complete(object, code, first, second);
    });
}

// A failure of the answer completes the id with its code before it goes on.
template <class Work>
void CompletingOnFailure(CompletableBase* object, Work&& work)
{
    try {
        work();
    } catch (const KVException& e) {
        CompletableBase::Complete(object, e.GetErrorCode(), L"", L"");
        throw;
    }
}

} // namespace

void CompleteCallback_Int(int id, int code) { CompleteId(id, code, L"", L""); }

void CompleteCallback_String(int id, int code, const char16_t* text) { CompleteId(id, code, FlatC::ToWide(text), L""); }

void CompleteCallback_Strings(int id, int code, const char16_t* first, const char16_t* second)
{
    CompleteId(id, code, FlatC::ToWide(first), FlatC::ToWide(second));
}

void CompleteHTTPRequest(int id, int status, const char* body, int length, const char* contentType, const char* message)
{
    FlatC::Reported([&] {
        std::lock_guard<std::recursive_mutex> lock(CompletableBase::RegistryMutex());
        CompletableBase* object = CompletableBase::Find(id);
        if (!object)
            return;
        if (auto* http = dynamic_cast<HTTPRequestCallback*>(object))
            CompletingOnFailure(object, [&] { http->Respond(status, body, length, contentType, message); });
        CompletableBase::Complete(object, status, L"", L"");
    });
}

void* CompleteHTTPRequestDelayed(int id, int status, const char* message)
{
    return FlatC::Reported([&]() -> void* {
        std::lock_guard<std::recursive_mutex> lock(CompletableBase::RegistryMutex());
        auto* http = dynamic_cast<HTTPRequestCallback*>(CompletableBase::Find(id));
        if (!http)
            return nullptr;
        OutputStream* target = nullptr;
        CompletingOnFailure(http, [&] { target = http->RespondDelayed(status, message); });
        if (!target) {
            // Answered already: nothing to stream into.
            CompletableBase::Complete(http, status, L"", L"");
            return nullptr;
        }
        FlatC::CallbackOutputStream* stream;
        try {
            stream = new FlatC::CallbackOutputStream(target, id);
        } catch (...) {
            delete target;
            CompletableBase::Complete(http, status, L"", L"");
            throw;
        }
        http->AddStreamHold();
        CompletableBase::Complete(http, status, L"", L"");
        return stream;
    });
}

void ProgressHTTPRequest(int id, int done, int total, const char16_t* text)
{
    FlatC::Reported([&] {
        std::lock_guard<std::recursive_mutex> lock(CompletableBase::RegistryMutex());
        CompletableBase* object = CompletableBase::Find(id);
        if (!object)
            return;
        if (auto* http = dynamic_cast<HTTPRequestCallback*>(object))
            CompletingOnFailure(object, [&] { http->Progress(done, total, FlatC::ToWide(text)); });
        else
            object->Touch();
    });
}

void OutputStream_Write(void* stream, const char* buffer, int offset, int count)
{
    if (!stream || !buffer || offset < 0 || count <= 0)
        return;
    static_cast<OutputStream*>(stream)->Write(buffer + offset, uint64_t(count));
}

void OutputStream_Flush(void* stream)
{
    if (stream)
        static_cast<OutputStream*>(stream)->Flush();
}

namespace FlatC {

void CloseCallbackStream(CallbackOutputStream* stream, int id)
{
    {
        std::lock_guard<std::recursive_mutex> lock(CompletableBase::RegistryMutex());
        if (CompletableBase* object = CompletableBase::Find(id))
            CompletableBase::Drop(object, CompletableBase::kStreamHold);
    }
    delete stream;
}

} // namespace FlatC

void OutputStream_Close(void* stream)
{
    if (!stream)
        return;
    auto* base = static_cast<OutputStream*>(stream);
    if (auto* callback = dynamic_cast<FlatC::CallbackOutputStream*>(base)) {
        FlatC::CloseCallbackStream(callback, callback->GetId());
        return;
    }
    delete base;
}

// Tests shorten the time an HTTP waiter gives the foreign side.
extern "C" KORVEL_API void FlatC_SetHttpLimitMicro(int64_t limit)
{
    FlatC::CompletableBase::SetHttpLimitMicro(limit > 0 ? limit : 300000000);
}
