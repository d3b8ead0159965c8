#include "os/CrashReporter.h"

#include <dlfcn.h>

#include <mutex>

namespace kvos::crashreporter {
namespace {

using VideoEntry = int (*)(unsigned, int, int, const int32_t*, void*);

std::mutex g_mutex;
bool g_tried = false;
void* g_library = nullptr;
VideoEntry g_video = nullptr;
std::vector<VideoRequest> g_recorded;

void LoadOnce(const std::string& moduleFolder)
{
    if (g_tried)
        return;
    g_tried = true;
    if (!moduleFolder.empty())
        g_library = dlopen((moduleFolder + "/" + LibraryFileName()).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!g_library)
        g_library = dlopen(LibraryFileName(), RTLD_NOW | RTLD_LOCAL);
    if (g_library)
        g_video = reinterpret_cast<VideoEntry>(dlsym(g_library, VideoEntryName()));
}

} // namespace

const char* LibraryFileName() { return "libKorvel_CrashReporter.so"; }

const char* VideoEntryName() { return "KorvelCrashReporterAddVideo"; }

bool RequestVideo(const std::string& moduleFolder, const VideoRequest& request)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (CurrentBackend() == BackendKind::Scripted) {
        g_recorded.push_back(request);
        return true;
    }
    LoadOnce(moduleFolder);
    if (!g_video)
        return false;
    g_video(request.flags, request.durationMs, request.frameIntervalMs, request.box, request.parent);
    return true;
}

bool IsLoaded()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_library != nullptr;
}

std::vector<VideoRequest> RecordedRequests()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_recorded;
}

void ClearRecordedRequests()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_recorded.clear();
}

} // namespace kvos::crashreporter
