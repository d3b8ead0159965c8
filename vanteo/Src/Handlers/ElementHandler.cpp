// Dispatch: routes, features, lists and deletes; the reads are in ElementReading.cpp,
// the writes in ElementWriting.cpp.
#include "ElementHandler.h"

#include "ACUtils.h"
#include "Addon/AddonBase.h"
#include "Foundation/KVException.h"

namespace vanteo {

kvhost::Guid GuidOf(const char* text)
{
    kvhost::Guid g;
    kvhost::Guid::FromText(text ? text : "", g);
    return g;
}

ElementHandler::ElementHandler() = default;
ElementHandler::~ElementHandler() = default;

void ElementHandler::HandleRequest(HTTPRequest& request)
{
    // Paths of no served type are answered by the base on the server's thread.
    auto* addon = dynamic_cast<AddonBase*>(GetServer());
    if (addon && !addon->IsCurrentThreadMain()) {
        ElementHandlerBase::HandleRequest(request);
        return;
    }
    TACUseDatabase floorPlan(kvhost::Database_FloorPlan);
    storyLevels.clear();
    ElementHandlerBase::HandleRequest(request);
}

int32_t ElementHandler::GetFeatures(TElementType type)
{
    switch (type) {
    case kElementWall:
    case kElementObject: return 0x3F;
    case kElementColumn:
    case kElementBeam:
    case kElementSkylight:
    case kElementLamp: return 0x33;
    default: return 0x13;
    }
}

void ElementHandler::ListElements(TElementType type, std::vector<std::string>& ids)
{
    ids.clear();
    std::vector<kvhost::Guid> guids;
    const int32_t apiType = ElementTypeToAPIType(type);
    // The host lists every element for type 0; a type it does not have has none.
    const int32_t err = apiType == 0 ? kvhost::APIERR_BADELEMENTTYPE : kvhost::GetElementList(apiType, guids);
    if (err != 0)
        throw KVException(err, "Failed to gather element list");
    ids.reserve(guids.size());
    for (const kvhost::Guid& g : guids)
        ids.push_back(g.ToText());
}

void ElementHandler::DeleteElements(TElementType, const std::vector<std::string>& ids)
{
    std::vector<kvhost::Guid> guids;
    guids.reserve(ids.size());
    for (const std::string& id : ids)
        guids.push_back(GuidOf(id.c_str()));
    const int32_t err = kvhost::DeleteElements(guids);
    if (err != 0)
        throw KVException(err, "Failed to delete desired elements");
}

} // namespace vanteo
