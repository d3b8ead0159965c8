#include "Utils/posix/Charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

class Iconv
{
public:
    Iconv(const char* from, const char* to) : cd_(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (ok())
            iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

bool IsLead(const unsigned char* p) { return (p[1] & 0xFC) == 0xD8; } // UTF-16LE lead surrogate
bool IsTrail(const unsigned char* p) { return (p[1] & 0xFC) == 0xDC; }

// Bytes of the character at `p` that could not be converted.
size_t BadCharacterSize(const char* p, size_t left, size_t unitSize)
{
    if (unitSize != 2 || left < 2)
        return left < unitSize ? left : unitSize;
    auto* u = reinterpret_cast<const unsigned char*>(p);
    if (left >= 4 && IsLead(u) && IsTrail(u + 2))
        return 4;
    return 2;
}

} // namespace

namespace KVCharset {

bool Convert(const char* from, const char* to, const std::string& in, const std::string& replacement, std::string& out,
             size_t unitSize)
{
    out.clear();
    if (!from || !to || !*from || !*to) // iconv reads an empty name as the locale's own set
        return false;
    Iconv cd(from, to);
    if (!cd.ok())
        return false;

    std::string buffer(in.size() * 2 + 16, '\0');
    char* src = const_cast<char*>(in.data()); // iconv's prototype; it does not write the input
    size_t srcLeft = in.size();
    size_t used = 0;

    auto room = [&](size_t need) {
        if (buffer.size() - used < need)
            buffer.resize(buffer.size() * 2 + need);
    };

    bool flushing = false;
    for (;;) {
        room(16);
        char* dst = buffer.data() + used;
        size_t dstLeft = buffer.size() - used;
        size_t rc = flushing ? iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft)
                             : iconv(cd.get(), &src, &srcLeft, &dst, &dstLeft);
        used = buffer.size() - dstLeft;
        if (rc != static_cast<size_t>(-1)) {
            if (flushing)
                break;
            flushing = true;
            continue;
        }
        if (errno == E2BIG) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (flushing)
            break;
        // EILSEQ: a character the source lacks or the target cannot hold;
        // EINVAL: a character cut off by the end of the input.
        room(replacement.size());
        std::memcpy(buffer.data() + used, replacement.data(), replacement.size());
        used += replacement.size();
        if (errno != EILSEQ) {
            srcLeft = 0;
            continue;
        }
        size_t skip = BadCharacterSize(src, srcLeft, unitSize);
        if (skip == 0)
            skip = srcLeft;
        src += skip;
        srcLeft -= skip;
    }
    buffer.resize(used);
    out.swap(buffer);
    return true;
}

std::string UserCharset()
{
    // Making the locale reads its files: once per thread for each setting of
    // the variables that choose it.
    std::string key;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG", "LOCPATH"}) {
        const char* value = std::getenv(variable);
        key += value ? value : "";
        key += '\0';
    }
    thread_local std::string knownKey;
    thread_local std::string known;
    if (!known.empty() && key == knownKey)
        return known;
    std::string charset;
    if (locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
        if (const char* name = nl_langinfo_l(CODESET, loc))
            charset = name;
        freelocale(loc);
    }
    if (charset.empty() || charset == "ANSI_X3.4-1968" || charset == "ASCII")
        charset = "UTF-8";
    knownKey = key;
    known = charset;
    return charset;
}

std::string CodePageCharset(int codePage)
{
    switch (codePage) {
    case 0: return UserCharset();
    case 65001: return "UTF-8";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 28591:
    case 28592:
    case 28593:
    case 28594:
    case 28595:
    case 28596:
    case 28597:
    case 28598:
    case 28599: return "ISO-8859-" + std::to_string(codePage - 28590);
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    default: break;
    }
    if (codePage < 0)
        return std::string();
    return "CP" + std::to_string(codePage);
}

} // namespace KVCharset
