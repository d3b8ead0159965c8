// Making and deleting favourites.
#include "host/api/FavoritesApi.h"
#include "host/api/HostApi.h"
#include "host/api/HostState.h"

namespace kvhost {
namespace {

using detail::S;

std::u16string& Kept()
{
    static std::u16string name;
    return name;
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
    Json::Value& list = S().project.extra.Edit("favorites");
    if (!list.isArray())
        list = Json::Value(Json::arrayValue);
    const std::string utf8 = ToUtf8(name);
    for (const Json::Value& f : list)
        if (f["name"].asString() == utf8)
            return APIERR_NAMEALREADYUSED;
    Json::Value f(Json::objectValue);
    f["name"] = utf8;
    f["type"] = type;
    f["folder"] = Json::Value(Json::arrayValue);
    for (const std::u16string& part : folder)
        f["folder"].append(ToUtf8(part));
    f["layer"] = element.header.layer;
    f["story"] = element.header.story;
    f["fields"] = element.fields.isObject() ? element.fields : Json::Value(Json::objectValue);
    list.append(f);
    return NoError;
}

int32_t DeleteFavorite(const std::u16string& name)
{
    KVH_MAIN_ONLY("DeleteFavorite");
    if (!Kept().empty() && Kept() == name)
        return APIERR_NAMEALREADYUSED;
    Json::Value& list = S().project.extra.Edit("favorites");
    if (!list.isArray())
        return APIERR_BADNAME;
    const std::string utf8 = ToUtf8(name);
    for (Json::ArrayIndex i = 0; i < list.size(); ++i)
        if (list[i]["name"].asString() == utf8) {
            // The others move up in order (moved, not copied one by one).
            Json::Value kept(Json::arrayValue);
            for (Json::ArrayIndex j = 0; j < list.size(); ++j)
                if (j != i)
                    kept.append(std::move(list[j]));
            list.swap(kept);
            return NoError;
        }
    return APIERR_BADNAME;
}

namespace control {
void KeepFavorite(const std::u16string& name)
{
    Kept() = name;
}
} // namespace control

} // namespace kvhost
