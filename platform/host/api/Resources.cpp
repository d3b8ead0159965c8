// Pens, fonts, dimension preferences, library parts and story settings.
#include "host/api/HostApi.h"
#include "host/api/HostState.h"
#include "host/api/ResourcesApi.h"

#include <algorithm>

namespace kvhost {
namespace {

using detail::S;

const Json::Value& Extra(const char* key) { return S().project.extra[key]; }

const Json::Value* Pens()
{
    auto tables = S().project.attributes.find(AttributeKind_PenTable);
    if (tables == S().project.attributes.end() || tables->second.empty())
        return nullptr;
    return &tables->second.begin()->second.attribute.fields["pens"];
}

int32_t ResourceAt(const char* key, int32_t index, Resource& out)
{
    const Json::Value& list = Extra(key);
    if (!list.isArray() || index < 1 || index > static_cast<int32_t>(list.size()))
        return APIERR_BADINDEX;
    const Json::Value& r = list[static_cast<Json::ArrayIndex>(index - 1)];
    out = Resource{};
    out.index = index;
    out.flags = r["flags"].asInt();
    Guid::FromText(r["guid"].asString(), out.guid);
    out.name = ToHostString(r["name"].asString());
    out.modificationTime = r["modified"].asInt64();
    out.fields = r["fields"].isObject() ? r["fields"] : Json::Value(Json::objectValue);
    return NoError;
}

int32_t CountOf(const char* key, int32_t& count)
{
    const Json::Value& list = Extra(key);
    count = list.isArray() ? static_cast<int32_t>(list.size()) : 0;
    return NoError;
}

} // namespace

int32_t GetPenCount(int32_t& count)
{
    KVH_MAIN_ONLY("GetPenCount");
    const Json::Value* pens = Pens();
    count = pens && pens->isArray() ? static_cast<int32_t>(pens->size()) : 0;
    return NoError;
}

int32_t GetPen(int32_t index, Pen& pen)
{
    KVH_MAIN_ONLY("GetPen");
    const Json::Value* pens = Pens();
    if (!pens || index < 1 || index > static_cast<int32_t>(pens->size()))
        return APIERR_BADINDEX;
    const Json::Value& p = (*pens)[static_cast<Json::ArrayIndex>(index - 1)];
    pen = Pen{};
    pen.index = index;
    pen.width = p["width"].asDouble();
    const Json::Value& c = p["colour"];
    if (c.isArray() && c.size() == 3) {
        pen.red = c[0].asDouble();
        pen.green = c[1].asDouble();
        pen.blue = c[2].asDouble();
    }
    pen.description = ToHostString(p["description"].asString());
    pen.modificationTime = p["modified"].asInt64();
    return NoError;
}

int32_t GetFontCount(int32_t& count)
{
    KVH_MAIN_ONLY("GetFontCount");
    return CountOf("fonts", count);
}

int32_t GetFont(int32_t index, Resource& font)
{
    KVH_MAIN_ONLY("GetFont");
    return ResourceAt("fonts", index, font);
}

int32_t GetDimensionPreferenceCount(int32_t& count)
{
    KVH_MAIN_ONLY("GetDimensionPreferenceCount");
    return CountOf("dimension_preferences", count);
}

int32_t GetDimensionPreference(int32_t index, Resource& preference)
{
    KVH_MAIN_ONLY("GetDimensionPreference");
    return ResourceAt("dimension_preferences", index, preference);
}

int32_t GetLibraryPartCount(int32_t& count)
{
    KVH_MAIN_ONLY("GetLibraryPartCount");
    return CountOf("library_parts", count);
}

int32_t GetLibraryPart(int32_t index, LibraryPart& part)
{
    KVH_MAIN_ONLY("GetLibraryPart");
    const Json::Value& list = Extra("library_parts");
    if (!list.isArray() || index < 1 || index > static_cast<int32_t>(list.size()))
        return APIERR_BADINDEX;
    const Json::Value& p = list[static_cast<Json::ArrayIndex>(index - 1)];
    if (p["unreadable"].asBool())
        return APIERR_BADID;
    part = LibraryPart{};
    part.index = index;
    part.docName = ToHostString(p["name"].asString());
    part.fileName = ToHostString(p["file"].asString());
    part.ownUnId = ToHostString(p["own"].asString());
    part.parentUnId = ToHostString(p["parent"].asString());
    part.location = ToHostString(p["location"].asString());
    part.isTemplate = p["template"].asBool();
    part.isPlaceable = p["placeable"].asBool();
    part.missingDef = p["missing"].asBool();
    part.version = p["version"].asInt();
    return NoError;
}

int32_t SearchLibraryPart(const std::string& ownUnId, int32_t& index)
{
    KVH_MAIN_ONLY("SearchLibraryPart");
    const std::string wanted = ownUnId.substr(0, 127);
    const Json::Value& list = Extra("library_parts");
    for (Json::ArrayIndex i = 0; list.isArray() && i < list.size(); ++i)
        if (list[i]["own"].asString().substr(0, 127) == wanted) {
            index = static_cast<int32_t>(i) + 1;
            return NoError;
        }
    return APIERR_BADNAME;
}

int32_t GetStorySettings(StorySettings& settings)
{
    KVH_MAIN_ONLY("GetStorySettings");
    const auto& stories = S().project.stories;
    if (stories.empty())
        return APIERR_GENERAL;
    settings = StorySettings{};
    settings.first = stories.front().index;
    settings.last = stories.back().index;
    for (const Story& s : stories) {
        settings.first = std::min(settings.first, s.index);
        settings.last = std::max(settings.last, s.index);
    }
    const Json::Value& extra = Extra("story_settings");
    settings.active = extra.isMember("active") ? extra["active"].asInt() : settings.first;
    settings.aboveGround1 = extra["above_ground_1"].asBool();
    return NoError;
}

} // namespace kvhost
