// The stores of the open project and the change an undo step records: each
// store notes a record in the step before its first change.
#include "host/api/HostState.h"

#include <algorithm>
#include <utility>

namespace kvhost::detail {
namespace {

// Two absent values are the same and an absent one never equals a present one, even an empty
// UserData. The test of a stands before *a == *b so that neither empty optional is read.
bool SameUserData(const std::optional<UserData>& a, const std::optional<UserData>& b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// Leaves out the record's complete member, which ElementStore::Edit resets on every call. An Edit
// that changes nothing else therefore still compares as equal, both in Differs and in
// UndoRedoEvents. A new header or record field that undo must notice has to be added here by hand.
bool SameElement(const ElementRecord& a, const ElementRecord& b)
{
    const ElementHeader &x = a.element.header, &y = b.element.header;
    return x.type == y.type && x.guid == y.guid && x.layer == y.layer && x.story == y.story && x.flags == y.flags &&
           x.group == y.group && x.renovation == y.renovation && a.element.fields == b.element.fields &&
           SameUserData(a.userData, b.userData);
}

// modificationTime counts, so an attribute written back with the same content but a new time is a
// difference.
bool SameAttribute(const AttributeRecord& a, const AttributeRecord& b)
{
    const AttributeHeader &x = a.attribute.header, &y = b.attribute.header;
    return x.kind == y.kind && x.index == y.index && x.flags == y.flags && x.guid == y.guid && x.name == y.name &&
           x.modificationTime == y.modificationTime && a.attribute.fields == b.attribute.fields &&
           SameUserData(a.userData, b.userData);
}

} // namespace

// The size check comes first because the loop below indexes both story lists by r.stories.size().
// Stories are compared by position, so the same stories in another order are a difference.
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
    // The values go in by position, so their order has to follow the members of ProjectRest, and a
    // new member needs a place here as well as in SameRest and SwapWith.
    return ProjectRest{p.nextSequence, p.moduleData, p.info, p.stories, p.place, p.settings, p.libraries};
}

namespace {

// The open project's change is noted in the step being recorded, if any.
ProjectChange* Recording(const void* store)
{
    State& s = HostState();
    if (!s.recording)
        return nullptr;
    // A store is told by its address within the open project. The same store class inside any
    // other ProjectData gets nullptr here, so edits to a copy or a project being built never reach
    // the undo step.
    const bool open = store == &s.project.elements || store == &s.project.attributes || store == &s.project.extra ||
                      store == &s.project.favorites;
    return open ? s.recording.get() : nullptr;
}

// Tells a missing member (nullopt) from one that is there and holds null. SwapWith needs the
// difference: it removes the first and writes back the second.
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

// Returns nullptr for an unknown guid, and in that case nothing is noted. The cast picks the
// iterator overload, which does the noting.
ElementRecord* ElementStore::Edit(const Guid& guid)
{
    auto it = map_.find(guid);
    return it == map_.end() ? nullptr : &Edit(const_iterator(it));
}

ElementRecord& ElementStore::Edit(const_iterator found)
{
    // An empty erase turns the reader's iterator into one that may change.
    ElementRecord& record = map_.erase(found, found)->second;
    // The note copies the record as it stands, so it must be taken before the reset below and
    // before the caller writes through the returned reference. A caller who keeps that reference
    // past the end of the step changes the element without a note.
    if (ProjectChange* change = Recording(this))
        change->NoteElement(found->first, &record);
    record.complete.reset();
    return record;
}

bool ElementStore::Insert(ElementRecord record)
{
    const Guid guid = record.element.header.guid;
    // One search serves both uses: it finds a duplicate, which is refused with the store and the
    // step untouched, and otherwise gives the hint for the emplace below.
    auto at = map_.lower_bound(guid);
    if (at != map_.end() && at->first == guid)
        return false;
    // A null record notes that the guid was absent. If the element was erased earlier in the same
    // step, the older note stays, so erase and insert together come out as a change of one
    // element.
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
    // Noted while the record is still in the map, since NoteElement copies from the pointer it is
    // given.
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
    // The key is marked before the caller has written anything. A name or guid must be changed
    // before the next WithName or WithGuid call, because Refresh reads the record then and drops
    // the mark.
    Changed(kind, index);
    return &it->second;
}

void AttributeStore::Put(int32_t kind, int32_t index, AttributeRecord record)
{
    // Must come before map_[kind], which makes a missing kind table. NoteAttribute looks for that
    // table to learn whether the kind existed, and afterwards it would always find one.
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
    // The kind's table stays in the map even when this was its last record, so readers have to
    // expect an empty table.
    table->second.erase(index);
    Changed(kind, index);
    return true;
}

// Changes made through this reference are neither noted for undo nor marked for the lookup. The
// whole lookup is dropped instead, and the next Refresh builds it anew. Do not write through the
// reference after a later lookup by name or guid, which would then go stale.
AttributeStore::Map& AttributeStore::Unrecorded()
{
    lookup_ = Lookup();
    return map_;
}

void AttributeStore::Changed(int32_t kind, int32_t index) const
{
    // Before the lookup is first made there is nothing to mark, as the full build reads every
    // record anyway.
    if (lookup_.made)
        lookup_.changed.emplace(kind, index);
}

// Brings the lookup up to date, in full the first time and then only for the marked keys. It runs
// inside const calls and may change or remove sets, so a reference from WithName or WithGuid
// should not be kept across a change and a further lookup.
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
        // The record in map_ may already have its new name, so held supplies the one it was filed
        // under. If attribute {2, 5} goes from "A" to "B", held still says "A"; 5 leaves that set,
        // the emptied set is removed, and learn files 5 under "B".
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
        // An erased attribute ends here or at the check below: its old entries are gone and
        // nothing is learned again.
        if (table == map_.end())
            continue;
        auto it = table->second.find(key.second);
        if (it != table->second.end())
            learn(key.first, key.second, it->second);
    }
    l.changed.clear();
}

// Several attributes of a kind may share a name, hence a set, in ascending index order. No match
// gives a shared empty set, never a null.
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

// Reading a missing member gives a shared null value and leaves the store as it was, unlike Edit,
// which makes the member.
const Json::Value& ExtraStore::operator[](const std::string& member) const
{
    static const Json::Value none;
    return value_.isMember(member) ? value_[member] : none;
}

// A missing member is made with the value null, so a call counts as a change even if the caller
// writes nothing. The member is noted whole, which copies everything below it; EditEntry notes
// less.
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
    // Called only for its note of the old value; the member is known to exist, so nothing is made.
    Edit(member);
    value_.removeMember(member);
    return true;
}

Json::Value& ExtraStore::EditEntry(const std::string& member, const std::string& entry)
{
    // A member that is missing or no object is replaced by an empty object, and is then noted
    // whole since its old value is lost. Otherwise only the one entry is noted, which spares a
    // copy of the whole member.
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
    // asString throws for arrays and objects, so these count as no text. A missing key reads as
    // null and gives "", so it is found only by an empty name.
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

// The pointers lead into list_ and are good only until the store is next changed. A limit of 0
// gives an empty result.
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
    // list_ is contiguous, so the distance from data() is the position of the found entry: a
    // pointer to the third favourite gives 2.
    list_.erase(list_.begin() + (found - list_.data()));
    return true;
}

// Replaces the whole store without a note to the undo step. listed_ is set even when the list is
// empty.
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

// Only the first note of a member in a step counts; later ones would record a state from the
// middle of the step.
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
    // The member must be an object or absent here, as isMember does not accept other values.
    // EditEntry checks this before it calls.
    extraEntries.emplace(std::make_pair(member, entry), Member(store.value_[member], entry));
}

void ProjectChange::NoteFavorites(const FavoriteStore& store)
{
    if (!favorites)
        favorites = store;
}

void ProjectChange::NoteElement(const Guid& guid, const ElementRecord* now)
{
    // try_emplace leaves an earlier note alone. A fresh one starts empty, meaning the element was
    // absent, and is filled only when there is a record to copy.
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
        // Kept apart from the record's own absence so that SwapWith can remove the kind's table
        // again and not just leave it empty.
        kindsAbsent.insert(kind);
    } else {
        auto it = table->second.find(index);
        if (it != table->second.end())
            before = it->second;
    }
    attributes.emplace(key, std::move(before));
}

// Compares only what was noted, so a step that ends where it began is no difference: an element
// inserted and then erased has an empty note and is not in the project. An attribute kind that was
// absent and now has even an empty table does count.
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
            // The present record is moved out and its node erased first, because emplace below
            // would not replace an element that is still there. The note then keeps the present
            // state, so a second swap of the elements goes the other way.
            now = std::move(it->second);
            elementMap.erase(it);
        }
        if (stored)
            elementMap.emplace(guid, std::move(*stored));
        stored = std::move(now);
    }
    auto& attributeMap = project.attributes.map_;
    // Gathered before anything moves, for the swap back: once the loop below has put records in, a
    // kind that was absent can no longer be told from the others.
    std::set<int32_t> absentNow;
    for (const auto& [key, stored] : attributes)
        if (!attributeMap.count(key.first))
            absentNow.insert(key.first);
    for (auto& [key, stored] : attributes) {
        // This loop writes to the map directly, past Edit, Put and Erase, so the lookup has to be
        // told here or WithName and WithGuid would answer from the old state.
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
        // Only an emptied table goes; one that still holds records stays.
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
        // An empty note means the key was absent, so it is removed rather than set to null.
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
            out.push_back(
                {redo ? ElementEvent_RedoDeletion : ElementEvent_UndoCreation, guid, it->second.element.header.type});
        else if (!SameElement(it->second, *stored))
            out.push_back(
                {redo ? ElementEvent_RedoChange : ElementEvent_UndoChange, guid, it->second.element.header.type});
    }
    // An element absent on both sides, made and erased within one step, gets no event from either
    // loop. The type comes from the note here, as the project has no such record.
    for (const auto& [guid, stored] : change.elements)
        if (stored && !project.elements.count(guid))
            out.push_back(
                {redo ? ElementEvent_RedoCreation : ElementEvent_UndoDeletion, guid, stored->element.header.type});
    return out;
}
// --- end ostrel ---

} // namespace kvhost::detail
