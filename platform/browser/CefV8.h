#pragma once

#include "browser/CefBase.h"

#include <atomic>
#include <string>
#include <vector>

// The page script layer of the engine stand-in, shaped the way the browser
// library uses the engine's script interface; every context is its own
// script heap with its own global object. Render thread only.
class CefV8Value;
class CefV8Context;
using CefV8ValueList = std::vector<CefRefPtr<CefV8Value>>;

// Calendar time in UTC, as the engine's callers build dates.
struct cef_time_t
{
    int year = 0;
    int month = 0; // 1..12
    int day_of_week = 0;
    int day_of_month = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};
// Seconds since 1970-01-01 00:00 UTC, with a fraction; 1 on success.
KVCEF_API int cef_time_from_doublet(double time, cef_time_t* cefTime);
KVCEF_API int cef_time_to_doublet(const cef_time_t* cefTime, double* time);
using CefTime = cef_time_t;

enum cef_v8_propertyattribute_t
{
    V8_PROPERTY_ATTRIBUTE_NONE = 0,
    V8_PROPERTY_ATTRIBUTE_READONLY = 1,
    V8_PROPERTY_ATTRIBUTE_DONTENUM = 2,
    V8_PROPERTY_ATTRIBUTE_DONTDELETE = 4,
};

class CefV8Handler : public CefBaseRefCounted
{
public:
    // A non-empty exception makes the call throw an Error with that text.
    virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                         CefRefPtr<CefV8Value>& retval, CefString& exception) = 0;
};

class CefV8ArrayBufferReleaseCallback : public CefBaseRefCounted
{
public:
    virtual void ReleaseBuffer(void* buffer) = 0;
};

class KVCEF_API CefV8Exception : public CefBaseRefCounted
{
public:
    explicit CefV8Exception(CefString message) : message_(std::move(message)) {}
    CefString GetMessage() const { return message_; }

private:
    CefString message_;
    IMPLEMENT_REFCOUNTING(CefV8Exception);
};

class KVCEF_API CefV8Context : public CefBaseRefCounted
{
public:
    // The innermost context entered on this thread (or none).
    static CefRefPtr<CefV8Context> GetCurrentContext();
    static CefRefPtr<CefV8Context> GetEnteredContext();
    static bool InContext();

    // False once the frame of the context navigated or went away.
    bool IsValid() const { return valid_; }
    bool Enter();
    bool Exit();
    bool IsSame(CefRefPtr<CefV8Context> that) const { return that.get() == this; }
    CefRefPtr<CefV8Value> GetGlobal();
    // Runs code in this context; false with the exception's text on a throw.
    bool Eval(const CefString& code, const CefString& scriptUrl, int startLine, CefRefPtr<CefV8Value>& retval,
              CefRefPtr<CefV8Exception>& exception);

    // The stand-in's own: a new context with a fresh global, and its end.
    static CefRefPtr<CefV8Context> Create();
    void Invalidate() { valid_ = false; }
    void* Heap() const { return heap_; }
    // Keeps the object at a stack index of the heap reachable under a
    // place of its own (places are reused once dropped).
    uint32_t HoldObject(int index);
    void PushHeld(uint32_t place);
    void DropObject(uint32_t place);
    // The built-ins as the context was made, whatever the page later does to its globals.
    enum class BuiltIn
    {
        Date,
        ArrayBuffer,
        GetTime
    };
    void PushBuiltIn(BuiltIn which) const;
    // A frame of the engine may hang its own data here.
    void SetUserData(CefRefPtr<CefBaseRefCounted> data) { userData_ = data; }
    CefRefPtr<CefBaseRefCounted> GetUserData() const { return userData_; }

    ~CefV8Context() override;

private:
    CefV8Context();
    void* heap_ = nullptr;
    void* held_ = nullptr; // the array of held objects
    void* builtIns_[3] = {};
    uint32_t places_ = 0;
    std::vector<uint32_t> freePlaces_;
    std::atomic<bool> valid_{true};
    CefRefPtr<CefBaseRefCounted> userData_;
    IMPLEMENT_REFCOUNTING(CefV8Context);
};

class KVCEF_API CefV8Value : public CefBaseRefCounted
{
public:
    static CefRefPtr<CefV8Value> CreateUndefined();
    static CefRefPtr<CefV8Value> CreateNull();
    static CefRefPtr<CefV8Value> CreateBool(bool value);
    static CefRefPtr<CefV8Value> CreateInt(int32_t value);
    static CefRefPtr<CefV8Value> CreateUInt(uint32_t value);
    static CefRefPtr<CefV8Value> CreateDouble(double value);
    static CefRefPtr<CefV8Value> CreateString(const CefString& value);
    static CefRefPtr<CefV8Value> CreateString(CefString&& value); // takes the text over
    // These need an entered context; without one they give null.
    static CefRefPtr<CefV8Value> CreateDate(const CefTime& date);
    static CefRefPtr<CefV8Value> CreateObject(void* accessor = nullptr, void* interceptor = nullptr);
    static CefRefPtr<CefV8Value> CreateArray(int length);
    // The buffer is the caller's until the callback is told to release it.
    static CefRefPtr<CefV8Value> CreateArrayBuffer(void* buffer, size_t length,
                                                   CefRefPtr<CefV8ArrayBufferReleaseCallback> releaseCallback);
    static CefRefPtr<CefV8Value> CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler);

    bool IsValid() const;
    bool IsUndefined() const { return kind_ == Kind::Undefined; }
    bool IsNull() const { return kind_ == Kind::Null; }
    bool IsBool() const { return kind_ == Kind::Bool; }
    bool IsInt() const;
    bool IsUInt() const;
    bool IsDouble() const { return kind_ == Kind::Number; }
    bool IsString() const { return kind_ == Kind::String; }
    bool IsObject() const { return kind_ >= Kind::Object; }
    bool IsDate() const { return kind_ == Kind::Date; }
    bool IsArray() const { return kind_ == Kind::Array; }
    bool IsArrayBuffer() const { return kind_ == Kind::ArrayBuffer; }
    bool IsFunction() const { return kind_ == Kind::Function; }
    bool IsSame(CefRefPtr<CefV8Value> that) const;

    bool GetBoolValue() const { return kind_ == Kind::Bool && number_ != 0; }
    int32_t GetIntValue() const;
    uint32_t GetUIntValue() const;
    double GetDoubleValue() const { return kind_ == Kind::Number ? number_ : 0.0; }
    CefTime GetDateValue() const;
    CefString GetStringValue() const { return kind_ == Kind::String ? text_ : CefString(); }

    // Objects only; a getter that throws gives null (or false) and sets the exception.
    bool HasValue(const CefString& key);
    CefRefPtr<CefV8Value> GetValue(const CefString& key);
    CefRefPtr<CefV8Value> GetValue(int index);
    bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value, cef_v8_propertyattribute_t attribute);
    bool SetValue(int index, CefRefPtr<CefV8Value> value);
    bool DeleteValue(const CefString& key);
    // Own enumerable keys in the object's order.
    bool GetKeys(std::vector<CefString>& keys);
    int GetArrayLength();
    size_t GetArrayBufferByteLength();
    void* GetArrayBufferData();
    CefString GetFunctionName();
    CefRefPtr<CefV8Handler> GetFunctionHandler();

    // Null on a throw; the exception is then kept in this value.
    CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments);
    CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
                                                     const CefV8ValueList& arguments);
    bool HasException() const { return exception_ != nullptr; }
    CefRefPtr<CefV8Exception> GetException() const { return exception_; }
    bool ClearException()
    {
        exception_ = nullptr;
        return true;
    }

    // The stand-in's own: the value's place in its heap.
    enum class Kind
    {
        Undefined,
        Null,
        Bool,
        Number,
        String,
        Object,
        Date,
        Array,
        ArrayBuffer,
        Function
    };
    Kind GetKind() const { return kind_; }
    CefRefPtr<CefV8Context> GetContext() const { return context_; }
    // Pushes the value onto the heap's stack (the value's own heap, or any for primitives).
    void Push(void* heap) const;
    // Pushes an object value onto its own heap's stack; false for others and gone contexts.
    bool PushSelf(void*& heap) const;
    // Takes the value on top of the stack of the context's heap (left there).
    static CefRefPtr<CefV8Value> FromStack(CefRefPtr<CefV8Context> context, int index);

    ~CefV8Value() override;

private:
    CefV8Value() = default;
    // A value for the object at the index of the context's stack, of a kind already known.
    static CefRefPtr<CefV8Value> Holding(CefRefPtr<CefV8Context> context, int index, Kind kind);

    Kind kind_ = Kind::Undefined;
    double number_ = 0;
    CefString text_;
    CefRefPtr<CefV8Context> context_; // objects: the heap holding them
    void* object_ = nullptr;          // objects: the object itself, kept reachable at place_
    uint32_t place_ = 0;              // objects: where the context holds it
    CefRefPtr<CefV8Exception> exception_;
    IMPLEMENT_REFCOUNTING(CefV8Value);
};
