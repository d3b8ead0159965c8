#include "Documents/CACDocument.h"

#include "Documents/ACDocumentRecords.h"
#include "Documents/ACElements.h"

namespace {
constexpr size_t kReservedElements = 8192;
}

CACDocument::CACDocument(const std::wstring& documentName) : name(documentName) { elements.reserve(kReservedElements); }

CACDocument::~CACDocument()
{
    // Every element is in this list; a block that owns its elements would
    // free them a second time, so the document takes that over.
    for (CACDocumentElement* element : elements) {
        if (auto* block = dynamic_cast<CACBlock*>(element))
            block->ownsElements = false;
    }
    for (CACDocumentElement* element : elements)
        delete element;
    elements.clear();
    for (TACPattern* pattern : patterns)
        delete pattern;
    patterns.clear();
    blocks.clear();
}
