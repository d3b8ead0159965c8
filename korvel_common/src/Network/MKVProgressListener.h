#pragma once

#include "Foundation/KorvelExport.h"

// Receives the progress of long work: the value reached, the maximum and the
// minimum. Returning false asks the caller to stop.
class KORVEL_API MKVProgressListener
{
public:
    virtual bool OnProgress(double value, double maximum, double minimum) = 0;

protected:
    ~MKVProgressListener() = default;
};
