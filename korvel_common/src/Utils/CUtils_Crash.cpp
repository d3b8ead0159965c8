#include "Utils/CUtils.h"

#include "Foundation/CrashFilter.h"
#include "os/CrashReporter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

const char kDebugMonitor[] = "Korvel_DebugMonitor.NET.exe";
const char kCrashSender[] = "Korvel_CrashSender";
const char kSaveAndRestart[] = "Fatal Exception: Please save your work and restart CAD program.\n";

std::string ModuleFolder() { return CUtils::WstringToStringUTF8(CUtils::GetModuleDirPath()); }

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

} // namespace

int CUtils::CrashHandlerAddVideo()
{
    uint64_t monitor = 0;
    if (!IsProcessRunning(StringUTF8ToWstring(kDebugMonitor), true, monitor))
        return 0;
    kvos::crashreporter::VideoRequest request;
    request.flags = 8;
    request.durationMs = 10000;
    request.frameIntervalMs = 300;
    request.box[0] = 0;
    request.box[1] = 800;
    request.parent = nullptr;
    kvos::crashreporter::RequestVideo(ModuleFolder(), request);
    return 0;
}

int CUtils::UnhandledExceptionHandler(unsigned int code, void* pointers)
{
    (void)pointers;
    if (KVCrashFilter::IsProductFaultStack()) {
        // A box cannot be shown from inside a fault; the user is told on the
        // error stream instead, with nothing but async-signal-safe calls.
        const int savedErrno = errno;
        ssize_t ignored = write(STDERR_FILENO, kSaveAndRestart, sizeof kSaveAndRestart - 1);
        (void)ignored;
        KVCrashFilter::WriteRecord(code);
        errno = savedErrno;
    }
    return 0;
}

void CUtils::UninstallCRExceptionFiler()
{
    const std::string folder = ModuleFolder();
    if (Exists(folder + "/" + kvos::crashreporter::LibraryFileName()))
        (void)Exists(folder + "/" + kCrashSender);
}
