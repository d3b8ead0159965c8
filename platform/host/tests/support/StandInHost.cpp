#include "StandInHost.h"

#include <dlfcn.h>

namespace hosttest {

std::string SampleHouse() { return std::string(KORVEL_SOURCE_DIR) + "/platform/host/samples/sample-house.kvproject"; }

::testing::AssertionResult OpenSampleHouse()
{
    std::string error;
    const int32_t result = kvhost::control::OpenProject(SampleHouse(), error);
    if (result == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the sample house did not open (" << result << "): " << error;
}

::testing::AssertionResult ExportsItsEntryTable(const std::string& path)
{
    // RTLD_NOLOAD finds the module only if it is already in the process and never loads it. A
    // handle found this way still adds a reference, which the dlclose at the end gives back.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return ::testing::AssertionFailure() << path << " is not loaded";
    auto getExported = reinterpret_cast<kvhost::GetExportedFuncAddrsProc>(dlsym(handle, "GetExportedFuncAddrs"));
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    kvhost::AddonEntries entries;
    // The steps depend on each other: the symbol must exist before it is called, and the entries
    // are looked at only after the call with a table has succeeded.
    if (!getExported)
        result = ::testing::AssertionFailure() << path << " lacks GetExportedFuncAddrs";
    else if (const int32_t rc = getExported(nullptr); rc != kvhost::APIERR_BADPARS)
        result = ::testing::AssertionFailure() << "without a table it answered " << rc;
    else if (const int32_t rc2 = getExported(&entries); rc2 != kvhost::NoError)
        result = ::testing::AssertionFailure() << "with a table it answered " << rc2;
    else if (!entries.checkEnvironment || !entries.registerInterface || !entries.initialize || !entries.freeData)
        result = ::testing::AssertionFailure() << "the table has an empty entry";
    dlclose(handle);
    return result;
}

::testing::AssertionResult LoadModule(const std::string& path)
{
    const auto reports = kvhost::control::LoadModules({path});
    // Checked first because the lines below read reports[0].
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
    // Binding comes first, so that the calls after it already run on the host's main thread.
    kvhost::control::BindMainThread();
    kvhost::control::Reset();
    kvhost::control::SetSettings(settings);
    // Without a seed the GUID source is left as it is; StopHost clears the seed, so a seeded test
    // does not pass its order on to the next one.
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
