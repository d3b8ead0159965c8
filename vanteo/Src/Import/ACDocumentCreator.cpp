/*
 * Runs a document either as a measuring pass or as a drawing pass, and supplies what the walk
 * needs from the host, such as story, scale, layer, pens and element records. Both passes go
 * through CreateDocumentInternal, but only drawing happens inside an undoable command. Created
 * elements are gathered in groups: NewElementGroup allocates a list, AddToGroup fills it,
 * CreateGroups joins its elements in the host and DeleteElementGroup frees it.
 */
#include "Import/ACDocumentCreator.h"

#include "Documents/CACDocument.h"
#include "Foundation/LogScope.h"
#include "Foundation/LogSite.h"
#include "Foundation/MKVProgressListener.h"
#include "Import/CreatorGeometry.h"
#include "Import/HostViews.h"
#include "host/api/HostApi.h"

#include <exception>

namespace vanteo {

namespace {

constexpr const char* kSite = "ACDocumentCreator.cpp";
constexpr LogSite kLog(kSite);

// The handle is cast without a check, so it must come from NewElementGroup or be null.
ElementGuidList* Container(CDocumentCreatorBase::ElementGroup container)
{
    return static_cast<ElementGuidList*>(container);
}

} // namespace

// A measuring pass ignores crop and hands on a default box, and its exceptions reach the caller; a
// drawing pass turns exceptions into APIERR_GENERAL.
int CACDocumentCreator::CreateDocument(CACDocument& document, std::string& name, double scale,
                                       TACTransformation& transformation, bool measure, bool areas, double& maxTextSize,
                                       TextureList& textures, MKVProgressListener& progress, int32_t reserved,
                                       TACBoundingBox crop)
{
    const int64_t size = static_cast<int64_t>(document.topElements.size());
    if (measure) {
        LogScope scope(kSite, __LINE__, "CACDocumentCreator::CreateDocument",
                       TFormatPackage("Creating document compute, size: {0}", size));
        return CreateDocumentInternal(document, name, scale, transformation, true, areas, maxTextSize, textures,
                                      progress, reserved, TACBoundingBox());
    }
    LogScope scope(kSite, __LINE__, "CACDocumentCreator::CreateDocument",
                   TFormatPackage("Creating document, size: {0}", size));
    int32_t result = 0;
    // This outer try covers what CallUndoableCommand itself may throw; the inner one handles the
    // import.
    try {
        result = kvhost::CallUndoableCommand(u"Create Korvel Document", [&]() -> int32_t {
            LogScope inside(kSite, __LINE__, "CACDocumentCreator::CreateDocument",
                            TFormatPackage("Inside create document, size: {0}", size));
            // Exceptions stop here, so they do not unwind through the host's command call, and the
            // failure travels as the callback's return value.
            try {
                return CreateDocumentInternal(document, name, scale, transformation, false, areas, maxTextSize,
                                              textures, progress, reserved, crop);
            } catch (const std::exception& e) {
                kLog.Error(__LINE__, "CACDocumentCreator::CreateDocument", TFormatPackage("Document create error"));
                kLog.Error(__LINE__, "CACDocumentCreator::CreateDocument", TFormatPackage("{0}", e.what()));
                return kvhost::APIERR_GENERAL;
            } catch (...) {
                kLog.Error(__LINE__, "CACDocumentCreator::CreateDocument", TFormatPackage("Document create error"));
                return kvhost::APIERR_GENERAL;
            }
        });
    } catch (...) {
        kLog.Error(__LINE__, "CACDocumentCreator::CreateDocument", TFormatPackage("Document create error"));
        result = kvhost::APIERR_GENERAL;
    }
    kLog.Info(__LINE__, "CACDocumentCreator::CreateDocument", TFormatPackage("Undoable res code: {0}", result));
    return result;
}

int16_t CACDocumentCreator::GetStoryIndex()
{
    int16_t index = 0;
    return importing::GetActiveStory(index) == 0 ? index : 0;
}

double CACDocumentCreator::GetDrawingScale()
{
    double scale = 2.0;
    // Set again so that the fallback holds even if a refused call has changed scale.
    if (importing::GetCurrentDrawingScale(scale) != 0)
        scale = 2.0;
    return scale;
}

int32_t CACDocumentCreator::GetLayerIndex(const std::wstring& name, const std::wstring& /*secondName*/)
{
    kvhost::Attribute layer;
    layer.header.kind = kvhost::AttributeKind_Layer;
    layer.header.name = std::u16string(name.begin(), name.end());
    layer.header.flags = 0;
    // An existing layer of the name answers with its index; a refusal leaves
    // whatever index the record holds.
    kvhost::CreateAttribute(layer);
    return layer.header.index;
}

// The same handle is stored in groups and returned. It is a raw pointer, so the list lives until
// DeleteElementGroup is called for it, which must happen just once.
CDocumentCreatorBase::ElementGroup CACDocumentCreator::NewElementGroup(ElementGroupList& groups)
{
    auto* container = new ElementGuidList();
    groups.push_back(container);
    return container;
}

void CACDocumentCreator::DeleteElementGroup(ElementGroup container) { delete Container(container); }

// Groups of fewer than two elements are skipped but still move the progress: sizes 1, 3 and 0 give
// steps 1, 2 and 3 of 3 and one host call. A refusal is logged and the loop goes on, so the result
// is 0 in either case.
int CACDocumentCreator::CreateGroups(ElementGroupList& groups, MKVProgressListener& progress)
{
    kLog.Info(__LINE__, "CACDocumentCreator::CreateGroups", TFormatPackage("CreateGroups started"));
    const double count = static_cast<double>(groups.size());
    int n = 1;
    for (ElementGroup group : groups) {
        progress.SetProgressValue(n++, count, 0.0);
        ElementGuidList* list = Container(group);
        if (!list || list->size() < 2)
            continue;
        const int32_t err = kvhost::GroupElements(*list, kvhost::Guid{}, 0);
        if (err != 0)
            kLog.Info(__LINE__, "CACDocumentCreator::CreateGroups",
                      TFormatPackage("CreateGroups err:{0} Group size: {1}", err, static_cast<int64_t>(list->size())));
    }
    kLog.Info(__LINE__, "CACDocumentCreator::CreateGroups", TFormatPackage("CreateGroups finished"));
    return 0;
}

// A negative colour comes back as it is and leaves attributes.pen alone. Otherwise the nearest pen
// is both stored and returned. Each such call makes FindNearestPen read the pen tables again, so
// its cost grows with the number of calls.
int CACDocumentCreator::GetPenForColor(bool /*flag*/, CACDocumentElement& element, TACDrawAttributes& attributes)
{
    const int32_t color = element.GetColor();
    if (color < 0)
        return color;
    const importing::ColorFractions f = importing::ColorToFractions(static_cast<uint32_t>(color));
    const int pen = attributeCreator.FindNearestPen(PenColor{f.red, f.green, f.blue});
    attributes.pen = pen;
    return pen;
}

kvhost::Element CACDocumentCreator::NewElementRecord(int32_t type, int32_t layer, int16_t story,
                                                     const TACDrawAttributes& attributes, bool weightAndLineType)
{
    kvhost::Element element;
    element.header.type = type;
    element.header.layer = layer;
    element.header.story = story;
    // The sign is tested after narrowing to 16 bits, as that is the value stored: 40000 becomes
    // -25536 and is left out like -1. The fields are then absent, not zero.
    if (attributes.pen != -1 && static_cast<int16_t>(attributes.pen) >= 0) {
        element.fields["pen"] = static_cast<int16_t>(attributes.pen);
        element.fields["penOverride"] = static_cast<int16_t>(attributes.pen);
    }
    if (weightAndLineType) {
        // -1 marks a weight or line type that was not given, and its field is then not written.
        if (attributes.lineWidth != -1.0)
            element.fields["lineWeight"] = attributes.lineWidth;
        if (attributes.lineType != -1)
            element.fields["lineType"] = attributes.lineType;
    }
    return element;
}

void CACDocumentCreator::AddToGroup(ElementGroup container, const kvhost::Guid& guid)
{
    if (ElementGuidList* list = Container(container))
        list->push_back(guid);
}

} // namespace vanteo
