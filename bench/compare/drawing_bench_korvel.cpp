// Our side of bench/compare/drawing_compare.py: one drawing read by the
// drawing reader, or loaded by TinyXML alone.
#include "Documents/CACDocument.h"
#include "Documents/CDocumentXMLParser.h"
#include "Utils/CUtils.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "read") != 0 && std::strcmp(argv[1], "tinyxml") != 0)) {
        std::fprintf(stderr, "usage: drawing_bench_korvel read|tinyxml FILE\n");
        return 2;
    }
    if (std::strcmp(argv[1], "tinyxml") == 0) {
        TiXmlDocument doc(argv[2]);
        return doc.LoadFile() ? 0 : 1;
    }
    CDocumentXMLParser reader(CUtils::StringUTF8ToWstring(argv[2]), nullptr);
    size_t elements = 0;
    for (CACDocument* d : reader.GetDocuments())
        elements += d->elements.size();
    std::printf("%zu documents, %zu elements\n", reader.GetDocuments().size(), elements);
    return reader.GetDocuments().empty() ? 1 : 0;
}
