#include "Import/ImportReport.h"

#include "host/api/HostApi.h"

#include <cstdio>

namespace vanteo::importing {

std::string GetApiErrorName(int32_t code)
{
    const char* name = kvhost::ErrorName(code);
    if (!name || !*name)
        return "Unknown Error";
    return name;
}

namespace {

std::string Formatted(const std::string& text, const std::string& name)
{
    const int length = std::snprintf(nullptr, 0, "%s: %s", text.c_str(), name.c_str());
    std::string out(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    std::snprintf(out.data(), out.size() + 1, "%s: %s", text.c_str(), name.c_str());
    return out;
}

} // namespace

void ReportApiError(const std::string& text, int32_t code)
{
    kvhost::WriteReport(kvhost::ToHostString(Formatted(text, GetApiErrorName(code))), true);
}

void ReportApiErrorWithBeep(const std::string& text, int32_t code)
{
    ReportApiError(text, code);
    kvhost::Beep();
}

void ReportResultCode(int32_t code)
{
    kvhost::WriteReport(kvhost::ToHostString(code == 0 ? std::string("OK") : "Error: " + GetApiErrorName(code)),
                        false);
}

void ReportText(const std::string& text)
{
    kvhost::WriteReport(kvhost::ToHostString(text), false);
}

} // namespace vanteo::importing
