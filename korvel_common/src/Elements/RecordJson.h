#pragma once

// Small helpers the element records share when they write and read JSON.
#include "Elements/TStringId.h"
#include "Utils/JsonUtils.h"

#include <json/value.h>

namespace RecordJson {

template <int N>
inline void PutIfSet(Json::Value& out, const char* key, const TStringIdBase<N>& id)
{
    if (!id.IsEmpty())
        out[key] = id.c_str();
}

template <int N>
inline void Put(Json::Value& out, const char* key, const TStringIdBase<N>& id)
{
    out[key] = id.c_str();
}

inline double Double(const Json::Value& in, const char* key, double current)
{
    return JsonUtils::GetMemberDoubleValue(in, key, current);
}

inline bool Bool(const Json::Value& in, const char* key, bool current)
{
    return JsonUtils::GetMemberBoolValue(in, key, current);
}

// The member's value as text when present; numbers and booleans become
// their text, null the empty text.
inline bool Text(const Json::Value& in, const char* key, std::string& text)
{
    if (!in.isMember(key))
        return false;
    text = in[key].asString();
    return true;
}

} // namespace RecordJson
