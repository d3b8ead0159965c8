#pragma once

// The JSON answers both benchmark servers send: a small one and one of about
// 150 KB, built the same way in both programs.
#include <json/value.h>
#include <json/writer.h>

#include <string>

namespace benchpayload {

inline Json::Value Small()
{
    Json::Value value(Json::objectValue);
    value["status"] = "ok";
    value["id"] = 42;
    value["name"] = "wall 7";
    value["selected"] = true;
    return value;
}

inline Json::Value Large()
{
    Json::Value value(Json::arrayValue);
    for (int i = 0; i < 1500; ++i) {
        Json::Value element(Json::objectValue);
        element["guid"] = "3F2504E0-4F89-11D3-9A0C-" + std::to_string(100000000000 + i);
        element["type"] = "wall";
        element["height"] = 2.75 + i * 0.001;
        element["layer"] = i % 17;
        value.append(element);
    }
    return value;
}

inline std::string Compact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

} // namespace benchpayload
