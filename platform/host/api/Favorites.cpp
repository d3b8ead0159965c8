// Making and deleting favourites.
#include "host/api/FavoritesApi.h"
#include "host/api/HostApi.h"
#include "host/api/HostState.h"

#include <iterator>
#include <string>
#include <unordered_map>

namespace kvhost {
namespace {

using detail::ExtraStore;
using detail::S;

std::u16string& Kept()
{
    static std::u16string name;
    return name;
}

// Each name of the favourites list at its first place, made again when the
// list changed other than here; a project of thousands of favourites is
// searched without reading each one.
struct NameIndex
{
    uint64_t stamp = 0;
    bool made = false;
    bool duplicates = false;
    std::unordered_map<std::string, Json::ArrayIndex> first;
};

NameIndex& Names()
{
    static NameIndex index;
    const ExtraStore& extra = S().project.extra;
    const uint64_t stamp = extra.Stamp("favorites");
    if (index.made && index.stamp == stamp)
        return index;
    index = NameIndex();
    const Json::Value& list = extra["favorites"];
    if (list.isArray()) {
        Json::ArrayIndex i = 0;
        for (const Json::Value& f : list)
            index.duplicates |= !index.first.emplace(f["name"].asString(), i++).second;
    }
    index.stamp = stamp;
    index.made = true;
    return index;
}

} // namespace

int32_t CreateFavorite(const std::u16string& name, const Element& element, const std::vector<std::u16string>& folder)
{
    KVH_MAIN_ONLY("CreateFavorite");
    if (name.empty())
        return APIERR_BADNAME;
    const std::string type = ElementTypeName(element.header.type);
    if (type.empty())
        return APIERR_BADELEMENTTYPE;
    NameIndex& names = Names();
    const std::string utf8 = ToUtf8(name);
    if (names.first.count(utf8))
        return APIERR_NAMEALREADYUSED;
    ExtraStore& extra = S().project.extra;
    Json::Value& list = extra.Edit("favorites");
    if (!list.isArray())
        list = Json::Value(Json::arrayValue);
    Json::Value f(Json::objectValue);
    f["name"] = utf8;
    f["type"] = type;
    f["folder"] = Json::Value(Json::arrayValue);
    for (const std::u16string& part : folder)
        f["folder"].append(ToUtf8(part));
    f["layer"] = element.header.layer;
    f["story"] = element.header.story;
    f["fields"] = element.fields.isObject() ? element.fields : Json::Value(Json::objectValue);
    list.append(std::move(f));
    names.first.emplace(utf8, list.size() - 1);
    names.stamp = extra.Stamp("favorites");
    return NoError;
}

int32_t DeleteFavorite(const std::u16string& name)
{
    KVH_MAIN_ONLY("DeleteFavorite");
    if (!Kept().empty() && Kept() == name)
        return APIERR_NAMEALREADYUSED;
    NameIndex& names = Names();
    ExtraStore& extra = S().project.extra;
    Json::Value& list = extra.Edit("favorites");
    names.stamp = extra.Stamp("favorites");
    if (!list.isArray())
        return APIERR_BADNAME;
    auto found = names.first.find(ToUtf8(name));
    if (found == names.first.end())
        return APIERR_BADNAME;
    const Json::ArrayIndex removed = found->second;
    // The others move up in order, each swapped into the place before it
    // (values only: the project file is read without comments).
    Json::Value::iterator at = list.begin();
    for (Json::ArrayIndex i = 0; i < removed; ++i)
        ++at;
    for (Json::Value::iterator next = std::next(at); next != list.end(); ++at, ++next)
        (*at).swapPayload(*next);
    Json::Value last;
    list.removeIndex(list.size() - 1, &last);
    if (names.duplicates) {
        names.made = false; // a later entry of the name comes first now
        return NoError;
    }
    names.first.erase(found);
    for (auto& entry : names.first)
        if (entry.second > removed)
            --entry.second;
    return NoError;
}

namespace control {
void KeepFavorite(const std::u16string& name)
{
    Kept() = name;
}
} // namespace control

} // namespace kvhost
