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
        char* start = static_cast<char*>(std::malloc(capacity));
        if (!start)
            throw std::bad_alloc();
        Place(start, 0, capacity);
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
        if (p_ > runEnd_)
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
        Place(grown, used, capacity);
    }

    void Place(char* start, size_t used, size_t capacity)
    {
        start_ = start;
        p_ = start + used;
        end_ = start + capacity;
        // Without a sink, or before the buffer can hold a run, never: p_ stays within end_.
        runEnd_ = sink_ && run_ < capacity ? start + run_ : end_;
    }

    const JsonWriter::PieceSink* sink_;
    size_t piece_;
    size_t run_;
    size_t limit_;
    char* start_;
    char* p_;
    char* end_;
    char* runEnd_; // beyond it, runs are handed on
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

char* PutHex16(char* p, unsigned value)
{
    static constexpr char kHex[] = "0123456789abcdef";
    p[0] = '\\';
    p[1] = 'u';
    p[2] = kHex[(value >> 12) & 0xF];
    p[3] = kHex[(value >> 8) & 0xF];
    p[4] = kHex[(value >> 4) & 0xF];
    p[5] = kHex[value & 0xF];
    return p + 6;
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

// The escape of the byte or UTF-8 sequence at c, at most 12 bytes (6 for
// each byte used); moves c past it.
char* PutEscaped(char* p, const char*& c, const char* end)
{
    const char kind = EscapeOf(*c);
    if (kind == 'u')
        return PutHex16(p, static_cast<unsigned char>(*c++));
    if (kind == 'U') {
        unsigned cp = DecodeUtf8(c, end);
        if (cp < 0x10000)
            return PutHex16(p, cp);
        // Beyond the basic plane: a surrogate pair.
        cp -= 0x10000;
        return PutHex16(PutHex16(p, 0xD800 + ((cp >> 10) & 0x3FF)), 0xDC00 + (cp & 0x3FF));
    }
    p[0] = '\\';
    p[1] = kind;
    ++c;
    return p + 2;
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

// From c, the first byte that needs an escape, on. Room is taken for a
// stretch of the text at a time: six bytes for each of its bytes (the
// longest escape) and the overhang of an escape that starts at its end, so
// that nothing within a stretch checks for room.
void PutEscapedQuoted(Output& out, const char* text, const char* c, const char* end)
{
    constexpr size_t kStretch = 2048;
    out.Put('"');
    for (const char* from = text; from != end;) {
        const char* const stop = static_cast<size_t>(end - from) > kStretch ? from + kStretch : end;
        char* p = out.Reserve(6 * static_cast<size_t>(stop - from) + 6);
        while (from < stop) {
            // The next escape may lie beyond the stretch.
            const char* const plainEnd = std::min(c, stop);
            std::memcpy(p, from, static_cast<size_t>(plainEnd - from));
            p += plainEnd - from;
            from = plainEnd;
            if (from == stop)
                break;
            p = PutEscaped(p, from, end);
            c = SkipPlain(from, end);
        }
        out.Commit(p);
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

// One walk over one value, into the text it holds (held rather than referred
// to: one load less for each byte put).
class Walk
{
public:
    explicit Walk(size_t capacity) : out_(capacity) {}
    Walk(size_t capacity, const JsonWriter::PieceSink* sink, size_t piece, size_t run, size_t limit)
        : out_(capacity, sink, piece, run, limit)
    {}

    Output& Text() { return out_; }

    void Root(const Json::Value& root)
    {
        CommentBefore(root);
        Value(root);
        CommentAfter(root);
    }

private:
    // Scalars are written in the loop that meets them, without a call of
    // their own; only containers recurse.
    void Value(const Json::Value& v)
    {
        const Json::ValueType type = v.type();
        if (type == Json::objectValue || type == Json::arrayValue)
            Container(v, type);
        else
            Scalar(v, type);
    }

    void Container(const Json::Value& v, Json::ValueType type)
    {
        if (type == Json::objectValue)
            Object(v);
        else
            Array(v);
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

    // Members counted by size(), so that no end() is made and compared.
    void Object(const Json::Value& v)
    {
        Json::ArrayIndex left = v.size();
        if (left == 0) {
            out_.Put("{}", 2);
            return;
        }
        out_.Put('{');
        for (auto it = v.begin();; ++it) {
            const Json::Value& child = *it;
            const char* nameEnd = nullptr;
            const char* name = it.memberName(&nameEnd);
            CommentBefore(child);
            PutQuoted(out_, name, name ? static_cast<size_t>(nameEnd - name) : 0);
            out_.Put(':');
            const Json::ValueType type = child.type();
            if (type == Json::objectValue || type == Json::arrayValue)
                Container(child, type);
            else
                Scalar(child, type);
            if (--left == 0) {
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
            CommentBefore(child);
            const Json::ValueType type = child.type();
            if (type == Json::objectValue || type == Json::arrayValue)
                Container(child, type);
            else
                Scalar(child, type);
            if (++index == size) {
                CommentAfter(child);
                break;
            }
            if (dense)
                ++it;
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

    Output out_;
};

} // namespace

void JsonWriter::Append(const Json::Value& value, std::string& out) const
{
    Walk walk(4096);
    walk.Root(value);
    out.append(walk.Text().Data(), walk.Text().Size());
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
    Walk walk(std::min<size_t>(limit, 4096), &sink, piece, run, limit);
    try {
        walk.Root(value);
        walk.Text().Finish();
    } catch (const SinkStopped&) {}
}
