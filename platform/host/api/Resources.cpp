// Pens, fonts, dimension preferences, library parts and story settings.
#include "host/api/HostApi.h"
#include "host/api/HostState.h"
#include "host/api/ResourcesApi.h"

#include <algorithm>
#include <cstdint>

namespace kvhost {
namespace {

using detail::HostState;

// A missing key gives a null value, not an error, so callers test isArray before they count or
// index.
const Json::Value& Extra(const char* key) { return HostState().project.extra[key]; }

// Takes the first pen table only. The empty check is needed because AttributeStore::Erase leaves a
// kind's table behind when its last record goes, and begin() would then have nothing to point to.
const Json::Value* Pens()
{
    auto tables = HostState().project.attributes.find(AttributeKind_PenTable);
    if (tables == HostState().project.attributes.end() || tables->second.empty())
        return nullptr;
    return &tables->second.begin()->second.attribute.fields["pens"];
}

// Indexes count from 1 while the list counts from 0: with three entries, 1 to 3 are accepted and 3
// reads list[2]. On APIERR_BADINDEX out keeps what it held.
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
    detail::HostTimeFromFile(r["modified"], out.modificationTime);
    // fields is an object whatever the stored entry holds, so callers can look up members without
    // a check.
    out.fields = r["fields"].isObject() ? r["fields"] : Json::Value(Json::objectValue);
    return NoError;
}

// A list that is missing or no array counts as 0 and is still a success, which matches ResourceAt
// refusing every index for it.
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
    // A colour that is not an array of exactly three values is passed over, and the pen keeps the
    // components it gets from Pen{}.
    if (c.isArray() && c.size() == 3) {
        pen.red = c[0].asDouble();
        pen.green = c[1].asDouble();
        pen.blue = c[2].asDouble();
    }
    pen.description = ToHostString(p["description"].asString());
    detail::HostTimeFromFile(p["modified"], pen.modificationTime);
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
    // An unreadable part keeps its place in the list and is included in GetLibraryPartCount. A
    // loop from 1 to the count has to expect APIERR_BADID for some indexes and go on; part is left
    // unchanged for them.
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

// Both ids are cut to their first 127 bytes before they are compared, so ids that differ only
// after that count as the same and the first part in the list wins. index is written only on
// success.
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

int32_t SearchLibraryPart(const LibraryPartSearch& search, int32_t& index)
{
    KVH_MAIN_ONLY("SearchLibraryPart");
    const Json::Value& list = Extra("library_parts");
    const std::string docName = ToUtf8(search.docName);
    // The order is the priority. Each key is tried over the whole list before the next, so a match
    // by own id on the last part beats a match by name on the first. The keys are alternatives: a
    // part need not match all those given.
    const std::pair<const char*, std::string> keys[] = {
        {"own", search.ownUnId.substr(0, 127)}, {"parent", search.parentUnId.substr(0, 127)}, {"name", docName}};
    for (const auto& [key, wanted] : keys) {
        // An empty key is not searched for, since a missing member also reads as "" and would
        // match the first part without it. A search with all three keys empty ends in
        // APIERR_BADNAME.
        if (wanted.empty())
            continue;
        for (Json::ArrayIndex i = 0; list.isArray() && i < list.size(); ++i) {
            const std::string have = list[i][key].asString();
            // Ids are compared by their first 127 bytes, names in full. Making a std::string of
            // "name" compares the text; two const char pointers would compare addresses.
            if ((key == std::string("name") ? have : have.substr(0, 127)) == wanted) {
                index = static_cast<int32_t>(i) + 1;
                return NoError;
            }
        }
    }
    return APIERR_BADNAME;
}

int32_t GetStorySettings(StorySettings& settings)
{
    KVH_MAIN_ONLY("GetStorySettings");
    const auto& stories = HostState().project.stories;
    if (stories.empty())
        return APIERR_GENERAL;
    settings = StorySettings{};
    // Starts from real stories, not from the defaults of StorySettings, which could lie outside
    // the range. The loop then takes the lowest and highest index without relying on the list's
    // order: indexes 0, -1, 2 give first -1 and last 2.
    settings.first = stories.front().index;
    settings.last = stories.back().index;
    for (const Story& s : stories) {
        settings.first = std::min(settings.first, s.index);
        settings.last = std::max(settings.last, s.index);
    }
    const Json::Value& extra = Extra("story_settings");
    // With no stored active story the lowest one is taken. A missing above_ground_1 reads as
    // false.
    settings.active = extra.isMember("active") ? extra["active"].asInt() : settings.first;
    settings.aboveGround1 = extra["above_ground_1"].asBool();
    return NoError;
}

int32_t GetCurrentPens(std::vector<Pen>& pens)
{
    KVH_MAIN_ONLY("GetCurrentPens");
    // Slot 0 is a filler so that pens[i] is pen i; the pens themselves run from 1 to 255. The
    // result has 256 slots whatever the project holds, and entries past the 255th in the table are
    // not given.
    pens.assign(256, Pen{});
    const Json::Value* list = Pens();
    for (int32_t i = 1; i < 256; ++i) {
        Pen& p = pens[static_cast<size_t>(i)];
        p.index = i;
        // Pen i comes from entry i - 1. Past the end of the table, or with no table at all, a pen
        // has its index and otherwise the defaults, so this call succeeds where GetPen gives
        // APIERR_BADINDEX.
        if (list && i <= static_cast<int32_t>(list->size())) {
            const Json::Value& v = (*list)[static_cast<Json::ArrayIndex>(i - 1)];
            p.width = v["width"].asDouble();
            const Json::Value& c = v["colour"];
            if (c.isArray() && c.size() == 3) {
                p.red = c[0].asDouble();
                p.green = c[1].asDouble();
                p.blue = c[2].asDouble();
            }
            p.description = ToHostString(v["description"].asString());
        }
    }
    return NoError;
}

// Both values are fixed and do not depend on the open project.
int32_t GetApplicationRelease(int32_t& release, std::u16string& partnerId)
{
    KVH_MAIN_ONLY("GetApplicationRelease");
    release = 1;
    partnerId = u"KORVEL";
    return NoError;
}

namespace {

// Expects an object, which holds for what FavoriteStore's Find and OfType return, as both pass
// over other entries. A missing folder gives an empty path.
Favorite FavoriteFrom(const Json::Value& f)
{
    Favorite out;
    for (const Json::Value& p : f["folder"])
        out.folder.push_back(ToHostString(p.asString()));
    out.name = ToHostString(f["name"].asString());
    out.element.header.type = ElementTypeFromName(f["type"].asString());
    Guid::FromText(f["guid"].asString(), out.element.header.guid);
    out.element.header.layer = f["layer"].asInt();
    out.element.header.story = f["story"].asInt();
    out.element.fields = f["fields"].isObject() ? f["fields"] : Json::Value(Json::objectValue);
    // Comes last, when the header and fields it is given have been filled.
    CompleteElementRecord(out.element);
    return out;
}

} // namespace

int32_t GetFavoritesByType(int32_t type, std::vector<Favorite>& favorites)
{
    KVH_MAIN_ONLY("GetFavoritesByType");
    favorites.clear();
    for (const Json::Value* f : HostState().project.favorites.OfType(type, SIZE_MAX))
        favorites.push_back(FavoriteFrom(*f));
    // No favourite of the type is reported as APIERR_BADPARS, with the vector already emptied, so
    // a caller cannot tell it from a type that is not known.
    return favorites.empty() ? APIERR_BADPARS : NoError;
}

int32_t GetFavoriteEntriesByType(int32_t type, std::vector<FavoriteEntry>& entries, size_t limit)
{
    KVH_MAIN_ONLY("GetFavoriteEntriesByType");
    entries.clear();
    // Gives only folder and name and builds no element, which makes it the cheaper call for a list
    // to choose from. A limit of 0 finds nothing and so returns APIERR_BADPARS.
    for (const Json::Value* f : HostState().project.favorites.OfType(type, limit)) {
        FavoriteEntry entry;
        for (const Json::Value& p : (*f)["folder"])
            entry.folder.push_back(ToHostString(p.asString()));
        entry.name = ToHostString((*f)["name"].asString());
        entries.push_back(std::move(entry));
    }
    return entries.empty() ? APIERR_BADPARS : NoError;
}

int32_t GetFavorite(const std::u16string& name, Favorite& favorite)
{
    KVH_MAIN_ONLY("GetFavorite");
    const Json::Value* f = HostState().project.favorites.Find(ToUtf8(name));
    if (!f)
        return APIERR_BADNAME;
    favorite = FavoriteFrom(*f);
    // The memo as the element would give it: segments and parameters of its fields.
    const Json::Value& segs = favorite.element.fields["attributes"]["segments"];
    int i = 0;
    for (const Json::Value& s : segs) {
        Segment seg;
        seg.guid = favorite.element.header.guid;
        // Each segment's guid is the element's with its last byte XORed by the segment's number
        // from 1. A last byte of 0x10 gives 0x11, 0x12 and 0x13 for the first three. The same
        // favourite gives the same guids on each call, and the first 255 differ from one another
        // and from the element's.
        seg.guid.bytes[15] = static_cast<uint8_t>(seg.guid.bytes[15] ^ (i++ + 1));
        seg.buildingMaterial = s["building_material"].asInt();
        // Columns and beams name their shape in different members; the one a segment lacks reads
        // as "" and does not match.
        seg.circular = s["column_type"].asString() == "circle" || s["beam_type"].asString() == "circle";
        favorite.memo.segments.push_back(seg);
    }
    return NoError;
}

} // namespace kvhost
