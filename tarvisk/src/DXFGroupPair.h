#pragma once

// One group code / value pair of a DXF file and the lenient number readers
// every part of the reader uses.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct DXFGroupPair
{
    const char* value = ""; // NUL-terminated, in the sections' arena
    int32_t lineNumber = 0; // 1-based line of the value
    int32_t groupCode = 0;
};

// One table entry, entity or block marker: pairs from a code-0 pair on.
using DXFEntry = std::vector<const DXFGroupPair*>;
using DXFEntryList = std::vector<DXFEntry>;

// A pair value or keyword that begins with the given keyword ("SECTION", "ANSI_", ...).
inline bool DXFStartsWith(const char* value, const char* keyword)
{
    return std::strncmp(value, keyword, std::strlen(keyword)) == 0;
}
inline bool DXFStartsWith(const std::string& value, const char* keyword)
{
    return value.compare(0, std::strlen(keyword), keyword) == 0;
}
inline bool DXFStartsWith(const DXFEntry& entry, const char* keyword)
{
    return !entry.empty() && DXFStartsWith(entry.front()->value, keyword);
}

// Leading blanks skipped, the longest leading number taken, 0 without one.
// Integers saturate at the 32-bit range; a double too large is infinite.
int32_t DXFReadInt(const char* text);
double DXFReadDouble(const char* text);
// Hexadecimal digits (a handle); 64 bits, -1 without a digit.
int64_t DXFReadHex(const char* text);
// A real number cut to an integer, saturated (NaN gives 0).
int32_t DXFCutToInt(double value);
