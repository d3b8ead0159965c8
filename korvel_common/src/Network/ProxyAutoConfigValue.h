#pragma once

#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <string>

// One value of a proxy auto-config script: a wide text. Booleans are "1" and
// "0". The kind remembers what a script would see (a text, a number, a
// boolean or null) so that "+", "==" and conditions behave as the script's
// language does; the text is the same whatever the kind ("null" for null).
class KORVEL_API PacValue
{
public:
    enum Kind
    {
        Text,
        Number,
        Boolean,
        Null
    };

    PacValue() = default;
    PacValue(std::wstring text) : text_(std::move(text)) {}
    PacValue(const wchar_t* text) : text_(text) {}

    static PacValue FromBool(bool value);
    static PacValue FromNumber(int64_t value);
    // What a name look-up that found nothing gives.
    static PacValue MakeNull();

    const std::wstring& GetText() const { return text_; }
    Kind GetKind() const { return kind_; }

    // A text is true when it is not empty; a number when it is not zero; a
    // boolean when it is "1"; null never.
    bool IsTrue() const;
    // The text begins with a decimal integer (optional sign, digits; more
    // text may follow) that fits 64 bits.
    bool IsInteger() const;
    // That integer cut to 32 bits, or def when there is none.
    int ToInt(int def) const;

    // The text as the script's language writes the value ("true"/"false"
    // for a boolean).
    std::wstring ToScriptText() const;

private:
    std::wstring text_;
    Kind kind_ = Text;
};
