#pragma once

#include "Foundation/Backtrace.h"

#include <cstdint>
#include <string>
#include <vector>

// The plug-in launcher: one plug-in library in a process of its own, fed
// NUL-ended JSON requests, answering framed replies on standard output.
namespace runvane {

constexpr char kSeparator[] = "--###--###--";

// Exit codes with a fixed meaning.
constexpr int kExitBadHandles = 203;
constexpr int kExitMissingPlugin = 204;
constexpr int kExitStatusWrite = 208;
constexpr int kExitUpdatePending = 212;
constexpr int kExitLoadFailed = 126;
constexpr int kExitNoEntry = 127;
constexpr int kExitNegativeLength = 3;
constexpr int kExitShortCopy = 4;
constexpr int kExitCrashed = 232;
constexpr int kExitReplaced = 37;

// The code a fault signal stands for (the access-violation code for SIGSEGV).
uint32_t ExceptionCodeOfSignal(int signal);

using ExecutePluginFn = int32_t (*)(const char* request, char* buffer, uint64_t size);
using SetSecretFn = void (*)(const char* secret);

// Writes all bytes with one call after flushing; 0 or the system error.
int WriteStdout(const std::string& bytes);

// Frames as JSON: "[" {"file","line","function","address"} or {"address"} "]".
std::string BacktraceToJson(const DebugUtils::Backtrace& backtrace);
std::string BacktraceToJson(void* const* frames, int count, int exactFirst);

// Calls the plug-in's two-step entry; the reply text and the result.
int CallPlugin(ExecutePluginFn entry, const char* request, std::string& reply);
// CallPlugin under the crash guard: a fault writes the crash message and
// gives 232.
int CallPluginGuarded(ExecutePluginFn entry, const char* request, std::string& reply);
// Runs one request and writes its framed reply.
int RunRequest(ExecutePluginFn entry, const std::string& request);

// The library file a -plugin value names.
std::string LibraryFileName(const std::string& plugin);

// The whole program on its arguments (without the program name).
int runvane_main(const std::vector<std::string>& args);

} // namespace runvane
