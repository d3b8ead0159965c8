// The project file: the host's own JSON form of a project.
#include "host/api/HostState.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include <json/reader.h>
#include <json/writer.h>

namespace kvhost {
using namespace detail;

namespace {

// Reads a JSON project document into project data, writes it back in the same form, and starts,
// opens and saves the host's current project. Reader fills a fresh ProjectData section by section
// and stops at the first complaint, so the current project is replaced only by one that was read
// completely. Sections are read in a fixed order because elements name stories and layers that
// must already be there. Keys the reader doesn't know are carried along and written out again.
// Opening, starting and saving also fire project events, whose place among the steps decides which
// state is current at that moment.
constexpr const char* kFormat = "korvel-host-project";
// The reader takes exactly this number, so raising it makes files with the earlier one unreadable
// unless ReadHeader learns to accept both.
constexpr int kFormatVersion = 1;

// The counterpart of Reader::Data: the four keys must match there. Module data uses the same
// object and adds its own three keys to it.
Json::Value UserDataToJson(const UserData& d)
{
    Json::Value v(Json::objectValue);
    v["version"] = d.version;
    v["platform_sign"] = d.platformSign;
    v["flags"] = d.flags;
    v["base64"] = Base64Encode(d.bytes);
    return v;
}

// Reads a project document; every complaint names the place it is about.
class Reader
{
public:
    // Has a meaning only after a read has returned false.
    std::string error;

    // Returns false in every case, so a check can complain and leave in one statement. A later
    // complaint doesn't replace the first. The text reads like ".elements[2].layer: must be a
    // whole number".
    bool Fail(const std::string& place, const std::string& what)
    {
        if (error.empty())
            error = place + ": " + what;
        return false;
    }

    // A missing optional key succeeds and leaves out as it was, so the caller's value acts as the
    // default. 3 and 3.0 are accepted; 3.5, text and numbers beyond 32 bits are refused. obj must
    // already be known to be an object.
    bool Int(const Json::Value& obj, const char* key, int32_t& out, const std::string& place, bool required = false)
    {
        if (!obj.isMember(key))
            return !required || Fail(place + "." + key, "is missing");
        const Json::Value& v = obj[key];
        if (!v.isInt())
            return Fail(place + "." + key, "must be a whole number");
        out = v.asInt();
        return true;
    }

    // Follows the same rule for a missing key as Int. Required means only that the key is there:
    // empty text passes, and callers that mind must test for it.
    bool Text(const Json::Value& obj, const char* key, std::string& out, const std::string& place,
              bool required = false)
    {
        if (!obj.isMember(key))
            return !required || Fail(place + "." + key, "is missing");
        if (!obj[key].isString())
            return Fail(place + "." + key, "must be text");
        out = obj[key].asString();
        return true;
    }

    bool GuidOf(const Json::Value& obj, const char* key, Guid& out, const std::string& place)
    {
        std::string text;
        if (!Text(obj, key, text, place))
            return false;
        // A missing key arrives here as empty text, so Guid::FromText decides about it too. The
        // callers treat a null guid as not given.
        if (!Guid::FromText(text, out))
            return Fail(place + "." + key, "is not a guid: \"" + text + "\"");
        return true;
    }

    bool Fields(const Json::Value& obj, Json::Value& out, const std::string& place)
    {
        if (!obj.isMember("fields")) {
            // Without the key an empty object is set, so fields can be looked up by name later. A
            // null written in the file is refused, since the key is then present.
            out = Json::Value(Json::objectValue);
            return true;
        }
        if (!obj["fields"].isObject())
            return Fail(place + ".fields", "must be an object");
        out = obj["fields"];
        return true;
    }

    bool Data(const Json::Value& obj, const char* key, std::optional<UserData>& out, const std::string& place)
    {
        if (!obj.isMember(key))
            return true;
        const Json::Value& v = obj[key];
        std::string where = place + "." + key;
        if (!v.isObject())
            return Fail(where, "must be an object");
        // Filled aside and handed over at the end, so a block that fails halfway doesn't reach the
        // record. A missing block leaves out unset, which is different from one with no bytes.
        UserData d;
        std::string b64;
        if (!Int(v, "version", d.version, where) || !Int(v, "platform_sign", d.platformSign, where) ||
            !Int(v, "flags", d.flags, where) || !Text(v, "base64", b64, where))
            return false;
        if (!Base64Decode(b64, d.bytes))
            return Fail(where + ".base64", "is not base64");
        out = d;
        return true;
    }

    // Checks only the outer list; each section checks its own entries. A missing section is fine,
    // because looking it up in a const document gives null, whose size is 0.
    bool Objects(const Json::Value& root, const char* key, const std::string& place)
    {
        if (!root.isMember(key))
            return true;
        if (!root[key].isArray())
            return Fail(place + key, "must be a list");
        return true;
    }

    // Writes straight into p, which may be half filled when this fails. That is harmless because
    // ProjectFromJson then throws p away.
    bool ReadHeader(const Json::Value& root, ProjectData& p)
    {
        // Must be the first test, since looking up members of anything but an object is an error
        // in JsonCpp.
        if (!root.isObject())
            return Fail("the document", "must be an object");
        std::string format;
        if (!Text(root, "format", format, "", true))
            return false;
        if (format != kFormat)
            return Fail(".format", "is \"" + format + "\", not \"" + kFormat + "\"");
        int32_t version = 0;
        if (!Int(root, "version", version, "", true))
            return false;
        if (version != kFormatVersion)
            return Fail(".version", "is " + std::to_string(version) + "; this host reads version " +
                                        std::to_string(kFormatVersion));
        // Done for all five before any section is read, so the loops further down can use size and
        // index without asking again.
        for (const char* key : {"stories", "attributes", "elements", "module_data", "libraries"})
            if (!Objects(root, key, "."))
                return false;
        if (root.isMember("info")) {
            if (!root["info"].isObject())
                return Fail(".info", "must be an object");
            for (const std::string& key : root["info"].getMemberNames()) {
                if (!root["info"][key].isString())
                    return Fail(".info." + key, "must be text");
                p.info[ToHostString(key)] = ToHostString(root["info"][key].asString());
            }
        }
        // Both are taken over whole, without a look at their values. Code that uses them has to
        // check types itself, as GetPlace and GetProjectOffset do.
        for (const char* key : {"place", "settings"}) {
            if (!root.isMember(key))
                continue;
            if (!root[key].isObject())
                return Fail(std::string(".") + key, "must be an object");
            (key == std::string("place") ? p.place : p.settings) = root[key];
        }
        if (root.isMember("libraries"))
            p.libraries = root["libraries"];
        return true;
    }

    bool ReadStories(const Json::Value& root, ProjectData& p)
    {
        const Json::Value& stories = root["stories"];
        for (Json::ArrayIndex i = 0; i < stories.size(); ++i) {
            std::string place = ".stories[" + std::to_string(i) + "]";
            const Json::Value& s = stories[i];
            if (!s.isObject())
                return Fail(place, "must be an object");
            Story story;
            std::string name;
            if (!Int(s, "index", story.index, place, true) || !Text(s, "name", name, place))
                return false;
            // A missing level is fine and becomes 0.0 below, but a null or a text in the file is
            // refused.
            if (s.isMember("level") && !s["level"].isNumeric())
                return Fail(place + ".level", "must be a number");
            story.level = s.get("level", 0.0).asDouble();
            story.name = ToHostString(name);
            // Elements refer to a story by its index, and so does the IFC export, so an index may
            // occur only once. Names may repeat.
            for (const Story& other : p.stories)
                if (other.index == story.index)
                    return Fail(place + ".index", "repeats story " + std::to_string(story.index));
            p.stories.push_back(story);
        }
        return true;
    }

    bool ReadAttributes(const Json::Value& root, ProjectData& p)
    {
        const Json::Value& attributes = root["attributes"];
        for (Json::ArrayIndex i = 0; i < attributes.size(); ++i) {
            std::string place = ".attributes[" + std::to_string(i) + "]";
            const Json::Value& a = attributes[i];
            if (!a.isObject())
                return Fail(place, "must be an object");
            std::string kindName, name;
            if (!Text(a, "kind", kindName, place, true) || !Text(a, "name", name, place, true))
                return false;
            AttributeRecord rec;
            AttributeHeader& h = rec.attribute.header;
            h.kind = AttributeKindFromName(kindName);
            // A kind of 0 means the name wasn't recognised. This has to come before the table
            // lookup below, which would otherwise make a table for kind 0.
            if (!h.kind)
                return Fail(place + ".kind", "unknown attribute kind \"" + kindName + "\"");
            if (name.empty())
                return Fail(place + ".name", "must not be empty");
            h.name = ToHostString(name);
            auto& table = p.attributes.Unrecorded()[h.kind];
            // The default for an entry without an index: one above the highest of its kind so far,
            // so after 1 and 4 it is 5. It must be set before Int, which leaves it alone when the
            // key is missing. A later entry that gives 5 itself is then refused as a repeat.
            h.index = table.empty() ? 1 : table.rbegin()->first + 1;
            if (!Int(a, "index", h.index, place) || !Int(a, "flags", h.flags, place) ||
                !GuidOf(a, "guid", h.guid, place) || !Fields(a, rec.attribute.fields, place) ||
                !Data(a, "user_data", rec.userData, place))
                return false;
            if (a.isMember("modified")) {
                // A null time is accepted and counts as 0, while text is refused.
                if (!HostTimeFromFile(a["modified"], h.modificationTime))
                    return Fail(place + ".modified", "must be a number of seconds");
            }
            if (h.index < 1)
                return Fail(place + ".index", "must be 1 or more");
            if (table.count(h.index))
                return Fail(place + ".index", "repeats " + kindName + " " + std::to_string(h.index));
            // Names must differ within one kind only; a layer and a composite may share one. Each
            // new entry is compared with all earlier ones of its kind.
            for (const auto& [index, other] : table)
                if (other.attribute.header.name == h.name)
                    return Fail(place + ".name", "repeats the " + kindName + " name \"" + name + "\"");
            // The new guid is kept in the project and written at the next save, so from then on
            // the attribute has a fixed one.
            if (h.guid.IsNull())
                h.guid = NewGuid();
            // h refers into rec, so it must not be used after this line.
            table[h.index] = std::move(rec);
        }
        return true;
    }

    // Must run after ReadStories and ReadAttributes, because the story and layer of each element
    // are looked up in what those have read.
    bool ReadElements(const Json::Value& root, ProjectData& p)
    {
        const Json::Value& elements = root["elements"];
        for (Json::ArrayIndex i = 0; i < elements.size(); ++i) {
            std::string place = ".elements[" + std::to_string(i) + "]";
            const Json::Value& e = elements[i];
            if (!e.isObject())
                return Fail(place, "must be an object");
            std::string typeName;
            if (!Text(e, "type", typeName, place, true))
                return false;
            ElementRecord rec;
            ElementHeader& h = rec.element.header;
            h.type = ElementTypeFromName(typeName);
            if (!h.type)
                return Fail(place + ".type", "unknown element type \"" + typeName + "\"");
            if (!GuidOf(e, "guid", h.guid, place) || !Int(e, "layer", h.layer, place) ||
                !Int(e, "story", h.story, place) || !Int(e, "flags", h.flags, place) ||
                !GuidOf(e, "group", h.group, place) || !Int(e, "renovation", h.renovation, place) ||
                !Fields(e, rec.element.fields, place) || !Data(e, "user_data", rec.userData, place))
                return false;
            // Filled in before the test for repeats, so elements without a guid don't collide with
            // each other on the null one.
            if (h.guid.IsNull())
                h.guid = NewGuid();
            if (p.elements.count(h.guid))
                return Fail(place + ".guid", "repeats " + h.guid.ToText());
            // Applies only when the project lists stories. A project without any accepts whatever
            // story numbers its elements carry.
            if (!p.stories.empty() &&
                std::none_of(p.stories.begin(), p.stories.end(), [&](const Story& s) { return s.index == h.story; }))
                return Fail(place + ".story", "names story " + std::to_string(h.story) + ", which the project lacks");
            // Layer 0 passes without a matching attribute; any other number must be a layer of
            // this project.
            if (h.layer != 0 && !p.attributes.Unrecorded()[AttributeKind_Layer].count(h.layer))
                return Fail(place + ".layer", "names layer " + std::to_string(h.layer) + ", which the project lacks");
            // Numbers the elements in file order. The table is keyed by guid, so this number is
            // what lets ProjectToJson write them back in the same order.
            rec.sequence = p.nextSequence++;
            p.elements.Unrecorded().emplace(h.guid, std::move(rec));
        }
        return true;
    }

    bool ReadModuleData(const Json::Value& root, ProjectData& p)
    {
        const Json::Value& moduleData = root["module_data"];
        for (Json::ArrayIndex i = 0; i < moduleData.size(); ++i) {
            std::string place = ".module_data[" + std::to_string(i) + "]";
            const Json::Value& d = moduleData[i];
            if (!d.isObject())
                return Fail(place, "must be an object");
            ModuleId id;
            std::string name;
            for (const char* key : {"developer", "local"}) {
                // A missing key reads as null and fails this test, so both numbers are required.
                // Negative numbers are refused as well.
                if (!d[key].isUInt())
                    return Fail(place + "." + key, "must be a number from 0 to 4294967295");
                (key == std::string("developer") ? id.developer : id.local) = d[key].asUInt();
            }
            if (!Text(d, "name", name, place))
                return false;
            std::optional<UserData> data;
            // Data looks its block up under a key, while here the entry itself is the block.
            // Wrapping it lets the same checks serve both, and complaints then read like
            // ".module_data[0].data.version".
            Json::Value wrapper(Json::objectValue);
            wrapper["data"] = d;
            if (!Data(wrapper, "data", data, place.substr(0, place.size())))
                return false;
            // The name must be unique within one module only; two modules may use the same name.
            auto key = std::make_pair(id, ToHostString(name));
            if (p.moduleData.count(key))
                return Fail(place + ".name", "repeats \"" + name + "\" of module " + ModuleIdText(id));
            p.moduleData[key] = data.value_or(UserData{});
        }
        return true;
    }

    // The keys it does not know are kept as they stand.
    void ReadRest(const Json::Value& root, ProjectData& p)
    {
        for (const std::string& key : root.getMemberNames()) {
            static const std::set<std::string> known = {"format",      "version",  "info",       "place",
                                                        "settings",    "stories",  "attributes", "elements",
                                                        "module_data", "libraries"};
            // Favorites that are not a list are not loaded but, being absent from the known names,
            // go to extra and are kept like any foreign key.
            if (key == "favorites" && root[key].isArray())
                p.favorites.Load(root[key]);
            else if (!known.count(key))
                p.extra.Unrecorded()[key] = root[key];
        }
        // Empty tables are not kept, so reading and writing give the same project.
        auto& tables = p.attributes.Unrecorded();
        // erase returns the next valid position; stepping on from an erased entry would not be
        // allowed.
        for (auto it = tables.begin(); it != tables.end();)
            it = it->second.empty() ? tables.erase(it) : std::next(it);
    }

    bool Read(const Json::Value& root, ProjectData& p)
    {
        // The first section that fails ends the chain, so later ones can rely on what earlier ones
        // have checked.
        if (!ReadHeader(root, p) || !ReadStories(root, p) || !ReadAttributes(root, p) || !ReadElements(root, p) ||
            !ReadModuleData(root, p))
            return false;
        ReadRest(root, p);
        return true;
    }
};

} // namespace

namespace detail {

// The file holds seconds, the host milliseconds. Null gives 0, 12 gives 12000 and 1.5 gives 1500;
// text and booleans are refused and leave time as it was.
bool HostTimeFromFile(const Json::Value& value, int64_t& time)
{
    if (value.isNull()) {
        time = 0;
        return true;
    }
    if (value.isInt64()) {
        time = value.asInt64() * 1000;
        return true;
    }
    if (!value.isDouble())
        return false;
    // Rounded, not cut off, because a fraction such as 1.001 isn't exact in binary and its product
    // may lie just below the whole number.
    time = static_cast<int64_t>(std::llround(value.asDouble() * 1000.0));
    return true;
}

Json::Value HostTimeToFile(int64_t time)
{
    // Full seconds are written as whole numbers, so 12000 becomes 12 and 1500 becomes 1.5. Both
    // read back to the same time through HostTimeFromFile.
    if (time % 1000 == 0)
        return Json::Value(static_cast<Json::Int64>(time / 1000));
    return Json::Value(static_cast<double>(time) / 1000.0);
}

Json::Value ProjectToJson(const ProjectData& p)
{
    Json::Value root(Json::objectValue);
    root["format"] = kFormat;
    root["version"] = kFormatVersion;
    Json::Value info(Json::objectValue);
    for (const auto& [key, value] : p.info)
        info[ToUtf8(key)] = ToUtf8(value);
    root["info"] = info;
    root["place"] = p.place;
    root["settings"] = p.settings;
    Json::Value stories(Json::arrayValue);
    for (const Story& s : p.stories) {
        Json::Value v(Json::objectValue);
        v["index"] = s.index;
        v["name"] = ToUtf8(s.name);
        v["level"] = s.level;
        stories.append(v);
    }
    root["stories"] = stories;
    Json::Value attributes(Json::arrayValue);
    for (const auto& [kind, table] : p.attributes)
        for (const auto& [index, rec] : table) {
            const AttributeHeader& h = rec.attribute.header;
            Json::Value v(Json::objectValue);
            v["kind"] = AttributeKindName(h.kind);
            v["index"] = h.index;
            v["name"] = ToUtf8(h.name);
            v["guid"] = h.guid.ToText();
            v["flags"] = h.flags;
            v["modified"] = HostTimeToFile(h.modificationTime);
            v["fields"] = rec.attribute.fields;
            // Left out when there is none, so that reading the file again gives an unset block and
            // not an empty one.
            if (rec.userData)
                v["user_data"] = UserDataToJson(*rec.userData);
            attributes.append(v);
        }
    root["attributes"] = attributes;
    // The table's own order follows the guids; sorting pointers by sequence restores the order of
    // creation without copying the records.
    std::vector<const ElementRecord*> ordered;
    for (const auto& [guid, rec] : p.elements)
        ordered.push_back(&rec);
    std::sort(ordered.begin(), ordered.end(), [](auto* a, auto* b) { return a->sequence < b->sequence; });
    Json::Value elements(Json::arrayValue);
    for (const ElementRecord* rec : ordered) {
        const ElementHeader& h = rec->element.header;
        Json::Value v(Json::objectValue);
        v["type"] = ElementTypeName(h.type);
        v["guid"] = h.guid.ToText();
        v["layer"] = h.layer;
        v["story"] = h.story;
        v["flags"] = h.flags;
        v["group"] = h.group.ToText();
        v["renovation"] = h.renovation;
        v["fields"] = rec->element.fields;
        if (rec->userData)
            v["user_data"] = UserDataToJson(*rec->userData);
        elements.append(v);
    }
    root["elements"] = elements;
    Json::Value moduleData(Json::arrayValue);
    for (const auto& [key, data] : p.moduleData) {
        Json::Value v = UserDataToJson(data);
        v["developer"] = key.first.developer;
        v["local"] = key.first.local;
        v["name"] = ToUtf8(key.second);
        moduleData.append(v);
    }
    root["module_data"] = moduleData;
    root["libraries"] = p.libraries;
    // Written after the known sections, so an extra key of the same name would replace one of
    // them. ReadRest avoids that by keeping the known names out of extra.
    for (const std::string& key : p.extra.getMemberNames())
        root[key] = p.extra[key];
    // Comes last, so loaded favorites take the place of a "favorites" value kept in extra.
    if (p.favorites.Listed())
        root["favorites"] = p.favorites.ToJson();
    return root;
}

bool ProjectFromJson(const Json::Value& root, ProjectData& project, std::string& error)
{
    Reader reader;
    // Read into a local and moved over only on success; on failure the caller's project is
    // untouched and only error is set.
    ProjectData p;
    if (!reader.Read(root, p)) {
        error = reader.error;
        return false;
    }
    project = std::move(p);
    return true;
}

} // namespace detail

namespace control {

void NewProject()
{
    if (!MainThreadCall("NewProject"))
        return;
    State& s = HostState();
    // Fired while the state still holds the old project, since nothing has been replaced yet.
    if (s.projectOpen)
        FireProjectEvent(ProjectEvent_Close);
    s.projectOpen = true;
    s.project = ProjectData{};
    // An empty location marks the project as untitled, and SaveProject then asks for a path.
    s.location.clear();
    // Undo steps and selection belong to the project that is going away and would point at
    // elements the new one doesn't have.
    s.undo.clear();
    s.redo.clear();
    s.selection.clear();
    Say("project: new, untitled");
    FireProjectEvent(ProjectEvent_New);
}

int32_t OpenProject(const std::string& path, std::string& error)
{
    KVH_MAIN_ONLY("OpenProject");
    error.clear();
    RemoveLeftTemporaries(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return APIERR_GENERAL;
    }
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // Without this a repeated key would be accepted and its last value used silently.
    builder["rejectDupKeys"] = true;
    // Refuses text after the end of the document, such as the rest of a second one.
    builder["failIfExtra"] = true;
    Json::Value root;
    std::string errors;
    if (!Json::parseFromStream(builder, in, &root, &errors)) {
        // JsonCpp ends its message with a line break, which is taken off so that the error ends
        // cleanly.
        while (!errors.empty() && (errors.back() == '\n' || errors.back() == ' '))
            errors.pop_back();
        error = path + ": not valid JSON: " + errors;
        return APIERR_BADPARS;
    }
    ProjectData project;
    std::string why;
    // Reading is finished before anything is closed, so an unreadable or refused file leaves the
    // current project open, with its undo steps and location.
    if (!ProjectFromJson(root, project, why)) {
        error = path + ": " + why;
        return APIERR_BADPARS;
    }
    State& s = HostState();
    if (s.projectOpen)
        FireProjectEvent(ProjectEvent_Close);
    s.projectOpen = true;
    s.project = std::move(project);
    s.location = path;
    s.undo.clear();
    s.redo.clear();
    s.selection.clear();
    Say("project opened: " + path + " (" + std::to_string(s.project.elements.size()) + " elements)");
    FireProjectEvent(ProjectEvent_Open);
    return NoError;
}

int32_t SaveProject(const std::string& path, std::string& error)
{
    KVH_MAIN_ONLY("SaveProject");
    error.clear();
    State& s = HostState();
    // An empty path means saving to where the project was opened from or last saved.
    const std::string target = path.empty() ? s.location : path;
    if (target.empty()) {
        error = "the project is untitled: give a path to save it";
        return APIERR_BADNAME;
    }
    // Fired before the JSON is made, so a change to the project during this event still gets into
    // the file.
    FireProjectEvent(ProjectEvent_PreSave);
    RemoveLeftTemporaries(target);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "  ";
    writer["emitUTF8"] = true;
    const std::string text = Json::writeString(writer, ProjectToJson(s.project)) + "\n";
    // On failure the location stays the old one and the Save event isn't fired, although PreSave
    // already was.
    if (!WriteFileReplacing(target, text, error))
        return APIERR_GENERAL;
    // Saving under another path moves the project there: later saves without a path go to the new
    // place.
    s.location = target;
    Say("project saved: " + target);
    FireProjectEvent(ProjectEvent_Save);
    return NoError;
}

// Empty for a project that has not been saved or opened from a file.
std::string ProjectLocation() { return HostState().location; }

// The same form that SaveProject writes, made from the current state, so unsaved changes are
// included.
Json::Value ProjectAsJson() { return ProjectToJson(HostState().project); }

} // namespace control
} // namespace kvhost
