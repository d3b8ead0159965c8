#pragma once

#include <string>

// Names that come from outside (JSON keys) become element and attribute
// names; one that XML cannot hold would make the printed document unreadable.
namespace UserDataXml {

// An XML name as far as single bytes tell: a letter, '_' or ':' first, then
// also digits, '-' and '.'; bytes above 0x7F (UTF-8 letters) are accepted.
bool IsValidName(const char* name);
// Throws KVException "XML Element with empty name is invalid" for an empty
// name and "Invalid XML name: <name>" for one XML cannot hold.
void CheckElementName(const char* name);
void CheckAttributeName(const char* name);

// Double texts with 15 significant digits (classic locale).
std::string DoubleText(double value);

} // namespace UserDataXml

namespace UserDataXml {

// printf "%.17Lf" of the value widened to long double, in the classic
// locale: 2.5 gives 2.50000000000000000; large values keep every digit.
std::string FixedText17(double value);

} // namespace UserDataXml

class TiXmlElement;

namespace UserDataXml {

// Sets the element's text. An empty text leaves the element without a text
// node, as it reads back after printing. Returns whether anything changed.
bool SetText(TiXmlElement* element, const char* text, bool cdata);

} // namespace UserDataXml
