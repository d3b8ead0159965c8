#pragma once

// The one export macro of the framework library. Everything else is hidden,
// so Korvel_Common and Korvel_Common_Common keep their state apart.
#define KORVEL_API __attribute__((visibility("default")))
