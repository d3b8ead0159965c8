// What a log call costs when no sink takes it: an information message with
// every sink at errors only (the default levels), against an empty call.
#include "Foundation/CKVLogger.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

__attribute__((noinline)) void EmptyCall(const char* file, int line, int value)
{
    benchmark::DoNotOptimize(file);
    benchmark::DoNotOptimize(line);
    benchmark::DoNotOptimize(value);
}

void BM_EmptyFunctionCall(benchmark::State& state)
{
    int value = 0;
    for (auto _ : state)
        EmptyCall(__FILE__, __LINE__, ++value);
}
BENCHMARK(BM_EmptyFunctionCall);

void BM_DisabledInformationLog(benchmark::State& state)
{
    // No configuration is registered: the logger keeps the default levels
    // (console and file errors only, debugger off).
    if (CKVLogger::IsLogEnabled(false)) {
        state.SkipWithError("information logging is on; the call would not be a disabled one");
        return;
    }
    const std::string name = "widget";
    int value = 0;
    for (auto _ : state) {
        const bool taken = CKVLogger::Log(false, __FILE__, __LINE__, __func__,
                                          TFormatPackage("Loaded {0} with {1} parts", name, ++value));
        benchmark::DoNotOptimize(taken);
    }
}
BENCHMARK(BM_DisabledInformationLog);

} // namespace
