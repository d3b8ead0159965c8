// The report line of a failed host call.
#include "ErrorReport.h"

#include "host/api/HostApi.h"

namespace ostrel {

void ReportApiError(const char* context, int32_t code)
{
    WriteApiErrorLine(context, code);
    kvhost::Beep();
}

} // namespace ostrel
