#include "Utils/JsonUtils.h"

#include "Utils/CUtils.h"
#include "Utils/JsonWriter.h"

#include <json/reader.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <locale.h>

namespace {

// Numbers in member texts are read in the "C" locale whatever the process
// locale is.
locale_t CLocale()
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

const Json::Value* FindMember(const Json::Value& obj, const std::string& name)
{
    if (!obj.isObject())
        return nullptr;
    return obj.find(name.data(), name.data() + name.size());
}

Point3DKV ReadXYZ(const Json::Value& obj, const char* x, const char* y, const char* z)
{
    Point3DKV p;
    p.x = obj.get(x, 0.0).asDouble();
    p.y = obj.get(y, 0.0).asDouble();
    p.z = obj.get(z, 0.0).asDouble();
    return p;
}

} // namespace

bool JsonUtils::GetMemberBoolValue(const Json::Value& obj, const std::string& name, bool defaultValue)
{
    const Json::Value* v = FindMember(obj, name);
    if (!v)
        return defaultValue;
    if (v->isNull() || v->isBool() || v->isNumeric())
        return v->asBool();
    if (v->isString()) {
        const std::string s = v->asString();
        if (s == "true" || s == "on" || s == "1")
            return true;
        if (s == "false" || s == "off" || s == "0")
            return false;
    }
    return defaultValue;
}

int JsonUtils::GetMemberIntValue(const Json::Value& obj, const std::string& name, int defaultValue)
{
    const Json::Value* v = FindMember(obj, name);
    if (!v)
        return defaultValue;
    if (v->isString()) {
        const std::string s = v->asString();
        const char* begin = s.c_str();
        char* end = nullptr;
        errno = 0;
        long n = strtol_l(begin, &end, 10, CLocale());
        if (end == begin || errno == ERANGE || n < INT_MIN || n > INT_MAX)
            return defaultValue;
        return static_cast<int>(n);
    }
    if (v->isConvertibleTo(Json::intValue))
        return v->asInt();
    return defaultValue;
}

double JsonUtils::GetMemberDoubleValue(const Json::Value& obj, const std::string& name, double defaultValue)
{
    const Json::Value* v = FindMember(obj, name);
    if (!v)
        return defaultValue;
    if (v->isString()) {
        std::string s = v->asString();
        CUtils::ReplaceAllSubstrings(s, ",", ".");
        const char* begin = s.c_str();
        char* end = nullptr;
        errno = 0;
        double d = strtod_l(begin, &end, CLocale());
        if (end == begin || errno == ERANGE)
            return defaultValue;
        return d;
    }
    if (v->isConvertibleTo(Json::realValue))
        return v->asDouble();
    return defaultValue;
}

void JsonUtils::ReadMember(const Json::Value& obj, const char* name, int& out)
{
    if (obj.isMember(name))
        out = obj[name].asInt();
}

void JsonUtils::ReadMember(const Json::Value& obj, const char* name, double& out)
{
    if (obj.isMember(name))
        out = obj[name].asDouble();
}

void JsonUtils::ReadMember(const Json::Value& obj, const char* name, bool& out)
{
    if (obj.isMember(name))
        out = obj[name].asBool();
}

Point3DKV JsonUtils::ReadPoint3D(const Json::Value& obj) { return ReadXYZ(obj, "x", "y", "z"); }

Point3DKV JsonUtils::ReadVector3D(const Json::Value& obj) { return ReadXYZ(obj, "dx", "dy", "dz"); }

void JsonUtils::DumpPoint3D(const Point3DKV& p, Json::Value& out)
{
    out["x"] = p.x;
    out["y"] = p.y;
    out["z"] = p.z;
}

void JsonUtils::DumpVector3D(const Point3DKV& p, Json::Value& out)
{
    out["dx"] = p.x;
    out["dy"] = p.y;
    out["dz"] = p.z;
}

bool JsonUtils::Parse(const std::string& text, Json::Value& out, std::string* errors)
{
    return Parse(text, out, errors, ParseSettings());
}

bool JsonUtils::Parse(const std::string& text, Json::Value& out, std::string* errors, const ParseSettings& settings)
{
    Json::CharReaderBuilder builder;
    if (settings.failIfExtra)
        builder["failIfExtra"] = true;
    if (!settings.collectComments)
        builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string ignored;
    return reader->parse(text.data(), text.data() + text.size(), &out, errors ? errors : &ignored);
}

bool JsonUtils::ParseWhole(const std::string& text, Json::Value& out)
{
    ParseSettings settings;
    settings.failIfExtra = true;
    return Parse(text, out, nullptr, settings);
}

std::string JsonUtils::Compact(const Json::Value& value)
{
    static const JsonWriter writer(JsonWriter::Compact());
    return writer.Write(value);
}
