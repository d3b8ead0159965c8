#pragma once

#include "Foundation/KorvelExport.h"
#include "Utils/Point3DKV.h"

#include <json/value.h>

#include <string>

class Path3D;

// Lenient readers of Json::Value members with the caller's default, and the
// web API's member layout of 3D points ("x","y","z") and vectors
// ("dx","dy","dz").
class KORVEL_API JsonUtils
{
public:
    JsonUtils() = delete;

    // The JSON library's reader with its defaults, less what is set here.
    struct ParseSettings
    {
        bool failIfExtra = false;    // text after the value fails the parse
        bool collectComments = true; // false: comments are read but not kept
    };
    // Parses text into out; on failure errors (when given) has the reader's
    // own message.
    static bool Parse(const std::string& text, Json::Value& out, std::string* errors = nullptr);
    static bool Parse(const std::string& text, Json::Value& out, std::string* errors, const ParseSettings& settings);
    // Parse with failIfExtra: "x} tail" is no JSON text.
    static bool ParseWhole(const std::string& text, Json::Value& out);
    // The text with indentation "" and the stream writer's defaults otherwise.
    static std::string Compact(const Json::Value& value);

    // A missing member, or an obj that is not an object, gives the default;
    // these never throw.
    static bool GetMemberBoolValue(const Json::Value& obj, const std::string& name, bool defaultValue);
    static int GetMemberIntValue(const Json::Value& obj, const std::string& name, int defaultValue);
    static double GetMemberDoubleValue(const Json::Value& obj, const std::string& name, double defaultValue);

    // out = the member by the JSON library's conversion when obj has it,
    // else unchanged. The library's error is raised for a member that
    // cannot be converted.
    static void ReadMember(const Json::Value& obj, const char* name, int& out);
    static void ReadMember(const Json::Value& obj, const char* name, double& out);
    static void ReadMember(const Json::Value& obj, const char* name, bool& out);

    // A missing coordinate reads as 0.
    static Point3DKV ReadPoint3D(const Json::Value& obj);
    static Point3DKV ReadVector3D(const Json::Value& obj);
    static void DumpPoint3D(const Point3DKV& p, Json::Value& out);
    static void DumpVector3D(const Point3DKV& p, Json::Value& out);
    // Appends one {"x", "y", "z"} per point, in order, to the array out.
    static void DumpPath3DVertices(const Path3D& path, Json::Value& out);
};
