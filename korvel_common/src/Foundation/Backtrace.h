#pragma once

#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <string>

namespace DebugUtils {

// Up to 64 raw return addresses of the calling thread's stack, innermost
// first. Capturing resolves nothing and allocates nothing; symbols are looked
// up only when a frame is decorated.
class KORVEL_API Backtrace
{
public:
    static constexpr int kMaxFrames = 64;

    // Skips the constructor itself, so frame 0 is its caller.
    Backtrace();
    // Skips framesToSkip innermost frames (1: the constructor itself);
    // a negative number captures nothing.
    explicit Backtrace(int framesToSkip);

    uint16_t GetFrameCount() const { return frameCount_; }
    void* GetFrame(int index) const { return index >= 0 && index < frameCount_ ? frames_[index] : nullptr; }

    // Fills frames with the caller's stack; skip 0 keeps the caller itself.
    static uint16_t Capture(void** frames, int skip);

private:
    uint16_t frameCount_ = 0;
    void* frames_[kMaxFrames] = {};
};

class KORVEL_API BacktraceDecorator
{
public:
    // Resolves frame `index` of the backtrace: address (null outside the
    // frames), function, source file name, line (-1 when unknown) and whether
    // the frame lies in the product's own sources. Returns whether a symbol
    // was found.
    static bool GetDecoratedFrame(const Backtrace& backtrace, int index, void*& address, std::wstring& file,
                                  std::wstring& function, int& line, bool& productFrame);
};

// Resolves one code address with the process's symbol handler. Shared with the
// crash handler, which asks whether a fault lies in the product's code.
KORVEL_API bool ResolveFrameSymbol(void* address, std::wstring& file, std::wstring& function, int& line,
                                   bool& productFrame);

} // namespace DebugUtils
