// Making a Config reads and parses the whole INI file; callers make one per
// operation, so this is the cost every setting read pays.
#include "Foundation/Config.h"
#include "Utils/CUtils.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// 2,000 lines: comments, blank lines, a foreign section and the product's.
std::string MakeIni()
{
    std::string text = "; settings\r\n[Other]\r\n";
    int lines = 2;
    for (int i = 0; lines < 500; ++i, ++lines)
        text += "other_key_" + std::to_string(i) + " = some other value\r\n";
    text += "[Vanteos]\r\n";
    ++lines;
    for (int i = 0; lines < 2000; ++i, ++lines) {
        if (i % 50 == 0)
            text += "; group " + std::to_string(i / 50) + "\r\n";
        else if (i % 50 == 1)
            text += "\r\n";
        else
            text += "Setting_Key_" + std::to_string(i) + " = value number " + std::to_string(i) + "\r\n";
    }
    return text;
}

// The file is fixed once per process (as the configuration path is), so it
// is made once and removed when the program ends.
struct IniFile
{
    IniFile()
    {
        char pattern[] = "/tmp/korvel-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        folder = pattern;
        path = folder + "/config.ini";
        text = MakeIni();
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
            ok = std::fclose(f) == 0 && ok;
        }
        Config_Default::Initialize(CUtils::StringUTF8ToWstring(path));
    }
    ~IniFile()
    {
        std::remove(path.c_str());
        rmdir(folder.c_str());
    }
    std::string folder, path, text;
    bool ok = false;
};

void BM_ConfigConstruction(benchmark::State& state)
{
    static IniFile file;
    if (!file.ok) {
        state.SkipWithError("cannot write the INI file");
        return;
    }
    size_t properties = 0;
    for (auto _ : state) {
        Config config;
        properties = config().GetProperties().size();
        benchmark::DoNotOptimize(properties);
    }
    state.counters["properties"] = static_cast<double>(properties);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.text.size()));
}
BENCHMARK(BM_ConfigConstruction);

} // namespace
