/*
 * Converts text between the wide, UTF-16 and UTF-8 forms that the flat C interface passes across,
 * and keeps the one handler that hears of exceptions. Report reads that handler from a shared
 * atomic, so it has to be registered before the first exception it should see.
 */
#include "FlatC/FlatCommon.h"

#include "Utils/JsonUtils.h"

#include <utf8.h>

#include <atomic>
#include <iterator>

namespace {

std::atomic<KVExceptionHandler> g_handler{nullptr};

} // namespace

void RegisterExceptionHandler(KVExceptionHandler handler) { g_handler.store(handler); }

void ThrowException(const char16_t* message, int code) { throw KVException(code, FlatC::ToUtf8(message)); }

void ExceptionTest()
{
    // Reported passes the exception to the handler and throws it on, so control does not come back
    // here.
    FlatC::Reported([]() -> int { throw KVException("Test KVException"); });
    __builtin_unreachable();
}

namespace FlatC {

std::u16string ToU16(const std::wstring& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        const auto code = static_cast<uint32_t>(c);
        if (code > 0xFFFF) {
            // U+1F600 less 0x10000 is 0xF600: the upper bits, 0x3D, give 0xD83D and the lower ten,
            // 0x200, give 0xDE00.
            out += char16_t(0xD800 + ((code - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += char16_t(code);
        }
    }
    return out;
}

std::u16string Utf8ToU16(const std::string& utf8)
{
    std::u16string out;
    utf8::unchecked::utf8to16(utf8.begin(), utf8.end(), std::back_inserter(out));
    return out;
}

std::string ToUtf8(const char16_t* text)
{
    std::string out;
    if (!text)
        return out;
    const char16_t* end = text;
    while (*end)
        ++end;
    try {
        utf8::utf16to8(text, end, std::back_inserter(out));
    } catch (const utf8::exception&) {
        out.clear();
        utf8::unchecked::utf16to8(text, end, std::back_inserter(out));
    }
    return out;
}

std::wstring ToWide(const char16_t* text)
{
    std::wstring out;
    if (!text)
        return out;
    for (const char16_t* p = text; *p; ++p) {
        const uint32_t c = *p;
        // Reading p[1] stays in bounds, since *p is not the terminator; a surrogate without its
        // partner is copied as it is.
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            out += wchar_t(0x10000 + ((c - 0xD800) << 10) + (uint32_t(p[1]) - 0xDC00));
            ++p;
        } else {
            out += wchar_t(c);
        }
    }
    return out;
}

KVBSTR WideToBstr(const std::wstring& text)
{
    const std::u16string wide = ToU16(text);
    // The length counts UTF-16 units, so a surrogate pair counts as two.
    return SysAllocStringLen(wide.data(), uint32_t(wide.size()));
}

KVBSTR Utf8ToBstrOrNull(const std::string& text) { return text.empty() ? nullptr : MakeAutomationString(text); }

KVBSTR JsonToBstr(const Json::Value& value)
{
    if (value.isNull())
        return MakeAutomationString("{}\n");
    return MakeAutomationString(JsonUtils::Compact(value) + "\n");
}

void Report(const KVThrowable& exception)
{
    // Loaded once, so the null test and the call see the same handler even if another thread
    // registers a new one meanwhile.
    const KVExceptionHandler handler = g_handler.load();
    if (!handler)
        return;
    const std::u16string description = ToU16(exception.ToWstring(0, true));
    handler(exception.what(), 0, description.c_str());
}

} // namespace FlatC
