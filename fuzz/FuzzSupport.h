/*
 * Turns the bytes of a fuzz run into a named file under a folder made on first use, and supplies
 * wide paths and a progress listener that ignores what it is told.
 */
#pragma once

// The input of one run written to a file of the process's own folder, for
// readers that take a path.
#include "Foundation/MKVProgressListener.h"
#include "Utils/CUtils.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace kvfuzz {

inline const std::string& Folder()
{
    // The initialiser runs on the first call only; the process id in the name keeps fuzzers
    // running side by side out of each other's files.
    static const std::string folder = [] {
        std::string f = (std::filesystem::temp_directory_path() / ("korvel-fuzz-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = Folder() + "/" + name;
    // Truncation removes the tail of a longer earlier input. The stream closes on return, so the
    // caller opens a complete file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

inline std::wstring Wide(const std::string& path) { return CUtils::StringUTF8ToWstring(path); }

class NullProgress : public MKVProgressListener
{
public:
    bool SetProgressValue(double, double, double) override { return true; }
    double GetCurrentProgressPercentage() override { return 0; }
};

} // namespace kvfuzz
