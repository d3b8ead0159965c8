#pragma once

// The report-window lines of the import and the host's error names.
#include "ApiErrorNames.h"

#include <cstdint>
#include <string>

namespace vanteo::importing {

// The host's symbolic name of a code ("APIERR_MEMFULL") by the running host's
// version; "Unknown Error" for a code the host does not name.
using ::GetApiErrorName;

// "<text>: <error name>" to the report window, shown at once.
void ReportApiError(const std::string& text, int32_t code);
// The same, then the system beep.
void ReportApiErrorWithBeep(const std::string& text, int32_t code);
// "OK" for 0, else "Error: <error name>" (not shown at once).
void ReportResultCode(int32_t code);
// One plain line (not shown at once).
void ReportText(const std::string& text);

} // namespace vanteo::importing
