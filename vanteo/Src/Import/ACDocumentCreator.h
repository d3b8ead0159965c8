#pragma once

// Draws CAC documents as host elements: the host side of the document walk.
// Main thread only; one creator serves a batch of documents.
#include "Documents/CDocumentCreatorBase.h"
#include "Import/ACAttributeCreator.h"
#include "host/api/Drawing.h"

#include <string>
#include <utility>
#include <vector>

namespace vanteo {

// The element identifiers one group of a drawing created.
using ElementGuidList = std::vector<kvhost::Guid>;

// What a path answers when it could not be created whole.
constexpr int kPathNotCreatedWhole = -7003;
// Arrow heads of paths.
constexpr int32_t kArrowKind = 6;
constexpr int32_t kArrowPen = 1;
constexpr double kArrowSize = 10.0;

class CACDocumentCreator : public CDocumentCreatorBase
{
public:
    CACDocumentCreator() = default;
    ~CACDocumentCreator() override = default;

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
    ElementGroup NewElementGroup(ElementGroupList& groups) override;
    void DeleteElementGroup(ElementGroup container) override;
    int CreateGroups(ElementGroupList& groups, MKVProgressListener& progress) override;
    int CreateDimensionElement(const TACTransformation& transformation, CACDimension& dimension, int32_t layer,
                               int16_t story, TACDrawAttributes& attributes, ElementGroup container) override;
    int GetPenForColor(bool flag, CACDocumentElement& element, TACDrawAttributes& attributes) override;

    // Fills the record's polygon from the path and creates it; false when it
    // could not be created whole. The memo is the caller's to dispose.
    virtual bool CreatePolygonElement(const TACTransformation& transformation, CACPath& path, kvhost::Element& element,
                                      kvhost::PolygonCounts& counts, kvhost::PolygonMemo& memo, int32_t& arcs,
                                      int32_t& coordinates, TACDrawAttributes& attributes, ElementGroup container);
    virtual int CreateFilledArea(const TACTransformation& transformation, CACHatch& hatch, int32_t layer, int16_t story,
                                 TACDrawAttributes& attributes, ElementGroup container, int16_t fillIndex);

    // Line types made for a drawing.
    void EnsureKorvelLineTypes();
    void CreateDashedLineType(const std::wstring& name, const TACLineTypeShape& shape);
    int16_t CreateWideLineType(const std::wstring& name, const TACLineTypeShape& shape, double thickness);
    int16_t CreateScaledLineType(const std::wstring& name, double factor, bool keepHeight);
    // Fills for hatches: a vectorial fill from the pattern lines, the host's last solid fill.
    int16_t CreateVectorFill(const TACTransformation& transformation, const CACHatch& hatch);
    int16_t FindSolidFill();
    static int32_t CreateOrModifyFill(kvhost::Attribute& record);

    // Filled areas: which contours of a hatch lie inside which (outer, inner
    // index pairs and every index in a pair), and the hatch's contours copied
    // into the target with those taking part in a pair first.
    using ContourPairs = std::vector<std::pair<int32_t, int32_t>>;
    static void FindNestedContours(const CACHatch& hatch, ContourPairs& pairs, std::vector<int32_t>& indices);
    static void OrderHatchContours(const CACHatch& hatch, CACHatch& target, ContourPairs& pairs,
                                   std::vector<int32_t>& indices);

    ACAttributeCreator& AttributeCreator() { return attributeCreator; }

    // A zero-filled record of the type on the layer and story, with the pen
    // (and, when asked, the line weight and type) of the attributes.
    static kvhost::Element NewElementRecord(int32_t type, int32_t layer, int16_t story,
                                            const TACDrawAttributes& attributes, bool weightAndLineType);
    // Appends the identifier to the container (none: nothing).
    static void AddToGroup(ElementGroup container, const kvhost::Guid& guid);

    // --- comps: terrain meshes ---
    // One attempt of CreateMesh.
    int CreateMeshInternal(GeoMesh& mesh, TTextureImageInfo* texture, const std::wstring& texturesFolder,
                           MKVProgressListener& progress, TACTransformation transformation);
    // Texts and labels: the host font of a text and its size metrics, the
    // shared text settings, the leader points and box of a label.
    struct TextFont
    {
        int32_t index = 0;
        double m1 = 0.0, m2 = 0.0, m3 = 0.0;
    };
    static TextFont FindTextFont(const CACText& text);
    static void ApplyTextSettings(kvhost::Element& record, const CACText& text, double angle, double height,
                                  const TACDrawAttributes& attributes);
    void PlaceLabelLeader(kvhost::Element& label, const CACMultiLeader& leader, const std::u16string& labelText,
                          const std::wstring& convertedText, const Point3DKV& position, double height,
                          const TACTransformation& transformation);

private:
    ACAttributeCreator attributeCreator;
};

// --- comps: terrain meshes ---
// Prepares the texture files beside the image and makes the surface material;
// its host index, 0 when none was made.
int16_t CreateTerrainTextureMaterial(CACDocumentCreator& creator, GeoMesh& mesh, TTextureImageInfo& texture,
                                     const std::wstring& folder, const TACTransformation& transformation,
                                     bool& textured);
// Stores the element's user data through the companion (KVC1).
int32_t SetCompanionElementUserData(const kvhost::Guid& guid, const KorvelUserData& data);

} // namespace vanteo
