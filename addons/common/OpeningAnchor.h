#pragma once

// An opening's anchor point in its wall, kind 0 to 8 (rows top, middle,
// bottom; columns left, centre, right): the distance along the wall moved to
// the opening's middle and the elevation to its bottom.
void ShiftByAnchorKind(int anchorKind, double width, double height, double& distance, double& elevation);
