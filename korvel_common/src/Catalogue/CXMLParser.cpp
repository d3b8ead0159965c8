/*
 * Owns one TinyXML document and offers lookups over its nodes, attributes and text. Parse or Adopt
 * replaces the document and Release hands it to the caller; nodes returned by the lookups belong
 * to their tree and die with it. Searches cover either the direct children, the siblings or a
 * whole subtree, and the subtree walks share NextInTree, which needs no recursion. The tree must
 * not change during such a walk.
 */
#include "Catalogue/CXMLParser.h"

#include "Foundation/CKVLogger.h"
#include "Foundation/KVXMLUtils.h"
#include "Utils/CUtils.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>

namespace {

// A null name matches nothing. The exact comparison checks the length first, so "Fill" (4) does
// not match "Fills" (5).
bool NamesEqual(const char* a, const std::string& b, bool ignoreCase)
{
    if (a == nullptr)
        return false;
    if (ignoreCase)
        return CUtils::StringsEqualsCaseInsensitive(a, b.c_str());
    return std::strlen(a) == b.size() && std::memcmp(a, b.data(), b.size()) == 0;
}

// The type check is needed because Value() of a text or comment node is its content, which could
// equal a tag name.
bool IsElementNamed(const TiXmlNode* node, const std::string& name)
{
    return node->Type() == TiXmlNode::TINYXML_ELEMENT && NamesEqual(node->Value(), name, false);
}

} // namespace

CXMLParser::~CXMLParser() { delete document_; }

// Afterwards the parser holds no document, so the destructor and the next Parse delete null, which
// does nothing.
std::unique_ptr<TiXmlDocument> CXMLParser::Release()
{
    std::unique_ptr<TiXmlDocument> document(document_);
    document_ = nullptr;
    return document;
}

// The former document is deleted at once, along with nodes still pointed to from outside. Null is
// accepted and leaves the parser empty; the returned pointer remains owned by the parser.
TiXmlDocument* CXMLParser::Adopt(std::unique_ptr<TiXmlDocument> document)
{
    delete document_;
    document_ = document.release();
    return document_;
}

int CXMLParser::MeasureNestingDepth(const char* data, size_t size, int limit)
{
    return KVXMLUtils::MeasureNestingDepth(data, size, limit);
}

// The old document is gone even when the new file fails to load. A failed load keeps the new
// TiXmlDocument with its error details, so success shows in the return value and not in document_.
TiXmlDocument* CXMLParser::Parse(const std::wstring& path)
{
    delete document_;
    document_ = nullptr;
    const std::string narrow = CUtils::WstringToStringUserCP(path);
    document_ = new TiXmlDocument(narrow.c_str());
    // The file is loaded through the wide path; the narrow form serves as document name and in log
    // messages.
    if (KVXMLUtils::LoadDocument(*document_, path))
        return document_;
    if (KVXMLUtils::IsRefusedForNesting(*document_))
        CKVLogger::Log(true, __FILE__, __LINE__, __func__,
                       TFormatPackage("CXMLParser::Parse refused file: \"{0}\", elements nested deeper than {1}",
                                      narrow, kMaxNestingDepth));
    CKVLogger::Log(false, __FILE__, __LINE__, __func__, TFormatPackage("Failed to load file \"{0}\"\n", narrow));
    CKVLogger::Log(true, __FILE__, __LINE__, __func__,
                   TFormatPackage("CXMLParser::Parse failed to load file: \"{0}\", err: {1}, msg: {2}", narrow,
                                  document_->ErrorId(), std::string(document_->ErrorDesc())));
    return nullptr;
}

// Compares Value() of direct children of whatever node type, and the first hit in document order
// wins.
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
    // Starts at the parent's first child, so the result may stand before the node. From the last
    // element in a, b, a, a search for "a" gives the first one.
    for (TiXmlNode* child = node->Parent()->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (child != node && IsElementNamed(child, name))
            return child->ToElement();
    }
    return nullptr;
}

// Visits nodes in document order. With children A (holding A1) and B below the start, the order is
// start, A, A1, B, then null: from A1 it climbs to A, which has a next sibling.
TiXmlNode* CXMLParser::NextInTree(TiXmlNode* current, const TiXmlNode* start)
{
    // Down to the first child, else to the next sibling of the nearest
    // ancestor below the start that has one.
    if (current->FirstChild() != nullptr)
        return current->FirstChild();
    // Stopping at the start keeps the walk inside its subtree, so siblings of the start are not
    // visited even when it has no children.
    while (current != nullptr && current != start && current->NextSibling() == nullptr)
        current = current->Parent();
    if (current == nullptr || current == start)
        return nullptr;
    return current->NextSibling();
}

// The start node is tested too. Matches are appended to what the list already holds, and the
// result is 0 whether or not something was found.
int CXMLParser::FindNodesByTagName(TiXmlNode* node, std::string name, std::vector<TiXmlNode*>& list)
{
    for (TiXmlNode* current = node; current != nullptr; current = NextInTree(current, node))
        if (IsElementNamed(current, name))
            list.push_back(current);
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
    // The cast selects the non-const overload; without it this function would call itself
    // endlessly.
    return GetNamedAttribute(const_cast<TiXmlElement*>(element), name, ignoreCase);
}

// Only the first child counts: an element whose text follows a comment or another element gives
// the default, and text after the first child is ignored. A null default means an empty string.
std::string CXMLParser::GetNodeTextValue(const TiXmlNode* node, const char* defaultValue)
{
    if (node != nullptr && node->Type() == TiXmlNode::TINYXML_ELEMENT) {
        const TiXmlNode* first = node->FirstChild();
        if (first != nullptr && first->Type() == TiXmlNode::TINYXML_TEXT)
            return first->Value();
    }
    return defaultValue != nullptr ? std::string(defaultValue) : std::string();
}

bool CXMLParser::IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Counts every attribute but prints just the numeric ones, an integer in both forms: "5" gives "
// int=5 d=5.0", while "abc" is counted silently.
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
    for (TiXmlNode* current = start; current != nullptr; current = NextInTree(current, start))
        if (current->Type() == TiXmlNode::TINYXML_ELEMENT)
            GetAttributes(current->ToElement());
}
