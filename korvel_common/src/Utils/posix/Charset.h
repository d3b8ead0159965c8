#pragma once

// Character-set conversion through iconv(3): the POSIX side of the code-page
// conversions. Internal to the framework library.
#include <string>

namespace KVCharset {

// Converts bytes from one iconv character set to another. A character that
// cannot be read or cannot be written in the target becomes `replacement`
// (bytes in the target set) and the conversion goes on; `unitSize` is the
// width of the source's code unit (2 for UTF-16, 1 otherwise), so that a bad
// character is stepped over whole. False, with `out` empty, when iconv does
// not know one of the two sets.
bool Convert(const char* from, const char* to, const std::string& in, const std::string& replacement, std::string& out,
             size_t unitSize = 1);

// The iconv name of the user's 8-bit character set: the one of the locale that
// the environment selects (LC_ALL, LC_CTYPE, LANG), read on every call. The
// plain C/POSIX locale and an unknown locale give UTF-8, the encoding of file
// names and terminals on this platform.
std::string UserCharset();

// The iconv name for a Windows code-page number; 0 is the user's set.
std::string CodePageCharset(int codePage);

} // namespace KVCharset
