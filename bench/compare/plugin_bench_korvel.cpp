// Times PluginManager::ExecutePlugin of the echo plug-in through Runvane.
// Usage: plugin_bench_korvel <Plugin_Echo.so> <request bytes> <calls>
// Prints the microseconds of one call (median of the calls).
#include "Addon/AddonIdentification.h"
#include "Addon/PluginManager.h"
#include "Network/HTTPServer.h"
#include "Utils/CUtils.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Identity : public AddonIdentification
{
public:
    std::wstring GetAddonName() override { return L"bench"; }
    std::string GetPluginServerUrl() override { return "http://127.0.0.1:9/plugin/"; }
    std::string GetBrandGuid() override { return ""; }
    std::wstring GetSoftware() override { return L"archicad"; }
    std::wstring GetBuildType() override { return L"release"; }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <Plugin_Echo.so> <request bytes> <calls>\n", argv[0]);
        return 2;
    }
    const std::string plugin = argv[1];
    const size_t bytes = std::strtoul(argv[2], nullptr, 10);
    const int calls = std::atoi(argv[3]);
    const std::wstring shared = PluginManager::GetSharedPluginDir();
    CUtils::CreateDirectories(shared, false);
    if (std::system(("cp '" + plugin + "' '" + CUtils::WstringToStringUTF8(shared) + "/Plugin_Echo.so'").c_str()) != 0)
        return 1;

    HTTPServer server("bench");
    Identity identity;
    PluginManager manager(server, identity, false);
    manager.WaitForInit();
    std::string request = "{\"p\":\"" + std::string(bytes > 8 ? bytes - 8 : 0, 'x') + "\"}";
    std::vector<double> times;
    manager.ExecutePlugin(L"Echo", request, false); // starts the launcher
    for (int i = 0; i < calls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::string reply = manager.ExecutePlugin(L"Echo", request, false);
        const auto end = std::chrono::steady_clock::now();
        if (reply.size() < request.size()) {
            std::fprintf(stderr, "bad reply: %.200s\n", reply.c_str());
            return 1;
        }
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%.1f\n", times[times.size() / 2]);
    return 0;
}
