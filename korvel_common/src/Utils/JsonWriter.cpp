#include "Utils/JsonWriter.h"

#include <json/version.h>
#include <json/writer.h>

#include <algorithm>
#include <array>
#include <memory>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The layout rules below (when a line break and indentation are written, when
// an array stays on one line, where comments go) are those of the JSON
// library's stream writer, state for state, so that both give the same bytes.

namespace {

// --- Reading a value without a call into the library per field ---
// The walk reads the type, the number, the container and the comment
// pointer of each value and the key of each member straight from the
// library's own types (the fields its header declares), through explicit
// instantiations, which may name private members. A rename in the library
// fails the build here rather than misreading anything.
template <typename Tag, auto Field> struct Grant
{
    friend auto FieldOf(Tag) { return Field; }
};
struct HolderTag
{
    friend auto FieldOf(HolderTag);
};
struct BitsTag
{
    friend auto FieldOf(BitsTag);
};
struct CommentsTag
{
    friend auto FieldOf(CommentsTag);
};
struct CommentArrayTag
{
    friend auto FieldOf(CommentArrayTag);
};
struct KeyTextTag
{
    friend auto FieldOf(KeyTextTag);
};
struct KeyIndexTag
{
    friend auto FieldOf(KeyIndexTag);
};
struct KeyStorageTag
{
    friend auto FieldOf(KeyStorageTag);
};

// Instantiated inside the unnamed namespace, where the template lives.
template struct Grant<HolderTag, &Json::Value::value_>;
template struct Grant<BitsTag, &Json::Value::bits_>;
template struct Grant<CommentsTag, &Json::Value::comments_>;
template struct Grant<CommentArrayTag, &Json::Value::Comments::ptr_>;
template struct Grant<KeyTextTag, &Json::Value::CZString::cstr_>;
template struct Grant<KeyIndexTag, &Json::Value::CZString::index_>;
template struct Grant<KeyStorageTag, &Json::Value::CZString::storage_>;

} // namespace

namespace {

inline Json::ValueType TypeOf(const Json::Value& v)
{
    return static_cast<Json::ValueType>((v.*FieldOf(BitsTag{})).value_type_);
}

inline const auto& HolderOf(const Json::Value& v) { return v.*FieldOf(HolderTag{}); }

// False when the value never had a comment; true may still mean empty ones.
inline bool MayHaveComments(const Json::Value& v)
{
    return (v.*FieldOf(CommentsTag{})).*FieldOf(CommentArrayTag{}) != nullptr;
}

inline const Json::Value::ObjectValues& MembersOf(const Json::Value& v) { return *HolderOf(v).map_; }

// The member after it, without a call into the standard library per step.
inline Json::Value::ObjectValues::const_iterator After(Json::Value::ObjectValues::const_iterator it)
{
#if defined(__GLIBCXX__)
    using Node = std::_Rb_tree_node_base;
    const Node* x = it._M_node;
    if (x->_M_right) {
        x = x->_M_right;
        while (x->_M_left)
            x = x->_M_left;
    } else {
        const Node* up = x->_M_parent;
        while (x == up->_M_right) {
            x = up;
            up = up->_M_parent;
        }
        // From the last node of a one-node tree, up is the end already.
        if (x->_M_right != up)
            x = up;
    }
    return Json::Value::ObjectValues::const_iterator(x);
#else
    return std::next(it);
#endif
}

// An array built element by element lies in memory in that order: the
// bytes after an element are most likely the next ones. Asking for them
// ahead lets a value that is no longer in the cache come in while this
// element is written, rather than node by node.
// Only lines not asked for already are asked for: from is where the last
// call left off.
inline void PrefetchFollowing(const void* at, uintptr_t& from)
{
    const uintptr_t start = reinterpret_cast<uintptr_t>(at), to = start + 24 * 64;
    if (from < start || from > to)
        from = start;
    // Four lines a step (a few past to do no harm): fewer steps to count.
    for (; from < to; from += 4 * 64) {
        __builtin_prefetch(reinterpret_cast<const void*>(from + 64));
        __builtin_prefetch(reinterpret_cast<const void*>(from + 2 * 64));
        __builtin_prefetch(reinterpret_cast<const void*>(from + 3 * 64));
        __builtin_prefetch(reinterpret_cast<const void*>(from + 4 * 64));
    }
}

// The text of a string value as the library keeps it: its own copy after
// a length, or a caller's static text that ends with a zero. False for a
// value without text.
inline bool StringOf(const Json::Value& v, const char*& text, size_t& length)
{
    const char* stored = HolderOf(v).string_;
    if (!stored)
        return false;
    if ((v.*FieldOf(BitsTag{})).allocated_) {
        unsigned prefix = 0;
        std::memcpy(&prefix, stored, sizeof prefix);
        text = stored + sizeof prefix;
        length = prefix;
    } else {
        text = stored;
        length = std::strlen(stored);
    }
    return true;
}

// Asks for the bytes the next member needs while this one is written: its
// key's text and its string's text or its container.
inline void Prefetch(const Json::Value::ObjectValues::value_type& member)
{
    __builtin_prefetch(member.first.*FieldOf(KeyTextTag{}));
    const Json::ValueType type = static_cast<Json::ValueType>((member.second.*FieldOf(BitsTag{})).value_type_);
    if (type == Json::stringValue || type == Json::arrayValue || type == Json::objectValue)
        __builtin_prefetch(HolderOf(member.second).string_);
}


template <typename Key> inline const char* KeyText(const Key& key) { return key.*FieldOf(KeyTextTag{}); }
template <typename Key> inline size_t KeyLength(const Key& key) { return (key.*FieldOf(KeyStorageTag{})).length_; }
template <typename Key> inline Json::ArrayIndex KeyIndex(const Key& key) { return key.*FieldOf(KeyIndexTag{}); }

// The fields read above, as the installed library declares them: another
// version, or a layout that moved, stops the build instead of being misread.
static_assert(JSONCPP_VERSION_MAJOR == 1 && JSONCPP_VERSION_MINOR == 9,
              "the writer reads jsoncpp 1.9's own fields; check them against this version");
using HolderType = std::remove_cv_t<std::remove_reference_t<decltype(HolderOf(std::declval<const Json::Value&>()))>>;
static_assert(std::is_union_v<HolderType> && sizeof(HolderType) == 8);
static_assert(std::is_same_v<decltype(HolderType::int_), Json::LargestInt>);
static_assert(std::is_same_v<decltype(HolderType::uint_), Json::LargestUInt>);
static_assert(std::is_same_v<decltype(HolderType::real_), double>);
static_assert(std::is_same_v<decltype(HolderType::bool_), bool>);
static_assert(std::is_same_v<decltype(HolderType::map_), Json::Value::ObjectValues*>);
static_assert(std::is_same_v<decltype(HolderType::string_), char*>);
using BitsType = std::remove_reference_t<decltype(std::declval<const Json::Value&>().*FieldOf(BitsTag{}))>;
static_assert(std::is_same_v<decltype(BitsType::value_type_), unsigned int> && sizeof(BitsType) == 4);
using CommentArray = std::remove_cv_t<std::remove_reference_t<decltype(
    (std::declval<const Json::Value&>().*FieldOf(CommentsTag{})).*FieldOf(CommentArrayTag{}))>>;
static_assert(std::is_same_v<CommentArray, std::unique_ptr<std::array<Json::String, Json::numberOfCommentPlacement>>>);
using Key = Json::Value::ObjectValues::key_type;
template <typename Tag>
using KeyField = std::remove_cv_t<std::remove_reference_t<decltype(std::declval<const Key&>().*FieldOf(Tag{}))>>;
static_assert(std::is_same_v<KeyField<KeyTextTag>, const char*>);
static_assert(std::is_same_v<KeyField<KeyIndexTag>, Json::ArrayIndex>);
static_assert(std::is_same_v<decltype(KeyField<KeyStorageTag>::length_), unsigned>);
static_assert(sizeof(Key) == 16, "a key is its text pointer and its index or length");
static_assert(sizeof(Json::Value) == 40, "value, type bits, comments and offsets, nothing more");

// --- Output ---

inline uint64_t Load8(const char* p)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

inline uint32_t Load4(const char* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Thrown out of the walk when the sink wants no more.
struct SinkStopped
{
};

// The text being written, in a buffer of its own that is never zero-filled
// (an answer must not pay for room it does not use). With a sink, the
// pending bytes are handed on once piece of them wait (between values), and
// a buffer that would have to grow is handed on instead where it can be.
// A sink of exact pieces gets runs of whole pieces from the buffer and keeps
// what is left over for the next.
class Output
{
public:
    Output(size_t capacity) : Output(capacity, nullptr, nullptr, 0, 0) {}
    // With a sink, the buffer grows up to limit and is drained beyond it.
    Output(size_t capacity, const JsonWriter::Sink* sink, const JsonWriter::PieceSink* pieces, size_t piece,
           size_t limit)
        : sink_(sink), pieces_(pieces), piece_(piece), run_(piece), limit_(limit)
    {
        SetRun(piece);
        start_ = static_cast<char*>(std::malloc(capacity));
        if (!start_)
            throw std::bad_alloc();
        p_ = start_;
        end_ = start_ + capacity;
    }
    ~Output() { std::free(start_); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    char* Room(size_t n)
    {
        if (static_cast<size_t>(end_ - p_) < n)
            Grow(n);
        return p_;
    }
    void Done(char* to) { p_ = to; }
    void Put(char c)
    {
        Room(1);
        *p_++ = c;
    }
    void Put(const char* data, size_t n)
    {
        Room(n);
        Copy(p_, data, n);
        p_ += n;
    }
    void Put(std::string_view text) { Put(text.data(), text.size()); }

    // Short texts, most of an answer, are copied without a call.
    static void Copy(char* to, const char* from, size_t n)
    {
        if (n >= 8) {
            if (n > 16) {
                std::memcpy(to, from, n);
                return;
            }
            const uint64_t head = Load8(from), tail = Load8(from + n - 8);
            std::memcpy(to, &head, 8);
            std::memcpy(to + n - 8, &tail, 8);
        } else if (n >= 4) {
            const uint32_t head = Load4(from), tail = Load4(from + n - 4);
            std::memcpy(to, &head, 4);
            std::memcpy(to + n - 4, &tail, 4);
        } else if (n > 0) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
    }

    const char* Data() const { return start_; }
    size_t Size() const { return static_cast<size_t>(p_ - start_); }
    std::string_view Text() const { return std::string_view(start_, Size()); }

    // Exact pieces are handed on once more than run bytes of them wait.
    void SetRun(size_t run)
    {
        run_ = run;
        drainAt_ = sink_ ? piece_ : pieces_ ? run_ + 1 : SIZE_MAX;
    }

    // Between values: the pending bytes on when a piece (or run) of them waits.
    void DrainIfFull()
    {
        if (Size() >= drainAt_)
            Drain();
    }

    // The rest at the end.
    void Finish()
    {
        if (sink_) {
            if (Size() > 0)
                Drain();
            return;
        }
        if (!(*pieces_)(start_, Size(), true))
            throw SinkStopped();
        p_ = start_;
    }

private:
    // The pending bytes to the sink; for exact pieces, every whole piece
    // but the last, which may still end the text, in one call.
    void Drain()
    {
        if (sink_) {
            if (!(*sink_)(start_, Size()))
                throw SinkStopped();
            p_ = start_;
            return;
        }
        const size_t at = Size() > 0 ? (Size() - 1) / piece_ * piece_ : 0;
        if (at > 0 && !(*pieces_)(start_, at, false))
            throw SinkStopped();
        if (at > 0) {
            std::memmove(start_, start_ + at, Size() - at);
            p_ -= at;
        }
    }

    void Grow(size_t n)
    {
        const bool drains = sink_ || pieces_;
        if (drains && Size() > 0 && Size() + n > limit_) {
            Drain();
            if (static_cast<size_t>(end_ - p_) >= n)
                return;
        }
        const size_t used = Size();
        size_t capacity = std::max(static_cast<size_t>(end_ - start_) * 2, used + n + 256);
        // A streamed text needs no more than its limit, in one step.
        if (drains)
            capacity = std::max(limit_, used + n + 256);
        char* grown = static_cast<char*>(std::realloc(start_, capacity));
        if (!grown)
            throw std::bad_alloc();
        start_ = grown;
        p_ = start_ + used;
        end_ = start_ + capacity;
    }

    const JsonWriter::Sink* sink_;
    const JsonWriter::PieceSink* pieces_;
    size_t piece_;
    size_t run_;
    size_t drainAt_ = SIZE_MAX; // pending bytes from which they are handed on
    size_t limit_;
    char* start_;
    char* p_;
    char* end_;
};

constexpr unsigned kRightMargin = 74;

struct EscapeTable
{
    bool needs[256] = {};
    constexpr EscapeTable()
    {
        for (int c = 0; c < 256; ++c)
            needs[c] = c < 0x20 || c == '"' || c == '\\' || c > 0x7F;
    }
};
constexpr EscapeTable kEscape;

inline bool NeedsEscape(char c) { return kEscape.needs[static_cast<unsigned char>(c)]; }

const char kHexDigits[] = "0123456789abcdef";

void PutHex16(Output& out, unsigned value)
{
    char* p = out.Room(6);
    p[0] = '\\';
    p[1] = 'u';
    p[2] = kHexDigits[(value >> 12) & 0xF];
    p[3] = kHexDigits[(value >> 8) & 0xF];
    p[4] = kHexDigits[(value >> 4) & 0xF];
    p[5] = kHexDigits[value & 0xF];
    out.Done(p + 6);
}

// One code point from UTF-8 as the library reads it: lead bytes decide the
// length, continuation bytes are not checked, short, overlong and surrogate
// forms give U+FFFD. Moves s to the last byte used.
unsigned DecodeUtf8(const char*& s, const char* end)
{
    constexpr unsigned kReplacement = 0xFFFD;
    const unsigned first = static_cast<unsigned char>(*s);
    if (first < 0x80)
        return first;
    if (first < 0xE0) {
        if (end - s < 2)
            return kReplacement;
        const unsigned cp = ((first & 0x1F) << 6) | (static_cast<unsigned>(s[1]) & 0x3F);
        s += 1;
        return cp < 0x80 ? kReplacement : cp;
    }
    if (first < 0xF0) {
        if (end - s < 3)
            return kReplacement;
        const unsigned cp = ((first & 0x0F) << 12) | ((static_cast<unsigned>(s[1]) & 0x3F) << 6) |
                            (static_cast<unsigned>(s[2]) & 0x3F);
        s += 2;
        if (cp >= 0xD800 && cp <= 0xDFFF)
            return kReplacement;
        return cp < 0x800 ? kReplacement : cp;
    }
    if (first < 0xF8) {
        if (end - s < 4)
            return kReplacement;
        const unsigned cp = ((first & 0x07) << 18) | ((static_cast<unsigned>(s[1]) & 0x3F) << 12) |
                            ((static_cast<unsigned>(s[2]) & 0x3F) << 6) | (static_cast<unsigned>(s[3]) & 0x3F);
        s += 3;
        return cp < 0x10000 ? kReplacement : cp;
    }
    return kReplacement;
}

void PutEscapedChar(Output& out, const char*& c, const char* end, bool emitUtf8)
{
    switch (*c) {
    case '"': out.Put("\\\"", 2); return;
    case '\\': out.Put("\\\\", 2); return;
    case '\b': out.Put("\\b", 2); return;
    case '\f': out.Put("\\f", 2); return;
    case '\n': out.Put("\\n", 2); return;
    case '\r': out.Put("\\r", 2); return;
    case '\t': out.Put("\\t", 2); return;
    default: break;
    }
    if (emitUtf8) {
        const unsigned byte = static_cast<unsigned char>(*c);
        if (byte < 0x20)
            PutHex16(out, byte);
        else
            out.Put(*c);
        return;
    }
    unsigned cp = DecodeUtf8(c, end);
    if (cp < 0x20) {
        PutHex16(out, cp);
    } else if (cp < 0x80) {
        out.Put(static_cast<char>(cp));
    } else if (cp < 0x10000) {
        PutHex16(out, cp);
    } else {
        cp -= 0x10000;
        PutHex16(out, 0xD800 + ((cp >> 10) & 0x3FF));
        PutHex16(out, 0xDC00 + (cp & 0x3FF));
    }
}

constexpr uint64_t kOnes = 0x0101010101010101ull;

// High bit set in a byte of w that is below 0x20, a quote, a backslash or
// itself above 0x7F (and maybe in bytes above such a one).
inline uint64_t EscapeHits(uint64_t w)
{
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const uint64_t quote = w ^ (kOnes * '"');
    const uint64_t slash = w ^ (kOnes * '\\');
    return ((w - kOnes * 0x20) | (quote - kOnes) | (slash - kOnes) | w) & kHigh;
}

// The bytes of [c, end), fewer than eight, in one word: some of them twice,
// the rest of the word plain spaces. Reads nothing outside the range.
inline uint64_t LoadShort(const char* c, size_t n)
{
    if (n >= 4)
        return Load4(c) | (static_cast<uint64_t>(Load4(c + n - 4)) << 32);
    const uint64_t spaces = (kOnes * ' ') & ~0xFFFFFFull;
    return spaces | static_cast<unsigned char>(c[0]) | (static_cast<uint64_t>(static_cast<unsigned char>(c[n / 2])) << 8) |
           (static_cast<uint64_t>(static_cast<unsigned char>(c[n - 1])) << 16);
}

#if defined(__SSE2__)
// The bytes among 16 that need an escape, one bit each: below 0x20 or above
// 0x7F (both below 0x20 as signed bytes), a quote, a backslash.
inline unsigned EscapeMask(__m128i x)
{
    const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\')));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(special, _mm_cmplt_epi8(x, _mm_set1_epi8(0x20)))));
}
#endif

// The first byte from c on that needs an escape, sixteen or eight bytes at
// a time.
inline __attribute__((always_inline)) const char* SkipPlain(const char* c, const char* end)
{
#if defined(__SSE2__)
    if (end - c >= 16) {
        for (; end - c >= 16; c += 16)
            if (const unsigned hits = EscapeMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c))))
                return c + __builtin_ctz(hits);
        if (c == end)
            return end;
        // The last 16 bytes, of which those before c were checked already.
        const unsigned hits = EscapeMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16))) >> (16 - (end - c));
        return hits ? c + __builtin_ctz(hits) : end;
    }
#endif
    while (end - c >= 8) {
        if (EscapeHits(Load8(c)))
            goto bytes;
        c += 8;
    }
    if (c == end || !EscapeHits(LoadShort(c, static_cast<size_t>(end - c))))
        return end;
bytes:
    while (c != end && !NeedsEscape(*c))
        ++c;
    return c;
}


// Texts up to this length are checked as they are copied into room taken
// for them; longer ones are checked first.
constexpr size_t kLongText = 65536;

// Copies n bytes that need no escape to to, checking them as they are
// copied, in words (the last one overlapping the one before) and never
// reading or writing past either end. False, with to half written, when
// one needs an escape.
inline __attribute__((always_inline)) bool CopyPlain(char* to, const char* from, size_t n)
{
#if defined(__SSE2__)
    if (n >= 16) {
        size_t at = 0;
        for (; at + 16 <= n; at += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
            if (EscapeMask(x))
                return false;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), x);
        }
        if (at < n) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16));
            if (EscapeMask(x))
                return false;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16), x);
        }
        return true;
    }
#else
    if (n >= 16) {
        if (SkipPlain(from, from + n) != from + n)
            return false;
        std::memcpy(to, from, n);
        return true;
    }
#endif
    if (n >= 8) {
        const uint64_t head = Load8(from), tail = Load8(from + n - 8);
        if (EscapeHits(head) | EscapeHits(tail))
            return false;
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
        return true;
    }
    if (n == 0)
        return true;
    if (EscapeHits(LoadShort(from, n)))
        return false;
    Output::Copy(to, from, n);
    return true;
}

void PutQuoted(Output& out, const char* text, size_t length, bool emitUtf8)
{
    const char* end = text + length;
    const char* c = SkipPlain(text, end);
    if (c == end) {
        char* p = out.Room(length + 2);
        *p++ = '"';
        std::memcpy(p, text, length);
        p[length] = '"';
        out.Done(p + length + 1);
        return;
    }
    out.Put('"');
    out.Put(text, static_cast<size_t>(c - text));
    while (c != end) {
        PutEscapedChar(out, c, end, emitUtf8);
        ++c;
        const char* plain = c;
        c = SkipPlain(c, end);
        out.Put(plain, static_cast<size_t>(c - plain));
    }
    out.Put('"');
}

template <typename Integer> void PutInteger(Output& out, Integer value)
{
    char* p = out.Room(24);
    out.Done(std::to_chars(p, p + 24, value).ptr);
}

// The eight decimal digits of value below 10^8 as byte values 0..9, the
// first digit in the lowest byte (the order they lie in memory), made in
// registers: halves of four digits, pairs, then single digits, each step
// dividing every lane at once by a multiply and a shift.
inline uint64_t EightDigitBytes(uint32_t value)
{
    uint64_t v = (value / 10000) | (static_cast<uint64_t>(value % 10000) << 32);
    const uint64_t hundreds = ((v * 5243) >> 19) & 0x0000007F0000007Full;
    v = hundreds | ((v - hundreds * 100) << 16);
    const uint64_t tens = ((v * 103) >> 10) & 0x000F000F000F000Full;
    return tens | ((v - tens * 10) << 8);
}

inline void Store8(char* p, uint64_t w) { std::memcpy(p, &w, 8); }

#if defined(__SSE2__)
// The same for two values below 10^8 at once, first's digits in bytes 0..7
// and second's in 8..15: halves of four digits in 32-bit lanes, pairs in
// 16-bit lanes, digits in bytes.
inline __m128i SixteenDigitBytes(uint32_t first, uint32_t second)
{
    const __m128i v = _mm_set_epi64x(second, first);
    const __m128i upper = _mm_srli_epi64(_mm_mul_epu32(v, _mm_set1_epi32(static_cast<int>(0xD1B71759u))), 45);
    const __m128i lower = _mm_sub_epi32(v, _mm_mul_epu32(upper, _mm_set1_epi32(10000)));
    const __m128i halves = _mm_or_si128(upper, _mm_slli_epi64(lower, 32));
    const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(halves, _mm_set1_epi32(5243)), 3);
    const __m128i below = _mm_sub_epi16(halves, _mm_mullo_epi16(hundreds, _mm_set1_epi32(100)));
    const __m128i pairs = _mm_or_si128(hundreds, _mm_slli_epi32(below, 16));
    const __m128i tens = _mm_srli_epi16(_mm_mullo_epi16(pairs, _mm_set1_epi16(103)), 10);
    const __m128i units = _mm_sub_epi16(pairs, _mm_mullo_epi16(tens, _mm_set1_epi16(10)));
    return _mm_or_si128(tens, _mm_slli_epi16(units, 8));
}
#endif



constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// "%.17g" of a finite, non-zero |value| in [1e-6, 1e17) from exact integer
// arithmetic (value = m * 2^e, scaled by a power of ten in 128 bits), the
// last digit rounded half to even as printf does; the digits past 17 decide
// alone. The text is at most 26 characters, but up to 35 bytes are written: the
// room must have kNumberRoom. nullptr outside that range.
char* Put17Significant(char* p, double value)
{
    static constexpr uint64_t kTen[] = {1ull,
                                        10ull,
                                        100ull,
                                        1000ull,
                                        10000ull,
                                        100000ull,
                                        1000000ull,
                                        10000000ull,
                                        100000000ull,
                                        1000000000ull,
                                        10000000000ull,
                                        100000000000ull,
                                        1000000000000ull,
                                        10000000000000ull,
                                        100000000000000ull,
                                        1000000000000000ull,
                                        10000000000000000ull,
                                        100000000000000000ull,
                                        1000000000000000000ull,
                                        10000000000000000000ull};
    using U128 = unsigned __int128;
    double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-6 && magnitude < 1e17))
        return nullptr;
    uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits); // a normal number in this range
    const uint64_t m = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    const int e = static_cast<int>(bits >> 52) - 1075; // magnitude = m * 2^e exactly
    const int e2 = e + 53;                              // magnitude in [2^(e2 - 1), 2^e2)
    // k: the decimal exponent, floor(log10(2^(e2 - 1))) or one more; the
    // digit count below corrects it.
    int k = ((e2 - 1) * 78913) >> 18;
    U128 q = 0;
    bool up = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int p10 = 16 - k; // 17 digits before the point
        if (p10 < 0 || p10 > 22)
            return nullptr;
        U128 n = static_cast<U128>(m) * kTen[p10 > 19 ? 19 : p10];
        if (p10 > 19)
            n *= kTen[p10 - 19];
        U128 rest = 0, half = 0;
        if (e >= 0) {
            n <<= e;
        } else {
            const int shift = -e;
            if (shift >= 127)
                return nullptr;
            rest = n & ((U128(1) << shift) - 1);
            half = U128(1) << (shift - 1);
            n >>= shift;
        }
        if (n >= kTen[17]) {
            ++k;
            continue;
        }
        if (n < kTen[16]) {
            --k;
            continue;
        }
        q = n;
        up = e < 0 && (rest > half || (rest == half && (q & 1) != 0));
        break;
    }
    if (q == 0)
        return nullptr;
    uint64_t digits = static_cast<uint64_t>(q) + (up ? 1 : 0);
    if (digits == kTen[17]) {
        digits = kTen[16];
        ++k;
    }
    // Digit 0 alone, digits 1..16 as the bytes of two words (first digit
    // lowest); everything is stored from registers, never read back.
    const uint32_t high = static_cast<uint32_t>(digits / 100000000u);
    const char first = static_cast<char>('0' + high / 100000000u);
#if defined(__SSE2__)
    const __m128i raw = SixteenDigitBytes(high % 100000000u, static_cast<uint32_t>(digits % 100000000u));
    // The last digit kept (0..16): trailing zeros go.
    const unsigned nonZero = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(raw, _mm_setzero_si128()))) & 0xFFFF;
    const int last = nonZero ? 32 - __builtin_clz(nonZero) : 0;
    const __m128i text = _mm_add_epi8(raw, _mm_set1_epi8('0'));
    const uint64_t textLow = static_cast<uint64_t>(_mm_cvtsi128_si64(text));
    const uint64_t textHigh = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(text, 8)));
#else
    const uint64_t rawLow = EightDigitBytes(high % 100000000u);
    const uint64_t rawHigh = EightDigitBytes(static_cast<uint32_t>(digits % 100000000u));
    // The last digit kept (0..16): trailing zeros go.
    const int last = rawHigh ? 16 - __builtin_clzll(rawHigh) / 8 : rawLow ? 8 - __builtin_clzll(rawLow) / 8 : 0;
    constexpr uint64_t kZeros = kOnes * '0';
    const uint64_t textLow = rawLow + kZeros, textHigh = rawHigh + kZeros;
#endif
    if (std::signbit(value))
        *p++ = '-';
    if (k >= -4) {
        if (k < 0) {
            std::memcpy(p, "0.000000", 8);
            p += 1 - k;
            *p = first;
            Store8(p + 1, textLow);
            Store8(p + 9, textHigh);
            return p + last + 1;
        }
        // Digits 0..16, then again from digit k + 1 on, one place further
        // on, with the point between: at most 34 bytes are written.
        *p = first;
        Store8(p + 1, textLow);
        Store8(p + 9, textHigh);
        if (last <= k)
            return p + k + 1;
        const U128 tail = (static_cast<U128>(textHigh) << 64 | textLow) >> (8 * k);
        Store8(p + k + 2, static_cast<uint64_t>(tail));
        Store8(p + k + 10, static_cast<uint64_t>(tail >> 64));
        p[k + 1] = '.';
        return p + last + 2;
    }
    *p++ = first;
    if (last > 0) {
        *p++ = '.';
        Store8(p, textLow);
        Store8(p + 8, textHigh);
        p += last;
    }
    *p++ = 'e';
    *p++ = '-';
    *p++ = '0';
    *p++ = static_cast<char>('0' - k);
    return p;
}

// Room a number's text may need.
constexpr size_t kNumberRoom = 40;

const std::string_view kNonFinite[2][3] = {{"NaN", "-Infinity", "Infinity"}, {"null", "-1e+9999", "1e+9999"}};

// The text of value with significant digits (not decimal places) at p, in
// at most kNumberRoom bytes; the end of the text.
char* SignificantText(char* p, double value, const JsonWriter::Settings& s)
{
    if (!std::isfinite(value)) {
        const int kind = std::isnan(value) ? 0 : value < 0 ? 1 : 2;
        const std::string_view text = kNonFinite[s.useSpecialFloats ? 0 : 1][kind];
        std::memcpy(p, text.data(), text.size());
        return p + text.size();
    }
    const int precision = static_cast<int>(s.precision);
    // An integral value with no more digits than the precision is its
    // integer text; the common case of counts and whole lengths.
    const int digits = precision < 1 ? 1 : precision > 15 ? 15 : precision;
    // From 2^52 on every double is an integer.
    const bool integral =
        std::fabs(value) >= 4503599627370496.0 || static_cast<double>(static_cast<int64_t>(value)) == value;
    if (integral && std::fabs(value) < kPowersOfTen[digits]) {
        if (value == 0) {
            const bool negative = std::signbit(value);
            std::memcpy(p, negative ? "-0.0" : "0.0", negative ? 4 : 3);
            return p + (negative ? 4 : 3);
        }
        char* e = std::to_chars(p, p + 24, static_cast<int64_t>(value)).ptr;
        e[0] = '.';
        e[1] = '0';
        return e + 2;
    }
    char* e = precision == 17 ? Put17Significant(p, value) : nullptr;
    if (!e)
        e = std::to_chars(p, p + kNumberRoom, value, std::chars_format::general, precision).ptr;
    // With 17 digits only an integral value comes out without a point or
    // exponent (the fraction of any other is above the rounding step).
    if ((integral || precision < 17) && !std::memchr(p, '.', static_cast<size_t>(e - p)) &&
        !std::memchr(p, 'e', static_cast<size_t>(e - p))) {
        e[0] = '.';
        e[1] = '0';
        e += 2;
    }
    return e;
}

// "%.*g" (or "%.*f") of value, then ".0" when the text would read back as an
// integer, then (decimal places) the trailing zeros dropped.
void PutDouble(Output& out, double value, const JsonWriter::Settings& s)
{
    if (!s.decimalPlaces || !std::isfinite(value)) {
        char* p = out.Room(kNumberRoom);
        out.Done(SignificantText(p, value, s));
        return;
    }
    const int precision = static_cast<int>(s.precision);
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    std::string number(text, static_cast<size_t>(result.ptr - text));
    if (number.find('.') == std::string::npos && number.find('e') == std::string::npos)
        number += ".0";
    // Trailing zeros go, but not the last zero after the point (nor the point
    // with it when no places were asked for).
    size_t endAt = number.size();
    for (; endAt > 0; --endAt) {
        if (number[endAt - 1] != '0')
            break;
        if (endAt >= 3 && number[endAt - 2] == '.') {
            if (precision == 0)
                endAt -= 2;
            break;
        }
    }
    out.Put(number.data(), endAt);
}

bool HasAnyComment(const Json::Value& v)
{
    return MayHaveComments(v) && (v.hasComment(Json::commentBefore) || v.hasComment(Json::commentAfterOnSameLine) ||
                                  v.hasComment(Json::commentAfter));
}

// One walk over one value.
class Emitter
{
public:
    Emitter(const JsonWriter::Settings& settings, Output& out)
        : s_(settings), out_(out),
          colon_(settings.yamlCompatibility ? ": " : settings.indentation.empty() ? ":" : " : "),
          null_(settings.dropNullPlaceholders ? "" : "null"), indentation_(settings.indentation),
          compact_(indentation_.empty())
    {
    }

    void Root(const Json::Value& root)
    {
        indented_ = true;
        CommentBefore(root);
        if (!indented_)
            Indent();
        indented_ = true;
        Value(root);
        CommentAfter(root);
    }

private:
    void Value(const Json::Value& v)
    {
        const Json::ValueType type = TypeOf(v);
        if (type == Json::arrayValue)
            Array(v);
        else if (type == Json::objectValue)
            Object(v);
        else
            Scalar(v, type, out_);
    }

    // The text of a value that is not a non-empty container.
    void Scalar(const Json::Value& v, Json::ValueType type, Output& out) const
    {
        switch (type) {
        case Json::nullValue:
            out.Put(null_);
            break;
        case Json::intValue:
            PutInteger(out, static_cast<int64_t>(HolderOf(v).int_));
            break;
        case Json::uintValue:
            PutInteger(out, static_cast<uint64_t>(HolderOf(v).uint_));
            break;
        case Json::realValue:
            PutDouble(out, HolderOf(v).real_, s_);
            break;
        case Json::stringValue: {
            const char* text = nullptr;
            size_t length = 0;
            if (StringOf(v, text, length))
                PutQuoted(out, text, length, s_.emitUTF8);
            break;
        }
        case Json::booleanValue:
            out.Put(HolderOf(v).bool_ ? std::string_view("true") : std::string_view("false"));
            break;
        case Json::arrayValue:
            out.Put("[]", 2);
            break;
        case Json::objectValue:
            out.Put("{}", 2);
            break;
        }
    }

    void Object(const Json::Value& v)
    {
        const Json::Value::ObjectValues& members = MembersOf(v);
        if (members.empty()) {
            out_.Put("{}", 2);
            return;
        }
        if (compact_) {
            CompactObject(members);
            return;
        }
        WithIndent("{");
        indent_ += indentation_;
        for (auto it = members.begin();;) {
            const auto next = After(it);
            if (next != members.end())
                Prefetch(*next);
            const Json::Value& child = it->second;
            CommentBefore(child);
            if (!indented_)
                Indent();
            PutQuoted(out_, KeyText(it->first), KeyLength(it->first), s_.emitUTF8);
            indented_ = false;
            out_.Put(colon_);
            Value(child);
            it = next;
            if (it == members.end()) {
                CommentAfter(child);
                break;
            }
            out_.Put(',');
            CommentAfter(child);
            Drain();
        }
        indent_.resize(indent_.size() - indentation_.size());
        WithIndent("}");
        Drain();
    }

    // Without indentation there are no line breaks to place: most members
    // go out whole in one step.
    void CompactObject(const Json::Value::ObjectValues& members)
    {
        out_.Put('{');
        for (auto it = members.begin();;) {
            const auto next = After(it);
            const bool more = next != members.end();
            if (more)
                Prefetch(*next);
            const Json::Value& child = it->second;
            if (!PlainMember(it->first, child, more)) {
                CommentBefore(child);
                PutQuoted(out_, KeyText(it->first), KeyLength(it->first), s_.emitUTF8);
                out_.Put(colon_);
                Value(child);
                if (more)
                    out_.Put(',');
                CommentAfter(child);
            }
            if (!more)
                break;
            it = next;
            Drain();
        }
        out_.Put('}');
        indented_ = false;
        Drain();
    }

    // A member without comments whose name and scalar value need no escape,
    // with its comma, in one piece of room: most members of an answer.
    // Inlined into the member loop: a call per member cost about a tenth of
    // an answer's instructions (saving and restoring registers).
    __attribute__((always_inline)) bool PlainMember(const Key& key, const Json::Value& child, bool more)
    {
        if (s_.comments && MayHaveComments(child))
            return false;
        const char* name = KeyText(key);
        const size_t nameLength = KeyLength(key);
        const Json::ValueType type = TypeOf(child);
        const char* text = nullptr;
        size_t length = 0;
        size_t room = kNumberRoom;
        switch (type) {
        case Json::stringValue:
            // A long text is checked before room is taken for it.
            if (!StringOf(child, text, length) || length > kLongText)
                return false;
            room = length + 2;
            break;
        case Json::realValue:
            if (s_.decimalPlaces)
                return false;
            break;
        case Json::arrayValue:
        case Json::objectValue: return false;
        default: break;
        }
        char* p = out_.Room(nameLength + colon_.size() + room + 3);
        *p++ = '"';
        // The room is taken only once all is written: a name or text that
        // needs an escape leaves nothing behind.
        if (!CopyPlain(p, name, nameLength))
            return false;
        p += nameLength;
        *p++ = '"';
        if (colon_.size() == 1) {
            *p++ = ':';
        } else {
            Output::Copy(p, colon_.data(), colon_.size());
            p += colon_.size();
        }
        switch (type) {
        case Json::stringValue:
            *p++ = '"';
            if (!CopyPlain(p, text, length))
                return false;
            p += length;
            *p++ = '"';
            break;
        case Json::realValue: p = SignificantText(p, HolderOf(child).real_, s_); break;
        case Json::intValue: p = std::to_chars(p, p + 24, static_cast<int64_t>(HolderOf(child).int_)).ptr; break;
        case Json::uintValue: p = std::to_chars(p, p + 24, static_cast<uint64_t>(HolderOf(child).uint_)).ptr; break;
        case Json::booleanValue:
            std::memcpy(p, HolderOf(child).bool_ ? "true" : "false", HolderOf(child).bool_ ? 4 : 5);
            p += HolderOf(child).bool_ ? 4 : 5;
            break;
        default:
            Output::Copy(p, null_.data(), null_.size());
            p += null_.size();
            break;
        }
        if (more)
            *p++ = ',';
        out_.Done(p);
        indented_ = false;
        return true;
    }

    void Array(const Json::Value& v)
    {
        const Json::Value::ObjectValues& elements = MembersOf(v);
        // The size is the last index plus one: a sparse array reads as null
        // where no element is stored.
        const Json::ArrayIndex size = elements.empty() ? 0 : KeyIndex(elements.rbegin()->first) + 1;
        if (size == 0) {
            out_.Put("[]", 2);
            return;
        }
        // With no indentation both layouts give the same bytes.
        std::vector<std::string> children;
        const bool multiLine = s_.comments || indentation_.empty() || MultiLine(v, children);
        if (!multiLine) {
            out_.Put("[ ", 2);
            for (Json::ArrayIndex i = 0; i < size; ++i) {
                if (i > 0)
                    out_.Put(", ", 2);
                out_.Put(children[i]);
            }
            out_.Put(" ]", 2);
            return;
        }
        WithIndent("[");
        indent_ += indentation_;
        const bool haveTexts = !children.empty();
        auto it = elements.begin();
        uintptr_t prefetched = 0;
        for (Json::ArrayIndex index = 0;;) {
            const Json::Value* child;
            if (it != elements.end() && KeyIndex(it->first) == index) {
                child = &it->second;
                it = After(it);
                if (it != elements.end()) {
                    Prefetch(*it);
                    PrefetchFollowing(child, prefetched);
                }
            } else {
                // Only a sparse array has holes: no call per element for them.
                child = &Json::Value::nullSingleton();
            }
            CommentBefore(*child);
            if (haveTexts) {
                WithIndent(children[index]);
            } else {
                if (!indented_)
                    Indent();
                indented_ = true;
                Value(*child);
                indented_ = false;
            }
            if (++index == size) {
                CommentAfter(*child);
                break;
            }
            out_.Put(',');
            CommentAfter(*child);
            Drain();
        }
        indent_.resize(indent_.size() - indentation_.size());
        WithIndent("]");
        Drain();
    }

    // Without comments an indented array of short values stays on one line;
    // children gets their texts when it was worth making them.
    bool MultiLine(const Json::Value& v, std::vector<std::string>& children) const
    {
        const Json::ArrayIndex size = v.size();
        if (size * 3 >= kRightMargin)
            return true;
        for (Json::ArrayIndex i = 0; i < size; ++i) {
            const Json::Value& child = v[i];
            if ((child.isArray() || child.isObject()) && !child.empty())
                return true;
        }
        bool multiLine = false;
        children.reserve(size);
        Json::ArrayIndex lineLength = 4 + (size - 1) * 2;
        for (Json::ArrayIndex i = 0; i < size; ++i) {
            const Json::Value& child = v[i];
            if (HasAnyComment(child))
                multiLine = true;
            Output out(64);
            Scalar(child, TypeOf(child), out);
            lineLength += static_cast<Json::ArrayIndex>(out.Size());
            children.emplace_back(out.Text());
        }
        return multiLine || lineLength >= kRightMargin;
    }

    void Indent()
    {
        if (!indentation_.empty()) {
            out_.Put('\n');
            out_.Put(indent_);
        }
    }

    void WithIndent(std::string_view text)
    {
        if (!indented_)
            Indent();
        out_.Put(text);
        indented_ = false;
    }

    void CommentBefore(const Json::Value& v)
    {
        if (!s_.comments || !MayHaveComments(v) || !v.hasComment(Json::commentBefore))
            return;
        if (!indented_)
            Indent();
        const std::string comment = v.getComment(Json::commentBefore);
        for (size_t i = 0; i < comment.size(); ++i) {
            out_.Put(comment[i]);
            if (comment[i] == '\n' && i + 1 < comment.size() && comment[i + 1] == '/')
                out_.Put(indent_);
        }
        indented_ = false;
    }

    void CommentAfter(const Json::Value& v)
    {
        if (!s_.comments || !MayHaveComments(v))
            return;
        if (v.hasComment(Json::commentAfterOnSameLine)) {
            out_.Put(' ');
            out_.Put(v.getComment(Json::commentAfterOnSameLine));
        }
        if (v.hasComment(Json::commentAfter)) {
            Indent();
            out_.Put(v.getComment(Json::commentAfter));
        }
    }

    void Drain() { out_.DrainIfFull(); }

    const JsonWriter::Settings& s_;
    Output& out_;
    std::string_view colon_;
    std::string_view null_;
    std::string_view indentation_;
    std::string indent_;
    bool indented_ = true;
    bool compact_;
};

} // namespace

JsonWriter::Settings JsonWriter::Compact()
{
    Settings settings;
    settings.indentation.clear();
    return settings;
}

JsonWriter::Settings JsonWriter::FromBuilder(const Json::StreamWriterBuilder& builder)
{
    const Json::Value& b = builder.settings_;
    Settings settings;
    settings.indentation = b["indentation"].asString();
    const std::string comments = b["commentStyle"].asString();
    if (comments == "All")
        settings.comments = true;
    else if (comments == "None")
        settings.comments = false;
    else
        throw std::runtime_error("commentStyle must be 'All' or 'None'");
    const std::string precisionType = b["precisionType"].asString();
    if (precisionType == "significant")
        settings.decimalPlaces = false;
    else if (precisionType == "decimal")
        settings.decimalPlaces = true;
    else
        throw std::runtime_error("precisionType must be 'significant' or 'decimal'");
    settings.yamlCompatibility = b["enableYAMLCompatibility"].asBool();
    settings.dropNullPlaceholders = b["dropNullPlaceholders"].asBool();
    settings.useSpecialFloats = b["useSpecialFloats"].asBool();
    settings.emitUTF8 = b["emitUTF8"].asBool();
    settings.precision = b["precision"].asUInt();
    if (settings.precision > 17)
        settings.precision = 17;
    return settings;
}

JsonWriter::JsonWriter() = default;

JsonWriter::JsonWriter(Settings settings) : settings_(std::move(settings))
{
    if (settings_.precision > 17)
        settings_.precision = 17;
}

void JsonWriter::Append(const Json::Value& value, std::string& out) const
{
    Output text(4096);
    Emitter(settings_, text).Root(value);
    out.append(text.Data(), text.Size());
}

std::string JsonWriter::Write(const Json::Value& value) const
{
    std::string out;
    Append(value, out);
    return out;
}

// A text in pieces starts small and grows once to a piece and the value that
// completes it, so that a small answer allocates and touches little.
void JsonWriter::Write(const Json::Value& value, size_t pieceSize, const Sink& sink) const
{
    const size_t limit = std::max<size_t>(pieceSize, 1) + 16384;
    Output text(std::min<size_t>(limit, 4096), &sink, nullptr, pieceSize, limit);
    try {
        Emitter(settings_, text).Root(value);
        text.Finish();
    } catch (const SinkStopped&) {
    }
}

void JsonWriter::WritePieces(const Json::Value& value, size_t pieceSize, size_t piecesPerRun,
                             const PieceSink& sink) const
{
    const size_t piece = std::max<size_t>(pieceSize, 1);
    const size_t run = piece * std::max<size_t>(piecesPerRun, 1);
    const size_t limit = run + 16384;
    Output text(std::min<size_t>(limit, 4096), nullptr, &sink, piece, limit);
    text.SetRun(run);
    try {
        Emitter(settings_, text).Root(value);
        text.Finish();
    } catch (const SinkStopped&) {
    }
}
