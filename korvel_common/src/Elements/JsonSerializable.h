#pragma once

#include "Foundation/KorvelExport.h"

#include <json/value.h>

// The JSON interfaces of the record sections. ToJson adds the object's keys
// to out (an object); SetFromJson applies only the keys present in in.
class KORVEL_API IJsonSerializable
{
public:
    virtual ~IJsonSerializable() = default;
    virtual void ToJson(Json::Value& out) const = 0;
};

class KORVEL_API IJsonDeserializable
{
public:
    virtual ~IJsonDeserializable() = default;
    virtual void SetFromJson(const Json::Value& in) = 0;
};

class KORVEL_API IJsonDeSerializable : public IJsonSerializable, public IJsonDeserializable
{};
