// The exception family. The skip rule of the report relies on this file's
// name: leading frames from here are the constructors themselves.
#include "Foundation/KVException.h"

#include "Foundation/CKVLogger.h"
#include "Foundation/HostErrorTexts.h"
#include "Utils/CUtils.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <string.h>

namespace {

constexpr wchar_t kOwnSourceFile[] = L"exceptions.cpp";

// Longest frame line, line end included; longer ones are cut.
constexpr size_t kMaxFrameLine = 1024;

std::wstring Widen(const char* text) { return CUtils::StringUTF8ToWstring(text ? text : ""); }

std::wstring Spaces(int indent) { return std::wstring(indent > 0 ? static_cast<size_t>(indent) * 2 : 0, L' '); }

std::wstring FrameLine(const std::wstring& indent, int number, void* address, const std::wstring* function,
                       const std::wstring* file, int line)
{
    char head[64];
    std::snprintf(head, sizeof(head), " %2d 0x%016llX", number,
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
    std::wstring text = indent + Widen(head);
    if (function) {
        text += L' ';
        text += *function;
        text += L" (";
        text += *file;
        text += L':';
        text += Widen(std::to_string(line).c_str());
        text += L')';
    }
    if (text.size() > kMaxFrameLine - 1)
        text.resize(kMaxFrameLine - 1);
    text += L'\n';
    return text;
}

// The cause as the report shows it: a family member renders itself one level
// deeper; other kinds are named on one line without a line end.
std::wstring CauseText(const std::exception_ptr& cause, int indent, bool withBacktrace)
{
    const std::wstring pad = Spaces(indent);
    try {
        std::rethrow_exception(cause);
    } catch (const KVThrowable& throwable) {
        return throwable.ToWstring(indent, withBacktrace);
    } catch (const std::exception& e) {
        return pad + L"std::exception: " + Widen(e.what());
    } catch (const char* text) {
        return pad + Widen(text);
    } catch (const wchar_t* text) {
        return pad + (text ? std::wstring(text) : std::wstring());
    } catch (...) {
        return pad + L"generic exception";
    }
}

// The system's English message for an error number, or empty when it has none.
std::string SystemErrorText(int code)
{
    if (!strerrorname_np(code))
        return {};
    static locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const char* text = classic ? strerror_l(code, classic) : nullptr;
    return text ? std::string(text) : std::string();
}

} // namespace

// ---------------------------------------------------------------- KVThrowable

KVThrowable::KVThrowable(const char* message)
    : message_(message ? message : ""), hasMessage_(message != nullptr), cause_(std::current_exception()), backtrace_(2)
{}

KVThrowable::KVThrowable(const KVThrowable& other) = default;
KVThrowable& KVThrowable::operator=(const KVThrowable& other) = default;
KVThrowable::~KVThrowable() = default;

const char* KVThrowable::what() const noexcept { return hasMessage_ ? message_.c_str() : "Unknown exception"; }

std::wstring KVThrowable::FormatMsg() const { return Widen(what()); }

std::wstring KVThrowable::ToWstring(int indent, bool withBacktrace) const
{
    const std::wstring pad = Spaces(indent);
    std::wstring text = pad + L"Exception: " + FormatMsg() + L")\n";
    if (withBacktrace) {
        text += pad + L" [Backtrace]\n";
        int number = 0;
        for (int i = 0; i < backtrace_.GetFrameCount(); ++i) {
            void* address = nullptr;
            std::wstring file, function;
            int line = -1;
            bool product = false;
            if (DebugUtils::BacktraceDecorator::GetDecoratedFrame(backtrace_, i, address, file, function, line,
                                                                  product)) {
                if (number == 0 && file == kOwnSourceFile)
                    continue;
                text += FrameLine(pad, ++number, address, &function, &file, line);
            } else {
                text += FrameLine(pad, ++number, address, nullptr, nullptr, -1);
            }
        }
    }
    if (cause_)
        text += CauseText(cause_, indent + 1, withBacktrace);
    return text;
}

std::string KVThrowable::ToString(int indent, bool withBacktrace) const
{
    return CUtils::WstringToStringUTF8(ToWstring(indent, withBacktrace));
}

// Both overloads keep their own frame (no inlining, no tail call): the call
// site is found a fixed number of frames up.
__attribute__((noinline)) void KVThrowable::Log(const std::wstring& prefix, bool isError) const
{
    LogWithPrefix(&prefix, nullptr, isError);
    asm volatile("");
}

__attribute__((noinline)) void KVThrowable::Log(const std::string& prefix, bool isError) const
{
    LogWithPrefix(nullptr, &prefix, isError);
    asm volatile("");
}

__attribute__((noinline)) void KVThrowable::LogWithPrefix(const std::wstring* widePrefix,
                                                          const std::string* narrowPrefix, bool isError) const
{
    if (!CKVLogger::IsLogEnabled(isError))
        return;
    // The call site: the caller of Log (this function, then Log, then it).
    void* frames[DebugUtils::Backtrace::kMaxFrames];
    const uint16_t count = DebugUtils::Backtrace::Capture(frames, 2);
    std::wstring file, function;
    int line = -1;
    if (count > 0) {
        bool product = false;
        void* inCall = static_cast<char*>(frames[0]) - 1;
        DebugUtils::ResolveFrameSymbol(inCall, file, function, line, product);
    }
    const std::wstring prefix = widePrefix ? *widePrefix : CUtils::StringUTF8ToWstring(*narrowPrefix);
    const std::wstring report = ToWstring(0, false);
    CKVLogger::DoLog(CKVLogger::kAllSinks, isError, TMessage(file), line, TMessage(function),
                     TFormatPackage("{0}\n{1}", TFormatArg(prefix), TFormatArg(report)));
}

void KVThrowable::Print() const
{
    const std::string text = ToString(0, true);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void KVThrowable::Rethrow() const
{
    if (std::current_exception())
        throw;
}

// ---------------------------------------------------------------- KVException

KVException::KVException(const std::string& message) : KVThrowable(message.c_str()) {}

KVException::KVException(const std::wstring& message) : KVThrowable(CUtils::WstringToStringUTF8(message).c_str()) {}

KVException::KVException(const char* message) : KVThrowable(message) {}

KVException::KVException(int errorCode, const char* message) : KVThrowable(message), errorCode_(errorCode) {}

KVException::KVException(int errorCode, const std::string& message)
    : KVThrowable(message.c_str()), errorCode_(errorCode)
{}

KVException::~KVException() = default;

std::wstring KVException::FormatMsg() const
{
    std::wstring text = Widen(what()) + L" (" + Widen(std::to_string(errorCode_).c_str()) + L")";
    const std::wstring error = GetError();
    if (!error.empty())
        text += L" - " + error;
    return text;
}

std::wstring KVException::GetError() const
{
    if (errorCode_ == 0)
        return {};
    if (const char* host = KVHostErrors::TextOf(errorCode_))
        return Widen(host);
    const std::string system = SystemErrorText(errorCode_);
    if (!system.empty())
        return Widen(system.c_str());
    return L"Unknown";
}

// ---------------------------------------------------------------- KVError, KVIOException

KVError::KVError(const char* message) : KVThrowable(message) {}
KVError::KVError(const std::string& message) : KVThrowable(message.c_str()) {}
KVError::~KVError() = default;

KVIOException::KVIOException(int errorCode, const char* message) : KVException(errorCode, message) {}
KVIOException::KVIOException(int errorCode, const std::string& message) : KVException(errorCode, message) {}
KVIOException::KVIOException(const char* message) : KVException(message) {}
KVIOException::KVIOException(const std::string& message) : KVException(message) {}
KVIOException::~KVIOException() = default;
