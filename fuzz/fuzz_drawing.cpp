// The drawing XML (an SVG dialect): documents, paths, transforms, attributes.
#include "Documents/CACDocument.h"
#include "Documents/CDocumentXMLParser.h"
#include "FuzzSupport.h"

#include <tinyxml.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = kvfuzz::WriteInput("in.xml", data, size);
    try {
        CDocumentXMLParser parser;
        kvfuzz::NullProgress progress;
        TiXmlDocument* doc = parser.Parse(kvfuzz::Wide(path), &progress);
        (void)doc;
    } catch (...) {}
    return 0;
}
