#include "Foundation/Allocator.h"

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace {

// Set once at start-up, before other threads use the library; atomics keep
// late readers on other threads well defined all the same.
std::atomic<KVAllocateFunction> g_allocate{nullptr};
std::atomic<KVFreeFunction> g_free{nullptr};
std::atomic<bool> g_defaultUsed{false};

} // namespace

void SetAllocator(KVAllocateFunction allocate, KVFreeFunction release)
{
    if (g_defaultUsed.load())
        throw std::runtime_error("Set allocator prior to usw of the library in order to avoid mispamtched "
                                 "alloc/free using default and custom allocator");
    g_allocate.store(allocate);
    g_free.store(release);
}

namespace KVAlloc {

void* Allocate(std::size_t size)
{
    if (size == 0)
        size = 1;
    void* block = nullptr;
    if (KVAllocateFunction allocate = g_allocate.load()) {
        block = allocate(static_cast<uint64_t>(size));
    } else {
        g_defaultUsed.store(true);
        block = std::malloc(size);
    }
    if (!block)
        throw std::bad_alloc();
    return block;
}

void Free(void* block) noexcept
{
    if (!block)
        return;
    if (KVFreeFunction release = g_free.load())
        release(block);
    else
        std::free(block);
}

bool DefaultUsed() { return g_defaultUsed.load(); }

} // namespace KVAlloc
