/*
 * Checks names before they go into XML, and formats numbers and sets element text for the user
 * data classes. The Check functions throw KVException, so callers run them before they change the
 * tree.
 */
#include "UserData/XmlNames.h"

#include "Foundation/KVException.h"
#include "Utils/CUtils.h"

namespace UserDataXml {
namespace {

bool IsStart(unsigned char c)
{
    // Bytes from 0x80 up are accepted so that UTF-8 letters pass without decoding. The parameter
    // must be unsigned, since a signed char would make those bytes negative.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsInner(unsigned char c) { return IsStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

} // namespace

bool IsValidName(const char* name)
{
    // The empty name fails here too, as its terminator is no start character. For example, a1 is
    // valid and 1a is not.
    if (!name || !IsStart(static_cast<unsigned char>(*name)))
        return false;
    for (const char* p = name + 1; *p; ++p)
        if (!IsInner(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

void CheckElementName(const char* name)
{
    if (!name || !*name)
        throw KVException(0, "XML Element with empty name is invalid");
    if (!IsValidName(name))
        throw KVException(0, std::string("Invalid XML name: ") + name);
}

void CheckAttributeName(const char* name)
{
    if (!name || !*name || !IsValidName(name))
        throw KVException(0, std::string("Invalid XML name: ") + (name ? name : ""));
}

std::string DoubleText(double value)
{
    std::string text;
    CUtils::FromDouble(value, text);
    return text;
}

} // namespace UserDataXml

#include <charconv>

namespace UserDataXml {

std::string FixedText17(double value)
{
    // Widening to long double changes no digit of the exact value.
    return CUtils::FromDoubleFixed(value, 17);
}

} // namespace UserDataXml

#include "Foundation/KVXMLUtils.h"

namespace UserDataXml {

bool SetText(TiXmlElement* element, const char* text, bool cdata)
{
    if (text && *text)
        return KVXMLUtils::SetElementText(element, text, cdata);
    bool changed = false;
    for (TiXmlNode* child = element->FirstChild(); child;) {
        // The sibling is fetched first because RemoveChild deletes the child.
        TiXmlNode* next = child->NextSibling();
        if (child->ToText()) {
            // Removing a text node that was already empty does not count as a change.
            changed = changed || *child->Value() != '\0';
            element->RemoveChild(child);
        }
        child = next;
    }
    return changed;
}

} // namespace UserDataXml
