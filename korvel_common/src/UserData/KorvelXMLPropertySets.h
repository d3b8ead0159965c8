#pragma once

#include "Foundation/KorvelExport.h"

#include <json/value.h>
#include <tinyxml.h>

#include <string>

// A view over the Psets section: Pset elements keyed by their Guid, each
// holding property elements keyed by their Guid, values as texts. It owns
// no XML.
class KORVEL_API KorvelXMLPropertySets
{
public:
    explicit KorvelXMLPropertySets(TiXmlNode* psets);

    TiXmlElement* GetFirstPset() const;
    // Found by the attribute (an absent one compares as the empty text), or
    // appended with it.
    TiXmlElement* GetPsetByGuid(const char* guid);
    TiXmlElement* GetPsetByName(const char* name);
    TiXmlElement* GetPsetByName(const std::wstring& name);

    void Clear();
    // True when there is no Pset.
    bool IsEmpty() const;
    // Replaces the content by the one element of xml (its name does not
    // matter); parse errors leave what was read before them.
    void SetFromSerializedData(const char* xml);

    void ToJson(Json::Value& out) const;
    void SetFromJson(const Json::Value& in);

    TiXmlElement* GetNode() const { return psets_; }

private:
    TiXmlElement* FindOrAppend(const char* attribute, const char* value);

    TiXmlElement* psets_ = nullptr;
};
