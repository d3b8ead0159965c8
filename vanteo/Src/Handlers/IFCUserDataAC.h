#pragma once

#include "Ifc/IFCUserData.h"
#include "host/api/HostApi.h"

namespace vanteo {

// The host's IFC properties and attributes of an element, into IFC user data.
class IFCUserDataAC : public IFCUserData
{
public:
    // A second view of the same root; owns nothing.
    explicit IFCUserDataAC(const IFCUserData& data) : IFCUserData(data) {}

    void StoreProperty(const kvhost::IfcProperty& property);
    static bool FillProperty(IFCUserDataProperty& property, const kvhost::IfcProperty& host);
    static bool SetValueTypeFromHost(IFCUserDataValueType type, const kvhost::IfcPropertyValue& value);
    static bool SetValueFromHost(IFCUserDataValue value, const kvhost::IfcPropertyValue& host);
    static bool IsSelectedEnumerationValue(const kvhost::IfcProperty& property, size_t index);
    static bool SameHostValue(const kvhost::IfcPropertyValue& a, const kvhost::IfcPropertyValue& b);
    void AddAttribute(const std::u16string& name, const std::u16string& value, const std::u16string& type);
};

} // namespace vanteo
