/*
 * Works out where drawing elements land under a transformation, tests them against the crop box
 * and records the XML nodes that fall outside. GetTransformedAABB picks a box routine by element
 * type, and BoxInsideCrop is the one test behind the point, segment and sub-path checks. The path
 * routine does more than measure: it also writes insideCrop on the sub-paths and can record a
 * partly cropped path. An empty crop box means no cropping, so everything passes.
 */
#include "Documents/CDocumentCreatorBase.h"

#include "Utils/CUtils.h"

#include <cmath>

Point3DKV CDocumentCreatorBase::MapPoint(const TACTransformation& t, double x, double y, double z)
{
    // Affine in x and y, with z passed through: a=0, b=1, c=-1, d=0 and no shift turn (1, 0) into
    // (0, 1).
    return Point3DKV{t.a * x + t.c * y + t.tx, t.b * x + t.d * y + t.ty, z};
}

double CDocumentCreatorBase::MeanScale(const TACTransformation& t)
{
    // Averages the mapped lengths of the two unit axes, so an uneven map still gives one factor:
    // (3, 4) and (0, 1) give (5 + 1) / 2 = 3.
    return (std::sqrt(t.a * t.a + t.b * t.b) + std::sqrt(t.c * t.c + t.d * t.d)) / 2.0;
}

// Tests overlap, not containment: a box that reaches the crop within kCropTolerance on x, y and z
// passes, however far it extends beyond.
bool CDocumentCreatorBase::BoxInsideCrop(const TACBoundingBox& c, const TACBoundingBox& b)
{
    if (c.IsEmpty())
        return true;
    if (b.IsEmpty())
        return false;
    const double e = kCropTolerance;
    if (c.minX - e > b.maxX || c.minY - e > b.maxY || c.minZ - e > b.maxZ)
        return false;
    if (b.minX > c.maxX + e || b.minY > c.maxY + e || b.minZ > c.maxZ + e)
        return false;
    return true;
}

bool CDocumentCreatorBase::PointInsideCrop(const TACBoundingBox& crop, const Point3DKV& point, double margin)
{
    TACBoundingBox box;
    box.Extend(point, margin);
    return BoxInsideCrop(crop, box);
}

// Compares the bounding box of the segment, so a diagonal that passes close to a crop corner can
// count as inside without crossing the crop.
bool CDocumentCreatorBase::SegmentInsideCrop(const TACBoundingBox& crop, const Point3DKV& start, const Point3DKV& end)
{
    TACBoundingBox box;
    box.Extend(start, 0.0);
    box.Extend(end, 0.0);
    return BoxInsideCrop(crop, box);
}

TACBoundingBox CDocumentCreatorBase::GetTransformedAABB(CDocumentCreatorBase& creator,
                                                        const TACTransformation& transformation,
                                                        CACDocumentElement& element)
{
    if (auto* path = dynamic_cast<CACPath*>(&element))
        return GetTransformedPathAABB(creator, transformation, *path);
    if (auto* polyline = dynamic_cast<CACPolyline*>(&element)) {
        TACBoundingBox box;
        const std::vector<Point3DKV>& points = polyline->points;
        for (size_t i = 0; i < points.size(); ++i) {
            if (i > 0 && points[i].x == points[i - 1].x && points[i].y == points[i - 1].y)
                continue;
            box.Extend(MapPoint(transformation, points[i].x, points[i].y, points[i].z), 0.0);
        }
        return box;
    }
    if (auto* hatch = dynamic_cast<CACHatch*>(&element))
        return GetTransformedHatchAABB(creator, transformation, *hatch);
    if (auto* spline = dynamic_cast<CACSpline*>(&element))
        return GetTransformedSplineAABB(creator, transformation, *spline);
    // Other element types have no box here and get an empty one.
    return TACBoundingBox();
}

TACBoundingBox CDocumentCreatorBase::GetTransformedPathAABB(CDocumentCreatorBase& creator,
                                                            const TACTransformation& transformation, CACPath& path)
{
    TACBoundingBox result;
    std::string indices;
    size_t outside = 0;
    for (size_t i = 0; i < path.subPaths.size(); ++i) {
        TACSubPath& subPath = path.subPaths[i];
        TACBoundingBox box;
        for (const TACPathSegment& segment : subPath.segments) {
            if (segment.kind > 1)
                box.Extend(MapPoint(transformation, segment.x, segment.y, segment.z), 0.0);
        }
        // With a crop set, a sub-path that yields no point is outside; without a crop it is inside
        // but adds nothing to the result.
        const bool inside = creator.cropBox.IsEmpty() || (!box.IsEmpty() && BoxInsideCrop(creator.cropBox, box));
        subPath.insideCrop = inside;
        if (inside) {
            if (!box.IsEmpty())
                result.Extend(box);
        } else {
            CUtils::FromInt(int(i), indices);
            indices += ';';
            ++outside;
        }
    }
    // A path wholly outside is not recorded here: its empty result fails the crop test in
    // CreatePath, which then records the whole node.
    if (!indices.empty() && outside < path.subPaths.size())
        creator.AddXMLNodeOutsideCrop(path, indices);
    return result;
}

TACBoundingBox CDocumentCreatorBase::GetTransformedHatchAABB(CDocumentCreatorBase& creator,
                                                             const TACTransformation& transformation, CACHatch& hatch)
{
    if (hatch.boundary == nullptr)
        return TACBoundingBox();
    TACBoundingBox box = GetTransformedPathAABB(creator, transformation, *hatch.boundary);
    return box.IsEmpty() ? TACBoundingBox() : box;
}

TACBoundingBox CDocumentCreatorBase::GetTransformedSplineAABB(CDocumentCreatorBase&,
                                                              const TACTransformation& transformation,
                                                              CACSpline& spline)
{
    TACBoundingBox box;
    for (const Point3DKV& p : spline.controlPoints)
        box.Extend(MapPoint(transformation, p.x, p.y, p.z), 0.0);
    return box;
}

void CDocumentCreatorBase::AddXMLNodeOutsideCrop(CACDocumentElement& element)
{
    AddXMLNodeOutsideCrop(element, std::string());
}

void CDocumentCreatorBase::AddXMLNodeOutsideCrop(CACDocumentElement& element, const std::string& subPathIndices)
{
    if (insideBlock) {
        // Block content is shared by every use: its source stays.
        blockElementsOutside.insert(&element);
        return;
    }
    TiXmlNode* node = element.GetParsedXMLNode();
    // The first record of a node wins, so later calls for it, even with other sub-path indices,
    // change nothing.
    if (!recordedNodes.insert(node).second)
        return;
    TXMLRemoveInfo info;
    info.node = node;
    info.subPathIndices = subPathIndices;
    info.creatorMark = 1;
    nodesOutsideCrop.push_back(std::move(info));
}
