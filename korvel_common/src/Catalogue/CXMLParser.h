#pragma once

#include "Foundation/KVXMLUtils.h"
#include "Foundation/KorvelExport.h"

#include <memory>
#include <string>
#include <vector>

class TiXmlAttribute;
class TiXmlDocument;
class TiXmlElement;
class TiXmlNode;

// Loads one XML file into a TinyXML document that it owns, and offers the
// lookups that the readers of the system's XML formats share. The static
// operations never take ownership of the nodes they are given.
class KORVEL_API CXMLParser
{
public:
    // Files whose elements nest deeper than this are refused before TinyXML
    // (which recurses per level) sees them.
    static constexpr int kMaxNestingDepth = KVXMLUtils::kMaxNestingDepth;

    CXMLParser() = default;
    virtual ~CXMLParser();

    CXMLParser(const CXMLParser&) = delete;
    CXMLParser& operator=(const CXMLParser&) = delete;

    // The loaded document (owned by the reader), or null when the file could
    // not be loaded; the failure is logged.
    TiXmlDocument* Parse(const std::wstring& path);
    TiXmlDocument* GetDocument() const { return document_; }
    // Hands the loaded document to the caller (a file read once can so be
    // read by another reader); the reader has none after it.
    std::unique_ptr<TiXmlDocument> Release();

    static TiXmlNode* FindChildByTagName(TiXmlNode& node, const std::string& name, bool ignoreCase);
    static TiXmlElement* FindFirstSiblingByTagName(TiXmlNode* node, std::string name);
    // Appends the node itself and every descendant element of that name, in
    // document order. Always 0.
    static int FindNodesByTagName(TiXmlNode* node, std::string name, std::vector<TiXmlNode*>& list);
    // The node after current in document order among start and its
    // descendants; null after the last. Walks without recursion.
    static TiXmlNode* NextInTree(TiXmlNode* current, const TiXmlNode* start);
    static int FindSiblingElementsByTagName(TiXmlNode* node, std::string name, std::vector<TiXmlNode*>& list);
    static TiXmlAttribute* GetNamedAttribute(TiXmlElement* element, const std::string& name, bool ignoreCase);
    static const TiXmlAttribute* GetNamedAttribute(const TiXmlElement* element, const std::string& name,
                                                   bool ignoreCase);
    // The text of an element whose first child is text, else the default
    // (empty when that is null).
    static std::string GetNodeTextValue(const TiXmlNode* node, const char* defaultValue);
    static bool IsBlankChar(char c);

    // Diagnostics on standard output.
    static int GetAttributes(const TiXmlElement* element);
    static void ProcessNode(const TiXmlNode* node);

    // KVXMLUtils::MeasureNestingDepth of an XML text of unknown encoding.
    static int MeasureNestingDepth(const char* data, size_t size, int limit);

protected:
    // Takes a document loaded before as the reader's own (null: none).
    TiXmlDocument* Adopt(std::unique_ptr<TiXmlDocument> document);

    TiXmlDocument* document_ = nullptr;
};
