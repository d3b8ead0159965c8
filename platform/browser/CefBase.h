#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

// The browser engine stand-in: classes and callbacks shaped the way the
// browser library uses the engine, written in our own words. One engine per
// process (a shared library), like the real one.
#define KVCEF_API __attribute__((visibility("default")))

// Reference counting of every engine object: the count lives in the object.
class CefBaseRefCounted
{
public:
    virtual void AddRef() const = 0;
    virtual bool Release() const = 0;
    virtual bool HasOneRef() const = 0;

protected:
    virtual ~CefBaseRefCounted() = default;
};

class CefRefCount
{
public:
    void AddRef() const { count_.fetch_add(1, std::memory_order_relaxed); }
    bool Release() const { return count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    bool HasOneRef() const { return count_.load(std::memory_order_acquire) == 1; }

private:
    mutable std::atomic<int> count_{0};
};

#define IMPLEMENT_REFCOUNTING(ClassName)                                                                               \
public:                                                                                                                \
    void AddRef() const override { ref_count_.AddRef(); }                                                              \
    bool Release() const override                                                                                      \
    {                                                                                                                  \
        if (ref_count_.Release()) {                                                                                    \
            delete static_cast<const ClassName*>(this);                                                                \
            return true;                                                                                               \
        }                                                                                                              \
        return false;                                                                                                  \
    }                                                                                                                  \
    bool HasOneRef() const override { return ref_count_.HasOneRef(); }                                                 \
                                                                                                                       \
private:                                                                                                               \
    CefRefCount ref_count_

template <typename T>
class CefRefPtr
{
public:
    CefRefPtr() = default;
    CefRefPtr(std::nullptr_t) {}
    CefRefPtr(T* p) : p_(p)
    {
        if (p_)
            p_->AddRef();
    }
    CefRefPtr(const CefRefPtr& o) : CefRefPtr(o.p_) {}
    CefRefPtr(CefRefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <typename U>
    CefRefPtr(const CefRefPtr<U>& o) : CefRefPtr(o.get())
    {}
    ~CefRefPtr()
    {
        if (p_)
            p_->Release();
    }

    CefRefPtr& operator=(const CefRefPtr& o)
    {
        CefRefPtr(o).swap(*this);
        return *this;
    }
    CefRefPtr& operator=(CefRefPtr&& o) noexcept
    {
        CefRefPtr(std::move(o)).swap(*this);
        return *this;
    }
    CefRefPtr& operator=(T* p)
    {
        CefRefPtr(p).swap(*this);
        return *this;
    }
    CefRefPtr& operator=(std::nullptr_t)
    {
        CefRefPtr().swap(*this);
        return *this;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void swap(CefRefPtr& o) noexcept { std::swap(p_, o.p_); }

    friend bool operator==(const CefRefPtr& a, const CefRefPtr& b) { return a.p_ == b.p_; }
    friend bool operator==(const CefRefPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

private:
    T* p_ = nullptr;
};

// The engine's text: UTF-16 units; narrow text crossing it is UTF-8.
class KVCEF_API CefString
{
public:
    CefString() = default;
    CefString(const char* utf8);
    CefString(const std::string& utf8);
    CefString(const std::wstring& units); // one unit per element
    CefString(const char16_t* units) : text_(units ? units : u"") {}
    CefString(std::u16string units) : text_(std::move(units)) {}

    std::string ToString() const; // UTF-8
    std::wstring ToWString() const;
    const std::u16string& ToString16() const { return text_; }
    const char16_t* c_str() const { return text_.c_str(); }
    bool empty() const { return text_.empty(); }
    size_t length() const { return text_.size(); }
    void clear() { text_.clear(); }

    friend bool operator==(const CefString& a, const CefString& b) { return SameUnits(a.text_, b.text_); }
    // Keys and names are short: a plain loop, not the library's compare.
    static bool SameUnits(const std::u16string& a, const std::u16string& b)
    {
        const size_t n = a.size();
        if (n != b.size())
            return false;
        const char16_t* x = a.data();
        const char16_t* y = b.data();
        for (size_t i = 0; i < n; ++i)
            if (x[i] != y[i])
                return false;
        return true;
    }
    friend bool operator<(const CefString& a, const CefString& b) { return a.text_ < b.text_; }

private:
    std::u16string text_;
};
