#include "Import/ImportReport.h"

#include "host/api/HostApi.h"

namespace vanteo::importing {

void ReportApiError(const std::string& text, int32_t code) { WriteApiErrorLine(text, code); }

void ReportApiErrorWithBeep(const std::string& text, int32_t code)
{
    ReportApiError(text, code);
    kvhost::Beep();
}

void ReportResultCode(int32_t code)
{
    kvhost::WriteReport(
        kvhost::ToHostString(code == 0 ? std::string("OK") : std::string("Error: ") + GetApiErrorName(code)), false);
}

void ReportText(const std::string& text) { kvhost::WriteReport(kvhost::ToHostString(text), false); }

} // namespace vanteo::importing
