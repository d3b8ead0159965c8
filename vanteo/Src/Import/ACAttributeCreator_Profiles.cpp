// Profiles: the profile image from the catalogue's "VectorImage" drawing.
#include "Import/ACAttributeCreator.h"

#include "Catalogue/CatalogueRecords.h"
#include "Documents/ACElements.h"
#include "Documents/CACDocument.h"
#include "Utils/CUtils.h"
#include "host/api/HostApi.h"
#include "host/api/ProfileImage.h"

#include <cstdlib>
#include <sstream>

namespace vanteo {

namespace {

// Keeps the low 16 bits and reads them as signed: 70000 becomes 4464 and 40000 becomes -25536.
int32_t Low16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }

// Translates an index through a cache of indices. A value that is missing from the cache or mapped
// to 0 comes back unchanged, so a non-zero input never turns into 0.
int32_t Through(const std::map<int32_t, int32_t>& cache, int32_t value)
{
    if (value == 0)
        return value;
    auto it = cache.find(value);
    return it != cache.end() && it->second != 0 ? it->second : value;
}

// Item i of a blank-separated list of numbers; 0 past its end.
int32_t ListItem(const std::vector<int32_t>& list, int64_t i)
{
    // The negative case does occur: FillProfileImage asks for item -1 at its placeholder vertex
    // and gets 0.
    return i >= 0 && i < static_cast<int64_t>(list.size()) ? list[static_cast<size_t>(i)] : 0;
}

// Each word gives one entry, so positions hold even for odd input: strtol reads the leading digits
// and gives 0 where there are none, and "12 x 7a" becomes 12, 0, 7.
std::vector<int32_t> NumberList(const std::string& text)
{
    std::vector<int32_t> out;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        out.push_back(static_cast<int32_t>(std::strtol(word.c_str(), nullptr, 10)));
    return out;
}

// Leaves value as it was when the attribute is absent, so the caller must look at the result
// first.
bool Number(const std::map<std::string, std::string>& attributes, const char* name, double& value)
{
    auto it = attributes.find(name);
    if (it == attributes.end())
        return false;
    value = CUtils::ReadDouble(it->second.c_str());
    return true;
}

} // namespace

// Fills the image from the drawing; APIERR_BADPARS when the host refused an element.
static int32_t FillProfileImage(const ACAttributeCreator& creator, const CACDocument& drawing,
                                kvhost::ProfileVectorImage& image)
{
    // Lines become line records and paths become hatches, in the order of the drawing. Whatever
    // was added before an exception stays in the image, so the caller must drop the image on an
    // error.
    try {
        for (const CACDocumentElement* element : drawing.topElements) {
            if (const auto* line = dynamic_cast<const CACLine*>(element)) {
                kvhost::ProfileLineRecord r;
                // A line without draw attributes gets pen 1.
                r.pen = Low16(line->drawAttributes && line->drawAttributes->pen >= 0 ? line->drawAttributes->pen : 1);
                r.pattern = line->GetIntAttribute("ACpattern", 1);
                r.inIndex = Low16(line->GetIntAttribute("ACinIndex", 0));
                r.determination = Low16(line->GetIntAttribute("ACdetermine", 0));
                r.specForProfile = Low16(line->GetIntAttribute("ACspecForProfile", 0));
                r.renovation2D = Low16(line->GetIntAttribute("AC2dRenovation", 0));
                r.specFor3D = Low16(line->GetIntAttribute("ACspecFor3D", 0));
                r.drawIndex = Low16(line->GetIntAttribute("ACdrawIndex", 0));
                r.begX = line->startX;
                r.begY = line->startY;
                r.endX = line->endX;
                r.endY = line->endY;
                image.AddLineRec(r);
                continue;
            }
            const auto* path = dynamic_cast<const CACPath*>(element);
            if (!path)
                continue;
            kvhost::ProfileHatch h;
            h.contourVisible = path->GetIntAttribute("ACcontVis", 1) != 0;
            h.contourLineType = path->GetIntAttribute("ACcontLine", 1);
            h.contourPen = Low16(path->GetIntAttribute("ACcontPen", 1));
            h.buildingMaterial =
                Through(creator.buildingMaterialIndices, path->GetIntAttribute("ACbuildingMaterial", 1));
            h.fill = Through(creator.fillIndices, path->GetIntAttribute("ACfill", 1));
            const int32_t fg = path->GetIntAttribute("ACfillFgPen", -1);
            const int32_t bkg = path->GetIntAttribute("ACfillBkgPen", -1);
            h.fillForegroundPen = fg == -1 ? -1 : Low16(fg);
            h.fillBackgroundPen = bkg == -1 ? -1 : Low16(bkg);
            h.item.cutPen = Low16(path->GetIntAttribute("ACcutPen", 1));
            h.item.cutType = path->GetIntAttribute("ACcutType", 1);
            h.item.flags = Low16(path->GetIntAttribute("ACflags", 0));
            h.item.first = 3;
            h.item.second = 0;

            // Vertices count from 1: slot 0 of xs and ys is a placeholder, and the leading 0 in
            // subPolygonEnds matches it. arcs has no such slot until one is inserted after the
            // walk.
            std::vector<double> xs{0.0}, ys{0.0}, arcs;
            h.subPolygonEnds = {0};
            bool closed = false;
            for (const TACSubPath& sub : path->subPaths) {
                double startX = 0, startY = 0;
                for (const TACPathSegment& s : sub.segments) {
                    switch (s.kind) {
                    case TACPathSegment::kMove:
                        startX = s.x;
                        startY = s.y;
                        [[fallthrough]];
                    case TACPathSegment::kLine:
                    case TACPathSegment::kCubic:
                    case TACPathSegment::kQuadratic:
                    case TACPathSegment::kArc:
                        // Curves too add only their end point and arcAngle.
                        xs.push_back(s.x);
                        ys.push_back(s.y);
                        arcs.push_back(s.arcAngle);
                        break;
                    case TACPathSegment::kClose: {
                        closed = true;
                        const bool atStart = s.x == startX && s.y == startY;
                        const bool atLast = s.x == xs.back() && s.y == ys.back();
                        if (!atStart && !atLast) {
                            // Taken before the push, so it is the slot that the repeated start
                            // point will fill: a placeholder and three vertices give size 4, end
                            // 4, and the start goes into slot 4.
                            h.subPolygonEnds.push_back(static_cast<int32_t>(xs.size()));
                            xs.push_back(startX);
                            ys.push_back(startY);
                            arcs.push_back(s.arcAngle);
                        } else {
                            // Nothing is appended, so the end is the last filled slot: a
                            // placeholder and four vertices give size 5 and end 4.
                            h.subPolygonEnds.push_back(static_cast<int32_t>(xs.size()) - 1);
                        }
                        break;
                    }
                    default: break;
                    }
                }
            }
            // A path without a single close segment is told apart by -1 in the placeholder's x,
            // which is 0 otherwise.
            if (!closed)
                xs[0] = -1.0;
            const std::vector<int32_t> materials = NumberList(path->GetAttribute("ACedgeMaterial"));
            const std::vector<int32_t> lines = NumberList(path->GetAttribute("ACedgeLine"));
            const std::vector<int32_t> pens = NumberList(path->GetAttribute("ACedgePen"));
            // From here on arcs lines up with xs and ys; without this each angle would sit one
            // vertex too early.
            arcs.insert(arcs.begin(), 0.0);
            for (size_t u = 0; u < xs.size(); ++u) {
                // The attribute lists have no placeholder, so vertex 1 takes item 0 of each.
                const int64_t item = static_cast<int64_t>(u) - 1;
                int32_t m = ListItem(materials, item);
                if (m != 0)
                    m = Through(creator.materialIndices, m);
                kvhost::ProfileEdgeData e;
                e.pen = Low16(ListItem(pens, item));
                e.lineType = ListItem(lines, item);
                e.material = m;
                // 4 marks an edge with a material, 8 each entry but the placeholder, 2 a non-zero
                // arc angle. A curved edge with a material gets 4 + 8 + 2 = 14, a straight one
                // without gets 8, the placeholder 0.
                e.flags = (m != 0 ? 4 : 0) + (u != 0 ? 8 : 0) + (u < arcs.size() && arcs[u] != 0.0 ? 2 : 0);
                h.edges.push_back(e);
                h.coords.push_back(xs[u]);
                h.coords.push_back(ys[u]);
            }
            if (path->arcCount != 0)
                h.arcs = arcs;
            h.subPolygons = static_cast<int32_t>(path->subPaths.size());
            image.AddHatch(h);
        }
    } catch (const kvhost::HostException&) {
        return kvhost::APIERR_BADPARS;
    }
    return 0;
}

// Builds the image first, then describes the record in a Kind and leaves the rest to Create. The
// fill callback reads image and profile by reference, so both must live until Create returns. A
// profile without a drawing still goes on, with an image to which no line or hatch was added.
int32_t ACAttributeCreator::CreateProfile(const ProfileStruct& profile, std::wstring& name, int attempt)
{
    kvhost::ProfileVectorImage image;
    if (profile.drawing) {
        if (int32_t rc = FillProfileImage(*this, *profile.drawing, image))
            return rc;
    }
    try {
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        // A zone needs both its bounds; with one missing it is not set. The two directions are
        // independent.
        if (Number(profile.drawingAttributes, "stretchMinX", minX) &&
            Number(profile.drawingAttributes, "stretchMaxX", maxX))
            image.SetHorizontalZone(minX, maxX);
        if (Number(profile.drawingAttributes, "stretchMinY", minY) &&
            Number(profile.drawingAttributes, "stretchMaxY", maxY))
            image.SetVerticalZone(minY, maxY);
    } catch (const kvhost::HostException&) {
        return kvhost::APIERR_BADPARS;
    }

    Kind kind;
    kind.function = "ACAttributeCreator::CreateProfile";
    kind.successLine = "AttributeCreator: Profile {0} successfully created\n";
    kind.errorLine = "AttributeCreator Error: Profile {0} failed to create with {1}\n";
    kind.type = kvhost::AttributeKind_Profile;
    kind.cache = &profileIndices;
    kind.key = profile.index;
    kind.catalogueName = profile.name;
    kind.reusedResult = 0;
    kind.fill = [&](kvhost::Attribute& a) {
        a.header.flags = profile.profileFlag;
        a.fields["use_wall"] = profile.useFlag1;
        a.fields["use_beam"] = profile.useFlag2;
        a.fields["use_column"] = profile.useFlag3;
        a.fields["image"] = image.ToJson();
        return 0;
    };
    // Compares flags, the three use fields and the image as well as kind and name, so a profile of
    // the same name with another image counts as different. The header's index is left out.
    kind.equal = [](const kvhost::Attribute& e, const kvhost::Attribute& m) {
        if (e.header.kind != m.header.kind || e.header.name != m.header.name || e.header.flags != m.header.flags)
            return false;
        for (const char* key : {"use_wall", "use_beam", "use_column", "image"})
            if (!(e.fields[key] == m.fields[key]))
                return false;
        return true;
    };
    return Create(kind, name, attempt);
}

} // namespace vanteo
