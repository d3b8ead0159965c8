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

    // --- String utilities (CUtils_Strings.cpp) ---

    // --- Number and value text (CUtils_Numbers.cpp) ---

    // --- Byte codecs and random text (CUtils_Codecs.cpp) ---

    // --- JSON helpers (CUtils_Json.cpp) ---

    // --- Files, folders and paths (CUtils_Files.cpp) ---

    // --- Directory listings (CUtils_Directories.cpp) ---

    // --- Whole-file reading and writing (CUtils_FileContents.cpp) ---

    // --- Command line and module identity (CUtils_Module.cpp) ---

    // --- Windows and dialogs (CUtils_Windows.cpp) ---

    // --- Processes (CUtils_Processes.cpp) ---

    // --- PNG images, image sizes and unzipping (CUtils_Images.cpp) ---
};
