#pragma once

#include "os/Backend.h"

#include <cstdint>
#include <string>
#include <vector>

// The external crash-reporter library, which is not part of this code base:
// loaded by name on first use, from the given module folder first and then
// through the loader's search path. Its absence is normal; every call then
// does nothing. The scripted back-end loads nothing and records each request.
namespace kvos::crashreporter {

// "libKorvel_CrashReporter.so"; its video entry is the C function
// "KorvelCrashReporterAddVideo" (int (unsigned flags, int durationMs,
// int frameIntervalMs, const int32_t* box, void* parent)).
KVOS_API const char* LibraryFileName();
KVOS_API const char* VideoEntryName();

struct VideoRequest
{
    unsigned flags = 0;
    int durationMs = 0;
    int frameIntervalMs = 0;
    int32_t box[2] = {0, 0};
    void* parent = nullptr;
};

// Asks the library to attach a screen video to crash reports. False when the
// library or its entry is missing (nothing is called then).
KVOS_API bool RequestVideo(const std::string& moduleFolder, const VideoRequest& request);

// Whether the library has been loaded in this process.
KVOS_API bool IsLoaded();

// Scripted back-end: the requests so far, oldest first.
KVOS_API std::vector<VideoRequest> RecordedRequests();
KVOS_API void ClearRecordedRequests();

} // namespace kvos::crashreporter
