#include "Elements/RecordJson.h"
#include "Ifc/IFCUserData.h"
#include "Ifc/IFCUserDataXml.h"

#include "Utils/CUtils.h"

#include <memory>
#include <string>
#include <vector>

using RecordJson::operator""_key;

namespace {

const char* const kTypeNames[] = {"SingleValue",     "ListValue",  "BoundedValue",
                                  "EnumeratedValue", "TableValue", "ReferenceValue"};

// The value elements of a kind.
bool IsValueElementOf(const TiXmlNode* node, IFCPropertyType kind)
{
    if (!node->ToElement())
        return false;
    const char* name = node->Value();
    switch (kind) {
    case kIfcSingleValue: return std::strcmp(name, "NominalValue") == 0;
    case kIfcListValue: return std::strcmp(name, "ListValue") == 0;
    case kIfcBoundedValue:
        return std::strcmp(name, "LowerBoundValue") == 0 || std::strcmp(name, "UpperBoundValue") == 0;
    case kIfcEnumeratedValue: return std::strcmp(name, "EnumerationValue") == 0;
    case kIfcTableValue: return std::strcmp(name, "TableValue") == 0;
    case kIfcReferenceValue: return std::strcmp(name, "ReferenceValue") == 0;
    }
    return false;
}

TiXmlElement* Nth(TiXmlElement* parent, const char* name, int index)
{
    TiXmlElement* e = IfcXml::Find(parent, name);
    for (int i = 0; e && i < index; ++i)
        e = KVXMLUtils::NextSiblingElement(e, name);
    return e;
}

} // namespace

std::wstring IFCUserDataProperty::GetPropertyName() const
{
    return IfcXml::WideText(IfcXml::FindOrCreate(element_, "Name"));
}

std::wstring IFCUserDataProperty::GetPropertyDisplayName() const
{
    std::wstring display = IfcXml::ChildText(element_, "DisplayName");
    return display.empty() ? GetPropertyName() : display;
}

std::wstring IFCUserDataProperty::GetPropertyDescription() const
{
    return IfcXml::WideText(IfcXml::FindOrCreate(element_, "Description"));
}

bool IFCUserDataProperty::SetPropertyDefinition(const std::wstring& definition)
{
    return IfcXml::SetText(IfcXml::FindOrCreate(element_, "Definition"), KVXMLUtils::WcharToUtf8(definition));
}

bool IFCUserDataProperty::HasDefinition() const { return IfcXml::Find(element_, "Definition") != nullptr; }

std::wstring IFCUserDataProperty::GetPropertyType() const
{
    return KVXMLUtils::Utf8ToWchar(element_->Attribute("Type"));
}

IFCPropertyType IFCUserDataProperty::GetPropertyTypeEnum() const
{
    const char* attribute = element_->Attribute("Type");
    // Hand-written data may differ in case or carry blanks.
    const std::string type = CUtils::Trim(std::string(attribute ? attribute : ""), " \r\n\t");
    if (type.empty())
        return kIfcSingleValue;
    for (int i = 0; i < 6; ++i)
        if (CUtils::StringsEqualsCaseInsensitive(type, kTypeNames[i]))
            return static_cast<IFCPropertyType>(i);
    throw IFCUserDataException("Property has invalid type");
}

bool IFCUserDataProperty::SetPropertyType(IFCPropertyType type)
{
    const char* attribute = element_->Attribute("Type");
    if (attribute) {
        try {
            if (GetPropertyTypeEnum() == type)
                return false;
        } catch (const IFCUserDataException&) {
            // An invalid kind is replaced.
        }
    } else if (type == kIfcSingleValue) {
        return false;
    }
    if (type < kIfcSingleValue || type > kIfcReferenceValue)
        throw IFCUserDataException("Property has invalid type");
    element_->SetAttribute("Type", kTypeNames[type]);
    return true;
}

bool IFCUserDataProperty::IsCustom() const { return KVXMLUtils::GetAttributeBoolValue(element_, "Custom", false); }

IFCUserDataPropertySet IFCUserDataProperty::GetPropertySet() const
{
    TiXmlNode* node = element_->Parent();
    while (node && !IfcXml::IsNamed(node, "IFCPropertySet"))
        node = node->Parent();
    if (!node)
        throw IFCUserDataException("Orphaned property. Parent propert set not found");
    return IFCUserDataPropertySet(node->ToElement());
}

IFCUserDataValueType IFCUserDataProperty::GetValueType(int column) const
{
    if (GetPropertyTypeEnum() == kIfcTableValue) {
        if (column == 0)
            return IFCUserDataValueType(IfcXml::FindOrCreate(element_, "IFCDefiningValueType"));
        if (column == 1)
            return IFCUserDataValueType(IfcXml::FindOrCreate(element_, "IFCDefinedValueType"));
        throw IFCUserDataException("Illegal column for table property");
    }
    if (column != 0)
        throw IFCUserDataException("Illegal non-zero column for non table property");
    return IFCUserDataValueType(IfcXml::FindOrCreate(element_, "IFCValueType"));
}

int IFCUserDataProperty::GetValuesCount() const
{
    switch (GetPropertyTypeEnum()) {
    case kIfcSingleValue:
    case kIfcReferenceValue: return 1;
    case kIfcBoundedValue: return 2;
    case kIfcListValue: return KVXMLUtils::CountChildElementsByName(element_, "ListValue");
    case kIfcEnumeratedValue: return KVXMLUtils::CountChildElementsByName(element_, "EnumerationValue");
    case kIfcTableValue: return KVXMLUtils::CountChildElementsByName(element_, "TableValue");
    }
    throw IFCUserDataException("Invalid property type for values count");
}

IFCUserDataValue IFCUserDataProperty::GetValue(int index, int column) const
{
    const IFCPropertyType kind = GetPropertyTypeEnum();
    if (column != 0 && kind != kIfcBoundedValue && kind != kIfcTableValue)
        throw IFCUserDataException("Invalid nonzero columnt for Property which is not TableValue");
    switch (kind) {
    case kIfcSingleValue:
        if (index != 0)
            throw IFCUserDataException("Invalid nonzero value index for SingleValue Property");
        return IFCUserDataValue(IfcXml::FindOrCreate(element_, "NominalValue"));
    case kIfcListValue:
        if (index < 0 || index >= GetValuesCount())
            throw IFCUserDataException("Out of range index for ListValue Property");
        return IFCUserDataValue(Nth(element_, "ListValue", index));
    case kIfcBoundedValue:
        if (index == 0)
            return IFCUserDataValue(IfcXml::FindOrCreate(element_, "LowerBoundValue"));
        if (index == 1)
            return IFCUserDataValue(IfcXml::FindOrCreate(element_, "UpperBoundValue"));
        throw IFCUserDataException("Invalid value index for BoundedValue Property");
    case kIfcEnumeratedValue:
        if (index < 0 || index >= GetValuesCount())
            throw IFCUserDataException("Out of range index for EnumeratedValue Property");
        return IFCUserDataValue(Nth(element_, "EnumerationValue", index));
    case kIfcTableValue: {
        if (index < 0 || index >= GetValuesCount())
            throw IFCUserDataException("Out of range index for TableValue Property");
        TiXmlElement* row = Nth(element_, "TableValue", index);
        return IFCUserDataValue(IfcXml::FindOrCreate(row, column == 0 ? "DefiningValue" : "DefinedValue"));
    }
    case kIfcReferenceValue:
        if (index != 0)
            throw IFCUserDataException("Invalid nonzero value index for ReferenceValue Property");
        return IFCUserDataValue(IfcXml::FindOrCreate(element_, "ReferenceValue"));
    }
    throw IFCUserDataException("Invalid property type for get value");
}

std::wstring IFCUserDataProperty::JoinedText(bool display) const
{
    auto text = [display](const IFCUserDataValue& v) {
        return display ? v.GetValueDisplayString() : v.GetValueAsString();
    };
    const IFCPropertyType kind = GetPropertyTypeEnum();
    const int count = GetValuesCount();
    std::wstring out;
    if (kind == kIfcEnumeratedValue) {
        for (int i = 0; i < count; ++i) {
            const IFCUserDataValue v = GetValue(i, 0);
            if (v.IsReferenced())
                return text(v);
        }
        // Nothing referenced: the first item, which an empty enumeration lacks.
        return text(GetValue(0, 0));
    }
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += L", ";
        if (kind == kIfcTableValue)
            out += L"(" + text(GetValue(i, 0)) + L" => " + text(GetValue(i, 1)) + L")";
        else
            out += text(GetValue(i, 0));
    }
    return out;
}

std::wstring IFCUserDataProperty::GetValueAsString() const { return JoinedText(false); }

std::wstring IFCUserDataProperty::GetValueDisplayString() const { return JoinedText(true); }

void IFCUserDataProperty::AddValue()
{
    switch (GetPropertyTypeEnum()) {
    case kIfcListValue: KVXMLUtils::NewChildElementByName(element_, "ListValue"); return;
    case kIfcEnumeratedValue: KVXMLUtils::NewChildElementByName(element_, "EnumerationValue"); return;
    case kIfcTableValue: {
        TiXmlElement* row = KVXMLUtils::NewChildElementByName(element_, "TableValue");
        KVXMLUtils::NewChildElementByName(row, "DefiningValue");
        KVXMLUtils::NewChildElementByName(row, "DefinedValue");
        return;
    }
    default: throw IFCUserDataException("Illegal item add to non listed type");
    }
}

bool IFCUserDataProperty::RemoveValues()
{
    bool removed = false;
    for (const char* name :
         {"NominalValue", "ListValue", "LowerBoundValue", "UpperBoundValue", "EnumerationValue", "TableValue"})
        removed = KVXMLUtils::RemoveChildElementsByName(element_, name) || removed;
    return removed;
}

void IFCUserDataProperty::CopyValues(IFCUserDataProperty& from)
{
    if (from.element_ == element_)
        return;
    const IFCPropertyType kind = GetPropertyTypeEnum();
    if (from.GetPropertyTypeEnum() != kind)
        return;
    for (TiXmlNode* child = element_->FirstChild(); child;) {
        TiXmlNode* next = child->NextSibling();
        if (IsValueElementOf(child, kind))
            element_->RemoveChild(child);
        child = next;
    }
    for (const TiXmlNode* child = from.element_->FirstChild(); child; child = child->NextSibling())
        if (IsValueElementOf(child, kind))
            element_->InsertEndChild(*child);
}

void IFCUserDataProperty::SetValueReferenced(int index, bool referenced, int column)
{
    if (GetPropertyTypeEnum() != kIfcEnumeratedValue)
        throw IFCUserDataException("Only enumeration values can be referenced");
    if (column != 0)
        throw IFCUserDataException("Illegal column for enumeration reference");
    const int count = GetValuesCount();
    if (referenced) {
        for (int i = 0; i < count; ++i)
            GetValue(i, 0).SetReferenced(i == index);
    } else if (index >= 0 && index < count) {
        GetValue(index, 0).SetReferenced(false);
    }
}

bool IFCUserDataProperty::HasValuesDefinition() const
{
    if (GetPropertyTypeEnum() != kIfcEnumeratedValue)
        return false;
    for (TiXmlElement* v = IfcXml::Find(element_, "EnumerationValue"); v;
         v = KVXMLUtils::NextSiblingElement(v, "EnumerationValue"))
        if (*IfcXml::TextOf(IfcXml::Find(v, "Definition")))
            return true;
    return false;
}

void IFCUserDataProperty::ProcessNewData(const IFCUserDataProperty& from, bool copy)
{
    if (copy)
        KVXMLUtils::CloneNodeTree(element_, from.element_);
    else
        KVXMLUtils::MergeNodeTrees(element_, from.element_);
}

void IFCUserDataProperty::ProcessNewDefinition(IFCUserDataProperty& from)
{
    if (from.element_ == element_)
        return;
    const IFCPropertyType kind = GetPropertyTypeEnum();
    if (from.GetPropertyTypeEnum() != kind)
        return;
    for (TiXmlNode* child = element_->FirstChild(); child;) {
        TiXmlNode* next = child->NextSibling();
        if (!IsValueElementOf(child, kind))
            element_->RemoveChild(child);
        child = next;
    }
    TiXmlNode* before = element_->FirstChild();
    for (const TiXmlNode* child = from.element_->FirstChild(); child; child = child->NextSibling()) {
        if (IsValueElementOf(child, kind))
            continue;
        if (before)
            element_->InsertBeforeChild(before, *child);
        else
            element_->InsertEndChild(*child);
    }
}

void IFCUserDataProperty::ToJSON(Json::Value& out) const
{
    if (!out.isObject())
        out = Json::Value(Json::objectValue);
    out["name"_key] = CUtils::WstringToStringUTF8(GetPropertyName());
    out["display_name"_key] = CUtils::WstringToStringUTF8(GetPropertyDisplayName());
    const char* type = element_->Attribute("Type");
    out["type"_key] = type ? type : "";
    const IFCPropertyType kind = GetPropertyTypeEnum();
    if (kind == kIfcTableValue) {
        GetValueType(0).ToJSON(out["defining_value_type"_key]);
        GetValueType(1).ToJSON(out["defined_value_type"_key]);
    } else {
        GetValueType(0).ToJSON(out["value_type"_key]);
    }
    if (IsCustom())
        out["custom"_key] = true;
    out["value"_key] = CUtils::WstringToStringUTF8(GetValueAsString());
    out["display_value"_key] = CUtils::WstringToStringUTF8(GetValueDisplayString());
    switch (kind) {
    case kIfcSingleValue: GetValue(0, 0).ToJSON(out["nominal_value"_key]); break;
    case kIfcListValue: {
        Json::Value& list = out["list_value"_key] = Json::Value(Json::arrayValue);
        const int count = GetValuesCount();
        for (int i = 0; i < count; ++i)
            GetValue(i, 0).ToJSON(list.append(Json::Value()));
        break;
    }
    case kIfcBoundedValue:
        GetValue(0, 0).ToJSON(out["lower_bound_value"_key]);
        GetValue(1, 0).ToJSON(out["upper_bound_value"_key]);
        break;
    case kIfcEnumeratedValue: {
        Json::Value& list = out["enumeration_value"_key] = Json::Value(Json::arrayValue);
        const int count = GetValuesCount();
        for (int i = 0; i < count; ++i) {
            const IFCUserDataValue value = GetValue(i, 0);
            Json::Value& item = list.append(Json::Value(Json::objectValue));
            value.ToJSON(item["value"_key]);
            item["referenced"_key] = value.IsReferenced();
        }
        break;
    }
    case kIfcTableValue: {
        // Table rows go under the enumeration key as well.
        Json::Value& list = out["enumeration_value"_key] = Json::Value(Json::arrayValue);
        const int count = GetValuesCount();
        for (int i = 0; i < count; ++i) {
            Json::Value& item = list.append(Json::Value(Json::objectValue));
            GetValue(i, 0).ToJSON(item["defining"_key]);
            GetValue(i, 1).ToJSON(item["defined"_key]);
        }
        break;
    }
    case kIfcReferenceValue: GetValue(0, 0); break;
    }
}
