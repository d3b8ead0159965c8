#include "Network/URI.h"

#include "Network/MultipartBody.h"
#include "Utils/CUtils.h"

#include <cstdio>
#include <utf8.h>

namespace {

bool IsUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Characters a path segment may hold as they are; every one of them reads
// back unchanged when the path is parsed again.
bool IsPathChar(unsigned char c)
{
    if (IsUnreserved(c))
        return true;
    switch (c) {
    case '/':
    case ':':
    case '@':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=': return true;
    default: return false;
    }
}

void AppendEscape(std::string& out, unsigned char c)
{
    char escape[4];
    std::snprintf(escape, sizeof escape, "%%%02X", c);
    out += escape;
}

// Splits "host:port" in place: the port after the first ":", 0 when it is
// not a number, -1 without ":".
void SplitPort(std::wstring& server, int& port)
{
    // A bracketed IPv6 literal ("[::1]:8080"): the address is what stands
    // inside the brackets, the port what follows them.
    if (!server.empty() && server[0] == L'[') {
        const size_t close = server.find(L']');
        if (close != std::wstring::npos) {
            const std::wstring rest = server.substr(close + 1);
            server = server.substr(1, close - 1);
            port = rest.empty() || rest[0] != L':' ? -1 : static_cast<int>(CUtils::ToLongLong(rest.substr(1), 10, 0));
            return;
        }
    }
    const size_t colon = server.find(L':');
    if (colon == std::wstring::npos) {
        port = -1;
        return;
    }
    port = static_cast<int>(CUtils::ToLongLong(server.substr(colon + 1), 10, 0));
    server.erase(colon);
}

} // namespace

URI::URI() = default;
URI::URI(const std::string& text) { ParseNarrow(text); }
URI::URI(const char* text) { ParseNarrow(text ? std::string(text) : std::string()); }
URI::URI(const std::wstring& text) { ParseWide(text, false); }
URI::URI(const URI& other) = default;
URI::URI(URI&& other) noexcept = default;
URI& URI::operator=(const URI& other) = default;
URI& URI::operator=(URI&& other) noexcept = default;
URI::~URI() = default;

void URI::ParseNarrow(const std::string& input)
{
    std::string text = input;
    const size_t scheme = text.find("://");
    if (scheme != std::string::npos) {
        protocol_ = CUtils::StringUTF8ToWstring(text.substr(0, scheme));
        text.erase(0, scheme + 3);
    }
    size_t slash = text.find('/');
    if (slash == std::string::npos)
        slash = text.size();
    if (slash > 0) {
        server_ = CUtils::StringUTF8ToWstring(text.substr(0, slash));
        text.erase(0, slash);
        SplitPort(server_, port_);
    }
    ParseWide(CUtils::StringUTF8ToWstring(text), true);
}

void URI::ParseWide(std::wstring text, bool skipServer)
{
    if (!skipServer) {
        const size_t scheme = text.find(L"://");
        if (scheme != std::wstring::npos) {
            protocol_ = text.substr(0, scheme);
            text.erase(0, scheme + 3);
        }
        size_t slash = text.find(L'/');
        if (slash == std::wstring::npos)
            slash = text.size();
        if (slash > 0) {
            server_ = text.substr(0, slash);
            text.erase(0, slash);
            SplitPort(server_, port_);
        }
    }
    const size_t hash = text.find(L'#');
    if (hash != std::wstring::npos) {
        fragment_ = UrlDecode(text.substr(hash + 1));
        text.erase(hash);
    }
    const size_t query = text.find(L'?');
    if (query != std::wstring::npos) {
        localPart_ = UrlDecode(text.substr(0, query));
        text.erase(0, query + 1);
    } else {
        localPart_ = UrlDecode(text);
        text.clear();
    }
    localPart_ = CUtils::Trim(localPart_, L"/");
    while (!text.empty()) {
        const size_t amp = text.find(L'&');
        const std::wstring piece = text.substr(0, amp);
        text.erase(0, amp == std::wstring::npos ? text.size() : amp + 1);
        const size_t eq = piece.find(L'=');
        if (eq == std::wstring::npos)
            parameters_[UrlDecode(piece)] = std::wstring();
        else
            parameters_[UrlDecode(piece.substr(0, eq))] = UrlDecode(piece.substr(eq + 1));
    }
}

bool URI::GetParameter(const std::wstring& name, std::wstring& value) const
{
    const auto it = parameters_.find(name);
    if (it == parameters_.end())
        return false;
    value = it->second;
    return true;
}

bool URI::GetParameter(const std::wstring& name, int& value) const
{
    const auto it = parameters_.find(name);
    if (it == parameters_.end())
        return false;
    value = static_cast<int>(static_cast<uint32_t>(CUtils::ToLongLong(it->second, 10, 0)));
    return value != 0;
}

bool URI::GetParameter(const std::wstring& name, int64_t& value) const
{
    const auto it = parameters_.find(name);
    if (it == parameters_.end())
        return false;
    value = CUtils::ToLongLong(it->second, 10, 0);
    return value != 0;
}

bool URI::GetParameter(const std::wstring& name, double& value) const
{
    const auto it = parameters_.find(name);
    if (it == parameters_.end())
        return false;
    value = CUtils::ToDouble(it->second.c_str(), false, 0.0);
    return value != 0.0;
}

void URI::GetParameters(MultipartBody& body) const
{
    body.Clear();
    for (const auto& [name, value] : parameters_)
        body.AddPart(name, value);
}

bool URI::HostEquals(const URI& other) const
{
    return port_ == other.port_ && protocol_ == other.protocol_ && server_ == other.server_ &&
           localPart_ == other.localPart_;
}

void URI::SetParameter(const std::wstring& name, const std::wstring& value) { parameters_[name] = value; }

void URI::SetParameters(const Parameters& parameters, bool replace)
{
    if (replace) {
        if (&parameters != &parameters_)
            parameters_ = parameters;
        return;
    }
    for (const auto& [name, value] : parameters)
        parameters_[name] = value;
}

std::string URI::SerializeServerPart() const
{
    if (server_.empty())
        return {};
    std::string out = CUtils::WstringToStringUTF8(server_);
    if (server_.find(L':') != std::wstring::npos)
        out = "[" + out + "]"; // an IPv6 literal
    if (port_ > 0)
        out += ":" + CUtils::FromInt(port_);
    return out;
}

std::string URI::SerializeAddressPart() const
{
    // The path is escaped as well: a space, "#", "?" or "%" in it would
    // otherwise end it or change it on the way back.
    std::string out = "/" + UrlEncodePath(localPart_);
    if (!parameters_.empty()) {
        out += '?';
        bool first = true;
        for (const auto& [name, value] : parameters_) {
            if (!first)
                out += '&';
            first = false;
            out += UrlEncode(name);
            out += '=';
            out += UrlEncode(value);
        }
    }
    if (!fragment_.empty())
        out += "#" + UrlEncode(fragment_);
    return out;
}

std::string URI::ToString() const
{
    std::string out;
    if (!protocol_.empty())
        out = CUtils::WstringToStringUTF8(protocol_) + "://";
    out += SerializeServerPart();
    out += SerializeAddressPart();
    return out;
}

std::string URI::UrlEncode(const std::string& text, bool keepSpaces)
{
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c) || (keepSpaces && c == ' '))
            out += ch;
        else
            AppendEscape(out, c);
    }
    return out;
}

std::string URI::UrlEncode(const std::wstring& text) { return UrlEncode(CUtils::WstringToStringUTF8(text), false); }

std::string URI::UrlEncodePath(const std::wstring& path)
{
    const std::string bytes = CUtils::WstringToStringUTF8(path);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsPathChar(c))
            out += ch;
        else
            AppendEscape(out, c);
    }
    return out;
}

std::string URI::UrlDecode8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == '%' && i + 2 < n) {
            const int high = CUtils::ValFromSingleHexNumber(static_cast<unsigned char>(text[i + 1]));
            const int low = CUtils::ValFromSingleHexNumber(static_cast<unsigned char>(text[i + 2]));
            if (high >= 0 && low >= 0)
                out += static_cast<char>(high * 16 + low);
            else
                out += text[i + 2]; // a broken escape loses "%" and its first character
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::wstring URI::UrlDecode(const std::string& text) { return CUtils::StringUTF8ToWstring(UrlDecode8(text)); }

std::wstring URI::UrlDecode(const std::wstring& text)
{
    // First pass: escapes give their byte value, other characters themselves.
    std::wstring units;
    std::string bytes; // the same as UTF-8: escapes raw, characters encoded
    units.reserve(text.size());
    bool wide = false;
    const size_t n = text.size();
    auto addChar = [&](wchar_t c) {
        units += c;
        if (c > 0xFF)
            wide = true; // the text is returned as it stands
        else if (c < 0x80)
            bytes += static_cast<char>(c);
        else
            bytes += CUtils::WstringToStringUTF8(std::wstring(1, c));
    };
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == L'%' && i + 2 < n) {
            const int high = CUtils::ValFromSingleHexNumber(static_cast<int>(text[i + 1]));
            const int low = CUtils::ValFromSingleHexNumber(static_cast<int>(text[i + 2]));
            if (high >= 0 && low >= 0) {
                const int value = high * 16 + low;
                units += static_cast<wchar_t>(value);
                bytes += static_cast<char>(value);
            } else {
                addChar(text[i + 2]);
            }
            i += 2;
            continue;
        }
        if (i + 1 < n && text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // A surrogate pair is one character; encode it whole.
            units += text[i];
            units += text[i + 1];
            wide = true;
            ++i;
            continue;
        }
        addChar(text[i]);
    }
    // Second pass: the escapes spell UTF-8. Characters of U+0080..U+00FF
    // typed as they are count as themselves, not as lone bytes, and bytes
    // that are no UTF-8 come back one character each, so nothing is lost.
    if (wide || !utf8::is_valid(bytes.begin(), bytes.end()))
        return units;
    return CUtils::StringUTF8ToWstring(bytes);
}
