#include "Documents/PathDataReader.h"

#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

locale_t ClassicLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

PathDataReader::PathDataReader(const char* text) : start_(text != nullptr ? text : ""), position_(start_) {}

int PathDataReader::SkipSeparators()
{
    while (true) {
        const char c = *position_;
        if (c == '\0')
            return -1;
        if (IsSeparator(c)) {
            ++position_;
            continue;
        }
        if (c == '/' && position_[1] == '*') {
            const char* p = position_ + 2;
            while (*p != '\0' && !(p[0] == '*' && p[1] == '/'))
                ++p;
            position_ = *p == '\0' ? p : p + 2;
            continue;
        }
        return static_cast<unsigned char>(c);
    }
}

int PathDataReader::NextChar()
{
    if (*position_ == '\0')
        return -1;
    return static_cast<unsigned char>(*position_++);
}

int PathDataReader::Skip(int count)
{
    if (count < 0) {
        if (position_ - start_ >= -count)
            position_ += count;
        else
            position_ = start_;
    } else {
        for (; count > 0 && *position_ != '\0'; --count)
            ++position_;
    }
    return *position_ == '\0' ? -1 : static_cast<unsigned char>(*position_);
}

int PathDataReader::ReadDouble(double& value)
{
    if (SkipSeparators() == -1)
        return -1;
    const char* p = position_;
    if (*p == '+' || *p == '-')
        ++p;
    const char* digits = p;
    while (IsDigit(*p))
        ++p;
    bool any = p != digits;
    if (*p == '.') {
        const char* fraction = ++p;
        while (IsDigit(*p))
            ++p;
        any = any || p != fraction;
    }
    if (!any)
        return -2;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        if (IsDigit(*q)) {
            while (IsDigit(*q))
                ++q;
            p = q;
        }
    }
    const std::string number(position_, p);
    const locale_t locale = ClassicLocale();
    value = locale != nullptr ? strtod_l(number.c_str(), nullptr, locale) : std::strtod(number.c_str(), nullptr);
    const int read = int(p - position_);
    position_ = p;
    return read;
}
