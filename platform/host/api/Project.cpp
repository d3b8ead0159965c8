// The in-memory project: elements, attributes, module data, information.
#include "host/api/Annotations.h" // --- texts ---
#include "host/api/Cities.h"      // --- cities ---
#include "host/api/HostState.h"
#include "os/KnownFolders.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include <json/reader.h>
#include <json/writer.h>

namespace kvhost {
using namespace detail;

// ---------------------------------------------------------------------------
// Elements

int32_t GetElementList(int32_t type, std::vector<Guid>& guids)
{
    KVH_MAIN_ONLY("GetElementList");
    // Type 0 stands for every type; another type must be one that ElementTypeName has a name for.
    if (type != 0 && ElementTypeName(type).empty())
        return APIERR_BADELEMENTTYPE;
    std::vector<const ElementRecord*> found;
    for (const auto& [guid, rec] : HostState().project.elements)
        if ((type == 0 || rec.element.header.type == type) && InCurrentDatabase(rec))
            found.push_back(&rec);
    // Sequence numbers are handed out in order of creation, so the list comes out oldest first,
    // whatever order the element table iterates in.
    std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->sequence < b->sequence; });
    guids.clear();
    for (const ElementRecord* rec : found)
        guids.push_back(rec->element.header.guid);
    return NoError;
}

int32_t GetElement(const Guid& guid, Element& element)
{
    KVH_MAIN_ONLY("GetElement");
    auto it = HostState().project.elements.find(guid);
    // An element of another database is reported just like one that does not exist, and the
    // caller's element is left as it was.
    if (it == HostState().project.elements.end() || !InCurrentDatabase(it->second))
        return APIERR_BADID;
    element = it->second.element;
    return NoError;
}

int32_t GetElementDefaults(int32_t type, Element& element)
{
    KVH_MAIN_ONLY("GetElementDefaults");
    if (ElementTypeName(type).empty())
        return APIERR_BADELEMENTTYPE;
    element = Element{};
    element.header.type = type;
    // The attribute map is ordered, so the default is the layer with the lowest index. With no
    // layers it is 0, which CheckHeader accepts as "no layer".
    auto layers = HostState().project.attributes.find(AttributeKind_Layer);
    element.header.layer =
        layers == HostState().project.attributes.end() || layers->second.empty() ? 0 : layers->second.begin()->first;
    element.header.story = HostState().project.stories.empty() ? 0 : HostState().project.stories.front().index;
    // --- texts ---
    return detail::AnnotationDefaults(type, element);
}

namespace {

// Shared by CreateElement and ChangeElement, which call it before they touch the project. It
// returns the first failure: type, then story, then layer.
int32_t CheckHeader(const ElementHeader& h)
{
    if (ElementTypeName(h.type).empty())
        return APIERR_BADELEMENTTYPE;
    const auto& stories = HostState().project.stories;
    // A project without stories accepts any story number; otherwise the number must match the
    // index of one of them.
    if (!stories.empty() &&
        std::none_of(stories.begin(), stories.end(), [&](const Story& st) { return st.index == h.story; }))
        return APIERR_INVALFLOOR;
    if (h.layer != 0) {
        auto kind = HostState().project.attributes.find(AttributeKind_Layer);
        if (kind == HostState().project.attributes.end() || !kind->second.count(h.layer))
            return APIERR_BADINDEX;
        if (kind->second.at(h.layer).attribute.header.flags & 2) // a locked layer
            return APIERR_LOCKEDLAY;
    }
    return NoError;
}

} // namespace

int32_t CreateElement(Element& element)
{
    KVH_MAIN_ONLY("CreateElement");
    // ChangeAllowed gives NoError, which is zero, when the change may go ahead; any other code is
    // passed straight to the caller.
    if (int32_t rc = ChangeAllowed(false))
        return rc;
    if (int32_t rc = CheckHeader(element.header))
        return rc;
    if (!element.fields.isObject())
        return APIERR_BADPARS;
    ProjectData& p = HostState().project;
    // The new GUID is written into the caller's element, which is how the caller learns it. A GUID
    // brought along must be unused in the whole project, not just in the current database.
    if (element.header.guid.IsNull())
        element.header.guid = NewGuid();
    else if (p.elements.count(element.header.guid))
        return APIERR_BADID;
    ElementRecord rec;
    rec.element = element;
    // The sequence number fixes the element's place in GetElementList; ChangeElement leaves it
    // alone, so editing does not reorder the list.
    rec.sequence = p.nextSequence++;
    rec.database = CurrentElementDatabase();
    p.elements.Insert(std::move(rec));
    // The event is sent after the insert, so a handler can already look the element up. It reads
    // from the caller's element because rec has been moved from.
    EmitElementEvent(ElementEvent_New, element.header.guid, element.header.type);
    return NoError;
}

int32_t ChangeElement(const Element& element)
{
    KVH_MAIN_ONLY("ChangeElement");
    if (int32_t rc = ChangeAllowed(false))
        return rc;
    auto it = HostState().project.elements.find(element.header.guid);
    if (it == HostState().project.elements.end() || !InCurrentDatabase(it->second))
        return APIERR_BADID;
    // An element keeps its type for life; only its other header values and its fields can be
    // replaced.
    if (it->second.element.header.type != element.header.type)
        return APIERR_BADELEMENTTYPE;
    if (int32_t rc = CheckHeader(element.header))
        return rc;
    if (!element.fields.isObject())
        return APIERR_BADPARS;
    // Only the element part of the record is replaced, so user data, sequence number and database
    // survive the change.
    HostState().project.elements.Edit(element.header.guid)->element = element;
    // A change made while a module is running is announced as Changed, one made with no current
    // module as Edited.
    EmitElementEvent(CurrentModule() ? ElementEvent_Changed : ElementEvent_Edited, element.header.guid,
                     element.header.type);
    return NoError;
}

int32_t DeleteElements(const std::vector<Guid>& guids)
{
    KVH_MAIN_ONLY("DeleteElements");
    if (int32_t rc = ChangeAllowed(false))
        return rc;
    ProjectData& p = HostState().project;
    // Every GUID is checked before the first is erased, so one bad entry leaves the project and
    // the selection as they were.
    for (const Guid& g : guids)
        if (!p.elements.count(g) || !InCurrentDatabase(p.elements.at(g)))
            return APIERR_BADID; // all or nothing
    for (const Guid& g : guids) {
        auto it = p.elements.find(g);
        if (it == p.elements.end())
            continue; // listed twice
        // The type is read now because the erase ends the record, and the event below still needs
        // it.
        int32_t type = it->second.element.header.type;
        p.elements.Erase(g);
        auto& sel = HostState().selection;
        // The selection is cleaned before the event goes out, so a handler does not find the
        // deleted element still selected.
        sel.erase(std::remove(sel.begin(), sel.end(), g), sel.end());
        EmitElementEvent(ElementEvent_Deleted, g, type);
    }
    return NoError;
}

int32_t GetElementUserData(const Guid& guid, UserData& data)
{
    KVH_MAIN_ONLY("GetElementUserData");
    auto it = HostState().project.elements.find(guid);
    if (it == HostState().project.elements.end() || !InCurrentDatabase(it->second))
        return APIERR_BADID;
    // An element that never got user data has its own error code, apart from that of an unknown
    // GUID.
    if (!it->second.userData)
        return APIERR_NOUSERDATA;
    data = *it->second.userData;
    return NoError;
}

int32_t SetElementUserData(const Guid& guid, const UserData& data)
{
    KVH_MAIN_ONLY("SetElementUserData");
    if (int32_t rc = ChangeAllowed(false))
        return rc;
    auto it = HostState().project.elements.find(guid);
    if (it == HostState().project.elements.end() || !InCurrentDatabase(it->second))
        return APIERR_BADID;
    HostState().project.elements.Edit(guid)->userData = data;
    EmitElementEvent(ElementEvent_Changed, guid, it->second.element.header.type);
    return NoError;
}

namespace control {

int32_t CopyElements(const std::vector<Guid>& guids, std::vector<Guid>& copies)
{
    KVH_MAIN_ONLY("CopyElements");
    // Emptied first, so a failed call hands back no GUIDs. This must not be the same vector as
    // guids, which is read afterwards.
    copies.clear();
    std::vector<Guid> made;
    // All copies are made inside one undoable command. New GUIDs gather in made and reach the
    // caller only when the whole command has succeeded.
    int32_t rc = CallUndoableCommand(u"Copy", [&]() -> int32_t {
        ProjectData& p = HostState().project;
        for (const Guid& g : guids)
            if (!p.elements.count(g))
                return APIERR_BADID;
        for (const Guid& g : guids) {
            // The whole record is copied, user data and database included; only the GUID and the
            // sequence number are new. A GUID listed twice yields two copies.
            ElementRecord copy = p.elements.at(g);
            copy.element.header.guid = NewGuid();
            copy.sequence = p.nextSequence++;
            // GUID and type are taken out before the record is moved into the table, since the
            // event needs both afterwards.
            const Guid fresh = copy.element.header.guid;
            const int32_t type = copy.element.header.type;
            p.elements.Insert(std::move(copy));
            made.push_back(fresh);
            EmitElementEvent(ElementEvent_Copied, fresh, type);
        }
        return NoError;
    });
    if (rc == NoError)
        copies = made;
    return rc;
}

} // namespace control

// ---------------------------------------------------------------------------
// Attributes

namespace {

// The attributes of a kind; null for a kind the host does not have. Looking
// never adds an empty table, so a read leaves the project as it was.
const std::map<int32_t, AttributeRecord>* Table(int32_t kind)
{
    if (!AttributeKindOffered(kind))
        return nullptr;
    const auto& all = HostState().project.attributes;
    auto it = all.find(kind);
    if (it != all.end())
        return &it->second;
    // Static, so that the returned pointer stays valid after the call. Callers thus see an offered
    // kind without attributes as an empty table, not as an error.
    static const std::map<int32_t, AttributeRecord> none;
    return &none;
}

} // namespace

int32_t GetAttributeCount(int32_t kind, int32_t& count)
{
    KVH_MAIN_ONLY("GetAttributeCount");
    auto* table = Table(kind);
    if (!table)
        return APIERR_BADID;
    // The count is the highest index in use, as indices can have gaps.
    count = table->empty() ? 0 : table->rbegin()->first;
    return NoError;
}

int32_t GetAttributeIndices(int32_t kind, std::vector<int32_t>& indices)
{
    KVH_MAIN_ONLY("GetAttributeIndices");
    auto* table = Table(kind);
    if (!table)
        return APIERR_BADID;
    indices.clear();
    // The map is ordered, so the indices come out ascending, with gaps where attributes were
    // deleted.
    for (const auto& [index, rec] : *table)
        indices.push_back(index);
    return NoError;
}

int32_t GetAttribute(int32_t kind, int32_t index, Attribute& attribute)
{
    KVH_MAIN_ONLY("GetAttribute");
    auto* table = Table(kind);
    if (!table)
        return APIERR_BADID;
    auto it = table->find(index);
    // An index below 1 can never be in use and is a bad index. Any other missing index counts as
    // deleted, even one above the highest ever given out.
    if (it == table->end())
        return index < 1 ? APIERR_BADINDEX : APIERR_DELETED;
    attribute = it->second.attribute;
    return NoError;
}

int32_t SearchAttribute(int32_t kind, const std::u16string& name, int32_t& index)
{
    KVH_MAIN_ONLY("SearchAttribute");
    auto* table = Table(kind);
    if (!table)
        return APIERR_BADID;
    // WithName gives an ordered set, so if several attributes share the name, the one with the
    // lowest index is returned.
    const std::set<int32_t>& named = HostState().project.attributes.WithName(kind, name);
    if (named.empty())
        return APIERR_BADNAME;
    index = *named.begin();
    return NoError;
}

int32_t CreateAttribute(Attribute& attribute)
{
    KVH_MAIN_ONLY("CreateAttribute");
    auto* table = Table(attribute.header.kind);
    if (!table)
        return APIERR_BADID;
    if (attribute.header.name.empty())
        return APIERR_BADNAME;
    const std::set<int32_t>& named =
        HostState().project.attributes.WithName(attribute.header.kind, attribute.header.name);
    // An existing name fails the call but still gives the caller its index. This comes before
    // ChangeAllowed, so the answer is the same whether or not changes are allowed at the moment.
    if (!named.empty()) {
        attribute.header.index = *named.begin();
        return APIERR_ATTREXIST;
    }
    if (int32_t rc = ChangeAllowed(true))
        return rc;
    if (!attribute.fields.isObject())
        return APIERR_BADPARS;
    // The new index follows the highest one in use and gaps are not filled: with 1, 2 and 5 taken
    // it is 6. An empty table starts at 1.
    attribute.header.index = table->empty() ? 1 : table->rbegin()->first + 1;
    if (attribute.header.guid.IsNull())
        attribute.header.guid = NewGuid();
    attribute.header.modificationTime = HostTimeNow();
    HostState().project.attributes.Put(attribute.header.kind, attribute.header.index,
                                       AttributeRecord{attribute, std::nullopt});
    return NoError;
}

int32_t ModifyAttribute(const Attribute& attribute)
{
    KVH_MAIN_ONLY("ModifyAttribute");
    auto* table = Table(attribute.header.kind);
    if (!table)
        return APIERR_BADID;
    auto it = table->find(attribute.header.index);
    if (it == table->end())
        return APIERR_DELETED;
    if (attribute.header.name.empty())
        return APIERR_BADNAME;
    // The attribute's own entry is skipped, so it may keep its name; the name is refused only if
    // another index of the same kind has it.
    for (int32_t i : HostState().project.attributes.WithName(attribute.header.kind, attribute.header.name))
        if (i != attribute.header.index)
            return APIERR_NAMEALREADYUSED;
    if (int32_t rc = ChangeAllowed(true))
        return rc;
    if (!attribute.fields.isObject())
        return APIERR_BADPARS;
    AttributeRecord& rec = *HostState().project.attributes.Edit(attribute.header.kind, attribute.header.index);
    // The assignment below overwrites the whole attribute, so the old GUID is saved first and put
    // back if the caller passed a null one. User data sits beside the attribute in the record and
    // is not touched.
    Guid keep = rec.attribute.header.guid;
    rec.attribute = attribute;
    if (attribute.header.guid.IsNull())
        rec.attribute.header.guid = keep;
    rec.attribute.header.modificationTime = HostTimeNow();
    return NoError;
}

int32_t DeleteAttribute(int32_t kind, int32_t index)
{
    KVH_MAIN_ONLY("DeleteAttribute");
    auto* table = Table(kind);
    if (!table)
        return APIERR_BADID;
    // Permission is checked before the index, so where changes are not allowed the caller gets
    // that code even for a missing attribute.
    if (int32_t rc = ChangeAllowed(true))
        return rc;
    if (index == 1 && kind == AttributeKind_Layer)
        return APIERR_REFUSEDPAR; // the first layer always stays
    return HostState().project.attributes.Erase(kind, index) ? NoError : APIERR_DELETED;
}

int32_t GetAttributeUserData(int32_t kind, int32_t index, UserData& data)
{
    KVH_MAIN_ONLY("GetAttributeUserData");
    auto* table = Table(kind);
    if (!table)
        return APIERR_BADID;
    auto it = table->find(index);
    if (it == table->end())
        return APIERR_BADINDEX;
    if (!it->second.userData)
        return APIERR_NOUSERDATA;
    data = *it->second.userData;
    return NoError;
}

int32_t SetAttributeUserData(int32_t kind, int32_t index, const UserData& data)
{
    KVH_MAIN_ONLY("SetAttributeUserData");
    auto* table = Table(kind);
    if (!table)
        return APIERR_BADID;
    if (int32_t rc = ChangeAllowed(true))
        return rc;
    // Edit gives null for an index that is not in use, so no attribute comes into being just to
    // hold user data.
    AttributeRecord* rec = HostState().project.attributes.Edit(kind, index);
    if (!rec)
        return APIERR_BADINDEX;
    rec->userData = data;
    return NoError;
}

// ---------------------------------------------------------------------------
// Project and environment

int32_t GetProjectInfo(ProjectInfo& info)
{
    KVH_MAIN_ONLY("GetProjectInfo");
    const std::string& loc = HostState().location;
    info = ProjectInfo{};
    info.untitled = loc.empty();
    info.location = ToHostString(loc);
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // kept. The extension is cut at the last dot: "/work/plan.v2.abc" gives "plan.v2", and a name
    // without a dot stays whole.
    std::string base = loc.substr(loc.find_last_of('/') + 1);
    info.name = ToHostString(base.substr(0, base.find_last_of('.')));
    return NoError;
}

int32_t GetProjectInfoEntry(const std::u16string& key, std::u16string& value)
{
    KVH_MAIN_ONLY("GetProjectInfoEntry");
    auto it = HostState().project.info.find(key);
    if (it == HostState().project.info.end())
        return APIERR_BADNAME;
    value = it->second;
    return NoError;
}

int32_t SetProjectInfoEntry(const std::u16string& key, const std::u16string& value)
{
    KVH_MAIN_ONLY("SetProjectInfoEntry");
    if (key.empty())
        return APIERR_BADNAME;
    if (int32_t rc = ChangeAllowed(false))
        return rc;
    // Adds the entry or overwrites the one already there; an empty value is stored like any other.
    HostState().project.info[key] = value;
    return NoError;
}

int32_t GetStories(std::vector<Story>& stories)
{
    KVH_MAIN_ONLY("GetStories");
    stories = HostState().project.stories;
    return NoError;
}

int32_t GetApplicationInfo(ApplicationInfo& info)
{
    KVH_MAIN_ONLY("GetApplicationInfo");
    control::Settings s = control::GetSettings();
    info.kind = s.applicationKind;
    info.version = s.hostVersion;
    info.build = s.hostBuild;
    info.language = s.language;
    info.identifier = u"KorvelHost";
    return NoError;
}

int64_t HostTimeNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Milliseconds since the Unix epoch: 1 s and 500000000 ns give 1500. The clock follows the
    // system time and can jump back, so these values do not prove the order of events.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int32_t GetTimeRecord(int64_t hostTime, int32_t conversion, TimeRecord& record)
{
    KVH_MAIN_ONLY("GetTimeRecord");
    if (conversion != Time_Utc && conversion != Time_Local)
        return APIERR_BADPARS;
    // Milliseconds below zero belong to the second before.
    int64_t ms = hostTime % 1000;
    // Division and remainder both round toward zero, so negative times need the correction below.
    // For -1500 they give -1 and -500, which become second -2 and millisecond 500.
    int64_t seconds = hostTime / 1000;
    if (ms < 0) {
        ms += 1000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // The _r forms fill the local tm instead of a shared static buffer. They return null when the
    // year does not fit, and the caller's record is then left unchanged.
    if (!(conversion == Time_Local ? localtime_r(&t, &tm) : gmtime_r(&t, &tm)))
        return APIERR_BADPARS;
    // tm counts years from 1900 and months from 0, so both are shifted; the weekday is passed on
    // as it is, with 0 for Sunday.
    record.year = tm.tm_year + 1900;
    record.month = tm.tm_mon + 1;
    record.day = tm.tm_mday;
    record.weekday = tm.tm_wday;
    record.hour = tm.tm_hour;
    record.minute = tm.tm_min;
    record.second = tm.tm_sec;
    record.millisecond = static_cast<int32_t>(ms);
    return NoError;
}

namespace {

// Creates each missing folder of the path from the top down: "/a//b/" makes "/a" and then "/a/b".
// An empty path makes nothing and succeeds.
bool MakeFolders(const std::string& path)
{
    std::string partial;
    std::stringstream parts(path);
    std::string part;
    // Splitting at slashes yields an empty first part for an absolute path, and empty parts are
    // skipped, so the leading slash has to be put back here or the path would become relative.
    if (!path.empty() && path[0] == '/')
        partial = "/";
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        partial += part;
        // A name that already exists is no failure, so the call can be repeated. On any other
        // error the folders made so far remain.
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        partial += "/";
    }
    return true;
}

// Asks the dynamic loader which binary holds this very function and returns that file's folder, or
// "." when the loader cannot tell or gives a bare file name.
std::string LibraryFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) && info.dli_fname) {
        std::string p = info.dli_fname;
        auto slash = p.find_last_of('/');
        return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
    }
    return ".";
}

} // namespace

int32_t GetSpecialFolder(SpecialFolder folder, std::u16string& path)
{
    KVH_MAIN_ONLY("GetSpecialFolder");
    std::string p;
    switch (folder) {
    case SpecialFolder::Application: p = LibraryFolder(); break;
    case SpecialFolder::Preferences: p = ProductRoot() + "/host/preferences"; break;
    case SpecialFolder::Temporary: p = ProductRoot() + "/host/temp"; break;
    case SpecialFolder::AddOnData: p = ProductRoot() + "/host/addon-data"; break;
    case SpecialFolder::UserDocuments: p = ProductRoot() + "/host/documents"; break;
    default: return APIERR_BADPARS;
    }
    // The folder is created on request, so the path handed out exists. On failure the caller's
    // path is not changed.
    if (!MakeFolders(p))
        return APIERR_GENERAL;
    path = ToHostString(p);
    return NoError;
}

// ---------------------------------------------------------------------------
// Module data

namespace {

// With no current module this is a default ModuleId, so data stored by the host itself shares that
// one key.
ModuleId CallerId()
{
    Module* m = CurrentModule();
    return m ? m->resources.id : ModuleId{};
}

} // namespace

int32_t ModuleDataStore(const std::u16string& name, const UserData& data)
{
    KVH_MAIN_ONLY("ModuleDataStore");
    // Module data is stored outside undo steps too (add-ons keep settings so);
    // inside one it is part of the step.
    HostState().project.moduleData[{CallerId(), name}] = data;
    return NoError;
}

int32_t ModuleDataGetInfo(const std::u16string& name, ModuleDataInfo& info)
{
    KVH_MAIN_ONLY("ModuleDataGetInfo");
    // The key joins the caller's id and the name, so two modules can use the same name without
    // meeting each other's data.
    auto it = HostState().project.moduleData.find({CallerId(), name});
    if (it == HostState().project.moduleData.end())
        return APIERR_NOMODULEDATA;
    // Only the size of the bytes is reported, so a caller can look at version and length without
    // copying the data.
    info = ModuleDataInfo{it->second.version, it->second.platformSign, it->second.bytes.size()};
    return NoError;
}

int32_t ModuleDataGet(const std::u16string& name, UserData& data)
{
    KVH_MAIN_ONLY("ModuleDataGet");
    auto it = HostState().project.moduleData.find({CallerId(), name});
    if (it == HostState().project.moduleData.end())
        return APIERR_NOMODULEDATA;
    data = it->second;
    return NoError;
}

int32_t ModuleDataDelete(const std::u16string& name)
{
    KVH_MAIN_ONLY("ModuleDataDelete");
    if (!HostState().project.moduleData.erase({CallerId(), name}))
        return APIERR_NOMODULEDATA;
    return NoError;
}

int32_t ModuleDataNames(std::vector<std::u16string>& names)
{
    KVH_MAIN_ONLY("ModuleDataNames");
    names.clear();
    ModuleId id = CallerId();
    // Walks the data of all modules and keeps the names whose key carries the caller's id.
    for (const auto& [key, data] : HostState().project.moduleData)
        if (key.first == id)
            names.push_back(key.second);
    return NoError;
}

// ---------------------------------------------------------------------------
// Preferences: one file of the host for every module.

namespace {

// The result is an object in every case, so callers can look up members at once. A missing file
// gives an empty one silently, an unreadable one gives an empty one with a transcript line; the
// next SetPreferences then writes a file without the old content.
Json::Value ReadPreferences()
{
    std::ifstream in(control::PreferencesFile(), std::ios::binary);
    Json::Value root;
    if (!in)
        return Json::Value(Json::objectValue);
    Json::CharReaderBuilder builder;
    std::string errors;
    if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) {
        control::Say("preferences file " + control::PreferencesFile() + " is not valid; starting afresh");
        return Json::Value(Json::objectValue);
    }
    return root;
}

} // namespace

int32_t SetPreferences(int32_t version, const std::string& bytes)
{
    KVH_MAIN_ONLY("SetPreferences");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    // The file holds the entries of all modules, so it is read whole, one entry is replaced and
    // everything is written back. Starting from an empty object would lose the other modules'
    // preferences.
    Json::Value root = ReadPreferences();
    Json::Value entry(Json::objectValue);
    entry["version"] = version;
    // The bytes can be arbitrary binary data, which a JSON string cannot hold directly, hence
    // Base64.
    entry["base64"] = Base64Encode(bytes);
    root[ModuleIdText(m->resources.id)] = entry;
    std::string file = control::PreferencesFile();
    std::string folder = file.substr(0, file.find_last_of('/'));
    if (!MakeFolders(folder))
        return APIERR_GENERAL;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "  ";
    std::string error;
    if (!WriteFileReplacing(file, Json::writeString(writer, root) + "\n", error)) {
        control::Say("preferences not saved: " + error);
        return APIERR_GENERAL;
    }
    return NoError;
}

int32_t GetPreferences(int32_t& version, std::string& bytes)
{
    KVH_MAIN_ONLY("GetPreferences");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    Json::Value root = ReadPreferences();
    const Json::Value& entry = root[ModuleIdText(m->resources.id)];
    std::string decoded;
    // isObject is tested first, as members may only be looked up in an object; a module without an
    // entry gets a null value from root and stops there. Decoding goes into a local string, so a
    // damaged entry never reaches the caller half decoded.
    if (!entry.isObject() || !entry["version"].isInt() || !entry["base64"].isString() ||
        !Base64Decode(entry["base64"].asString(), decoded)) {
        // Having no usable entry is a success with version 0 and no bytes, so callers recognise it
        // by the version and not by the return code.
        version = 0;
        bytes.clear();
        return NoError; // none stored yet
    }
    version = entry["version"].asInt();
    bytes = decoded;
    return NoError;
}

namespace control {

std::string PreferencesFile() { return ProductRoot() + "/host/preferences.json"; }

} // namespace control

// ---------------------------------------------------------------------------
// Helpers

namespace detail {

std::string ProductRoot() { return kvos::ProductRoot(); }

namespace {

// Writer and cleanup share this prefix. sizeof counts the terminating zero, which is why the
// cleanup subtracts 1.
const char kTemporaryTag[] = ".kvhost-";

// "a.txt" gives ".", "/x/a.txt" gives "/x", and "/a.txt" gives "/", since the part before its only
// slash is empty.
std::string FolderOf(const std::string& path)
{
    std::string folder = path.find('/') == std::string::npos ? "." : path.substr(0, path.find_last_of('/'));
    return folder.empty() ? "/" : folder;
}

// Signal 0 delivers nothing and only checks that the process exists. EPERM means that it does but
// belongs to another user.
bool Runs(long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// The writer of a temporary named "<pid>-<6 letters>" after the tag; 0 for
// the older form "<6 letters>", -1 for any other name.
long TemporaryWriter(const std::string& tail)
{
    // The cast matters: isalnum is undefined for negative values, which a plain char outside ASCII
    // can have.
    auto letters = [](const std::string& t) {
        return t.size() == 6 && std::all_of(t.begin(), t.end(), [](char c) { return std::isalnum(uint8_t(c)); });
    };
    const size_t dash = tail.find('-');
    if (dash == std::string::npos)
        return letters(tail) ? 0 : -1;
    // At most nine digits may precede the dash, so stol cannot overflow. "4821-aB3xY9" gives 4821,
    // "aB3xY9" gives 0 above, and "48x-aB3xY9" gives -1.
    if (dash == 0 || dash > 9 || tail.find_first_not_of("0123456789") != dash || !letters(tail.substr(dash + 1)))
        return -1;
    return std::stol(tail.substr(0, dash));
}

} // namespace

// The writer holds an exclusive lock on its temporary until it has taken the
// target's name, so one that a killed host left is told from one in progress.
bool WriteFileReplacing(const std::string& path, const std::string& bytes, std::string& error)
{
    // The temporary is made in the target's own folder because rename replaces a file in one step
    // only within one file system.
    const std::string folder = FolderOf(path);
    const std::string pattern = folder + "/" + kTemporaryTag + std::to_string(static_cast<long>(getpid())) + "-XXXXXX";
    // mkostemp writes the chosen letters over the X's, so it needs a writable buffer with a
    // terminating zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write in " + folder + ": " + std::strerror(errno);
        return false;
    }
    flock(fd, LOCK_EX | LOCK_NB);
    // The lock goes with the open file: this second descriptor keeps it
    // until the rename, while the first is closed to learn of a failed write.
    const int lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // Common way out after an error: reads errno before unlink can change it, removes the
    // temporary and drops the lock. The caller must have dealt with fd already; the target file is
    // still the old one.
    const auto fail = [&](const std::string& why) {
        error = why + ": " + std::strerror(errno);
        unlink(name.data());
        if (lockFd >= 0)
            close(lockFd);
        return false;
    };
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so the loop continues from where it stopped and
        // simply tries again after a signal. A result of 0 sets no errno, so EIO is filled in for
        // the message.
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            close(fd);
            return fail("cannot write " + path);
        }
        done += static_cast<size_t>(n);
    }
    // mkostemp creates the file readable by its owner alone; this lets others read it once it
    // bears the target's name.
    fchmod(fd, 0644);
    // The data must be on disk before the rename, or a crash could leave the target's name on a
    // file with missing content.
    if (fsync(fd) != 0) {
        close(fd);
        return fail("cannot write " + path);
    }
    // Some file systems report a failed write only at close, so this result counts too and is
    // checked while the old target is still in place.
    if (close(fd) != 0)
        return fail("cannot write " + path);
    // Anyone opening the path sees either the complete old file or the complete new one.
    if (rename(name.data(), path.c_str()) != 0)
        return fail("cannot replace " + path);
    if (lockFd >= 0)
        close(lockFd);
    return true;
}

// Deletes temporaries that WriteFileReplacing left in the folder of the given path when its
// process ended early. It is a best effort: whatever cannot be opened, checked or locked is passed
// over without a message.
void RemoveLeftTemporaries(const std::string& beside)
{
    const std::string folder = FolderOf(beside);
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        // On success fdopendir takes over the descriptor and closedir closes it at the end; only
        // here, after a failure, must it be closed by hand.
        close(dirFd);
        return;
    }
    // The names are gathered before anything is deleted, so the deletions cannot disturb the
    // directory walk.
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
        if (std::strncmp(e->d_name, kTemporaryTag, sizeof kTemporaryTag - 1) == 0)
            names.push_back(e->d_name);
    const long self = static_cast<long>(getpid());
    for (const std::string& entry : names) {
        const long writer = TemporaryWriter(entry.substr(sizeof kTemporaryTag - 1));
        // Passes over foreign names, this process's own files and those whose writer still runs.
        // If the number now belongs to some other process, the file just stays for a later run.
        if (writer < 0 || writer == self || (writer > 0 && Runs(writer)))
            continue;
        // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from hanging if the
        // name turns out to be a pipe.
        const int fd = openat(dirfd(dir), entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // One of the older form names no writer: only a free one that has
        // not changed for a while goes.
        struct stat st;
        // The lock is tried last and without waiting: if it is held, a write is still going on and
        // the file stays. For the older form 600 seconds must also have passed since the last
        // change.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (writer > 0 || st.st_mtime + 600 < time(nullptr)) &&
            flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirfd(dir), entry.c_str(), 0);
        close(fd);
    }
    closedir(dir);
}

namespace {
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string Base64Encode(const std::string& bytes)
{
    std::string out;
    size_t i = 0;
    // Three bytes form 24 bits, written as four groups of 6: "Man" is 0x4D616E, giving 19, 22, 5,
    // 46 and so "TWFu". Writing i + 2 < size avoids a subtraction that would wrap for short input.
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]);
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    // One byte left fills two characters, the second padded with zero bits: "M" becomes "TQ==".
    // Two bytes left fill three, so "Ma" becomes "TWE=". With nothing left neither branch runs.
    if (i + 1 == bytes.size()) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Strict reverse of Base64Encode: line breaks, blanks and missing padding are refused. An empty
// text is valid and gives no bytes. After a failure bytes may hold the groups decoded so far, so
// callers should use it only on true.
bool Base64Decode(const std::string& text, std::string& bytes)
{
    bytes.clear();
    if (text.size() % 4 != 0)
        return false;
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t v = 0;
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // strchr would also find the terminating zero of the table, so a zero character in the
            // text is ruled out first.
            const char* p = c ? std::strchr(kBase64, c) : nullptr;
            // Padding counts only as the third or fourth character of the last group; an "="
            // elsewhere is not in the table and fails below. It shifts in six zero bits so that
            // the real bits end up in the right place.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++pad;
                v <<= 6;
                continue;
            }
            // The pad test refuses a normal character after "=", as in "TQ=u".
            if (!p || pad)
                return false;
            v = v << 6 | static_cast<uint32_t>(p - kBase64);
        }
        bytes += static_cast<char>(v >> 16);
        // Each "=" stands for one byte fewer: "TQ==" has two and yields only "M", "TWE=" has one
        // and yields "Ma".
        if (pad < 2)
            bytes += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1)
            bytes += static_cast<char>(v & 0xFF);
    }
    return true;
}

} // namespace detail
} // namespace kvhost
