// Our side of bench/compare/creator_compare.py.
//   measure N   builds a drawing of N elements in memory, times a measuring
//               run of the document creator base and a plain loop mapping the
//               same points into a box (the floor), and prints both.
//   crop FILE   reads the drawing, measures it, walks it against its clip
//               box and writes FILE without its ending + "_cropped.svg".
#include "Documents/CACDocument.h"
#include "Documents/CDocumentCreatorBase.h"
#include "Documents/CDocumentXMLParser.h"
#include "Foundation/MKVProgressListener.h"
#include "Utils/CUtils.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Creates nothing: measuring and crop records only.
class NullCreator final : public CDocumentCreatorBase
{
public:
    // Hands every argument on unchanged to the base's CreateDocumentInternal, which does the walk.
    // The overrides below make nothing, so a run through here leaves the base's own results, such
    // as the nodes outside the crop that Crop reads afterwards.
    int CreateDocument(CACDocument& document, std::string& name, double scale, TACTransformation& t, bool measure,
                       bool areas, double& maxTextSize, TextureList& textures, MKVProgressListener& progress,
                       int32_t reserved, TACBoundingBox crop) override
    {
        return CreateDocumentInternal(document, name, scale, t, measure, areas, maxTextSize, textures, progress,
                                      reserved, crop);
    }
    int CreateMesh(GeoMesh&, TTextureImageInfo*, const std::wstring&, MKVProgressListener&, TACTransformation) override
    {
        return 0;
    }
    int16_t GetStoryIndex() override { return 0; }
    double GetDrawingScale() override { return 0.0; }
    // Like the other element overrides, this returns 0 without looking at its arguments, so no
    // kind of element adds work of its own and a timed run holds the cost of the base alone.
    int CreateHatchElement(const TACTransformation&, CACHatch&, int32_t, int16_t, TACDrawAttributes&,
                           ElementGroup) override
    {
        return 0;
    }
    int32_t GetLayerIndex(const std::wstring&, const std::wstring&) override { return 0; }
    int CreatePathElement(const TACTransformation&, CACPath&, int32_t, int16_t, TACDrawAttributes&,
                          ElementGroup) override
    {
        return 0;
    }
    int CreateSplineElement(const TACTransformation&, CACSpline&, int32_t, int16_t, TACDrawAttributes&,
                            ElementGroup) override
    {
        return 0;
    }
    int16_t GetLineTypeIndex(const std::wstring&, TACLineTypeShape*, double, double) override { return 0; }
    int CreateLineElement(const Point3DKV&, const Point3DKV&, int32_t, int16_t, TACDrawAttributes&,
                          ElementGroup) override
    {
        return 0;
    }
    int CreatePolylineElement(CACDocument*, const std::vector<Point3DKV>&, int32_t, int16_t, TACDrawAttributes&,
                              ElementGroup) override
    {
        return 0;
    }
    int CreateArcElement(const Point3DKV&, double, double, double, double, int32_t, int16_t, TACDrawAttributes&,
                         ElementGroup) override
    {
        return 0;
    }
    int CreateCircleElement(const Point3DKV&, double, double, double, int32_t, int16_t, TACDrawAttributes&,
                            ElementGroup) override
    {
        return 0;
    }
    int CreateTextElement(CACText&, const std::wstring&, const Point3DKV&, double, const TACTransformation&, double,
                          double, int32_t, int16_t, TACDrawAttributes&, ElementGroup) override
    {
        return 0;
    }
    int CreateMultileaderElement(CACMultiLeader&, const std::wstring&, const Point3DKV&, double,
                                 const TACTransformation&, double, double, int32_t, int16_t, TACDrawAttributes&,
                                 ElementGroup) override
    {
        return 0;
    }
    int CreateImageElement(const Point3DKV&, const Point3DKV&, double, double, double, const std::wstring&, int32_t,
                           int16_t, ElementGroup) override
    {
        return 0;
    }
    // Adds one null entry per call, so the length of the list still tells how many groups were
    // asked for although no group stands behind them. The handle returned equals the entry stored,
    // and DeleteElementGroup therefore has nothing to release.
    ElementGroup NewElementGroup(ElementGroupList& groups) override
    {
        groups.push_back(nullptr);
        return nullptr;
    }
    void DeleteElementGroup(ElementGroup) override {}
    int CreateGroups(ElementGroupList&, MKVProgressListener&) override { return 0; }
    int CreateDimensionElement(const TACTransformation&, CACDimension&, int32_t, int16_t, TACDrawAttributes&,
                               ElementGroup) override
    {
        return 0;
    }
    int GetPenForColor(bool, CACDocumentElement&, TACDrawAttributes&) override { return 0; }
};

// Takes progress reports without printing or keeping anything. Crop needs it because
// CreateDocument asks for a listener; the measuring call takes none.
class QuietListener final : public MKVProgressListener
{
public:
    bool SetProgressValue(double, double, double) override { return true; }
    double GetCurrentProgressPercentage() override { return 0.0; }
};

// The clock is read at the moment of the call, so call this directly after the timed work and
// before any printing, or the output is timed too.
double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Lines, circles, two-subpath paths, polylines and uses of a small block,
// in groups of 1000 with a transformation each.
void Build(CACDocument& doc, size_t count, std::vector<Point3DKV>& points)
{
    // The fixed seed gives the same drawing on each run of one build, which keeps timings of the
    // same count comparable.
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> coordinate(0.0, 1e4);
    // The block is stored under the name "b" and not put into topElements, so it is drawn through
    // the CACUse elements that name it. Its line sets endX alone; the points noted for a use, (x,
    // y) and (x + 1, y), count on the other coordinates starting at zero.
    auto* block = new CACBlock(&doc, false);
    doc.blocks["b"] = block;
    auto* bl = new CACLine(&doc);
    bl->endX = 1;
    block->blockElements.push_back(bl);
    size_t n = 0;
    while (n < count) {
        auto* g = new CACGroup(&doc);
        // n is the number of elements built so far, so the groups starting at 0, 1000 and 2000 are
        // shifted by 0, 6 and 5. The points list keeps the coordinates before this shift.
        g->SetTranformation(new TACTransformation(TACTransformation::Translation(double(n % 7), 0.0)));
        doc.topElements.push_back(g);
        // n runs on from group to group while i starts again, so the last group may be short: a
        // count of 2500 gives groups of 1000, 1000 and 500.
        for (size_t i = 0; i < 1000 && n < count; ++i, ++n) {
            // Both numbers are drawn for every element, x first, whatever its kind, so changing
            // what one case builds does not move the elements after it.
            const double x = coordinate(rng), y = coordinate(rng);
            // Five elements in a row, one of each kind, add 2 + 1 + 6 + 4 + 2 = 15 points. A case
            // that changes its geometry must change its points as well, or the plain loop no
            // longer maps what the document holds.
            switch (n % 5) {
            case 0: {
                auto* e = new CACLine(&doc);
                e->startX = x;
                e->startY = y;
                e->endX = x + 10;
                e->endY = y + 5;
                doc.topElements.push_back(e);
                points.push_back({x, y, 0});
                points.push_back({x + 10, y + 5, 0});
                break;
            }
            case 1: {
                auto* e = new CACCircle(&doc);
                e->centerX = x;
                e->centerY = y;
                e->radius = 2;
                doc.topElements.push_back(e);
                // The centre alone is noted; the radius of 2 does not enter the plain loop's box.
                points.push_back({x, y, 0});
                break;
            }
            case 2: {
                auto* e = new CACPath(&doc);
                // Two separate corners of three points each, the second 20 to the right: for x =
                // 100 they span 100 to 104 and 120 to 124.
                for (int s = 0; s < 2; ++s) {
                    TACSubPath sub;
                    sub.segments.push_back({TACPathSegment::kMove, x + s * 20, y, 0, 0});
                    sub.segments.push_back({TACPathSegment::kLine, x + s * 20 + 4, y, 0, 0});
                    sub.segments.push_back({TACPathSegment::kLine, x + s * 20 + 4, y + 4, 0, 0});
                    e->subPaths.push_back(sub);
                    points.push_back({x + s * 20, y, 0});
                    points.push_back({x + s * 20 + 4, y, 0});
                    points.push_back({x + s * 20 + 4, y + 4, 0});
                }
                doc.topElements.push_back(e);
                break;
            }
            case 3: {
                auto* e = new CACPolyline(&doc);
                e->points = {{x, y, 0}, {x + 3, y, 0}, {x + 3, y + 3, 0}, {x, y + 3, 0}};
                doc.topElements.push_back(e);
                // Copied from the element itself, so the corners need to be written in one place
                // only.
                points.insert(points.end(), e->points.begin(), e->points.end());
                break;
            }
            default: {
                auto* e = new CACUse(&doc);
                e->blockName = "b";
                e->x = x;
                e->y = y;
                doc.topElements.push_back(e);
                points.push_back({x, y, 0});
                points.push_back({x + 1, y, 0});
                break;
            }
            }
        }
        // The list is flat: a group's members follow it as its neighbours, and this element marks
        // where they end. It is added after a short last group too.
        doc.topElements.push_back(new CACGroupEnd(&doc));
    }
}

int Measure(size_t count)
{
    CACDocument doc(L"bench");
    // Room for the elements, a group and its end per full thousand, and four more for the block,
    // its line and the pair of a short last group. For 2500 that is 2500 + 4 + 4 = 2508, just what
    // Build makes, so the vector need not grow.
    doc.elements.reserve(count + count / 1000 * 2 + 4);
    std::vector<Point3DKV> points;
    // Build adds 15 points per five elements, three on average. Counts that are not a multiple of
    // five can pass this slightly (4 elements give 13 points), which costs one reallocation and
    // nothing else.
    points.reserve(count * 3);
    Build(doc, count, points);

    NullCreator creator;
    // With a rotation, x and y both enter each mapped coordinate, so the plain loop has to do the
    // full matrix product for every point.
    TACTransformation t = TACTransformation::Rotation(0.3);
    double maxText = 0;
    // The clock starts after the document and the points are built, so allocation and random
    // numbers stay out of both timings.
    const auto start = std::chrono::steady_clock::now();
    const TACBoundingBox box = creator.GetDocumentAABB(doc, 1.0, t, maxText, TACBoundingBox());
    const double walk = Seconds(start);

    const auto floorStart = std::chrono::steady_clock::now();
    TACBoundingBox floorBox;
    // The least work that yields a box: one matrix product and one Extend per point, with no
    // elements, groups or blocks to walk.
    for (const Point3DKV& p : points)
        floorBox.Extend(t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty, p.z, 0.0);
    const double floor = Seconds(floorStart);
    std::printf("elements %zu points %zu\n", count, points.size());
    std::printf("measuring run %.4f s\n", walk);
    std::printf("plain loop %.4f s\n", floor);
    // Printing both boxes shows that the two runs covered about the same area, and it uses
    // floorBox, so the loop cannot be optimised away. Small differences are expected from the
    // group shifts and the circle radii.
    std::printf("box %.1f %.1f %.1f %.1f / %.1f %.1f %.1f %.1f\n", box.minX, box.minY, box.maxX, box.maxY,
                floorBox.minX, floorBox.minY, floorBox.maxX, floorBox.maxY);
    // An empty box means that nothing was measured, and the exit code tells the calling script so.
    return box.IsEmpty() ? 1 : 0;
}

int Crop(const char* file)
{
    const std::wstring path = CUtils::StringUTF8ToWstring(file);
    CDocumentXMLParser reader(path, nullptr);
    if (reader.GetDocuments().empty() || reader.GetDocuments()[0]->xmlDocument == nullptr)
        return 1;
    const TACBoundingBox clip = reader.ParseClip();
    TACTransformation placement = reader.ParseTransformation();
    NullCreator creator;
    QuietListener listener;
    size_t removed = 0;
    for (CACDocument* doc : reader.GetDocuments()) {
        double maxText = 0;
        // Measuring comes first because maxText is handed on to CreateDocument, which takes it as
        // an argument. It starts from 0 for each document.
        creator.GetDocumentAABB(*doc, 1.0, placement, maxText, TACBoundingBox());
        std::string name;
        CDocumentCreatorBase::TextureList textures;
        // The two false flags are measure and areas, so this is a creating run, held against the
        // clip box. It has to come before GetXMLNodesOutsideCrop, whose list is read below for the
        // count and for the copy.
        creator.CreateDocument(*doc, name, 1.0, placement, false, false, maxText, textures, listener, 0, clip);
        removed += creator.GetXMLNodesOutsideCrop().size();
        const std::wstring out = CUtils::RemoveFileExtension(path) + L"_cropped.svg";
        if (!CDocumentXMLParser::SaveCopyWithoutNodes(doc->xmlDocument, creator.GetXMLNodesOutsideCrop(), out))
            return 1;
    }
    std::printf("%zu nodes outside the clip box\n", removed);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Text that does not begin with a number is read as 0, which builds the block alone and no
    // groups.
    if (argc == 3 && std::strcmp(argv[1], "measure") == 0)
        return Measure(size_t(std::strtoull(argv[2], nullptr, 10)));
    if (argc == 3 && std::strcmp(argv[1], "crop") == 0)
        return Crop(argv[2]);
    std::fprintf(stderr, "usage: creator_bench_korvel measure N | crop FILE\n");
    return 2;
}
