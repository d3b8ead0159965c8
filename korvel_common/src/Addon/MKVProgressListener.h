#pragma once

#include "Foundation/KorvelExport.h"

// Receives the progress of long work. A listener is owned and destroyed by
// whoever made it, never through this interface.
class KORVEL_API MKVProgressListener
{
public:
    // The value reached between minimum and maximum; false asks the worker
    // to stop.
    virtual bool SetProgressValue(double value, double maximum, double minimum) = 0;
    // The progress now, as a percentage.
    virtual double GetCurrentProgressPercentage() = 0;

protected:
    ~MKVProgressListener() = default;
};
