#pragma once

// An add-on core with nothing of a host's own: no prerequisites, no files to
// process, no progress window. Benchmarks derive from it for what they time.
#include "Addon/AddonBase.h"

class BenchAddon : public AddonBase
{
public:
    explicit BenchAddon(bool startServer) : AddonBase(startServer, startServer, 3600, KVVersion()) {}
    ~BenchAddon() override { StopServer(); }

    void CheckPrerequisites() override {}
    void DoProcessCompleted() override {}
    bool DoProcessFilesOfDirectory(const std::wstring&, std::wstring&, void*) override { return false; }
    bool DoPelluraExportRRFFile() override { return false; }
    void InitAdditionalHandlers(std::vector<MHTTPRequestHandler*>&) override {}
    CProgressWindowBase* CreateProgressWindow(void*) override { return nullptr; }
};
