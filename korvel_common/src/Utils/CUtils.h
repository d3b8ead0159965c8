#pragma once

#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <string>
#include <vector>

// Static operations of the foundation, declared once here and implemented in
// one file per topic (CUtils_<Topic>.cpp). Failures are reported by the
// result (false, empty text, the caller's default), never by an exception.
class KORVEL_API CUtils
{
public:
    CUtils() = delete;

    // --- Text conversions (CUtils_Conversions.cpp) ---
    static std::string WstringToStringUTF8(const std::wstring& text);
    static std::wstring StringUTF8ToWstring(const std::string& text);
};
