/*
 * Stores one message argument as a kind code plus a 64-bit word and turns it into text on demand.
 * The constructor chosen by the argument's C++ type fixes the kind; Render and RenderWide switch
 * on it, handle the text kinds themselves and leave the rest to RenderScalar. Text is kept by
 * pointer only, so it is read at rendering time, not at construction.
 */
#include "Foundation/TFormatArg.h"

#include "Utils/CUtils.h"

#include <charconv>

namespace {

// Widens char by char, which is right only for ASCII; RenderScalar yields nothing else.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Numbers and fixed texts; empty for the text kinds.
std::string RenderScalar(const TFormatArg& a)
{
    char buf[400]; // fixed notation of the largest double needs ~320 chars
    switch (a.kind) {
    case TFormatArg::kSigned: {
        auto r = std::to_chars(buf, buf + sizeof buf, a.value.i);
        return std::string(buf, r.ptr);
    }
    case TFormatArg::kUnsigned: {
        auto r = std::to_chars(buf, buf + sizeof buf, a.value.u);
        return std::string(buf, r.ptr);
    }
    case TFormatArg::kDouble: {
        // Same digits as "%f", but never the process locale's decimal mark.
        auto r = std::to_chars(buf, buf + sizeof buf, a.value.d, std::chars_format::fixed, 6);
        if (r.ec != std::errc())
            return {};
        return std::string(buf, r.ptr);
    }
    case TFormatArg::kBool: return (a.value.u & 0xFF) ? "true" : "false";
    // kNone lands here, so a default-constructed argument renders as this text rather than as
    // nothing.
    default: return "invalid arg type";
    }
}

} // namespace

TFormatArg::TFormatArg() : kind(kNone) { value.u = 0; }
// Keeps the address of the string object itself, so a change made to it before rendering shows in
// the output.
TFormatArg::TFormatArg(const std::string& v) : kind(kNarrowString) { value.p = &v; }
TFormatArg::TFormatArg(const std::wstring& v) : kind(kWideString) { value.p = &v; }
// char and short promote to int and arrive here, so 'A' renders as "65".
TFormatArg::TFormatArg(int v) : kind(kSigned) { value.i = v; }
TFormatArg::TFormatArg(long v) : kind(kSigned) { value.i = v; }
TFormatArg::TFormatArg(long long v) : kind(kSigned) { value.i = v; }
TFormatArg::TFormatArg(unsigned int v) : kind(kUnsigned) { value.u = v; }
TFormatArg::TFormatArg(unsigned long v) : kind(kUnsigned) { value.u = v; }
TFormatArg::TFormatArg(unsigned long long v) : kind(kUnsigned) { value.u = v; }
TFormatArg::TFormatArg(double v) : kind(kDouble) { value.d = v; }
TFormatArg::TFormatArg(long double v) : kind(kDouble) { value.d = static_cast<double>(v); }
TFormatArg::TFormatArg(bool v) : kind(kBool) { value.u = v ? 1 : 0; }
TFormatArg::TFormatArg(const char* v) : kind(kNarrowChars) { value.p = v; }
TFormatArg::TFormatArg(const wchar_t* v) : kind(kWideChars) { value.p = v; }
// A pointer to a non-character object comes here, not to bool, and renders as its address in
// decimal.
TFormatArg::TFormatArg(const void* v) : kind(kUnsigned) { value.u = reinterpret_cast<uintptr_t>(v); }

std::string TFormatArg::Render() const
{
    const void* p = value.p;
    switch (kind) {
    case kNarrowChars: return p ? static_cast<const char*>(p) : "STR_NULLPTR";
    case kWideChars: return p ? CUtils::WstringToStringUTF8(static_cast<const wchar_t*>(p)) : "WSTR_NULLPTR";
    case kNarrowString: return p ? *static_cast<const std::string*>(p) : "STDSTR_NULLPTR";
    case kWideString: return p ? CUtils::WstringToStringUTF8(*static_cast<const std::wstring*>(p)) : "WSTDSTR_NULLPTR";
    default: return RenderScalar(*this);
    }
}

// Texts that are already wide are copied without a trip through UTF-8; numbers are rendered narrow
// and then widened, so both renderings show the same digits.
std::wstring TFormatArg::RenderWide() const
{
    const void* p = value.p;
    switch (kind) {
    case kNarrowChars: return p ? CUtils::StringUTF8ToWstring(static_cast<const char*>(p)) : L"STR_NULLPTR";
    case kWideChars: return p ? static_cast<const wchar_t*>(p) : L"WSTR_NULLPTR";
    case kNarrowString: return p ? CUtils::StringUTF8ToWstring(*static_cast<const std::string*>(p)) : L"STDSTR_NULLPTR";
    case kWideString: return p ? *static_cast<const std::wstring*>(p) : L"WSTR_NULLPTR";
    default: return Widen(RenderScalar(*this));
    }
}
