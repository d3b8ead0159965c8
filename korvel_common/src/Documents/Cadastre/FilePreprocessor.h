#pragma once

// Prepares a downloaded folder: every cadastre file becomes a map beside it,
// cut to the package's clip box when there is one.
#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <string>

class KORVEL_API FilePreprocessor
{
public:
    FilePreprocessor() = default;

    // Always true: failures are logged and the folder keeps what it had.
    bool PreprocessFilesOfDirectory(const std::wstring& folder);

    // Reads the ".vfk" file and writes its map beside it (svgPath gets the
    // map's path); false when reading or writing fails.
    static bool ConvertVfkToSvg(const std::wstring& vfkPath, std::wstring& svgPath, double originX, double originY,
                                int32_t units);
};
