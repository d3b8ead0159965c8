#include "Foundation/Version.h"

#include <json/value.h>

#include <cstring>

#ifndef KORVEL_SOURCE_REVISION
#define KORVEL_SOURCE_REVISION "0000000000000000000000000000000000000000"
#endif

namespace {

constexpr int kMajor = 2;
constexpr int kMinor = 6;
constexpr int kBuild = 5255;
constexpr char kAssemblyDate[] = "28.05.2025";

#define KV_WIDEN2(x) L##x
#define KV_WIDEN(x) KV_WIDEN2(x)

KVVersion MakeVersion(int build)
{
    KVVersion v;
    v.major = kMajor;
    v.minor = kMinor;
    v.build = build;
    std::strncpy(v.assembly_date, kAssemblyDate, sizeof(v.assembly_date) - 1);
    return v;
}

} // namespace

bool KVVersion::operator>(const KVVersion& other) const
{
    if (major != other.major)
        return major > other.major;
    if (minor != other.minor)
        return minor > other.minor;
    return build > other.build;
}

std::string KVVersion::ToString() const
{
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build);
    std::string date(assembly_date, strnlen(assembly_date, sizeof(assembly_date)));
    if (!date.empty())
        text += " " + date;
    return text;
}

void KVVersion::ToJson(Json::Value& out) const
{
    out["major"] = major;
    out["minor"] = minor;
    out["build"] = build;
    std::string date(assembly_date, strnlen(assembly_date, sizeof(assembly_date)));
    if (!date.empty())
        out["assembly_date"] = date;
}

KVVersion Version::GetVersion() { return MakeVersion(kBuild); }

KVVersion Version::GetVersionStandalone() { return MakeVersion(0); }

const wchar_t* Version::GetVersionW() { return L"2.6.5255"; }

const char* Version::GetRevision() { return KORVEL_SOURCE_REVISION; }

const wchar_t* Version::GetRevisionW() { return KV_WIDEN(KORVEL_SOURCE_REVISION); }

extern "C" const char* KVLibraryVersionText()
{
    static const std::string text = Version::GetVersion().ToString() + " revision " + Version::GetRevision();
    return text.c_str();
}
