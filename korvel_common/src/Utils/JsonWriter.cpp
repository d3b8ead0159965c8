#include "Utils/JsonWriter.h"

#include <json/writer.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

// The layout rules below (when a line break and indentation are written, when
// an array stays on one line, where comments go) are those of the JSON
// library's stream writer, state for state, so that both give the same bytes.

namespace {

constexpr unsigned kRightMargin = 74;

// Thrown out of the walk when the sink wants no more.
struct SinkStopped
{
};

inline bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c > 0x7F; }

const char kHexDigits[] = "0123456789abcdef";

void AppendHex16(std::string& out, unsigned value)
{
    char text[6] = {'\\', 'u', kHexDigits[(value >> 12) & 0xF], kHexDigits[(value >> 8) & 0xF],
                    kHexDigits[(value >> 4) & 0xF], kHexDigits[value & 0xF]};
    out.append(text, sizeof text);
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

void AppendQuoted(std::string& out, const char* text, size_t length, bool emitUtf8)
{
    const char* end = text + length;
    const char* run = text;
    while (run != end && !NeedsEscape(static_cast<unsigned char>(*run)))
        ++run;
    out += '"';
    out.append(text, static_cast<size_t>(run - text));
    for (const char* c = run; c != end; ++c) {
        // Plain ASCII goes in runs.
        const char* plain = c;
        while (plain != end && !NeedsEscape(static_cast<unsigned char>(*plain)))
            ++plain;
        if (plain != c) {
            out.append(c, static_cast<size_t>(plain - c));
            c = plain;
            if (c == end)
                break;
        }
        switch (*c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (emitUtf8) {
                const unsigned byte = static_cast<unsigned char>(*c);
                if (byte < 0x20)
                    AppendHex16(out, byte);
                else
                    out += *c;
            } else {
                unsigned cp = DecodeUtf8(c, end);
                if (cp < 0x20) {
                    AppendHex16(out, cp);
                } else if (cp < 0x80) {
                    out += static_cast<char>(cp);
                } else if (cp < 0x10000) {
                    AppendHex16(out, cp);
                } else {
                    cp -= 0x10000;
                    AppendHex16(out, 0xD800 + ((cp >> 10) & 0x3FF));
                    AppendHex16(out, 0xDC00 + (cp & 0x3FF));
                }
            }
            break;
        }
    }
    out += '"';
}

template <typename Integer> void AppendInteger(std::string& out, Integer value)
{
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, static_cast<size_t>(result.ptr - text));
}

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// "%.*g" (or "%.*f") of value, then ".0" when the text would read back as an
// integer, then (decimal places) the trailing zeros dropped.
void AppendDouble(std::string& out, double value, const JsonWriter::Settings& s)
{
    if (!std::isfinite(value)) {
        const int kind = std::isnan(value) ? 0 : value < 0 ? 1 : 2;
        static const char* const texts[2][3] = {{"NaN", "-Infinity", "Infinity"}, {"null", "-1e+9999", "1e+9999"}};
        out += texts[s.useSpecialFloats ? 0 : 1][kind];
        return;
    }
    const int precision = static_cast<int>(s.precision);
    if (!s.decimalPlaces) {
        // An integral value with no more digits than the precision is its
        // integer text; the common case of counts and whole lengths.
        const int digits = precision < 1 ? 1 : precision > 15 ? 15 : precision;
        if (std::fabs(value) < kPowersOfTen[digits] && value == std::trunc(value)) {
            if (value == 0)
                out += std::signbit(value) ? "-0.0" : "0.0";
            else {
                AppendInteger(out, static_cast<int64_t>(value));
                out += ".0";
            }
            return;
        }
        char text[64];
        const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
        const size_t n = static_cast<size_t>(result.ptr - text);
        out.append(text, n);
        if (!std::memchr(text, '.', n) && !std::memchr(text, 'e', n))
            out += ".0";
        return;
    }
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
    out.append(number, 0, endAt);
}

bool HasAnyComment(const Json::Value& v)
{
    return v.hasComment(Json::commentBefore) || v.hasComment(Json::commentAfterOnSameLine) ||
           v.hasComment(Json::commentAfter);
}

// One walk over one value.
class Emitter
{
public:
    Emitter(const JsonWriter::Settings& settings, std::string& out, size_t pieceSize, const JsonWriter::Sink* sink)
        : s_(settings), out_(out), piece_(pieceSize), sink_(sink),
          colon_(settings.yamlCompatibility ? ": " : settings.indentation.empty() ? ":" : " : "),
          null_(settings.dropNullPlaceholders ? "" : "null")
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
        switch (v.type()) {
        case Json::arrayValue:
            Array(v);
            break;
        case Json::objectValue:
            Object(v);
            break;
        default:
            Scalar(v, out_);
            break;
        }
    }

    // The text of a value that is not a non-empty container.
    void Scalar(const Json::Value& v, std::string& out) const
    {
        switch (v.type()) {
        case Json::nullValue:
            out += null_;
            break;
        case Json::intValue:
            AppendInteger(out, v.asLargestInt());
            break;
        case Json::uintValue:
            AppendInteger(out, v.asLargestUInt());
            break;
        case Json::realValue:
            AppendDouble(out, v.asDouble(), s_);
            break;
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            if (v.getString(&begin, &end) && begin)
                AppendQuoted(out, begin, static_cast<size_t>(end - begin), s_.emitUTF8);
            break;
        }
        case Json::booleanValue:
            out += v.asBool() ? "true" : "false";
            break;
        case Json::arrayValue:
            out += "[]";
            break;
        case Json::objectValue:
            out += "{}";
            break;
        }
    }

    void Object(const Json::Value& v)
    {
        if (v.size() == 0) {
            out_ += "{}";
            return;
        }
        WithIndent("{");
        indent_ += s_.indentation;
        const Json::Value::const_iterator end = v.end();
        for (Json::Value::const_iterator it = v.begin();;) {
            const Json::Value& child = *it;
            CommentBefore(child);
            if (!indented_)
                Indent();
            const char* nameEnd = nullptr;
            const char* name = it.memberName(&nameEnd);
            AppendQuoted(out_, name, static_cast<size_t>(nameEnd - name), s_.emitUTF8);
            indented_ = false;
            out_ += colon_;
            Value(child);
            if (++it == end) {
                CommentAfter(child);
                break;
            }
            out_ += ',';
            CommentAfter(child);
            Drain();
        }
        indent_.resize(indent_.size() - s_.indentation.size());
        WithIndent("}");
        Drain();
    }

    void Array(const Json::Value& v)
    {
        const Json::ArrayIndex size = v.size();
        if (size == 0) {
            out_ += "[]";
            return;
        }
        // With no indentation both layouts give the same bytes.
        std::vector<std::string> children;
        const bool multiLine = s_.comments || s_.indentation.empty() || MultiLine(v, children);
        if (!multiLine) {
            out_ += "[ ";
            for (Json::ArrayIndex i = 0; i < size; ++i) {
                if (i > 0)
                    out_ += ", ";
                out_ += children[i];
            }
            out_ += " ]";
            return;
        }
        WithIndent("[");
        indent_ += s_.indentation;
        const bool haveTexts = !children.empty();
        // A sparse array reads as null where no element is stored.
        Json::Value::const_iterator it = v.begin();
        const Json::Value::const_iterator end = v.end();
        for (Json::ArrayIndex index = 0;;) {
            const Json::Value* child = &Json::Value::nullSingleton();
            if (it != end && it.index() == index) {
                child = &*it;
                ++it;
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
            out_ += ',';
            CommentAfter(*child);
            Drain();
        }
        indent_.resize(indent_.size() - s_.indentation.size());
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
            children.emplace_back();
            Scalar(child, children.back());
            lineLength += static_cast<Json::ArrayIndex>(children.back().size());
        }
        return multiLine || lineLength >= kRightMargin;
    }

    void Indent()
    {
        if (!s_.indentation.empty()) {
            out_ += '\n';
            out_ += indent_;
        }
    }

    void WithIndent(const std::string& text)
    {
        if (!indented_)
            Indent();
        out_ += text;
        indented_ = false;
    }

    void WithIndent(const char* text)
    {
        if (!indented_)
            Indent();
        out_ += text;
        indented_ = false;
    }

    void CommentBefore(const Json::Value& v)
    {
        if (!s_.comments || !v.hasComment(Json::commentBefore))
            return;
        if (!indented_)
            Indent();
        const std::string comment = v.getComment(Json::commentBefore);
        for (size_t i = 0; i < comment.size(); ++i) {
            out_ += comment[i];
            if (comment[i] == '\n' && i + 1 < comment.size() && comment[i + 1] == '/')
                out_ += indent_;
        }
        indented_ = false;
    }

    void CommentAfter(const Json::Value& v)
    {
        if (!s_.comments)
            return;
        if (v.hasComment(Json::commentAfterOnSameLine)) {
            out_ += ' ';
            out_ += v.getComment(Json::commentAfterOnSameLine);
        }
        if (v.hasComment(Json::commentAfter)) {
            Indent();
            out_ += v.getComment(Json::commentAfter);
        }
    }

    void Drain()
    {
        if (sink_ && out_.size() >= piece_) {
            if (!(*sink_)(out_.data(), out_.size()))
                throw SinkStopped();
            out_.clear();
        }
    }

    const JsonWriter::Settings& s_;
    std::string& out_;
    size_t piece_;
    const JsonWriter::Sink* sink_;
    const char* colon_;
    const char* null_;
    std::string indent_;
    bool indented_ = true;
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
    Emitter(settings_, out, 0, nullptr).Root(value);
}

std::string JsonWriter::Write(const Json::Value& value) const
{
    std::string out;
    out.reserve(256);
    Append(value, out);
    return out;
}

void JsonWriter::Write(const Json::Value& value, size_t pieceSize, const Sink& sink) const
{
    std::string out;
    out.reserve(pieceSize + 4096);
    try {
        Emitter(settings_, out, pieceSize, &sink).Root(value);
    } catch (const SinkStopped&) {
        return;
    }
    if (!out.empty())
        sink(out.data(), out.size());
}
