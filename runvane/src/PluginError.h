#pragma once

// What a plug-in library shares with the launcher: the exception types the
// launcher catches by type, the export macro, and the version note that the
// plug-in manager reads from the library file without loading it.
#include "Foundation/Backtrace.h"

#include <cstdint>
#include <exception>

#define KV_PLUGIN_SHARED __attribute__((visibility("default")))
#define KV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
// The record's backtrace starts two frames up, past the constructor of the
// exception type: that frame stays, neither inlined nor left by a tail call,
// in an optimised build too.
#define KV_PLUGIN_ERROR_FRAME __attribute__((noinline))

// What both exception types carry: a code, a message and where it was
// thrown. The launcher tells the two apart by type.
template <typename Kind>
class KV_PLUGIN_SHARED PluginFailure : public std::exception
{
public:
    const char* what() const noexcept override { return message_ ? message_ : Kind::kTypeName; }
    int32_t GetCode() const { return code_; }
    const char* GetMessage() const { return message_; }
    const DebugUtils::Backtrace& GetBacktrace() const { return backtrace_; }

protected:
    PluginFailure(int32_t code, const char* message, const DebugUtils::Backtrace& backtrace)
        : code_(code), message_(message), backtrace_(backtrace)
    {}

private:
    int32_t code_;
    const char* message_;
    DebugUtils::Backtrace backtrace_;
};

// A failure the plug-in reports with a code of its own; a non-zero code ends
// the launcher with it.
class KV_PLUGIN_SHARED PluginError : public PluginFailure<PluginError>
{
public:
    static constexpr const char* kTypeName = "PluginError";
    KV_PLUGIN_ERROR_FRAME PluginError(int32_t code, const char* message)
        : PluginFailure(code, message, DebugUtils::Backtrace(2))
    {
        asm volatile("");
    }
};

// The same record; the request still counts as answered.
class KV_PLUGIN_SHARED PluginException : public PluginFailure<PluginException>
{
public:
    static constexpr const char* kTypeName = "PluginException";
    KV_PLUGIN_ERROR_FRAME PluginException(int32_t code, const char* message)
        : PluginFailure(code, message, DebugUtils::Backtrace(2))
    {
        asm volatile("");
    }
};

// The version note: section ".note.korvel.version", owner "Korvel", type 1,
// four 32-bit words: file version high and low, product version high and
// low. High = major << 16 | minor, low = build (or build << 16 | revision).
struct KVPluginVersionNote
{
    uint32_t nameSize;
    uint32_t descSize;
    uint32_t type;
    char name[8];
    uint32_t words[4];
};

#define KV_PLUGIN_VERSION_WORDS(fileHigh, fileLow, productHigh, productLow)                                            \
    extern "C" __attribute__((section(".note.korvel.version"), used, aligned(4)))                                      \
    const KVPluginVersionNote kvPluginVersionNote = {                                                                  \
        7, 16, 1, "Korvel", {(fileHigh), (fileLow), (productHigh), (productLow)}}

// major.minor.build.revision for both versions.
#define KV_PLUGIN_VERSION(major, minor, build, revision)                                                               \
    KV_PLUGIN_VERSION_WORDS((uint32_t(major) << 16) | uint32_t(minor), (uint32_t(build) << 16) | uint32_t(revision),   \
                            (uint32_t(major) << 16) | uint32_t(minor), (uint32_t(build) << 16) | uint32_t(revision))
