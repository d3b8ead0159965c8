/*
 * Finds, reads, changes and loads TinyXML trees, with element names matched byte for byte. The
 * find, count and remove functions all walk children through FirstChildElement and
 * NextSiblingElement. Typed element reads take their text from TextOf and convert it, while the
 * writes all end in SetElementText. LoadDocument reads a file, evens out its line ends and passes
 * the text to ParseDocument, so the buffer and nesting rules hold for files too. Nothing is kept
 * between calls. A returned node still belongs to its tree, so the pointer ends with that node.
 */
#include "Foundation/KVXMLUtils.h"

#include "Foundation/KVException.h"
#include "Utils/CUtils.h"
#include "Utils/posix/FileSystem.h"

#include <cstring>
#include <memory>

namespace KVXMLUtils {
namespace {

bool SameName(const TiXmlElement* element, const char* name)
{
    return name && std::strcmp(element->Value(), name) == 0;
}

// Adds or overwrites by name: a target with a="1" b="2" and a source with b="3" end as a="1"
// b="3". A document on either side has no attributes; ToElement then gives null and nothing is
// copied.
void CopyAttributes(TiXmlNode* target, const TiXmlNode* source)
{
    TiXmlElement* to = target->ToElement();
    const TiXmlElement* from = source->ToElement();
    if (!to || !from)
        return;
    for (const TiXmlAttribute* a = from->FirstAttribute(); a; a = a->Next())
        to->SetAttribute(a->Name(), a->Value());
}

// Starts at the parent, so a node does not count as inside itself; the callers test for equality
// first. A null node is inside nothing.
bool IsInside(const TiXmlNode* node, const TiXmlNode* ancestor)
{
    for (const TiXmlNode* n = node ? node->Parent() : nullptr; n; n = n->Parent())
        if (n == ancestor)
            return true;
    return false;
}

// The gaps at 0xD7, 0xF7 and 0x37E are the multiplication sign, the division sign and the Greek
// question mark, which XML 1.0 keeps out of names. Combining marks from 0x300 to 0x36F may only
// follow, so IsNameChar adds them.
bool IsNameStart(wchar_t c)
{
    return c == L':' || (c >= L'A' && c <= L'Z') || c == L'_' || (c >= L'a' && c <= L'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF);
}

bool IsNameChar(wchar_t c)
{
    return IsNameStart(c) || c == L'-' || c == L'.' || (c >= L'0' && c <= L'9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
}

} // namespace

// SameName checks each candidate again, so whatever TinyXML's lookup lets through must still be
// equal byte for byte. A null name finds nothing, and the count and find functions rely on that.
const TiXmlElement* FirstChildElement(const TiXmlNode* node, const char* name)
{
    if (!node || !name)
        return nullptr;
    for (const TiXmlElement* e = node->FirstChildElement(name); e; e = e->NextSiblingElement(name))
        if (SameName(e, name))
            return e;
    return nullptr;
}

TiXmlElement* FirstChildElement(TiXmlNode* node, const char* name)
{
    // The cast to const picks the other overload; without it this function would call itself
    // without end. Casting the result back is sound because the caller's node was not const.
    return const_cast<TiXmlElement*>(FirstChildElement(static_cast<const TiXmlNode*>(node), name));
}

const TiXmlElement* NextSiblingElement(const TiXmlNode* node, const char* name)
{
    if (!node || !name)
        return nullptr;
    for (const TiXmlElement* e = node->NextSiblingElement(name); e; e = e->NextSiblingElement(name))
        if (SameName(e, name))
            return e;
    return nullptr;
}

TiXmlElement* NextSiblingElement(TiXmlNode* node, const char* name)
{
    return const_cast<TiXmlElement*>(NextSiblingElement(static_cast<const TiXmlNode*>(node), name));
}

int CountChildElementsByName(const TiXmlNode* node, const char* name)
{
    if (!node || !node->ToElement())
        return 0;
    int count = 0;
    for (const TiXmlElement* e = FirstChildElement(node, name); e; e = NextSiblingElement(e, name))
        ++count;
    return count;
}

const TiXmlElement* FindChildElementByName(const TiXmlNode* node, const char* name, int index)
{
    const TiXmlElement* e = FirstChildElement(node, name);
    // Index counts from 0: index 2 takes two steps and gives the third match. Running out of
    // matches makes e null, which ends the loop early.
    for (int i = 1; e && i <= index; ++i)
        e = NextSiblingElement(e, name);
    return e;
}

TiXmlElement* FindChildElementByName(TiXmlNode* node, const char* name, int index, bool create)
{
    TiXmlElement* found =
        const_cast<TiXmlElement*>(FindChildElementByName(static_cast<const TiXmlNode*>(node), name, index));
    // A null node leaves here with null, before the name is looked at.
    if (found || !create || !node)
        return found;
    if (!name || !*name)
        throw KVException(0, "XML Element with empty name is invalid");
    // With two matches and index 5 the new element becomes the third match, at index 2, so asking
    // for index 5 again appends another one.
    return NewChildElementByName(node, name);
}

const TiXmlElement* FindChildElementByNameAndAttribute(const TiXmlNode* node, const char* name,
                                                       const char* attributeName, const char* attributeValue)
{
    if (!attributeName || !attributeValue)
        return nullptr;
    for (const TiXmlElement* e = FirstChildElement(node, name); e; e = NextSiblingElement(e, name)) {
        const char* value = e->Attribute(attributeName);
        if (value && std::strcmp(value, attributeValue) == 0)
            return e;
    }
    return nullptr;
}

TiXmlElement* FindChildElementByNameAndAttribute(TiXmlNode* node, const char* name, const char* attributeName,
                                                 const char* attributeValue)
{
    return const_cast<TiXmlElement*>(
        FindChildElementByNameAndAttribute(static_cast<const TiXmlNode*>(node), name, attributeName, attributeValue));
}

TiXmlElement* NewChildElementByName(TiXmlNode* node, const char* name)
{
    // The parent owns the new element from here on, so the caller must not delete it.
    return node->LinkEndChild(new TiXmlElement(name ? name : ""))->ToElement();
}

bool RemoveChildElementsByName(TiXmlNode* node, const char* name)
{
    bool removed = false;
    // The search starts over each time because RemoveChild destroys e, and its sibling link with
    // it. A null node finds nothing and is never dereferenced.
    while (TiXmlElement* e = FirstChildElement(node, name)) {
        node->RemoveChild(e);
        removed = true;
    }
    return removed;
}

void CloneNodeTree(TiXmlNode* target, const TiXmlNode* source)
{
    if (target == source)
        return; // a tree is its own copy already
    if (IsInside(source, target)) {
        // Clearing the target would destroy the source: work from a copy.
        std::unique_ptr<TiXmlNode> copy(source->Clone());
        // The copy has no parent, so IsInside is false for it and this second call goes straight
        // to the copying. The copy is freed afterwards; the target holds copies of its own by
        // then.
        CloneNodeTree(target, copy.get());
        return;
    }
    // Clear removes children and leaves attributes alone, so CopyAttributes works on the target's
    // old set.
    target->Clear();
    CopyAttributes(target, source);
    for (const TiXmlNode* child = source->FirstChild(); child; child = child->NextSibling())
        target->InsertEndChild(*child);
}

void MergeNodeTrees(TiXmlNode* target, TiXmlNode* source)
{
    if (target == source)
        return;
    if (IsInside(source, target)) {
        // The source goes with the target's old children; its content moves
        // as a copy taken first.
        std::unique_ptr<TiXmlNode> copy(source->Clone());
        CloneNodeTree(target, copy.get());
        return;
    }
    target->Clear();
    CopyAttributes(target, source);
    // TinyXML cannot unlink a node without destroying it, so each child moves
    // as a copy (user data included) and the source lets go of the originals.
    for (const TiXmlNode* child = source->FirstChild(); child; child = child->NextSibling())
        target->InsertEndChild(*child);
    // Must come last, since the loop above still reads the originals. The source keeps its own
    // attributes.
    source->Clear();
}

bool GetAttributeBoolValue(const TiXmlElement* element, const char* name, const bool& def)
{
    const char* value = element && name ? element->Attribute(name) : nullptr;
    if (!value)
        return def;
    std::string lower = value;
    // Lowers ASCII letters by hand, so the result does not depend on the locale: "TRUE" becomes
    // "true". An attribute that is present but empty reads as false, even when def is true.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower == "1" || lower == "true";
}

double GetAttributeDoubleValue(const TiXmlElement* element, const char* name, const double& def)
{
    const char* value = element && name ? element->Attribute(name) : nullptr;
    return value ? CUtils::ToDouble(value, true, def) : def;
}

int GetAttributeIntValue(const TiXmlElement* element, const char* name, const int& def)
{
    const char* value = element && name ? element->Attribute(name) : nullptr;
    if (!value)
        return def;
    const int64_t number = CUtils::ToLongLong(value, 10, def);
    // Both ends of the int range are left out, so 2147483647 gives def just as a number too large
    // for an int does.
    return number >= -2147483647LL && number <= 2147483646LL ? static_cast<int>(number) : def;
}

int64_t GetAttributeLongValue(const TiXmlElement* element, const char* name, const int64_t& def)
{
    const char* value = element && name ? element->Attribute(name) : nullptr;
    return value ? CUtils::ToLongLong(value, 10, def) : def;
}

// Here def stands in for a null element and for missing text alike; GetElementTextValue keeps the
// two cases apart.
double GetElementDoubleValue(const TiXmlElement* element, const double& def)
{
    const char* text = element ? TextOf(element) : nullptr;
    return text ? CUtils::ToDouble(text, true, def) : def;
}

int GetElementIntValue(const TiXmlElement* element, int def)
{
    const char* text = element ? TextOf(element) : nullptr;
    if (!text)
        return def;
    // Going through unsigned types keeps the cut to 32 bits well defined: 4294967301 gives 5, and
    // -1 stays -1.
    const uint64_t bits = static_cast<uint64_t>(CUtils::ToLongLong(text, 10, def));
    return static_cast<int>(static_cast<uint32_t>(bits & 0xFFFFFFFFu));
}

int64_t GetElementLongValue(const TiXmlElement* element, const int64_t& def)
{
    const char* text = element ? TextOf(element) : nullptr;
    return text ? CUtils::ToLongLong(text, 10, def) : def;
}

std::string GetElementTextValue(const TiXmlElement* element, const std::string& def)
{
    if (!element)
        return def;
    const char* text = TextOf(element);
    return text ? std::string(text) : std::string();
}

// Looks at the first child and no further: in an element that opens with a comment, text after the
// comment is not found and the answer is none. The pointer refers to the text node's own storage,
// so it must not outlive a change to that node.
const char* TextOf(const TiXmlElement* element, const char* none)
{
    const TiXmlNode* first = element ? element->FirstChild() : nullptr;
    const TiXmlText* text = first ? first->ToText() : nullptr;
    return text ? text->Value() : none;
}

std::wstring GetElementValue(const TiXmlElement* element, const std::wstring& def)
{
    if (!element)
        return def;
    return Utf8ToWchar(TextOf(element));
}

bool SetElementText(TiXmlElement* element, const char* text, bool cdata)
{
    const char* value = text ? text : "";
    for (TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        TiXmlText* node = child->ToText();
        if (!node)
            continue;
        // Equal text ends the call before the CDATA flag is touched, whatever cdata says.
        if (std::strcmp(node->Value(), value) == 0)
            return false;
        node->SetValue(value);
        // The flag is only ever switched on here; with cdata false an existing CDATA node stays
        // one.
        if (cdata)
            node->SetCDATA(true);
        return true;
    }
    // Reached when no child is a text node. Even an empty value then adds a node and counts as a
    // change.
    auto* node = new TiXmlText(value);
    node->SetCDATA(cdata);
    element->LinkEndChild(node);
    return true;
}

bool SetElementTextValue(TiXmlElement* element, const std::string& text, bool cdata)
{
    return SetElementText(element, text.c_str(), cdata);
}

bool SetElementTextValue(TiXmlElement* element, const std::wstring& text)
{
    // The temporary UTF-8 string lives until the call returns, which is enough because the text
    // node stores a copy.
    return SetElementText(element, WcharToUtf8(text).c_str(), false);
}

bool SetElementIntValue(TiXmlElement* element, int value)
{
    return SetElementText(element, CUtils::FromInt(value).c_str(), false);
}

bool SetElementLongValue(TiXmlElement* element, int64_t value)
{
    return SetElementText(element, std::to_string(value).c_str(), false);
}

bool SetElementDoubleValue(TiXmlElement* element, double value)
{
    return SetElementText(element, CUtils::FromDouble(value).c_str(), false);
}

std::wstring MakeValidElementName(const std::wstring& text)
{
    std::wstring name = text;
    for (size_t i = 0; i < name.size(); ++i) {
        // "1a b" becomes ":a.b": the digit cannot start a name and the space cannot stand in one.
        // An empty text stays empty.
        if (i == 0 ? !IsNameStart(name[i]) : !IsNameChar(name[i]))
            name[i] = i == 0 ? L':' : L'.';
    }
    return name;
}

std::wstring Utf8ToWchar(const char* text) { return text ? CUtils::StringUTF8ToWstring(text) : std::wstring(); }

std::string WcharToUtf8(const std::wstring& text) { return CUtils::WstringToStringUTF8(text); }

bool LoadDocument(TiXmlDocument& document, const std::wstring& path, TiXmlEncoding encoding)
{
    std::string bytes;
    if (!kvposix::ReadWholeFile(kvposix::SysPath(path), bytes)) {
        document.Clear();
        // TinyXML keeps the first error it is given, so an old one has to be cleared before
        // SetError can take effect.
        document.ClearError();
        document.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, encoding);
        return false;
    }
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        // "a", CR LF, "b", CR, "c" becomes "a", LF, "b", LF, "c". The bounds check lets a CR as
        // the last byte become LF without reading past the end.
        if (bytes[i] == '\r') {
            text += '\n';
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            text += bytes[i];
        }
    }
    return ParseDocument(document, text, encoding);
}

} // namespace KVXMLUtils
