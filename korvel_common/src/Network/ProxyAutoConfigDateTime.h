#pragma once

#include "Foundation/KorvelExport.h"
#include "Network/ProxyAutoConfigValue.h"

#include <cstdint>
#include <vector>

// The date and time windows of proxy auto-config scripts. Each reads the
// given moment (seconds since 1970) as local time, or as UTC when its
// arguments end in "GMT", and answers "1" or "0"; a value out of range
// throws KVException naming it.
namespace PacDateTime {

KORVEL_API PacValue WeekdayRange(const std::vector<PacValue>& arguments, int64_t now);
KORVEL_API PacValue DateRange(const std::vector<PacValue>& arguments, int64_t now);
KORVEL_API PacValue TimeRange(const std::vector<PacValue>& arguments, int64_t now);

} // namespace PacDateTime
