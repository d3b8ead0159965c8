// Weighted phases mapped onto a parent listener's 0..100.
#include "Foundation/SplitProgressListener.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Parent : public MKVProgressListener
{
public:
    bool SetProgressValue(double value, double maximum, double minimum) override
    {
        reports.push_back({value, maximum, minimum});
        percentage = value;
        return answer;
    }
    double GetCurrentProgressPercentage() override { return percentage; }

    struct Report
    {
        double value, maximum, minimum;
    };
    std::vector<Report> reports;
    double percentage = 0;
    bool answer = true;
};

TEST(SplitProgress, PhasesMapOntoParentRange)
{
    Parent parent;
    SplitProgressListener split(parent, 5, 4);
    struct Step
    {
        int nextPhase; // 0: none
        double value, maximum, minimum;
        double reported;
        double within;
    } steps[] = {
        {0, 0, 10, 0, 0, 0},    {0, 5, 10, 0, 40, 50}, {0, 10, 10, 0, 80, 100}, {1, 0, 1, 0, 80, 0},
        {0, 0.5, 1, 0, 90, 50}, {0, 3, 3, 3, 80, 0}, // maximum <= minimum: maximum = minimum + 1
        {0, 4, 2, 3, 100, 100},
    };
    for (const Step& s : steps) {
        if (s.nextPhase != 0)
            split.NextPhase(s.nextPhase);
        EXPECT_TRUE(split.SetProgressValue(s.value, s.maximum, s.minimum));
        ASSERT_FALSE(parent.reports.empty());
        EXPECT_DOUBLE_EQ(parent.reports.back().value, s.reported) << s.value;
        EXPECT_EQ(parent.reports.back().maximum, 100);
        EXPECT_EQ(parent.reports.back().minimum, 0);
        EXPECT_NEAR(split.GetCurrentProgressPercentage(), s.within, 1e-9) << s.value;
    }
    parent.answer = false;
    EXPECT_FALSE(split.SetProgressValue(1, 2, 0)); // the parent's answer comes back
}

TEST(SplitProgress, NonPositiveWeightCountsOne)
{
    Parent parent;
    SplitProgressListener split(parent, 4, 2);
    split.NextPhase(0);
    split.SetProgressValue(1, 1, 0);
    EXPECT_DOUBLE_EQ(parent.reports.back().value, 75);
    split.NextPhase(-3);
    split.SetProgressValue(1, 1, 0);
    EXPECT_DOUBLE_EQ(parent.reports.back().value, 100);
    parent.percentage = 10; // before the running phase
    EXPECT_EQ(split.GetCurrentProgressPercentage(), 0);
}

} // namespace

TEST(SplitProgress, NoWeightAtAllReportsZero)
{
    Parent parent;
    SplitProgressListener split(parent, 0, 0);
    EXPECT_TRUE(split.SetProgressValue(50, 100, 0));
    ASSERT_EQ(parent.reports.size(), 1u);
    EXPECT_EQ(parent.reports[0].value, 0);
    EXPECT_EQ(split.GetCurrentProgressPercentage(), 0);
}
