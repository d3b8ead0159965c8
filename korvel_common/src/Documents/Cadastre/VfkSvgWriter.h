#pragma once

// The SVG-dialect map written from a cadastre model, and the one-call
// conversion exported for outside callers.
#include "Documents/Cadastre/VfkData.h"
#include "Foundation/KorvelExport.h"

#include <string>

// A text element on a line of two indents; id only when given.
KORVEL_API void WriteLabel(const VfkLabel& label, const std::string* id, std::string& out);

// Group 1: the fixed symbol definitions, then one use per placed symbol.
KORVEL_API void WriteSymbolDefinitions(std::string& out);
KORVEL_API void WriteSymbolLayer(const VfkData& data, std::string& out);
// The end of group 3: the arrow symbol and the parcels' arrows.
KORVEL_API void WriteParcelArrows(const VfkData& data, double strokeWidth, std::string& out);

// The map beside a cadastre file: the file name's extension replaced by
// ".svg" (appended when the name has none).
KORVEL_API std::wstring VfkSvgPath(const std::wstring& vfkPath);

// Reads the file and writes its map beside it; false when either fails.
extern "C" KORVEL_API bool CadastreTools_ParseVfk(const char16_t* path, int32_t units, bool centerOrigin);
