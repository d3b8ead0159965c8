#include "os/DebugOutput.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace kvos {
namespace {

struct Recorder
{
    std::mutex lock;
    std::string text;
};

Recorder& TheRecorder()
{
    // Never destroyed: writers may still come from threads and exit handlers.
    static Recorder* recorder = new Recorder;
    return *recorder;
}

std::atomic<bool> g_echo{false};

void WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

} // namespace

void DebugOutput::Write(const std::string& text)
{
    Recorder& r = TheRecorder();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        r.text += text;
        if (r.text.size() > kKeptBytes)
            r.text.erase(0, r.text.size() - kKeptBytes);
        // Under the lock, so echoed texts do not interleave.
        if (g_echo.load())
            WriteAll(STDERR_FILENO, text.data(), text.size());
    }
}

std::string DebugOutput::Captured()
{
    Recorder& r = TheRecorder();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.text;
}

std::string DebugOutput::Take()
{
    Recorder& r = TheRecorder();
    std::lock_guard<std::mutex> guard(r.lock);
    std::string taken;
    taken.swap(r.text);
    return taken;
}

void DebugOutput::Clear()
{
    Recorder& r = TheRecorder();
    std::lock_guard<std::mutex> guard(r.lock);
    r.text.clear();
}

void DebugOutput::SetEchoToStandardError(bool echo) { g_echo.store(echo); }

bool DebugOutput::EchoesToStandardError() { return g_echo.load(); }

} // namespace kvos
