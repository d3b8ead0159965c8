// The one way outside XML reaches TinyXML: a buffer it cannot read past and a
// nesting limit checked before it recurses. Kept free of the rest of the
// framework (TinyXML and the standard library only), so that it also builds
// on its own for the memory checker.
#include "Foundation/KVXMLUtils.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace KVXMLUtils {
namespace {

// TinyXML's own lexical rules (white space, names, strings), so that the
// nesting is measured on exactly the tokens TinyXML will see.
class Lexer : public TiXmlBase
{
public:
    using TiXmlBase::IsAlpha;
    using TiXmlBase::ReadName;
    using TiXmlBase::SkipWhiteSpace;
    using TiXmlBase::StringEqual;
};

enum class NodeKind
{
    None,
    Declaration,
    Comment,
    CData,
    Unknown,
    Element
};

// As TinyXML's node identification.
NodeKind Identify(const char* p, TiXmlEncoding encoding)
{
    p = Lexer::SkipWhiteSpace(p, encoding);
    if (!p || !*p || *p != '<')
        return NodeKind::None;
    if (Lexer::StringEqual(p, "<?xml", true, encoding))
        return NodeKind::Declaration;
    if (Lexer::StringEqual(p, "<!--", false, encoding))
        return NodeKind::Comment;
    if (Lexer::StringEqual(p, "<![CDATA[", false, encoding))
        return NodeKind::CData;
    if (Lexer::StringEqual(p, "<!", false, encoding))
        return NodeKind::Unknown;
    if (Lexer::IsAlpha(static_cast<unsigned char>(p[1]), encoding) || p[1] == '_')
        return NodeKind::Element;
    return NodeKind::Unknown;
}

// A node without children, parsed by TinyXML itself. Null when it fails.
const char* ParseLeaf(NodeKind kind, const char* p, TiXmlEncoding encoding, std::string* declaredEncoding)
{
    switch (kind) {
    case NodeKind::Declaration: {
        TiXmlDeclaration declaration;
        p = declaration.Parse(p, nullptr, encoding);
        if (declaredEncoding)
            *declaredEncoding = declaration.Encoding();
        return p;
    }
    case NodeKind::Comment: {
        TiXmlComment comment;
        return comment.Parse(p, nullptr, encoding);
    }
    case NodeKind::CData: {
        TiXmlText text("");
        text.SetCDATA(true);
        return text.Parse(p, nullptr, encoding);
    }
    case NodeKind::Unknown: {
        TiXmlUnknown unknown;
        return unknown.Parse(p, nullptr, encoding);
    }
    default: return nullptr;
    }
}

// Walks the element structure the way TinyXML's recursive parser does, with
// a stack of open elements instead of recursion. p is the start of an
// element; the answer is the deepest nesting reached (stopping once it
// passes limit), and p moves past the element or becomes null where
// TinyXML would stop with an error.
int MeasureElement(const char*& p, TiXmlEncoding encoding, int depth, int limit)
{
    std::vector<std::string> open;
    int deepest = depth;
    enum class Step
    {
        Tag,
        Content,
        Close
    } step = Step::Tag;
    const char* withWhiteSpace = nullptr;
    while (p) {
        if (step == Step::Tag) {
            p = Lexer::SkipWhiteSpace(p, encoding);
            if (!p || !*p || *p != '<')
                return deepest;
            p = Lexer::SkipWhiteSpace(p + 1, encoding);
            std::string name;
            p = p ? Lexer::ReadName(p, &name, encoding) : nullptr;
            if (!p || !*p)
                return deepest;
            bool empty = false;
            bool content = false;
            while (p && *p) {
                p = Lexer::SkipWhiteSpace(p, encoding);
                if (!p || !*p)
                    return deepest;
                if (*p == '/') {
                    if (p[1] != '>') {
                        p = nullptr;
                        return deepest;
                    }
                    p += 2;
                    empty = true;
                    break;
                }
                if (*p == '>') {
                    ++p;
                    content = true;
                    break;
                }
                TiXmlAttribute attribute;
                p = attribute.Parse(p, nullptr, encoding);
                if (!p || !*p) {
                    p = nullptr;
                    return deepest;
                }
            }
            if (!empty && !content)
                return deepest;
            if (empty) {
                if (open.empty())
                    return deepest;
                step = Step::Content;
                withWhiteSpace = p;
                p = Lexer::SkipWhiteSpace(p, encoding);
                continue;
            }
            open.push_back("</" + name);
            const int level = depth + int(open.size());
            if (level > deepest) {
                deepest = level;
                if (deepest > limit) {
                    p = nullptr;
                    return deepest;
                }
            }
            step = Step::Content;
            withWhiteSpace = p;
            p = Lexer::SkipWhiteSpace(p, encoding);
            continue;
        }
        if (step == Step::Content) {
            if (!p || !*p) {
                p = nullptr;
                return deepest;
            }
            if (*p != '<') {
                TiXmlText text("");
                p = text.Parse(TiXmlBase::IsWhiteSpaceCondensed() ? p : withWhiteSpace, nullptr, encoding);
            } else if (Lexer::StringEqual(p, "</", false, encoding)) {
                step = Step::Close;
                continue;
            } else {
                const NodeKind kind = Identify(p, encoding);
                if (kind == NodeKind::None) {
                    p = nullptr;
                    return deepest;
                }
                if (kind == NodeKind::Element) {
                    step = Step::Tag;
                    continue;
                }
                p = ParseLeaf(kind, p, encoding, nullptr);
            }
            withWhiteSpace = p;
            p = p ? Lexer::SkipWhiteSpace(p, encoding) : nullptr;
            continue;
        }
        // Close: the end tag of the innermost open element.
        const std::string& endTag = open.back();
        if (!Lexer::StringEqual(p, endTag.c_str(), false, encoding)) {
            p = nullptr;
            return deepest;
        }
        p = Lexer::SkipWhiteSpace(p + endTag.size(), encoding);
        if (!p || *p != '>') {
            p = nullptr;
            return deepest;
        }
        ++p;
        open.pop_back();
        if (open.empty())
            return deepest;
        step = Step::Content;
        withWhiteSpace = p;
        p = Lexer::SkipWhiteSpace(p, encoding);
    }
    return deepest;
}

// As TinyXML's document parse, on a NUL-terminated buffer.
int MeasureBuffer(const char* p, TiXmlEncoding encoding, int limit)
{
    if (!p || !*p)
        return 0;
    if (encoding == TIXML_ENCODING_UNKNOWN) {
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        if (u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
            encoding = TIXML_ENCODING_UTF8;
    }
    int deepest = 0;
    p = Lexer::SkipWhiteSpace(p, encoding);
    while (p && *p) {
        const NodeKind kind = Identify(p, encoding);
        if (kind == NodeKind::None)
            break;
        std::string declared;
        if (kind == NodeKind::Element) {
            const int depth = MeasureElement(p, encoding, 0, limit);
            if (depth > deepest)
                deepest = depth;
            if (deepest > limit)
                return deepest;
        } else {
            p = ParseLeaf(kind, p, encoding, &declared);
        }
        if (encoding == TIXML_ENCODING_UNKNOWN && kind == NodeKind::Declaration) {
            const char* e = declared.c_str();
            encoding = (!*e || Lexer::StringEqual(e, "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
                        Lexer::StringEqual(e, "UTF8", true, TIXML_ENCODING_UNKNOWN))
                           ? TIXML_ENCODING_UTF8
                           : TIXML_ENCODING_LEGACY;
        }
        p = p ? Lexer::SkipWhiteSpace(p, encoding) : nullptr;
    }
    return deepest;
}

} // namespace

std::string MakeParseBuffer(const char* data, size_t size)
{
    if (!data)
        size = 0;
    // TinyXML ends at the first zero byte, but a UTF-8 lead byte makes it step
    // over the bytes after it, zeros included: nothing follows the first zero.
    if (const void* zero = size ? std::memchr(data, '\0', size) : nullptr)
        size = size_t(static_cast<const char*>(zero) - data);
    // A lead byte among the last three whose sequence runs past the end.
    size_t keep = size;
    for (size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(data[size - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        if (c >= 0xC0) {
            const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            if (length > back)
                keep = size - back;
        }
        break;
    }
    constexpr size_t kSpareZeros = 8;
    std::string buffer(data ? data : "", keep);
    buffer.append(kSpareZeros, '\0');
    return buffer;
}

int MeasureNestingDepth(const char* data, size_t size, int limit, TiXmlEncoding encoding)
{
    const std::string buffer = MakeParseBuffer(data, size);
    return MeasureBuffer(buffer.c_str(), encoding, limit);
}

bool ParseDocument(TiXmlDocument& document, const char* data, size_t size, TiXmlEncoding encoding, bool* complete)
{
    const std::string buffer = MakeParseBuffer(data, size);
    document.Clear();
    document.ClearError();
    if (complete)
        *complete = false;
    // Each level opens with a '<' of its own: a text with no more of them
    // than the limit cannot pass it, and needs no measuring.
    const bool couldPass = std::count(buffer.begin(), buffer.end(), '<') > kMaxNestingDepth;
    if (couldPass && MeasureBuffer(buffer.c_str(), encoding, kMaxNestingDepth) > kMaxNestingDepth) {
        document.SetError(TiXmlBase::TIXML_ERROR_PARSING_ELEMENT, nullptr, nullptr, encoding);
        return false;
    }
    const char* end = document.Parse(buffer.c_str(), nullptr, encoding);
    if (complete)
        *complete = !document.Error() && !(end && *end);
    return !document.Error();
}

bool IsRefusedForNesting(const TiXmlDocument& document)
{
    // TinyXML's own errors carry a position; the refusal has none.
    return document.Error() && document.ErrorId() == TiXmlBase::TIXML_ERROR_PARSING_ELEMENT && document.ErrorRow() == 0;
}

bool ParseDocument(TiXmlDocument& document, const std::string& text, TiXmlEncoding encoding)
{
    return ParseDocument(document, text.data(), text.size(), encoding);
}

} // namespace KVXMLUtils
