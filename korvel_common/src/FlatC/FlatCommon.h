#pragma once

// What every export of the flat C interface shares: wide texts in, reports of
// exceptions before they go on to the caller, objects in the hooked heap.
#include "FlatC/AutomationString.h"
#include "Foundation/Allocator.h"
#include "Foundation/KVException.h"
#include "Foundation/KorvelExport.h"

#include <json/value.h>

#include <new>
#include <string>
#include <utility>

using KVExceptionHandler = void (*)(const char* message, int zero, const char16_t* description);

extern "C" {
KORVEL_API void RegisterExceptionHandler(KVExceptionHandler handler);
[[noreturn]] KORVEL_API void ThrowException(const char16_t* message, int code);
[[noreturn]] KORVEL_API void ExceptionTest();
}

namespace FlatC {

// Null is taken as empty.
KORVEL_API std::string ToUtf8(const char16_t* text);
KORVEL_API std::wstring ToWide(const char16_t* text);
// Characters past the basic plane become surrogate pairs.
KORVEL_API std::u16string ToU16(const std::wstring& text);
// Taken as valid UTF-8, as the automation strings take it.
KORVEL_API std::u16string Utf8ToU16(const std::string& utf8);
KORVEL_API KVBSTR WideToBstr(const std::wstring& text);
// Null when the text is empty.
KORVEL_API KVBSTR Utf8ToBstrOrNull(const std::string& text);
// Compact JSON and a line feed; null as "{}".
KORVEL_API KVBSTR JsonToBstr(const Json::Value& value);

// Calls the registered handler for the exception.
KORVEL_API void Report(const KVThrowable& exception);

// Runs the work; a KVThrowable leaving it is reported and thrown on as a copy
// (a KVException keeps its code).
template <class Work>
auto Reported(Work&& work) -> decltype(work())
{
    try {
        return work();
    } catch (const KVException& e) {
        Report(e);
        throw KVException(e);
    } catch (const KVThrowable& e) {
        Report(e);
        throw KVThrowable(e);
    }
}

// Objects handed to the foreign side live in the hooked heap whatever their
// class's own operator new.
template <class T, class... Args>
T* Make(Args&&... args)
{
    void* block = KVAlloc::Allocate(sizeof(T));
    try {
        return new (block) T(std::forward<Args>(args)...);
    } catch (...) {
        KVAlloc::Free(block);
        throw;
    }
}

template <class T>
void Release(T* object)
{
    if (!object)
        return;
    object->~T();
    KVAlloc::Free(object);
}

} // namespace FlatC
