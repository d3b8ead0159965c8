#pragma once

#include "Foundation/KorvelExport.h"

#include <cstddef>
#include <string>
#include <string_view>

// Cuts the tokens of a proxy auto-config script. The source stays in place
// and a read position moves over it, so a whole script is read in time
// linear in its length.
class KORVEL_API PacLexer
{
public:
    enum TokenType : int
    {
        TokenEnd = -1,
        TokenOpenParen = 1,
        TokenCloseParen = 2,
        TokenOpenBrace = 3,
        TokenCloseBrace = 4,
        TokenSemicolon = 5,
        TokenString = 6,
        TokenName = 7,
        TokenComma = 8,
        TokenOperator = 9,
    };

    // Reads the source in place: it must outlive the lexer.
    explicit PacLexer(std::wstring_view source, size_t start = 0);

    // The type of the next token; its text goes to text when given. The
    // token stays held until Consume. Throws KVException "Too complex
    // script" for a character that starts no token and "Illegal script
    // structure" for a comment or string without its end.
    int PeekToken(std::wstring* text = nullptr);
    void Consume() { type_ = kNone; }
    // Takes the next token; KVException "Unexpected syntax" when it is not
    // of the given type. Returns its text.
    std::wstring Expect(int type);

    // True when a line break stood between the previous token and the held one.
    bool LineBreakBefore() const { return lineBreakBefore_; }
    // Where the unread source begins (after the held token, if any).
    size_t Position() const { return pos_; }
    std::wstring_view Source() const { return source_; }

    // Blanks, "//" comments (to the line's end or the source's end) and
    // "/* */" comments.
    void SkipBlanksAndComments();
    // Moves past the marker; false (at the source's end) when it is missing.
    bool SkipPast(const wchar_t* marker);

private:
    static constexpr int kNone = -2;

    void ReadString(wchar_t quote);

    std::wstring_view source_;
    size_t pos_ = 0;
    std::wstring text_;
    int type_ = kNone;
    bool lineBreakBefore_ = false;
};
