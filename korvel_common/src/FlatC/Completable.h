#pragma once

// Pending callbacks of the flat C interface: the library hands a completion
// id to a foreign callback and waits until the foreign side completes it,
// from any thread.
#include "FlatC/FlatCommon.h"
#include "Foundation/KorvelExport.h"
#include "Streams/OutputStream.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

class HTTPRequest;

namespace FlatC {

class KORVEL_API CompletableBase
{
public:
    enum State
    {
        kPending = 1,
        kTimedOut = 2,
        kCompleted = 3
    };
    enum Hold : unsigned
    {
        kWaiterHold = 1,
        kCompleterHold = 2,
        kStreamHold = 4
    };

    CompletableBase();
    virtual ~CompletableBase();

    int GetId() const { return id_; }
    int GetResult();
    std::wstring GetFirstText();
    std::wstring GetSecondText();

    // Completes the object (the caller holds the registry lock).
    static void Complete(CompletableBase* object, int code, const std::wstring& first, const std::wstring& second);
    // Waits; limitMicro 0 is no limit. Releases the waiter's hold, so the
    // object may be gone afterwards; the result and texts are copied out.
    bool Wait(int64_t limitMicro, int* code = nullptr, std::wstring* first = nullptr, std::wstring* second = nullptr);
    // Releases the waiter's hold and completes with -3.
    static void Abandon(CompletableBase* object);

    void Touch();
    void AddStreamHold();
    // Releases holds; destroys the object when none remains.
    static void Drop(CompletableBase* object, unsigned holds);

    // The id's object, or null (the caller holds the registry lock).
    static CompletableBase* Find(int id);
    static std::recursive_mutex& RegistryMutex();
    // Completes every pending object (of the owner, or all for null) with -3.
    static void CancelAll(const void* owner);

    void SetOwner(const void* owner) { owner_ = owner; }

    // Microseconds an HTTP waiter gives the foreign side; for tests.
    static void SetHttpLimitMicro(int64_t limit);
    static int64_t GetHttpLimitMicro();

protected:
    std::recursive_mutex mutex_;
    std::condition_variable_any condition_;
    int state_ = kPending;
    unsigned holds_ = kWaiterHold | kCompleterHold;
    int id_ = 0;
    int result_ = 0;
    std::wstring first_, second_;
    int64_t lastActivity_;
    const void* owner_ = nullptr;
    bool mainWaiter_ = false; // waits on the library's main thread
};

class KORVEL_API IntCallback : public CompletableBase
{};
class KORVEL_API StringCallback : public CompletableBase
{};
class KORVEL_API StringsCallback : public CompletableBase
{};

class KORVEL_API HTTPRequestCallback : public CompletableBase
{
public:
    explicit HTTPRequestCallback(HTTPRequest& request) : request_(&request) {}
    ~HTTPRequestCallback() override;
    virtual void Respond(int status, const char* body, int length, const char* contentType, const char* message);
    virtual OutputStream* RespondDelayed(int status, const char* message);
    void Progress(int done, int total, const std::wstring& text);
    HTTPRequest* GetRequest();

    // Waits up to the HTTP limit; on a time-out answers 410.
    static bool WaitForCompletion(HTTPRequestCallback* object);

private:
    HTTPRequest* request_;
};

// The stream a foreign side writes a delayed answer through.
class KORVEL_API CallbackOutputStream : public OutputStream
{
public:
    CallbackOutputStream(OutputStream* target, int id) : target_(target), id_(id) {}
    ~CallbackOutputStream() override;
    void Write(const char* data, uint64_t size) override;
    void Flush() override;
    void Close() override;
    int GetId() const { return id_; }

private:
    OutputStream* target_;
    int id_;
};

// The process-wide message-pump callback of the foreign host.
KORVEL_API extern bool (*g_messagePump)();

} // namespace FlatC

extern "C" {
KORVEL_API void CompleteCallback_Int(int id, int code);
KORVEL_API void CompleteCallback_String(int id, int code, const char16_t* text);
KORVEL_API void CompleteCallback_Strings(int id, int code, const char16_t* first, const char16_t* second);
KORVEL_API void CompleteHTTPRequest(int id, int status, const char* body, int length, const char* contentType,
                                    const char* message);
KORVEL_API void* CompleteHTTPRequestDelayed(int id, int status, const char* message);
KORVEL_API void ProgressHTTPRequest(int id, int done, int total, const char16_t* text);
KORVEL_API void OutputStream_Write(void* stream, const char* buffer, int offset, int count);
KORVEL_API void OutputStream_Flush(void* stream);
KORVEL_API void OutputStream_Close(void* stream);
}
