#pragma once

#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <string>

// A reference to a message text with numbered placeholders "{0}".."{7}".
// It copies nothing: the caller's text must outlive every rendering.
class KORVEL_API TMessage
{
public:
    enum Kind : int32_t
    {
        kNarrowChars = 0,  // NUL-terminated UTF-8 array
        kWideChars = 1,    // NUL-terminated UTF-16 array
        kNarrowString = 2, // std::string
        kWideString = 3,   // std::wstring
    };

    TMessage(const char* text);
    TMessage(const wchar_t* text);
    TMessage(const std::string& text);
    TMessage(const std::wstring& text);

    // The message as UTF-8 or wide text; an unknown kind (or a null text)
    // gives "invalid message type".
    std::string Render() const;
    std::wstring RenderWide() const;

    int32_t kind;
    const void* text;
};
