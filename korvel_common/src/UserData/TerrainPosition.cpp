/*
 * Copies a terrain placement between four doubles and four child elements of the same names, with
 * missing or non-numeric elements read as 0.
 */
#include "UserData/TerrainPosition.h"

#include "Foundation/KVXMLUtils.h"
#include "UserData/XmlNames.h"

namespace {

// The order must match the fields arrays in FromXml and ToXml, which pair names with members by
// index; both loops run to 4.
const char* const kNames[] = {"OffsetX", "OffsetY", "OffsetZ", "RotationZ"};

} // namespace

void TerrainPosition::FromXml(const TiXmlElement* element)
{
    double* fields[] = {&offset_x, &offset_y, &offset_z, &rotation_z};
    for (int i = 0; i < 4; ++i)
        *fields[i] = KVXMLUtils::GetElementDoubleValue(KVXMLUtils::FirstChildElement(element, kNames[i]), 0.0);
}

void TerrainPosition::ToXml(TiXmlElement* element) const
{
    const double fields[] = {offset_x, offset_y, offset_z, rotation_z};
    for (int i = 0; i < 4; ++i) {
        TiXmlElement* e = KVXMLUtils::FindChildElementByName(element, kNames[i], 0, true);
        KVXMLUtils::SetElementText(e, UserDataXml::DoubleText(fields[i]).c_str(), false);
    }
}
