#pragma once

#include "browser/CefTask.h"
#include "glasview/GlasviewExport.h"

#include <memory>
#include <thread>
#include <vector>

// Background threads "WorkerThread-<n>" taking tasks from one first-in
// first-out queue. Stop (or the last reference going) lets the queued tasks
// run and then ends and joins the workers; the workers hold no reference to
// the pool, so releasing it is enough to end them.
class GLASVIEW_API WorkerPool : public CefBaseRefCounted
{
public:
    explicit WorkerPool(int threadCount);
    ~WorkerPool() override;

    // Callable from any thread; false once the pool has stopped.
    bool Post(CefRefPtr<CefTask> task);
    void Stop();

    // Logical processors minus 2 above 6 processors, else 4.
    static int ThreadCountFor(int processors);
    static int DefaultThreadCount();

    int ThreadCount() const { return static_cast<int>(threads_.size()); }

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::vector<std::thread> threads_;
    IMPLEMENT_REFCOUNTING(WorkerPool);
};
