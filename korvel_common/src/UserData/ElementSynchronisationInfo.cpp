/*
 * Moves an element's synchronisation settings between three forms: the fields of the struct, child
 * elements of an XML section, and JSON. Reading XML sets every field but target, which must be
 * known first because it decides enabled; JSON changes just the fields whose keys are present. A
 * JSON update is therefore FromXml, SetFromJson, ToXml in that order. The small helpers at the top
 * fix how flags, numbers and texts are stored, so that reader and writer stay in step.
 */
#include "UserData/ElementSynchronisationInfo.h"

#include "Foundation/KVXMLUtils.h"
#include "UserData/XmlNames.h"
#include "Utils/CUtils.h"

#include <cstring>
#include <string>

namespace {

const TiXmlElement* Child(const TiXmlElement* element, const char* name)
{
    return KVXMLUtils::FirstChildElement(element, name);
}

bool Flag(const TiXmlElement* element, const char* name)
{
    // Any nonzero integer counts as true, although SetFlag writes only 1.
    return KVXMLUtils::GetElementIntValue(Child(element, name), 0) != 0;
}

double Real(const TiXmlElement* element, const char* name)
{
    return KVXMLUtils::GetElementDoubleValue(Child(element, name), 0.0);
}

std::string Text(const TiXmlElement* element, const char* name)
{
    return KVXMLUtils::GetElementTextValue(Child(element, name), std::string());
}

TiXmlElement* Slot(TiXmlElement* element, const char* name)
{
    // The final true creates the child when it is missing, so this belongs to the writing side;
    // the readers go through Child, which leaves the section unchanged.
    return KVXMLUtils::FindChildElementByName(element, name, 0, true);
}

void SetText(TiXmlElement* element, const char* name, const char* text)
{
    UserDataXml::SetText(Slot(element, name), text, false);
}

void SetFlag(TiXmlElement* element, const char* name, bool value) { SetText(element, name, value ? "1" : "0"); }

void SetReal(TiXmlElement* element, const char* name, double value)
{
    SetText(element, name, UserDataXml::DoubleText(value).c_str());
}

} // namespace

ElementSynchronisationInfo::ElementSynchronisationInfo(const TiXmlElement* element, const char* targetId)
{
    // FromXml compares the stored Target with this field, so it has to be set before the call.
    target.Set(targetId);
    FromXml(element);
}

void ElementSynchronisationInfo::FromXml(const TiXmlElement* element)
{
    const std::string stored = Text(element, "Target");
    // The stored id is only compared, never copied to target. With target "B", a missing Target or
    // "B" gives true, and "A" gives false while the other fields are still read.
    enabled = stored.empty() || stored == target.c_str();
    parent.Set(Text(element, "Parent").c_str());
    sync_heading = Flag(element, "SyncHeading");
    sync_inclination = Flag(element, "SyncInclination");
    sync_floor = Flag(element, "SyncFloor");
    sync_parent_mirror = Flag(element, "SyncParentMirror");
    sync_existence = Flag(element, "SyncExistence");
    sync_length = Flag(element, "SyncLength");
    sync_height = Flag(element, "SyncHeight");
    const std::string position = Text(element, "SyncPosition");
    // The match is exact and case-sensitive; "no", an absent child and unknown text become
    // kSyncNone.
    sync_position = position == "cartesian" ? kSyncCartesian : position == "plane" ? kSyncPlane : kSyncNone;
    // XML holds the reference as a number, and the default 0 equals kReferenceInterior.
    position_reference = KVXMLUtils::GetElementIntValue(Child(element, "PositionReference"), 0);
    heading_offset = Real(element, "HeadingOffset");
    inclination_offset = Real(element, "InclinationOffset");
    flipped_mirror = Flag(element, "FlippedMirror");
    const TiXmlElement* offset = Child(element, "PositionOffset");
    position_offset.x = KVXMLUtils::GetAttributeDoubleValue(offset, "x", 0.0);
    position_offset.y = KVXMLUtils::GetAttributeDoubleValue(offset, "y", 0.0);
    position_offset.z = KVXMLUtils::GetAttributeDoubleValue(offset, "z", 0.0);
    position_origin = Real(element, "PositionOrigin");
    position_origin_z = Real(element, "PositionOriginZ");
    preserve_type = Flag(element, "PreserveType");
    preserved_type.Set(Text(element, "PreservedType").c_str());
    sync_length_param.Set(Text(element, "SyncLengthParam").c_str());
    sync_height_param.Set(Text(element, "SyncHeightParam").c_str());
    sync_top_texture = Flag(element, "SyncTopTexture");
}

void ElementSynchronisationInfo::ToXml(TiXmlElement* element) const
{
    if (!element)
        return;
    // enabled is not stored; the next read works it out from Target. Without a target the child is
    // removed, so that read accepts the record for whichever element asks.
    if (!target.IsEmpty())
        SetText(element, "Target", target.c_str());
    else
        KVXMLUtils::RemoveChildElementsByName(element, "Target");
    SetText(element, "Parent", parent.c_str());
    SetFlag(element, "SyncHeading", sync_heading);
    SetFlag(element, "SyncInclination", sync_inclination);
    SetFlag(element, "SyncFloor", sync_floor);
    SetFlag(element, "SyncParentMirror", sync_parent_mirror);
    SetFlag(element, "SyncExistence", sync_existence);
    SetFlag(element, "SyncLength", sync_length);
    SetFlag(element, "SyncHeight", sync_height);
    SetText(element, "PositionReference", CUtils::FromInt(position_reference).c_str());
    // kSyncNone and any value outside the enum are written as "no".
    SetText(element, "SyncPosition",
            sync_position == kSyncCartesian ? "cartesian"
            : sync_position == kSyncPlane   ? "plane"
                                            : "no");
    SetReal(element, "HeadingOffset", heading_offset);
    SetReal(element, "InclinationOffset", inclination_offset);
    SetReal(element, "PositionOrigin", position_origin);
    SetReal(element, "PositionOriginZ", position_origin_z);
    SetFlag(element, "FlippedMirror", flipped_mirror);
    SetFlag(element, "PreserveType", preserve_type);
    SetText(element, "PreservedType", preserved_type.c_str());
    // "%g" as the XML library writes double attributes, but always with a
    // decimal point whatever the process locale.
    TiXmlElement* offset = Slot(element, "PositionOffset");
    // The offset is one child with three attributes, unlike the other fields, which are the text
    // of a child of their own.
    offset->SetAttribute("x", CUtils::FromDouble(position_offset.x).c_str());
    offset->SetAttribute("y", CUtils::FromDouble(position_offset.y).c_str());
    offset->SetAttribute("z", CUtils::FromDouble(position_offset.z).c_str());
    SetText(element, "SyncLengthParam", sync_length_param.c_str());
    SetText(element, "SyncHeightParam", sync_height_param.c_str());
    SetFlag(element, "SyncTopTexture", sync_top_texture);
}

// Each member is handled by one of the special cases or looked up in the three tables; a key found
// nowhere, such as "target" or "enabled", is ignored. Values are assigned as they are met, so an
// exception from a wrongly typed value leaves the earlier ones applied.
// KorvelUserData::SetFromJson calls ToXml only afterwards, so the XML children then keep their old
// values.
void ElementSynchronisationInfo::SetFromJson(const Json::Value& in)
{
    struct FlagKey
    {
        const char* key;
        // A pointer to member, applied to this further down, so one static table serves all
        // instances and a new flag needs just one more row.
        bool ElementSynchronisationInfo::*field;
    };
    static const FlagKey kFlags[] = {
        {"sync_heading", &ElementSynchronisationInfo::sync_heading},
        {"sync_inclination", &ElementSynchronisationInfo::sync_inclination},
        {"sync_floor", &ElementSynchronisationInfo::sync_floor},
        {"sync_parent_mirror", &ElementSynchronisationInfo::sync_parent_mirror},
        {"sync_existence", &ElementSynchronisationInfo::sync_existence},
        {"sync_length", &ElementSynchronisationInfo::sync_length},
        {"sync_height", &ElementSynchronisationInfo::sync_height},
        {"flipped_mirror", &ElementSynchronisationInfo::flipped_mirror},
        {"preserve_type", &ElementSynchronisationInfo::preserve_type},
        {"sync_top_texture", &ElementSynchronisationInfo::sync_top_texture},
    };
    struct RealKey
    {
        const char* key;
        double ElementSynchronisationInfo::*field;
    };
    static const RealKey kReals[] = {
        {"heading_offset", &ElementSynchronisationInfo::heading_offset},
        {"inclination_offset", &ElementSynchronisationInfo::inclination_offset},
        {"position_origin", &ElementSynchronisationInfo::position_origin},
        {"position_origin_z", &ElementSynchronisationInfo::position_origin_z},
    };
    struct TextKey
    {
        const char* key;
        TLongStringId ElementSynchronisationInfo::*field;
    };
    static const TextKey kTexts[] = {
        {"preserved_type", &ElementSynchronisationInfo::preserved_type},
        {"sync_length_param", &ElementSynchronisationInfo::sync_length_param},
        {"sync_height_param", &ElementSynchronisationInfo::sync_height_param},
    };

    for (const std::string& key : in.getMemberNames()) {
        const Json::Value& v = in[key];
        if (key == "parent") {
            parent.Set(v.asString().c_str());
            continue;
        }
        if (key == "sync_position") {
            const std::string text = v.asString();
            sync_position = text == "cartesian" ? kSyncCartesian : text == "plane" ? kSyncPlane : kSyncNone;
            continue;
        }
        if (key == "position_offset") {
            // Axes are applied one by one: {"z": 2} changes z and leaves x and y alone.
            if (v.isMember("x"))
                position_offset.x = v["x"].asDouble();
            if (v.isMember("y"))
                position_offset.y = v["y"].asDouble();
            if (v.isMember("z"))
                position_offset.z = v["z"].asDouble();
            continue;
        }
        if (key == "position_reference") {
            // An integer is taken as it is, so 25 stays 25; a name is mapped, "center" giving 50.
            // Other text gives -9999.
            if (v.isInt()) {
                position_reference = v.asInt();
            } else {
                const std::string text = v.asString();
                position_reference = text == "exterior"   ? kReferenceExterior
                                     : text == "interior" ? kReferenceInterior
                                     : text == "center"   ? kReferenceCenter
                                                          : kReferenceUnknown;
            }
            continue;
        }
        // asInt accepts booleans and numbers; a fraction is cut off first, so 0.5 gives false. A
        // string, even "1", is an error of the JSON library.
        for (const FlagKey& f : kFlags)
            if (key == f.key)
                this->*f.field = v.asInt() != 0;
        for (const RealKey& r : kReals)
            if (key == r.key)
                this->*r.field = v.asDouble();
        for (const TextKey& t : kTexts)
            if (key == t.key)
                (this->*t.field).Set(v.asString().c_str());
    }
}

bool ElementSynchronisationInfo::IsEnabled() const
{
    // Nonzero offsets or filled parameter names do not count either.
    return enabled && (sync_heading || sync_position != kSyncNone || sync_floor || sync_inclination || sync_existence ||
                       sync_length || sync_height || preserve_type || sync_top_texture);
}
