#pragma once

#include "Documents/ACDocumentRecords.h"
#include "Documents/ACElements.h"
#include "Documents/TACBoundingBox.h"
#include "Documents/TACTransformation.h"
#include "Documents/TTextureImageInfo.h"
#include "Documents/TXMLRemoveInfo.h"
#include "Foundation/KorvelExport.h"
#include "Utils/Point3DKV.h"
#include "os/TextMeasuring.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

class CACDocument;
class GeoMesh;
class MKVProgressListener;
class TiXmlNode;

// Text-width measuring state a creator owns for its subclass: the screen
// context, obtained on first use, and one font per key (face and size).
struct KORVEL_API TTextMeasurer
{
    kvos::ScreenContext screenContext = nullptr;
    std::map<std::string, kvos::FontHandle> fonts;
};

// Walks one drawing in document order and hands every element, already in
// host coordinates, to a hook of the subclass. Groups, blocks, attribute
// resolution, cropping and the box of everything created live here; the
// subclass creates. One creator serves one thread; a run is one
// CreateDocument call.
class KORVEL_API CDocumentCreatorBase
{
public:
    // An opaque container of what one walk created; the subclass makes and
    // frees them.
    using ElementGroup = void*;
    using ElementGroupList = std::vector<ElementGroup>;
    using ElementList = std::vector<CACDocumentElement*>;
    using BlockMap = std::map<std::string, CACBlock*>;
    using TextureList = std::vector<TTextureImageInfo>;

    CDocumentCreatorBase();
    CDocumentCreatorBase(const CDocumentCreatorBase&) = delete;
    CDocumentCreatorBase& operator=(const CDocumentCreatorBase&) = delete;

    // Releases the measuring state; the containers are the subclass's.
    virtual ~CDocumentCreatorBase();

    // One run; an implementation calls CreateDocumentInternal. The document
    // is not const: subclasses add and remove temporary elements in it.
    virtual int CreateDocument(CACDocument& document, std::string& name, double scale,
                               TACTransformation& transformation, bool measureOnly, bool createAreas,
                               double& maxTextSize, TextureList& textures, MKVProgressListener& progress,
                               int32_t reserved, TACBoundingBox cropBox) = 0;
    virtual int CreateMesh(GeoMesh& mesh, TTextureImageInfo* texture, const std::wstring& texturesFolder,
                           MKVProgressListener& progress, TACTransformation transformation) = 0;
    // scale * (x + origin) - project offset.
    virtual TACTransformation PrepareBaseTransformation(double scale, double originX, double originY);
    virtual int16_t GetStoryIndex() = 0;
    virtual double GetDrawingScale() = 0;
    virtual int CreateHatchElement(const TACTransformation& transformation, CACHatch& hatch, int32_t layer,
                                   int16_t story, TACDrawAttributes& attributes, ElementGroup container) = 0;
    virtual int32_t GetLayerIndex(const std::wstring& name, const std::wstring& secondName) = 0;
    virtual int CreatePathElement(const TACTransformation& transformation, CACPath& path, int32_t layer, int16_t story,
                                  TACDrawAttributes& attributes, ElementGroup container) = 0;
    virtual int CreateSplineElement(const TACTransformation& transformation, CACSpline& spline, int32_t layer,
                                    int16_t story, TACDrawAttributes& attributes, ElementGroup container) = 0;
    virtual int16_t GetLineTypeIndex(const std::wstring& lineTypeName, TACLineTypeShape* shape, double thickness,
                                     double lineTypeScale) = 0;
    virtual int CreateLineElement(const Point3DKV& start, const Point3DKV& end, int32_t layer, int16_t story,
                                  TACDrawAttributes& attributes, ElementGroup container) = 0;
    virtual int CreatePolylineElement(CACDocument* document, const std::vector<Point3DKV>& points, int32_t layer,
                                      int16_t story, TACDrawAttributes& attributes, ElementGroup container) = 0;
    virtual int CreateArcElement(const Point3DKV& center, double radius, double startAngle, double endAngle,
                                 double axisRatio, int32_t layer, int16_t story, TACDrawAttributes& attributes,
                                 ElementGroup container) = 0;
    virtual int CreateCircleElement(const Point3DKV& center, double radius, double axisAngle, double axisRatio,
                                    int32_t layer, int16_t story, TACDrawAttributes& attributes,
                                    ElementGroup container) = 0;
    virtual int CreateTextElement(CACText& text, const std::wstring& convertedText, const Point3DKV& position,
                                  double height, const TACTransformation& transformation, double meanScale,
                                  double angle, int32_t layer, int16_t story, TACDrawAttributes& attributes,
                                  ElementGroup container) = 0;
    virtual int CreateMultileaderElement(CACMultiLeader& leader, const std::wstring& convertedText,
                                         const Point3DKV& position, double height,
                                         const TACTransformation& transformation, double meanScale, double angle,
                                         int32_t layer, int16_t story, TACDrawAttributes& attributes,
                                         ElementGroup container) = 0;
    virtual int CreateImageElement(const Point3DKV& center, const Point3DKV& corner, double width, double height,
                                   double angle, const std::wstring& filePath, int32_t layer, int16_t story,
                                   ElementGroup container) = 0;
    // Must append the new container to groups.
    virtual ElementGroup NewElementGroup(ElementGroupList& groups) = 0;
    virtual void DeleteElementGroup(ElementGroup container) = 0;
    // May replace the container of the walk in progress.
    virtual void NewGroupForAllplan(ElementGroupList& groups, ElementGroup& container);
    virtual int CreateGroups(ElementGroupList& groups, MKVProgressListener& progress) = 0;
    virtual int CreateDimensionElement(const TACTransformation& transformation, CACDimension& dimension, int32_t layer,
                                       int16_t story, TACDrawAttributes& attributes, ElementGroup container) = 0;
    // May write the pen of attributes.
    virtual int GetPenForColor(bool flag, CACDocumentElement& element, TACDrawAttributes& attributes) = 0;

    // Measures a document without creating anything; the creator's own box
    // is left as it was.
    TACBoundingBox GetDocumentAABB(CACDocument& document, double scale, TACTransformation& transformation,
                                   double& maxTextSize, const TACBoundingBox& cropBox);
    const TACBoundingBox& GetCreatedDocumentAABB() const { return createdBox; }
    ElementGroupList& GetElementsGroupVector() { return elementGroups; }
    const std::vector<TXMLRemoveInfo>& GetXMLNodesOutsideCrop() const { return nodesOutsideCrop; }
    TTextMeasurer& GetTextMeasurer() { return textMeasurer; }

    // The walk over a list of elements; false when cancelled or when the
    // last dimension or multileader hook failed.
    bool CreateElements(ElementList& elements, BlockMap& blocks, const TACTransformation& transformation,
                        const TACDrawAttributes& attributes, std::vector<TACDrawAttributes>& attributeStack,
                        int16_t story, int32_t& layer, ElementGroupList& groups, double& maxTextSize,
                        TextureList& textures, MKVProgressListener& progress, const TACBoundingBox& cropBox);

    // Per-kind conversion: map, crop-test, call the hook, widen the box.
    int CreateLine(const TACTransformation& te, CACLine& line, int32_t layer, int16_t story,
                   TACDrawAttributes& attributes, ElementGroup container);
    int CreateArc(const TACTransformation& te, CACArc& arc, int32_t layer, int16_t story, TACDrawAttributes& attributes,
                  ElementGroup container);
    int CreateCircle(const TACTransformation& te, CACCircle& circle, int32_t layer, int16_t story,
                     TACDrawAttributes& attributes, ElementGroup container);
    int CreateText(const TACTransformation& te, CACText& text, int32_t layer, int16_t story,
                   TACDrawAttributes& attributes, ElementGroup container);
    int CreateMultileader(const TACTransformation& te, CACMultiLeader& leader, int32_t layer, int16_t story,
                          TACDrawAttributes& attributes, ElementGroup container, bool measureOnly);
    int CreateDimension(const TACTransformation& te, CACDimension& dimension, int32_t layer, int16_t story,
                        TACDrawAttributes& attributes, ElementGroup container, bool measureOnly);
    int CreateImage(const TACTransformation& te, CACImage& image, int32_t layer, int16_t story, TextureList& textures,
                    ElementGroup container);

    // Boxes in host coordinates; paths also flag their subpaths and record
    // the ones outside the crop box.
    static TACBoundingBox GetTransformedAABB(CDocumentCreatorBase& creator, const TACTransformation& transformation,
                                             CACDocumentElement& element);
    static TACBoundingBox GetTransformedPathAABB(CDocumentCreatorBase& creator, const TACTransformation& transformation,
                                                 CACPath& path);
    static TACBoundingBox GetTransformedHatchAABB(CDocumentCreatorBase& creator,
                                                  const TACTransformation& transformation, CACHatch& hatch);
    static TACBoundingBox GetTransformedSplineAABB(CDocumentCreatorBase& creator,
                                                   const TACTransformation& transformation, CACSpline& spline);

    // The crop tests against a crop box (empty crops nothing).
    static constexpr double kCropTolerance = 1e-5;
    // Blocks placed inside blocks deeper than this are skipped with a log
    // line: each level is a nested walk on the stack.
    static constexpr size_t kMaxBlockNesting = 256;
    static bool BoxInsideCrop(const TACBoundingBox& crop, const TACBoundingBox& box);
    static bool PointInsideCrop(const TACBoundingBox& crop, const Point3DKV& point, double margin);
    static bool SegmentInsideCrop(const TACBoundingBox& crop, const Point3DKV& start, const Point3DKV& end);

    // (sqrt(a^2 + b^2) + sqrt(c^2 + d^2)) / 2: the mean length of the mapped
    // unit axes.
    static double MeanScale(const TACTransformation& transformation);
    // The point through the transformation in x and y; z as it is.
    static Point3DKV MapPoint(const TACTransformation& transformation, double x, double y, double z);
    // The special sequences of drawing texts ("%%C" and the like).
    static std::wstring ConvertSpecialSequences(const std::wstring& text);

protected:
    // The scopes of one walk: its transformation stack, the groups it opened
    // and its container.
    struct WalkScope
    {
        std::vector<TACTransformation> transformations;
        std::vector<bool> groupPushedAttributes;
        std::vector<TACDrawAttributes>* attributeStack = nullptr;
        size_t attributeBase = 0; // the walk's own entry
        TACDrawAttributes current;
        ElementGroup container = nullptr;
        int32_t* layer = nullptr;
    };

    int CreateDocumentInternal(CACDocument& document, std::string& name, double scale,
                               TACTransformation& transformation, bool measureOnly, bool createAreas,
                               double& maxTextSize, TextureList& textures, MKVProgressListener& progress,
                               int32_t reserved, TACBoundingBox cropBox);

    int CreateHatch(const TACTransformation& te, CACHatch& hatch, int32_t layer, int16_t story,
                    TACDrawAttributes& attributes, ElementGroup container);
    int CreatePath(const TACTransformation& te, CACPath& path, int32_t layer, int16_t story,
                   TACDrawAttributes& attributes, ElementGroup container);
    int CreatePolyline(const TACTransformation& te, CACPolyline& polyline, int32_t layer, int16_t story,
                       TACDrawAttributes& attributes, ElementGroup container);
    int CreateSpline(const TACTransformation& te, CACSpline& spline, int32_t layer, int16_t story,
                     TACDrawAttributes& attributes, ElementGroup container);

    void ApplyLineType(bool measure, CACDocumentElement& element, TACDrawAttributes& current);
    void BeginGroup(CACGroup& group, WalkScope& scope);
    void EndGroup(WalkScope& scope);
    bool PlaceBlock(CACUse& use, const TACTransformation& te, BlockMap& blocks, WalkScope& scope, int16_t story,
                    ElementGroupList& groups, double& maxTextSize, TextureList& textures, MKVProgressListener& progress,
                    const TACBoundingBox& crop);

    void AddXMLNodeOutsideCrop(CACDocumentElement& element);
    void AddXMLNodeOutsideCrop(CACDocumentElement& element, const std::string& subPathIndices);
    // An element that passed its crop test (block placements count these).
    void NoteInsideCrop() { ++blockElementsInside; }

    TTextMeasurer textMeasurer;
    TACBoundingBox createdBox;
    TACBoundingBox cropBox;
    bool measureOnly = false;
    bool createAreas = false;
    bool insideBlock = false;
    ElementGroupList elementGroups;
    std::vector<TXMLRemoveInfo> nodesOutsideCrop;
    std::set<TiXmlNode*> recordedNodes;
    std::set<CACDocumentElement*> blockElementsOutside;

private:
    // What the walk does with an element of each class, found once per
    // dynamic type: the casts are the walk's main cost otherwise.
    enum class ElementKind
    {
        Skip,
        GroupEnd,
        Group,
        Use,
        Dimension,
        Multileader,
        Spline,
        Path,
        Polyline,
        Hatch,
        Line,
        Arc,
        Circle,
        Text,
        Image
    };
    ElementKind KindOf(CACDocumentElement& element);
    std::vector<std::pair<const std::type_info*, ElementKind>> kinds;

    int64_t blockElementsInside = 0;
    std::vector<CACBlock*> blocksInPlacement; // the chain of the block walk in progress
    TACBoundingBox BoxOfArc(const Point3DKV& center, double radius, double startDegrees, double endDegrees,
                            Point3DKV& start, Point3DKV& end) const;
};
