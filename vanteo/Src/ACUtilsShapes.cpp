// Normals, 3D shapes, surface materials and the map layout's placement.
#include "ACUtils.h"

#include "Companion.h"
#include "Foundation/KVXMLUtils.h"
#include "Utils/CUtils.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>

namespace vanteo {
namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;

bool IsIdentity(const std::array<double, 12>& m)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[static_cast<size_t>(r * 4 + c)] != (r == c ? 1.0 : 0.0))
                return false;
    return true;
}

Point3DKV Apply(const std::array<double, 12>& m, const kvhost::Vector3& p, bool direction)
{
    Point3DKV out;
    out.x = m[0] * p.x + m[1] * p.y + m[2] * p.z + (direction ? 0 : m[3]);
    out.y = m[4] * p.x + m[5] * p.y + m[6] * p.z + (direction ? 0 : m[7]);
    out.z = m[8] * p.x + m[9] * p.y + m[10] * p.z + (direction ? 0 : m[11]);
    return out;
}

// The position of the material in the list, appending it when new; -1 when it cannot be read.
int32_t MaterialSlot(int32_t index, std::vector<MaterialStruct>& materials)
{
    for (size_t i = 0; i < materials.size(); ++i)
        if (materials[i].index == index)
            return static_cast<int32_t>(i);
    kvhost::Attribute a;
    if (kvhost::GetAttribute(kvhost::AttributeKind_Material, index, a) != 0)
        return -1;
    materials.push_back(CACUtils::GetSurfaceMaterialData(a));
    return static_cast<int32_t>(materials.size()) - 1;
}

} // namespace

Point3DKV CACUtils::CrossProduct(const Point3DKV& a, const Point3DKV& b)
{
    Point3DKV c;
    c.x = a.y * b.z - a.z * b.y;
    c.y = a.z * b.x - a.x * b.z;
    c.z = a.x * b.y - a.y * b.x;
    return c;
}

double CACUtils::DirectionAngle(double px, double py, double qx, double qy)
{
    double a = std::atan2(qy - py, qx - px);
    if (a < 0)
        a += kTwoPi;
    return a;
}

double CACUtils::PlanDistance(double px, double py, double qx, double qy)
{
    return std::sqrt((qx - px) * (qx - px) + (qy - py) * (qy - py));
}

Point3DKV CACUtils::GetWallNormal(const kvhost::Element& wall)
{
    const Json::Value& f = wall.fields;
    const double slant = f.isMember("slant_alpha") ? f["slant_alpha"].asDouble() : kHalfPi;
    const double a = slant - kHalfPi;
    // The up vector rotated about x.
    Point3DKV v;
    v.x = 0;
    v.y = 0 * std::cos(a) - 1 * std::sin(a);
    v.z = 0 * std::sin(a) + 1 * std::cos(a);
    double bx = f["begin"][0].asDouble(), by = f["begin"][1].asDouble();
    double ex = f["end"][0].asDouble(), ey = f["end"][1].asDouble();
    if (f["mirrored"].asBool()) {
        std::swap(bx, ex);
        std::swap(by, ey);
    }
    const double angle = DirectionAngle(bx, by, ex, ey);
    Point3DKV r;
    r.x = v.x * std::cos(angle) - v.y * std::sin(angle);
    r.y = v.x * std::sin(angle) + v.y * std::cos(angle);
    r.z = v.z;
    Point3DKV d;
    d.x = ex - bx;
    d.y = ey - by;
    d.z = 0;
    Point3DKV n = CrossProduct(r, d);
    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (len > 0) {
        n.x /= len;
        n.y /= len;
        n.z /= len;
    }
    return n;
}

int32_t CACUtils::GetElementWallNormal(const kvhost::Guid& guid, Point3DKV& normal)
{
    kvhost::Element e;
    const int32_t err = kvhost::GetElementRecord(guid, e);
    if (err == 0)
        normal = GetWallNormal(e);
    return err;
}

MaterialStruct CACUtils::GetSurfaceMaterialData(const kvhost::Attribute& material)
{
    const Json::Value& f = material.fields;
    MaterialStruct m;
    m.index = static_cast<int16_t>(material.header.index);
    m.fill = static_cast<int16_t>(f["fill"].asInt());
    m.fillColor = f["fill_pen"].asInt();
    const Json::Value& tex = f["texture"];
    m.textStatus = tex["status"].asInt();
    m.textureXSize = tex["x_size"].asDouble();
    m.textureYSize = tex["y_size"].asDouble();
    m.textureRotation = tex["rotation"].asDouble();
    // The record's name carries the texture's name; the material's own name stays out.
    m.name = tex["name"].isString() ? tex["name"].asString() : std::string();
    m.textureLocation = tex["file"].isString() ? tex["file"].asString() : std::string();
    MaterialRenderingStruct& r = m.rendering;
    r.type = f["material_kind"].asInt();
    r.ambientReflection = f["ambient"].asInt();
    r.diffuseReflection = f["diffuse"].asInt();
    r.specularReflection = f["specular"].asInt();
    r.transparency = f["transparency"].asInt();
    r.shine = f["shine"].asInt();
    r.transparencyAttenuation = f["transparency_attenuation"].asInt();
    r.emissionAttenuation = f["emission_attenuation"].asInt();
    auto colour = [](const Json::Value& c, CatalogueColor& out) {
        if (c.isArray() && c.size() == 3) {
            out.red = c[0].asDouble();
            out.green = c[1].asDouble();
            out.blue = c[2].asDouble();
        }
    };
    colour(f["colour"], r.surfaceColor);
    colour(f["specular_colour"], r.specularColor);
    colour(f["emission_colour"], r.emissionColor);
    return m;
}

int32_t CACUtils::GetElementShapes(const kvhost::Guid& guid, std::vector<Shape3D>& shapes,
                                   std::vector<MaterialStruct>* materials)
{
    int32_t first = 0, last = 0;
    int32_t status = kvhost::Get3DInfo(guid, first, last);
    if (status != 0)
        return status;
    kvhost::Body body;
    for (int32_t index = first; index <= last; ++index) {
        status = kvhost::Get3DBody(index, body);
        // A body reported deleted is skipped like any other that cannot be read.
        if (status != 0)
            continue;
        Shape3D shape;
        const bool identity = IsIdentity(body.tmx);
        if (!(body.status & 1))
            shape.flags |= Shape3D::kOpened;
        if (body.status & 2)
            shape.flags |= Shape3D::kCurved;
        if (materials) {
            shape.color = body.color;
            shape.material = MaterialSlot(body.material, *materials);
        }
        auto point = [&](int32_t vertex) {
            const kvhost::Vector3& v = body.vertices[static_cast<size_t>(vertex - 1)];
            if (identity) {
                Point3DKV p;
                p.x = v.x;
                p.y = v.y;
                p.z = v.z;
                return p;
            }
            return Apply(body.tmx, v, false);
        };
        for (const kvhost::BodyPolygon& pg : body.polygons) {
            Poly3D face;
            if (materials)
                face.material = MaterialSlot(pg.material, *materials);
            const int32_t ni = std::abs(pg.normal);
            if (ni >= 1 && ni <= static_cast<int32_t>(body.normals.size())) {
                kvhost::Vector3 n = body.normals[static_cast<size_t>(ni - 1)];
                if (pg.normal < 0)
                    n = {-n.x, -n.y, -n.z};
                face.normal = identity ? Point3DKV{n.x, n.y, n.z} : Apply(body.tmx, n, true);
            }
            if (pg.status & 1)
                face.flags |= Poly3D::kInvisible;
            if (pg.status & 0x10)
                face.flags |= Poly3D::kConcave;
            if ((pg.status & 0x20) && !(pg.status & 0x40))
                face.flags |= Poly3D::kHolesConcave;
            if (pg.status & 2)
                face.flags |= Poly3D::kCurved;
            Path3D contour;
            bool hasOutline = false;
            auto close = [&] {
                if (contour.points.empty())
                    return;
                if (!hasOutline) {
                    face.outline = contour;
                    hasOutline = true;
                } else {
                    face.holes.push_back(contour);
                }
                contour = Path3D();
            };
            for (int32_t e : pg.edges) {
                if (e == 0) {
                    close();
                    continue;
                }
                const size_t ei = static_cast<size_t>(std::abs(e) - 1);
                if (ei >= body.edges.size())
                    continue;
                const kvhost::BodyEdge& edge = body.edges[ei];
                contour.points.push_back(point(e > 0 ? edge.v1 : edge.v2));
            }
            close();
            if (face.outline.points.size() > 2)
                shape.faces.push_back(face);
        }
        for (const kvhost::BodyEdge& edge : body.edges) {
            const bool free = edge.pgon1 == -1 && edge.pgon2 == -1;
            const bool coloured = materials && edge.color != body.color;
            if (!free && !coloured)
                continue;
            Edge3D out;
            out.beg = point(edge.v1);
            out.end = point(edge.v2);
            out.color = edge.color != body.color ? edge.color : -1;
            shape.edges.push_back(out);
        }
        shapes.push_back(shape);
    }
    return status;
}

int32_t CACUtils::FindWorksheetDatabase(const std::wstring& name, kvhost::DatabaseInfo& info)
{
    std::vector<kvhost::Guid> guids;
    if (kvhost::GetWorksheetDatabases(guids) != 0)
        return -1;
    const std::u16string wanted = kvhost::ToHostString(CUtils::WstringToStringUTF8(name));
    for (const kvhost::Guid& g : guids) {
        kvhost::DatabaseInfo d;
        d.guid = g;
        if (kvhost::GetDatabaseInfo(d) != 0)
            continue;
        if (d.name == wanted) {
            info = d;
            return 0;
        }
    }
    return -1;
}

int32_t CACUtils::GetMapLayoutTransform(double& x, double& y, double& angle, double& fourth)
{
    x = y = angle = 0;
    std::wstring name = L"KV Map layout";
    std::string text;
    if (ReadModuleData(text, u"worksheet") == 0 && !text.empty()) {
        TiXmlDocument doc;
        KVXMLUtils::ParseDocument(doc, text);
        const TiXmlElement* ws = doc.RootElement();
        if (ws && std::string(ws->Value()) != "worksheet")
            ws = ws->FirstChildElement("worksheet");
        const TiXmlElement* n = ws ? ws->FirstChildElement("name") : nullptr;
        if (n && n->GetText())
            name = CUtils::StringUTF8ToWstring(n->GetText());
    }
    kvhost::DatabaseInfo worksheet;
    if (FindWorksheetDatabase(name, worksheet) != 0)
        return -1;
    TACUseDatabase floorPlan(kvhost::Database_FloorPlan);
    kvhost::DatabaseInfo current;
    if (int32_t err = kvhost::GetCurrentDatabase(current))
        return err;
    kvhost::TraceReference trace;
    if (int32_t err = kvhost::GetTraceReference(trace))
        return err;
    if (trace.database != worksheet.guid)
        return -4;
    const double a = trace.angle;
    x = trace.offsetX * std::cos(a) + trace.offsetY * std::sin(a);
    y = -trace.offsetX * std::sin(a) + trace.offsetY * std::cos(a);
    angle += a;
    fourth = trace.fourth;
    return 0;
}

} // namespace vanteo
