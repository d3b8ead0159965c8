#include "os/MachineFacts.h"

#include "os/Session.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace kvos::machine {
namespace {

struct Override
{
    std::mutex mutex;
    std::optional<Facts> facts;
    std::function<Facts()> source;
};

Override& TheOverride()
{
    static Override* state = new Override; // outlives every static destructor
    return *state;
}

std::optional<std::string> ReadSmallFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    std::getline(in, text, '\0');
    if (in.bad())
        return std::nullopt;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The value of KEY=value in os-release form: unquoted, escapes removed.
std::string Unquote(std::string value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const char quote = value.front();
        value = value.substr(1, value.size() - 2);
        if (quote == '"') {
            std::string out;
            for (size_t i = 0; i < value.size(); ++i) {
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                out += value[i];
            }
            value = out;
        }
    }
    return value;
}

} // namespace

std::string OperatingSystemName(const std::string& osReleasePath)
{
    std::ifstream in(osReleasePath);
    std::string line;
    std::string name;
    std::string pretty;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) == 0)
            pretty = Unquote(line.substr(12));
        else if (line.rfind("NAME=", 0) == 0)
            name = Unquote(line.substr(5));
    }
    return pretty.empty() ? name : pretty;
}

BaseBoard BoardOf(const std::string& dmiFolder)
{
    BaseBoard board;
    // The serial is often readable by root only; then it stays empty.
    board.serialNumber = ReadSmallFile(dmiFolder + "/board_serial").value_or("");
    board.partNumber = ReadSmallFile(dmiFolder + "/board_name").value_or("");
    return board;
}

std::string RootFileSystemUuid()
{
    struct stat root
    {};
    if (stat("/", &root) != 0)
        return {};
    const std::string folder = "/dev/disk/by-uuid";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return {};
    std::string uuid;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat device
        {};
        if (stat((folder + "/" + name).c_str(), &device) == 0 && S_ISBLK(device.st_mode) &&
            device.st_rdev == root.st_dev) {
            uuid = name;
            break;
        }
    }
    closedir(dir);
    return uuid;
}

Facts ReadFacts()
{
    std::function<Facts()> source;
    {
        Override& o = TheOverride();
        std::lock_guard<std::mutex> lock(o.mutex);
        if (o.facts)
            return *o.facts;
        source = o.source;
    }
    if (source)
        return source(); // outside the lock: it may take its time

    Facts facts;
    facts.operatingSystemNames.push_back(OperatingSystemName());
    struct stat dmi
    {};
    if (stat("/sys/class/dmi/id", &dmi) == 0)
        facts.baseBoards.push_back(BoardOf());
    LogicalDisk disk;
    disk.volumeSerialNumber = RootFileSystemUuid();
    disk.systemName = ComputerName();
    facts.logicalDisks.push_back(disk);
    return facts;
}

void SetFacts(const Facts& facts)
{
    Override& o = TheOverride();
    std::lock_guard<std::mutex> lock(o.mutex);
    o.facts = facts;
    o.source = nullptr;
}

void SetFactsSource(std::function<Facts()> source)
{
    Override& o = TheOverride();
    std::lock_guard<std::mutex> lock(o.mutex);
    o.facts.reset();
    o.source = std::move(source);
}

void ResetFacts()
{
    Override& o = TheOverride();
    std::lock_guard<std::mutex> lock(o.mutex);
    o.facts.reset();
    o.source = nullptr;
}

} // namespace kvos::machine
