// The parse guard against TinyXML itself: whatever the text, the nesting it
// measures is never below the depth of the tree TinyXML builds, so a text it
// lets through cannot take TinyXML deeper than the limit.
#include "../korvel_common/tests/support/XmlTreeDepth.h"
#include "Foundation/KVXMLUtils.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the encoding the caller names.
    const TiXmlEncoding encodings[] = {TIXML_DEFAULT_ENCODING, TIXML_ENCODING_UTF8, TIXML_ENCODING_LEGACY};
    const TiXmlEncoding encoding = encodings[data[0] % 3];
    const char* text = reinterpret_cast<const char*>(data + 1);
    const int limit = 200;
    const int measured = KVXMLUtils::MeasureNestingDepth(text, size - 1, limit, encoding);
    if (measured > limit)
        return 0;
    const std::string buffer = KVXMLUtils::MakeParseBuffer(text, size - 1);
    TiXmlDocument document;
    document.Parse(buffer.c_str(), nullptr, encoding);
    if (kvtest::XmlTreeDepth(&document) > measured)
        std::abort();
    return 0;
}
