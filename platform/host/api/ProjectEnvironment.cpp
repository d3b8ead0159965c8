// Project-information entries, place, offset and libraries over the project's
// own data: the "info", "place", "settings" and "libraries" of the project file.
#include "host/api/ProjectEnvironment.h"
#include "host/api/HostState.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace kvhost {
using namespace detail;

namespace {

// Answers calls about project information, place, offset and libraries from the open project's
// data, and exports that project as a small IFC text file. Each of these calls first goes through
// the main-thread check, then looks up a code planted with SetCallFailure, and only then touches
// the project. One EnvironmentState, reached through Env(), holds what the project data does not:
// the change log, planted codes, translator override, pending cancel and recorded saves.
// SaveProjectAs picks a translator, lets its name decide the schema, has WriteIfc build the whole
// text in memory and then writes it. The functions in the control namespace set up and read this
// state, and ResetEnvironment puts it back to its start.
struct EnvironmentState
{
    // Lines are added only after a call has succeeded, so a refused change leaves no entry.
    std::vector<std::string> changes;
    // Keyed by the exact call name. A code of 0 is not stored, because SetCallFailure erases the
    // entry instead.
    std::map<std::string, int32_t> failures;
    // Unset means the project is asked for its translators. A set but empty list is a real answer:
    // there are none.
    std::optional<std::vector<IfcTranslatorRecord>> translators;
    // Used up by the first save that passes its parameter checks, not by one refused before that.
    bool cancelNextSave = false;
    // Holds refused, failed and cancelled requests too, since each is recorded before it is
    // checked.
    std::vector<SaveRequest> saves;
};

EnvironmentState& Env()
{
    // Built on first use, so callers don't depend on the order in which static objects of
    // different source files are set up.
    static EnvironmentState state;
    return state;
}

// Callers use the result directly as a condition, which works only while NoError is 0: a call
// without a planted code must test false and go on.
int32_t Failure(const std::string& call)
{
    auto it = Env().failures.find(call);
    return it == Env().failures.end() ? NoError : it->second;
}

std::u16string DisplayName(const std::u16string& key)
{
    static const std::map<std::u16string, std::u16string> names = {
        {u"projectName", u"Project Name"}, {u"projectNumber", u"Project Number"},
        {u"clientName", u"Client Name"},   {u"siteFullAddress", u"Site Full Address"},
        {u"architectName", u"Architect"},  {u"projectStatus", u"Project Status"},
    };
    auto it = names.find(key);
    // A key without a listed name is shown as it stands, so entries added under new keys still
    // appear.
    return it == names.end() ? key : it->second;
}

double Real(const Json::Value& v, const char* name)
{
    // The object test comes first because JsonCpp refuses a lookup by name on a list or a plain
    // value. A missing key reads as null, which is not numeric and so gives 0.
    return v.isObject() && v[name].isNumeric() ? v[name].asDouble() : 0.0;
}

int32_t Integer(const Json::Value& v, const char* name)
{
    // isInt also accepts a real number with no fraction: 60 and 60.0 both give 60, while 60.5 or
    // text gives 0.
    return v.isObject() && v[name].isInt() ? v[name].asInt() : 0;
}

} // namespace

int32_t GetProjectInfoEntries(int32_t kind, std::vector<ProjectInfoEntryRecord>& entries)
{
    KVH_MAIN_ONLY("GetProjectInfoEntries");
    if (int32_t rc = Failure("GetProjectInfoEntries"))
        return rc;
    // Tested before the list is cleared, so a refused kind leaves the caller's entries as they
    // were.
    if (kind != kProjectInfoEntries)
        return APIERR_BADPARS;
    entries.clear();
    for (const auto& [key, value] : HostState().project.info)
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
    // An empty value is stored like any other: the entry stays in the list with empty text.
    HostState().project.info[key] = value;
    Env().changes.push_back("SetProjectInfoEntryByKey " + ToUtf8(key));
    control::Say("project information " + ToUtf8(key) + " = \"" + ToUtf8(value) + "\"");
    return NoError;
}

int32_t GetPlace(PlaceRecord& place)
{
    KVH_MAIN_ONLY("GetPlace");
    if (int32_t rc = Failure("GetPlace"))
        return rc;
    // Bound as const so that looking up a missing key reads null instead of adding that key to the
    // project. A project without a place therefore gives zeros and NoError.
    const Json::Value& p = HostState().project.place;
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
    Json::Value& p = HostState().project.place;
    // A project read without a place may hold something other than an object here, and keys can be
    // set only on an object or null. An existing object is kept, so keys beyond the six below
    // survive the change.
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
    const Json::Value& o = HostState().project.settings["project_offset"];
    // Each axis is checked by itself, so a short or partly wrong list still gives what it has:
    // [10, 20] reads as x 10, y 20, z 0.
    auto at = [&](Json::ArrayIndex i) {
        return o.isArray() && o.size() > i && o[i].isNumeric() ? o[i].asDouble() : 0.0;
    };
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
    const Json::Value& list = HostState().project.libraries;
    // No list means no libraries, which counts as success with an empty result.
    if (!list.isArray())
        return NoError;
    for (const Json::Value& v : list) {
        // The project reader checks only that the libraries form a list, not what its entries are,
        // so odd entries are passed over here.
        if (!v.isObject())
            continue;
        LibraryRecord r;
        r.name = ToHostString(v["name"].asString());
        r.location = ToHostString(v["location"].asString());
        // An entry without a whole-number kind counts as a local folder, the same default as
        // LibraryRecord.
        r.kind = v["kind"].isInt() ? v["kind"].asInt() : 1;
        const Json::Value& flags = v["flags"];
        // The bound is the size of LibraryRecord::flags. Places the file doesn't give stay false:
        // [true] reads as true, false, false, false.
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
    // The new list is built aside and put in place after the loop, so a folder refused halfway
    // leaves the project's libraries unchanged.
    Json::Value list(Json::arrayValue);
    for (const LibraryRecord& r : libraries) {
        struct stat st;
        // Only kind 1 is looked up on disk; other kinds are taken with whatever location they
        // have. stat follows links, so a link to a folder passes.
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
    HostState().project.libraries = list;
    Env().changes.push_back("SetLibraries " + std::to_string(libraries.size()));
    control::Say("libraries set: " + std::to_string(libraries.size()));
    return NoError;
}

// Changes no project data. A reload can be seen only as a line in the change log and in the spoken
// message.
int32_t ReloadLibraries()
{
    KVH_MAIN_ONLY("ReloadLibraries");
    if (int32_t rc = Failure("ReloadLibraries"))
        return rc;
    Env().changes.push_back("ReloadLibraries");
    control::Say("libraries reloaded");
    return NoError;
}

// ---------------------------------------------------------------------------
// IFC export: the stand-in's own small STEP writer.

namespace {

// The position of a character is its 6-bit value, so the order must not change: 0 gives '0', 10
// gives 'A', 36 gives 'a' and 63 gives '$'.
const char kIfcDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$";

// The 22-character IFC form of a guid.
std::string IfcGuid(const Guid& guid)
{
    std::string out(22, '0');
    // 128 bits: 2 in the first character, then 21 x 6.
    auto bit = [&](int i) { return (guid.bytes[i / 8] >> (7 - i % 8)) & 1; };
    int at = 0;
    for (int c = 0; c < 22; ++c) {
        // The short first group makes the widths add up to exactly 128, so bit() stays within the
        // 16 bytes. It also limits the first character to '0' to '3': a guid starting with byte FF
        // begins with '3'.
        const int width = c == 0 ? 2 : 6;
        int v = 0;
        for (int k = 0; k < width; ++k)
            v = v << 1 | bit(at++);
        out[c] = kIfcDigits[v];
    }
    return out;
}

std::string StepText(const std::string& utf8)
{
    // Apostrophes doubled, backslashes doubled; other characters outside
    // ASCII as \X2\ hex \X0\ groups of UTF-16 units.
    std::string out = "'";
    // Worked on as UTF-16 because the escape is written in UTF-16 units. A character beyond the
    // basic plane becomes two units, so eight hex digits in one group.
    const std::u16string units = ToHostString(utf8);
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        if (c == u'\'') {
            out += "''";
        } else if (c == u'\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\X2\\";
            // Takes the whole run of such characters into one group instead of opening a group for
            // each. The first pass is certain, since the branch was entered for just this kind of
            // unit.
            for (; i < units.size() && (units[i] < 0x20 || units[i] >= 0x7F); ++i) {
                // Four hex digits and the closing zero.
                char hex[5];
                std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(units[i]));
                out += hex;
            }
            // The inner loop stops on the first unit after the run, and the outer loop steps on
            // once more. Without this step back that unit would be lost, such as the b in "éb".
            --i;
            out += "\\X0\\";
        }
    }
    return out + "'";
}

// Gives a real the way STEP wants it, with a decimal point even when no fraction is left. Trimming
// zeros stops at the point, so 3 becomes "3.", 2.5 becomes "2.5" and 100 becomes "100." with its
// own zeros kept.
std::string Real(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", v);
    std::string s = text;
    while (s.size() > 1 && s.back() == '0')
        s.pop_back();
    return s;
}

// The building materials an element uses: its own, or its composite's skins'.
std::vector<int32_t> MaterialsOf(const Element& e, const ProjectData& p)
{
    std::vector<int32_t> out;
    const Json::Value& f = e.fields;
    if (f["building_material"].isInt())
        out.push_back(f["building_material"].asInt());
    // The composite is an index into the project's composite attributes. If that table or index is
    // missing, the element simply gets no materials from it.
    if (f["composite"].isInt()) {
        auto kind = p.attributes.find(AttributeKind_Composite);
        if (kind != p.attributes.end()) {
            auto c = kind->second.find(f["composite"].asInt());
            if (c != kind->second.end())
                for (const Json::Value& skin : c->second.attribute.fields["skins"])
                    if (skin["building_material"].isInt())
                        out.push_back(skin["building_material"].asInt());
        }
    }
    // unique drops only neighbouring repeats, hence the sort. An own material 3 with skins 3, 5, 3
    // gives 3, 5; without this the element would be named more than once in one material relation.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Builds the data section first, each record getting its number as it is added, and puts the
// header in front at the end. Records refer to each other by number, so each is added after those
// it names.
std::string WriteIfc(const std::string& fileName, bool ifc4)
{
    const ProjectData& p = HostState().project;
    std::ostringstream data;
    int next = 1;
    auto add = [&](const std::string& record) {
        const int id = next++;
        data << "#" << id << "=" << record << ";\n";
        return id;
    };
    auto ref = [](int id) { return "#" + std::to_string(id); };
    // Used for the project, site, building, storeys and relations, which therefore get new ids at
    // each export. Elements use their own guid and stay recognisable from one export to the next.
    auto fresh = [] { return "'" + IfcGuid(NewGuid()) + "'"; };

    const int person = add("IFCPERSON($,$,'',$,$,$,$,$)");
    const int organisation = add("IFCORGANIZATION($,'Korvel',$,$,$)");
    const int both = add("IFCPERSONANDORGANIZATION(" + ref(person) + "," + ref(organisation) + ",$)");
    const int application = add("IFCAPPLICATION(" + ref(organisation) + ",'1.0','korvel-host','korvel-host')");
    const std::string when = std::to_string(static_cast<long long>(std::time(nullptr)));
    const int owner = add("IFCOWNERHISTORY(" + ref(both) + "," + ref(application) + ",$,.ADDED.,$,$,$," + when + ")");
    const std::string oh = ref(owner);
    // The file declares metres, and storey levels are written below without conversion, so a level
    // of 3.0 is read as three metres.
    const int metre = add("IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.)");
    const int square = add("IFCSIUNIT(*,.AREAUNIT.,$,.SQUARE_METRE.)");
    const int cubic = add("IFCSIUNIT(*,.VOLUMEUNIT.,$,.CUBIC_METRE.)");
    const int radian = add("IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.)");
    const int units =
        add("IFCUNITASSIGNMENT((" + ref(metre) + "," + ref(square) + "," + ref(cubic) + "," + ref(radian) + "))");
    const int origin = add("IFCCARTESIANPOINT((0.,0.,0.))");
    const int axes = add("IFCAXIS2PLACEMENT3D(" + ref(origin) + ",$,$)");
    const int context = add("IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05," + ref(axes) + ",$)");
    auto name = [&](const char* key) {
        auto it = p.info.find(ToHostString(key));
        return it == p.info.end() ? std::string() : ToUtf8(it->second);
    };
    const int project = add("IFCPROJECT(" + fresh() + "," + oh + "," + StepText(name("projectName")) + ",$,$,$,$,(" +
                            ref(context) + ")," + ref(units) + ")");
    const int placement = add("IFCLOCALPLACEMENT($," + ref(axes) + ")");
    const std::string pl = ref(placement);
    const int site = add("IFCSITE(" + fresh() + "," + oh + ",'Site',$,$," + pl + ",$,$,.ELEMENT.,$,$,$,$,$)");
    const int building = add("IFCBUILDING(" + fresh() + "," + oh + ",'Building',$,$," + pl + ",$,$,.ELEMENT.,$,$,$)");
    add("IFCRELAGGREGATES(" + fresh() + "," + oh + ",$,$," + ref(project) + ",(" + ref(site) + "))");
    add("IFCRELAGGREGATES(" + fresh() + "," + oh + ",$,$," + ref(site) + ",(" + ref(building) + "))");

    std::vector<Story> stories = p.stories;
    // From here on there is at least one storey. The storey list below needs it, and so does the
    // fallback for elements whose story isn't found.
    if (stories.empty())
        stories.push_back(Story{0, u"Ground floor", 0.0});
    // Leads from the project's story index to the number of the storey's record.
    std::map<int32_t, int> storeyIds;
    std::string storeyList;
    for (const Story& st : stories) {
        const int id = add("IFCBUILDINGSTOREY(" + fresh() + "," + oh + "," + StepText(ToUtf8(st.name)) + ",$,$," + pl +
                           ",$,$,.ELEMENT.," + Real(st.level) + ")");
        storeyIds[st.index] = id;
        storeyList += (storeyList.empty() ? "" : ",") + ref(id);
    }
    add("IFCRELAGGREGATES(" + fresh() + "," + oh + ",$,$," + ref(building) + ",(" + storeyList + "))");

    // Pointers into the project's own table, valid because nothing here changes the project.
    // Sorting by sequence writes elements in the order they were added instead of in guid order.
    std::vector<const ElementRecord*> records;
    for (const auto& [g, rec] : p.elements)
        records.push_back(&rec);
    std::sort(records.begin(), records.end(), [](auto* a, auto* b) { return a->sequence < b->sequence; });
    std::map<int, std::string> contained; // storey record -> products
    std::map<int32_t, std::string> byMaterial;
    for (const ElementRecord* rec : records) {
        const Element& e = rec->element;
        // The eight leading values that the element records below share. Representation is $, so
        // elements are exported without shape, and the tag carries the guid in its plain text
        // form.
        const std::string head = "'" + IfcGuid(e.header.guid) + "'," + oh + "," +
                                 StepText(e.fields["name"].isString() ? e.fields["name"].asString() : "") + ",$,$," +
                                 pl + ",$,'" + e.header.guid.ToText() + "'";
        std::string record;
        // The number of values after the head must fit the schema: IFC4 adds a type value to
        // walls, columns and beams and three more to windows and doors. The continue for zones
        // leaves the loop pass at once, so a zone enters neither a storey nor a material list.
        switch (e.header.type) {
        case ElementType_Zone: continue; // spaces carry no tag
        case ElementType_Wall: record = ifc4 ? "IFCWALL(" + head + ",$)" : "IFCWALLSTANDARDCASE(" + head + ")"; break;
        case ElementType_Slab: record = "IFCSLAB(" + head + ",.FLOOR.)"; break;
        case ElementType_Roof: record = ifc4 ? "IFCROOF(" + head + ",$)" : "IFCROOF(" + head + ",.NOTDEFINED.)"; break;
        case ElementType_Column: record = ifc4 ? "IFCCOLUMN(" + head + ",$)" : "IFCCOLUMN(" + head + ")"; break;
        case ElementType_Beam: record = ifc4 ? "IFCBEAM(" + head + ",$)" : "IFCBEAM(" + head + ")"; break;
        case ElementType_Window:
            record = ifc4 ? "IFCWINDOW(" + head + ",$,$,$,$,$)" : "IFCWINDOW(" + head + ",$,$)";
            break;
        case ElementType_Door: record = ifc4 ? "IFCDOOR(" + head + ",$,$,$,$,$)" : "IFCDOOR(" + head + ",$,$)"; break;
        default: record = "IFCBUILDINGELEMENTPROXY(" + head + ",$)"; break;
        }
        const int id = add(record);
        auto storey = storeyIds.find(e.header.story);
        // An element whose story has no storey goes into the one with the lowest index, so that no
        // exported element is left outside the building.
        const int in = storey == storeyIds.end() ? storeyIds.begin()->second : storey->second;
        contained[in] += (contained[in].empty() ? "" : ",") + ref(id);
        for (int32_t m : MaterialsOf(e, p))
            byMaterial[m] += (byMaterial[m].empty() ? "" : ",") + ref(id);
    }
    // Only storeys that received an element are in this map, so no relation is written with an
    // empty list.
    for (const auto& [storey, products] : contained)
        add("IFCRELCONTAINEDINSPATIALSTRUCTURE(" + fresh() + "," + oh + ",$,$,(" + products + ")," + ref(storey) + ")");
    auto materials = p.attributes.find(AttributeKind_BuildingMaterial);
    for (const auto& [index, products] : byMaterial) {
        // Used when the project has no building material of that index, so index 7 becomes
        // "Material 7" and the relation can still be written.
        std::string materialName = "Material " + std::to_string(index);
        if (materials != p.attributes.end()) {
            auto m = materials->second.find(index);
            if (m != materials->second.end())
                materialName = ToUtf8(m->second.attribute.header.name);
        }
        // IFC4 gives a material a description and a category besides its name; IFC2X3 has the name
        // alone.
        const int material = add(ifc4 ? "IFCMATERIAL(" + StepText(materialName) + ",$,$)"
                                      : "IFCMATERIAL(" + StepText(materialName) + ")");
        add("IFCRELASSOCIATESMATERIAL(" + fresh() + "," + oh + ",$,$,(" + products + ")," + ref(material) + ")");
    }

    std::ostringstream out;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    // UTC, so the stamp doesn't depend on the machine's time zone.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", std::gmtime(&now));
    out << "ISO-10303-21;\nHEADER;\n"
        << "FILE_DESCRIPTION(('ViewDefinition [CoordinationView]'),'2;1');\n"
        << "FILE_NAME(" << StepText(fileName) << ",'" << stamp << "',(''),(''),'korvel-host','korvel-host','');\n"
        << "FILE_SCHEMA(('" << (ifc4 ? "IFC4" : "IFC2X3") << "'));\nENDSEC;\nDATA;\n"
        << data.str() << "ENDSEC;\nEND-ISO-10303-21;\n";
    return out.str();
}

std::vector<IfcTranslatorRecord> Translators()
{
    // The override wins over the project's own list, and the built-in translator is the last
    // resort.
    if (Env().translators)
        return *Env().translators;
    const Json::Value& list = HostState().project.extra["ifc_translators"];
    // Any list in the project counts, even an empty one. Entries without a whole-number id or a
    // text name are left out.
    if (list.isArray()) {
        std::vector<IfcTranslatorRecord> out;
        for (const Json::Value& t : list)
            if (t.isObject() && t["id"].isInt() && t["name"].isString())
                out.push_back({t["id"].asInt(), ToHostString(t["name"].asString())});
        return out;
    }
    return {{1, u"General Translator"}};
}

} // namespace

int32_t GetIfcExportTranslators(std::vector<IfcTranslatorRecord>& translators)
{
    KVH_MAIN_ONLY("GetIfcExportTranslators");
    if (int32_t rc = Failure("GetIfcExportTranslators"))
        return rc;
    translators = Translators();
    return NoError;
}

// There is no range check: versions from 27 up give 35 and lower ones give 41.
int32_t IfcFileType(int32_t hostVersion) { return hostVersion >= 27 ? 35 : 41; }

int32_t SaveProjectAs(const SaveRequest& request)
{
    KVH_MAIN_ONLY("SaveProjectAs");
    Env().saves.push_back(request);
    if (int32_t rc = Failure("SaveProjectAs"))
        return rc;
    if (request.fileType != IfcFileType(control::GetSettings().hostVersion) || request.location.empty())
        return APIERR_BADPARS;
    // Kept in a local because chosen points into it until the end of the call.
    const std::vector<IfcTranslatorRecord> translators = Translators();
    const IfcTranslatorRecord* chosen = nullptr;
    // The search runs to the end, so of several translators with the same id the last one is used.
    for (const IfcTranslatorRecord& t : translators)
        if (t.id == request.translatorId)
            chosen = &t;
    // Id 0 may stay without a match; chosen is then null and the file is written as IFC2X3.
    if (request.translatorId != 0 && !chosen)
        return APIERR_BADID;
    control::Say("save as IFC: " + ToUtf8(request.location) +
                 (chosen ? " with \"" + ToUtf8(chosen->name) + "\"" : std::string()));
    // Comes after the checks above, so a refused request leaves the cancel waiting for the next
    // one. Nothing is written on a cancel.
    if (Env().cancelNextSave) {
        Env().cancelNextSave = false;
        control::Say("save cancelled");
        return -7004;
    }
    const std::string path = ToUtf8(request.location);
    // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole path is the
    // name. "/tmp/a.ifc" gives "a.ifc".
    const std::string name = path.substr(path.find_last_of('/') + 1);
    // Upper and lower case count: "My IFC4 export" gives IFC4, "ifc4" does not.
    const bool ifc4 = chosen && ToUtf8(chosen->name).find("IFC4") != std::string::npos;
    std::string error;
    if (!WriteFileReplacing(path, WriteIfc(name, ifc4), error)) {
        control::Say("save failed: " + error);
        return APIERR_GENERAL;
    }
    return NoError;
}

namespace control {

// Stays in force when another project is opened; only ResetEnvironment returns to the project's
// own list.
void SetIfcTranslators(const std::vector<IfcTranslatorRecord>& translators) { Env().translators = translators; }
void CancelNextSave() { Env().cancelNextSave = true; }
std::vector<SaveRequest> Saves() { return Env().saves; }

} // namespace control

namespace control {

std::vector<std::string> EnvironmentChanges() { return Env().changes; }

// Clears the change log alone. Recorded saves, planted codes and a pending cancel stay.
void ClearEnvironmentChanges() { Env().changes.clear(); }

// The name must match the text the call itself passes to Failure; another name is stored but has
// no effect.
void SetCallFailure(const std::string& call, int32_t code)
{
    if (code == 0)
        Env().failures.erase(call);
    else
        Env().failures[call] = code;
}

} // namespace control

namespace detail {
// Assigning a fresh state also drops the translator override and a pending cancel. The object
// itself stays the same, so references from Env() remain valid.
void ResetEnvironment() { Env() = EnvironmentState{}; }
} // namespace detail

} // namespace kvhost
