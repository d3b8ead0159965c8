/*
 * Turns a parsed drawing into host elements by walking its element list in order and resolving
 * transformation, attributes and layer before a per-kind method is called. A run goes from
 * CreateDocumentInternal into CreateElements, which is entered again through PlaceBlock for the
 * content of a block, and ends with CreateGroups unless it only measures. Groups are flat start
 * and end markers in the list, so BeginGroup and EndGroup keep stacks in a WalkScope; the
 * attribute stack is shared by nested walks, while the transformation stack belongs to one walk.
 * The crop box, the measuring flag and the chain of open blocks are members that nested walks
 * share, so they must be set or reset before the walk starts. GetDocumentAABB takes the same path
 * in measuring mode and keeps only the box.
 */
#include "Documents/CDocumentCreatorBase.h"

#include "Documents/CACDocument.h"
#include "Foundation/CKVLogger.h"
#include "Foundation/MKVProgressListener.h"
#include "Foundation/SplitProgressListener.h"
#include "UserData/ProjectSettings.h"
#include "Utils/CUtils.h"

#include <algorithm>
#include <cfloat>

namespace {

// Answers yes to everything: measuring runs cannot be cancelled.
class MeasuringProgressListener final : public MKVProgressListener
{
public:
    bool SetProgressValue(double value, double maximum, double minimum) override
    {
        // Value 3 in the range 0 to 4 gives 75. An empty or inverted range gives 0 instead of
        // dividing by zero.
        last_ = maximum > minimum ? 100.0 * (value - minimum) / (maximum - minimum) : 0.0;
        return true;
    }
    double GetCurrentProgressPercentage() override { return last_; }

private:
    double last_ = 0.0;
};

// The package is already built when this is called, so the check saves only the log call. The loop
// in CreateElements tests the level itself first, to avoid formatting a message per element.
void LogInformation(const char* file, int line, const char* function, const TFormatPackage& package)
{
    if (CKVLogger::IsLogEnabled(false))
        CKVLogger::Log(false, file, line, function, package);
}

// Keeps the low 16 bits and reads them as signed: 7 stays 7, 70000 becomes 4464 and 65535 becomes
// -1, the value that stands for an unset pen.
int32_t LowPen(int32_t value) { return int32_t(int16_t(uint16_t(uint32_t(value) & 0xFFFFu))); }

} // namespace

CDocumentCreatorBase::CDocumentCreatorBase() = default;

CDocumentCreatorBase::~CDocumentCreatorBase()
{
    for (auto& entry : textMeasurer.fonts)
        kvos::DeleteFont(entry.second);
    textMeasurer.fonts.clear();
    // The context stays null when no text was ever measured, so it is released only if it was
    // obtained.
    if (textMeasurer.screenContext != nullptr) {
        kvos::ReleaseScreenContext(textMeasurer.screenContext);
        textMeasurer.screenContext = nullptr;
    }
}

// The right operand of *= acts on a point first, so the origin is added before scaling and the
// project offset is taken off last. With scale 1000, origin 5 and offset 200, x = 2 becomes 1000 *
// (2 + 5) - 200 = 6800.
TACTransformation CDocumentCreatorBase::PrepareBaseTransformation(double scale, double originX, double originY)
{
    Point3DKV offset;
    ProjectSettings settings;
    // Without a project offset the drawing is placed as if the offset were zero; the reassignment
    // discards whatever the failed call may have left in the variable.
    if (!settings->GetProjectOffset(offset))
        offset = Point3DKV();
    TACTransformation t(scale, 0.0, 0.0, scale, -offset.x, -offset.y);
    t *= TACTransformation::Translation(originX, originY);
    return t;
}

void CDocumentCreatorBase::NewGroupForAllplan(ElementGroupList&, ElementGroup&) {}

// Returns the code of CreateGroups if that is nonzero, else 0 for a complete walk and 1 for one
// that was cancelled or failed. Implementations of CreateDocument are expected to end up here,
// with measure and areas passed through.
int CDocumentCreatorBase::CreateDocumentInternal(CACDocument& document, std::string& /*name*/, double scale,
                                                 TACTransformation& transformation, bool measure, bool areas,
                                                 double& maxTextSize, TextureList& textures,
                                                 MKVProgressListener& progress, int32_t /*reserved*/,
                                                 TACBoundingBox crop)
{
    // A tiny positive start value for the maximum taken in CreateElements; a drawing without texts
    // leaves it at 1e-9.
    maxTextSize = 1e-9;
    measureOnly = measure;
    createAreas = areas;
    // The list must be empty here, because CreateElements recognises the top-level walk by it.
    // Nothing is deleted at this point, since a run frees its own containers before it ends.
    elementGroups.clear();

    const int16_t story = GetStoryIndex();
    // Handed down by reference: a named group anywhere in the walk, also inside a block, changes
    // the layer for everything that follows.
    int32_t layer = 1;
    const TACDrawAttributes attributes; // pen -1, colour 0, widths and sizes -1

    // The crop box is mapped with the base transformation alone, while elements also pass through
    // the caller's transformation first. The crop is therefore given in the coordinates that hold
    // after the caller's transformation. It is a by-value copy, so the caller's box keeps its
    // numbers.
    const TACTransformation t0 = PrepareBaseTransformation(scale, document.originX, document.originY);
    t0.Apply(crop.minX, crop.minY);
    t0.Apply(crop.maxX, crop.maxY);
    TACTransformation t = t0;
    t *= transformation;

    LogInformation(__FILE__, __LINE__, __func__, TFormatPackage("Gonna CreateElements \n"));
    SplitProgressListener split(progress, 5, 4);
    nodesOutsideCrop.clear();
    recordedNodes.clear();
    blocksInPlacement.clear();
    insideBlock = false;

    int result = 0;
    try {
        std::vector<TACDrawAttributes> attributeStack;
        const bool ok = CreateElements(document.topElements, document.blocks, t, attributes, attributeStack, story,
                                       layer, elementGroups, maxTextSize, textures, split, crop);
        LogInformation(__FILE__, __LINE__, __func__, TFormatPackage("CreateElements finished\n"));
        split.NextPhase(1);
        int groups = 0;
        // CreateGroups also runs after a walk that returned false, and a nonzero code from it then
        // takes the place of the 1.
        if (!measureOnly) {
            groups = CreateGroups(elementGroups, split);
            LogInformation(__FILE__, __LINE__, __func__, TFormatPackage("CreateGroups finished\n"));
        }
        progress.SetProgressValue(100.0, 100.0, 0.0);
        result = groups != 0 ? groups : (ok ? 0 : 1);
    } catch (...) {
        // The containers are the subclass's; free them before the error
        // leaves, so a throwing hook leaks nothing.
        for (ElementGroup container : elementGroups)
            DeleteElementGroup(container);
        measureOnly = false;
        insideBlock = false;
        throw;
    }

    // Only now, because CreateGroups still reads the containers. Measuring runs get here with
    // containers too, since each walk asks for one whatever the mode.
    for (ElementGroup container : elementGroups)
        DeleteElementGroup(container);
    measureOnly = false;
    LogInformation(__FILE__, __LINE__, __func__, TFormatPackage("CreateDocument fin\n"));
    return result;
}

// Runs the subclass's CreateDocument in measuring mode and reads the box that the run widened.
// Only createdBox is put back, also when the run throws; the records of nodes outside the crop are
// afterwards those of the measuring run.
TACBoundingBox CDocumentCreatorBase::GetDocumentAABB(CACDocument& document, double scale,
                                                     TACTransformation& transformation, double& maxTextSize,
                                                     const TACBoundingBox& crop)
{
    const TACBoundingBox saved = createdBox;
    // Starts from an empty box, so that elements created earlier don't enlarge the answer.
    createdBox = TACBoundingBox();
    std::string name;
    TextureList textures;
    MeasuringProgressListener listener;
    try {
        CreateDocument(document, name, scale, transformation, true, false, maxTextSize, textures, listener, 0, crop);
    } catch (...) {
        createdBox = saved;
        throw;
    }
    const TACBoundingBox answer = createdBox;
    createdBox = saved;
    return answer;
}

// Handles one list: the document's own, or a block's when called from PlaceBlock. Each call has
// its own container and transformation stack, but pushes its starting attributes onto the shared
// stack and removes them on the way out.
bool CDocumentCreatorBase::CreateElements(ElementList& elements, BlockMap& blocks,
                                          const TACTransformation& transformation, const TACDrawAttributes& attributes,
                                          std::vector<TACDrawAttributes>& attributeStack, int16_t story, int32_t& layer,
                                          ElementGroupList& groups, double& maxTextSize, TextureList& textures,
                                          MKVProgressListener& progress, const TACBoundingBox& crop)
{
    cropBox = crop;
    // The extreme values are those of a box that never received a height. They are replaced by a
    // range from -1e8 to 1e8, so that a crop given in x and y only is not inverted in z.
    if (cropBox.minZ == DBL_MAX)
        cropBox.minZ = -1e8;
    if (cropBox.maxZ == -DBL_MAX)
        cropBox.maxZ = 1e8;

    WalkScope scope;
    scope.attributeStack = &attributeStack;
    // The size before the push is the index of this walk's own entry. If an outer walk left 3
    // entries, the base is 3, the own entry sits at index 3, and EndGroup pops only while there
    // are more than 4.
    scope.attributeBase = attributeStack.size();
    attributeStack.push_back(attributes);
    scope.current = attributes;
    scope.transformations.push_back(transformation);
    scope.layer = &layer;

    // Whatever way the walk ends, its attribute entries go.
    struct StackGuard
    {
        std::vector<TACDrawAttributes>& stack;
        size_t base;
        ~StackGuard()
        {
            if (stack.size() > base)
                stack.resize(base);
        }
    } guard{attributeStack, scope.attributeBase};

    // Must be read before NewElementGroup, which appends to the same list. Nested walks find the
    // list filled, so they neither report progress nor notice a cancel.
    const bool topLevel = groups.empty();
    scope.container = NewElementGroup(groups);
    // The container has been made by now, so an empty block still leaves one in the list.
    if (elements.empty())
        return true;

    // The scale of the transformation the walk started with; those of groups and single elements
    // inside it are not included in what the attributes carry as scale.
    const double walkScale = MeanScale(transformation);
    // Written only by the dimension and multileader cases; the other methods' return codes are
    // ignored. Since failed follows this value, results of 5 and then 0 end as success, while 0
    // and then 5 end as failure.
    int lastResult = 0;
    bool failed = false;
    // Read once, so elements a hook appends to the list during the walk are not visited.
    const size_t n = elements.size();
    for (size_t i = 0; i < n; ++i) {
        if (topLevel && !progress.SetProgressValue(double(i), double(n), 0.0))
            return false;
        if (CKVLogger::IsLogEnabled(false))
            CKVLogger::Log(false, __FILE__, __LINE__, __func__, TFormatPackage("CreateDocument el: {0}\n", int64_t(i)));
        CACDocumentElement* element = elements[i];
        if (element == nullptr || element->GetPattern() != nullptr)
            continue;

        const ElementKind kind = KindOf(*element);
        if (kind == ElementKind::Skip)
            continue; // blocks, view ports
        if (kind == ElementKind::GroupEnd) {
            EndGroup(scope);
            failed = lastResult != 0;
            continue;
        }
        if (kind == ElementKind::Group) {
            BeginGroup(static_cast<CACGroup&>(*element), scope);
            failed = lastResult != 0;
            continue;
        }

        // Begins again from the innermost scope for each element, so nothing set for one element
        // reaches the next. Line type and pen found by name come first and the element's own
        // attributes after them, so the own values win.
        TACDrawAttributes& current = scope.current;
        current = attributeStack.back();
        ApplyLineType(measureOnly, *element, current);
        // The element's own transformation acts first, then those of the open groups from the
        // inside out, then the walk's.
        TACTransformation te = scope.transformations.back();
        if (const TACTransformation* own = element->GetTranformation())
            te *= *own;
        // Only fields that differ from their unset value override the inherited ones: -1 for the
        // numbers, an empty font family, and 0xFFFFFF for the colour, so an element with that
        // colour keeps the inherited one.
        if (const TACDrawAttributes* own = element->drawAttributes) {
            if (own->pen != -1)
                current.pen = own->pen;
            if (own->lineType != -1)
                current.lineType = own->lineType;
            if (own->lineWidth != -1.0)
                current.lineWidth = own->lineWidth;
            if (own->textSize != -1.0)
                current.textSize = own->textSize;
            if (!own->fontFamily.empty())
                current.fontFamily = own->fontFamily;
            if (own->color != 0xFFFFFFu)
                current.color = own->color;
        }
        current.scale = walkScale;

        // Fetched per element, because NewGroupForAllplan may have exchanged the walk's container
        // when a group began.
        ElementGroup container = scope.container;
        switch (kind) {
        case ElementKind::Use:
            // Block content inherits the attributes just resolved for the use, through
            // scope.current. As nested walks don't poll for a cancel, false here means a dimension
            // or multileader in the block failed, and it ends this walk at once.
            if (!PlaceBlock(static_cast<CACUse&>(*element), te, blocks, scope, story, groups, maxTextSize, textures,
                            progress, crop))
                return false;
            continue;
        case ElementKind::Dimension:
            lastResult = CreateDimension(te, static_cast<CACDimension&>(*element), layer, story, current, container,
                                         measureOnly);
            break;
        case ElementKind::Multileader:
            lastResult = CreateMultileader(te, static_cast<CACMultiLeader&>(*element), layer, story, current, container,
                                           measureOnly);
            break;
        case ElementKind::Spline:
            CreateSpline(te, static_cast<CACSpline&>(*element), layer, story, current, container);
            break;
        case ElementKind::Path:
            CreatePath(te, static_cast<CACPath&>(*element), layer, story, current, container);
            break;
        case ElementKind::Polyline:
            CreatePolyline(te, static_cast<CACPolyline&>(*element), layer, story, current, container);
            break;
        case ElementKind::Hatch:
            CreateHatch(te, static_cast<CACHatch&>(*element), layer, story, current, container);
            break;
        case ElementKind::Line:
            CreateLine(te, static_cast<CACLine&>(*element), layer, story, current, container);
            break;
        case ElementKind::Arc: CreateArc(te, static_cast<CACArc&>(*element), layer, story, current, container); break;
        case ElementKind::Circle:
            CreateCircle(te, static_cast<CACCircle&>(*element), layer, story, current, container);
            break;
        case ElementKind::Text:
            // Taken before CreateText makes its crop test, so texts outside the crop count as
            // well.
            maxTextSize = std::max(maxTextSize, current.textSize);
            CreateText(te, static_cast<CACText&>(*element), layer, story, current, container);
            break;
        case ElementKind::Image:
            CreateImage(te, static_cast<CACImage&>(*element), layer, story, textures, container);
            break;
        default: continue;
        }
        failed = lastResult != 0;
    }
    return !failed;
}

// Looks up the exact dynamic type first and goes through the casts only for a type not met before.
// The list is compared by type_info address; if one type has two addresses, as can happen across
// shared libraries, it just gets a second entry with the same kind.
CDocumentCreatorBase::ElementKind CDocumentCreatorBase::KindOf(CACDocumentElement& element)
{
    const std::type_info* type = &typeid(element);
    for (const auto& known : kinds) {
        if (known.first == type)
            return known.second;
    }
    // Subclasses before their bases.
    ElementKind kind = ElementKind::Skip;
    CACDocumentElement* e = &element;
    if (dynamic_cast<CACGroupEnd*>(e) != nullptr)
        kind = ElementKind::GroupEnd;
    else if (dynamic_cast<CACGroup*>(e) != nullptr)
        kind = ElementKind::Group;
    else if (dynamic_cast<CACUse*>(e) != nullptr)
        kind = ElementKind::Use;
    else if (dynamic_cast<CACDimension*>(e) != nullptr)
        kind = ElementKind::Dimension;
    else if (dynamic_cast<CACMultiLeader*>(e) != nullptr)
        kind = ElementKind::Multileader;
    else if (dynamic_cast<CACSpline*>(e) != nullptr)
        kind = ElementKind::Spline;
    else if (dynamic_cast<CACPath*>(e) != nullptr)
        kind = ElementKind::Path;
    else if (dynamic_cast<CACPolyline*>(e) != nullptr)
        kind = ElementKind::Polyline;
    else if (dynamic_cast<CACHatch*>(e) != nullptr)
        kind = ElementKind::Hatch;
    else if (dynamic_cast<CACLine*>(e) != nullptr)
        kind = ElementKind::Line;
    else if (dynamic_cast<CACArc*>(e) != nullptr)
        kind = ElementKind::Arc;
    else if (dynamic_cast<CACCircle*>(e) != nullptr)
        kind = ElementKind::Circle;
    else if (dynamic_cast<CACText*>(e) != nullptr)
        kind = ElementKind::Text;
    else if (dynamic_cast<CACImage*>(e) != nullptr)
        kind = ElementKind::Image;
    // Skip is remembered too, so classes the walk ignores go through the whole cast chain only
    // once.
    kinds.emplace_back(type, kind);
    return kind;
}

// Resolves the line type by name and then the pen by colour, both through subclass hooks. A
// measuring run calls neither and keeps the inherited values.
void CDocumentCreatorBase::ApplyLineType(bool measure, CACDocumentElement& element, TACDrawAttributes& current)
{
    if (measure)
        return;
    const std::wstring& name = element.lineTypeName;
    if (!name.empty()) {
        // This name is matched with exact case and needs no lookup. Continuous and ByBlock, in any
        // case, leave the inherited line type as it is.
        if (name == L"HIDDEN") {
            current.lineType = 8;
        } else if (!CUtils::StringsEqualsCaseInsensitive(name, L"Continuous") &&
                   !CUtils::StringsEqualsCaseInsensitive(name, L"ByBlock")) {
            current.lineType = GetLineTypeIndex(name, element.lineTypeShape, element.thickness, element.lineTypeScale);
            const double scale = element.lineTypeScale;
            // Truncated, kept to 16 bits; out-of-range scales wrap as the
            // 16-bit store does.
            int64_t whole = 0;
            // The self-comparison is false for NaN, and the limits keep the conversion to 64 bits
            // defined. Whatever fails the test gives 0.
            if (scale == scale && scale > -9.2e18 && scale < 9.2e18)
                whole = int64_t(scale);
            // The line type scale travels in the text size field: 2.7 is stored as 2, 40000 as
            // -25536, and the default of -1 stays -1. A text size in the element's own attributes
            // replaces it afterwards.
            current.textSize = double(int16_t(uint16_t(uint64_t(whole) & 0xFFFFu)));
        }
    }
    GetPenForColor(false, element, current);
}

// Opens a scope that lasts until the matching group end. One transformation and one flag are
// pushed for every group, but attributes only if the group has its own.
void CDocumentCreatorBase::BeginGroup(CACGroup& group, WalkScope& scope)
{
    NewGroupForAllplan(elementGroups, scope.container);

    // The label names the layer if there is one, then the id, and the group's layer only when both
    // are empty.
    std::string name = !group.label.empty() ? group.label : (!group.id.empty() ? group.id : group.layer);
    TACDrawAttributes* own = group.drawAttributes;
    if (!name.empty()) {
        const std::wstring wide = CUtils::StringUTF8ToWstring(name);
        const int32_t r = GetLayerIndex(wide, wide);
        // An index of 0 or less keeps the current layer. EndGroup doesn't restore it, so a layer
        // chosen here holds until another named group changes it.
        if (r > 0)
            *scope.layer = r;
    } else if (own != nullptr && own->pen == -1 && group.groupColor != -1) {
        // Writes into the group itself, so the values remain in the document after the run. A
        // group colour of 70000 gives pen 4464 and colour 70000.
        own->pen = LowPen(group.groupColor);
        own->color = uint32_t(group.groupColor);
    }
    if (own != nullptr && group.groupColor != -1)
        own->color = uint32_t(group.groupColor);

    bool pushed = false;
    if (own != nullptr) {
        // Taken whole, not merged with the enclosing entry: a field left unset in the group is
        // unset for its elements too.
        scope.current = *own;
        // A named group gets here with its pen still unset. The group colour then serves as the
        // pen of the pushed copy only, and the group's own pen stays -1.
        if (own->pen == -1 && group.groupColor != -1) {
            scope.current.pen = LowPen(group.groupColor);
            scope.current.color = uint32_t(LowPen(group.groupColor));
        }
        scope.attributeStack->push_back(scope.current);
        pushed = true;
    }
    // Tells EndGroup whether this group has an attribute entry to remove; without it, closing a
    // plain group would drop its parent's attributes.
    scope.groupPushedAttributes.push_back(pushed);

    TACTransformation top = scope.transformations.back();
    if (const TACTransformation* t = group.GetTranformation())
        top *= *t;
    // Pushed even when the group has no transformation, as a copy of the one above, so that each
    // group end can pop exactly one.
    scope.transformations.push_back(top);
}

// Tolerates group ends without a beginning: the walk's starting transformation and its own
// attribute entry stay in place, so a surplus end inside a block can't disturb the walk around it.
void CDocumentCreatorBase::EndGroup(WalkScope& scope)
{
    if (scope.transformations.size() > 1)
        scope.transformations.pop_back();
    if (scope.groupPushedAttributes.empty())
        return;
    const bool pushed = scope.groupPushedAttributes.back();
    scope.groupPushedAttributes.pop_back();
    if (pushed && scope.attributeStack->size() > scope.attributeBase + 1) {
        scope.attributeStack->pop_back();
        scope.current = scope.attributeStack->back();
    }
}

// Draws a block's content at the place of one use. Uses that can't be drawn, because the block is
// missing, recursive or nested too deeply, return true so that the walk goes on.
bool CDocumentCreatorBase::PlaceBlock(CACUse& use, const TACTransformation& te, BlockMap& blocks, WalkScope& scope,
                                      int16_t story, ElementGroupList& groups, double& maxTextSize,
                                      TextureList& textures, MKVProgressListener& progress, const TACBoundingBox& crop)
{
    auto found = blocks.find(use.blockName);
    if (found == blocks.end() || found->second == nullptr)
        return true;
    CACBlock* block = found->second;
    // Only the chain of open placements is searched. If A uses B and B uses A, the inner A is
    // found and skipped, while two uses of A side by side are both drawn, as the first has left
    // the chain by then.
    if (std::find(blocksInPlacement.begin(), blocksInPlacement.end(), block) != blocksInPlacement.end()) {
        CKVLogger::Log(true, __FILE__, __LINE__, __func__,
                       TFormatPackage("CDocumentCreatorBase::PlaceBlock: block \"{0}\" uses itself, inner use skipped",
                                      use.blockName));
        return true;
    }

    if (blocksInPlacement.size() >= kMaxBlockNesting) {
        CKVLogger::Log(
            true, __FILE__, __LINE__, __func__,
            TFormatPackage("CDocumentCreatorBase::PlaceBlock: blocks nested deeper than {0}, \"{1}\" skipped",
                           int64_t(kMaxBlockNesting), use.blockName));
        return true;
    }

    // The insertion point is added before the use's own transformation acts. With a scale of 2 and
    // a use at x = 10, the block point x = 1 lands at 2 * (1 + 10) = 22.
    TACTransformation tb = te;
    tb *= TACTransformation::Translation(use.x, use.y);

    // A use inside a block is block content too: its records stay with the
    // outer placement, which is restored afterwards.
    const bool outerInside = insideBlock;
    std::set<CACDocumentElement*> outerOutside;
    outerOutside.swap(blockElementsOutside);
    const int64_t outerInsideCount = blockElementsInside;
    blockElementsInside = 0;
    insideBlock = true;
    blocksInPlacement.push_back(block);

    // Puts the outer placement's state back on every way out, exceptions included. It refers to
    // outerOutside, which must therefore be declared before it.
    struct Restore
    {
        CDocumentCreatorBase& self;
        bool inside;
        std::set<CACDocumentElement*>& outside;
        int64_t insideCount;
        ~Restore()
        {
            self.blocksInPlacement.pop_back();
            self.insideBlock = inside;
            self.blockElementsOutside.swap(outside);
            self.blockElementsInside = insideCount;
        }
    };

    bool ok = false;
    int64_t contentInside = 0;
    bool contentOutside = false;
    {
        Restore restore{*this, outerInside, outerOutside, outerInsideCount};
        ok = CreateElements(block->blockElements, blocks, tb, scope.current, *scope.attributeStack, story, *scope.layer,
                            groups, maxTextSize, textures, progress, crop);
        // Read while the restorer is still alive; the end of this scope brings back the outer
        // placement's counts.
        contentInside = blockElementsInside;
        contentOutside = !blockElementsOutside.empty();
    }
    // From here on the outer records are active again, so the use counts as a single element of
    // the enclosing block. With 0 elements inside and 2 outside it is recorded as outside the
    // crop; with 1 inside and 2 outside it counts as inside. A block without elements is recorded
    // as outside whatever the crop.
    if (!ok)
        return false;
    // Only a use none of whose content is inside is dropped from a cropped
    // copy: a partly visible use stays whole.
    if (block->blockElements.empty() || (contentOutside && contentInside == 0))
        AddXMLNodeOutsideCrop(use);
    else if (contentInside > 0)
        NoteInsideCrop();
    return true;
}
