/*
 * Runs a document through the inherited creation walk while producing no elements of its own.
 * CreateDocument hands its arguments to CreateDocumentInternal, and the hooks for elements,
 * groups, layers and pens answer with 0, null or nothing. Whatever a pass yields therefore comes
 * from the inherited code, through the reference arguments or its own state, such as the node list
 * that SaveCroppedMap fetches afterwards.
 */
#include "Documents/Cadastre/CCommonDocumentProcessor.h"

CCommonDocumentProcessor* CCommonDocumentProcessor::Create() { return new CCommonDocumentProcessor(); }

CCommonDocumentProcessor::~CCommonDocumentProcessor() = default;

int CCommonDocumentProcessor::CreateDocument(CACDocument& document, std::string& name, double scale,
                                             TACTransformation& transformation, bool measureOnly, bool createAreas,
                                             double& maxTextSize, TextureList& textures, MKVProgressListener& progress,
                                             int32_t reserved, TACBoundingBox cropBox)
{
    // The arguments go on unchanged and in the same order, so name, transformation, maxTextSize
    // and textures can be changed for the caller only by the inherited call, whose result is
    // returned as it is.
    return CreateDocumentInternal(document, name, scale, transformation, measureOnly, createAreas, maxTextSize,
                                  textures, progress, reserved, cropBox);
}

// The texture pointer is never dereferenced here, so null is acceptable to this override.
int CCommonDocumentProcessor::CreateMesh(GeoMesh&, TTextureImageInfo*, const std::wstring&, MKVProgressListener&,
                                         TACTransformation)
{
    return 0;
}

int16_t CCommonDocumentProcessor::GetStoryIndex() { return 0; }

// The answer is 0 whatever scale was passed to CreateDocument, because that value is not stored in
// this class.
double CCommonDocumentProcessor::GetDrawingScale() { return 0; }

int CCommonDocumentProcessor::CreateHatchElement(const TACTransformation&, CACHatch&, int32_t, int16_t,
                                                 TACDrawAttributes&, ElementGroup)
{
    return 0;
}

// Different names get the same index 0, so a layer number obtained here cannot tell two layers
// apart.
int32_t CCommonDocumentProcessor::GetLayerIndex(const std::wstring&, const std::wstring&) { return 0; }

int CCommonDocumentProcessor::CreatePathElement(const TACTransformation&, CACPath&, int32_t, int16_t,
                                                TACDrawAttributes&, ElementGroup)
{
    return 0;
}

int CCommonDocumentProcessor::CreateSplineElement(const TACTransformation&, CACSpline&, int32_t, int16_t,
                                                  TACDrawAttributes&, ElementGroup)
{
    return 0;
}

// As with layers, one index serves every line type, and the shape pointer is not read.
int16_t CCommonDocumentProcessor::GetLineTypeIndex(const std::wstring&, TACLineTypeShape*, double, double) { return 0; }

int CCommonDocumentProcessor::CreateLineElement(const Point3DKV&, const Point3DKV&, int32_t, int16_t,
                                                TACDrawAttributes&, ElementGroup)
{
    return 0;
}

int CCommonDocumentProcessor::CreatePolylineElement(CACDocument*, const std::vector<Point3DKV>&, int32_t, int16_t,
                                                    TACDrawAttributes&, ElementGroup)
{
    return 0;
}

int CCommonDocumentProcessor::CreateArcElement(const Point3DKV&, double, double, double, double, int32_t, int16_t,
                                               TACDrawAttributes&, ElementGroup)
{
    return 0;
}

int CCommonDocumentProcessor::CreateCircleElement(const Point3DKV&, double, double, double, int32_t, int16_t,
                                                  TACDrawAttributes&, ElementGroup)
{
    return 0;
}

// Neither the text nor its height is recorded here, so a value in maxTextSize has to come from
// CreateDocumentInternal.
int CCommonDocumentProcessor::CreateTextElement(CACText&, const std::wstring&, const Point3DKV&, double,
                                                const TACTransformation&, double, double, int32_t, int16_t,
                                                TACDrawAttributes&, ElementGroup)
{
    return 0;
}

int CCommonDocumentProcessor::CreateMultileaderElement(CACMultiLeader&, const std::wstring&, const Point3DKV&, double,
                                                       const TACTransformation&, double, double, int32_t, int16_t,
                                                       TACDrawAttributes&, ElementGroup)
{
    return 0;
}

int CCommonDocumentProcessor::CreateImageElement(const Point3DKV&, const Point3DKV&, double, double, double,
                                                 const std::wstring&, int32_t, int16_t, ElementGroup)
{
    return 0;
}

// The null group pairs with the empty DeleteElementGroup: nothing is allocated, the list gets no
// entry, and so there is nothing to release.
CDocumentCreatorBase::ElementGroup CCommonDocumentProcessor::NewElementGroup(ElementGroupList&) { return nullptr; }

void CCommonDocumentProcessor::DeleteElementGroup(ElementGroup) {}

// Both arguments stay as they were, so the caller goes on with the container it already had.
void CCommonDocumentProcessor::NewGroupForAllplan(ElementGroupList&, ElementGroup&) {}

int CCommonDocumentProcessor::CreateGroups(ElementGroupList&, MKVProgressListener&) { return 0; }

int CCommonDocumentProcessor::CreateDimensionElement(const TACTransformation&, CACDimension&, int32_t, int16_t,
                                                     TACDrawAttributes&, ElementGroup)
{
    return 0;
}

// Pen 0 is given for each element, and the attributes are left unchanged.
int CCommonDocumentProcessor::GetPenForColor(bool, CACDocumentElement&, TACDrawAttributes&) { return 0; }

int CCommonDocumentProcessor::Reserved() { return 0; }
