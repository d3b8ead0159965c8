#include "Catalogue/CXMLParser.h"

#include "Foundation/CKVLogger.h"
#include "Utils/CUtils.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <algorithm>

namespace {

bool NamesEqual(const char* a, const std::string& b, bool ignoreCase)
{
    if (a == nullptr)
        return false;
    if (ignoreCase)
        return CUtils::StringsEqualsCaseInsensitive(a, b.c_str());
    return std::strlen(a) == b.size() && std::memcmp(a, b.data(), b.size()) == 0;
}

bool IsElementNamed(const TiXmlNode* node, const std::string& name)
{
    return node->Type() == TiXmlNode::TINYXML_ELEMENT && NamesEqual(node->Value(), name, false);
}

// Position of the first occurrence of needle at or after from, or size.
size_t FindText(const char* data, size_t size, size_t from, const char* needle)
{
    const size_t n = std::strlen(needle);
    for (size_t i = from; i + n <= size; ++i) {
        if (data[i] == needle[0] && std::memcmp(data + i, needle, n) == 0)
            return i;
    }
    return size;
}

} // namespace

CXMLParser::~CXMLParser()
{
    delete document_;
}

int CXMLParser::MeasureNestingDepth(const char* data, size_t size, int limit)
{
    int depth = 0;
    int deepest = 0;
    size_t i = 0;
    while (i < size) {
        const void* lt = std::memchr(data + i, '<', size - i);
        if (lt == nullptr)
            break;
        i = size_t(static_cast<const char*>(lt) - data) + 1;
        if (i >= size)
            break;
        const char c = data[i];
        if (c == '?') {
            i = FindText(data, size, i, "?>") + 2;
        } else if (c == '!') {
            if (size - i >= 3 && std::memcmp(data + i, "!--", 3) == 0) {
                i = FindText(data, size, i + 3, "-->") + 3;
            } else if (size - i >= 8 && std::memcmp(data + i, "![CDATA[", 8) == 0) {
                i = FindText(data, size, i + 8, "]]>") + 3;
            } else {
                // A declaration, possibly with an internal subset in brackets.
                int brackets = 0;
                for (; i < size; ++i) {
                    if (data[i] == '[')
                        ++brackets;
                    else if (data[i] == ']' && brackets > 0)
                        --brackets;
                    else if (data[i] == '>' && brackets == 0)
                        break;
                }
                ++i;
            }
        } else if (c == '/') {
            if (depth > 0)
                --depth;
            const void* gt = std::memchr(data + i, '>', size - i);
            i = gt == nullptr ? size : size_t(static_cast<const char*>(gt) - data) + 1;
        } else {
            char quote = 0;
            char previous = 0;
            for (; i < size; ++i) {
                const char ch = data[i];
                if (quote != 0) {
                    if (ch == quote)
                        quote = 0;
                } else if (ch == '"' || ch == '\'') {
                    quote = ch;
                } else if (ch == '>') {
                    break;
                }
                if (quote == 0 && ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n')
                    previous = ch;
            }
            const bool empty = i < size && previous == '/';
            ++i;
            if (!empty) {
                ++depth;
                if (depth > deepest) {
                    deepest = depth;
                    if (deepest > limit)
                        return deepest;
                }
            }
        }
    }
    return deepest;
}

TiXmlDocument* CXMLParser::Parse(const std::wstring& path)
{
    delete document_;
    document_ = nullptr;
    const std::string narrow = CUtils::WstringToStringUserCP(path);
    document_ = new TiXmlDocument(narrow.c_str());

    std::ifstream in(narrow, std::ios::binary | std::ios::ate);
    if (in) {
        std::string bytes(size_t(std::max<std::streamoff>(0, in.tellg())), '\0');
        in.seekg(0);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        bytes.resize(size_t(std::max<std::streamsize>(0, in.gcount())));
        const int depth = MeasureNestingDepth(bytes.data(), bytes.size(), kMaxNestingDepth);
        if (depth > kMaxNestingDepth) {
            CKVLogger::Log(true, __FILE__, __LINE__, __func__,
                           TFormatPackage("CXMLParser::Parse refused file: \"{0}\", elements nested deeper than {1}",
                                          narrow, kMaxNestingDepth));
            return nullptr;
        }
    }

    if (document_->LoadFile(TIXML_DEFAULT_ENCODING))
        return document_;
    CKVLogger::Log(false, __FILE__, __LINE__, __func__, TFormatPackage("Failed to load file \"{0}\"\n", narrow));
    CKVLogger::Log(true, __FILE__, __LINE__, __func__,
                   TFormatPackage("CXMLParser::Parse failed to load file: \"{0}\", err: {1}, msg: {2}", narrow,
                                  document_->ErrorId(), std::string(document_->ErrorDesc())));
    return nullptr;
}

TiXmlNode* CXMLParser::FindChildByTagName(TiXmlNode& node, const std::string& name, bool ignoreCase)
{
    for (TiXmlNode* child = node.FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (NamesEqual(child->Value(), name, ignoreCase))
            return child;
    }
    return nullptr;
}

TiXmlElement* CXMLParser::FindFirstSiblingByTagName(TiXmlNode* node, std::string name)
{
    if (node == nullptr || node->Parent() == nullptr)
        return nullptr;
    for (TiXmlNode* child = node->Parent()->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (child != node && IsElementNamed(child, name))
            return child->ToElement();
    }
    return nullptr;
}

int CXMLParser::FindNodesByTagName(TiXmlNode* node, std::string name, std::vector<TiXmlNode*>& list)
{
    // Pre-order without recursion: down to the first child, else to the next
    // sibling of the nearest ancestor below the start that has one.
    TiXmlNode* current = node;
    while (current != nullptr) {
        if (IsElementNamed(current, name))
            list.push_back(current);
        if (current->FirstChild() != nullptr) {
            current = current->FirstChild();
            continue;
        }
        while (current != nullptr && current != node && current->NextSibling() == nullptr)
            current = current->Parent();
        if (current == nullptr || current == node)
            break;
        current = current->NextSibling();
    }
    return 0;
}

int CXMLParser::FindSiblingElementsByTagName(TiXmlNode* node, std::string name, std::vector<TiXmlNode*>& list)
{
    if (node == nullptr || node->Parent() == nullptr)
        return 0;
    for (TiXmlNode* child = node->Parent()->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (child != node && IsElementNamed(child, name))
            list.push_back(child);
    }
    return 0;
}

TiXmlAttribute* CXMLParser::GetNamedAttribute(TiXmlElement* element, const std::string& name, bool ignoreCase)
{
    if (element == nullptr)
        return nullptr;
    for (TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
        if (NamesEqual(a->Name(), name, ignoreCase))
            return a;
    }
    return nullptr;
}

const TiXmlAttribute* CXMLParser::GetNamedAttribute(const TiXmlElement* element, const std::string& name,
                                                    bool ignoreCase)
{
    return GetNamedAttribute(const_cast<TiXmlElement*>(element), name, ignoreCase);
}

std::string CXMLParser::GetNodeTextValue(const TiXmlNode* node, const char* defaultValue)
{
    if (node != nullptr && node->Type() == TiXmlNode::TINYXML_ELEMENT) {
        const TiXmlNode* first = node->FirstChild();
        if (first != nullptr && first->Type() == TiXmlNode::TINYXML_TEXT)
            return first->Value();
    }
    return defaultValue != nullptr ? std::string(defaultValue) : std::string();
}

bool CXMLParser::IsBlankChar(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int CXMLParser::GetAttributes(const TiXmlElement* element)
{
    if (element == nullptr)
        return 0;
    int count = 0;
    for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
        ++count;
        int i = 0;
        double d = 0;
        if (a->QueryIntValue(&i) == TIXML_SUCCESS)
            std::printf(" int=%d", i);
        if (a->QueryDoubleValue(&d) == TIXML_SUCCESS)
            std::printf(" d=%1.1f", d);
    }
    return count;
}

void CXMLParser::ProcessNode(const TiXmlNode* node)
{
    if (node == nullptr)
        return;
    // The walk only reads; the cast lets it share the lookup's traversal.
    TiXmlNode* start = const_cast<TiXmlNode*>(node);
    TiXmlNode* current = start;
    while (current != nullptr) {
        if (current->Type() == TiXmlNode::TINYXML_ELEMENT)
            GetAttributes(current->ToElement());
        if (current->FirstChild() != nullptr) {
            current = current->FirstChild();
            continue;
        }
        while (current != nullptr && current != start && current->NextSibling() == nullptr)
            current = current->Parent();
        if (current == nullptr || current == start)
            break;
        current = current->NextSibling();
    }
}
