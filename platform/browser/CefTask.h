#pragma once

#include "browser/CefBase.h"

#include <functional>

// The engine's named threads. The UI thread is the one that runs
// CefRunMessageLoop; the others are started by CefInitialize.
enum CefThreadId
{
    TID_UI = 0,
    TID_FILE_BACKGROUND = 1,
    TID_FILE = TID_FILE_BACKGROUND,
    TID_IO = 2,
    TID_RENDERER = 3,
};

class CefTask : public CefBaseRefCounted
{
public:
    virtual void Execute() = 0;
};

class KVCEF_API CefTaskRunner : public CefBaseRefCounted
{
public:
    static CefRefPtr<CefTaskRunner> GetForThread(CefThreadId thread);
    virtual bool PostTask(CefRefPtr<CefTask> task) = 0;
    virtual bool PostDelayedTask(CefRefPtr<CefTask> task, int64_t delayMs) = 0;
    virtual bool BelongsToCurrentThread() = 0;
};

// False when the thread does not run (before CefInitialize, after CefShutdown).
KVCEF_API bool CefCurrentlyOn(CefThreadId thread);
KVCEF_API bool CefPostTask(CefThreadId thread, CefRefPtr<CefTask> task);
// The delay is measured on the engine's clock (real, or a test's manual one).
KVCEF_API bool CefPostDelayedTask(CefThreadId thread, CefRefPtr<CefTask> task, int64_t delayMs);

// A task made of a function, for short work posted between threads.
KVCEF_API CefRefPtr<CefTask> CefCreateClosureTask(std::function<void()> work);

// A thread of its own with a task queue; it stops and is joined when its last
// reference goes (or at Stop).
class KVCEF_API CefThread : public CefBaseRefCounted
{
public:
    static CefRefPtr<CefThread> CreateThread(const CefString& displayName);
    virtual CefRefPtr<CefTaskRunner> GetTaskRunner() = 0;
    virtual void Stop() = 0;
    virtual bool IsRunning() = 0;
};
