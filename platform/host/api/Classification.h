#pragma once

// Classification systems and items, property groups, definitions and the
// property values of attributes. Kept in the project (saved, undone).
#include "host/api/HostExport.h"
#include "host/api/HostTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvhost {

struct ClassificationSystem
{
    Guid guid;
    std::u16string name, description, source, editionVersion;
    int32_t year = 0, month = 0, day = 0;
};

struct ClassificationItem
{
    Guid guid;
    std::u16string id, name, description;
};

// By guid when it is not null, else by name and edition version.
// APIERR_BADID when there is no such system.
KVHOST_API int32_t GetClassificationSystem(ClassificationSystem& system);
KVHOST_API int32_t GetClassificationSystems(std::vector<ClassificationSystem>& systems);
// A name and version already used: APIERR_NAMEALREADYUSED. The guid is written back.
KVHOST_API int32_t CreateClassificationSystem(ClassificationSystem& system);
// By guid only.
KVHOST_API int32_t GetClassificationItem(ClassificationItem& item);
KVHOST_API int32_t GetClassificationSystemRootItems(const Guid& system, std::vector<ClassificationItem>& items);
// A null parent puts the item at the root; the next item is where it goes
// before (null: at the end). An id taken in the system: APIERR_NAMEALREADYUSED.
KVHOST_API int32_t CreateClassificationItem(ClassificationItem& item, const Guid& system, const Guid& parent,
                                            const Guid& next);
// An attribute holds one item per system: a second one of the same system replaces it.
KVHOST_API int32_t AddClassificationItemToAttribute(int32_t kind, int32_t index, const Guid& item);
KVHOST_API int32_t GetAttributeClassificationItems(int32_t kind, int32_t index, std::vector<Guid>& items);

struct PropertyGroup
{
    Guid guid;
    std::u16string name, description;
};

// Value types of property definitions and values.
enum PropertyValueType : int32_t
{
    PropertyValue_Integer = 1,
    PropertyValue_Real = 2,
    PropertyValue_String = 3,
    PropertyValue_Boolean = 4,
};

struct PropertyValue
{
    Guid definition;
    int32_t valueType = PropertyValue_String;
    std::u16string text;
    double real = 0.0;
    int32_t integer = 0;
    bool boolean = false;
    bool isDefault = true;
};

struct PropertyDefinition
{
    Guid guid;
    Guid group;
    std::u16string name, description;
    int32_t collectionKind = 1;
    int32_t valueType = PropertyValue_String;
    int32_t measureKind = 1;
    PropertyValue defaultValue;
    std::vector<Guid> availability; // classification items
    int32_t flags = 0;
};

// By guid; APIERR_BADID when the guid names no group (the null guid too).
KVHOST_API int32_t GetPropertyGroup(PropertyGroup& group);
KVHOST_API int32_t GetPropertyGroups(std::vector<PropertyGroup>& groups);
// An empty name: APIERR_BADNAME; a name taken: APIERR_NAMEALREADYUSED.
KVHOST_API int32_t CreatePropertyGroup(PropertyGroup& group);
KVHOST_API int32_t GetPropertyDefinitions(const Guid& group, std::vector<PropertyDefinition>& definitions);
KVHOST_API int32_t GetPropertyDefinition(PropertyDefinition& definition);
// An unknown group: APIERR_BADID; a name taken in the group: APIERR_NAMEALREADYUSED.
KVHOST_API int32_t CreatePropertyDefinition(PropertyDefinition& definition);
// An unknown definition or attribute: APIERR_BADID; another value type than the definition's: APIERR_BADPARS.
KVHOST_API int32_t SetAttributeProperty(int32_t kind, int32_t index, const PropertyValue& value);
// APIERR_BADID when the attribute has no value of the definition.
KVHOST_API int32_t GetAttributeProperty(int32_t kind, int32_t index, const Guid& definition, PropertyValue& value);

} // namespace kvhost
