#pragma once

#include "Foundation/Allocator.h"

#include <new>
#include <utility>

// A reference-counted pointer. The count lives in the library's hooked heap,
// so a holder in another module releases it through the same hooks; the
// holder that drops the count to 0 deletes the object through its virtual
// destructor.
template <class T>
class RefPtr
{
public:
    RefPtr() = default;

    explicit RefPtr(T* object) : object_(object)
    {
        if (!object_)
            return;
        try {
            count_ = new (KVAlloc::Allocate(sizeof(int))) int(1);
        } catch (...) {
            delete object_;
            throw;
        }
    }

    RefPtr(const RefPtr& other) : object_(other.object_), count_(other.count_)
    {
        if (count_)
            ++*count_;
    }

    RefPtr(RefPtr&& other) noexcept : object_(other.object_), count_(other.count_)
    {
        other.object_ = nullptr;
        other.count_ = nullptr;
    }

    RefPtr& operator=(RefPtr other) noexcept
    {
        std::swap(object_, other.object_);
        std::swap(count_, other.count_);
        return *this;
    }

    ~RefPtr() { Release(); }

    void reset() { Release(); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    int UseCount() const { return count_ ? *count_ : 0; }

private:
    void Release()
    {
        if (count_ && --*count_ == 0) {
            T* object = object_;
            int* count = count_;
            object_ = nullptr;
            count_ = nullptr;
            KVAlloc::Free(count);
            delete object;
            return;
        }
        object_ = nullptr;
        count_ = nullptr;
    }

    T* object_ = nullptr;
    int* count_ = nullptr;
};
