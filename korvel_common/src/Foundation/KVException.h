#pragma once

#include "Foundation/Allocator.h"
#include "Foundation/Backtrace.h"
#include "Foundation/KorvelExport.h"

#include <exception>
#include <string>

// The exception family of the framework. Every object records at construction
// its message, the exception being handled on the constructing thread (its
// cause) and the raw call stack; the report with symbols is rendered only on
// demand. Objects made with new live in the library's hooked heap.
class KORVEL_API KVThrowable : public std::exception, public KVAllocated
{
public:
    // A null text leaves the message empty ("Unknown exception").
    explicit KVThrowable(const char* message);
    KVThrowable(const KVThrowable& other);
    KVThrowable& operator=(const KVThrowable& other);
    ~KVThrowable() override;

    const char* what() const noexcept override;
    virtual std::wstring FormatMsg() const;

    // The multi-line report: header, optionally the resolved call stack, then
    // the chain of causes, each one indented one level deeper.
    std::wstring ToWstring(int indent, bool withBacktrace) const;
    std::string ToString(int indent, bool withBacktrace) const;

    // Logs "{prefix}\n{report}" at the caller's site when the logger takes
    // the severity; costs nothing when it does not.
    void Log(const std::wstring& prefix, bool isError) const;
    void Log(const std::string& prefix, bool isError) const;

    // Writes ToWstring(0, true) to standard output.
    void Print() const;

    // Rethrows the exception being handled on this thread; returns when none is.
    void Rethrow() const;

    const std::exception_ptr& GetCause() const { return cause_; }
    const DebugUtils::Backtrace& GetBacktrace() const { return backtrace_; }

private:
    void LogWithPrefix(const std::wstring* widePrefix, const std::string* narrowPrefix, bool isError) const;

    std::string message_;
    bool hasMessage_ = false;
    std::exception_ptr cause_;
    DebugUtils::Backtrace backtrace_;
};

// A failure with a 32-bit error code: a host API error code or an
// operating-system error number, explained by GetError.
class KORVEL_API KVException : public KVThrowable
{
public:
    explicit KVException(const std::string& message);
    explicit KVException(const std::wstring& message);
    explicit KVException(const char* message);
    KVException(int errorCode, const char* message);
    KVException(int errorCode, const std::string& message);
    ~KVException() override;

    int GetErrorCode() const { return errorCode_; }

    // "message (code)", then " - " and the code's text when it has one.
    std::wstring FormatMsg() const override;
    // The text of the code: empty for 0, the host's text for its API codes,
    // else the system's message for the number, else "Unknown".
    virtual std::wstring GetError() const;

private:
    int errorCode_ = 0;
};

// An internal error without a code.
class KORVEL_API KVError : public KVThrowable
{
public:
    explicit KVError(const char* message);
    explicit KVError(const std::string& message);
    ~KVError() override;
};

// A failure of network input and output (sockets, tunnels, HTTP connections
// and their streams).
class KORVEL_API KVIOException : public KVException
{
public:
    KVIOException(int errorCode, const char* message);
    KVIOException(int errorCode, const std::string& message);
    explicit KVIOException(const char* message);
    explicit KVIOException(const std::string& message);
    ~KVIOException() override;
};
