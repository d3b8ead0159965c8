// Classification systems and items, property groups and definitions, and the
// property values and classification items of attributes, kept in the
// project's extra members so that saving and undo carry them.
#include "host/api/Classification.h"
#include "host/api/HostApi.h"
#include "host/api/HostErrors.h"
#include "host/api/HostState.h"

namespace kvhost {
using namespace detail;

namespace {

// The member to change, made of the type when it is not.
Json::Value& Extra(const char* key, Json::ValueType type)
{
    // A member of another type is replaced by an empty one, so callers can append or iterate at
    // once. Use this only to change things; lookups go through Read.
    Json::Value& member = HostState().project.extra.Edit(key);
    if (member.type() != type)
        member = Json::Value(type);
    return member;
}

// One attribute's entry of an object member, to change.
Json::Value& AttributeEntry(const char* key, const std::string& attribute)
{
    return HostState().project.extra.EditEntry(key, attribute);
}

// A member to read (null when absent).
const Json::Value& Read(const char* key) { return HostState().project.extra[key]; }

std::string Text(const std::u16string& s) { return ToUtf8(s); }
std::u16string Host(const Json::Value& v) { return ToHostString(v.asString()); }

// The result of FromText is not passed on, so a caller cannot tell a malformed text from here.
Guid GuidOf(const Json::Value& v)
{
    Guid g;
    Guid::FromText(v.asString(), g);
    return g;
}

// Kind 13, index 2 gives "13:2". The colon keeps kind 1, index 12 ("1:12") apart from kind 11,
// index 2 ("11:2"). The keys are stored in the project, so another format would no longer find the
// entries already there.
std::string AttributeKey(int32_t kind, int32_t index) { return std::to_string(kind) + ":" + std::to_string(index); }

bool AttributeExists(int32_t kind, int32_t index)
{
    // Uses find, since indexing the map with an unknown kind would add an empty entry to the
    // project.
    auto it = HostState().project.attributes.find(kind);
    return it != HostState().project.attributes.end() && it->second.count(index) > 0;
}

void ToSystem(const Json::Value& v, ClassificationSystem& s)
{
    s.guid = GuidOf(v["guid"]);
    s.name = Host(v["name"]);
    s.description = Host(v["description"]);
    s.source = Host(v["source"]);
    s.editionVersion = Host(v["editionVersion"]);
    // The date is an array of year, month and day, in the order CreateClassificationSystem appends
    // them; a missing part reads as 0.
    s.year = v["date"][0].asInt();
    s.month = v["date"][1].asInt();
    s.day = v["date"][2].asInt();
}

// The stored "parent" is not handed out, because the item record has no place for it.
void ToItem(const Json::Value& v, ClassificationItem& i)
{
    i.guid = GuidOf(v["guid"]);
    i.id = Host(v["id"]);
    i.name = Host(v["name"]);
    i.description = Host(v["description"]);
}

// Writes all the value fields whatever the value type, so ValueFromJson gets the whole record
// back. Defaults of definitions and values of attributes share this form.
Json::Value ValueToJson(const PropertyValue& p)
{
    Json::Value v;
    v["definition"] = p.definition.ToText();
    v["valueType"] = p.valueType;
    v["text"] = Text(p.text);
    v["real"] = p.real;
    v["integer"] = p.integer;
    v["boolean"] = p.boolean;
    v["isDefault"] = p.isDefault;
    return v;
}

// Members that are absent take the JSON library's zero values, not the defaults of the struct: a
// missing "isDefault" reads as false although a new PropertyValue starts with true.
void ValueFromJson(const Json::Value& v, PropertyValue& p)
{
    p.definition = GuidOf(v["definition"]);
    p.valueType = v["valueType"].asInt();
    p.text = Host(v["text"]);
    p.real = v["real"].asDouble();
    p.integer = v["integer"].asInt();
    p.boolean = v["boolean"].asBool();
    p.isDefault = v["isDefault"].asBool();
}

void ToDefinition(const Json::Value& v, PropertyDefinition& d)
{
    d.guid = GuidOf(v["guid"]);
    d.group = GuidOf(v["group"]);
    d.name = Host(v["name"]);
    d.description = Host(v["description"]);
    d.collectionKind = v["collectionKind"].asInt();
    d.valueType = v["valueType"].asInt();
    d.measureKind = v["measureKind"].asInt();
    ValueFromJson(v["defaultValue"], d.defaultValue);
    // The caller's record may come in with entries from an earlier read, and the loop below only
    // appends.
    d.availability.clear();
    for (const Json::Value& a : v["availability"])
        d.availability.push_back(GuidOf(a));
    d.flags = v["flags"].asInt();
}

// Looking changes nothing (and notes nothing in the running undo step).
const Json::Value* FindItem(const Guid& guid, const Json::Value** system = nullptr)
{
    // Searches the items of every system, as an item guid is given without its system. The
    // pointers handed back lead into the project's own data, so they must not be used after that
    // member has been changed.
    for (const Json::Value& s : Read("classification_systems"))
        for (const Json::Value& i : s["items"])
            if (GuidOf(i["guid"]) == guid) {
                // Written only on a hit; callers start with a null pointer.
                if (system)
                    *system = &s;
                return &i;
            }
    return nullptr;
}

// Finds an entry in a top-level array member by its "guid". The result points into the project's
// data and is good until that member changes.
const Json::Value* FindByGuid(const char* key, const Guid& guid)
{
    // The null guid names nothing, so an entry whose guid reads as null is never matched by it.
    if (guid.IsNull())
        return nullptr;
    for (const Json::Value& v : Read(key))
        if (GuidOf(v["guid"]) == guid)
            return &v;
    return nullptr;
}

} // namespace

int32_t GetClassificationSystem(ClassificationSystem& system)
{
    KVH_MAIN_ONLY("GetClassificationSystem");
    for (const Json::Value& s : Read("classification_systems")) {
        // By name, the edition version must match too, since two editions may share a name.
        // ToSystem then fills in the guid, so the next lookup can go by guid.
        const bool match = system.guid.IsNull()
                               ? Host(s["name"]) == system.name && Host(s["editionVersion"]) == system.editionVersion
                               : GuidOf(s["guid"]) == system.guid;
        if (match) {
            ToSystem(s, system);
            return NoError;
        }
    }
    return APIERR_BADID;
}

int32_t GetClassificationSystems(std::vector<ClassificationSystem>& systems)
{
    KVH_MAIN_ONLY("GetClassificationSystems");
    systems.clear();
    for (const Json::Value& s : Read("classification_systems")) {
        systems.emplace_back();
        ToSystem(s, systems.back());
    }
    return NoError;
}

// All checks come before the guid is made, so a refused call leaves the caller's record as it was.
// The name with the edition version is the unique key: the same name with another version is
// accepted.
int32_t CreateClassificationSystem(ClassificationSystem& system)
{
    KVH_MAIN_ONLY("CreateClassificationSystem");
    if (system.name.empty())
        return APIERR_BADNAME;
    for (const Json::Value& s : Read("classification_systems"))
        if (Host(s["name"]) == system.name && Host(s["editionVersion"]) == system.editionVersion)
            return APIERR_NAMEALREADYUSED;
    if (int32_t rc = ChangeAllowed(true))
        return rc;
    system.guid = NewGuid();
    Json::Value v;
    v["guid"] = system.guid.ToText();
    v["name"] = Text(system.name);
    v["description"] = Text(system.description);
    v["source"] = Text(system.source);
    v["editionVersion"] = Text(system.editionVersion);
    v["date"].append(system.year);
    v["date"].append(system.month);
    v["date"].append(system.day);
    // Stored as an empty array from the start, which is what the item calls walk and rebuild.
    v["items"] = Json::arrayValue;
    Extra("classification_systems", Json::arrayValue).append(v);
    return NoError;
}

int32_t GetClassificationItem(ClassificationItem& item)
{
    KVH_MAIN_ONLY("GetClassificationItem");
    // A null guid is answered with APIERR_BADID without a search.
    const Json::Value* found = item.guid.IsNull() ? nullptr : FindItem(item.guid);
    if (!found)
        return APIERR_BADID;
    ToItem(*found, item);
    return NoError;
}

int32_t GetClassificationSystemRootItems(const Guid& system, std::vector<ClassificationItem>& items)
{
    KVH_MAIN_ONLY("GetClassificationSystemRootItems");
    items.clear();
    for (const Json::Value& s : Read("classification_systems")) {
        if (GuidOf(s["guid"]) != system)
            continue;
        // Items lie in one flat list per system, and a root item is one whose "parent" text is
        // empty. A known system without root items answers NoError with an empty list; only an
        // unknown system reaches APIERR_BADID.
        for (const Json::Value& i : s["items"])
            if (i["parent"].asString().empty()) {
                items.emplace_back();
                ToItem(i, items.back());
            }
        return NoError;
    }
    return APIERR_BADID;
}

// Adds the item to the flat list of its system, with the parent kept as a guid in the item. The
// list order matters only through the next item; the parent does not affect the place.
int32_t CreateClassificationItem(ClassificationItem& item, const Guid& system, const Guid& parent, const Guid& next)
{
    KVH_MAIN_ONLY("CreateClassificationItem");
    Json::Value* target = nullptr;
    for (Json::Value& s : Extra("classification_systems", Json::arrayValue))
        if (!system.IsNull() && GuidOf(s["guid"]) == system)
            target = &s;
    if (!target)
        return APIERR_BADID;
    if (item.id.empty())
        return APIERR_BADNAME;
    Json::Value& list = (*target)["items"];
    // Ids are unique within one system only, so another system may use the same id.
    for (const Json::Value& i : list)
        if (Host(i["id"]) == item.id)
            return APIERR_NAMEALREADYUSED;
    const Json::Value* parentSystem = nullptr;
    // FindItem reports the owning system by address, which is compared with the target: a parent
    // that exists in a different system is refused like an unknown one.
    if (!parent.IsNull() && (!FindItem(parent, &parentSystem) || parentSystem != target))
        return APIERR_BADID;
    if (int32_t rc = ChangeAllowed(true))
        return rc;
    item.guid = NewGuid();
    Json::Value v;
    v["guid"] = item.guid.ToText();
    v["id"] = Text(item.id);
    v["name"] = Text(item.name);
    v["description"] = Text(item.description);
    v["parent"] = parent.ToText();
    // The list is rebuilt to insert in the middle. With items A, B and next B, the new item N
    // gives A, N, B.
    Json::Value rebuilt(Json::arrayValue);
    bool placed = false;
    for (const Json::Value& i : list) {
        if (!placed && !next.IsNull() && GuidOf(i["guid"]) == next) {
            rebuilt.append(v);
            placed = true;
        }
        rebuilt.append(i);
    }
    // Reached with nothing placed when next is null or names no item of this system; the item then
    // goes to the end.
    if (!placed)
        rebuilt.append(v);
    list = rebuilt;
    return NoError;
}

// Replaces the attribute's item of the same system. With A1 and B1 held, adding A2 of system A
// leaves B1, A2. Adding an item already held moves it to the end and makes no duplicate.
int32_t AddClassificationItemToAttribute(int32_t kind, int32_t index, const Guid& item)
{
    KVH_MAIN_ONLY("AddClassificationItemToAttribute");
    const Json::Value* system = nullptr;
    if (!AttributeExists(kind, index) || item.IsNull() || !FindItem(item, &system))
        return APIERR_BADID;
    if (int32_t rc = ChangeAllowed(true))
        return rc;
    const std::string systemGuid = (*system)["guid"].asString();
    Json::Value& list = AttributeEntry("attribute_classifications", AttributeKey(kind, index));
    Json::Value kept(Json::arrayValue);
    for (const Json::Value& g : list) {
        const Json::Value* other = nullptr;
        // A held guid whose item can no longer be found has no system to compare, so it is kept.
        if (FindItem(GuidOf(g), &other) && (*other)["guid"].asString() == systemGuid)
            continue;
        kept.append(g);
    }
    kept.append(item.ToText());
    list = kept;
    return NoError;
}

int32_t GetAttributeClassificationItems(int32_t kind, int32_t index, std::vector<Guid>& items)
{
    KVH_MAIN_ONLY("GetAttributeClassificationItems");
    items.clear();
    if (!AttributeExists(kind, index))
        return APIERR_BADID;
    // An attribute that exists but was never classified has no entry here, and gives an empty list
    // with NoError.
    for (const Json::Value& g : Read("attribute_classifications")[AttributeKey(kind, index)])
        items.push_back(GuidOf(g));
    return NoError;
}

int32_t GetPropertyGroup(PropertyGroup& group)
{
    KVH_MAIN_ONLY("GetPropertyGroup");
    // The guid is the key and stays as passed; only name and description are filled.
    const Json::Value* found = FindByGuid("property_groups", group.guid);
    if (!found)
        return APIERR_BADID;
    group.name = Host((*found)["name"]);
    group.description = Host((*found)["description"]);
    return NoError;
}

int32_t GetPropertyGroups(std::vector<PropertyGroup>& groups)
{
    KVH_MAIN_ONLY("GetPropertyGroups");
    groups.clear();
    for (const Json::Value& g : Read("property_groups"))
        groups.push_back(PropertyGroup{GuidOf(g["guid"]), Host(g["name"]), Host(g["description"])});
    return NoError;
}

int32_t CreatePropertyGroup(PropertyGroup& group)
{
    KVH_MAIN_ONLY("CreatePropertyGroup");
    if (group.name.empty())
        return APIERR_BADNAME;
    // Group names are unique across the project, compared exactly, so "Fire" and "fire" are two
    // groups.
    for (const Json::Value& g : Read("property_groups"))
        if (Host(g["name"]) == group.name)
            return APIERR_NAMEALREADYUSED;
    if (int32_t rc = ChangeAllowed(true))
        return rc;
    group.guid = NewGuid();
    Json::Value v;
    v["guid"] = group.guid.ToText();
    v["name"] = Text(group.name);
    v["description"] = Text(group.description);
    Extra("property_groups", Json::arrayValue).append(v);
    return NoError;
}

int32_t GetPropertyDefinitions(const Guid& group, std::vector<PropertyDefinition>& definitions)
{
    KVH_MAIN_ONLY("GetPropertyDefinitions");
    definitions.clear();
    // Checked first to tell an unknown group (APIERR_BADID) from a known group without definitions
    // (NoError and an empty list).
    if (!FindByGuid("property_groups", group))
        return APIERR_BADID;
    for (const Json::Value& d : Read("property_definitions"))
        if (GuidOf(d["group"]) == group) {
            definitions.emplace_back();
            ToDefinition(d, definitions.back());
        }
    return NoError;
}

int32_t GetPropertyDefinition(PropertyDefinition& definition)
{
    KVH_MAIN_ONLY("GetPropertyDefinition");
    const Json::Value* found = FindByGuid("property_definitions", definition.guid);
    if (!found)
        return APIERR_BADID;
    ToDefinition(*found, definition);
    return NoError;
}

// Runs every check, the permission to change last, before it makes the guid and stores the
// definition. A refused call therefore changes neither the project nor the caller's record.
int32_t CreatePropertyDefinition(PropertyDefinition& definition)
{
    KVH_MAIN_ONLY("CreatePropertyDefinition");
    if (!FindByGuid("property_groups", definition.group))
        return APIERR_BADID;
    if (definition.name.empty())
        return APIERR_BADNAME;
    // A range test over the enum, which holds as long as the value types stay contiguous from
    // Integer (1) to Boolean (4).
    if (definition.valueType < PropertyValue_Integer || definition.valueType > PropertyValue_Boolean)
        return APIERR_BADPARS;
    // A name has to be unique only inside its group; two groups may each have a definition of the
    // same name.
    for (const Json::Value& d : Read("property_definitions"))
        if (GuidOf(d["group"]) == definition.group && Host(d["name"]) == definition.name)
            return APIERR_NAMEALREADYUSED;
    // Null guids in the list are let through; any other must name an existing classification item.
    for (const Guid& item : definition.availability)
        if (!item.IsNull() && !FindItem(item))
            return APIERR_BADID;
    if (int32_t rc = ChangeAllowed(true))
        return rc;
    definition.guid = NewGuid();
    Json::Value v;
    v["guid"] = definition.guid.ToText();
    v["group"] = definition.group.ToText();
    v["name"] = Text(definition.name);
    v["description"] = Text(definition.description);
    v["collectionKind"] = definition.collectionKind;
    v["valueType"] = definition.valueType;
    v["measureKind"] = definition.measureKind;
    v["defaultValue"] = ValueToJson(definition.defaultValue);
    // Set before the loop, so a definition without availability still stores an array.
    v["availability"] = Json::arrayValue;
    for (const Guid& item : definition.availability)
        v["availability"].append(item.ToText());
    v["flags"] = definition.flags;
    Extra("property_definitions", Json::arrayValue).append(v);
    return NoError;
}

int32_t SetAttributeProperty(int32_t kind, int32_t index, const PropertyValue& value)
{
    KVH_MAIN_ONLY("SetAttributeProperty");
    const Json::Value* definition = FindByGuid("property_definitions", value.definition);
    if (!definition || !AttributeExists(kind, index))
        return APIERR_BADID;
    if ((*definition)["valueType"].asInt() != value.valueType)
        return APIERR_BADPARS;
    if (int32_t rc = ChangeAllowed(true))
        return rc;
    // Values are kept in two levels: the attribute key, such as "13:2", then the definition's guid
    // text. Setting the same definition again replaces the earlier value.
    AttributeEntry("attribute_properties", AttributeKey(kind, index))[value.definition.ToText()] = ValueToJson(value);
    return NoError;
}

int32_t GetAttributeProperty(int32_t kind, int32_t index, const Guid& definition, PropertyValue& value)
{
    KVH_MAIN_ONLY("GetAttributeProperty");
    const Json::Value& all = Read("attribute_properties");
    const std::string key = AttributeKey(kind, index);
    // Tests membership rather than the value, so a stored 0 or false is told apart from no value.
    // An attribute that does not exist has no key either and answers the same code.
    if (!all.isMember(key) || !all[key].isMember(definition.ToText()))
        return APIERR_BADID;
    ValueFromJson(all[key][definition.ToText()], value);
    return NoError;
}

} // namespace kvhost
