#pragma once

// Small drawings read from text, for the tests of the reader.
#include "Documents/ACElements.h"
#include "Documents/CACDocument.h"
#include "Documents/CDocumentXMLParser.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>

namespace kvtest {

// One XML element read with ParseNode into a document of its own.
struct NodeRead
{
    explicit NodeRead(const std::string& xml) : document(L"VectorImage")
    {
        xmlDocument.Parse(xml.c_str());
        EXPECT_FALSE(xmlDocument.Error()) << xml;
        if (TiXmlElement* root = xmlDocument.RootElement())
            parser.ParseNode(root, &document, document.blocks, document.topElements, document.patterns, nullptr);
    }

    template <class T>
    T* Top(size_t index = 0)
    {
        if (index >= document.topElements.size())
            return nullptr;
        return dynamic_cast<T*>(document.topElements[index]);
    }

    TiXmlDocument xmlDocument;
    CACDocument document;
    CDocumentXMLParser parser;
};

} // namespace kvtest
