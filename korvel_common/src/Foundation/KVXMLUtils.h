#pragma once

#include "Foundation/KorvelExport.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Helpers over the TinyXML document model. Names and texts inside a document
// are UTF-8; element names are matched exactly, case included. A node
// appended to a parent belongs to that parent, as TinyXML has it. The text of
// an element is the value of its first child when that child is a text node.
namespace KVXMLUtils {

// --- Lookups (null for a null node) ---
KORVEL_API const TiXmlElement* FirstChildElement(const TiXmlNode* node, const char* name);
KORVEL_API TiXmlElement* FirstChildElement(TiXmlNode* node, const char* name);
KORVEL_API const TiXmlElement* NextSiblingElement(const TiXmlNode* node, const char* name);
KORVEL_API TiXmlElement* NextSiblingElement(TiXmlNode* node, const char* name);

// 0 for a null node or one that is not an element (a document too).
KORVEL_API int CountChildElementsByName(const TiXmlNode* node, const char* name);

// The child element with that name at position index among them (an index
// below 1 gives the first); null when there are not that many.
KORVEL_API const TiXmlElement* FindChildElementByName(const TiXmlNode* node, const char* name, int index);
// As above; when none is found and create is true, one new element with that
// name is appended as the last child and returned, whatever the index. A null
// or empty name then throws KVException "XML Element with empty name is
// invalid" and nothing is appended.
KORVEL_API TiXmlElement* FindChildElementByName(TiXmlNode* node, const char* name, int index, bool create);

// The first child element with that name whose attribute exists and equals
// value exactly.
KORVEL_API const TiXmlElement* FindChildElementByNameAndAttribute(const TiXmlNode* node, const char* name,
                                                                  const char* attributeName,
                                                                  const char* attributeValue);
KORVEL_API TiXmlElement* FindChildElementByNameAndAttribute(TiXmlNode* node, const char* name,
                                                            const char* attributeName, const char* attributeValue);

// --- Changes (the nodes must exist) ---
KORVEL_API TiXmlElement* NewChildElementByName(TiXmlNode* node, const char* name);
// True when at least one was removed.
KORVEL_API bool RemoveChildElementsByName(TiXmlNode* node, const char* name);
// Replaces the target's children by deep copies of the source's; when both
// are elements, the source's attributes are copied over the target's too
// (the target's other attributes stay). The source is unchanged.
KORVEL_API void CloneNodeTree(TiXmlNode* target, const TiXmlNode* source);
// As CloneNodeTree, but the source's children are moved: the source is left
// without children.
KORVEL_API void MergeNodeTrees(TiXmlNode* target, TiXmlNode* source);

// --- Typed reads (the default for a null element) ---
// True for "1" or "true" in any case; false for any other value; the
// default when the attribute is missing.
KORVEL_API bool GetAttributeBoolValue(const TiXmlElement* element, const char* name, const bool& def);
// A decimal comma is accepted; the default when missing or not a number.
KORVEL_API double GetAttributeDoubleValue(const TiXmlElement* element, const char* name, const double& def);
// Base 10; taken only from -2147483647 to 2147483646, else the default.
KORVEL_API int GetAttributeIntValue(const TiXmlElement* element, const char* name, const int& def);
KORVEL_API int64_t GetAttributeLongValue(const TiXmlElement* element, const char* name, const int64_t& def);
KORVEL_API double GetElementDoubleValue(const TiXmlElement* element, const double& def);
// Base 10, reduced to its low 32 bits.
KORVEL_API int GetElementIntValue(const TiXmlElement* element, int def);
KORVEL_API int64_t GetElementLongValue(const TiXmlElement* element, const int64_t& def);
// The text; empty when the element has none (the default only for a null
// element).
KORVEL_API std::string GetElementTextValue(const TiXmlElement* element, const std::string& def);
// The element's text as it is held; none for a null element or one without
// text.
KORVEL_API const char* TextOf(const TiXmlElement* element, const char* none = nullptr);
KORVEL_API std::wstring GetElementValue(const TiXmlElement* element, const std::wstring& def);

// --- Typed writes: each returns whether the element's text changed ---
KORVEL_API bool SetElementText(TiXmlElement* element, const char* text, bool cdata);
KORVEL_API bool SetElementTextValue(TiXmlElement* element, const std::string& text, bool cdata);
KORVEL_API bool SetElementTextValue(TiXmlElement* element, const std::wstring& text);
KORVEL_API bool SetElementIntValue(TiXmlElement* element, int value);
KORVEL_API bool SetElementLongValue(TiXmlElement* element, int64_t value);
KORVEL_API bool SetElementDoubleValue(TiXmlElement* element, double value);

// --- Parsing XML that comes from outside ---
// Outside XML (files, answers of servers, user data, texts of the host
// project) reaches TinyXML only through these. TinyXML may step past the end
// of a text that stops inside a UTF-8 sequence, and it recurses once per
// level of nesting, so deep enough nesting ends the process.
// Deeper nesting than this is refused before TinyXML sees the text.
constexpr int kMaxNestingDepth = 1000;
// The bytes TinyXML is given for data: up to the first zero byte, a last
// UTF-8 sequence cut short dropped, and spare zero bytes after them, more
// than TinyXML ever steps over.
KORVEL_API std::string MakeParseBuffer(const char* data, size_t size);
// The deepest element nesting TinyXML reaches on data (an element with
// content is one level; an empty one adds none), measured with TinyXML's own
// reading rules; stops early once limit is passed.
KORVEL_API int MeasureNestingDepth(const char* data, size_t size, int limit,
                                   TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
// Parses exactly size bytes of data (or the text) into the document. False
// when TinyXML reports an error, or when the nesting is deeper than
// kMaxNestingDepth ("Error parsing Element."); the document's ErrorId and
// ErrorDesc say which. complete, when given, tells whether the text was
// read to its end.
KORVEL_API bool ParseDocument(TiXmlDocument& document, const char* data, size_t size,
                              TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING, bool* complete = nullptr);
KORVEL_API bool ParseDocument(TiXmlDocument& document, const std::string& text,
                              TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
// True when the document's last parse was refused for its nesting.
KORVEL_API bool IsRefusedForNesting(const TiXmlDocument& document);
// Reads the whole file and parses it; CR LF and a lone CR become LF, as
// TinyXML's own loader has it. False when it cannot be read or parsed.
KORVEL_API bool LoadDocument(TiXmlDocument& document, const std::wstring& path,
                             TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

// --- Names and conversions ---
// Same length: a first unit that cannot start a name becomes ":", a later
// one that cannot stand in a name becomes ".". XML 1.0 name characters up to
// U+1FFF (and U+203F, U+2040).
KORVEL_API std::wstring MakeValidElementName(const std::wstring& text);
KORVEL_API std::wstring Utf8ToWchar(const char* text); // null gives ""
KORVEL_API std::string WcharToUtf8(const std::wstring& text);

} // namespace KVXMLUtils
