/*
 * Runs posted tasks on threads that share one queue, mutex and condition variable through a block
 * separate from the pool. Post appends under the lock and wakes one worker, which takes the front
 * task and runs it unlocked. Stop sets a flag that refuses later posts; a worker checks it only on
 * an empty queue, so tasks queued before still run.
 */
#include "glasview/WorkerPool.h"

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

struct WorkerPool::Shared
{
    std::mutex lock;
    std::condition_variable wake;
    std::deque<CefRefPtr<CefTask>> queue;
    bool stop = false;
};

WorkerPool::WorkerPool(int threadCount) : shared_(std::make_shared<Shared>())
{
    for (int i = 0; i < threadCount; ++i) {
        // The lambda captures the block, not the pool, so the queue and lock outlive a detached
        // worker's pool.
        std::shared_ptr<Shared> shared = shared_;
        const std::string name = "WorkerThread-" + std::to_string(i);
        threads_.emplace_back([shared, name] {
            // Linux takes 15 characters at most: "WorkerThread-100" becomes "WorkerThread-10".
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            std::unique_lock<std::mutex> lock(shared->lock);
            for (;;) {
                while (shared->queue.empty()) {
                    if (shared->stop)
                        return;
                    shared->wake.wait(lock);
                }
                CefRefPtr<CefTask> task = std::move(shared->queue.front());
                shared->queue.pop_front();
                lock.unlock();
                task->Execute();
                // Released while unlocked, since a task's destructor may drop the last pool
                // reference, and Stop then takes this non-recursive lock.
                task = nullptr;
                lock.lock();
            }
        });
    }
}

WorkerPool::~WorkerPool() { Stop(); }

bool WorkerPool::Post(CefRefPtr<CefTask> task)
{
    if (!task)
        return false;
    std::lock_guard<std::mutex> lock(shared_->lock);
    if (shared_->stop)
        return false;
    shared_->queue.push_back(std::move(task));
    shared_->wake.notify_one();
    return true;
}

void WorkerPool::Stop()
{
    {
        std::lock_guard<std::mutex> lock(shared_->lock);
        shared_->stop = true;
    }
    shared_->wake.notify_all();
    for (auto& t : threads_) {
        if (!t.joinable())
            continue;
        // A task that drops the last reference runs on a worker: that one
        // ends by itself once the queue is empty.
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
    threads_.clear();
}

int WorkerPool::ThreadCountFor(int processors) { return processors > 6 ? processors - 2 : 4; }

int WorkerPool::DefaultThreadCount()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return ThreadCountFor(n > 0 ? static_cast<int>(n) : 1);
}
