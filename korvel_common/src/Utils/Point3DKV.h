#pragma once

// A 3D point, or a direction vector with the same fields.
struct Point3DKV
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};
