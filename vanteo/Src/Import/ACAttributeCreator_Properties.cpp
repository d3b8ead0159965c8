/*
 * Turns the property sets in a user data's XML into host properties on one attribute.
 * ApplyBuildingMaterialProperties walks the sets; for each property it settles on a classification
 * item, adds it to the attribute and writes the value. It tries a definition of the same title
 * first, from whatever group, and turns to making one only when that fails. The FindOrMake helpers
 * look in the host before they create, so that existing entries can be reused.
 */
#include "Import/ACAttributeCreator_Properties.h"

#include "UserData/KorvelUserData.h"
#include "UserData/KorvelXMLPropertySets.h"
#include "Utils/CUtils.h"
#include "host/api/Classification.h"
#include "host/api/HostErrors.h"

#include <tinyxml.h>

#include <cmath>
#include <ctime>
#include <optional>

namespace vanteo {

namespace {

// Takes null, which TinyXML gives for a missing attribute, as empty text.
std::u16string Host(const char* utf8) { return kvhost::ToHostString(utf8 ? utf8 : ""); }

// Uses one record for lookup and creation, so it is filled in full before the first call. Returns
// a null Guid when both fail; FindOrMakeMaterialsItem checks for that.
kvhost::Guid FindOrMakeSystem()
{
    kvhost::ClassificationSystem system;
    system.name = u"Korvel Classification";
    system.description = u"Korvel Classification system";
    system.source = Host(kClassificationSource);
    system.editionVersion = u"v1.0";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // std::tm counts years from 1900 and months from 0: March 2024 arrives as 124 and 2 and
    // becomes 2024 and 3.
    system.year = local.tm_year + 1900;
    system.month = local.tm_mon + 1;
    system.day = local.tm_mday;
    if (kvhost::GetClassificationSystem(system) == 0)
        return system.guid;
    if (kvhost::CreateClassificationSystem(system) == 0)
        return system.guid;
    return kvhost::Guid{};
}

kvhost::PropertyGroup FindOrMakeGroup(const std::u16string& name, const std::u16string& description)
{
    kvhost::PropertyGroup group;
    group.name = name;
    group.description = description;
    // Only APIERR_BADID leads on to the search by name and then to creation; with any other answer
    // the record goes back as the call left it.
    if (kvhost::GetPropertyGroup(group) != kvhost::APIERR_BADID)
        return group;
    std::vector<kvhost::PropertyGroup> groups;
    kvhost::GetPropertyGroups(groups);
    for (const kvhost::PropertyGroup& g : groups)
        if (g.name == name)
            return g;
    kvhost::CreatePropertyGroup(group);
    return group;
}

// Goes through the groups in the host's order and stops at the first definition with the title,
// whichever group holds it.
std::optional<kvhost::PropertyDefinition> FindDefinition(const std::u16string& title)
{
    std::vector<kvhost::PropertyGroup> groups;
    kvhost::GetPropertyGroups(groups);
    for (const kvhost::PropertyGroup& g : groups) {
        std::vector<kvhost::PropertyDefinition> definitions;
        kvhost::GetPropertyDefinitions(g.guid, definitions);
        for (kvhost::PropertyDefinition& d : definitions)
            if (d.name == title) {
                kvhost::GetPropertyDefinition(d);
                return d;
            }
    }
    return std::nullopt;
}

kvhost::Guid FindOrMakeMaterialsItem(const kvhost::Guid& system)
{
    if (system.IsNull())
        return kvhost::Guid{};
    kvhost::ClassificationItem item;
    item.id = u"Materials";
    if (kvhost::GetClassificationItem(item) == 0)
        return item.guid;
    std::vector<kvhost::ClassificationItem> roots;
    kvhost::GetClassificationSystemRootItems(system, roots);
    for (const kvhost::ClassificationItem& r : roots)
        if (r.name == item.name)
            return r.guid;
    kvhost::CreateClassificationItem(item, system, kvhost::Guid{}, kvhost::Guid{});
    return item.guid;
}

// Text goes only into string definitions. For any other type the number is stored as real, boolean
// and integer alike, so the type need not be told apart further: 2.7 gives 2.7, true and 2.
bool SetValue(const kvhost::Attribute& attribute, const kvhost::PropertyDefinition& definition, const std::string& text)
{
    kvhost::PropertyValue value;
    value.definition = definition.guid;
    value.valueType = definition.valueType;
    if (definition.valueType == kvhost::PropertyValue_String) {
        value.text = kvhost::ToHostString(text);
    } else {
        const double number = CUtils::ToDouble(text.c_str(), false, 0.0);
        value.real = number;
        value.boolean = number != 0.0;
        // Casting a double that does not fit int32_t is undefined, so NaN, infinities and
        // magnitudes from 2147483648 up give 0.
        value.integer = std::isfinite(number) && std::fabs(number) < 2147483648.0 ? static_cast<int32_t>(number) : 0;
    }
    value.isDefault = false;
    return kvhost::SetAttributeProperty(attribute.header.kind, attribute.header.index, value) == 0;
}

// False both when no definition has the title and when the host refuses the value.
bool SetOnExisting(const kvhost::Attribute& attribute, const std::u16string& title, const std::string& text)
{
    const std::optional<kvhost::PropertyDefinition> definition = FindDefinition(title);
    return definition && SetValue(attribute, *definition, text);
}

void MakeAndSet(const kvhost::Attribute& attribute, const kvhost::Guid& item, const kvhost::PropertyGroup& group,
                const std::u16string& title, const std::string& text)
{
    kvhost::PropertyDefinition definition;
    definition.group = group.guid;
    definition.name = title;
    definition.description = title;
    definition.collectionKind = 1;
    definition.valueType = kvhost::PropertyValue_String;
    definition.measureKind = 1;
    definition.defaultValue.valueType = kvhost::PropertyValue_String;
    definition.availability = {item};
    definition.flags = 1;
    // A refused creation falls back to the group's definition of the same title. That one may have
    // another value type, which SetValue allows for by going by the definition it is given.
    if (kvhost::CreatePropertyDefinition(definition) != 0) {
        std::vector<kvhost::PropertyDefinition> definitions;
        kvhost::GetPropertyDefinitions(group.guid, definitions);
        for (kvhost::PropertyDefinition& d : definitions)
            if (d.name == title) {
                definition = d;
                kvhost::GetPropertyDefinition(definition);
                break;
            }
    }
    SetValue(attribute, definition, text);
}

} // namespace

int32_t ApplyBuildingMaterialProperties(KorvelUserData& data, const kvhost::Attribute& attribute)
{
    const kvhost::Guid system = FindOrMakeSystem();
    KorvelXMLPropertySets sets = data.GetPropertySets();
    for (TiXmlElement* pset = sets.GetFirstPset(); pset != nullptr; pset = pset->NextSiblingElement("Pset")) {
        // A set without properties makes no group.
        if (!pset->FirstChildElement())
            continue;
        const char* groupName = pset->Attribute("Name");
        const kvhost::PropertyGroup group = FindOrMakeGroup(
            groupName && *groupName ? Host(groupName) : u"Korvel Properties", Host(pset->Attribute("Description")));
        for (TiXmlElement* p = pset->FirstChildElement(); p != nullptr; p = p->NextSiblingElement()) {
            // Title wins over Name; with neither, the title is empty text.
            const char* titleText = p->Attribute("Title");
            if (!titleText)
                titleText = p->Attribute("Name");
            const std::u16string title = Host(titleText);
            const std::string value = p->GetText() ? p->GetText() : "";
            kvhost::Guid item;
            if (const char* guid = p->Attribute("ACClassificationGuid"))
                kvhost::Guid::FromText(guid, item);
            // The item is sought in three steps: the Guid in the XML, the first item that an
            // existing definition of the title is available for, and last the shared Materials
            // item.
            if (item.IsNull()) {
                const std::optional<kvhost::PropertyDefinition> existing = FindDefinition(title);
                if (existing && !existing->availability.empty())
                    item = existing->availability.front();
            }
            if (item.IsNull())
                item = FindOrMakeMaterialsItem(system);
            // Comes before the value is set, because a definition made by MakeAndSet is available
            // for this item alone.
            kvhost::AddClassificationItemToAttribute(attribute.header.kind, attribute.header.index, item);
            if (!SetOnExisting(attribute, title, value))
                MakeAndSet(attribute, item, group, title, value);
        }
    }
    return 0;
}

} // namespace vanteo
