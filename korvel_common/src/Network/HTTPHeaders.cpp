#include "Network/HTTPHeaders.h"

#include "Foundation/KVException.h"
#include "Utils/CUtils.h"

#include <utility>
#include <vector>

namespace {

const std::string& EmptyText()
{
    static const std::string empty;
    return empty;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// In a quoted-string a backslash escapes a quote or a backslash. Before any
// other byte it stands for itself, as senders that never escape (Windows
// paths in a file name) mean it; python's MIME reader takes it so too.
bool IsEscape(const std::string& text, size_t i)
{
    return text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\');
}

// The ";"-separated pieces of a header value, trimmed. A ";" inside a
// quoted-string does not separate, nor does an escaped quote end it.
std::vector<std::string> SplitParameters(const std::string& text)
{
    std::vector<std::string> pieces;
    std::string piece;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted && IsEscape(text, i)) {
            piece += c;
            piece += text[++i];
            continue;
        }
        if (c == '"' && quoted) {
            quoted = false;
        } else if (c == '"') {
            // A quoted-string opens a value or a piece; a quote inside a token is a byte.
            const size_t last = piece.find_last_not_of(" \t");
            quoted = last == std::string::npos || piece[last] == '=';
        }
        if (c == ';' && !quoted) {
            pieces.push_back(CUtils::Trim(piece, " \r\n\t"));
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces.push_back(CUtils::Trim(piece, " \r\n\t"));
    return pieces;
}

// A parameter value: a quoted-string loses its quotes and its escapes are
// undone; an unclosed one runs to the end. Other values keep their bytes.
std::string ParameterValue(const std::string& text)
{
    if (text.empty() || text.front() != '"')
        return CUtils::RemoveQuotes(text, '"');
    std::string value;
    size_t i = 1;
    for (; i < text.size() && text[i] != '"'; ++i) {
        if (IsEscape(text, i))
            ++i;
        value += text[i];
    }
    if (i + 1 < text.size())
        value += text.substr(i + 1);
    return value;
}

} // namespace

HTTPHeaders::HTTPHeaders() = default;
HTTPHeaders::HTTPHeaders(const HTTPHeaders& other) = default;
HTTPHeaders::HTTPHeaders(HTTPHeaders&& other) noexcept = default;
HTTPHeaders& HTTPHeaders::operator=(const HTTPHeaders& other) = default;
HTTPHeaders& HTTPHeaders::operator=(HTTPHeaders&& other) noexcept = default;
HTTPHeaders::~HTTPHeaders() = default;

void HTTPHeaders::AddHeader(std::string name, std::string value)
{
    // A line break would let a value start a header or body of its own.
    if (HasLineBreak(name) || HasLineBreak(value))
        throw KVIOException("HTTP header holds a line break: " + CUtils::ToLowerCase(name));
    // A multimap places a new line after the lines of its key: several
    // values of one name keep the order they were added in.
    std::string key = CUtils::ToLowerCase(name);
    givenNames_.emplace(key, std::move(name));
    lines_.emplace(std::move(key), std::move(value));
}

void HTTPHeaders::SetHeader(std::string name, std::string value)
{
    if (HasLineBreak(name) || HasLineBreak(value))
        throw KVIOException("HTTP header holds a line break: " + CUtils::ToLowerCase(name));
    const std::string key = CUtils::ToLowerCase(name);
    lines_.erase(key);
    givenNames_.erase(key);
    if (!value.empty()) {
        givenNames_.emplace(key, std::move(name));
        lines_.emplace(key, std::move(value));
    }
}

void HTTPHeaders::RemoveHeader(const std::string& name)
{
    const std::string key = CUtils::ToLowerCase(name);
    lines_.erase(key);
    givenNames_.erase(key);
}

const std::string& HTTPHeaders::GetHeader(std::string name) const
{
    const auto it = lines_.find(CUtils::ToLowerCase(name));
    return it == lines_.end() ? EmptyText() : it->second;
}

bool HTTPHeaders::GetHeader(std::string name, long long& value) const
{
    const std::string& text = GetHeader(std::move(name));
    if (text.empty() || !CUtils::IsIntegerNumber(text.c_str()))
        return false;
    value = CUtils::ToLongLong(text.c_str(), 10, 0);
    return true;
}

std::vector<std::string> HTTPHeaders::GetHeaders(std::string name) const
{
    std::vector<std::string> values;
    const auto range = lines_.equal_range(CUtils::ToLowerCase(name));
    for (auto it = range.first; it != range.second; ++it)
        values.push_back(it->second);
    return values;
}

bool HTTPHeaders::HasHeader(const std::string& name) const { return lines_.count(CUtils::ToLowerCase(name)) > 0; }

bool HTTPHeaders::GetHeaderPart(std::string name, std::string part, std::string& value) const
{
    value.clear();
    const std::string& text = GetHeader(std::move(name));
    if (text.empty())
        return false;
    for (const std::string& piece : SplitParameters(text)) {
        const size_t eq = piece.find('=');
        if (eq != std::string::npos) {
            if (piece.compare(0, eq, part) == 0) {
                value = ParameterValue(piece.substr(eq + 1));
                return true;
            }
        } else if (part.empty()) {
            value = piece;
            return true;
        }
    }
    return false;
}

int HTTPHeaders::Parse(const std::string& text, bool withStatusLine)
{
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos)
        return -1;
    size_t start = 0;
    while (start <= end) {
        const size_t lineEnd = text.find("\r\n", start);
        if (lineEnd == std::string::npos || lineEnd > end)
            break;
        const std::string line = text.substr(start, lineEnd - start);
        start = lineEnd + 2;
        if (line.empty())
            continue;
        if (HasLineBreak(line)) {
            // A bare CR or LF: never stored, since it could not be written back safely.
            ++rejectedLines_;
            continue;
        }
        if (withStatusLine && statusLine_.empty()) {
            statusLine_ = line;
            continue;
        }
        if (line.find(':') == std::string::npos)
            ++linesWithoutColon_;
        const size_t cut = line.find_first_of(" :");
        if (cut == std::string::npos)
            AddHeader(line, std::string());
        else
            AddHeader(line.substr(0, cut), CUtils::Trim(line.substr(cut + 1), " \r\n\t"));
    }
    return static_cast<int>(end + 4);
}

std::string HTTPHeaders::WireName(const std::string& name)
{
    std::string wire = name;
    for (size_t i = 0; i < wire.size(); ++i)
        if ((i == 0 || wire[i - 1] == '-') && wire[i] >= 'a' && wire[i] <= 'z')
            wire[i] = static_cast<char>(wire[i] - 'a' + 'A');
    return wire;
}

void HTTPHeaders::Serialize(std::string& out) const
{
    for (const auto& [name, value] : lines_) {
        out += WireName(name);
        out += ": ";
        out += value;
        out += "\r\n";
    }
}

bool HTTPHeaders::GetHeaderAt(size_t position, std::string& name, std::string& value) const
{
    if (position >= lines_.size())
        return false;
    auto it = lines_.begin();
    std::advance(it, static_cast<long>(position));
    name = it->first;
    value = it->second;
    return true;
}

bool HTTPHeaders::GetHeaderAt(size_t position, std::string& name, std::string& value, std::string& givenName) const
{
    if (!GetHeaderAt(position, name, value))
        return false;
    auto it = givenNames_.begin();
    std::advance(it, static_cast<long>(position));
    givenName = it->second;
    return true;
}

void HTTPHeaders::Clear()
{
    lines_.clear();
    givenNames_.clear();
    statusLine_.clear();
    rejectedLines_ = 0;
    linesWithoutColon_ = 0;
}

void HTTPHeaders::SetStatusLine(const std::string& line)
{
    if (HasLineBreak(line))
        throw KVIOException("HTTP status line holds a line break");
    statusLine_ = line;
}

std::string HTTPHeaders::GetStatusLinePart(int part) const
{
    const size_t s1 = statusLine_.find(' ');
    const size_t s2 = s1 == std::string::npos ? std::string::npos : statusLine_.find(' ', s1 + 1);
    switch (part) {
    case 0: return s1 == std::string::npos ? statusLine_ : statusLine_.substr(0, s1);
    case 1:
        if (s1 == std::string::npos)
            return {};
        return s2 == std::string::npos ? statusLine_.substr(s1 + 1) : statusLine_.substr(s1 + 1, s2 - s1 - 1);
    case 2: return s2 == std::string::npos ? std::string() : statusLine_.substr(s2 + 1);
    default: return {};
    }
}

bool HTTPHeaders::IsResponseHead() const { return statusLine_.compare(0, 4, "HTTP") == 0; }

std::string HTTPHeaders::GetVersion() const { return GetStatusLinePart(IsResponseHead() ? 0 : 2); }

int HTTPHeaders::GetStatusCode() const
{
    if (!IsResponseHead())
        return -1;
    const std::string code = GetStatusLinePart(1);
    if (code.empty())
        return -1;
    if (!CUtils::IsIntegerNumber(code.c_str()))
        return 0;
    return static_cast<int>(CUtils::ToLongLong(code.c_str(), 10, 0));
}
