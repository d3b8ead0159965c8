#pragma once

// What the benchmark programs that race our code against a library share:
// console output plus, after the runs, the ratio of our time to the library's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kvbench {

// Console output as usual, plus the time per iteration of every run. Each
// name pairs BM_Korvel_<name> with <rivalPrefix><name>.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter(std::string rivalPrefix, std::vector<std::string> names, int nameColumn, int msDecimals)
        : rivalPrefix_(std::move(rivalPrefix)), names_(std::move(names)), nameColumn_(nameColumn),
          msDecimals_(msDecimals)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                seconds_[run.benchmark_name().substr(0, run.benchmark_name().find('/'))] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
    }

    void PrintRatios(const std::string& headline) const
    {
        std::printf("\n%s\n", headline.c_str());
        for (const std::string& what : names_) {
            const auto ours = seconds_.find("BM_Korvel_" + what);
            const auto theirs = seconds_.find(rivalPrefix_ + what);
            if (ours == seconds_.end() || theirs == seconds_.end() || theirs->second <= 0) {
                std::printf("  %-*s n/a\n", nameColumn_, what.c_str());
                continue;
            }
            std::printf("  %-*s %.2f  (%.*f ms against %.*f ms)\n", nameColumn_, what.c_str(),
                        ours->second / theirs->second, msDecimals_, ours->second * 1e3, msDecimals_,
                        theirs->second * 1e3);
        }
    }

private:
    std::string rivalPrefix_;
    std::vector<std::string> names_;
    int nameColumn_;
    int msDecimals_;
    std::map<std::string, double> seconds_;
};

// The program's main: buildInput makes the input before any timing and
// returns the headline printed above the ratios.
inline int RunWithRatios(int argc, char** argv, RatioReporter& reporter,
                         const std::function<std::string()>& buildInput)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const std::string headline = buildInput();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(headline);
    benchmark::Shutdown();
    return 0;
}

} // namespace kvbench
