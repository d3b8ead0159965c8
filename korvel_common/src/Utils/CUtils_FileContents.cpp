// Whole files read into text, text and bytes written out, lines split.
#include "Utils/CUtils.h"

#include "Utils/posix/FileSystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <istream>

using kvposix::SysPath;

namespace {

// What reading in text mode makes of the bytes: CR LF becomes LF, and the
// byte 0x1A ends the file.
std::string FromTextMode(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\x1a')
            break;
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        out += c;
    }
    return out;
}

// What writing in text mode makes of the bytes: every LF goes out as CR LF.
std::string ToTextMode(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    for (char c : bytes) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string NarrowSysPath(std::string path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

} // namespace

std::wstring CUtils::LoadFileToWString(const std::wstring& path)
{
    std::string bytes;
    if (!kvposix::ReadWholeFile(SysPath(path), bytes))
        return std::wstring();
    // The conversion keeps what was decoded before an invalid sequence.
    return StringUTF8ToWstring(FromTextMode(bytes));
}

std::wstring CUtils::LoadFileToWString(const std::wstring& path, std::locale& locale, bool& usedUTF16)
{
    usedUTF16 = false;
    const int fd = open(SysPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::wstring();
    close(fd);
    locale = std::locale();
    std::wstring text = LoadFileToWString(path);
    if (text.empty()) {
        text = LoadUTF16FileToWString(path);
        usedUTF16 = true;
    }
    return text;
}

std::wstringstream CUtils::LoadFileToWStream(const std::wstring& path)
{
    return std::wstringstream(LoadFileToWString(path));
}

std::wstring CUtils::LoadUTF16FileToWString(std::wstring path)
{
    std::string bytes;
    if (!kvposix::ReadWholeFile(SysPath(path), bytes))
        return std::wstring();
    size_t pos = 0;
    bool little = false;
    if (bytes.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(bytes[0]);
        const auto b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFF && b1 == 0xFE) {
            little = true;
            pos = 2;
        } else if (b0 == 0xFE && b1 == 0xFF) {
            pos = 2;
        }
    }
    std::wstring text;
    text.reserve((bytes.size() - pos) / 2);
    for (; pos + 1 < bytes.size(); pos += 2) {
        const auto hi = static_cast<unsigned char>(bytes[little ? pos + 1 : pos]);
        const auto lo = static_cast<unsigned char>(bytes[little ? pos : pos + 1]);
        text += static_cast<wchar_t>((hi << 8) | lo);
    }
    return text;
}

bool CUtils::SafeGetlineFast(char*& cursor, char*& end, char*& line, uint64_t& length)
{
    if (cursor >= end)
        return false;
    line = cursor;
    char* p = cursor;
    while (p <= end && *p != '\n' && *p != '\r')
        ++p;
    if (p > end) {
        length = static_cast<uint64_t>(end - line + 1);
        cursor = end + 1;
        return false;
    }
    length = static_cast<uint64_t>(p - line);
    if (*p == '\r' && p + 1 < end && p[1] == '\n') {
        p[0] = p[1] = '\0';
        cursor = p + 2;
    } else {
        *p = '\0';
        cursor = p + 1;
    }
    return true;
}

std::istream& CUtils::SafeGetlineSlow(std::istream& in, std::string& line)
{
    line.clear();
    std::istream::sentry guard(in, true);
    if (!guard)
        return in;
    std::streambuf* buffer = in.rdbuf();
    for (;;) {
        const int c = buffer->sbumpc();
        switch (c) {
        case '\n': return in;
        case '\r':
            if (buffer->sgetc() == '\n')
                buffer->sbumpc();
            return in;
        case std::streambuf::traits_type::eof():
            if (line.empty())
                in.setstate(std::ios::eofbit);
            return in;
        default: line += static_cast<char>(c);
        }
    }
}

bool CUtils::WriteStringToFile(const std::wstring& path, const std::wstring& text, std::locale& /*locale*/, bool utf16)
{
    std::string bytes;
    if (utf16) {
        bytes.reserve(2 + text.size() * 2);
        bytes += "\xFE\xFF";
        for (wchar_t unit : text) {
            bytes += static_cast<char>((unit >> 8) & 0xFF);
            bytes += static_cast<char>(unit & 0xFF);
        }
    } else {
        bytes = WstringToStringUTF8(text);
    }
    return kvposix::WriteWholeFile(SysPath(path), bytes, false);
}

bool CUtils::WriteBytesToFile(const std::wstring& path, const std::string& bytes, bool append)
{
    return kvposix::WriteWholeFile(SysPath(path), bytes, append);
}

bool CUtils::AppendStringToFile(const std::string& path, const std::string& text)
{
    return kvposix::WriteWholeFile(NarrowSysPath(path), ToTextMode(text), true);
}

bool CUtils::AppendStringToFile(const std::wstring& path, const std::string& text)
{
    return kvposix::WriteWholeFile(SysPath(path), ToTextMode(text), true);
}

bool CUtils::FileContainsString(std::wstring path, const std::wstring& text)
{
    std::string bytes;
    if (kvposix::ReadWholeFile(SysPath(path), bytes)) {
        const std::string needle = WstringToStringUTF8(text);
        std::istringstream in(FromTextMode(bytes));
        std::string line;
        for (;;) {
            SafeGetlineSlow(in, line);
            if (in.eof())
                break;
            if (line.find(needle) != std::string::npos)
                return true;
        }
    }
    return LoadUTF16FileToWString(path).find(text) != std::wstring::npos;
}
