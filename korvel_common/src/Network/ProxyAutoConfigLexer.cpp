#include "Network/ProxyAutoConfigLexer.h"
#include "Utils/HexDigits.h"

#include "Foundation/KVException.h"

#include <cwchar>

namespace {

bool IsLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsOperatorChar(wchar_t c) { return c == L'&' || c == L'+' || c == L'-' || c == L'.' || c == L'=' || c == L'|'; }

} // namespace

PacLexer::PacLexer(std::wstring_view source, size_t start) : source_(source), pos_(start)
{
    if (pos_ > source_.size())
        pos_ = source_.size();
}

bool PacLexer::SkipPast(const wchar_t* marker)
{
    const size_t found = source_.find(marker, pos_);
    if (found == std::wstring_view::npos) {
        pos_ = source_.size();
        return false;
    }
    pos_ = found + std::wcslen(marker);
    return true;
}

void PacLexer::SkipBlanksAndComments()
{
    for (;;) {
        while (pos_ < source_.size()) {
            const wchar_t c = source_[pos_];
            if (c == L'\n' || c == L'\r')
                lineBreakBefore_ = true;
            else if (c != L' ' && c != L'\t')
                break;
            ++pos_;
        }
        if (pos_ + 1 >= source_.size() || source_[pos_] != L'/')
            return;
        if (source_[pos_ + 1] == L'/') {
            // A comment on the last line needs no line end of its own.
            pos_ += 2;
            if (SkipPast(L"\n"))
                lineBreakBefore_ = true;
        } else if (source_[pos_ + 1] == L'*') {
            pos_ += 2;
            const size_t end = source_.find(L"*/", pos_);
            if (end == std::wstring_view::npos)
                throw KVException("Illegal script structure");
            // Only inside the comment: a search to the source's end would
            // make a long line of comments quadratic.
            if (source_.substr(pos_, end - pos_).find(L'\n') != std::wstring_view::npos)
                lineBreakBefore_ = true;
            pos_ = end + 2;
        } else {
            return;
        }
    }
}

void PacLexer::ReadString(wchar_t quote)
{
    text_.clear();
    while (pos_ < source_.size()) {
        wchar_t c = source_[pos_++];
        if (c == quote)
            return;
        if (c == L'\n' || c == L'\r')
            break;
        if (c == L'\\') {
            if (pos_ >= source_.size())
                break;
            c = source_[pos_++];
            switch (c) {
            case L'n': c = L'\n'; break;
            case L'r': c = L'\r'; break;
            case L't': c = L'\t'; break;
            case L'b': c = L'\b'; break;
            case L'f': c = L'\f'; break;
            case L'v': c = L'\v'; break;
            case L'0':
                if (pos_ < source_.size() && IsDigit(source_[pos_]))
                    throw KVException("Too complex script"); // octal escapes
                c = 0;
                break;
            case L'x':
            case L'u': {
                const size_t digits = c == L'x' ? 2 : 4;
                if (pos_ + digits > source_.size())
                    throw KVException("Illegal script structure");
                unsigned value = 0;
                for (size_t i = 0; i < digits; ++i) {
                    const int h = HexDigitValue(source_[pos_ + i]);
                    if (h < 0)
                        throw KVException("Illegal script structure");
                    value = value * 16 + static_cast<unsigned>(h);
                }
                pos_ += digits;
                c = static_cast<wchar_t>(value);
                break;
            }
            case L'\n': continue; // a line continuation adds nothing
            case L'\r':
                if (pos_ < source_.size() && source_[pos_] == L'\n')
                    ++pos_;
                continue;
            default: break; // any other escaped character stands for itself
            }
        }
        text_ += c;
    }
    // A string must end on its own line.
    throw KVException("Illegal script structure");
}

int PacLexer::PeekToken(std::wstring* text)
{
    if (type_ == kNone) {
        lineBreakBefore_ = false;
        SkipBlanksAndComments();
        text_.clear();
        if (pos_ >= source_.size()) {
            type_ = TokenEnd;
        } else {
            const wchar_t c = source_[pos_++];
            switch (c) {
            case L'(':
                type_ = TokenOpenParen;
                text_ = c;
                break;
            case L')':
                type_ = TokenCloseParen;
                text_ = c;
                break;
            case L'{':
                type_ = TokenOpenBrace;
                text_ = c;
                break;
            case L'}':
                type_ = TokenCloseBrace;
                text_ = c;
                break;
            case L';':
                type_ = TokenSemicolon;
                text_ = c;
                break;
            case L',':
                type_ = TokenComma;
                text_ = c;
                break;
            case L'"':
            case L'\'':
                ReadString(c);
                type_ = TokenString;
                break;
            default:
                if (IsOperatorChar(c)) {
                    const size_t start = pos_ - 1;
                    while (pos_ < source_.size() && IsOperatorChar(source_[pos_]))
                        ++pos_;
                    text_.assign(source_.substr(start, pos_ - start));
                    type_ = TokenOperator;
                } else if (IsLetter(c)) {
                    const size_t start = pos_ - 1;
                    while (pos_ < source_.size() && (IsLetter(source_[pos_]) || IsDigit(source_[pos_]) ||
                                                     source_[pos_] == L'_' || source_[pos_] == L'-'))
                        ++pos_;
                    text_.assign(source_.substr(start, pos_ - start));
                    type_ = TokenName;
                } else {
                    throw KVException("Too complex script");
                }
            }
        }
    }
    if (text)
        *text = text_;
    return type_;
}

std::wstring PacLexer::Expect(int type)
{
    std::wstring text;
    if (PeekToken(&text) != type)
        throw KVException("Unexpected syntax");
    Consume();
    return text;
}
