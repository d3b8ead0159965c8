#include "IFCUserDataAC.h"

#include <cmath>

namespace vanteo {
namespace {

std::wstring W(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

} // namespace

bool IFCUserDataAC::SetValueTypeFromHost(IFCUserDataValueType type, const kvhost::IfcPropertyValue& value)
{
    static const wchar_t* const primitives[] = {L"integer", L"real", L"boolean", L"logical"};
    const std::wstring primitive =
        value.primitive >= 0 && value.primitive <= 3 ? primitives[value.primitive] : L"string";
    return type.SetType(W(value.valueType), primitive);
}

bool IFCUserDataAC::SetValueFromHost(IFCUserDataValue value, const kvhost::IfcPropertyValue& host)
{
    switch (host.primitive) {
    case 0: return value.SetValue(static_cast<int64_t>(host.integer));
    case 1: return value.SetValue(host.real);
    case 2: return value.SetBoolValue(host.boolean);
    case 3: return value.SetLogicalValue(static_cast<int>(host.integer));
    default: return value.SetValue(W(host.text));
    }
}

bool IFCUserDataAC::SameHostValue(const kvhost::IfcPropertyValue& a, const kvhost::IfcPropertyValue& b)
{
    if (a.valueType != b.valueType || a.primitive != b.primitive)
        return false;
    switch (a.primitive) {
    case 0:
    case 3: return a.integer == b.integer;
    case 1: return a.real == b.real; // a NaN never equals
    case 2: return a.boolean == b.boolean;
    case 4: return a.text == b.text;
    default: return true;
    }
}

bool IFCUserDataAC::IsSelectedEnumerationValue(const kvhost::IfcProperty& property, size_t index)
{
    if (index >= property.possible.size())
        return false;
    for (const kvhost::IfcPropertyValue& s : property.selected)
        if (SameHostValue(property.possible[index], s))
            return true;
    return false;
}

bool IFCUserDataAC::FillProperty(IFCUserDataProperty& property, const kvhost::IfcProperty& host)
{
    bool changed = false;
    if (property.GetPropertyDescription().empty())
        changed |= property.SetPropertyDefinition(W(host.description));
    if (property.GetPropertyType().empty())
        changed |= property.SetPropertyType(static_cast<IFCPropertyType>(host.kind));
    changed |= property.RemoveValues();
    switch (host.kind) {
    case kIfcSingleValue:
        changed |= SetValueTypeFromHost(property.GetValueType(0), host.nominal);
        changed |= SetValueFromHost(property.GetValue(0, 0), host.nominal);
        break;
    case kIfcBoundedValue:
        changed |= SetValueTypeFromHost(property.GetValueType(0), host.lower);
        changed |= SetValueFromHost(property.GetValue(0, 0), host.lower);
        changed |= SetValueFromHost(property.GetValue(1, 0), host.upper);
        break;
    case kIfcListValue:
        if (host.list.empty())
            throw IFCUserDataException("Illegal empty list value");
        changed |= SetValueTypeFromHost(property.GetValueType(0), host.list[0]);
        for (size_t i = 0; i < host.list.size(); ++i) {
            property.AddValue();
            changed = true;
            SetValueFromHost(property.GetValue(static_cast<int>(i), 0), host.list[i]);
        }
        break;
    case kIfcEnumeratedValue:
        if (host.possible.empty())
            throw IFCUserDataException("Illegal empty enumeration value");
        changed |= SetValueTypeFromHost(property.GetValueType(0), host.possible[0]);
        for (size_t i = 0; i < host.possible.size(); ++i) {
            property.AddValue();
            changed = true;
            IFCUserDataValue v = property.GetValue(static_cast<int>(i), 0);
            SetValueFromHost(v, host.possible[i]);
            if (IsSelectedEnumerationValue(host, i))
                v.SetReferenced(true);
        }
        break;
    case kIfcTableValue: {
        if (host.defining.empty())
            throw IFCUserDataException("Illegal empty table value");
        changed |= SetValueTypeFromHost(property.GetValueType(0), host.defining[0]);
        if (!host.defined.empty())
            changed |= SetValueTypeFromHost(property.GetValueType(1), host.defined[0]);
        // Rows beyond the shorter list have no partner; they are left out.
        const size_t rows = std::min(host.defining.size(), host.defined.size());
        for (size_t i = 0; i < rows; ++i) {
            property.AddValue();
            changed = true;
            SetValueFromHost(property.GetValue(static_cast<int>(i), 0), host.defining[i]);
            SetValueFromHost(property.GetValue(static_cast<int>(i), 1), host.defined[i]);
        }
        break;
    }
    default: break;
    }
    return changed;
}

void IFCUserDataAC::StoreProperty(const kvhost::IfcProperty& property)
{
    IFCUserData data(GetRoot());
    IFCUserDataPropertySet set = data.GetPropertySet(W(property.set));
    IFCUserDataProperty p = set.GetProperty(W(property.name));
    FillProperty(p, property);
}

void IFCUserDataAC::AddAttribute(const std::u16string& name, const std::u16string& value, const std::u16string& type)
{
    IFCUserData::AddAttribute(W(name), W(value), W(type));
}

} // namespace vanteo
