// Project-information entries, place, offset and libraries over the project's
// own data: the "info", "place", "settings" and "libraries" of the project file.
#include "host/api/ProjectEnvironment.h"
#include "host/api/HostState.h"

#include <sys/stat.h>

#include <map>

namespace kvhost {
using namespace detail;

namespace {

struct EnvironmentState
{
    std::vector<std::string> changes;
    std::map<std::string, int32_t> failures;
};

EnvironmentState& Env()
{
    static EnvironmentState state;
    return state;
}

int32_t Failure(const std::string& call)
{
    auto it = Env().failures.find(call);
    return it == Env().failures.end() ? NoError : it->second;
}

std::u16string DisplayName(const std::u16string& key)
{
    static const std::map<std::u16string, std::u16string> names = {
        {u"projectName", u"Project Name"},   {u"projectNumber", u"Project Number"},
        {u"clientName", u"Client Name"},     {u"siteFullAddress", u"Site Full Address"},
        {u"architectName", u"Architect"},    {u"projectStatus", u"Project Status"},
    };
    auto it = names.find(key);
    return it == names.end() ? key : it->second;
}

double Real(const Json::Value& v, const char* name)
{
    return v.isObject() && v[name].isNumeric() ? v[name].asDouble() : 0.0;
}

int32_t Integer(const Json::Value& v, const char* name)
{
    return v.isObject() && v[name].isInt() ? v[name].asInt() : 0;
}

} // namespace

int32_t GetProjectInfoEntries(int32_t kind, std::vector<ProjectInfoEntryRecord>& entries)
{
    KVH_MAIN_ONLY("GetProjectInfoEntries");
    if (int32_t rc = Failure("GetProjectInfoEntries"))
        return rc;
    if (kind != kProjectInfoEntries)
        return APIERR_BADPARS;
    entries.clear();
    for (const auto& [key, value] : S().project.info)
        entries.push_back({DisplayName(key), key, value});
    return NoError;
}

int32_t SetProjectInfoEntryByKey(const std::u16string& key, const std::u16string& value)
{
    KVH_MAIN_ONLY("SetProjectInfoEntryByKey");
    if (int32_t rc = Failure("SetProjectInfoEntryByKey"))
        return rc;
    if (key.empty())
        return APIERR_BADNAME;
    S().project.info[key] = value;
    Env().changes.push_back("SetProjectInfoEntryByKey " + ToUtf8(key));
    control::Say("project information " + ToUtf8(key) + " = \"" + ToUtf8(value) + "\"");
    return NoError;
}

int32_t GetPlace(PlaceRecord& place)
{
    KVH_MAIN_ONLY("GetPlace");
    if (int32_t rc = Failure("GetPlace"))
        return rc;
    const Json::Value& p = S().project.place;
    place.longitude = Real(p, "longitude");
    place.latitude = Real(p, "latitude");
    place.altitude = Real(p, "altitude");
    place.north = Real(p, "north");
    place.timeZone = Integer(p, "time_zone_minutes");
    place.summerTime = Integer(p, "summer_time_minutes");
    return NoError;
}

int32_t ChangePlace(const PlaceRecord& place)
{
    KVH_MAIN_ONLY("ChangePlace");
    if (int32_t rc = Failure("ChangePlace"))
        return rc;
    Json::Value& p = S().project.place;
    if (!p.isObject())
        p = Json::Value(Json::objectValue);
    p["longitude"] = place.longitude;
    p["latitude"] = place.latitude;
    p["altitude"] = place.altitude;
    p["north"] = place.north;
    p["time_zone_minutes"] = place.timeZone;
    p["summer_time_minutes"] = place.summerTime;
    Env().changes.push_back("ChangePlace");
    control::Say("place changed");
    return NoError;
}

int32_t GetProjectOffset(double& x, double& y, double& z)
{
    KVH_MAIN_ONLY("GetProjectOffset");
    if (int32_t rc = Failure("GetProjectOffset"))
        return rc;
    const Json::Value& o = S().project.settings["project_offset"];
    auto at = [&](Json::ArrayIndex i) { return o.isArray() && o.size() > i && o[i].isNumeric() ? o[i].asDouble() : 0.0; };
    x = at(0);
    y = at(1);
    z = at(2);
    return NoError;
}

int32_t GetLibraries(std::vector<LibraryRecord>& libraries)
{
    KVH_MAIN_ONLY("GetLibraries");
    if (int32_t rc = Failure("GetLibraries"))
        return rc;
    libraries.clear();
    const Json::Value& list = S().project.libraries;
    if (!list.isArray())
        return NoError;
    for (const Json::Value& v : list) {
        if (!v.isObject())
            continue;
        LibraryRecord r;
        r.name = ToHostString(v["name"].asString());
        r.location = ToHostString(v["location"].asString());
        r.kind = v["kind"].isInt() ? v["kind"].asInt() : 1;
        const Json::Value& flags = v["flags"];
        for (Json::ArrayIndex i = 0; i < 4; ++i)
            r.flags[i] = flags.isArray() && flags.size() > i && flags[i].asBool();
        libraries.push_back(r);
    }
    return NoError;
}

int32_t SetLibraries(const std::vector<LibraryRecord>& libraries)
{
    KVH_MAIN_ONLY("SetLibraries");
    if (int32_t rc = Failure("SetLibraries"))
        return rc;
    Json::Value list(Json::arrayValue);
    for (const LibraryRecord& r : libraries) {
        struct stat st;
        if (r.kind == 1 && (stat(ToUtf8(r.location).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
            return APIERR_BADPARS;
        Json::Value v(Json::objectValue);
        v["name"] = ToUtf8(r.name);
        v["location"] = ToUtf8(r.location);
        v["kind"] = r.kind;
        Json::Value flags(Json::arrayValue);
        for (bool f : r.flags)
            flags.append(f);
        v["flags"] = flags;
        list.append(v);
    }
    S().project.libraries = list;
    Env().changes.push_back("SetLibraries " + std::to_string(libraries.size()));
    control::Say("libraries set: " + std::to_string(libraries.size()));
    return NoError;
}

int32_t ReloadLibraries()
{
    KVH_MAIN_ONLY("ReloadLibraries");
    if (int32_t rc = Failure("ReloadLibraries"))
        return rc;
    Env().changes.push_back("ReloadLibraries");
    control::Say("libraries reloaded");
    return NoError;
}

namespace control {

std::vector<std::string> EnvironmentChanges() { return Env().changes; }

void ClearEnvironmentChanges() { Env().changes.clear(); }

void SetCallFailure(const std::string& call, int32_t code)
{
    if (code == 0)
        Env().failures.erase(call);
    else
        Env().failures[call] = code;
}

} // namespace control

namespace detail {
void ResetEnvironment() { Env() = EnvironmentState{}; }
} // namespace detail

} // namespace kvhost
