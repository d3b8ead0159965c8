// The attribute routes: kinds, reads, lists, user data and updates.
#include "AttributeHandler.h"

#include "ACUtils.h"
#include "Addon.h"
#include "Companion.h"
#include "Foundation/KVException.h"
#include "UserData/KorvelUserData.h"
#include "Utils/CUtils.h"
#include "Utils/JsonUtils.h"
#include "host/api/Cities.h"

#include <cstdlib>

namespace vanteo {

int32_t AttributeTypeToAPIType(TAttributeType type)
{
    switch (type) {
    case kAttributeLayer: return kvhost::AttributeKind_Layer;
    case kAttributeLine: return kvhost::AttributeKind_Linetype;
    case kAttributeFill: return kvhost::AttributeKind_Fill;
    case kAttributeSandwich: return kvhost::AttributeKind_Composite;
    case kAttributeSurfaceMaterial: return kvhost::AttributeKind_Material;
    case kAttributeLayerCombination: return kvhost::AttributeKind_LayerCombination;
    case kAttributeZoneCategory: return kvhost::AttributeKind_ZoneCategory;
    case kAttributeProfile: return kvhost::AttributeKind_Profile;
    case kAttributePenTable: return kvhost::AttributeKind_PenTable;
    case kAttributeBuildingMaterial: return kvhost::AttributeKind_BuildingMaterial;
    case kAttributeCity: return HostHasCities() ? kvhost::AttributeKind_City : 0;
    default: return 0;
    }
}

bool HostHasCities()
{
    const int32_t version = RunningHostVersion();
    return version >= 21 && version <= 25;
}

int16_t IndexFromText(const std::string& text)
{
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFF));
}

AttributeHandler::AttributeHandler()
{
    layerFlags = {{1, "is_hidden"}, {2, "is_locked"}, {4, "is_not_mine"}, {16, "is_force_to_wire"}, {32, "is_xref"}};
    lineFlags = {{1, "is_fix_scale"}, {2, "is_scale_with_plan"}};
    fillFlags = {{1, "is_scale_with_plan"}, {2, "is_for_wall"},      {4, "is_for_poly"},
                 {8, "is_for_cover"},       {1024, "is_x_mirrored"}, {2048, "is_y_mirrored"}};
    textureFlags = {{1, "has_alpha_channel"},       {2, "is_fit_rectangle_middle"}, {4, "is_fit_rectangle_central"},
                    {8, "is_transparency_pattern"}, {16, "is_bump_mapping"},        {32, "is_diffuse_pattern"},
                    {64, "is_specular_pattern"},    {128, "is_amibient_pattern"},   {256, "is_surface_pattern"},
                    {512, "is_random_shift"},       {1024, "is_x_mirrored"},        {2048, "is_y_mirrored"},
                    {4096, "is_linked_to_material"}};
    dimensionFlags = {{4096, "is_client_created"}, {8192, "is_from_gdl"}};
}

void AttributeHandler::GetSupportedAttributeTypes(std::set<TAttributeType>& types)
{
    for (int t = 1; t <= 17; ++t)
        if (t != kAttributeCity || HostHasCities())
            types.insert(static_cast<TAttributeType>(t));
}

int AttributeHandler::GetAttribute(TAttributeType type, const std::string& id, int32_t flags, Json::Value& out)
{
    if (type == kAttributeObject) {
        int32_t index = static_cast<int32_t>(static_cast<uint32_t>(std::strtoll(id.c_str(), nullptr, 10)));
        if (index <= 0) {
            const int32_t err = kvhost::SearchLibraryPart(id.substr(0, 127), index);
            if (err != 0) {
                out["error"] = err;
                out["error_message"] = "requested object can't be found";
                return err;
            }
        }
        return WriteObject(index, out, (flags & kDetails) != 0);
    }
    return ReadAttribute(IndexFromText(id), type, out, (flags & kContents) != 0, (flags & kDetails) != 0,
                         (flags & kUserData) != 0, 0);
}

int32_t AttributeHandler::ReadAttribute(int16_t index, TAttributeType type, Json::Value& out, bool definitions,
                                        bool details, bool userData, int filter)
{
    const int32_t hostKind = AttributeTypeToAPIType(type);
    int32_t err = 0;
    if ((filter != 0 || userData) && hostKind != 0) {
        KorvelUserData data;
        err = ReadAttributeUserData(hostKind, index, data);
        if (err != 0 && filter > 0)
            return kSkip;
        if (err == kvhost::APIERR_NOUSERDATA || err == kvhost::APIERR_BADINDEX)
            err = 0;
        else if (err == 0 && filter < 0)
            return kSkip;
        if (err == 0) {
            UserDataToJson(data, out["user_data"]);
            if (out["user_data"].isNull())
                out.removeMember("user_data");
        }
    }
    if (err == 0) {
        if (hostKind != 0 && !details) {
            Json::Value& target = userData ? out["header"] : out;
            err = ReadHeader(index, hostKind, target, nullptr,
                             hostKind == kvhost::AttributeKind_PenTable ? "Custom pens" : "");
            if (err != 0)
                return err;
        } else if (hostKind != 0) {
            err = WriteDetails(index, hostKind, out, definitions);
        } else {
            Json::Value& target = !details && userData ? out["header"] : out;
            switch (type) {
            case kAttributeFont: err = WriteFont(index, target, !details); break;
            case kAttributePen: err = WritePen(index, out, !details); break;
            case kAttributeDimensionPreference: err = WriteDimensionPreference(index, target, !details); break;
            default: break;
            }
        }
    }
    if (err != 0) {
        out["error"] = err;
        out["error_message"] = "Failed to gather all attributes";
    }
    return err;
}

int AttributeHandler::ListAttributes(TAttributeType type, int32_t flags, Json::Value& out)
{
    if (type == kAttributeTexture)
        return ListTextures(out, (flags & kPresentPicture) != 0, (flags & kMissingPicture) != 0);
    if (type == kAttributeObject)
        return ListObjects(out, (flags & kDetails) != 0, (flags & kArray) != 0);
    if (type == kAttributeStory)
        return ListStories(out);
    const bool array = (flags & kArray) != 0;
    Json::Value& list = out["attributes"];
    list = Json::Value(array ? Json::arrayValue : Json::objectValue);
    const int filter = (flags & kFilterUserData) ? 1 : (flags & kUnfilteredUserData) ? -1 : 0;
    const bool definitions = (flags & kContents) != 0, details = (flags & kDetails) != 0,
               userData = (flags & kUserData) != 0;
    auto add = [&](int32_t index, bool skipBadIndex) {
        Json::Value item(Json::objectValue);
        const int32_t rc =
            ReadAttribute(static_cast<int16_t>(index), type, item, definitions, details, userData, filter);
        if (rc == kSkip || rc == kvhost::APIERR_DELETED || (skipBadIndex && rc == kvhost::APIERR_BADINDEX))
            return;
        if (array)
            list.append(item);
        else
            list[std::to_string(index)] = item;
    };
    const int32_t hostKind = AttributeTypeToAPIType(type);
    int32_t err = 0;
    if (hostKind != 0) {
        std::vector<int32_t> indices;
        err = kvhost::GetAttributeIndices(hostKind, indices);
        if (err == 0) {
            for (int32_t i : indices)
                add(i, true);
            return 0;
        }
    } else {
        int32_t count = 0;
        switch (type) {
        case kAttributePen: err = kvhost::GetPenCount(count); break;
        case kAttributeFont: err = kvhost::GetFontCount(count); break;
        case kAttributeDimensionPreference: err = kvhost::GetDimensionPreferenceCount(count); break;
        default: err = -1; break;
        }
        if (err == 0) {
            for (int32_t i = 1; i <= count; ++i)
                add(i, true);
            return 0;
        }
    }
    out["error"] = err;
    out["error_message"] = "Failed to get attributes count";
    return err;
}

int AttributeHandler::GetAttributeUserData(TAttributeType type, const std::string& id, KorvelUserData& data)
{
    if (type == kAttributeTexture || type == kAttributeStory || type == kAttributeObject)
        return -1;
    const int32_t err = ReadAttributeUserData(AttributeTypeToAPIType(type), IndexFromText(id), data);
    return err == kvhost::APIERR_NOUSERDATA || err == kvhost::APIERR_BADINDEX ? 0 : err;
}

int AttributeHandler::SetAttributeUserData(TAttributeType type, const std::string& id, KorvelUserData& data)
{
    if (type == kAttributeTexture || type == kAttributeStory || type == kAttributeObject)
        return -1;
    return WriteAttributeUserData(AttributeTypeToAPIType(type), IndexFromText(id), data);
}

int AttributeHandler::HandleSetAttribute(TAttributeType type, std::string& id, const Json::Value& body)
{
    const int32_t hostKind = AttributeTypeToAPIType(type);
    if (hostKind == 0)
        return -15;
    int16_t index = 0;
    if (!id.empty()) {
        // An id must name an index the host can hold; no wrap to its low 16 bits.
        char* end = nullptr;
        const long long v = std::strtoll(id.c_str(), &end, 10);
        if (end == id.c_str() || *end != '\0' || v < 1 || v > 32767)
            return kvhost::APIERR_BADINDEX;
        index = static_cast<int16_t>(v);
    }
    int32_t result = 0;
    const bool created = id.empty();
    RunUndoableSession(
        L"Update attribute",
        [&]() -> int32_t {
            result = UpdateAttribute(hostKind, index, body);
            if (created)
                id = std::to_string(index);
            return 0;
        },
        "AttributeHandler::HandleSetAttribute");
    return result;
}

int32_t AttributeHandler::UpdateAttribute(int32_t hostKind, int16_t& index, const Json::Value& body)
{
    if (!body.isObject())
        return -2;
    const bool changes = body.isMember("header") || body.isMember("details");
    // Without an index and without anything to create there is nothing to write to.
    if (index == 0 && !changes)
        return -2;
    KorvelUserData data;
    bool hadUserData = false;
    if (index != 0) {
        const int32_t err = ReadAttributeUserData(hostKind, index, data);
        if (err == 0)
            hadUserData = true;
        else if (err != kvhost::APIERR_BADINDEX && err != kvhost::APIERR_NOUSERDATA && err < 0)
            return err;
    }
    if (body.isMember("user_data"))
        data.SetFromJson(body["user_data"]);
    if (changes) {
        kvhost::Attribute a;
        a.header.kind = hostKind;
        a.header.index = index;
        if (index != 0) {
            if (int32_t err = kvhost::GetAttribute(hostKind, index, a))
                return err;
        }
        const Json::Value& header = body["header"];
        if (header.isObject()) {
            if (header["name"].isString())
                a.header.name = kvhost::ToHostString(CutUtf8(header["name"].asString(), 255));
            if (header["flags"].isNumeric())
                a.header.flags = static_cast<int16_t>(static_cast<uint16_t>(header["flags"].asInt64() & 0xFFFF));
        }
        const Json::Value& details = body["details"];
        if (body.isMember("details")) {
            if (hostKind == kvhost::AttributeKind_Layer) {
                if (details["connectionClass"].isNumeric())
                    a.fields["connection_class"] = details["connectionClass"].asInt();
                for (const auto& [bit, key] : layerFlags)
                    if (details[key].isBool())
                        a.header.flags = details[key].asBool() ? (a.header.flags | bit) : (a.header.flags & ~bit);
            } else if (hostKind == kvhost::AttributeKind_BuildingMaterial) {
                Json::Value& f = a.fields;
                if (details.isMember("connection_priority"))
                    f["connection_priority"] = JsonUtils::GetMemberIntValue(details, "connection_priority", 0);
                if (details.isMember("participate_in_collision"))
                    f["no_collision"] = !JsonUtils::GetMemberBoolValue(details, "participate_in_collision", false);
                if (details.isMember("show_uncut_lines"))
                    f["show_uncut_lines"] = JsonUtils::GetMemberBoolValue(details, "show_uncut_lines", false);
                for (const char* key : {"manufacturer", "description"})
                    if (details[key].isString())
                        f[key] = details[key].asString();
                const Json::Value& p = details["physical_properties"];
                const std::pair<const char*, const char*> props[] = {{"density", "density"},
                                                                     {"embodied_carbon", "embodied_carbon"},
                                                                     {"embodied_energy", "embodied_energy"},
                                                                     {"heat_capacity", "heat_capacity"},
                                                                     {"thermal_conductivity", "conductivity"}};
                for (const auto& [in, field] : props)
                    if (p.isObject() && p.isMember(in))
                        f[field] = JsonUtils::GetMemberDoubleValue(p, in, 0);
            } else {
                return -2;
            }
        }
        int32_t err = 0;
        if (index != 0) {
            err = kvhost::ModifyAttribute(a);
        } else {
            err = kvhost::CreateAttribute(a);
            if (err == 0)
                index = static_cast<int16_t>(a.header.index);
        }
        if (err != 0)
            return err;
    }
    if (hadUserData || !data.IsDefault())
        return WriteAttributeUserData(hostKind, index, data);
    return 0;
}

} // namespace vanteo
