#pragma once

// Text pieces of the cadastre map: numbers in the classic form whatever the
// process locale, and model texts made safe for a UTF-8 XML file.
#include "Foundation/KorvelExport.h"

#include <string>

namespace vfktext {

constexpr const char* kLineEnd = "\r\n";
constexpr const char* kIndent = "    ";

// Fixed-point with the given number of decimals, as printf's "%.Nf".
KORVEL_API void AppendFixed(std::string& out, double value, int decimals);
inline void AppendTwo(std::string& out, double value) { AppendFixed(out, value, 2); }
inline void AppendSix(std::string& out, double value) { AppendFixed(out, value, 6); }

// The text as valid UTF-8 (bad bytes and characters XML cannot hold become
// U+FFFD) with the XML specials replaced by their entities.
KORVEL_API void AppendXmlText(std::string& out, const std::string& text);

} // namespace vfktext
