// JSON and text helpers, enumeration names, file types and library folders.
#include "ACUtils.h"

#include "LibraryConnection.h"

#include "Foundation/Config.h"
#include "Foundation/LocalizationManager.h"
#include "UserData/KorvelUserData.h"
#include "Utils/CUtils.h"

#include <tinyxml.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace vanteo {

void UserDataToJson(const KorvelUserData& data, Json::Value& out) { const_cast<KorvelUserData&>(data).ToJson(out); }

std::string CutUtf8(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

uint32_t ColorComponent(double fraction)
{
    const double value = fraction * 255.0;
    if (!(value > 0.0))
        return 0;
    if (value >= 255.0)
        return 255;
    return static_cast<uint32_t>(value);
}

void CoordToJson(double x, double y, Json::Value& out)
{
    out["x"] = x;
    out["y"] = y;
}

void PolygonToJson(const std::vector<kvhost::Coord2>& coords, const std::vector<kvhost::PolyArc>& arcs, int arcCount,
                   const std::vector<int32_t>& ends, int contourCount, Json::Value& out)
{
    Json::Value& subs = out["sub_polygons"];
    subs = Json::Value(Json::arrayValue);
    int32_t j = 1;
    for (int i = 1; i <= contourCount && static_cast<size_t>(i) < ends.size(); ++i) {
        const int32_t end = ends[static_cast<size_t>(i)];
        Json::Value sub(Json::objectValue);
        Json::Value verts(Json::arrayValue);
        for (int32_t k = j; k < end && static_cast<size_t>(k) < coords.size(); ++k) {
            Json::Value c;
            CoordToJson(coords[static_cast<size_t>(k)].x, coords[static_cast<size_t>(k)].y, c);
            verts.append(c);
        }
        sub["verices"] = verts;
        for (int a = 0; a < arcCount && static_cast<size_t>(a) < arcs.size(); ++a) {
            const kvhost::PolyArc& arc = arcs[static_cast<size_t>(a)];
            if (arc.begIndex >= j && arc.begIndex < end) {
                Json::Value v;
                v["beg"] = arc.begIndex;
                v["end"] = arc.endIndex;
                v["angle"] = arc.angle;
                sub["arc"].append(v);
            }
        }
        subs.append(sub);
        j = end + 1;
    }
}

std::string TimeToString(int64_t hostTime)
{
    kvhost::TimeRecord t;
    const int32_t err = kvhost::GetTimeRecord(hostTime, kvhost::Time_Local, t);
    if (err != 0)
        return std::to_string(err);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return text;
}

void CACUtils::XmlElementToJson(const TiXmlElement* element, Json::Value& out)
{
    if (!element)
        return;
    Json::Value& member = out[element->Value()];
    const TiXmlElement* child = element->FirstChildElement();
    if (!child) {
        member = element->GetText() ? element->GetText() : "";
        return;
    }
    member = Json::Value(Json::objectValue);
    for (; child; child = child->NextSiblingElement())
        XmlElementToJson(child, member);
}

std::string LineItemTypeToString(int value)
{
    switch (value) {
    case 1: return "separator";
    case 2: return "center dot";
    case 3: return "center line";
    case 4: return "dot";
    case 5: return "right angle";
    case 6: return "parallel";
    case 7: return "line";
    case 8: return "circle";
    case 9: return "arc";
    default: return "illegal";
    }
}

std::string FillTypeToString(int value)
{
    switch (value) {
    case 0: return "vector";
    case 1: return "symbol";
    case 2: return "solid";
    case 3: return "empty";
    case 4: return "linear gradient";
    case 5: return "radial gradient";
    case 6: return "image";
    default: return "invalid";
    }
}

std::string TextureFitToString(int value)
{
    switch (value) {
    case 0: return "project origin";
    case 1: return "element origin";
    case 2: return "fit to skin";
    default: return "invalid";
    }
}

std::string GdlParameterTypeToString(int value)
{
    static const char* const names[] = {"integer",   "length", "angle",     "real",      "light switch",
                                        "color",     "intens", "line type", "mater",     "fill pattern",
                                        "pen color", "string", "boolean",   "separator", "title"};
    return value >= 1 && value <= 15 ? names[value - 1] : "invalid";
}

std::string RoundingToString(int value)
{
    switch (value) {
    case 0: return "no fractional";
    case 1: return "to half";
    case 2: return "to quarter";
    case 3: return "to tenth";
    case 4: return "to hudreth";
    case 10: return "none";
    default: return "invalid";
    }
}

std::string CharsetToString(int value)
{
    switch (static_cast<int16_t>(value)) {
    case 0: return "default";
    case 1: return "system";
    case 2: return "user";
    case 3: return "application";
    case 11: return "west european";
    case 12: return "east european";
    case 13: return "baltic";
    case 14: return "cyrillic";
    case 15: return "greek";
    case 16: return "turkish";
    case 21: return "hebrew";
    case 22: return "arabic";
    case 31: return "thai";
    case 32: return "japanese";
    case 33: return "traditional chinese";
    case 34: return "simple chinese";
    case 35: return "korean";
    case 99: return "UTF-8";
    case 100: return "Unicode";
    default: return "invalid";
    }
}

std::string RenovationStatusToString(int value)
{
    switch (value) {
    case -1: return "undefined";
    case 0: return "default";
    case 1: return "existing";
    case 2: return "new";
    case 3: return "demolished";
    default: return "invalid";
    }
}

std::string StructureTypeToString(int value)
{
    switch (value) {
    case 0: return "basic";
    case 1: return "composite";
    case 2: return "profile";
    default: return "invalid";
    }
}

std::string BitPatternToString(const unsigned char (&pattern)[8])
{
    std::string out = "0x";
    char part[8];
    for (unsigned char b : pattern) {
        std::snprintf(part, sizeof part, "%x", b);
        out += part;
    }
    return out;
}

bool FileTypeSet::Accepts(int index, const std::string& path)
{
    if (index == 2)
        return true;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    char head[512];
    in.read(head, sizeof head);
    const std::string got(head, static_cast<size_t>(in.gcount()));
    if (index == 0)
        return got.find("'TessmarInsulation-TM-Real") != std::string::npos;
    if (index == 1)
        return got.size() >= 13 && got.compare(0, 13, "ISO-10303-21;") == 0;
    return false;
}

std::unique_ptr<FileTypeSet> CACUtils::CreateFileTypeManager()
{
    auto set = std::make_unique<FileTypeSet>();
    struct Row
    {
        const char16_t* group;
        LocalizedStringCode text;
        const char16_t* extension;
        uint32_t creator, type;
        int32_t icon;
    };
    const Row rows[] = {
        {u"TM Real", LocalizedStringCode::STR_TMREAL_FILE, u"real", 0x47534143, 0x5245414C, 32564},
        {u"Ifc", LocalizedStringCode::STR_IFC_FILE, u"ifc", 0x47534143, 0x00494643, 32564},
        {u"All", LocalizedStringCode::STR_ALL_FILES, u"*", 0x47534143, 0x0000002A, 0},
    };
    for (const Row& r : rows) {
        kvhost::FileType t;
        t.manager = set->manager;
        t.group = r.group;
        t.description = kvhost::ToHostString(CUtils::WstringToStringUTF8(LocalizationManager::GetW(r.text)));
        t.extension = r.extension;
        t.creatorCode = r.creator;
        t.typeCode = r.type;
        set->types.push_back(t);
        std::wstring ext;
        for (const char16_t* c = r.extension; *c; ++c)
            ext.push_back(static_cast<wchar_t>(*c));
        set->extensions.push_back(ext);
        set->icons.push_back(r.icon);
    }
    return set;
}

int32_t CACUtils::AskSaveFile(int index, std::wstring& fileName)
{
    if (index < 0 || index > 2)
        return -1;
    std::unique_ptr<FileTypeSet> set = CreateFileTypeManager();
    std::u16string proposed;
    kvhost::GetProjectInfoEntry(u"PROJECTNAME", proposed);
    if (proposed.empty())
        kvhost::GetProjectInfoEntry(u"FILENAME", proposed);
    kvhost::FileDialogDesc dialog;
    dialog.kind = kvhost::FileDialog_Save;
    dialog.types.push_back(set->types[static_cast<size_t>(index)]);
    dialog.fileName = proposed + u"." + set->types[static_cast<size_t>(index)].extension;
    std::u16string chosen;
    bool picked = false;
    if (int32_t err = kvhost::RunFileDialog(dialog, chosen, picked))
        return err;
    if (!picked)
        return -10;
    std::string path = kvhost::ToUtf8(chosen);
    const std::string ext = "." + CUtils::WstringToStringUTF8(set->extensions[static_cast<size_t>(index)]);
    if (index != 2 && (path.size() < ext.size() || path.compare(path.size() - ext.size(), ext.size(), ext) != 0))
        path += ext;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        std::ofstream create(path, std::ios::binary);
        if (!create)
            return -1;
    }
    fileName = CUtils::StringUTF8ToWstring(std::filesystem::path(path).filename().string());
    return 0;
}

void CACUtils::ConnectLibraryFolders(bool textures, bool objects)
{
    std::vector<std::wstring> folders;
    std::vector<std::string> names;
    auto add = [&](const std::wstring& dir, const char* library) {
        std::error_code ec;
        if (!dir.empty() && std::filesystem::is_directory(CUtils::WstringToStringUTF8(dir), ec)) {
            folders.push_back(dir);
            names.push_back(library);
        }
    };
    try {
        Config config;
        if (textures)
            add(config().GetTexturesDir(), "Korvel_textures");
        if (objects)
            add(config().GetObjectsDir(), "Korvel_objects");
    } catch (const std::exception&) {
        return; // no configuration: nothing to connect
    }
    if (!folders.empty())
        vanteo::ConnectLibraryFolders(folders, names, false);
}

} // namespace vanteo
