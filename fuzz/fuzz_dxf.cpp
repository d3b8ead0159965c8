// DXF drawings read into a document.
#include "DXFReader.h"
#include "Documents/CACDocument.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::wstring path = kvfuzz::Wide(kvfuzz::WriteInput("in.dxf", data, size));
    // An exception is a valid way to refuse a broken drawing; only crashes, hangs and sanitizer
    // reports count as findings.
    try {
        CACDocument document(path);
        CDXFReader reader;
        reader.ReadDXFDocument(path, &document, nullptr);
    } catch (...) {}
    return 0;
}
