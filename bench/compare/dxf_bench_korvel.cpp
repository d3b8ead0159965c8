// Our side of bench/compare/dxf_compare.py: one DXF drawing read into a document.
#include "DXFReader.h"
#include "Documents/CACDocument.h"
#include "Utils/CUtils.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dxf_bench_korvel FILE\n");
        return 2;
    }
    const std::wstring path = CUtils::StringUTF8ToWstring(argv[1]);
    CACDocument document(path);
    const int result = CDXFReader().ReadDXFDocument(path, &document, nullptr);
    std::fprintf(stderr, "result %d, %zu elements, %zu owned, %zu blocks\n", result, document.topElements.size(),
                 document.elements.size(), document.blocks.size());
    return result == 0 && !document.topElements.empty() ? 0 : 1;
}
