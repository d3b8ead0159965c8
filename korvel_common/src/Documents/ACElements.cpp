#include "Documents/ACElements.h"

#include "Documents/TACTransformation.h"

// Out-of-line destructors keep one vtable per class in the library.
CACLine::~CACLine() = default;
CACDimension::~CACDimension() = default;
CACCircle::~CACCircle() = default;
CACArc::~CACArc() = default;
CACPolyline::~CACPolyline() = default;
CACPath::~CACPath() = default;
CACHatch::~CACHatch() = default;
CACMultiLeader::~CACMultiLeader() = default;
CACImage::~CACImage() = default;
CACGroup::~CACGroup() = default;
CACGroupEnd::~CACGroupEnd() = default;
CACSpline::~CACSpline() = default;
CACViewPort::~CACViewPort() = default;

CACText::CACText(CACDocument* document) : CACDocumentElement(document)
{
    colorSet = true;
    color = -1;
}

CACText::~CACText() = default;

CACUse::~CACUse() { delete useTransformation; }

TACTransformation* CACUse::GetTranformation()
{
    return useTransformation != nullptr ? useTransformation : transformation;
}

void CACUse::SetTranformation(TACTransformation* value) { useTransformation = value; }

CACBlock::CACBlock(CACDocument* document, bool owns) : CACDocumentElement(document), ownsElements(owns) {}

CACBlock::~CACBlock()
{
    for (TACPattern* p : blockPatterns)
        delete p;
    if (ownsElements) {
        for (CACDocumentElement* e : blockElements)
            delete e;
    }
}
