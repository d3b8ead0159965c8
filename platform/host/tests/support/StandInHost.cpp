#include "StandInHost.h"

namespace hosttest {

std::string SampleHouse() { return std::string(KORVEL_SOURCE_DIR) + "/platform/host/samples/sample-house.json"; }

::testing::AssertionResult OpenSampleHouse()
{
    std::string error;
    const int32_t result = kvhost::control::OpenProject(SampleHouse(), error);
    if (result == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the sample house did not open (" << result << "): " << error;
}

::testing::AssertionResult LoadModule(const std::string& path)
{
    const auto reports = kvhost::control::LoadModules({path});
    if (reports.size() != 1u)
        return ::testing::AssertionFailure() << path << ": " << reports.size() << " reports instead of one";
    if (!reports[0].loaded)
        return ::testing::AssertionFailure() << path << ": not loaded: " << reports[0].message;
    return ::testing::AssertionSuccess();
}

std::vector<std::string> Said(const std::string& text)
{
    std::vector<std::string> lines;
    for (const std::string& l : kvhost::control::TranscriptLines())
        if (l.find(text) != std::string::npos)
            lines.push_back(l);
    return lines;
}

void StartHost(const kvhost::control::Settings& settings, std::optional<uint64_t> guidSeed)
{
    kvhost::control::BindMainThread();
    kvhost::control::Reset();
    kvhost::control::SetSettings(settings);
    if (guidSeed)
        kvhost::SetGuidSeed(*guidSeed);
}

void StopHost()
{
    kvhost::control::Reset();
    kvhost::control::SetSettings(kvhost::control::Settings{});
    kvhost::ClearGuidSeed();
}

} // namespace hosttest
