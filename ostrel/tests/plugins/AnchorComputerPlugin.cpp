// A stand-in for the anchorage plug-in: answers the faces it was sent under
// "geometry" with their "anchor_def", or an "error" when the request asks
// for one; a request naming "dump" is first written to that file. A request
// with "reply" gets that value as the answer, one with "reply_text" that text.
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#define KV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::string g_reply;
}

KV_PLUGIN_EXPORT void PluginVersion(int* major, int* minor, int* build)
{
    *major = 1;
    *minor = 0;
    *build = 0;
}

KV_PLUGIN_EXPORT int32_t ExecutePlugin(const char* request, char* buffer, uint64_t size)
{
    if (request) {
        Json::Value in;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        const size_t length = std::strlen(request);
        reader->parse(request, request + length, &in, &errors);
        if (in.isObject() && in["dump"].isString())
            std::ofstream(in["dump"].asString()) << request;
        Json::Value out(Json::objectValue);
        if (in.isObject() && in["reply_text"].isString()) {
            g_reply = in["reply_text"].asString();
            return static_cast<int32_t>(g_reply.size());
        }
        if (in.isObject() && in.isMember("reply")) {
            out = in["reply"];
        } else if (in.isObject() && in.isMember("error")) {
            out["error"] = "asked to fail";
        } else {
            out["geometry"] = Json::Value(Json::arrayValue);
            if (in.isObject() && in["data"].isObject() && in["data"]["geometry"].isArray())
                for (const Json::Value& face : in["data"]["geometry"])
                    out["geometry"].append(face);
        }
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        g_reply = Json::writeString(writer, out);
        return static_cast<int32_t>(g_reply.size());
    }
    const size_t n = g_reply.size() < size ? g_reply.size() : static_cast<size_t>(size);
    std::memcpy(buffer, g_reply.data(), n);
    return static_cast<int32_t>(n);
}
