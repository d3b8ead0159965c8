#include "Documents/DrawingProjectOffset.h"

Point3DKV GetDrawingProjectOffset()
{
    return Point3DKV{};
}
