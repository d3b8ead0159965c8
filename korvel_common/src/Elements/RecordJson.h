#pragma once

// Small helpers the element records share when they write and read JSON.
#include "Elements/TStringId.h"
#include "Utils/JsonUtils.h"

#include <json/value.h>

#include <cstddef>

namespace RecordJson {

// A member name for the records' JSON: "name"_key. The library keeps such a
// key by its pointer where a plain char* key is copied twice and freed once,
// per member of every answer; so it does with a Json::StaticString value, as
// the records write the names of their enumerations. Only literals are used
// so, and the values built with them live no longer than this library.
inline Json::StaticString operator""_key(const char* name, std::size_t) { return Json::StaticString(name); }

template <int N>
inline void PutIfSet(Json::Value& out, Json::StaticString key, const TStringIdBase<N>& id)
{
    if (!id.IsEmpty())
        out[key] = id.c_str();
}

template <int N>
inline void Put(Json::Value& out, Json::StaticString key, const TStringIdBase<N>& id)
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
