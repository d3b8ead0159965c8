#pragma once

// The host's inner state, shared by the files of the host library only.
#include "host/api/HostControl.h"
#include "host/api/PendingAttributes.h" // ostrel

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kvhost::detail {

struct Resources
{
    ModuleId id;
    std::map<int32_t, std::vector<std::u16string>> strings;
    std::map<int32_t, std::string> files; // id -> absolute path
    std::map<int32_t, std::string> icons;
};

struct Service
{
    int32_t version = 0;
    CommandHandler handler = nullptr;
};

struct Notification
{
    int32_t kind = 0, a = 0, b = 0;
    NotificationHandler handler = nullptr;
};

struct Module
{
    std::string path;
    std::string name;
    void* handle = nullptr;
    AddonEntries entries;
    Resources resources;
    std::u16string addonName, addonDescription;
    int32_t addonType = AddonType_DontRegister;
    bool initialized = false;
    bool initializing = false;
    int32_t initResult = 0;
    bool keptInMemory = false;

    uint32_t projectMask = 0;
    ProjectEventHandler projectHandler = nullptr;
    SelectionHandler selectionHandler = nullptr;
    std::vector<Notification> notifications;
    ElementEventHandler newElementHandler = nullptr;
    int32_t newElementType = 0;
    ElementEventHandler observer = nullptr;
    std::set<Guid> observed;
    std::map<uint32_t, Service> services;
    std::vector<uint32_t> serviceOrder;
};

struct Menu
{
    Module* owner = nullptr;
    int16_t menuResId = 0;
    int16_t promptResId = 0;
    int32_t position = 0;
    std::u16string title;
    std::vector<control::MenuItemInfo> items;
    std::vector<std::u16string> prompts;
    MenuHandler handler = nullptr;
};

struct Palette
{
    Module* owner = nullptr;
    int32_t id = 0;
    std::u16string title;
    PaletteCallback callback = nullptr;
    bool visible = false;
};

struct ElementRecord
{
    Element element;
    std::optional<UserData> userData;
    uint64_t sequence = 0;
    Guid database; // --- followers --- the worksheet or section it was made in; null: the model
    // The element with its per-type record complete, made on the first read
    // after a change (every change drops it) for the host version noted.
    mutable std::shared_ptr<const Element> complete;
    mutable int32_t completeVersion = 0;
};

struct AttributeRecord
{
    Attribute attribute;
    std::optional<UserData> userData;
};

struct ProjectChange;

// The elements of a project by guid. Reads go straight to the records; every
// change goes through Edit, Insert or Erase, so the open project's changes
// are recorded for the undo step that makes them.
class ElementStore
{
public:
    using Map = std::map<Guid, ElementRecord>;
    using const_iterator = Map::const_iterator;

    const_iterator begin() const { return map_.begin(); }
    const_iterator end() const { return map_.end(); }
    const_iterator find(const Guid& guid) const { return map_.find(guid); }
    size_t count(const Guid& guid) const { return map_.count(guid); }
    size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }
    const ElementRecord& at(const Guid& guid) const { return map_.at(guid); }

    // The record to change; null when there is none.
    ElementRecord* Edit(const Guid& guid);
    // The same for a record found before (an iterator of this store).
    ElementRecord& Edit(const_iterator found);
    // False (nothing changed) when the guid is taken.
    bool Insert(ElementRecord record);
    bool Erase(const Guid& guid);
    // A project that is not the open one (being loaded): changed unrecorded.
    Map& Unrecorded() { return map_; }

private:
    friend struct ProjectChange;
    Map map_;
};

// The attributes of a project by kind and index, recorded like the elements.
class AttributeStore
{
public:
    using Table = std::map<int32_t, AttributeRecord>;
    using Map = std::map<int32_t, Table>;
    using const_iterator = Map::const_iterator;

    const_iterator begin() const { return map_.begin(); }
    const_iterator end() const { return map_.end(); }
    const_iterator find(int32_t kind) const { return map_.find(kind); }
    size_t count(int32_t kind) const { return map_.count(kind); }
    size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }

    // The record to change; null when there is none.
    AttributeRecord* Edit(int32_t kind, int32_t index);
    // Sets the record (made or replaced); makes the kind's table when needed.
    void Put(int32_t kind, int32_t index, AttributeRecord record);
    bool Erase(int32_t kind, int32_t index);
    Map& Unrecorded();

    // The indexes of the kind's records of that name (guid), lowest first,
    // without a walk through the table. A record changed through Edit is
    // looked at again by the next of these calls.
    const std::set<int32_t>& WithName(int32_t kind, const std::u16string& name) const;
    const std::set<int32_t>& WithGuid(int32_t kind, const Guid& guid) const;

private:
    friend struct ProjectChange;
    using Key = std::pair<int32_t, int32_t>;
    struct Lookup
    {
        bool made = false;
        std::map<std::pair<int32_t, std::u16string>, std::set<int32_t>> names;
        std::map<std::pair<int32_t, Guid>, std::set<int32_t>> guids;
        std::map<Key, std::pair<std::u16string, Guid>> held; // what names and guids hold of each record
        std::set<Key> changed;                               // records to look at again
    };
    void Changed(int32_t kind, int32_t index) const;
    void Refresh() const;
    Map map_;
    mutable Lookup lookup_;
};

// The members of the project file that only some host calls read (classifications,
// property values, folders...), recorded like the elements: a change notes
// the member it changes, or the one entry of an object member.
class ExtraStore
{
public:
    // Null when absent; reading adds nothing.
    const Json::Value& operator[](const std::string& member) const;
    bool isMember(const std::string& member) const { return value_.isMember(member); }
    std::vector<std::string> getMemberNames() const { return value_.getMemberNames(); }
    // The member to change (null when it was absent).
    Json::Value& Edit(const std::string& member);
    // One entry of an object member (the member made an object when it is none).
    Json::Value& EditEntry(const std::string& member, const std::string& entry);
    // Removes the member; false when there was none.
    bool Erase(const std::string& member);
    Json::Value& Unrecorded() { return value_; }

private:
    friend struct ProjectChange;
    Json::Value value_{Json::objectValue};
};

// The project's favourites in the order of the file's "favorites" list, each
// as the file holds it; recorded like the elements.
class FavoriteStore
{
public:
    using List = std::vector<Json::Value>;

    size_t size() const { return list_.size(); }
    // Whether the project has the list (it may be empty).
    bool Listed() const { return listed_; }

    // The first favourite of the name; null when none.
    const Json::Value* Find(const std::string& name) const;
    // The favourites of the element type in order, at most limit of them.
    std::vector<const Json::Value*> OfType(int32_t type, size_t limit) const;
    // Adds one after the others, making the list when there is none.
    void Append(Json::Value favorite);
    // Removes the first of the name; false when none has it.
    bool EraseFirst(const std::string& name);

    // The file's list, read into a project that is not the open one.
    void Load(const Json::Value& list);
    Json::Value ToJson() const;

    bool operator==(const FavoriteStore& other) const { return listed_ == other.listed_ && list_ == other.list_; }

private:
    List list_;
    bool listed_ = false;
};

// Everything an undo step restores.
struct ProjectData
{
    ElementStore elements;
    uint64_t nextSequence = 1;
    AttributeStore attributes;
    std::map<std::pair<ModuleId, std::u16string>, UserData> moduleData;
    std::map<std::u16string, std::u16string> info;
    std::vector<Story> stories;
    Json::Value place{Json::objectValue};
    Json::Value settings{Json::objectValue};
    Json::Value libraries{Json::arrayValue};
    ExtraStore extra; // members of the file that the host does not read, kept as they were
    FavoriteStore favorites;
};

// The small parts of the project, kept whole by a step that changes them.
struct ProjectRest
{
    uint64_t nextSequence = 1;
    std::map<std::pair<ModuleId, std::u16string>, UserData> moduleData;
    std::map<std::u16string, std::u16string> info;
    std::vector<Story> stories;
    Json::Value place, settings, libraries;
};

// What an undo step changed, as it was on the other side of the step: the
// elements and attributes it touched (none: there was none) and, when it
// changed them, the project's other parts. Its size follows the change, not
// the project.
struct ProjectChange
{
    std::map<Guid, std::optional<ElementRecord>> elements;
    std::map<std::pair<int32_t, int32_t>, std::optional<AttributeRecord>> attributes;
    std::set<int32_t> kindsAbsent; // attribute kinds that had no table
    // Extra members (none: absent) and single entries of object members.
    std::map<std::string, std::optional<Json::Value>> extraMembers;
    std::map<std::pair<std::string, std::string>, std::optional<Json::Value>> extraEntries;
    std::optional<FavoriteStore> favorites; // the favourites, when it changed them
    std::optional<ProjectRest> rest;

    // Notes the state of a record before its first change (now: the record
    // as it is, null when there is none).
    void NoteElement(const Guid& guid, const ElementRecord* now);
    void NoteAttribute(const AttributeStore& store, int32_t kind, int32_t index);
    void NoteExtra(const ExtraStore& store, const std::string& member);
    void NoteExtraEntry(const ExtraStore& store, const std::string& member, const std::string& entry);
    void NoteFavorites(const FavoriteStore& store);
    // Whether the project differs from what was noted.
    bool Differs(const ProjectData& project) const;
    // Puts the noted state into the project; this change then holds what the
    // project had instead (so applying it again goes back).
    void SwapWith(ProjectData& project);
};

struct UndoStep
{
    std::u16string name;
    std::shared_ptr<ProjectChange> change; // the project before (undo stack) or after (redo stack) the step
};

struct State
{
    // Guards what other threads touch: the main thread's id, violations,
    // the transcript and the queue of posted work.
    std::mutex lock;
    std::optional<std::thread::id> mainThread;
    std::vector<std::string> violations;
    std::vector<std::string> transcript;
    std::function<void(const std::string&)> sink;
    std::deque<std::function<void()>> posted;
    std::atomic<bool> anyPosted{false}; // posted is not empty (read without the lock)
    int wakeRead = -1, wakeWrite = -1;

    control::Settings settings;

    // Main thread only from here on.
    std::vector<std::unique_ptr<Module>> modules;
    std::vector<Module*> moduleStack;
    std::vector<std::string> entryCalls;
    std::vector<Menu> menus;
    std::vector<Palette> palettes;

    ProjectData project;
    std::string location;
    bool projectOpen = false; // a project was opened or made since the start
    std::vector<UndoStep> undo, redo;
    bool inCommand = false;
    // Where the open project's changes are noted: the running command's step,
    // or the step whose events are being delivered (what a handler changes
    // then joins that step). None otherwise.
    std::shared_ptr<ProjectChange> recording;
    bool firingSelection = false;
    std::vector<ElementEventInfo> pendingEvents;
    std::vector<Guid> selection;

    std::deque<std::string> answers;
    std::vector<std::u16string> reportLines;

    // --- ostrel ---
    int deliveringEvents = 0;                   // element event handlers are running
    std::vector<std::string> registrationCalls; // "<module>:<argument>" of RegistrationBegins
    std::set<uint32_t> refusedServices;         // codes whose registration the host refuses (tests)
    PendingAttributes pendingAttributes;        // what the last settings-changed event came with
};

// The one state of the host program: its project, modules and user interface.
State& HostState();

// True on the main thread; otherwise records the violation and logs it.
bool MainThreadCall(const char* function);

Module* CurrentModule();

// Runs code on behalf of a module: host calls made meanwhile act for it.
class ModuleScope
{
public:
    explicit ModuleScope(Module* module) { HostState().moduleStack.push_back(module); }
    ~ModuleScope() { HostState().moduleStack.pop_back(); }
    ModuleScope(const ModuleScope&) = delete;
    ModuleScope& operator=(const ModuleScope&) = delete;
};

// Calls an add-on's function; every exception is caught and turned into APIERR_GENERAL.
int32_t Guarded(Module* module, const char* what, const std::function<int32_t()>& call);

// Whether a change of the project may happen now (strict undo rules).
int32_t ChangeAllowed(bool attribute);
// Element events: held until the running command ends, delivered at once otherwise.
void EmitElementEvent(int32_t event, const Guid& guid, int32_t type);
void DeliverElementEvents(std::vector<ElementEventInfo> events);
// --- ostrel ---
// The undo (11 to 13) or redo (14 to 16) events that applying the change to
// the project makes.
std::vector<ElementEventInfo> UndoRedoEvents(const ProjectData& project, const ProjectChange& change, bool redo);
// The project's small parts as they are, and whether they are as kept.
ProjectRest RestOf(const ProjectData& p);
bool SameRest(const ProjectRest& r, const ProjectData& p);

// --- followers ---
// Element calls see the elements of the current database: the model's for
// the floor plan and the 3D window, a worksheet's or section's own otherwise.
Guid CurrentElementDatabase();
inline bool InCurrentDatabase(const ElementRecord& r) { return r.database == CurrentElementDatabase(); }

void ForgetModule(Module* module); // removes its registrations
// Initialises a registered module; false (and the module unloaded) when it fails.
bool InitializeModule(Module* module, std::string& message);
Module* ModuleById(const ModuleId& id);
std::string Utf8(const std::u16string& text);
std::string ProductRoot();
// Writes a file whole through a temporary file and a rename; false and a reason on failure.
bool WriteFileReplacing(const std::string& path, const std::string& bytes, std::string& error);
// Removes the temporaries of WriteFileReplacing beside the file that hosts
// killed while writing left: their host gone and their lock free.
void RemoveLeftTemporaries(const std::string& beside);
std::string Base64Encode(const std::string& bytes);
bool Base64Decode(const std::string& text, std::string& bytes);
std::string ModuleIdText(const ModuleId& id);

// Host times in the project file: seconds since 1970, with a fraction for the milliseconds.
bool HostTimeFromFile(const Json::Value& value, int64_t& time);
Json::Value HostTimeToFile(int64_t time);

Json::Value ProjectToJson(const ProjectData& project);
// False with a message naming the place when the document is not a valid project.
bool ProjectFromJson(const Json::Value& root, ProjectData& project, std::string& error);

// --- dialogs ---
// The dialog toolkit and the project environment forget what they hold.
void ResetDialogs();
void ResetEnvironment();

} // namespace kvhost::detail

// The first line of every host call: refuse calls from other threads.
#define KVH_MAIN_ONLY(name)                                                                                            \
    do {                                                                                                               \
        if (!::kvhost::detail::MainThreadCall(name))                                                                   \
            return ::kvhost::APIERR_GENERAL;                                                                           \
    } while (0)
