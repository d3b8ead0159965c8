// String utilities: splitting, trimming, replacing, ASCII case mapping,
// quoting, wildcard matching and the minimal JSON escape.
#include "Utils/CUtils.h"

#include <cstring>

namespace {

const char kTrimSet[] = " \r\n\t";

// The C library's mapping in the "C" locale, applied to single units, so no
// unit above 127 changes whatever the process locale.
template <typename Char>
Char AsciiLower(Char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <typename Char>
Char AsciiUpper(Char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - 'a' + 'A') : c;
}

// The text with each unit mapped.
template <typename Text, typename Map>
Text Mapped(const Text& text, Map map)
{
    Text out(text);
    for (auto& c : out)
        c = map(c);
    return out;
}

template <typename Text>
Text TrimText(const Text& text, const Text& set)
{
    const size_t first = text.find_first_not_of(set);
    if (first == Text::npos)
        return set.empty() ? text : Text();
    const size_t last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

template <typename Text, typename Char>
std::vector<Text> SplitText(const Text& text, Char separator, bool skipEmpty, bool trim, const Text& set)
{
    std::vector<Text> parts;
    size_t start = 0;
    while (start < text.size()) {
        const size_t pos = text.find(separator, start);
        const size_t end = pos == Text::npos ? text.size() : pos;
        Text part = text.substr(start, end - start);
        start = pos == Text::npos ? text.size() : pos + 1;
        if (trim)
            part = TrimText(part, set);
        if (skipEmpty && part.empty())
            continue;
        parts.push_back(std::move(part));
    }
    return parts;
}

template <typename Text>
int ReplaceAllIn(Text& text, const Text& from, const Text& to)
{
    if (from.empty())
        return 0;
    Text result;
    result.reserve(text.size());
    int count = 0;
    size_t start = 0;
    for (size_t pos; (pos = text.find(from, start)) != Text::npos; start = pos + from.size()) {
        result.append(text, start, pos - start);
        result.append(to);
        ++count;
    }
    result.append(text, start, Text::npos);
    text.swap(result);
    return count;
}

template <typename Text>
bool EqualsCaseInsensitive(const Text& a, const Text& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

} // namespace

std::string CUtils::Trim(const std::string& text, const std::string& set) { return TrimText(text, set); }

std::wstring CUtils::Trim(const std::wstring& text, const std::wstring& set) { return TrimText(text, set); }

std::string CUtils::ToLowerCase(const std::string& text) { return Mapped(text, AsciiLower<char>); }

std::wstring CUtils::ToLowerCase(const std::wstring& text) { return Mapped(text, AsciiLower<wchar_t>); }

std::string CUtils::ToUpperCase(const std::string& text) { return Mapped(text, AsciiUpper<char>); }

std::wstring CUtils::ToUpperCase(const std::wstring& text) { return Mapped(text, AsciiUpper<wchar_t>); }

std::string CUtils::Quote(const std::string& text, char quote)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += quote;
    out += text;
    out += quote;
    return out;
}

std::wstring CUtils::Quote(const std::wstring& text, char quote)
{
    const auto q = static_cast<wchar_t>(static_cast<unsigned char>(quote));
    std::wstring out;
    out.reserve(text.size() + 2);
    out += q;
    out += text;
    out += q;
    return out;
}

bool CUtils::StringsEqualsCaseInsensitive(const std::string& a, const std::string& b)
{
    return EqualsCaseInsensitive(a, b);
}

bool CUtils::StringsEqualsCaseInsensitive(const std::wstring& a, const std::wstring& b)
{
    return EqualsCaseInsensitive(a, b);
}

bool CUtils::StringsEqualsCaseInsensitive(const char* a, const char* b)
{
    if (!a || !b)
        return a == b;
    for (; *a && *b; ++a, ++b)
        if (AsciiLower(*a) != AsciiLower(*b))
            return false;
    return *a == *b;
}

bool CUtils::IsBlankChar(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n'; }

std::wstring CUtils::RemoveDirectoryNotSupportedChars(const std::wstring& text)
{
    std::wstring out(text);
    for (wchar_t& c : out) {
        switch (c) {
        case L'*':
        case L'/':
        case L':':
        case L'<':
        case L'>':
        case L'?':
        case L'\\':
        case L'|': c = L'_'; break;
        default: break;
        }
    }
    return out;
}

std::string CUtils::JsonEscape(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 20);
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            // A raw control character would make the JSON text invalid.
            static const char kShort[] = "btnvfr";
            if (u >= 8 && u <= 13 && u != 11) {
                out += '\\';
                out += kShort[u - 8];
            } else {
                static const char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[u >> 4];
                out += kHex[u & 15];
            }
        } else {
            out += c;
        }
    }
    return out;
}

std::string CUtils::ReplaceAll(const std::string& text, const std::string& from, const std::string& to)
{
    std::string out(text);
    ReplaceAllSubstrings(out, from, to);
    return out;
}

std::vector<std::string> CUtils::Split(const std::string& text, char separator, bool skipEmpty, bool trim)
{
    return SplitText(text, separator, skipEmpty, trim, std::string(kTrimSet));
}

std::vector<std::wstring> CUtils::Split(const std::wstring& text, wchar_t separator, bool skipEmpty, bool trim)
{
    const std::wstring set = L" \r\n\t";
    if (trim)
        return SplitText(TrimText(text, set), separator, skipEmpty, trim, set);
    return SplitText(text, separator, skipEmpty, trim, set);
}

int CUtils::ReplaceAllSubstrings(std::string& text, std::string from, std::string to)
{
    return ReplaceAllIn(text, from, to);
}

int CUtils::ReplaceAllSubstrings(std::wstring& text, std::wstring from, std::wstring to)
{
    return ReplaceAllIn(text, from, to);
}

std::string CUtils::RemoveQuotes(const std::string& text, char quote)
{
    if (text.size() < 2)
        return text;
    const bool first = text.front() == quote;
    const bool last = text.back() == quote;
    if (first && last)
        return text.substr(1, text.size() - 2);
    if (first)
        return text.substr(1);
    if (last)
        return text.substr(0, text.size() - 1);
    return text;
}

std::wstring CUtils::RemoveQuotes(const std::wstring& text, char quote)
{
    const auto q = static_cast<wchar_t>(static_cast<unsigned char>(quote));
    if (text.size() >= 2 && text.front() == q && text.back() == q)
        return text.substr(1, text.size() - 2);
    return text;
}

std::wstring CUtils::RemoveTrailingWhiteSpaces(std::wstring text)
{
    size_t end = text.size();
    while (end > 0 && IsBlankChar(text[end - 1]))
        --end;
    size_t start = 0;
    while (start < end && IsBlankChar(text[start]))
        ++start;
    return text.substr(start, end - start);
}

std::wstring CUtils::RemoveStringDiacritics(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L' ' || (c >= L'0' && c <= L'9') || (c >= 0x41 && c <= 0x7A)) {
            out += c;
        } else {
            out += L"Ux";
            FromInt(static_cast<int>(c), out);
        }
    }
    return out;
}

bool CUtils::WildcardMatch(const std::wstring& pattern, const std::wstring& text)
{
    // c_str(): both end at their first zero unit.
    const wchar_t* p = pattern.c_str();
    const wchar_t* t = text.c_str();
    const wchar_t* restartPattern = nullptr;
    const wchar_t* restartText = nullptr;
    for (;;) {
        if (*t == 0) {
            if (*p == L'*')
                ++p;
            return *p == 0;
        }
        if (*p == L'*') {
            if (p[1] == 0)
                return true;
            restartPattern = ++p;
            restartText = t;
            continue;
        }
        if (*p != 0 && ((*p == L'?' && *t != L'.') || *p == *t)) {
            ++p;
            ++t;
            continue;
        }
        if (!restartPattern)
            return false;
        t = ++restartText;
        p = restartPattern;
    }
}
