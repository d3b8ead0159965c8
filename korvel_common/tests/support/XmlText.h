#pragma once

// A TinyXML node as one line of text, the way the tests compare trees.
#include <tinyxml.h>

#include <string>

namespace kvtest {

inline std::string PrintXml(const TiXmlNode& node)
{
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    node.Accept(&printer);
    return printer.Str();
}

inline std::string PrintXml(const TiXmlNode* node) { return PrintXml(*node); }

} // namespace kvtest
