/*
 * Turns progress inside one weighted phase into a share of the parent's scale, and reads it back
 * the other way. Both directions use the weight finished so far and the running weight, which
 * change only in NextPhase.
 */
#include "Foundation/SplitProgressListener.h"

SplitProgressListener::SplitProgressListener(MKVProgressListener& parent, int totalWeight, int firstWeight)
    : parent_(parent), totalWeight_(totalWeight), currentWeight_(firstWeight)
{}

bool SplitProgressListener::SetProgressValue(double value, double maximum, double minimum)
{
    if (totalWeight_ <= 0)
        return parent_.SetProgressValue(0.0, 100.0, 0.0); // no phases to weigh
    // An empty or reversed range is taken as one unit wide instead of dividing by zero or by a
    // negative width.
    if (minimum >= maximum)
        maximum = minimum + 1.0;
    const double p = (value - minimum) / (maximum - minimum);
    const double total = double(totalWeight_);
    // With total 4, 1 done and a running weight of 2, halfway reports 100 * (0.5 * 2/4 + 1/4) =
    // 50.
    const double reported = 100.0 * (p * double(currentWeight_) / total + double(weightDone_) / total);
    return parent_.SetProgressValue(reported, 100.0, 0.0);
}

double SplitProgressListener::GetCurrentProgressPercentage()
{
    if (totalWeight_ <= 0)
        return 0.0;
    const double total = double(totalWeight_);
    const double q = parent_.GetCurrentProgressPercentage() / 100.0;
    const double x = (q - double(weightDone_) / total) / (double(currentWeight_) / total);
    if (x < 0.0)
        return 0.0;
    if (x > 1.0)
        return 100.0;
    return 100.0 * x;
}

void SplitProgressListener::NextPhase(int weight)
{
    weightDone_ += currentWeight_;
    currentWeight_ = weight > 0 ? weight : 1;
}
