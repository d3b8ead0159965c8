// A stand-in of the outside geometry conversion plug-in of the thermal
// export, for the tests: it keeps the request it got in the file named by
// KV_GEOMETRY_REQUEST and answers a report of one entry per shape and an
// XML text made from the request. The file named by KV_GEOMETRY_MODE, read
// at every call (the launcher keeps the plug-in running), may hold "error"
// (an error answer), "noxml" (no XML) or "types" (a report of wrong types).
#include "PluginError.h"

#include <json/json.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {
std::string g_reply;

std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Answer(const char* request)
{
    if (const char* file = std::getenv("KV_GEOMETRY_REQUEST"))
        std::ofstream(file, std::ios::binary) << request;
    std::string mode;
    if (const char* file = std::getenv("KV_GEOMETRY_MODE"))
        std::getline(std::ifstream(file), mode);
    Json::Value in;
    std::istringstream stream(request);
    Json::CharReaderBuilder builder;
    std::string errors;
    Json::Value out(Json::objectValue);
    if (mode == "error" || !Json::parseFromStream(builder, stream, &in, &errors)) {
        out["error"] = mode == "error" ? "conversion refused" : "bad request";
    } else if (mode == "types") {
        out["report"] = Json::Value(Json::arrayValue);
        out["report"][0]["shape_id"] = "first";
        out["xml"] = "<model/>";
    } else {
        out["report"] = Json::Value(Json::arrayValue);
        const Json::Value& shapes = in["shapes"];
        for (Json::ArrayIndex i = 0; i < shapes.size(); ++i) {
            Json::Value entry;
            entry["conversion_result"] = i % 2 ? "ok, cutted out" : "ok";
            entry["shape_id"] = shapes[i]["wall_id"];
            out["report"].append(entry);
        }
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model project=\"" +
                          Escape(in["project_name"].asString()) + "\" signer=\"" + Escape(in["signer"].asString()) +
                          "\" xml=\"" + (in["generate_xml"].asBool() ? "yes" : "no") + "\">\n";
        xml += "  <shapes count=\"" + std::to_string(shapes.size()) + "\"/>\n";
        xml += "  <materials count=\"" + std::to_string(in["materials"].size()) + "\"/>\n</model>\n";
        if (mode != "noxml")
            out["xml"] = xml;
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, out);
}
} // namespace

KV_PLUGIN_EXPORT int32_t ExecutePlugin(const char* request, char* buffer, uint64_t size)
{
    if (request) {
        g_reply = Answer(request);
        return static_cast<int32_t>(g_reply.size());
    }
    const size_t n = g_reply.size() < size ? g_reply.size() : static_cast<size_t>(size);
    std::memcpy(buffer, g_reply.data(), n);
    return static_cast<int32_t>(n);
}
