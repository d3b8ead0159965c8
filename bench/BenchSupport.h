#pragma once

// What the benchmark programs that race our code against a library share:
// console output plus, after the runs, the ratio of our time to the library's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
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
    {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name;
            const double perIteration =
                run.real_accumulated_time / static_cast<double>(std::max<int64_t>(1, run.iterations));
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                // With repetitions the median of them counts.
                seconds_[name] = perIteration;
                medians_.insert(name);
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "cv") {
                spread_[name] = run.real_accumulated_time; // the coefficient of variation
            } else if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !medians_.count(name)) {
                seconds_[name] = perIteration;
            }
        }
    }

    void PrintRatios(const std::string& headline) const
    {
        std::printf("\n%s\n", headline.c_str());
        for (const std::string& what : names_) {
            double ours = 0, theirs = 0;
            if (!Times(what, ours, theirs)) {
                std::printf("  %-*s n/a\n", nameColumn_, what.c_str());
                continue;
            }
            std::printf("  %-*s %.2f  (%.*f ms against %.*f ms%s)\n", nameColumn_, what.c_str(), ours / theirs,
                        msDecimals_, ours * 1e3, msDecimals_, theirs * 1e3,
                        Spread("BM_Korvel_" + what, rivalPrefix_ + what).c_str());
        }
    }

    // The ratio of WHAT also goes into the summary table that bench/run.sh
    // prints at its end (the file KV_SUMMARY names; none when run alone):
    // measure, our time, the peer's name and time, the ratio, the goal.
    // rival names the peer's benchmark where it is not the prefix's.
    void SummaryRow(std::string what, std::string measure, std::string peer, std::string goal,
                    std::string rival = std::string())
    {
        if (rival.empty())
            rival = rivalPrefix_ + what;
        summary_.push_back({std::move(what), std::move(measure), std::move(peer), std::move(goal), std::move(rival)});
    }

    void WriteSummary() const
    {
        const char* path = std::getenv("KV_SUMMARY");
        if (!path || !*path || summary_.empty())
            return;
        FILE* file = std::fopen(path, "a");
        if (!file)
            return;
        for (const SummaryLine& row : summary_) {
            double ours = 0, theirs = 0;
            if (Times(row.what, row.rival, ours, theirs))
                std::fprintf(file, "%s\t%s\t%s %s\t%.2f\t%s\n", row.measure.c_str(), Ms(ours).c_str(), row.peer.c_str(),
                             Ms(theirs).c_str(), ours / theirs, row.goal.c_str());
            else if (seconds_.count("BM_Korvel_" + row.what) && !seconds_.count(row.rival))
                // The peer was not built in (an optional library): a skipped row.
                std::fprintf(file, "%s against %s\tthe peer did not run (not built in)\t-\t-\t-\tskip\n",
                             row.measure.c_str(), row.peer.c_str());
            else
                std::fprintf(file, "%s\tn/a\t%s\t-\t%s\n", row.measure.c_str(), row.peer.c_str(), row.goal.c_str());
        }
        std::fclose(file);
    }

private:
    struct SummaryLine
    {
        std::string what, measure, peer, goal, rival;
    };

    // "1234 ms", "12.3 ms", "0.123 ms".
    static std::string Ms(double seconds)
    {
        const double ms = seconds * 1e3;
        char text[48];
        std::snprintf(text, sizeof text, ms >= 100 ? "%.0f ms" : ms >= 1 ? "%.1f ms" : "%.3f ms", ms);
        return text;
    }

    // Our and the rival's seconds per iteration of WHAT; false when either is missing.
    bool Times(const std::string& what, double& ours, double& theirs) const
    {
        return Times(what, rivalPrefix_ + what, ours, theirs);
    }
    bool Times(const std::string& what, const std::string& rival, double& ours, double& theirs) const
    {
        const auto a = seconds_.find("BM_Korvel_" + what);
        const auto b = seconds_.find(rival);
        if (a == seconds_.end() || b == seconds_.end() || b->second <= 0)
            return false;
        ours = a->second, theirs = b->second;
        return true;
    }

    // ", medians; spread a% and b%" when repetitions ran.
    std::string Spread(const std::string& ours, const std::string& theirs) const
    {
        if (!medians_.count(ours) || !medians_.count(theirs))
            return std::string();
        const auto a = spread_.find(ours);
        const auto b = spread_.find(theirs);
        if (a == spread_.end() || b == spread_.end())
            return ", medians";
        char text[96];
        std::snprintf(text, sizeof text, ", medians; spread %.1f%% and %.1f%%", a->second * 100, b->second * 100);
        return text;
    }

    std::string rivalPrefix_;
    std::vector<std::string> names_;
    int nameColumn_;
    int msDecimals_;
    std::map<std::string, double> seconds_;
    std::map<std::string, double> spread_;
    std::set<std::string> medians_;
    std::vector<SummaryLine> summary_;
};

// Flags put in front of the command line's (which still win): repetitions
// in random interleaving, so that a slow phase of a shared machine does not
// fall on one side only.
inline std::vector<char*> WithDefaults(int argc, char** argv, const std::vector<const char*>& defaults)
{
    std::vector<char*> out;
    out.push_back(argv[0]);
    for (const char* d : defaults)
        out.push_back(const_cast<char*>(d));
    for (int i = 1; i < argc; ++i)
        out.push_back(argv[i]);
    out.push_back(nullptr);
    return out;
}

inline const std::vector<const char*>& Interleaved()
{
    static const std::vector<const char*> flags = {"--benchmark_repetitions=5",
                                                   "--benchmark_enable_random_interleaving=true",
                                                   "--benchmark_report_aggregates_only=true"};
    return flags;
}

// The program's main: buildInput makes the input before any timing and
// returns the headline printed above the ratios.
inline int RunWithRatios(int argc, char** argv, RatioReporter& reporter, const std::function<std::string()>& buildInput)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const std::string headline = buildInput();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(headline);
    reporter.WriteSummary();
    benchmark::Shutdown();
    return 0;
}

} // namespace kvbench
