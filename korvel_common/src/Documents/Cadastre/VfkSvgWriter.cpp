/*
 * Turns a filled VfkData into an SVG-dialect map and offers the exported call that goes from
 * cadastre file to map in one step. VfkData::WriteSvg appends the root element and nine groups to
 * one string buffer and hands it to MapFile whenever it has grown large, so a big map isn't held
 * whole in memory. The group order is also the drawing order, since SVG paints later elements over
 * earlier ones. A failed write doesn't stop the run; it shows up in the result of MapFile::Close,
 * which decides what WriteSvg returns.
 */
#include "Documents/Cadastre/VfkSvgWriter.h"

#include "Documents/Cadastre/VfkOutline.h"
#include "Documents/Cadastre/VfkParser.h"
#include "Documents/Cadastre/VfkText.h"
#include "Foundation/CKVLogger.h"
#include "Utils/CUtils.h"

#include <cstdio>
#include <memory>

using vfktext::AppendTwo;
using vfktext::kIndent;
using vfktext::kLineEnd;

namespace {

// The map file, written in pieces as the text grows; any failed write is
// remembered and reported at the end.
class MapFile
{
public:
    // Opening with "wb" empties an existing map at once, so a run that fails later has already
    // lost the earlier content. Binary mode keeps the C library from translating line ends.
    explicit MapFile(const std::wstring& path) : file_(std::fopen(CUtils::WstringToStringUTF8(path).c_str(), "wb")) {}
    // Closes the file only when Close was not reached, for instance when an exception leaves
    // WriteSvg; Close sets file_ to null, which prevents a second fclose.
    ~MapFile()
    {
        if (file_)
            std::fclose(file_);
    }
    // A copy would hold the same FILE pointer and close it twice.
    MapFile(const MapFile&) = delete;
    MapFile& operator=(const MapFile&) = delete;

    bool IsOpen() const { return file_ != nullptr; }

    // Below 1 MiB (1u << 20 bytes) the text stays in the buffer unless always is set, which the
    // last call needs to push out the remainder. The file must be open here, because fwrite gets
    // file_ unchecked.
    void Spill(std::string& text, bool always)
    {
        if (text.empty() || (!always && text.size() < (1u << 20)))
            return;
        if (ok_ && std::fwrite(text.data(), 1, text.size(), file_) != text.size())
            ok_ = false;
        // The text is dropped even after a failed write: the result is already false, and keeping
        // it would let the buffer grow to the size of the map.
        text.clear();
    }

    // Buffered bytes may reach the disk only now, so a full disk can first show in fflush or
    // fclose; both are checked before success is reported. Calling it again returns false, as
    // file_ is then null.
    bool Close()
    {
        if (!file_)
            return false;
        if (std::fflush(file_) != 0 || std::ferror(file_))
            ok_ = false;
        if (std::fclose(file_) != 0)
            ok_ = false;
        file_ = nullptr;
        return ok_;
    }

private:
    std::FILE* file_;
    bool ok_ = true;
};

// The attributes that differ between the groups. OpenGroup writes them unescaped, so they must not
// contain quotes, "&" or "<".
struct GroupStyle
{
    const char* layer;
    const char* lineStyle;
    const char* lineWeight;
    const char* color;
    const char* textStyle;
    const char* fontSize;
};

// WriteSvg picks entries by position, the group number less one: group 5, the territory borders,
// is kGroups[4]. Reordering the table would give groups the wrong layer and colour.
const GroupStyle kGroups[9] = {
    {"KV_mapove_znacky", "KV_znacky_kultur", "-3", "255,255,255", "", "10"},
    {"KV_hranice_parcel", "KV_hranice_parcel", "-3", "0,127,0", "", "10"},
    {"KV_text_parcel", "", "-3", "165,0,124", "KV_text_mapy", "5"},
    {"KV_BPEJ", "KV_BPEJ", "-3", "127,255,255", "KV_text_mapy", "10"},
    {"KV_hranice_KU", "KV_hranice_KU", "-3", "255,0,0", "", "10"},
    {"KV_hranice_budov", "KV_hranice_budov", "30", "255,191,0", "", "10"},
    {"KV_cisla_budov", "KV_cisla_budov", "-3", "165,82,0", "KV_text_mapy", "5"},
    {"KV_prvky_mapy", "KV_prvky_mapy", "-3", "0,255,0", "KV_text_mapy", "15"},
    {"KV_vnitrni_kresby", "KV_vnitrni_kresby", "-3", "153,153,153", "", "5"},
};

void OpenGroup(std::string& out, const GroupStyle& g)
{
    out += kIndent;
    out += "<g layer=\"";
    out += g.layer;
    out += "\" line-style=\"";
    out += g.lineStyle;
    out += "\" RApen=\"1\" ADlineWeight=\"";
    out += g.lineWeight;
    out += "\" ADcolor=\"";
    out += g.color;
    out += "\" text-style=\"";
    out += g.textStyle;
    out += "\" font-size=\"";
    out += g.fontSize;
    out += "\" font-name=\"Arial\" is-bold=\"0\" is-italic=\"0\">";
    out += kLineEnd;
}

void CloseGroup(std::string& out)
{
    out += kIndent;
    out += "</g>";
    out += kLineEnd;
}

// Writes "x,y " for each reference, with a space after the last one too. References whose index is
// negative or past the end of data.points are left out, so the path joins the neighbours of such a
// point directly.
void AppendPoints(std::string& out, const VfkData& data, const std::vector<VfkPointRef>& refs)
{
    for (const VfkPointRef& ref : refs) {
        if (ref.pointIndex < 0 || static_cast<size_t>(ref.pointIndex) >= data.points.size())
            continue;
        const VfkPoint& p = data.points[static_cast<size_t>(ref.pointIndex)];
        AppendTwo(out, p.x);
        out += ',';
        AppendTwo(out, p.y);
        out += ' ';
    }
}

// The style must begin with a space, since it is put straight after the tag name or the id. Only
// the id is escaped; style and d go out as they are.
void AppendPlainPath(std::string& out, const std::string* id, const char* style, const std::string& d)
{
    out += kIndent;
    out += kIndent;
    out += "<path";
    if (id) {
        out += " id=\"";
        vfktext::AppendXmlText(out, *id);
        out += '"';
    }
    out += style;
    out += " d=\"";
    out += d;
    out += "\"/>";
    out += kLineEnd;
}

} // namespace

// Reference points 1 to 9 form a grid: the column gives the anchor (start, middle, end) and the
// row the baseline (1 to 3 baseline, 4 to 6 hanging, 7 to 9 middle). Point 6 uses slot 5 and gives
// "end" and "hanging"; 0 or 10 is not known and gives "middle" for both.
void WriteLabel(const VfkLabel& label, const std::string* id, std::string& out)
{
    static const char* const kAnchor[9] = {"start", "middle", "end",    "start", "middle",
                                           "end",   "start",  "middle", "end"};
    static const char* const kBaseline[9] = {"baseline", "baseline", "baseline", "hanging", "hanging",
                                             "hanging",  "middle",   "middle",   "middle"};
    const bool known = label.referencePoint >= 1 && label.referencePoint <= 9;
    const int slot = known ? label.referencePoint - 1 : 0;

    out += kIndent;
    out += kIndent;
    out += "<text";
    if (id) {
        out += " id=\"";
        vfktext::AppendXmlText(out, *id);
        out += '"';
    }
    out += " x=\"";
    AppendTwo(out, label.x);
    out += "\" y=\"";
    AppendTwo(out, label.y);
    out += "\" text-anchor=\"";
    out += known ? kAnchor[slot] : "middle";
    out += "\" alignment-baseline=\"";
    out += known ? kBaseline[slot] : "middle";
    out += '"';
    // The rotation is centred on the label's own x and y, so the text turns in place instead of
    // swinging around the map's origin.
    if (label.angle > 0.001f) {
        out += " transform=\"rotate(";
        AppendTwo(out, label.angle);
        out += ' ';
        AppendTwo(out, label.x);
        out += ' ';
        AppendTwo(out, label.y);
        out += ")\"";
    }
    out += " fill=\"black\" font-size=\"";
    AppendTwo(out, label.size);
    out += "\">";
    vfktext::AppendXmlText(out, label.text);
    out += "</text>";
    out += kLineEnd;
}

namespace {

// The XML declaration and the opening svg element, one attribute a line.
void AppendSvgRoot(std::string& out, double x0, double y0, double width, double height, int32_t units, double originX,
                   double originY)
{
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>";
    out += kLineEnd;
    out += "<svg";
    out += kLineEnd;
    auto attributeLine = [&](const std::string& text) {
        out += kIndent;
        out += text;
        out += kLineEnd;
    };
    attributeLine("xmlns=\"http://www.w3.org/2000/svg\"");
    attributeLine("width=\"2000\"");
    attributeLine("height=\"2000\"");
    std::string line = "viewBox=\"";
    AppendTwo(line, x0);
    line += ' ';
    AppendTwo(line, y0);
    line += ' ';
    AppendTwo(line, width);
    line += ' ';
    AppendTwo(line, height);
    line += '"';
    attributeLine(line);
    line = "units=\"" + std::to_string(units) + "\" origin=\"";
    AppendTwo(line, originX);
    line += ' ';
    AppendTwo(line, originY);
    line += '"';
    attributeLine(line);
    attributeLine("id=\"1\"");
    attributeLine("version=\"1.1\"");
    // This attribute also carries the ">" that ends the svg start tag, so it has to stay the last
    // one.
    attributeLine("xmlns:xlink=\"http://www.w3.org/1999/xlink\">");
}

} // namespace

bool VfkData::WriteSvg(const std::wstring& path, int32_t units, bool centerOrigin, double originX, double originY) const
{
    MapFile file(path);
    if (!file.IsOpen()) {
        CKVLogger::Log(true, __FILE__, __LINE__, __func__,
                       TFormatPackage("VfkData::WriteSvg cannot create \"{0}\"", CUtils::WstringToStringUTF8(path)));
        return false;
    }
    // Without points there is no extent; the map then spans nothing at 0, 0.
    const bool extent = HasExtent();
    const double x0 = extent ? minX : 0, y0 = extent ? minY : 0;
    const double width = extent ? maxX - minX : 0, height = extent ? maxY - minY : 0;
    // The centre replaces the origin passed in. With minX 100 and maxX 300 the width is 200 and
    // originX becomes 200 * 0.5 + 100 = 200.
    if (centerOrigin) {
        originX = width * 0.5 + x0;
        originY = height * 0.5 + y0;
    }

    std::string out;
    // Twice the 1 MiB limit of Spill, which leaves room for the elements added between two calls
    // without growing the buffer.
    out.reserve(1u << 21);
    AppendSvgRoot(out, x0, y0, width, height, units, originX, originY);

    // 1: symbols.
    OpenGroup(out, kGroups[0]);
    WriteSymbolLayer(*this, out);
    CloseGroup(out);
    file.Spill(out, false);

    // 2: parcel outlines.
    OpenGroup(out, kGroups[1]);
    VfkOutline outline;
    for (const auto& [id, parcel] : parcels) {
        // A parcel without number text gets no outline here, yet its further labels and arrows are
        // still written in group 3.
        if (parcel.number.text.empty())
            continue;
        if (parcel.BuildOutline(outline) > 2)
            WriteOutlinePath(outline.references, outline.coordinates, parcel.multiRing, id,
                             " style=\"fill:none;stroke:black;stroke-width:0.2\"", out);
        file.Spill(out, false);
    }
    CloseGroup(out);

    // 3: parcel texts and arrows.
    OpenGroup(out, kGroups[2]);
    for (const auto& [id, parcel] : parcels) {
        if (!parcel.number.text.empty())
            WriteLabel(parcel.number, &id, out);
        for (const VfkLabel& label : parcel.furtherLabels) {
            if (!label.text.empty())
                WriteLabel(label, &id, out);
        }
        file.Spill(out, false);
    }
    // The arrows belong to group 3 as well, so this must come before CloseGroup.
    WriteParcelArrows(*this, 0.2, out);
    CloseGroup(out);
    file.Spill(out, false);

    // 4: soil units.
    OpenGroup(out, kGroups[3]);
    std::vector<const VfkLine*> lines;
    for (const auto& [code, unit] : bpejUnits) {
        std::string d = "M";
        unit.CollectBoundaries(lines);
        // All boundaries of a unit share one path, and each further one starts a new subpath with
        // " M ". Without it a line would be drawn from the end of one boundary to the start of the
        // next.
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0)
                d += " M ";
            AppendPoints(d, *this, lines[i]->points);
        }
        AppendPlainPath(out, &code, " style=\"fill:none;stroke:orange;stroke-width:1\"", d);
        for (const VfkLabel& label : unit.labels) {
            if (!label.text.empty())
                WriteLabel(label, nullptr, out);
        }
        out += kLineEnd;
        file.Spill(out, false);
    }
    CloseGroup(out);

    // 5: borders of the cadastral territory.
    OpenGroup(out, kGroups[4]);
    for (const VfkLine& boundary : parcelBoundaries) {
        // Both limits are included: 20100 and 20899 are drawn, 20099 and 20900 are not.
        if (boundary.typeCode < 20100 || boundary.typeCode > 20899)
            continue;
        std::string d = "M";
        AppendPoints(d, *this, boundary.points);
        AppendPlainPath(out, nullptr, " style=\"fill:none;stroke:black;stroke-width:1\"", d);
        file.Spill(out, false);
    }
    CloseGroup(out);

    // 6: building outlines.
    OpenGroup(out, kGroups[5]);
    for (const auto& [id, building] : buildings) {
        if (building.BuildOutline(outline) >= 1)
            WriteOutlinePath(outline.references, outline.coordinates, building.multiRing, id,
                             " style=\"fill:none;stroke:black;stroke-width:1\"", out);
        file.Spill(out, false);
    }
    CloseGroup(out);

    // 7: building numbers.
    OpenGroup(out, kGroups[6]);
    for (const auto& [id, building] : buildings) {
        std::string text;
        auto type = buildingTypes.find(building.typeCode);
        if (type != buildingTypes.end())
            text = type->second.abbreviation;
        // Only types 1 and 2 show the house number after the abbreviation: abbreviation "ab" with
        // number "12" gives "ab 12". For other types the text is the abbreviation alone, and a
        // type not found in buildingTypes leaves it empty and is skipped.
        if (building.typeCode == 1 || building.typeCode == 2)
            text += " " + building.houseNumber.text;
        if (text.empty())
            continue;
        // A copy, because this method is const and the model's label must keep its own text and
        // angle; position, size and reference point are taken over.
        VfkLabel label = building.houseNumber;
        label.text = text;
        label.angle = 0;
        WriteLabel(label, nullptr, out);
        file.Spill(out, false);
    }
    CloseGroup(out);

    // 8: map-element texts.
    OpenGroup(out, kGroups[7]);
    for (const VfkLabel& label : mapLabels) {
        if (!label.text.empty())
            WriteLabel(label, nullptr, out);
    }
    CloseGroup(out);
    file.Spill(out, false);

    // 9: inner drawings.
    OpenGroup(out, kGroups[8]);
    const std::string innerId = "InnerDrawing\t";
    for (const VfkMapLine& mapLine : mapLines) {
        // The outline object is reused from the groups above and filled by hand here, so the
        // previous drawing's points must be cleared first. Both lists are pushed together, so that
        // entry i of one belongs to entry i of the other.
        outline.references.clear();
        outline.coordinates.clear();
        for (const VfkPointRef& ref : mapLine.points) {
            if (ref.pointIndex < 0 || static_cast<size_t>(ref.pointIndex) >= points.size())
                continue;
            outline.references.push_back(ref);
            outline.coordinates.push_back(&points[static_cast<size_t>(ref.pointIndex)]);
        }
        if (!outline.references.empty())
            WriteOutlinePath(outline.references, outline.coordinates, true, innerId,
                             " style=\"fill:none;stroke:red;stroke-width:1\"", out);
        file.Spill(out, false);
    }
    CloseGroup(out);
    out += "</svg>";
    file.Spill(out, true);
    // The closing tag has to be spilled before this, and success can be told only from here.
    if (!file.Close()) {
        CKVLogger::Log(true, __FILE__, __LINE__, __func__,
                       TFormatPackage("VfkData::WriteSvg could not write \"{0}\"", CUtils::WstringToStringUTF8(path)));
        return false;
    }
    return true;
}

std::wstring VfkSvgPath(const std::wstring& vfkPath)
{
    size_t nameStart = 0;
    for (size_t i = vfkPath.size(); i-- > 0;) {
        if (CUtils::IsPathSeparator(vfkPath[i])) {
            nameStart = i + 1;
            break;
        }
    }
    // A dot before the start of the name belongs to a folder and doesn't count. With "/" as
    // separator, "a.b/map" becomes "a.b/map.svg" and "a/map.vfk" becomes "a/map.svg".
    const size_t dot = vfkPath.rfind(L'.');
    if (dot == std::wstring::npos || dot < nameStart)
        return vfkPath + L".svg";
    return vfkPath.substr(0, dot) + L".svg";
}

// The path must end with a zero unit; null returns false. No exception passes the C interface:
// both handlers log it and return false. When reading fails, no map file is opened, so an existing
// one stays as it was.
extern "C" KORVEL_API bool CadastreTools_ParseVfk(const char16_t* path, int32_t units, bool centerOrigin)
{
    try {
        if (!path)
            return false;
        std::wstring wide;
        for (const char16_t* p = path; *p; ++p)
            wide.push_back(static_cast<wchar_t>(*p));
        auto data = std::make_unique<VfkData>();
        if (!VfkParser::Parse(wide, *data, nullptr))
            return false;
        // The zeros are the origin written to the map when centerOrigin is false.
        return data->WriteSvg(VfkSvgPath(wide), units, centerOrigin, 0, 0);
    } catch (const std::exception& e) {
        CKVLogger::Log(true, __FILE__, __LINE__, __func__,
                       TFormatPackage("CadastreTools_ParseVfk failed: {0}", std::string(e.what())));
        return false;
    } catch (...) {
        CKVLogger::Log(true, __FILE__, __LINE__, __func__, TFormatPackage("CadastreTools_ParseVfk failed"));
        return false;
    }
}
