#pragma once

#include "host/api/CompanionApi.h"
#include "host/api/HostApi.h"

#include <cstdint>
#include <string>
#include <vector>

class IFCUserDataProperty;
class IFCUserDataValue;
class KorvelUserData;

namespace ostrel {

using IfcRecord = kvhost::IfcProperty;
using IfcValue = kvhost::IfcPropertyValue;

// Brings the element's IFC properties in line with its composite's. The
// mode is the series' (see the event handler) and may change here.
int32_t SyncElementIFCProperties(int32_t& mode, const kvhost::Guid& guid, bool newElement, bool mayAsk);

void BuildCompositeProperties(KorvelUserData& composite, std::vector<IfcRecord>& out);
void ConvertIFCProperty(const IFCUserDataProperty& property, IfcRecord& record);
void ConvertIFCValue(const IFCUserDataValue& value, IfcValue& out);
bool IFCPropertiesEqual(const IfcRecord& a, const IfcRecord& b);
bool IFCValuesEqual(const IfcValue& a, const IfcValue& b);
bool HasEqualIFCProperty(const IfcRecord& q, const std::vector<IfcRecord>& list);
// The set name, "::" and the property name as an XML element name, in UTF-8.
std::string PropertyKey(const IfcRecord& record);

int32_t ReadCompositeUserData(KorvelUserData& data, int32_t compositeIndex);
int32_t WriteElementUserData(const kvhost::Guid& guid, const KorvelUserData& data);

// The two questions; each answers the pressed button's value (0 or 1), -1
// when closed without one. The per-property one sets bit 31 for "remember".
int32_t AskKeepSynced();
int32_t AskDeriveOrDesync();

} // namespace ostrel
