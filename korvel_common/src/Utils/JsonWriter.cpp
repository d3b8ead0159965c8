#include "Utils/JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

// The bytes are those of the JSON library's stream writer with indentation
// "": no line breaks, ":" and "," alone, an array's elements always on the
// "multi-line" path (comments are on), each comment where that path puts it.

namespace {

// Thrown out of the walk when the sink wants no more.
struct SinkStopped
{};

// The text being written, in a buffer of its own that is never zero-filled
// (an answer must not pay for room it does not use). With a sink, runs of
// whole pieces are handed on from the buffer once more than a run of them
// wait (between values), or before the buffer would grow past its limit;
// what is left over stays for the next run.
class Output
{
public:
    explicit Output(size_t capacity) : Output(capacity, nullptr, 1, SIZE_MAX, SIZE_MAX) {}
    Output(size_t capacity, const JsonWriter::PieceSink* sink, size_t piece, size_t run, size_t limit)
        : sink_(sink), piece_(piece), run_(run), limit_(limit)
    {
        start_ = static_cast<char*>(std::malloc(capacity));
        if (!start_)
            throw std::bad_alloc();
        p_ = start_;
        end_ = start_ + capacity;
    }
    ~Output() { std::free(start_); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Space for n more bytes; Commit says how far they were written.
    char* Reserve(size_t n)
    {
        if (static_cast<size_t>(end_ - p_) < n)
            Grow(n);
        return p_;
    }
    void Commit(char* to) { p_ = to; }
    void Put(char c)
    {
        *Reserve(1) = c;
        ++p_;
    }
    void Put(const char* data, size_t n)
    {
        std::memcpy(Reserve(n), data, n);
        p_ += n;
    }
    void Put(std::string_view text) { Put(text.data(), text.size()); }

    const char* Data() const { return start_; }
    size_t Size() const { return static_cast<size_t>(p_ - start_); }

    void BetweenValues()
    {
        if (Size() > run_)
            Drain();
    }

    // The rest, at the end.
    void Finish()
    {
        if (sink_ && !(*sink_)(start_, Size(), true))
            throw SinkStopped();
    }

private:
    // Every whole piece but the last, which may still end the text, in one call.
    void Drain()
    {
        const size_t at = Size() > 0 ? (Size() - 1) / piece_ * piece_ : 0;
        if (at == 0)
            return;
        if (!(*sink_)(start_, at, false))
            throw SinkStopped();
        std::memmove(start_, start_ + at, Size() - at);
        p_ -= at;
    }

    void Grow(size_t n)
    {
        if (sink_ && Size() + n > limit_) {
            Drain();
            if (static_cast<size_t>(end_ - p_) >= n)
                return;
        }
        const size_t used = Size();
        // A text in pieces needs no more than its limit, in one step.
        const size_t capacity = std::max(sink_ ? limit_ : static_cast<size_t>(end_ - start_) * 2, used + n + 256);
        char* grown = static_cast<char*>(std::realloc(start_, capacity));
        if (!grown)
            throw std::bad_alloc();
        start_ = grown;
        p_ = start_ + used;
        end_ = start_ + capacity;
    }

    const JsonWriter::PieceSink* sink_;
    size_t piece_;
    size_t run_; // pending bytes beyond which runs are handed on
    size_t limit_;
    char* start_;
    char* p_;
    char* end_;
};

// What each byte of a text becomes between the quotes: 0 itself, 'u' a \u
// escape of its value, 'U' (a byte above 0x7F) a \u escape of the code point
// of the UTF-8 sequence it starts, else the letter after a backslash.
struct EscapeTable
{
    char of[256] = {};
    constexpr EscapeTable()
    {
        for (int c = 0; c < 0x20; ++c)
            of[c] = 'u';
        for (int c = 0x80; c < 0x100; ++c)
            of[c] = 'U';
        of['\b'] = 'b';
        of['\f'] = 'f';
        of['\n'] = 'n';
        of['\r'] = 'r';
        of['\t'] = 't';
        of['"'] = '"';
        of['\\'] = '\\';
    }
};
constexpr EscapeTable kEscape;

inline char EscapeOf(char c) { return kEscape.of[static_cast<unsigned char>(c)]; }

void PutHex16(Output& out, unsigned value)
{
    static constexpr char kHex[] = "0123456789abcdef";
    char* p = out.Reserve(6);
    p[0] = '\\';
    p[1] = 'u';
    p[2] = kHex[(value >> 12) & 0xF];
    p[3] = kHex[(value >> 8) & 0xF];
    p[4] = kHex[(value >> 4) & 0xF];
    p[5] = kHex[value & 0xF];
    out.Commit(p + 6);
}

// One code point from UTF-8 as the library reads it: the lead byte decides
// the length, continuation bytes are not checked, short, overlong and
// surrogate forms give U+FFFD. Moves s past the bytes used.
unsigned DecodeUtf8(const char*& s, const char* end)
{
    constexpr unsigned kReplacement = 0xFFFD;
    const unsigned first = static_cast<unsigned char>(s[0]);
    auto next = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(s[i])) & 0x3F; };
    const ptrdiff_t left = end - s;
    unsigned cp = 0;
    if (first < 0xE0) {
        if (left < 2)
            return ++s, kReplacement;
        cp = ((first & 0x1F) << 6) | next(1);
        s += 2;
        return cp < 0x80 ? kReplacement : cp;
    }
    if (first < 0xF0) {
        if (left < 3)
            return ++s, kReplacement;
        cp = ((first & 0x0F) << 12) | (next(1) << 6) | next(2);
        s += 3;
        return cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) ? kReplacement : cp;
    }
    if (first < 0xF8) {
        if (left < 4)
            return ++s, kReplacement;
        cp = ((first & 0x07) << 18) | (next(1) << 12) | (next(2) << 6) | next(3);
        s += 4;
        return cp < 0x10000 ? kReplacement : cp;
    }
    ++s;
    return kReplacement;
}

// The escape of the byte or UTF-8 sequence at c; moves c past it.
void PutEscaped(Output& out, const char*& c, const char* end)
{
    const char kind = EscapeOf(*c);
    if (kind == 'u') {
        PutHex16(out, static_cast<unsigned char>(*c++));
    } else if (kind == 'U') {
        unsigned cp = DecodeUtf8(c, end);
        if (cp < 0x10000) {
            PutHex16(out, cp);
        } else {
            // Beyond the basic plane: a surrogate pair.
            cp -= 0x10000;
            PutHex16(out, 0xD800 + ((cp >> 10) & 0x3FF));
            PutHex16(out, 0xDC00 + (cp & 0x3FF));
        }
    } else {
        char* p = out.Reserve(2);
        p[0] = '\\';
        p[1] = kind;
        out.Commit(p + 2);
        ++c;
    }
}

// The first byte from c on that needs an escape; four look-ups a step, as
// most texts need none.
inline const char* SkipPlain(const char* c, const char* end)
{
    for (; end - c >= 4; c += 4)
        if (EscapeOf(c[0]) | EscapeOf(c[1]) | EscapeOf(c[2]) | EscapeOf(c[3]))
            break;
    while (c != end && !EscapeOf(*c))
        ++c;
    return c;
}

// From c, the first byte that needs an escape, on.
void PutEscapedQuoted(Output& out, const char* text, const char* c, const char* end)
{
    out.Put('"');
    for (const char* plain = text;;) {
        out.Put(plain, static_cast<size_t>(c - plain));
        if (c == end)
            break;
        PutEscaped(out, c, end);
        plain = c;
        c = SkipPlain(c, end);
    }
    out.Put('"');
}

inline void PutQuoted(Output& out, const char* text, size_t length)
{
    const char* end = text + length;
    const char* c = SkipPlain(text, end);
    if (c != end) {
        PutEscapedQuoted(out, text, c, end);
        return;
    }
    // Most texts: nothing to escape, one piece of room.
    char* p = out.Reserve(length + 2);
    *p = '"';
    if (length > 0)
        std::memcpy(p + 1, text, length);
    p[length + 1] = '"';
    out.Commit(p + length + 2);
}

// "%.17g" (which to_chars gives with this precision, in any locale), then
// ".0" where that would read back as an integer. No finite double needs
// more than 24 characters so.
void PutDouble(Output& out, double value)
{
    if (!std::isfinite(value)) {
        out.Put(std::isnan(value) ? std::string_view("null") : value < 0 ? "-1e+9999" : "1e+9999");
        return;
    }
    char* p = out.Reserve(32);
    char* e = std::to_chars(p, p + 30, value, std::chars_format::general, 17).ptr;
    // Most texts have their point after a digit or two.
    const char* c = p;
    while (c != e && *c != '.' && *c != 'e')
        ++c;
    if (c == e) {
        *e++ = '.';
        *e++ = '0';
    }
    out.Commit(e);
}

template <typename Integer>
void PutInteger(Output& out, Integer value)
{
    char* p = out.Reserve(24);
    out.Commit(std::to_chars(p, p + 24, value).ptr);
}

// One walk over one value.
class Walk
{
public:
    explicit Walk(Output& out) : out_(out) {}

    void Root(const Json::Value& root)
    {
        CommentBefore(root);
        Value(root);
        CommentAfter(root);
    }

private:
    void Value(const Json::Value& v)
    {
        const Json::ValueType type = v.type();
        if (type == Json::objectValue)
            Object(v);
        else if (type == Json::arrayValue)
            Array(v);
        else
            Scalar(v, type);
    }

    void Scalar(const Json::Value& v, Json::ValueType type)
    {
        switch (type) {
        case Json::nullValue: out_.Put("null", 4); break;
        case Json::intValue: PutInteger(out_, v.asLargestInt()); break;
        case Json::uintValue: PutInteger(out_, v.asLargestUInt()); break;
        case Json::realValue: PutDouble(out_, v.asDouble()); break;
        case Json::stringValue: {
            // A string value without text writes nothing, as in the library.
            const char* begin = nullptr;
            const char* end = nullptr;
            if (v.getString(&begin, &end))
                PutQuoted(out_, begin, static_cast<size_t>(end - begin));
            break;
        }
        case Json::booleanValue: out_.Put(v.asBool() ? std::string_view("true") : std::string_view("false")); break;
        default: break;
        }
    }

    void Object(const Json::Value& v)
    {
        auto it = v.begin();
        const auto end = v.end();
        if (it == end) {
            out_.Put("{}", 2);
            return;
        }
        out_.Put('{');
        for (;;) {
            const Json::Value& child = *it;
            const char* nameEnd = nullptr;
            const char* name = it.memberName(&nameEnd);
            CommentBefore(child);
            PutQuoted(out_, name, name ? static_cast<size_t>(nameEnd - name) : 0);
            out_.Put(':');
            Value(child);
            if (++it == end) {
                CommentAfter(child);
                break;
            }
            out_.Put(',');
            CommentAfter(child);
            out_.BetweenValues();
        }
        out_.Put('}');
        out_.BetweenValues();
    }

    void Array(const Json::Value& v)
    {
        // The size is the last index plus one. Fewer elements stored than
        // that: a sparse array, whose holes read as null.
        const Json::ArrayIndex size = v.size();
        if (size == 0) {
            out_.Put("[]", 2);
            return;
        }
        auto it = v.begin();
        const bool dense = static_cast<Json::ArrayIndex>(v.end() - it) == size;
        out_.Put('[');
        for (Json::ArrayIndex index = 0;;) {
            const Json::Value& child = dense ? *it : v[index];
            if (dense)
                ++it;
            CommentBefore(child);
            Value(child);
            if (++index == size) {
                CommentAfter(child);
                break;
            }
            out_.Put(',');
            CommentAfter(child);
            out_.BetweenValues();
        }
        out_.Put(']');
        out_.BetweenValues();
    }

    // Without indentation the library writes comments as they are, one on
    // the same line after a space.
    void CommentBefore(const Json::Value& v)
    {
        if (v.hasComment(Json::commentBefore))
            PutComment(v, Json::commentBefore);
    }

    void CommentAfter(const Json::Value& v)
    {
        if (v.hasComment(Json::commentAfterOnSameLine))
            PutComment(v, Json::commentAfterOnSameLine);
        if (v.hasComment(Json::commentAfter))
            PutComment(v, Json::commentAfter);
    }

    void PutComment(const Json::Value& v, Json::CommentPlacement placement)
    {
        if (placement == Json::commentAfterOnSameLine)
            out_.Put(' ');
        out_.Put(v.getComment(placement));
    }

    Output& out_;
};

} // namespace

void JsonWriter::Append(const Json::Value& value, std::string& out) const
{
    Output text(4096);
    Walk(text).Root(value);
    out.append(text.Data(), text.Size());
}

std::string JsonWriter::Write(const Json::Value& value) const
{
    std::string out;
    Append(value, out);
    return out;
}

// A text in pieces starts small and grows once to a run and the value that
// completes it, so that a small answer allocates and touches little.
void JsonWriter::WritePieces(const Json::Value& value, size_t pieceSize, size_t piecesPerRun,
                             const PieceSink& sink) const
{
    const size_t piece = std::max<size_t>(pieceSize, 1);
    const size_t run = piece * std::max<size_t>(piecesPerRun, 1);
    const size_t limit = run + 16384;
    Output text(std::min<size_t>(limit, 4096), &sink, piece, run, limit);
    try {
        Walk(text).Root(value);
        text.Finish();
    } catch (const SinkStopped&) {}
}
