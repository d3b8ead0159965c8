// The profile image as the host library keeps it.
#include "host/api/ProfileImage.h"

namespace kvhost {
namespace {

int& FailAt()
{
    static int n = 0;
    return n;
}

Json::Value Pair(double x, double y)
{
    Json::Value p(Json::arrayValue);
    p.append(x);
    p.append(y);
    return p;
}

} // namespace

void ProfileVectorImage::Count()
{
    if (FailAt() > 0 && --FailAt() == 0)
        throw HostException("profile image call failed");
}

void ProfileVectorImage::AddLineRec(const ProfileLineRecord& l)
{
    Count();
    Json::Value v(Json::objectValue);
    v["pen"] = l.pen;
    v["pattern"] = l.pattern;
    v["in_index"] = l.inIndex;
    v["determination"] = l.determination;
    v["spec_for_profile"] = l.specForProfile;
    v["renovation_2d"] = l.renovation2D;
    v["spec_for_3d"] = l.specFor3D;
    v["draw_index"] = l.drawIndex;
    v["begin"] = Pair(l.begX, l.begY);
    v["end"] = Pair(l.endX, l.endY);
    image_["lines"].append(v);
}

void ProfileVectorImage::AddHatch(const ProfileHatch& h)
{
    Count();
    Json::Value v(Json::objectValue);
    v["contour_visible"] = h.contourVisible;
    v["contour_pen"] = h.contourPen;
    v["contour_line"] = h.contourLineType;
    v["building_material"] = h.buildingMaterial;
    v["fill"] = h.fill;
    v["fill_fg_pen"] = h.fillForegroundPen;
    v["fill_bkg_pen"] = h.fillBackgroundPen;
    v["global"] = h.globalTransformation;
    v["sub_polygons"] = h.subPolygons;
    v["sub_polygon_ends"] = Json::Value(Json::arrayValue);
    for (int32_t e : h.subPolygonEnds)
        v["sub_polygon_ends"].append(e);
    v["coords"] = Json::Value(Json::arrayValue);
    for (size_t i = 0; i + 1 < h.coords.size(); i += 2)
        v["coords"].append(Pair(h.coords[i], h.coords[i + 1]));
    if (h.arcs.empty()) {
        v["arcs"] = Json::Value();
    } else {
        v["arcs"] = Json::Value(Json::arrayValue);
        for (double a : h.arcs)
            v["arcs"].append(a);
    }
    Json::Value item(Json::objectValue);
    item["first"] = h.item.first;
    item["second"] = h.item.second;
    item["cut_pen"] = h.item.cutPen;
    item["cut_type"] = h.item.cutType;
    item["flags"] = h.item.flags;
    v["item"] = item;
    v["edges"] = Json::Value(Json::arrayValue);
    for (const ProfileEdgeData& e : h.edges) {
        Json::Value ed(Json::objectValue);
        ed["pen"] = e.pen;
        ed["line_type"] = e.lineType;
        ed["material"] = e.material;
        ed["flags"] = e.flags;
        v["edges"].append(ed);
    }
    image_["hatches"].append(v);
}

void ProfileVectorImage::SetHorizontalZone(double min, double max)
{
    Count();
    image_["stretch"]["horizontal"] = Pair(min, max);
}

void ProfileVectorImage::SetVerticalZone(double min, double max)
{
    Count();
    image_["stretch"]["vertical"] = Pair(min, max);
}

namespace control {
void FailProfileImageCall(int n) { FailAt() = n < 0 ? 0 : n; }
} // namespace control

} // namespace kvhost
