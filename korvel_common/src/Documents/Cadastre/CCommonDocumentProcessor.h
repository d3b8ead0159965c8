/*
 * Declares a concrete creator whose element hooks make no output, so that a pass over a
 * CACDocument leaves just what the base class gathered. A caller takes an instance from Create,
 * runs CreateDocument with a crop box and then asks the inherited GetXMLNodesOutsideCrop for the
 * result. That order matters, since the walk has to happen before its findings are read. The class
 * adds no data members, so what a pass leaves in the object sits in its inherited part.
 */
#pragma once

// A document creator that creates nothing: its walk measures a drawing and
// finds what lies outside a crop box.
#include "Documents/CDocumentCreatorBase.h"
#include "Foundation/Allocator.h"
#include "Foundation/KorvelExport.h"

// Overriding the hooks is what makes the class concrete and harmless to output: a virtual call
// from the base walk ends in a body that does nothing. A hook that starts to do real work here
// would also run during cropping.
class KORVEL_API CCommonDocumentProcessor : public CDocumentCreatorBase, public KVAllocated
{
public:
    // A new processor in the library's heap; the caller deletes it.
    static CCommonDocumentProcessor* Create();

    // It overrides a virtual base destructor, so deleting through a CDocumentCreatorBase pointer
    // destroys the whole object.
    ~CCommonDocumentProcessor() override;

    // The box is passed by value, so the caller's clip stays unchanged and can serve several
    // documents. The transformation is a non-const reference, so a caller that needs its original
    // again should pass a copy, as SaveCroppedMap does.
    int CreateDocument(CACDocument& document, std::string& name, double scale, TACTransformation& transformation,
                       bool measureOnly, bool createAreas, double& maxTextSize, TextureList& textures,
                       MKVProgressListener& progress, int32_t reserved, TACBoundingBox cropBox) override;
    int CreateMesh(GeoMesh& mesh, TTextureImageInfo* texture, const std::wstring& texturesFolder,
                   MKVProgressListener& progress, TACTransformation transformation) override;
    int16_t GetStoryIndex() override;
    double GetDrawingScale() override;
    int CreateHatchElement(const TACTransformation& transformation, CACHatch& hatch, int32_t layer, int16_t story,
                           TACDrawAttributes& attributes, ElementGroup container) override;
    int32_t GetLayerIndex(const std::wstring& name, const std::wstring& secondName) override;
    int CreatePathElement(const TACTransformation& transformation, CACPath& path, int32_t layer, int16_t story,
                          TACDrawAttributes& attributes, ElementGroup container) override;
    int CreateSplineElement(const TACTransformation& transformation, CACSpline& spline, int32_t layer, int16_t story,
                            TACDrawAttributes& attributes, ElementGroup container) override;
    int16_t GetLineTypeIndex(const std::wstring& lineTypeName, TACLineTypeShape* shape, double thickness,
                             double lineTypeScale) override;
    int CreateLineElement(const Point3DKV& start, const Point3DKV& end, int32_t layer, int16_t story,
                          TACDrawAttributes& attributes, ElementGroup container) override;
    int CreatePolylineElement(CACDocument* document, const std::vector<Point3DKV>& points, int32_t layer, int16_t story,
                              TACDrawAttributes& attributes, ElementGroup container) override;
    int CreateArcElement(const Point3DKV& center, double radius, double startAngle, double endAngle, double axisRatio,
                         int32_t layer, int16_t story, TACDrawAttributes& attributes, ElementGroup container) override;
    int CreateCircleElement(const Point3DKV& center, double radius, double axisAngle, double axisRatio, int32_t layer,
                            int16_t story, TACDrawAttributes& attributes, ElementGroup container) override;
    int CreateTextElement(CACText& text, const std::wstring& convertedText, const Point3DKV& position, double height,
                          const TACTransformation& transformation, double meanScale, double angle, int32_t layer,
                          int16_t story, TACDrawAttributes& attributes, ElementGroup container) override;
    int CreateMultileaderElement(CACMultiLeader& leader, const std::wstring& convertedText, const Point3DKV& position,
                                 double height, const TACTransformation& transformation, double meanScale, double angle,
                                 int32_t layer, int16_t story, TACDrawAttributes& attributes,
                                 ElementGroup container) override;
    int CreateImageElement(const Point3DKV& center, const Point3DKV& corner, double width, double height, double angle,
                           const std::wstring& filePath, int32_t layer, int16_t story, ElementGroup container) override;
    // Returns null, so code that uses this creator must not expect a group it can dereference.
    ElementGroup NewElementGroup(ElementGroupList& groups) override;
    void DeleteElementGroup(ElementGroup container) override;
    void NewGroupForAllplan(ElementGroupList& groups, ElementGroup& container) override;
    // A result of 0 says nothing about the list, which is not looked at.
    int CreateGroups(ElementGroupList& groups, MKVProgressListener& progress) override;
    int CreateDimensionElement(const TACTransformation& transformation, CACDimension& dimension, int32_t layer,
                               int16_t story, TACDrawAttributes& attributes, ElementGroup container) override;
    int GetPenForColor(bool flag, CACDocumentElement& element, TACDrawAttributes& attributes) override;
    // Never called; kept for the slot after the base's.
    virtual int Reserved();

protected:
    // Protected, so outside code has to go through Create and gets a heap object, while a derived
    // class can still be built on this one.
    CCommonDocumentProcessor() = default;
};
