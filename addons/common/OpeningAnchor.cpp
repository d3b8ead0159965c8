#include "OpeningAnchor.h"

void ShiftByAnchorKind(int anchorKind, double width, double height, double& distance, double& elevation)
{
    if (anchorKind < 0 || anchorKind > 8)
        return;
    const int column = anchorKind % 3, row = anchorKind / 3;
    if (column == 0)
        distance += width / 2;
    else if (column == 2)
        distance -= width / 2;
    if (row == 0)
        elevation -= height;
    else if (row == 1)
        elevation -= height / 2;
}
