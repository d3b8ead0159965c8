#include "Ifc/IFCUserData.h"
#include "Ifc/IFCUserDataXml.h"

#include "Foundation/LocalizationManager.h"
#include "UserData/XmlNames.h"
#include "Utils/CUtils.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

TiXmlElement* HolderOf(TiXmlElement* element)
{
    if (element && std::strcmp(element->Value(), "EnumeratedValue") == 0)
        if (TiXmlElement* name = IfcXml::Find(element, "Name"))
            return name;
    return element;
}

} // namespace

IFCUserDataValue::IFCUserDataValue(TiXmlElement* element) : element_(element), holder_(HolderOf(element)) {}

IFCUserDataValueType IFCUserDataValue::GetDataType() const
{
    TiXmlNode* node = element_->Parent();
    while (node && !IfcXml::IsNamed(node, "IFCProperty"))
        node = node->Parent();
    if (!node)
        throw IFCUserDataException("Orphaned data value. (Not under IFCproperty element)");
    const int column = std::strcmp(element_->Value(), "DefinedValue") == 0 ? 1 : 0;
    return IFCUserDataProperty(node->ToElement()).GetValueType(column);
}

std::wstring IFCUserDataValue::GetValueAsString() const
{
    std::wstring name = IfcXml::ChildText(element_, "Name");
    if (!name.empty())
        return name;
    std::wstring text = IfcXml::WideText(holder_);
    if (!text.empty())
        return text;
    switch (GetDataType().GetPrimitiveTypeAsEnum()) {
    case kIfcBoolean:
    case kIfcLogical: return L"FALSE";
    case kIfcInteger:
    case kIfcReal: return L"0";
    default: return std::wstring();
    }
}

std::wstring IFCUserDataValue::GetValueDisplayString() const
{
    std::wstring display = IfcXml::ChildText(element_, "DisplayName");
    if (!display.empty())
        return display;
    switch (GetDataType().GetPrimitiveTypeAsEnum()) {
    case kIfcBoolean:
        return LocalizationManager::GetW(GetValueAsBool() ? LocalizedStringCode::STR_YES : LocalizedStringCode::STR_NO);
    case kIfcLogical: {
        const int logical = GetValueAsLogical();
        return LocalizationManager::GetW(logical == kIfcLogicalFalse  ? LocalizedStringCode::STR_NO
                                         : logical == kIfcLogicalTrue ? LocalizedStringCode::STR_YES
                                                                      : LocalizedStringCode::STR_UNDEFINED);
    }
    default: return GetValueAsString();
    }
}

int64_t IFCUserDataValue::GetValueAsInt() const { return CUtils::ToLongLong(IfcXml::TextOf(holder_), 10, 0); }

double IFCUserDataValue::GetValueAsReal() const { return CUtils::ToDouble(IfcXml::TextOf(holder_), true, 0.0); }

bool IFCUserDataValue::GetValueAsBool() const
{
    const std::wstring text = GetValueAsString();
    return text == L"1" || CUtils::StringsEqualsCaseInsensitive(text, L"true");
}

int IFCUserDataValue::GetValueAsLogical() const
{
    const char* text = IfcXml::TextOf(holder_);
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(text, &end, 10);
    if (end != text) {
        if (number < 0)
            return kIfcLogicalFalse;
        return number > 2 ? kIfcLogicalUnknown : static_cast<int>(number);
    }
    const std::wstring value = GetValueAsString();
    if (CUtils::StringsEqualsCaseInsensitive(value, L"true"))
        return kIfcLogicalTrue;
    if (CUtils::StringsEqualsCaseInsensitive(value, L"false"))
        return kIfcLogicalFalse;
    return kIfcLogicalUnknown;
}

std::wstring IFCUserDataValue::GetValueDefinition() const { return IfcXml::ChildText(element_, "Definition"); }

bool IFCUserDataValue::IsReferenced() const { return KVXMLUtils::GetAttributeBoolValue(element_, "Referenced", false); }

bool IFCUserDataValue::WriteText(const std::string& text)
{
    if (GetDataType().GetPrimitiveTypeAsEnum() == kIfcComplex)
        return false;
    return IfcXml::SetText(holder_, text);
}

bool IFCUserDataValue::SetValue(const std::wstring& value) { return WriteText(KVXMLUtils::WcharToUtf8(value)); }

bool IFCUserDataValue::SetValue(double value) { return WriteText(UserDataXml::FixedText17(value)); }

bool IFCUserDataValue::SetValue(int64_t value) { return WriteText(std::to_string(value)); }

bool IFCUserDataValue::SetBoolValue(bool value) { return WriteText(value ? "true" : "false"); }

bool IFCUserDataValue::SetLogicalValue(int value)
{
    return WriteText(value == kIfcLogicalTrue ? "true" : value == kIfcLogicalFalse ? "false" : "unknown");
}

bool IFCUserDataValue::SetReferenced(bool referenced)
{
    if (IsReferenced() == referenced)
        return false;
    element_->SetAttribute("Referenced", referenced ? "1" : "0");
    return true;
}

void IFCUserDataValue::ToJSON(Json::Value& out) const
{
    switch (GetDataType().GetPrimitiveTypeAsEnum()) {
    case kIfcInteger: out = Json::Int64(GetValueAsInt()); return;
    case kIfcReal: out = GetValueAsReal(); return;
    case kIfcBoolean: out = GetValueAsBool(); return;
    case kIfcLogical: {
        const int state = GetValueAsLogical();
        out = state == kIfcLogicalTrue ? "true" : state == kIfcLogicalFalse ? "false" : "unknown";
        return;
    }
    case kIfcString:
    case kIfcComplex:
        // Complex values have no components; their text stands for them.
        out = CUtils::WstringToStringUTF8(GetValueAsString());
        return;
    }
}
