#pragma once

#include "Foundation/KorvelExport.h"

#include <string>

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

// A listener of work done in named phases.
class KORVEL_API MKVPhasedProgressListener : public MKVProgressListener
{
public:
    // 0 on success, else an error code.
    virtual int NewProgressPhase(const std::wstring& text) = 0;

protected:
    ~MKVPhasedProgressListener() = default;
};

// Ignores progress; remembers the last value.
class KORVEL_API CKVDummyProgressListener : public MKVProgressListener
{
public:
    virtual ~CKVDummyProgressListener() = default;
    bool SetProgressValue(double value, double, double) override
    {
        value_ = value;
        return true;
    }
    double GetCurrentProgressPercentage() override { return value_; }

private:
    double value_ = 0.0;
};
