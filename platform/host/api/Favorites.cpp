// Making and deleting favourites.
#include "host/api/FavoritesApi.h"
#include "host/api/HostApi.h"
#include "host/api/HostState.h"

#include <string>

namespace kvhost {
namespace {

// Adds favourites to the project's list and removes them, as JSON records found by UTF-8 name.
// Creation checks the name, type and duplicates before it touches the project, so a refused call
// changes nothing. Deletion first compares the name with the one KeepFavorite holds in a function
// static, outside the project data.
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
    detail::ProjectData& project = detail::HostState().project;
    const std::string utf8 = ToUtf8(name);
    if (project.favorites.Find(utf8))
        return APIERR_NAMEALREADYUSED;
    if (!project.favorites.Listed())
        project.extra.Erase("favorites"); // a file's "favorites" that is no list gives way to the list
    Json::Value f(Json::objectValue);
    f["name"] = utf8;
    f["type"] = type;
    f["folder"] = Json::Value(Json::arrayValue);
    for (const std::u16string& part : folder)
        f["folder"].append(ToUtf8(part));
    f["layer"] = element.header.layer;
    f["story"] = element.header.story;
    // Fields that are not a JSON object are stored as an empty one, so the record's "fields" is an
    // object whatever the caller passed.
    f["fields"] = element.fields.isObject() ? element.fields : Json::Value(Json::objectValue);
    project.favorites.Append(std::move(f));
    return NoError;
}

int32_t DeleteFavorite(const std::u16string& name)
{
    KVH_MAIN_ONLY("DeleteFavorite");
    // Without the empty check, an empty name would match an unset Kept() and get the wrong error
    // code.
    if (!Kept().empty() && Kept() == name)
        return APIERR_NAMEALREADYUSED;
    return detail::HostState().project.favorites.EraseFirst(ToUtf8(name)) ? NoError : APIERR_BADNAME;
}

namespace control {
void KeepFavorite(const std::u16string& name) { Kept() = name; }
} // namespace control

} // namespace kvhost
