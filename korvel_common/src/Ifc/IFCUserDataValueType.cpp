#include "Elements/RecordJson.h"
#include "Ifc/IFCUserData.h"
#include "Ifc/IFCUserDataXml.h"

#include "Utils/CUtils.h"

#include <cfloat>
#include <climits>

using RecordJson::operator""_key;

namespace {

const int64_t kNoIntMin = INT64_MIN;
const int64_t kNoIntMax = INT64_MAX;
const double kNoRealMin = -DBL_MAX;
const double kNoRealMax = DBL_MAX;
const int kNoMaxLength = INT_MAX;

// -1 for a name that is no primitive type.
int PrimitiveFromName(const std::string& text)
{
    const std::string name = CUtils::ToLowerCase(text);
    if (name == "int" || name == "integer")
        return kIfcInteger;
    if (name == "real" || name == "double")
        return kIfcReal;
    if (name == "bool" || name == "boolean")
        return kIfcBoolean;
    if (name == "logical")
        return kIfcLogical;
    if (name == "string" || name.empty())
        return kIfcString;
    if (name == "complex")
        return kIfcComplex;
    return -1;
}

std::string PrimitiveText(const TiXmlElement* element)
{
    const char* value = element ? element->Attribute("PrimitiveType") : nullptr;
    return value ? value : "";
}

} // namespace

std::wstring IFCUserDataValueType::GetIFCType() const
{
    if (element_->FirstChildElement())
        return IfcXml::ChildText(element_, "Name");
    return IfcXml::WideText(element_);
}

std::wstring IFCUserDataValueType::GetDisplayName() const
{
    std::wstring name = IfcXml::ChildText(element_, "DisplayName");
    return name.empty() ? GetIFCType() : name;
}

std::wstring IFCUserDataValueType::GetDefinition() const { return IfcXml::ChildText(element_, "Definition"); }

std::wstring IFCUserDataValueType::GetPrimitiveType() const
{
    return KVXMLUtils::Utf8ToWchar(PrimitiveText(element_).c_str());
}

IFCPrimitiveType IFCUserDataValueType::GetPrimitiveTypeAsEnum() const
{
    const TiXmlElement* type = element_;
    // Derived types name their base inside; the chain ends at a primitive.
    while (type) {
        const int primitive = PrimitiveFromName(PrimitiveText(type));
        if (primitive >= 0)
            return static_cast<IFCPrimitiveType>(primitive);
        type = KVXMLUtils::FirstChildElement(type, "IFCValueType");
    }
    throw IFCUserDataException("Value primitive base type not found");
}

bool IFCUserDataValueType::IsDerived() const { return PrimitiveFromName(PrimitiveText(element_)) < 0; }

bool IFCUserDataValueType::IsComplex() const { return GetPrimitiveTypeAsEnum() == kIfcComplex; }

bool IFCUserDataValueType::HasBaseType() const { return IfcXml::Find(element_, "IFCValueType") != nullptr; }

IFCUserDataValueType IFCUserDataValueType::GetBaseType() const
{
    TiXmlElement* base = IfcXml::Find(element_, "IFCValueType");
    return IFCUserDataValueType(base ? base : element_);
}

// A facet read from this type, else (when absent) from the base of a
// derived type.
#define KV_INHERITED(expression, absent)                                                                               \
    for (TiXmlElement* type = element_; type;) {                                                                       \
        const auto value = (expression);                                                                               \
        if (value != (absent))                                                                                         \
            return value;                                                                                              \
        if (PrimitiveFromName(PrimitiveText(type)) >= 0)                                                               \
            break;                                                                                                     \
        type = IfcXml::Find(type, "IFCValueType");                                                                     \
    }                                                                                                                  \
    return absent;

int64_t IFCUserDataValueType::GetIntMinValue() const {
    KV_INHERITED(KVXMLUtils::GetAttributeLongValue(type, "Min", kNoIntMin), kNoIntMin)}

int64_t IFCUserDataValueType::GetIntMaxValue() const
{
    KV_INHERITED(KVXMLUtils::GetAttributeLongValue(type, "Max", kNoIntMax), kNoIntMax)
}

double IFCUserDataValueType::GetRealMinValue() const
{
    KV_INHERITED(KVXMLUtils::GetAttributeDoubleValue(type, "Min", kNoRealMin), kNoRealMin)
}

double IFCUserDataValueType::GetRealMaxValue() const
{
    KV_INHERITED(KVXMLUtils::GetAttributeDoubleValue(type, "Max", kNoRealMax), kNoRealMax)
}

int IFCUserDataValueType::GetMaxLength() const {
    KV_INHERITED(KVXMLUtils::GetAttributeIntValue(type, "MaxLength", kNoMaxLength), kNoMaxLength)}

std::wstring IFCUserDataValueType::GetValueUnitName() const {
    KV_INHERITED(IfcXml::ChildText(type, "ValueUnit"), std::wstring())}

std::wstring IFCUserDataValueType::GetValueUnitUnit() const
{
    KV_INHERITED(KVXMLUtils::Utf8ToWchar(
                     IfcXml::Find(type, "ValueUnit") ? IfcXml::Find(type, "ValueUnit")->Attribute("Unit") : nullptr),
                 std::wstring())
}

#undef KV_INHERITED

void IFCUserDataValueType::GetPossibleStringValues(std::vector<std::wstring>& out) const
{
    for (TiXmlElement* type = element_; type;) {
        bool found = false;
        TiXmlElement* allowed = IfcXml::Find(type, "AllowedValues");
        for (TiXmlElement* v = IfcXml::Find(allowed, "Value"); v; v = KVXMLUtils::NextSiblingElement(v, "Value")) {
            out.push_back(IfcXml::WideText(v));
            found = true;
        }
        if (found || PrimitiveFromName(PrimitiveText(type)) >= 0)
            return;
        type = IfcXml::Find(type, "IFCValueType");
    }
}

bool IFCUserDataValueType::SetType(const std::wstring& ifcType, const std::wstring& primitiveType)
{
    element_->SetAttribute("PrimitiveType", KVXMLUtils::WcharToUtf8(primitiveType).c_str());
    const std::string text = KVXMLUtils::WcharToUtf8(ifcType);
    if (element_->FirstChildElement())
        return IfcXml::SetText(IfcXml::FindOrCreate(element_, "Name"), text);
    return IfcXml::SetText(element_, text);
}

void IFCUserDataValueType::ToJSON(Json::Value& out) const
{
    out = Json::Value(Json::objectValue);
    out["primitive_type"_key] = PrimitiveText(element_);
    out["type"_key] = CUtils::WstringToStringUTF8(GetIFCType());
    out["display_name"_key] = CUtils::WstringToStringUTF8(GetDisplayName());
    if (TiXmlElement* base = IfcXml::Find(element_, "IFCValueType"))
        IFCUserDataValueType(base).ToJSON(out["base"_key]);
    const std::wstring definition = GetDefinition();
    if (!definition.empty())
        out["definition"_key] = CUtils::WstringToStringUTF8(definition);
    const std::wstring unitName = GetValueUnitName();
    if (!unitName.empty())
        out["unit_name"_key] = CUtils::WstringToStringUTF8(unitName);
    const std::wstring unit = GetValueUnitUnit();
    if (!unit.empty())
        out["unit"_key] = CUtils::WstringToStringUTF8(unit);
    std::vector<std::wstring> possible;
    GetPossibleStringValues(possible);
    if (!possible.empty()) {
        Json::Value& list = out["possible_values"_key] = Json::Value(Json::arrayValue);
        for (const std::wstring& v : possible)
            list.append(CUtils::WstringToStringUTF8(v));
    }
    switch (GetPrimitiveTypeAsEnum()) {
    case kIfcInteger:
        if (GetIntMinValue() != kNoIntMin)
            out["min_value"_key] = Json::Int64(GetIntMinValue());
        if (GetIntMaxValue() != kNoIntMax)
            out["max_value"_key] = Json::Int64(GetIntMaxValue());
        break;
    case kIfcReal:
        if (GetRealMinValue() != kNoRealMin)
            out["min_value"_key] = GetRealMinValue();
        if (GetRealMaxValue() != kNoRealMax)
            out["max_value"_key] = GetRealMaxValue();
        break;
    case kIfcString:
        if (GetMaxLength() != kNoMaxLength)
            out["max_length"_key] = GetMaxLength();
        break;
    default: break;
    }
}
