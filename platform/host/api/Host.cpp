// The host's state, its main thread, its transcript and what a person does.
#include "host/api/HostState.h"
#include "host/api/AttributeDefinitions.h"
// --- hatch ---
#include "host/api/ProgressWindow.h"
// --- elements ---
#include "host/api/ElementsApi.h"

#include "os/MessageWindows.h"
#include "os/UserInterface.h"

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>

// --- import ---
namespace kvhost::detail {
void ResetWorksheets();
void ResetAnnotations(); // --- texts ---
}

namespace kvhost {
namespace detail {

State& S()
{
    static State* state = new State; // never destroyed: modules may call in while the process ends
    return *state;
}

bool MainThreadCall(const char* function)
{
    State& s = S();
    std::unique_lock<std::mutex> hold(s.lock);
    if (!s.mainThread)
        s.mainThread = std::this_thread::get_id();
    if (*s.mainThread == std::this_thread::get_id())
        return true;
    s.violations.push_back(function);
    hold.unlock();
    std::fprintf(stderr, "korvel-host: %s called outside the main thread; refused\n", function);
    return false;
}

Module* CurrentModule()
{
    auto& stack = S().moduleStack;
    return stack.empty() ? nullptr : stack.back();
}

int32_t Guarded(Module* module, const char* what, const std::function<int32_t()>& call)
{
    ModuleScope scope(module);
    try {
        return call();
    } catch (const std::exception& e) {
        control::Say(std::string(what) + " of " + (module ? module->name : std::string("host")) +
                     " threw: " + e.what());
    } catch (...) {
        control::Say(std::string(what) + " of " + (module ? module->name : std::string("host")) +
                     " threw an exception");
    }
    return APIERR_GENERAL;
}

std::string Utf8(const std::u16string& text) { return ToUtf8(text); }

int32_t ChangeAllowed(bool attribute)
{
    State& s = S();
    if (s.inCommand || s.deliveringEvents > 0 || !s.settings.strictUndo || (attribute && !s.settings.attributesNeedUndo))
        return NoError;
    return APIERR_NEEDSUNDOSCOPE;
}

void EmitElementEvent(int32_t event, const Guid& guid, int32_t type)
{
    State& s = S();
    ElementEventInfo info{event, guid, type};
    if (s.deliveringEvents > 0)
        return; // what a handler changes while it hears of a step joins that step, unheard
    if (s.inCommand)
        s.pendingEvents.push_back(info);
    else
        DeliverElementEvents({info});
}

void DeliverElementEvents(std::vector<ElementEventInfo> events)
{
    // Each module hears its events of one delivery as a series: -1 first,
    // -2 last. Receivers are chosen before any handler runs, since a
    // handler may install or remove others.
    std::vector<std::pair<Module*, std::vector<std::pair<ElementEventHandler, ElementEventInfo>>>> series;
    auto slot = [&](Module* m) -> auto& {
        for (auto& entry : series)
            if (entry.first == m)
                return entry.second;
        series.push_back({m, {}});
        return series.back().second;
    };
    for (const ElementEventInfo& info : events) {
        for (auto& m : S().modules) {
            if (info.event == ElementEvent_New || info.event == ElementEvent_Copied) {
                if (m->newElementHandler && (m->newElementType == 0 || m->newElementType == info.type))
                    slot(m.get()).push_back({m->newElementHandler, info});
            } else if (m->observer && m->observed.count(info.guid)) {
                slot(m.get()).push_back({m->observer, info});
            }
        }
    }
    State& s = S();
    ++s.deliveringEvents;
    for (auto& [module, list] : series) {
        bool stillThere = std::any_of(s.modules.begin(), s.modules.end(),
                                      [&](const auto& m) { return m.get() == module; });
        if (!stillThere || list.empty())
            continue;
        ElementEventHandler opener = list.front().first;
        ElementEventInfo start{ElementEvent_SeriesStart, Guid{}, 0};
        Guarded(module, "element event handler", [&] { return opener(&start); });
        for (auto& [handler, info] : list)
            Guarded(module, "element event handler", [&, h = handler] { return h(&info); });
        ElementEventInfo end{ElementEvent_SeriesEnd, Guid{}, 0};
        ElementEventHandler closer = module->observer ? module->observer : opener;
        Guarded(module, "element event handler", [&] { return closer(&end); });
    }
    --s.deliveringEvents;
}

namespace {

bool SameUserData(const std::optional<UserData>& a, const std::optional<UserData>& b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

bool SameElement(const ElementRecord& a, const ElementRecord& b)
{
    const ElementHeader &x = a.element.header, &y = b.element.header;
    return x.type == y.type && x.guid == y.guid && x.layer == y.layer && x.story == y.story &&
           x.flags == y.flags && x.group == y.group && x.renovation == y.renovation &&
           a.element.fields == b.element.fields && SameUserData(a.userData, b.userData);
}

bool SameAttribute(const AttributeRecord& a, const AttributeRecord& b)
{
    const AttributeHeader &x = a.attribute.header, &y = b.attribute.header;
    return x.kind == y.kind && x.index == y.index && x.flags == y.flags && x.guid == y.guid && x.name == y.name &&
           x.modificationTime == y.modificationTime && a.attribute.fields == b.attribute.fields &&
           SameUserData(a.userData, b.userData);
}

bool SameRest(const ProjectRest& r, const ProjectData& p)
{
    if (r.nextSequence != p.nextSequence || r.moduleData != p.moduleData || r.info != p.info || r.place != p.place ||
        r.settings != p.settings || r.libraries != p.libraries || r.stories.size() != p.stories.size())
        return false;
    for (size_t i = 0; i < r.stories.size(); ++i)
        if (r.stories[i].index != p.stories[i].index || r.stories[i].name != p.stories[i].name ||
            r.stories[i].level != p.stories[i].level)
            return false;
    return true;
}

ProjectRest RestOf(const ProjectData& p)
{
    return ProjectRest{p.nextSequence, p.moduleData, p.info, p.stories, p.place, p.settings, p.libraries};
}

// The open project's change is noted in the step being recorded, if any.
ProjectChange* Recording(const void* store)
{
    State& s = S();
    if (!s.recording)
        return nullptr;
    const bool open = store == &s.project.elements || store == &s.project.attributes || store == &s.project.extra ||
                      store == &s.project.favorites;
    return open ? s.recording.get() : nullptr;
}

std::optional<Json::Value> Member(const Json::Value& object, const std::string& member)
{
    return object.isMember(member) ? std::optional<Json::Value>(object[member]) : std::nullopt;
}

// Whether the member is as noted, compared where it is.
bool SameMember(const Json::Value& object, const std::string& member, const std::optional<Json::Value>& noted)
{
    const bool has = object.isMember(member);
    return has == noted.has_value() && (!has || object[member] == *noted);
}

} // namespace

ElementRecord* ElementStore::Edit(const Guid& guid)
{
    auto it = map_.find(guid);
    return it == map_.end() ? nullptr : &Edit(const_iterator(it));
}

ElementRecord& ElementStore::Edit(const_iterator found)
{
    // An empty erase turns the reader's iterator into one that may change.
    ElementRecord& record = map_.erase(found, found)->second;
    if (ProjectChange* change = Recording(this))
        change->NoteElement(found->first, &record);
    record.complete.reset();
    return record;
}

bool ElementStore::Insert(ElementRecord record)
{
    const Guid guid = record.element.header.guid;
    auto at = map_.lower_bound(guid);
    if (at != map_.end() && at->first == guid)
        return false;
    if (ProjectChange* change = Recording(this))
        change->NoteElement(guid, nullptr);
    record.complete.reset();
    map_.emplace_hint(at, guid, std::move(record));
    return true;
}

bool ElementStore::Erase(const Guid& guid)
{
    auto it = map_.find(guid);
    if (it == map_.end())
        return false;
    if (ProjectChange* change = Recording(this))
        change->NoteElement(guid, &it->second);
    map_.erase(it);
    return true;
}

AttributeRecord* AttributeStore::Edit(int32_t kind, int32_t index)
{
    auto table = map_.find(kind);
    if (table == map_.end())
        return nullptr;
    auto it = table->second.find(index);
    if (it == table->second.end())
        return nullptr;
    if (ProjectChange* change = Recording(this))
        change->NoteAttribute(*this, kind, index);
    Changed(kind, index);
    return &it->second;
}

void AttributeStore::Put(int32_t kind, int32_t index, AttributeRecord record)
{
    if (ProjectChange* change = Recording(this))
        change->NoteAttribute(*this, kind, index);
    map_[kind][index] = std::move(record);
    Changed(kind, index);
}

bool AttributeStore::Erase(int32_t kind, int32_t index)
{
    auto table = map_.find(kind);
    if (table == map_.end() || !table->second.count(index))
        return false;
    if (ProjectChange* change = Recording(this))
        change->NoteAttribute(*this, kind, index);
    table->second.erase(index);
    Changed(kind, index);
    return true;
}

AttributeStore::Map& AttributeStore::Unrecorded()
{
    lookup_ = Lookup();
    return map_;
}

void AttributeStore::Changed(int32_t kind, int32_t index) const
{
    if (lookup_.made)
        lookup_.changed.emplace(kind, index);
}

void AttributeStore::Refresh() const
{
    Lookup& l = lookup_;
    auto learn = [&](int32_t kind, int32_t index, const AttributeRecord& rec) {
        const AttributeHeader& h = rec.attribute.header;
        l.names[{kind, h.name}].insert(index);
        l.guids[{kind, h.guid}].insert(index);
        l.held[{kind, index}] = {h.name, h.guid};
    };
    if (!l.made) {
        l = Lookup();
        for (const auto& [kind, table] : map_)
            for (const auto& [index, rec] : table)
                learn(kind, index, rec);
        l.made = true;
        return;
    }
    for (const Key& key : l.changed) {
        auto held = l.held.find(key);
        if (held != l.held.end()) {
            auto name = l.names.find({key.first, held->second.first});
            if (name != l.names.end() && name->second.erase(key.second) && name->second.empty())
                l.names.erase(name);
            auto guid = l.guids.find({key.first, held->second.second});
            if (guid != l.guids.end() && guid->second.erase(key.second) && guid->second.empty())
                l.guids.erase(guid);
            l.held.erase(held);
        }
        auto table = map_.find(key.first);
        if (table == map_.end())
            continue;
        auto it = table->second.find(key.second);
        if (it != table->second.end())
            learn(key.first, key.second, it->second);
    }
    l.changed.clear();
}

const std::set<int32_t>& AttributeStore::WithName(int32_t kind, const std::u16string& name) const
{
    static const std::set<int32_t> none;
    Refresh();
    auto it = lookup_.names.find({kind, name});
    return it == lookup_.names.end() ? none : it->second;
}

const std::set<int32_t>& AttributeStore::WithGuid(int32_t kind, const Guid& guid) const
{
    static const std::set<int32_t> none;
    Refresh();
    auto it = lookup_.guids.find({kind, guid});
    return it == lookup_.guids.end() ? none : it->second;
}

const Json::Value& ExtraStore::operator[](const std::string& member) const
{
    static const Json::Value none;
    return value_.isMember(member) ? value_[member] : none;
}

Json::Value& ExtraStore::Edit(const std::string& member)
{
    if (ProjectChange* change = Recording(this))
        change->NoteExtra(*this, member);
    return value_[member];
}

bool ExtraStore::Erase(const std::string& member)
{
    if (!value_.isMember(member))
        return false;
    Edit(member);
    value_.removeMember(member);
    return true;
}

Json::Value& ExtraStore::EditEntry(const std::string& member, const std::string& entry)
{
    if (!std::as_const(*this)[member].isObject()) // looking makes no member
        Edit(member) = Json::Value(Json::objectValue);
    else if (ProjectChange* change = Recording(this))
        change->NoteExtraEntry(*this, member, entry);
    return value_[member][entry];
}

namespace {

// What a favourite is found by; none for an entry that is no object.
std::optional<std::string> FavoriteText(const Json::Value& favorite, const char* key)
{
    if (!favorite.isObject())
        return std::nullopt;
    const Json::Value& v = favorite[key];
    if (v.isArray() || v.isObject())
        return std::nullopt;
    return v.asString();
}

} // namespace

const Json::Value* FavoriteStore::Find(const std::string& name) const
{
    for (const Json::Value& favorite : list_)
        if (FavoriteText(favorite, "name") == name)
            return &favorite;
    return nullptr;
}

std::vector<const Json::Value*> FavoriteStore::OfType(int32_t type, size_t limit) const
{
    std::vector<const Json::Value*> out;
    for (const Json::Value& favorite : list_) {
        if (out.size() >= limit)
            break;
        const std::optional<std::string> name = FavoriteText(favorite, "type");
        if (name && ElementTypeFromName(*name) == type)
            out.push_back(&favorite);
    }
    return out;
}

void FavoriteStore::Append(Json::Value favorite)
{
    if (ProjectChange* change = Recording(this))
        change->NoteFavorites(*this);
    listed_ = true;
    list_.push_back(std::move(favorite));
}

bool FavoriteStore::EraseFirst(const std::string& name)
{
    const Json::Value* found = Find(name);
    if (!found)
        return false;
    if (ProjectChange* change = Recording(this))
        change->NoteFavorites(*this);
    list_.erase(list_.begin() + (found - list_.data()));
    return true;
}

void FavoriteStore::Load(const Json::Value& list)
{
    *this = FavoriteStore();
    listed_ = true;
    for (const Json::Value& favorite : list)
        list_.push_back(favorite);
}

Json::Value FavoriteStore::ToJson() const
{
    Json::Value list(Json::arrayValue);
    for (const Json::Value& favorite : list_)
        list.append(favorite);
    return list;
}

void ProjectChange::NoteExtra(const ExtraStore& store, const std::string& member)
{
    if (!extraMembers.count(member))
        extraMembers.emplace(member, Member(store.value_, member));
}

void ProjectChange::NoteExtraEntry(const ExtraStore& store, const std::string& member, const std::string& entry)
{
    // A member noted whole already holds the entry as it was.
    if (extraMembers.count(member) || extraEntries.count({member, entry}))
        return;
    extraEntries.emplace(std::make_pair(member, entry), Member(store.value_[member], entry));
}

void ProjectChange::NoteFavorites(const FavoriteStore& store)
{
    if (!favorites)
        favorites = store;
}

void ProjectChange::NoteElement(const Guid& guid, const ElementRecord* now)
{
    auto [noted, fresh] = elements.try_emplace(guid);
    if (fresh && now)
        noted->second = *now;
}

void ProjectChange::NoteAttribute(const AttributeStore& store, int32_t kind, int32_t index)
{
    const std::pair<int32_t, int32_t> key{kind, index};
    if (attributes.count(key))
        return;
    std::optional<AttributeRecord> before;
    auto table = store.find(kind);
    if (table == store.end()) {
        kindsAbsent.insert(kind);
    } else {
        auto it = table->second.find(index);
        if (it != table->second.end())
            before = it->second;
    }
    attributes.emplace(key, std::move(before));
}

bool ProjectChange::Differs(const ProjectData& project) const
{
    for (const auto& [guid, before] : elements) {
        auto it = project.elements.find(guid);
        if ((it == project.elements.end()) != !before || (before && !SameElement(*before, it->second)))
            return true;
    }
    for (int32_t kind : kindsAbsent)
        if (project.attributes.count(kind))
            return true;
    for (const auto& [key, before] : attributes) {
        auto table = project.attributes.find(key.first);
        const AttributeRecord* now = nullptr;
        if (table != project.attributes.end()) {
            auto it = table->second.find(key.second);
            if (it != table->second.end())
                now = &it->second;
        }
        if (!now != !before || (before && !SameAttribute(*before, *now)))
            return true;
    }
    for (const auto& [member, before] : extraMembers)
        if (!SameMember(project.extra.value_, member, before))
            return true;
    for (const auto& [key, before] : extraEntries)
        if (!SameMember(project.extra[key.first], key.second, before))
            return true;
    if (favorites && !(*favorites == project.favorites))
        return true;
    return rest && !SameRest(*rest, project);
}

void ProjectChange::SwapWith(ProjectData& project)
{
    auto& elementMap = project.elements.map_;
    for (auto& [guid, stored] : elements) {
        std::optional<ElementRecord> now;
        auto it = elementMap.find(guid);
        if (it != elementMap.end()) {
            now = std::move(it->second);
            elementMap.erase(it);
        }
        if (stored)
            elementMap.emplace(guid, std::move(*stored));
        stored = std::move(now);
    }
    auto& attributeMap = project.attributes.map_;
    std::set<int32_t> absentNow;
    for (const auto& [key, stored] : attributes)
        if (!attributeMap.count(key.first))
            absentNow.insert(key.first);
    for (auto& [key, stored] : attributes) {
        project.attributes.Changed(key.first, key.second);
        std::optional<AttributeRecord> now;
        auto table = attributeMap.find(key.first);
        if (table != attributeMap.end()) {
            auto it = table->second.find(key.second);
            if (it != table->second.end()) {
                now = std::move(it->second);
                table->second.erase(it);
            }
        }
        if (stored)
            attributeMap[key.first][key.second] = std::move(*stored);
        stored = std::move(now);
    }
    for (int32_t kind : kindsAbsent) {
        auto table = attributeMap.find(kind);
        if (table != attributeMap.end() && table->second.empty())
            attributeMap.erase(table);
    }
    kindsAbsent = std::move(absentNow);
    // Whole members first: an entry noted before its member was noted whole
    // holds the older state.
    Json::Value& extra = project.extra.value_;
    auto put = [](Json::Value& object, const std::string& key, std::optional<Json::Value>& stored) {
        std::optional<Json::Value> now;
        if (object.isMember(key))
            now = std::move(object[key]);
        if (stored)
            object[key] = std::move(*stored);
        else
            object.removeMember(key);
        stored = std::move(now);
    };
    for (auto& [member, stored] : extraMembers)
        put(extra, member, stored);
    for (auto& [key, stored] : extraEntries) {
        Json::Value& object = extra[key.first];
        if (!object.isObject())
            object = Json::Value(Json::objectValue);
        put(object, key.second, stored);
    }
    if (favorites)
        std::swap(*favorites, project.favorites);
    if (rest) {
        std::swap(rest->nextSequence, project.nextSequence);
        std::swap(rest->moduleData, project.moduleData);
        std::swap(rest->info, project.info);
        std::swap(rest->stories, project.stories);
        rest->place.swap(project.place);
        rest->settings.swap(project.settings);
        rest->libraries.swap(project.libraries);
    }
}

// --- ostrel ---
std::vector<ElementEventInfo> UndoRedoEvents(const ProjectData& project, const ProjectChange& change, bool redo)
{
    // In guid order: what goes or changes first, then what comes.
    std::vector<ElementEventInfo> out;
    for (const auto& [guid, stored] : change.elements) {
        auto it = project.elements.find(guid);
        if (it == project.elements.end())
            continue;
        if (!stored)
            out.push_back({redo ? ElementEvent_RedoDeletion : ElementEvent_UndoCreation, guid, it->second.element.header.type});
        else if (!SameElement(it->second, *stored))
            out.push_back({redo ? ElementEvent_RedoChange : ElementEvent_UndoChange, guid, it->second.element.header.type});
    }
    for (const auto& [guid, stored] : change.elements)
        if (stored && !project.elements.count(guid))
            out.push_back({redo ? ElementEvent_RedoCreation : ElementEvent_UndoDeletion, guid, stored->element.header.type});
    return out;
}
// --- end ostrel ---

void ForgetModule(Module* module)
{
    State& s = S();
    s.menus.erase(std::remove_if(s.menus.begin(), s.menus.end(), [&](const Menu& m) { return m.owner == module; }),
                  s.menus.end());
    s.palettes.erase(
        std::remove_if(s.palettes.begin(), s.palettes.end(), [&](const Palette& p) { return p.owner == module; }),
        s.palettes.end());
}

std::string ModuleIdText(const ModuleId& id)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%08X/0x%08X", id.developer, id.local);
    return text;
}

} // namespace detail

using namespace detail;

// ---------------------------------------------------------------------------
// Report window, beep, alerts, dialogs, palettes

int32_t WriteReport(const std::u16string& text, bool withAlert)
{
    KVH_MAIN_ONLY("WriteReport");
    S().reportLines.push_back(text);
    control::Say("report: " + Utf8(text));
    if (withAlert) {
        int32_t pressed = 0;
        ShowAlert(Alert_Information, u"Report", text, u"", u"", u"", pressed);
    }
    return NoError;
}

int32_t Beep()
{
    KVH_MAIN_ONLY("Beep");
    control::Say("beep");
    return NoError;
}

namespace {

std::optional<std::string> TakeAnswer()
{
    auto& answers = S().answers;
    if (answers.empty())
        return std::nullopt;
    std::string a = answers.front();
    answers.pop_front();
    return a;
}

} // namespace

int32_t ShowAlert(AlertKind kind, const std::u16string& caption, const std::u16string& text,
                  const std::u16string& button1, const std::u16string& button2, const std::u16string& button3,
                  int32_t& pressed)
{
    KVH_MAIN_ONLY("ShowAlert");
    std::vector<std::u16string> buttons;
    for (const auto* b : {&button1, &button2, &button3})
        if (!b->empty())
            buttons.push_back(*b);
    if (buttons.empty())
        buttons.push_back(u"OK");
    std::string line = "alert [" + Utf8(caption) + "] " + Utf8(text) + " (";
    for (size_t i = 0; i < buttons.size(); ++i)
        line += (i ? ", " : "") + std::to_string(i + 1) + "=" + Utf8(buttons[i]);
    line += ")";
    control::Say(line);

    pressed = 1;
    if (auto answer = TakeAnswer()) {
        int n = std::atoi(answer->c_str());
        pressed = n >= 1 && n <= static_cast<int>(buttons.size()) ? n : 1;
    } else if (buttons.size() >= 2) {
        pressed = kvos::ui::AskYesNo(nullptr, Utf8(caption), Utf8(text)) == kvos::ui::kAnswerYes ? 1 : 2;
    } else {
        int style = kind == Alert_Information ? kvos::ui::kStyleInformation : kvos::ui::kStyleWarning;
        kvos::ui::MessageBox(nullptr, Utf8(caption), Utf8(text), style);
    }
    control::Say("alert answered " + std::to_string(pressed));
    return NoError;
}

int32_t RunModalDialog(const DialogDesc& dialog, DialogResult& result)
{
    KVH_MAIN_ONLY("RunModalDialog");
    result = DialogResult{};
    result.items = dialog.items;
    std::string line = "dialog [" + Utf8(dialog.title) + "]";
    for (const DialogItem& item : dialog.items) {
        static const char* kinds[] = {"text", "edit", "password", "check", "button", "user", "icon"};
        line += " " + std::to_string(item.id) + ":" + kinds[static_cast<int>(item.kind)];
        if (item.kind != DialogItemKind::PasswordEdit && !item.text.empty())
            line += "=\"" + Utf8(item.text) + "\"";
    }
    control::Say(line);
    auto answer = TakeAnswer();
    if (!answer) {
        control::Say("dialog cancelled (no answer)");
        return NoError;
    }
    // "<button>[;<item>=<value>...]"
    std::stringstream parts(*answer);
    std::string part;
    bool first = true;
    while (std::getline(parts, part, ';')) {
        if (first) {
            result.pressed = std::atoi(part.c_str());
            first = false;
            continue;
        }
        auto eq = part.find('=');
        if (eq == std::string::npos)
            continue;
        int id = std::atoi(part.substr(0, eq).c_str());
        for (DialogItem& item : result.items)
            if (item.id == id)
                item.text = ToHostString(part.substr(eq + 1));
    }
    control::Say("dialog closed with " + std::to_string(result.pressed));
    return NoError;
}

int32_t RunFileDialog(const FileDialogDesc& dialog, std::u16string& path, bool& chosen)
{
    KVH_MAIN_ONLY("RunFileDialog");
    chosen = false;
    path.clear();
    std::string line = std::string("file dialog ") + (dialog.kind == FileDialog_Save ? "save" : "open") + " [" +
                       Utf8(dialog.title) + "]";
    for (const FileType& t : dialog.types)
        line += " " + Utf8(t.extension) + " (" + Utf8(t.manager) + "/" + Utf8(t.group) + ": " + Utf8(t.description) +
                ")";
    control::Say(line);
    auto answer = TakeAnswer();
    if (!answer || answer->empty()) {
        control::Say("file dialog cancelled");
        return NoError;
    }
    std::string chosenPath = *answer;
    if (dialog.kind == FileDialog_Save && !dialog.types.empty() && !dialog.types.front().extension.empty()) {
        const size_t slash = chosenPath.find_last_of('/');
        const std::string name = slash == std::string::npos ? chosenPath : chosenPath.substr(slash + 1);
        if (name.find('.') == std::string::npos)
            chosenPath += "." + Utf8(dialog.types.front().extension);
    }
    path = ToHostString(chosenPath);
    chosen = true;
    control::Say("file dialog chose " + chosenPath);
    return NoError;
}

namespace {

Palette* FindPalette(int32_t id)
{
    for (Palette& p : S().palettes)
        if (p.id == id)
            return &p;
    return nullptr;
}

} // namespace

int32_t RegisterPalette(int32_t paletteId, const std::u16string& title, PaletteCallback callback)
{
    KVH_MAIN_ONLY("RegisterPalette");
    if (!callback)
        return APIERR_BADPARS;
    if (FindPalette(paletteId))
        return APIERR_WINDEXIST;
    S().palettes.push_back({CurrentModule(), paletteId, title, callback, false});
    control::Say("palette registered: " + std::to_string(paletteId) + " \"" + Utf8(title) + "\"");
    return NoError;
}

int32_t ShowPalette(int32_t paletteId, bool visible)
{
    KVH_MAIN_ONLY("ShowPalette");
    Palette* p = FindPalette(paletteId);
    if (!p)
        return APIERR_WINDNOTEXIST;
    if (p->visible != visible)
        control::Say(std::string("palette ") + (visible ? "shown: " : "hidden: ") + Utf8(p->title));
    p->visible = visible;
    return NoError;
}

int32_t IsPaletteVisible(int32_t paletteId, bool& visible)
{
    KVH_MAIN_ONLY("IsPaletteVisible");
    Palette* p = FindPalette(paletteId);
    if (!p)
        return APIERR_WINDNOTEXIST;
    visible = p->visible;
    return NoError;
}

int32_t UnregisterPalette(int32_t paletteId)
{
    KVH_MAIN_ONLY("UnregisterPalette");
    auto& list = S().palettes;
    auto it = std::find_if(list.begin(), list.end(), [&](const Palette& p) { return p.id == paletteId; });
    if (it == list.end())
        return APIERR_WINDNOTEXIST;
    list.erase(it);
    return NoError;
}

// ---------------------------------------------------------------------------
// Events

int32_t InstallProjectEventHandler(uint32_t mask, ProjectEventHandler handler)
{
    KVH_MAIN_ONLY("InstallProjectEventHandler");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    m->projectMask = handler ? mask : 0;
    m->projectHandler = handler;
    return NoError;
}

int32_t InstallSelectionHandler(SelectionHandler handler)
{
    KVH_MAIN_ONLY("InstallSelectionHandler");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    m->selectionHandler = handler;
    return NoError;
}

int32_t GetSelection(std::vector<Guid>& guids)
{
    KVH_MAIN_ONLY("GetSelection");
    guids = S().selection;
    return NoError;
}

int32_t SetSelection(const std::vector<Guid>& guids)
{
    KVH_MAIN_ONLY("SetSelection");
    State& s = S();
    std::vector<Guid> chosen;
    for (const Guid& g : guids) {
        if (!s.project.elements.count(g))
            return APIERR_BADID;
        if (std::find(chosen.begin(), chosen.end(), g) == chosen.end())
            chosen.push_back(g);
    }
    s.selection = chosen;
    if (s.firingSelection)
        return NoError; // a handler changing the selection does not start another round
    s.firingSelection = true;
    SelectionInfo info{chosen};
    std::vector<std::pair<Module*, SelectionHandler>> receivers;
    for (auto& m : s.modules)
        if (m->selectionHandler)
            receivers.emplace_back(m.get(), m->selectionHandler);
    for (auto& [module, handler] : receivers)
        Guarded(module, "selection handler", [&] { return handler(&info); });
    s.firingSelection = false;
    return NoError;
}

int32_t RegisterNotification(int32_t kind, int32_t a, int32_t b, NotificationHandler handler)
{
    KVH_MAIN_ONLY("RegisterNotification");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    if (!handler)
        return APIERR_BADPARS;
    m->notifications.push_back({kind, a, b, handler});
    return NoError;
}

int32_t CatchNewElements(int32_t type, ElementEventHandler handler)
{
    KVH_MAIN_ONLY("CatchNewElements");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    if (type != 0 && ElementTypeName(type).empty())
        return APIERR_BADELEMENTTYPE;
    m->newElementHandler = handler;
    m->newElementType = type;
    return NoError;
}

int32_t InstallElementObserver(ElementEventHandler handler)
{
    KVH_MAIN_ONLY("InstallElementObserver");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    m->observer = handler;
    return NoError;
}

int32_t AttachObserver(const Guid& element)
{
    KVH_MAIN_ONLY("AttachObserver");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    if (!S().project.elements.count(element))
        return APIERR_BADID;
    if (!m->observed.insert(element).second)
        return APIERR_LINKEXIST;
    return NoError;
}

int32_t DetachObserver(const Guid& element)
{
    KVH_MAIN_ONLY("DetachObserver");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    return m->observed.erase(element) ? NoError : APIERR_LINKNOTEXIST;
}

// ---------------------------------------------------------------------------
// Undo

int32_t CallUndoableCommand(const std::u16string& name, const std::function<int32_t()>& body)
{
    KVH_MAIN_ONLY("CallUndoableCommand");
    State& s = S();
    if (s.inCommand)
        return APIERR_NESTING;
    if (!body)
        return APIERR_BADPARS;
    // The step notes each record before its first change, and the project's
    // other parts whole.
    auto change = std::make_shared<ProjectChange>();
    change->rest = RestOf(s.project);
    const std::shared_ptr<ProjectChange> outer = s.recording;
    s.recording = change;
    std::vector<Guid> selectionBefore = s.selection;
    s.inCommand = true;
    s.pendingEvents.clear();
    int32_t result = APIERR_COMMANDFAILED;
    try {
        result = body();
    } catch (const std::exception& e) {
        control::Say("undo step \"" + Utf8(name) + "\" threw: " + e.what());
        result = APIERR_COMMANDFAILED;
    } catch (...) {
        control::Say("undo step \"" + Utf8(name) + "\" threw an exception");
        result = APIERR_COMMANDFAILED;
    }
    s.inCommand = false;
    s.recording.reset();
    std::vector<ElementEventInfo> events;
    events.swap(s.pendingEvents);
    if (result != NoError) {
        // Nothing of a failed command stays, and nobody hears of its changes.
        change->SwapWith(s.project);
        s.selection = selectionBefore;
        s.recording = outer;
        control::Say("undo step \"" + Utf8(name) + "\" failed (" + std::to_string(result) + "), its changes dropped");
        return result;
    }
    const bool made = change->Differs(s.project);
    if (made) {
        s.undo.push_back({name, change});
        s.redo.clear();
        const size_t depth = static_cast<size_t>(s.settings.undoDepth);
        if (depth > 0 && s.undo.size() > depth)
            s.undo.erase(s.undo.begin(), s.undo.end() - static_cast<std::ptrdiff_t>(depth));
        control::Say("undo step: " + Utf8(name));
        s.recording = change; // what handlers change while they hear of the step joins it
    }
    DeliverElementEvents(std::move(events));
    s.recording = outer;
    if (made && change->rest && SameRest(*change->rest, s.project))
        change->rest.reset(); // the step left them as they were: nothing to keep
    return NoError;
}

namespace control {

Settings GetSettings()
{
    std::lock_guard<std::mutex> hold(S().lock);
    return S().settings;
}

bool SetSettings(const Settings& settings)
{
    if (settings.hostVersion < 21 || settings.hostVersion > 28 || settings.undoDepth < 0)
        return false;
    std::lock_guard<std::mutex> hold(S().lock);
    S().settings = settings;
    return true;
}

void BindMainThread()
{
    std::lock_guard<std::mutex> hold(S().lock);
    S().mainThread = std::this_thread::get_id();
}

bool IsMainThread()
{
    std::lock_guard<std::mutex> hold(S().lock);
    return S().mainThread && *S().mainThread == std::this_thread::get_id();
}

std::vector<std::string> Violations()
{
    std::lock_guard<std::mutex> hold(S().lock);
    return S().violations;
}

void ClearViolations()
{
    std::lock_guard<std::mutex> hold(S().lock);
    S().violations.clear();
}

void SetTranscriptSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard<std::mutex> hold(S().lock);
    S().sink = std::move(sink);
}

std::vector<std::string> TranscriptLines()
{
    std::lock_guard<std::mutex> hold(S().lock);
    return S().transcript;
}

void ClearTranscript()
{
    std::lock_guard<std::mutex> hold(S().lock);
    S().transcript.clear();
}

void Say(const std::string& line)
{
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> hold(S().lock);
        S().transcript.push_back(line);
        sink = S().sink;
    }
    if (sink)
        sink(line);
}

void Reset()
{
    UnloadModules();
    State& s = S();
    s.entryCalls.clear();
    s.registrationCalls.clear();
    s.refusedServices.clear();
    s.pendingAttributes = PendingAttributes{};
    s.menus.clear();
    s.palettes.clear();
    s.project = ProjectData{};
    s.location.clear();
    s.projectOpen = false;
    s.undo.clear();
    s.redo.clear();
    s.recording.reset();
    s.inCommand = false;
    s.pendingEvents.clear();
    s.deliveringEvents = 0;
    s.selection.clear();
    s.answers.clear();
    s.reportLines.clear();
    s.browserHandOff.reset();
    // --- dialogs ---
    ::kvhost::detail::ResetDialogs();
    ::kvhost::detail::ResetEnvironment();
    ::kvhost::detail::ResetAttributeDefinitions();
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.violations.clear();
        s.transcript.clear();
        s.posted.clear();
    }
    // --- elements ---
    ResetView();
    // --- import ---
    ::kvhost::detail::ResetWorksheets();
    // --- hatch ---
    ::kvhost::detail::ResetProcessWindow();
    // --- texts ---
    ::kvhost::detail::ResetAnnotations();
}

std::vector<MenuInfo> Menus()
{
    std::vector<MenuInfo> out;
    for (const Menu& m : S().menus)
        out.push_back({m.owner ? m.owner->name : std::string(), m.menuResId, m.promptResId, m.position, m.title,
                       m.items, m.prompts, m.handler != nullptr});
    return out;
}

int32_t SelectMenu(int16_t menuResId, int32_t itemIndex)
{
    KVH_MAIN_ONLY("SelectMenu");
    for (const Menu& m : S().menus) {
        if (m.menuResId != menuResId)
            continue;
        if (itemIndex < 1 || itemIndex > static_cast<int32_t>(std::max<size_t>(m.items.size(), 1)))
            return APIERR_BADINDEX;
        if (!m.handler)
            return APIERR_NOTINIT;
        MenuParams params{menuResId, itemIndex};
        MenuHandler handler = m.handler;
        Module* owner = m.owner;
        Say("menu selected: " + std::to_string(menuResId) + " item " + std::to_string(itemIndex));
        return Guarded(owner, "menu handler", [&] { return handler(&params); });
    }
    return APIERR_BADID;
}

std::vector<PaletteInfo> Palettes()
{
    std::vector<PaletteInfo> out;
    for (const Palette& p : S().palettes)
        out.push_back({p.owner ? p.owner->name : std::string(), p.id, p.title, p.visible});
    return out;
}

int32_t SendPaletteMessage(int32_t paletteId, int32_t message, int32_t param)
{
    KVH_MAIN_ONLY("SendPaletteMessage");
    for (const Palette& p : S().palettes) {
        if (p.id != paletteId)
            continue;
        PaletteCallback cb = p.callback;
        return Guarded(p.owner, "palette callback", [&] { return cb(paletteId, message, param); });
    }
    return APIERR_WINDNOTEXIST;
}

void QueueAnswer(const std::string& answer) { S().answers.push_back(answer); }

size_t PendingAnswers() { return S().answers.size(); }

std::vector<std::u16string> ReportLines() { return S().reportLines; }

int32_t FireProjectEvent(uint32_t event, int32_t param)
{
    KVH_MAIN_ONLY("FireProjectEvent");
    Say("project event: " + ProjectEventName(event));
    std::vector<std::pair<Module*, ProjectEventHandler>> receivers;
    for (auto& m : S().modules)
        if (m->projectHandler && (m->projectMask & event))
            receivers.emplace_back(m.get(), m->projectHandler);
    for (auto& [module, handler] : receivers)
        Guarded(module, "project event handler", [&] { return handler(event, param); });
    return NoError;
}

int32_t FireNotification(int32_t kind, int32_t a, int32_t b)
{
    KVH_MAIN_ONLY("FireNotification");
    std::vector<std::pair<Module*, NotificationHandler>> receivers;
    for (auto& m : S().modules)
        for (const Notification& n : m->notifications)
            if (n.kind == kind && n.a == a && n.b == b)
                receivers.emplace_back(m.get(), n.handler);
    for (auto& [module, handler] : receivers)
        Guarded(module, "notification handler", [&] { return handler(kind, a, b); });
    return NoError;
}

namespace {

struct EventName
{
    uint32_t event;
    const char* name;
};
constexpr EventName kEventNames[] = {
    {ProjectEvent_New, "new"},         {ProjectEvent_NewAndReset, "new-reset"},
    {ProjectEvent_Open, "open"},       {ProjectEvent_PreSave, "presave"},
    {ProjectEvent_Save, "save"},       {ProjectEvent_Close, "close"},
    {ProjectEvent_Quit, "quit"},       {ProjectEvent_SettingsChanged, "settings"},
    {ProjectEvent_InfoChanged, "info"},
};

} // namespace

std::string ProjectEventName(uint32_t event)
{
    for (const auto& e : kEventNames)
        if (e.event == event)
            return e.name;
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", event);
    return text;
}

uint32_t ProjectEventFromName(const std::string& name)
{
    for (const auto& e : kEventNames)
        if (name == e.name)
            return e.event;
    return 0;
}

std::vector<std::string> ProjectEventNames()
{
    std::vector<std::string> out;
    for (const auto& e : kEventNames)
        out.push_back(e.name);
    return out;
}

namespace {

int32_t Step(std::vector<UndoStep>& from, std::vector<UndoStep>& to, int32_t event, const char* verb)
{
    State& s = S();
    if (s.inCommand)
        return APIERR_NESTING;
    if (from.empty())
        return APIERR_UNDOEMPTY;
    UndoStep step = std::move(from.back());
    from.pop_back();
    std::vector<ElementEventInfo> events = UndoRedoEvents(s.project, *step.change, event == ElementEvent_Redone);
    // The step now holds what the project had: the way back.
    step.change->SwapWith(s.project);
    to.push_back({step.name, step.change});
    // Selected elements that are gone leave the selection.
    std::vector<Guid> kept;
    for (const Guid& g : s.selection)
        if (s.project.elements.count(g))
            kept.push_back(g);
    s.selection = kept;
    Say(std::string(verb) + ": " + Utf8(step.name));
    const std::shared_ptr<ProjectChange> outer = s.recording;
    s.recording = step.change;
    DeliverElementEvents(std::move(events));
    s.recording = outer;
    return NoError;
}

} // namespace

int32_t Undo()
{
    KVH_MAIN_ONLY("Undo");
    return Step(S().undo, S().redo, ElementEvent_Undone, "undone");
}

int32_t Redo()
{
    KVH_MAIN_ONLY("Redo");
    return Step(S().redo, S().undo, ElementEvent_Redone, "redone");
}

std::vector<std::u16string> UndoSteps()
{
    std::vector<std::u16string> out;
    for (const UndoStep& step : S().undo)
        out.push_back(step.name);
    return out;
}

std::vector<std::u16string> RedoSteps()
{
    std::vector<std::u16string> out;
    for (const UndoStep& step : S().redo)
        out.push_back(step.name);
    return out;
}

// ---------------------------------------------------------------------------
// The main thread's queue

namespace {

void EnsureWakePipe()
{
    State& s = S();
    if (s.wakeRead >= 0)
        return;
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        s.wakeRead = fds[0];
        s.wakeWrite = fds[1];
    }
}

} // namespace

void PostToMainThread(std::function<void()> task)
{
    State& s = S();
    std::lock_guard<std::mutex> hold(s.lock);
    EnsureWakePipe();
    s.posted.push_back(std::move(task));
    s.anyPosted.store(true, std::memory_order_release);
    if (s.wakeWrite >= 0) {
        char byte = 1;
        ssize_t ignored = write(s.wakeWrite, &byte, 1); // a full pipe already wakes the loop
        (void)ignored;
    }
}

int RunPending()
{
    if (!MainThreadCall("RunPending"))
        return 0;
    State& s = S();
    std::deque<std::function<void()>> tasks;
    if (s.anyPosted.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(s.lock);
        EnsureWakePipe();
        // Every byte in the pipe came with a task: with none posted it is empty.
        char buffer[256];
        while (s.wakeRead >= 0 && read(s.wakeRead, buffer, sizeof(buffer)) > 0) {
        }
        tasks.swap(s.posted);
        s.anyPosted.store(false, std::memory_order_relaxed);
    }
    int ran = 0;
    for (auto& task : tasks) {
        Guarded(nullptr, "main-thread task", [&] {
            task();
            return NoError;
        });
        ++ran;
    }
    // The add-ons' message windows live on the main thread: one wake-up of
    // theirs is one message to dispatch.
    ran += kvos::msg::PumpMessages();
    return ran;
}

int RunPendingFor(int timeoutMs)
{
    if (!MainThreadCall("RunPendingFor"))
        return 0;
    pollfd fds[2] = {{WakeDescriptor(), POLLIN, 0}, {kvos::msg::WakeDescriptor(), POLLIN, 0}};
    int n = poll(fds, 2, timeoutMs);
    (void)n;
    return RunPending();
}

int MessageQueueDescriptor()
{
    if (!MainThreadCall("MessageQueueDescriptor"))
        return -1;
    return kvos::msg::WakeDescriptor();
}

namespace {
void*& MainWindowSlot()
{
    static void* window = nullptr;
    return window;
}
} // namespace

void SetMainWindow(void* window) { MainWindowSlot() = window; }

void* MainWindow() { return MainWindowSlot(); }

int WakeDescriptor()
{
    std::lock_guard<std::mutex> hold(S().lock);
    EnsureWakePipe();
    return S().wakeRead;
}

std::optional<std::string> LastBrowserHandOff() { return S().browserHandOff; }

} // namespace control

int32_t GetMainWindow(void*& window)
{
    KVH_MAIN_ONLY("GetMainWindow");
    window = control::MainWindow();
    return window ? NoError : APIERR_BADWINDOW;
}

int32_t NoteBrowserHandOff(const std::string& text)
{
    KVH_MAIN_ONLY("NoteBrowserHandOff");
    S().browserHandOff = text;
    control::Say("browser hand-off: " + text);
    return NoError;
}

} // namespace kvhost
