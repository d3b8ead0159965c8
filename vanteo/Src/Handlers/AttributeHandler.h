#pragma once

#include "Addon/AttributeHandlerBase.h"
#include "host/api/HostApi.h"

#include <json/value.h>

#include <map>
#include <string>

namespace vanteo {

using FlagMap = std::map<int32_t, std::string>;

// The attribute routes against the host project: host attributes by kind
// and the resources beside them (pens, fonts, dimension preferences,
// textures, stories, library parts).
class AttributeHandler : public AttributeHandlerBase
{
public:
    static constexpr int32_t kSkip = -974516;

    AttributeHandler();

    int GetAttribute(TAttributeType type, const std::string& id, int32_t flags, Json::Value& out) override;
    int HandleSetAttribute(TAttributeType type, std::string& id, const Json::Value& attribute) override;
    int ListAttributes(TAttributeType type, int32_t flags, Json::Value& out) override;
    void GetSupportedAttributeTypes(std::set<TAttributeType>& types) override;
    int GetAttributeUserData(TAttributeType type, const std::string& id, KorvelUserData& data) override;
    int SetAttributeUserData(TAttributeType type, const std::string& id, KorvelUserData& data) override;

    int32_t ReadAttribute(int16_t index, TAttributeType type, Json::Value& out, bool definitions, bool details,
                          bool userData, int filter);
    int32_t UpdateAttribute(int32_t hostKind, int16_t& index, const Json::Value& body);

    // Attribute JSON by kind
    static void WriteFlags(int32_t flags, const FlagMap& map, Json::Value& out);
    int32_t ReadHeader(int16_t index, int32_t hostKind, Json::Value& out, const FlagMap* map,
                       const std::string& fallback);
    void WriteHeader(const kvhost::Attribute& a, Json::Value& out, const FlagMap* map, const std::string& fallback);
    int32_t WriteDetails(int16_t index, int32_t hostKind, Json::Value& item, bool definitions);
    int32_t WriteLayer(int16_t index, Json::Value& item, const Json::Value* combinationEntry);
    static void WritePenDefinition(const kvhost::Pen& pen, Json::Value& out);
    int32_t WriteProfile(int16_t index, Json::Value& item, bool definitions);
    // Host versions 21 to 25 only.
    int32_t WriteCity(int16_t index, Json::Value& item);

    // Resources
    int32_t WritePen(int32_t index, Json::Value& out, bool headerOnly);
    int32_t WriteFont(int32_t index, Json::Value& out, bool headerOnly);
    int32_t WriteDimensionPreference(int32_t index, Json::Value& out, bool headerOnly);
    int32_t ListTextures(Json::Value& out, bool onlyPresent, bool onlyMissing);
    int32_t ListStories(Json::Value& out);
    int32_t ListObjects(Json::Value& out, bool details, bool array);
    int32_t WriteObject(int32_t index, Json::Value& out, bool details);

    FlagMap layerFlags, lineFlags, fillFlags, textureFlags, dimensionFlags;
};

// The host attribute kind of an attribute type; 0 for the resources.
int32_t AttributeTypeToAPIType(TAttributeType type);
// Cities are host attributes of host versions 21 to 25 only.
bool HostHasCities();
// The low 16 bits of the decimal text as a signed number (0 for no number).
int16_t IndexFromText(const std::string& text);

} // namespace vanteo
