#include "DxfTestHelpers.h"

using namespace dxftest;

TEST(DxfReader, LineCircleArcMinimal)
{
    const Read r = ReadText(File(Pairs({{0, "LINE"}, {8, "0"}, {10, "1"}, {20, "2"}, {11, "3"}, {21, "4"},
                                        {0, "CIRCLE"}, {10, "5"}, {20, "6"}, {40, "2"}})));
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.document->topElements.size(), 2u);
    auto* line = r.First<CACLine>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->startX, 1);
    EXPECT_EQ(line->endY, 4);
}
