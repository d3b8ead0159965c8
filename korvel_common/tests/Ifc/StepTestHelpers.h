#pragma once

// Helpers of the STEP tests: files written into a temporary folder and read
// back, thrown messages, and web-ifc (the pinned npm copy) as a peer.
#include "Foundation/KVException.h"
#include "Ifc/StepFile.h"
#include "Utils/CUtils.h"
#include "support/TestSupport.h"
#include "support/Thrown.h"

#include <memory>
#include <string>

namespace steptest {

inline std::wstring Wide(const std::string& path) { return CUtils::StringUTF8ToWstring(path); }

template <typename F>
std::string ThrownMessage(F&& f)
{
    return kvtest::ThrownText<KVException>(f);
}

// Reads the bytes as a file; the message of the KVException, or "" when read.
inline std::string ParseError(const kvtest::TempDir& dir, const std::string& bytes)
{
    const std::string path = dir / "in.ifc";
    kvtest::WriteFile(path, bytes);
    const std::string text = kvtest::ThrownText<KVException>([&] { StepFile file(Wide(path)); });
    return text == "(nothing thrown)" ? std::string() : text;
}

inline std::unique_ptr<StepFile> ParseText(const kvtest::TempDir& dir, const std::string& bytes)
{
    const std::string path = dir / "in.ifc";
    kvtest::WriteFile(path, bytes);
    return std::make_unique<StepFile>(Wide(path));
}

// Folder of the pinned web-ifc, empty when it or node is not installed.
inline std::string WebIfcFolder()
{
    const std::string folder = kvtest::BinPath("../../npm/node_modules/web-ifc");
    return kvtest::FileExists(folder + "/package.json") && kvtest::HaveProgram("node") ? folder : std::string();
}

// A script of tests/Ifc/scripts (wherever ctest runs the test).
inline std::string ScriptPath(const std::string& name)
{
    return std::string(KORVEL_SOURCE_DIR) + "/korvel_common/tests/Ifc/scripts/" + name;
}

// Runs a node script of tests/Ifc/scripts (web-ifc's folder in WEB_IFC).
inline kvtest::ProcessResult Node(const std::string& script, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"env", "WEB_IFC=" + WebIfcFolder(), "node", ScriptPath(script)};
    argv.insert(argv.end(), args.begin(), args.end());
    return kvtest::Run(argv);
}

// Runs IFC++ on a file (see tests/support/probes/IfcppProbe.cpp); exit code
// -1 when the probe was not built (IFC++ missing).
inline kvtest::ProcessResult Ifcpp(const std::string& file, const std::vector<std::string>& ids)
{
    const std::string probe = kvtest::BinPath("ifcpp_probe");
    if (!kvtest::FileExists(probe))
        return {};
    std::vector<std::string> argv = {probe, file};
    argv.insert(argv.end(), ids.begin(), ids.end());
    return kvtest::Run(argv);
}

} // namespace steptest
