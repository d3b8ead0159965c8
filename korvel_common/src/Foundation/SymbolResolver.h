#pragma once

#include <string>

namespace DebugUtils {

// The process's debug-symbol handler: set up once on the first resolution
// (every module already loaded is reported; one loaded later is found by
// reporting again), resolutions serialised by one lock, released at exit.
class SymbolResolver
{
public:
    struct Frame
    {
        std::wstring function;     // symbol name as found (mangled names demangled)
        std::wstring file;         // source file name without its folder
        int line = -1;             // -1 when the address has no line information
        bool productFrame = false; // the source path contains "korvel"
    };

    static SymbolResolver& Instance();

    // False when the handler could not be set up or no symbol holds the address.
    bool Resolve(void* address, Frame& frame);

    // Ends the handler; from then on nothing resolves.
    void Release();

    SymbolResolver(const SymbolResolver&) = delete;
    SymbolResolver& operator=(const SymbolResolver&) = delete;

private:
    SymbolResolver();
    ~SymbolResolver();

    struct State;
    State* state_;
};

} // namespace DebugUtils
