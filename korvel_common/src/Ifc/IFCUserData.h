#pragma once

#include "Foundation/KorvelExport.h"

#include <json/value.h>
#include <tinyxml.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

// The IFC information kept for one element: property sets with typed
// properties, the IFC attributes and the time of the last update, as an XML
// tree. These classes are views over that tree: they cache nothing, so two
// views over one element always agree. Texts are UTF-8 in the tree and wide
// at the interface.

// The refusals of the IFC user-data views.
class KORVEL_API IFCUserDataException : public std::exception
{
public:
    explicit IFCUserDataException(const std::string& message) : message_(message) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

enum IFCPropertyType : int32_t
{
    kIfcSingleValue = 0,
    kIfcListValue = 1,
    kIfcBoundedValue = 2,
    kIfcEnumeratedValue = 3,
    kIfcTableValue = 4,
    kIfcReferenceValue = 5,
};

enum IFCPrimitiveType : int32_t
{
    kIfcInteger = 0,
    kIfcReal = 1,
    kIfcBoolean = 2,
    kIfcLogical = 3,
    kIfcString = 4,
    kIfcComplex = 5,
};

// Logical states.
enum : int
{
    kIfcLogicalFalse = 0,
    kIfcLogicalTrue = 1,
    kIfcLogicalUnknown = 2,
};

class IFCUserDataProperty;
class IFCUserDataPropertySet;
class IFCUserDataValue;

// A value-type element: primitive type, IFC type name, limits, unit,
// allowed values; a derived type inherits what it lacks from its base.
class KORVEL_API IFCUserDataValueType
{
public:
    explicit IFCUserDataValueType(TiXmlElement* element) : element_(element) {}

    std::wstring GetIFCType() const;
    std::wstring GetDisplayName() const;
    std::wstring GetDefinition() const;
    std::wstring GetPrimitiveType() const;
    // Throws "Value primitive base type not found" for a derived type
    // without a base.
    IFCPrimitiveType GetPrimitiveTypeAsEnum() const;
    bool IsDerived() const;
    bool IsComplex() const;
    bool HasBaseType() const;
    // The base, or this type when there is none.
    IFCUserDataValueType GetBaseType() const;
    int GetComplexComponentsCount() const { return 1; }

    int64_t GetIntMinValue() const;
    int64_t GetIntMaxValue() const;
    double GetRealMinValue() const;
    double GetRealMaxValue() const;
    int GetMaxLength() const;
    std::wstring GetValueUnitName() const;
    std::wstring GetValueUnitUnit() const;
    void GetPossibleStringValues(std::vector<std::wstring>& out) const;

    // Returns whether the IFC type text changed.
    bool SetType(const std::wstring& ifcType, const std::wstring& primitiveType);
    void ToJSON(Json::Value& out) const;

    TiXmlElement* GetElement() const { return element_; }

private:
    TiXmlElement* element_;
};

// One value element of a property.
class KORVEL_API IFCUserDataValue
{
public:
    explicit IFCUserDataValue(TiXmlElement* element);

    // Throws "Orphaned data value. (Not under IFCproperty element)" when the
    // value is not inside a property.
    IFCUserDataValueType GetDataType() const;
    std::wstring GetValueAsString() const;
    std::wstring GetValueDisplayString() const;
    int64_t GetValueAsInt() const;
    double GetValueAsReal() const;
    bool GetValueAsBool() const;
    int GetValueAsLogical() const;
    std::wstring GetValueDefinition() const;
    bool IsReferenced() const;
    IFCUserDataValue GetSubValue(int) const { return *this; }

    int64_t GetIntMinValue() const { return GetDataType().GetIntMinValue(); }
    int64_t GetIntMaxValue() const { return GetDataType().GetIntMaxValue(); }
    double GetRealMinValue() const { return GetDataType().GetRealMinValue(); }
    double GetRealMaxValue() const { return GetDataType().GetRealMaxValue(); }
    int GetMaxLength() const { return GetDataType().GetMaxLength(); }

    // Each returns whether the stored text changed; complex values are never
    // written.
    bool SetValue(const std::wstring& value);
    bool SetValue(double value);
    bool SetValue(int64_t value);
    bool SetBoolValue(bool value);
    bool SetLogicalValue(int value);
    bool SetReferenced(bool referenced);
    void ToJSON(Json::Value& out) const;

    TiXmlElement* GetElement() const { return element_; }

private:
    bool WriteText(const std::string& text);

    TiXmlElement* element_;
    TiXmlElement* holder_;
};

// An IFCProperty element of one of the six kinds.
class KORVEL_API IFCUserDataProperty
{
public:
    explicit IFCUserDataProperty(TiXmlElement* element) : element_(element) {}

    std::wstring GetPropertyName() const;
    std::wstring GetPropertyDisplayName() const;
    std::wstring GetPropertyDescription() const;
    bool SetPropertyDefinition(const std::wstring& definition);
    bool HasDefinition() const;

    std::wstring GetPropertyType() const;
    // Throws "Property has invalid type" for a Type text outside the kinds.
    IFCPropertyType GetPropertyTypeEnum() const;
    bool SetPropertyType(IFCPropertyType type);
    bool IsSingleValue() const { return GetPropertyTypeEnum() == kIfcSingleValue; }
    bool IsListValue() const { return GetPropertyTypeEnum() == kIfcListValue; }
    bool IsBoundedValue() const { return GetPropertyTypeEnum() == kIfcBoundedValue; }
    bool IsEnumeratedValue() const { return GetPropertyTypeEnum() == kIfcEnumeratedValue; }
    bool IsTableValue() const { return GetPropertyTypeEnum() == kIfcTableValue; }
    bool IsMultipleSelectable() const { return false; }
    bool IsCustom() const;

    IFCUserDataPropertySet GetPropertySet() const;

    IFCUserDataValueType GetValueType(int column) const;
    int GetValuesCount() const;
    IFCUserDataValue GetValue(int index, int column) const;
    std::wstring GetValueAsString() const;
    std::wstring GetValueDisplayString() const;

    void AddValue();
    bool RemoveValues();
    void CopyValues(IFCUserDataProperty& from);
    void SetValueReferenced(int index, bool referenced, int column);
    bool HasValuesDefinition() const;

    void ProcessNewData(const IFCUserDataProperty& from, bool copy);
    void ProcessNewDefinition(IFCUserDataProperty& from);
    void ToJSON(Json::Value& out) const;

    TiXmlElement* GetElement() const { return element_; }

private:
    std::wstring JoinedText(bool display) const;

    TiXmlElement* element_;
};

// An IFCPropertySet element.
class KORVEL_API IFCUserDataPropertySet
{
public:
    explicit IFCUserDataPropertySet(TiXmlElement* element, bool owning = false);
    // Copies are views: they never own.
    IFCUserDataPropertySet(const IFCUserDataPropertySet& other);
    IFCUserDataPropertySet& operator=(const IFCUserDataPropertySet& other) = delete;
    virtual ~IFCUserDataPropertySet();

    std::wstring GetPropertySetName() const;
    // The display name, or the name when it is empty.
    std::wstring GetPropertySetDisplayName() const;
    void SetPropertySetName(const std::wstring& name);

    int GetPropertiesCount() const;
    bool HasProperties() const;
    bool HasProperty(const std::wstring& name) const;
    // Throws "GetProperty index out of range."; never creates.
    IFCUserDataProperty GetProperty(int index) const;
    // Found by its Name, or appended.
    IFCUserDataProperty GetProperty(const std::wstring& name) const;
    std::vector<IFCUserDataProperty> ListProperties() const;
    void ListProperties(std::vector<IFCUserDataProperty>& out) const;

    // A set that names no entities applies to every entity.
    bool IsApplicableOnEntity(const std::wstring& entity) const;
    void ProcessNewData(IFCUserDataPropertySet& newSet);
    void ToJSON(Json::Value& out) const;

    TiXmlElement* GetElement() const { return element_; }

private:
    TiXmlElement* FindProperty(const std::wstring& name) const;

    TiXmlElement* element_;
    bool owning_;
};

class KORVEL_API IFCUserData
{
public:
    // Empty data with a root "IFC" of its own.
    IFCUserData();
    // A view over an existing element (not owned), normalised at once.
    explicit IFCUserData(TiXmlNode* node);
    // A second view of the same root (not owned, not normalised).
    IFCUserData(const IFCUserData& other);
    IFCUserData& operator=(const IFCUserData& other) = delete;
    virtual ~IFCUserData();

    int GetPropertySetsCount() const;
    bool HasPropertySets() const;
    // Throws "Property set index out of bounds"; never creates.
    IFCUserDataPropertySet GetPropertySet(int index) const;
    // Found by its Name, or appended.
    IFCUserDataPropertySet GetPropertySet(const std::wstring& name) const;
    std::vector<IFCUserDataPropertySet> ListPropertySets() const;
    std::vector<IFCUserDataProperty> ListProperties() const;
    bool HasProperty(const std::wstring& setName, const std::wstring& propertyName) const;
    bool HasProperty(const IFCUserDataProperty& property) const;

    void AddAttribute(const std::wstring& name, const std::wstring& value, const std::wstring& type);

    // Merges the first element of the UTF-8 text: 0 when merged, the XML
    // library's error number for malformed text (nothing changes), -1 when
    // the reader stopped before the end of the text.
    int Parse(const char* xmlText);
    void ToJSON(Json::Value& out) const;
    void SetFromJson(const Json::Value&) {}

    // Gathers the Updated time stamps (also those of legacy IFCProperties
    // wrappers, whose content moves up to the root) into one Updated
    // holding the latest.
    void PostProcess();

    // Local time as "%Y-%m-%d %H:%M:%S".
    static std::string FormatNow();

    TiXmlElement* GetRoot() const { return root_; }
    bool IsOwning() const { return owning_; }

private:
    TiXmlElement* FindSet(const std::wstring& name) const;

    bool owning_;
    TiXmlElement* root_;
};
