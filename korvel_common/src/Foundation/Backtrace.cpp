#include "Foundation/Backtrace.h"

#include "Foundation/SymbolResolver.h"

#include <execinfo.h>

namespace DebugUtils {

__attribute__((noinline)) uint16_t Backtrace::Capture(void** frames, int skip)
{
    if (skip < 0)
        return 0;
    // Room for the frames to drop: this function, the unwinder's own frames
    // (a sanitizer adds one) and the skipped ones.
    void* raw[kMaxFrames + 72];
    int wanted = kMaxFrames + skip + 8;
    if (wanted > static_cast<int>(sizeof(raw) / sizeof(raw[0])))
        wanted = static_cast<int>(sizeof(raw) / sizeof(raw[0]));
    const int got = ::backtrace(raw, wanted);
    // The caller's frame is the one that returns where this call returns.
    void* const intoCaller = __builtin_return_address(0);
    int callerIndex = 1;
    for (int i = 0; i < got && i < 8; ++i) {
        if (raw[i] == intoCaller) {
            callerIndex = i;
            break;
        }
    }
    int count = 0;
    for (int i = callerIndex + skip; i < got && count < kMaxFrames; ++i)
        frames[count++] = raw[i];
    return static_cast<uint16_t>(count);
}

__attribute__((noinline)) Backtrace::Backtrace() { frameCount_ = Capture(frames_, 1); }

__attribute__((noinline)) Backtrace::Backtrace(int framesToSkip)
{
    frameCount_ = framesToSkip < 0 ? 0 : Capture(frames_, framesToSkip);
}

bool BacktraceDecorator::GetDecoratedFrame(const Backtrace& backtrace, int index, void*& address, std::wstring& file,
                                           std::wstring& function, int& line, bool& productFrame)
{
    address = backtrace.GetFrame(index);
    file.clear();
    function.clear();
    line = -1;
    productFrame = false;
    if (!address)
        return false;
    // A return address points past its call; the byte before it lies in
    // the call itself, so the line found is the calling line.
    void* inCall = static_cast<char*>(address) - 1;
    return ResolveFrameSymbol(inCall, file, function, line, productFrame);
}

bool ResolveFrameSymbol(void* address, std::wstring& file, std::wstring& function, int& line, bool& productFrame)
{
    productFrame = false;
    SymbolResolver::Frame frame;
    if (!SymbolResolver::Instance().Resolve(address, frame))
        return false;
    function = frame.function;
    if (frame.line >= 0) {
        line = frame.line;
        file = frame.file;
        productFrame = frame.productFrame;
    }
    return true;
}

} // namespace DebugUtils
