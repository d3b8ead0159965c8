#pragma once

#include <tinyxml.h>

#include <string>

namespace UserDataXml {

// The node as one line of XML, as TinyXML's stream printing writes it, but
// so that every text reads back as it was: blanks the reader would condense
// (leading, trailing, repeated) are written as character references, a text
// of blanks alone as CDATA, and a CDATA text holding "]]>" escaped.
std::string PrintCompact(const TiXmlNode& node);

} // namespace UserDataXml
