#pragma once

// Small tree helpers of the IFC user-data views.
#include "Foundation/KVXMLUtils.h"
#include "UserData/XmlNames.h"

#include <tinyxml.h>

#include <cstring>
#include <string>

namespace IfcXml {

inline TiXmlElement* Find(TiXmlElement* parent, const char* name)
{
    return KVXMLUtils::FirstChildElement(parent, name);
}

inline TiXmlElement* FindOrCreate(TiXmlElement* parent, const char* name)
{
    return KVXMLUtils::FindChildElementByName(parent, name, 0, true);
}

inline const char* TextOf(const TiXmlElement* element) { return KVXMLUtils::TextOf(element, ""); }

inline std::wstring WideText(const TiXmlElement* element) { return KVXMLUtils::Utf8ToWchar(TextOf(element)); }

// The text of a child that is only looked for; empty when missing.
inline std::wstring ChildText(TiXmlElement* parent, const char* name) { return WideText(Find(parent, name)); }

// Replaces the first text node (or adds one); false when the text was the
// same already (an element without text holds the empty text).
inline bool SetText(TiXmlElement* element, const std::string& text)
{
    return UserDataXml::SetText(element, text.c_str(), false);
}

inline bool IsNamed(const TiXmlNode* node, const char* name)
{
    return node && node->ToElement() && std::strcmp(node->Value(), name) == 0;
}

} // namespace IfcXml
