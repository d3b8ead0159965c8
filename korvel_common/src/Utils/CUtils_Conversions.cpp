// Text conversions: UTF-16 <-> UTF-8 through utfcpp, the user's 8-bit
// character set and named legacy code pages through iconv.
#include "Utils/CUtils.h"

#include "Foundation/LogHook.h"
#include "Foundation/ProductRoot.h"
#include "Utils/UtilsLog.h"
#include "Utils/posix/Charset.h"
#include "Utils/posix/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utf8.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace {

// The error file takes no more lines once it holds this much, so a process
// that keeps failing cannot fill the disk; what it holds is kept as it is.
constexpr off_t kErrorLogCap = 1 << 20;
constexpr char kErrorLogName[] = "error_string_log.txt";

void WriteAll(int fd, const std::string& bytes) { kvposix::WriteAll(fd, bytes.data(), bytes.size()); }

// One line per failed UTF-16 -> UTF-8 conversion. Not through the logger: the
// logger itself converts with this function.
void AppendConversionError(const char* prefix, const char* what)
{
    try {
        const std::string line = std::string(prefix) + (what ? what : "");
        const std::string folder = KVProductRoot::Folder("logs");
        if (!folder.empty()) {
            const std::string path = folder + "/" + kErrorLogName;
            int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0) {
                struct stat st;
                // One write per line, so lines of simultaneous failures stay whole.
                if (::fstat(fd, &st) == 0 && st.st_size < kErrorLogCap)
                    WriteAll(fd, line + "\r\n");
                ::close(fd);
                return;
            }
        }
        WriteAll(STDERR_FILENO, line + "\n");
    } catch (...) {
        // Out of memory while reporting: the conversion result still stands.
    }
}

// Reads the UTF-16 units of a wide string. wchar_t is wider than a unit here;
// an element outside 0..FFFF is not UTF-16 and ends the conversion like any
// other invalid unit (masking it would silently change the text).
class UnitIterator
{
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = uint16_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const uint16_t*;
    using reference = uint16_t;

    explicit UnitIterator(const wchar_t* p) : p_(p) {}

    uint16_t operator*() const
    {
        const auto unit = static_cast<uint32_t>(*p_);
        if (unit > 0xFFFF)
            throw utf8::invalid_utf16(static_cast<uint16_t>(unit));
        return static_cast<uint16_t>(unit);
    }
    UnitIterator& operator++()
    {
        ++p_;
        return *this;
    }
    UnitIterator operator++(int)
    {
        UnitIterator old = *this;
        ++p_;
        return old;
    }
    bool operator==(const UnitIterator& other) const { return p_ == other.p_; }
    bool operator!=(const UnitIterator& other) const { return p_ != other.p_; }

private:
    const wchar_t* p_;
};

template <typename Text>
Text UpToFirstZero(const Text& text)
{
    const auto zero = text.find(typename Text::value_type(0));
    return zero == Text::npos ? text : text.substr(0, zero);
}

// Leading decimal number as atoi reads it (white space, sign, digits),
// saturated instead of overflowing.
int LeadingNumber(const char* p)
{
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT_MAX)
            return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

// ISO 8859-2 to UTF-16; bytes 00..A0 map to themselves.
constexpr uint16_t kIso88592High[96] = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD,
    0x017D, 0x017B, 0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7, 0x00B8, 0x0161, 0x015F, 0x0165,
    0x017A, 0x02DD, 0x017E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9,
    0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A,
    0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

wchar_t Iso88592Unit(unsigned char byte)
{
    return byte <= 0xA0 ? static_cast<wchar_t>(byte) : static_cast<wchar_t>(kIso88592High[byte - 0xA0]);
}

constexpr char kReplacementUTF8[] = "\xEF\xBF\xBD"; // U+FFFD

} // namespace

std::string CUtils::WstringToStringUTF8(const std::wstring& text)
{
    std::string out;
    if (text.empty())
        return out;
    try {
        out.reserve(text.size());
        utf8::utf16to8(UnitIterator(text.data()), UnitIterator(text.data() + text.size()), std::back_inserter(out));
    } catch (const std::range_error& e) {
        AppendConversionError("WstringToStringUTF8 range_error: ", e.what());
    } catch (const std::runtime_error& e) {
        AppendConversionError("WstringToStringUTF8 runtime_error: ", e.what());
    } catch (const std::exception& e) {
        AppendConversionError("WstringToStringUTF8 exception: ", e.what());
    }
    return out;
}

std::wstring CUtils::StringUTF8ToWstring(const std::string& text)
{
    std::wstring out;
    if (text.empty())
        return out;
    // Plain ASCII (most names) is one unit per byte.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::wstring(text.begin(), text.end());
    try {
        out.reserve(text.size());
        utf8::utf8to16(text.begin(), text.end(), std::back_inserter(out));
    } catch (const std::exception& e) {
        try {
            kvutils::Log(KVLogHook::kError, "CUtils::StringUTF8ToWstring",
                         std::string("StringUTF8ToWstring: ") + e.what());
        } catch (...) {}
    }
    return out;
}

std::string CUtils::WstringToStringUserCP(const std::wstring& text)
{
    try {
        const std::wstring input = UpToFirstZero(text);
        if (input.empty())
            return std::string();
        std::string utf16;
        utf16.reserve(input.size() * 2);
        for (wchar_t c : input) {
            auto unit = static_cast<uint32_t>(c);
            if (unit > 0xFFFF)
                unit = '?';
            utf16.push_back(static_cast<char>(unit & 0xFF));
            utf16.push_back(static_cast<char>(unit >> 8));
        }
        std::string out;
        if (!KVCharset::Convert("UTF-16LE", KVCharset::UserCharset().c_str(), utf16, "?", out, 2))
            return std::string();
        return out;
    } catch (...) {
        return std::string();
    }
}

std::wstring CUtils::StringUserCPToWstring(const std::string& text)
{
    try {
        const std::string input = UpToFirstZero(text);
        if (input.empty())
            return std::wstring();
        std::string utf16;
        if (!KVCharset::Convert(KVCharset::UserCharset().c_str(), "UTF-16LE", input, "\xFD\xFF", utf16))
            return std::wstring();
        std::wstring out;
        out.reserve(utf16.size() / 2);
        for (size_t i = 0; i + 1 < utf16.size(); i += 2)
            out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(utf16[i]) |
                                               (static_cast<unsigned char>(utf16[i + 1]) << 8)));
        return out;
    } catch (...) {
        return std::wstring();
    }
}

std::string CUtils::ConvertToUTF8(const std::string& text, const char* charset)
{
    try {
        const std::string name = charset ? charset : "";
        bool iso88592 = false;
        int codePage = 0;
        if (const size_t iso = name.find("ISO"); iso != std::string::npos) {
            iso88592 = name.compare(iso + 3, std::string::npos, "8859P2") == 0;
        } else if (const size_t win = name.find("MSWIN"); win != std::string::npos) {
            codePage = LeadingNumber(name.c_str() + win + 5);
        }

        const std::string input = UpToFirstZero(text);
        if (iso88592) {
            std::wstring wide;
            wide.reserve(input.size());
            for (char c : input)
                wide.push_back(Iso88592Unit(static_cast<unsigned char>(c)));
            return WstringToStringUTF8(wide);
        }
        if (input.empty())
            return input;

        const std::string source = KVCharset::CodePageCharset(codePage);
        std::string out;
        if (source.empty() || !KVCharset::Convert(source.c_str(), "UTF-8", input, kReplacementUTF8, out))
            return text;
        return out;
    } catch (...) {
        return text;
    }
}

std::wstring CUtils::From2BytesBuffer(const void* buffer)
{
    std::wstring out;
    if (!buffer)
        return out;
    // memcpy: the host's buffer need not be aligned for 16-bit reads.
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    for (;; bytes += 2) {
        uint16_t unit;
        std::memcpy(&unit, bytes, sizeof unit);
        if (unit == 0)
            break;
        out.push_back(static_cast<wchar_t>(unit));
    }
    return out;
}

std::wstring CUtils::As2BytesBuffer(const std::wstring& text) { return text; }

std::wstring CUtils::ToSystemPath(const std::wstring& text) { return text; }
