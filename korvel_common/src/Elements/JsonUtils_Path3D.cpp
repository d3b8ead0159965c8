// JsonUtils: the vertices of a 3D path (the path type lives in Elements).
#include "Utils/JsonUtils.h"

#include "Elements/Geometry3D.h"

void JsonUtils::DumpPath3DVertices(const Path3D& path, Json::Value& out)
{
    for (const Point3DKV& p : path.points) {
        Json::Value point(Json::objectValue);
        DumpPoint3D(p, point);
        out.append(point);
    }
}
