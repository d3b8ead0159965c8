#pragma once

#include "os/Backend.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The hardware and system facts that Windows reports through its management
// instrumentation: the operating system's name, the main board and the
// system disk. Read from /etc/os-release, /sys/class/dmi/id and the root
// file system's UUID. A fact that cannot be read is empty text, as a
// property that Windows leaves empty; a property Windows has no value for
// at all is none. Tests replace the whole record.
namespace kvos::machine {

struct BaseBoard
{
    std::optional<std::string> serialNumber;
    std::optional<std::string> otherIdentifyingInfo;
    std::optional<std::string> partNumber;
};

enum : int
{
    kMediaFixedHardDisk = 12,
    kDriveLocalDisk = 3
};

struct LogicalDisk
{
    int mediaType = kMediaFixedHardDisk;
    int driveType = kDriveLocalDisk;
    std::optional<std::string> volumeSerialNumber;
    std::optional<std::string> systemName;
};

struct Facts
{
    // False: the management service cannot be reached (nothing else is read).
    bool available = true;
    std::vector<std::optional<std::string>> operatingSystemNames; // one per installed system
    std::vector<BaseBoard> baseBoards;
    std::vector<LogicalDisk> logicalDisks; // in enumeration order
};

// The facts set for the process, else those of this machine. Texts are UTF-8.
KVOS_API Facts ReadFacts();
// Replaces the machine's facts until ResetFacts.
KVOS_API void SetFacts(const Facts& facts);
// Asks this function for the facts on every read until ResetFacts, as a
// management service that answers slowly would (it runs on the caller's thread).
KVOS_API void SetFactsSource(std::function<Facts()> source);
KVOS_API void ResetFacts();

// The readers behind ReadFacts, each from its own source (paths for tests).
KVOS_API std::string OperatingSystemName(const std::string& osReleasePath = "/etc/os-release");
KVOS_API BaseBoard BoardOf(const std::string& dmiFolder = "/sys/class/dmi/id");
// The UUID of the file system mounted at "/", or empty text.
KVOS_API std::string RootFileSystemUuid();

} // namespace kvos::machine
