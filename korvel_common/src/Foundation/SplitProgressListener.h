#pragma once

#include "Foundation/KorvelExport.h"
#include "Foundation/MKVProgressListener.h"

// Maps consecutive weighted phases onto the parent's range 0..100. The
// caller moves on with NextPhase and reports the final 100 itself.
class KORVEL_API SplitProgressListener : public MKVProgressListener
{
public:
    SplitProgressListener(MKVProgressListener& parent, int totalWeight, int firstWeight);
    virtual ~SplitProgressListener() = default;

    bool SetProgressValue(double value, double maximum, double minimum) override;
    // The progress within the running phase.
    double GetCurrentProgressPercentage() override;

    // The running phase is done; the next one weighs weight (1 when not
    // positive).
    void NextPhase(int weight);

private:
    MKVProgressListener& parent_;
    int totalWeight_;
    int weightDone_ = 0;
    int currentWeight_;
};
