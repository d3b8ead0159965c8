/*
 * Reads text as bytes through a window (data_, length_, index_) that Fill slides forward over the
 * input. The scanning methods call Fill when the window runs out, and Fill asks the virtual Refill
 * for more until the input ends. Fill can move the bytes, so positions are kept as indices and
 * pointers are taken only after the last refill. ReadToken and ReadRest work with the one shared
 * mark, so they replace a mark set by the caller.
 */
#include "Streams/Reader.h"

#include <locale.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const char kDefaultSeparators[] = "\r\n\t ";

// The C locale keeps '.' as the decimal point whatever the program's locale is. It is made once,
// on first use; null when newlocale fails, and ReadDouble then falls back to strtod.
locale_t CLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

bool IsWordByte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Accepts more than numbers, since exponents, hexadecimal digits, inf and nan need letters; the
// conversion decides how much of the run it uses.
bool IsNumberByte(unsigned char c) { return IsWordByte(c) || c == '+' || c == '-' || c == '.'; }

// A NUL-terminated copy of a number's bytes, on the stack when short.
class NumberText
{
public:
    NumberText(const char* data, size_t length)
    {
        if (length < sizeof small_) {
            std::memcpy(small_, data, length);
            small_[length] = 0;
        } else {
            large_.assign(data, length);
        }
        // text_ may point into the object itself, so a copy would point into the original. 63
        // bytes and the NUL fit in small_; 64 bytes go to large_.
        text_ = length < sizeof small_ ? small_ : large_.c_str();
    }
    const char* c_str() const { return text_; }

private:
    char small_[64];
    std::string large_;
    const char* text_;
};

// Without the c >= 0 test the end answer -1 would be cast to byte 0xFF and could match.
bool InSet(const std::string& set, int c) { return c >= 0 && set.find(static_cast<char>(c)) != std::string::npos; }

} // namespace

Reader::Reader() { SetSeparators(kDefaultSeparators); }

Reader::~Reader() = default;

void Reader::SetBuffer(const char* data, int64_t length)
{
    data_ = data;
    length_ = data ? length : 0;
    index_ = 0;
    base_ = 0;
    mark_ = -1;
}

void Reader::Reset()
{
    index_ = 0;
    mark_ = -1;
    line_ = 1;
    SetSeparators(kDefaultSeparators);
}

void Reader::SetSeparators(const std::string& bytes)
{
    std::fill(std::begin(separators_), std::end(separators_), false);
    // unsigned char turns bytes of 0x80 and above into indices 128 to 255 instead of negative
    // ones.
    for (unsigned char c : bytes)
        separators_[c] = true;
}

bool Reader::IsSeparator(int c) const { return c >= 0 && c < 256 && separators_[c]; }

bool Reader::Fill()
{
    // Once ended_ is set, Refill is not called again; bytes still held stay readable.
    if (ended_)
        return index_ < length_;
    // With length_ 100, index_ 90 and mark_ 80, the last 20 bytes are kept: base_ grows by 80,
    // index_ becomes 10 and mark_ 0, so GetPosition answers the same as before.
    const int64_t start = mark_ >= 0 ? std::min(mark_, index_) : index_;
    const int64_t keep = length_ - start;
    int64_t length = 0;
    const char* data = Refill(keep, length);
    // Nothing moves here: data_, index_ and mark_ still describe the old bytes, so a Refill that
    // answers null must leave those valid.
    if (!data || length < keep) {
        ended_ = true;
        return index_ < length_;
    }
    base_ += start;
    index_ -= start;
    if (mark_ >= 0)
        mark_ -= start;
    data_ = data;
    if (length == keep)
        ended_ = true;
    length_ = length;
    return index_ < length_;
}

int Reader::PeekChar()
{
    if (!Available())
        return -1;
    // The cast keeps byte 0xFF apart from the end answer -1.
    return static_cast<unsigned char>(data_[index_]);
}

int Reader::NextChar()
{
    if (!Available())
        return -1;
    const unsigned char c = static_cast<unsigned char>(data_[index_++]);
    if (c == '\n')
        ++line_;
    return c;
}

bool Reader::IsAtEnd() { return !Available(); }

int Reader::Skip(int64_t n)
{
    if (n < 0) {
        if (-n <= index_)
            index_ += n;
        else
            Reset();
    } else {
        for (int64_t i = 0; i < n; ++i)
            if (NextChar() < 0)
                break;
    }
    return PeekChar();
}

int Reader::SkipSeparators()
{
    for (;;) {
        if (!Available())
            return -1;
        const unsigned char c = static_cast<unsigned char>(data_[index_]);
        if (separators_[c]) {
            NextChar();
            continue;
        }
        if (c != '/')
            return c;
        // Fill keeps the '/' but may move it, so index_ is read afresh below. A '/' without a '*'
        // after it is an ordinary byte for the caller.
        if (index_ + 1 >= length_)
            Fill();
        if (index_ + 1 >= length_ || data_[index_ + 1] != '*')
            return c;
        index_ += 2;
        int previous = 0;
        for (;;) {
            const int b = NextChar();
            if (b < 0)
                return -1;
            if (previous == '*' && b == '/')
                break;
            previous = b;
        }
    }
}

int Reader::SkipUntil(const std::string& set)
{
    for (;;) {
        const int c = PeekChar();
        if (c < 0 || InSet(set, c))
            return c;
        NextChar();
    }
}

int Reader::SkipWhile(const std::string& set)
{
    for (;;) {
        const int c = PeekChar();
        if (c < 0 || !InSet(set, c))
            return c;
        NextChar();
    }
}

int Reader::ReadToken(std::string& token, char quote)
{
    const int first = SkipSeparators();
    if (first < 0)
        return -1;
    if (first >= 0x80)
        return kHighByte;

    const bool quoted = quote != 0 && first == static_cast<unsigned char>(quote);
    if (quoted)
        NextChar();
    // Set after the opening quote, the mark starts the token at its text and makes Fill keep all
    // of it.
    Mark();
    int result = 0;
    bool atStart = true;
    for (;;) {
        if (!Available()) {
            result = quoted ? -2 : 1;
            break;
        }
        const unsigned char c = static_cast<unsigned char>(data_[index_]);
        // A backslash takes the next byte with it, so an escaped quote does not close the text and
        // an escaped blank does not end a word. An escaped byte of 0x80 or above is left to the
        // next round, where it ends a word but not a quoted text.
        if (c == '\\') {
            NextChar();
            const int escaped = PeekChar();
            if (escaped < 0) {
                result = quoted ? -2 : 1;
                break;
            }
            if (escaped < 0x80) {
                NextChar();
                // The closing backslash of \X0\ escapes nothing.
                if (escaped == 'X' && PeekChar() == '0') {
                    if (index_ + 1 >= length_)
                        Fill();
                    if (index_ + 1 < length_ && data_[index_ + 1] == '\\')
                        index_ += 2;
                }
            }
            atStart = false;
            continue;
        }
        if (quoted) {
            if (c == static_cast<unsigned char>(quote)) {
                // A doubled quote belongs to the text and both bytes stay in the token: 'it''s'
                // gives it''s. With no byte after it, the quote closes the text.
                if (quote == '\'') {
                    if (index_ + 1 >= length_)
                        Fill();
                    if (index_ + 1 < length_ && data_[index_ + 1] == '\'') {
                        index_ += 2;
                        continue;
                    }
                }
                token = Marked();
                ClearMark();
                NextChar();
                return 0;
            }
            NextChar();
            continue;
        }
        // A ';' goes into the token and ends it; so does a high byte, but with answer 1. Any other
        // byte stays unread. If such a byte comes first, as '(' may, the token is empty and the
        // answer 0, and the caller must consume the byte to get on.
        if (IsWordByte(c) || (c == '-' && !atStart)) {
            ++index_;
        } else if (c == ';') {
            ++index_;
            break;
        } else if (c >= 0x80) {
            ++index_;
            result = 1;
            break;
        } else {
            break;
        }
        atStart = false;
    }
    token = Marked();
    ClearMark();
    return result;
}

size_t Reader::NumberRun(size_t atLeast)
{
    if (static_cast<size_t>(length_ - index_) < atLeast)
        Fill();
    int64_t end = index_;
    for (;;) {
        while (end < length_ && IsNumberByte(static_cast<unsigned char>(data_[end])))
            ++end;
        if (end < length_)
            break;
        // The run reaches the data end: get the rest of it first.
        const int64_t offset = end - index_;
        if (!Fill())
            break;
        // Fill may have moved index_, so end is rebuilt from the offset. Fill also answers true
        // when only old bytes are held, so the test below is what stops the loop when nothing
        // fresh came.
        end = index_ + offset;
        if (end >= length_)
            break;
    }
    return static_cast<size_t>(end - index_);
}

int Reader::ReadInteger(int64_t& value, int base)
{
    if (SkipSeparators() < 0)
        return -1;
    // The run first: it may refill, which moves the data.
    const size_t run = NumberRun(21);
    // Decimal digits of no more than 18 (a sign before them): read in place,
    // as strtoll reads them; anything else goes to strtoll.
    if (base == 10 && run > 0) {
        const char* p = data_ + index_;
        const char* end = p + run;
        const bool negative = *p == '-';
        const char* digits = (*p == '-' || *p == '+') ? p + 1 : p;
        const char* q = digits;
        uint64_t magnitude = 0;
        // A 19th digit is taken so that a number too long for this path shows itself; 19 nines
        // still fit in 64 unsigned bits.
        while (q < end && *q >= '0' && *q <= '9' && q - digits < 19)
            magnitude = magnitude * 10 + static_cast<uint64_t>(*q++ - '0');
        // 18 digits stay below 2^63, so the negation cannot overflow. The run -12ab gives value
        // -12 and answer 3, with ab left unread.
        if (q > digits && q - digits <= 18 && (q == end || *q < '0' || *q > '9')) {
            const size_t used = static_cast<size_t>(q - p);
            index_ += static_cast<int64_t>(used);
            value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
            return static_cast<int>(used);
        }
    }
    const NumberText text(data_ + index_, run);
    char* stop = nullptr;
    // strtoll sets errno but never clears it. Out of range it gives LLONG_MAX or LLONG_MIN with
    // ERANGE, while the answer is still the byte count.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &stop, base);
    const size_t used = static_cast<size_t>(stop - text.c_str());
    if (used == 0)
        return -2;
    index_ += static_cast<int64_t>(used);
    value = v;
    return static_cast<int>(used);
}

int Reader::ReadDouble(double& value)
{
    if (SkipSeparators() < 0)
        return -1;
    // The run first: it may refill, which moves the data.
    const size_t run = NumberRun(32);
    // A plain decimal number (no sign but '-', no hexadecimal, infinity or
    // NaN) read in place, correctly rounded as strtod reads it; out of
    // range and everything else goes to strtod.
    if (run > 0) {
        const char* p = data_ + index_;
        const char* end = p + run;
        const char* first = *p == '-' ? p + 1 : p;
        // from_chars takes no leading '+', and it would read 0x10 as 0 and stop at the x, where
        // strtod reads 16.
        if (first < end && ((*first >= '0' && *first <= '9') || *first == '.') &&
            !(first + 1 < end && first[0] == '0' && (first[1] == 'x' || first[1] == 'X'))) {
            double v = 0;
            const auto result = std::from_chars(p, end, v, std::chars_format::general);
            // 1.5e3 gives 1500 and answer 5. 1e400 is out of range here and goes on to strtod,
            // which gives infinity.
            if (result.ec == std::errc() && result.ptr > p) {
                const size_t used = static_cast<size_t>(result.ptr - p);
                index_ += static_cast<int64_t>(used);
                value = v;
                return static_cast<int>(used);
            }
        }
    }
    const NumberText text(data_ + index_, run);
    char* stop = nullptr;
    const locale_t loc = CLocale();
    const double v = loc ? strtod_l(text.c_str(), &stop, loc) : std::strtod(text.c_str(), &stop);
    const size_t used = static_cast<size_t>(stop - text.c_str());
    // No number: value is unchanged and the read position stays just after the separators.
    if (used == 0)
        return -2;
    index_ += static_cast<int64_t>(used);
    value = v;
    return static_cast<int>(used);
}

void Reader::ReadRest(std::string& rest)
{
    // Keeps the whole rest: the held data grows until the input ends.
    Mark();
    // Moving the read position to the window's end marks all held bytes as taken, while the mark
    // makes Fill keep them. Fill sets ended_ once nothing fresh arrives, which ends the loop.
    index_ = length_;
    while (!ended_) {
        Fill();
        index_ = length_;
    }
    rest = Marked();
    // These bytes did not pass through NextChar, so their line feeds are counted here.
    line_ += std::count(rest.begin(), rest.end(), '\n');
    ClearMark();
}

void Reader::Mark() { mark_ = index_; }

std::string Reader::Marked() const
{
    if (mark_ < 0 || !data_)
        return {};
    return std::string(data_ + mark_, static_cast<size_t>(index_ - mark_));
}

void Reader::ClearMark() { mark_ = -1; }

// A null text reads as empty input.
StringReader::StringReader(const char* text) : StringReader(text, text ? std::strlen(text) : 0) {}

StringReader::StringReader(const char* text, size_t length) { SetBuffer(text, static_cast<int64_t>(length)); }

StringReader::~StringReader() = default;

const char* StringReader::Refill(int64_t, int64_t& length)
{
    // The whole text is in the window from the start, so the first Fill at its end sets ended_.
    length = 0;
    return nullptr;
}
