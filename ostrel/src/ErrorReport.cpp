// The host's error codes by name, and the report line of a failed host call.
#include "ErrorReport.h"

#include "host/api/HostApi.h"

#include <cstdio>

namespace ostrel {

namespace {

struct NamedCode
{
    int32_t code;
    const char* name;
};

constexpr NamedCode kNames[] = {
    {static_cast<int32_t>(0x81060001u), "APIERR_GENERAL"},
    {static_cast<int32_t>(0x81060002u), "APIERR_MEMFULL"},
    {static_cast<int32_t>(0x81060003u), "APIERR_CANCEL"},
    {static_cast<int32_t>(0x81060065u), "APIERR_BADID"},
    {static_cast<int32_t>(0x81060066u), "APIERR_BADINDEX"},
    {static_cast<int32_t>(0x81060067u), "APIERR_BADNAME"},
    {static_cast<int32_t>(0x81060068u), "APIERR_BADPARS"},
    {static_cast<int32_t>(0x81060069u), "APIERR_BADPOLY"},
    {static_cast<int32_t>(0x8106006Au), "APIERR_BADDATABASE"},
    {static_cast<int32_t>(0x8106006Bu), "APIERR_BADWINDOW"},
    {static_cast<int32_t>(0x8106006Cu), "APIERR_BADKEYCODE"},
    {static_cast<int32_t>(0x8106006Du), "APIERR_BADPLATFORMSIGN"},
    {static_cast<int32_t>(0x8106006Eu), "APIERR_BADPLANE"},
    {static_cast<int32_t>(0x8106006Fu), "APIERR_BADUSERID"},
    {static_cast<int32_t>(0x81060070u), "APIERR_BADVALUE"},
    {static_cast<int32_t>(0x81060071u), "APIERR_BADELEMENTTYPE"},
    {static_cast<int32_t>(0x81060072u), "APIERR_IRREGULARPOLY"},
    {static_cast<int32_t>(0x810600C9u), "APIERR_NO3D"},
    {static_cast<int32_t>(0x810600CAu), "APIERR_NOMORE"},
    {static_cast<int32_t>(0x810600CBu), "APIERR_NOPLAN"},
    {static_cast<int32_t>(0x810600CCu), "APIERR_NOLIB"},
    {static_cast<int32_t>(0x810600CDu), "APIERR_NOLIBSECT"},
    {static_cast<int32_t>(0x810600CEu), "APIERR_NOSEL"},
    {static_cast<int32_t>(0x810600CFu), "APIERR_NOTEDITABLE"},
    {static_cast<int32_t>(0x810600D0u), "APIERR_NOTSUBTYPEOF"},
    {static_cast<int32_t>(0x810600D1u), "APIERR_NOTEQUALMAIN"},
    {static_cast<int32_t>(0x810600D2u), "APIERR_NOTEQUALREVISION"},
    {static_cast<int32_t>(0x810600D3u), "APIERR_NOTEAMWORKPROJECT"},
    {static_cast<int32_t>(0x810600DCu), "APIERR_NOUSERDATA"},
    {static_cast<int32_t>(0x810600DDu), "APIERR_MOREUSER"},
    {static_cast<int32_t>(0x810600DEu), "APIERR_LINKEXIST"},
    {static_cast<int32_t>(0x810600DFu), "APIERR_LINKNOTEXIST"},
    {static_cast<int32_t>(0x810600E0u), "APIERR_WINDEXIST"},
    {static_cast<int32_t>(0x810600E1u), "APIERR_WINDNOTEXIST"},
    {static_cast<int32_t>(0x810600E2u), "APIERR_UNDOEMPTY"},
    {static_cast<int32_t>(0x810600E3u), "APIERR_REFERENCEEXIST"},
    {static_cast<int32_t>(0x810600E4u), "APIERR_NAMEALREADYUSED"},
    {static_cast<int32_t>(0x8106012Du), "APIERR_ATTREXIST"},
    {static_cast<int32_t>(0x8106012Eu), "APIERR_DELETED"},
    {static_cast<int32_t>(0x8106012Fu), "APIERR_LOCKEDLAY"},
    {static_cast<int32_t>(0x81060130u), "APIERR_HIDDENLAY"},
    {static_cast<int32_t>(0x81060131u), "APIERR_INVALFLOOR"},
    {static_cast<int32_t>(0x81060132u), "APIERR_NOTMINE"},
    {static_cast<int32_t>(0x81060133u), "APIERR_NOACCESSRIGHT"},
    {static_cast<int32_t>(0x81060134u), "APIERR_BADPROPERTY"},
    {static_cast<int32_t>(0x81060135u), "APIERR_BADCLASSIFICATION"},
    {static_cast<int32_t>(0x81060191u), "APIERR_MODULNOTINSTALLED"},
    {static_cast<int32_t>(0x81060192u), "APIERR_MODULCMDMINE"},
    {static_cast<int32_t>(0x81060193u), "APIERR_MODULCMDNOTSUPPORTED"},
    {static_cast<int32_t>(0x81060194u), "APIERR_MODULCMDVERSNOTSUPPORTED"},
    {static_cast<int32_t>(0x81060195u), "APIERR_NOMODULEDATA"},
    {static_cast<int32_t>(0x810601F5u), "APIERR_PAROVERLAP"},
    {static_cast<int32_t>(0x810601F6u), "APIERR_PARMISSING"},
    {static_cast<int32_t>(0x810601F7u), "APIERR_PAROVERFLOW"},
    {static_cast<int32_t>(0x810601F8u), "APIERR_PARIMPLICIT"},
    {static_cast<int32_t>(0x810601FEu), "APIERR_RUNOVERLAP"},
    {static_cast<int32_t>(0x810601FFu), "APIERR_RUNMISSING"},
    {static_cast<int32_t>(0x81060200u), "APIERR_RUNOVERFLOW"},
    {static_cast<int32_t>(0x81060201u), "APIERR_RUNIMPLICIT"},
    {static_cast<int32_t>(0x81060202u), "APIERR_RUNPROTECTED"},
    {static_cast<int32_t>(0x81060208u), "APIERR_EOLOVERLAP"},
    {static_cast<int32_t>(0x81060212u), "APIERR_TABOVERLAP"},
    {static_cast<int32_t>(0x81060385u), "APIERR_NOTINIT"},
    {static_cast<int32_t>(0x81060386u), "APIERR_NESTING"},
    {static_cast<int32_t>(0x81060387u), "APIERR_NOTSUPPORTED"},
    {static_cast<int32_t>(0x81060388u), "APIERR_REFUSEDCMD"},
    {static_cast<int32_t>(0x81060389u), "APIERR_REFUSEDPAR"},
    {static_cast<int32_t>(0x8106038Au), "APIERR_READONLY"},
    {static_cast<int32_t>(0x8106038Bu), "APIERR_SERVICEFAILED"},
    {static_cast<int32_t>(0x8106038Cu), "APIERR_COMMANDFAILED"},
    {static_cast<int32_t>(0x8106038Du), "APIERR_NEEDSUNDOSCOPE"},
    {static_cast<int32_t>(0x810603E9u), "APIERR_MISSINGCODE"},
    {static_cast<int32_t>(0x810603EAu), "APIERR_MISSINGDEF"},
};

} // namespace

size_t ApiErrorNameCount() { return sizeof(kNames) / sizeof(kNames[0]); }

const char* GetApiErrorName(int32_t code, int32_t hostVersion)
{
    // Hosts 21 to 23 named these two after the element they concern.
    if (hostVersion >= 21 && hostVersion <= 23) {
        if (code == static_cast<int32_t>(0x81060134u))
            return "APIERR_BADPROPERTYFORELEM";
        if (code == static_cast<int32_t>(0x81060135u))
            return "APIERR_BADCLASSIFICATIONFORELEM";
    }
    for (const NamedCode& entry : kNames)
        if (entry.code == code)
            return entry.name;
    return "Unknown Error";
}

int32_t RunningHostVersion()
{
    kvhost::ApplicationInfo info;
    return kvhost::GetApplicationInfo(info) == kvhost::NoError ? info.version : 28;
}

const char* GetApiErrorName(int32_t code) { return GetApiErrorName(code, RunningHostVersion()); }

void ReportApiError(const char* context, int32_t code)
{
    const char* name = GetApiErrorName(code);
    const int length = std::snprintf(nullptr, 0, "%s: %s", context, name);
    std::string line(static_cast<size_t>(length > 0 ? length : 0), '\0');
    std::snprintf(line.data(), line.size() + 1, "%s: %s", context, name);
    kvhost::WriteReport(kvhost::ToHostString(line), true);
    kvhost::Beep();
}

} // namespace ostrel
