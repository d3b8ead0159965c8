#include "glasview/PageText.h"

namespace glasview {

namespace {

template <class Text>
bool PlainName(const Text& name, const typename Text::value_type* separators, const typename Text::value_type* dot,
               const typename Text::value_type* dots)
{
    return name.find_first_of(separators) == Text::npos && name != dot && name != dots;
}

template <class Text>
std::string Low(const Text& text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (auto unit : text)
        bytes += static_cast<char>(unit & 0xFF);
    return bytes;
}

} // namespace

std::string ParentDomain(const std::string& host)
{
    const size_t last = host.rfind('.');
    if (last == std::string::npos || last == 0)
        return std::string();
    const size_t before = host.rfind('.', last - 1);
    return before == std::string::npos ? std::string() : host.substr(before + 1);
}

bool IsPlainFileName(const std::u16string& name) { return PlainName(name, u"\\/", u".", u".."); }
bool IsPlainFileName(const std::wstring& name) { return PlainName(name, L"\\/", L".", L".."); }

std::string LowBytes(const std::u16string& text) { return Low(text); }
std::string LowBytes(const std::wstring& text) { return Low(text); }

} // namespace glasview
