#pragma once

#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <string>

// One argument of a message: a kind code and one 64-bit word (the value, or a
// pointer to the caller's text, which must outlive every rendering).
//
// One constructor per distinct C++ type: on LP64 `long` is the signed 64-bit
// type and `unsigned long` the unsigned one, and `long long` types are
// distinct from both, so each spelling gets its own overload.
class KORVEL_API TFormatArg
{
public:
    enum Kind : int32_t
    {
        kSigned = 0,
        kUnsigned = 1,
        kDouble = 2,
        kBool = 3,
        kNarrowChars = 4,
        kWideChars = 5,
        kNarrowString = 6,
        kWideString = 7,
        kNone = 8,
    };

    TFormatArg();
    TFormatArg(const std::string& value);
    TFormatArg(const std::wstring& value);
    TFormatArg(int value);
    TFormatArg(long value);
    TFormatArg(long long value);
    TFormatArg(unsigned int value);
    TFormatArg(unsigned long value);
    TFormatArg(unsigned long long value);
    TFormatArg(double value);
    TFormatArg(long double value);
    TFormatArg(bool value);
    TFormatArg(const char* value);
    TFormatArg(const wchar_t* value);
    TFormatArg(const void* value);

    // The argument as UTF-8 or wide text.
    std::string Render() const;
    std::wstring RenderWide() const;

    int32_t kind;
    union
    {
        int64_t i;
        uint64_t u;
        double d;
        const void* p;
    } value;
};
