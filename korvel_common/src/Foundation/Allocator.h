#pragma once

#include "Foundation/KorvelExport.h"

#include <cstddef>
#include <cstdint>
#include <new>

// The allocation hooks of this library instance. A client module that frees
// the library's objects with its own memory manager installs that manager here
// before its first call into the library. The hooks cover the framework's own
// objects (classes derived from KVAllocated, containers using
// KVStlAllocator); the process's global operator new stays untouched.
using KVAllocateFunction = void* (*)(uint64_t size);
using KVFreeFunction = void (*)(void* block);

// Installs both hooks. Throws std::runtime_error when the library has already
// handed out a block from the default heap, since that block would later be
// released through the new free hook; the hooks then stay as they were.
KORVEL_API void SetAllocator(KVAllocateFunction allocate, KVFreeFunction release);

namespace KVAlloc {

// A block of at least size bytes, never null (std::bad_alloc instead).
KORVEL_API void* Allocate(std::size_t size);
// Returns a block of Allocate; null is accepted.
KORVEL_API void Free(void* block) noexcept;
// Whether a block has come from the default heap (no hook installed then).
KORVEL_API bool DefaultUsed();

} // namespace KVAlloc

// Base of the framework's classes: their objects live in the hooked heap, and
// whichever module deletes them releases them through the same hooks.
struct KVAllocated
{
    static void* operator new(std::size_t size) { return KVAlloc::Allocate(size); }
    static void* operator new[](std::size_t size) { return KVAlloc::Allocate(size); }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept { KVAlloc::Free(block); }
    static void operator delete[](void* block) noexcept { KVAlloc::Free(block); }
    static void operator delete(void*, void*) noexcept {}
};

// A standard allocator over the hooks, for container buffers that cross the
// library boundary.
template <class T>
struct KVStlAllocator
{
    using value_type = T;

    KVStlAllocator() noexcept = default;
    template <class U>
    KVStlAllocator(const KVStlAllocator<U>&) noexcept
    {}

    T* allocate(std::size_t count)
    {
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(KVAlloc::Allocate(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t) noexcept { KVAlloc::Free(block); }

    template <class U>
    bool operator==(const KVStlAllocator<U>&) const noexcept
    {
        return true;
    }
};
