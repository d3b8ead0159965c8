// Proxy auto-config: one 50 KB script inside the interpreter's subset,
// evaluated 10,000 times for one host. bench/compare/pac_vs_pactester.sh
// runs pactester on the same script and URLs; set KORVEL_BENCH_PAC_SCRIPT
// to a path to have the script written there (and the URL list beside it,
// with ".urls" appended) before the run.
#include "Network/ProxyAutoConfigEngine.h"
#include "Utils/CUtils.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr int kEvaluations = 10000;
const char kHost[] = "192.0.2.77";

// Rules that all miss the host, so every evaluation reads the whole script.
std::string MakeScript(size_t targetBytes)
{
    std::string s = "// Generated proxy auto-config script for the benchmark.\n"
                    "function FindProxyForURL(url, host) {\n"
                    "  if (isPlainHostName(host) || dnsDomainIs(host, \".local.example\")) return \"DIRECT\";\n";
    for (int i = 0; s.size() < targetBytes; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 3) {
        case 0:
            s += "  if (shExpMatch(host, \"*.zone" + n + ".example\")) return \"PROXY p" + n + ".example:3128\";\n";
            break;
        case 1:
            s += "  else if (isInNet(host, \"10." + std::to_string(i % 250) +
                 ".0.0\", \"255.255.0.0\") || "
                 "dnsDomainIs(host, \".site" +
                 n + ".example\")) { return \"PROXY q" + n + ".example:8080; DIRECT\"; }\n";
            break;
        default:
            s += "  /* rule " + n + " */ if (host.substring(\"0\", \"4\") == \"w" + n + ".\") return 'PROXY r" + n +
                 ".example:80';\n";
            break;
        }
    }
    s += "  return \"PROXY fallback.example:3128; DIRECT\";\n}\n";
    return s;
}

const std::string& Script()
{
    static const std::string script = MakeScript(50 * 1024);
    return script;
}

void WriteFilesWhenAsked()
{
    const char* path = std::getenv("KORVEL_BENCH_PAC_SCRIPT");
    if (!path || !*path)
        return;
    std::ofstream(path, std::ios::binary) << Script();
    std::ofstream urls(std::string(path) + ".urls", std::ios::binary);
    for (int i = 0; i < kEvaluations; ++i)
        urls << "http://" << kHost << "/page/" << i << "\n";
}

void BM_Evaluate50KScript(benchmark::State& state)
{
    WriteFilesWhenAsked();
    const std::wstring script = CUtils::StringUTF8ToWstring(Script());
    const std::wstring host = CUtils::StringUTF8ToWstring(kHost);
    std::wstring answer;
    int i = 0;
    for (auto _ : state) {
        PacScriptEngine engine;
        answer = engine.Evaluate(script, L"http://192.0.2.77/page/" + std::to_wstring(i++), host);
        benchmark::DoNotOptimize(answer);
    }
    if (answer != L"PROXY fallback.example:3128; DIRECT")
        state.SkipWithError("unexpected answer");
    state.counters["script_bytes"] = static_cast<double>(Script().size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Script().size()));
}

BENCHMARK(BM_Evaluate50KScript)->Iterations(kEvaluations)->Unit(benchmark::kMicrosecond);

} // namespace
