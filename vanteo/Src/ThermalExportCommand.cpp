// The thermal export command: reads the project through the host, hands the
// model to the conversion plug-in and stores its XML as a ".real" file.
#include "ACUtils.h"
#include "Addon.h"
#include "Companion.h"
#include "ProjectSettingsAC.h"
#include "QuestionDialog.h"
#include "ThermalExport.h"

#include "Foundation/LocalizationManager.h"
#include "Foundation/Version.h"
#include "UserData/KorvelUserData.h"
#include "UserData/ProjectSettings.h"
#include "Utils/CUtils.h"
#include "host/api/GeoLocation.h"
#include "host/api/HostApi.h"

#include <json/json.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace vanteo {

namespace {

using thermal::ElementInput;

// The maker's site, where the news page about the thermal program lies.
constexpr const wchar_t* kMakerSite = L"https://www.korvel.app";

// Host strings are UTF-16, so wide text goes through UTF-8 first and is then converted by the
// host's own function.
std::u16string Host(const std::wstring& text) { return kvhost::ToHostString(CUtils::WstringToStringUTF8(text)); }

std::string Utf8(const std::u16string& text) { return kvhost::ToUtf8(text); }

void Report(const std::string& line) { kvhost::WriteReport(kvhost::ToHostString(line), true); }

// Lenient reading of a host field: one that is missing or holds something other than a number,
// such as the text "0.2", counts as 0.0 instead of raising a JSON error.
double Number(const Json::Value& fields, const char* name)
{
    const Json::Value& v = fields[name];
    return v.isNumeric() ? v.asDouble() : 0.0;
}

// Same rule for whole numbers: 12 and 12.0 both give 12, while 12.5, text or a missing field gives
// 0. Structure relies on this, since 0 there means that no composite is named.
int32_t Index(const Json::Value& fields, const char* name)
{
    const Json::Value& v = fields[name];
    return v.isIntegral() ? v.asInt() : 0;
}

// The structure of a wall or slab: "structure" when the host gives it, else
// composite when it names a composite.
int Structure(const Json::Value& fields)
{
    // A structure given by the host wins, even if the element names a composite too.
    if (fields["structure"].isIntegral())
        return fields["structure"].asInt();
    // Without a given structure, composite 12 makes the element kComposite, and composite 0 or a
    // missing field makes it kBasic.
    return Index(fields, "composite") > 0 ? thermal::kComposite : thermal::kBasic;
}

// Walks the host's elements type by type and passes each readable one to AddElementShapes, which
// extends the model and notes material and composite indices. A type, element or shape list that
// cannot be read is skipped, so one bad element does not end the export.
void CollectShapes(ThermalModel& model, thermal::Indices& indices)
{
    const thermal::CompositeReader skins = [](int32_t composite, std::vector<ThermalLayer>& out) {
        kvhost::Attribute a;
        if (kvhost::GetAttribute(kvhost::AttributeKind_Composite, composite, a) != 0)
            return false;
        // Skins are appended in the host's order. A composite that is read but has no "skins"
        // still returns true, with nothing added.
        for (const Json::Value& skin : a.fields["skins"])
            out.push_back({Number(skin, "thickness"), Index(skin, "building_material")});
        return true;
    };
    // This list sets the collecting order: walls, slabs, beams, then columns.
    for (int32_t type : {thermal::kWall, thermal::kSlab, thermal::kBeam, thermal::kColumn}) {
        std::vector<kvhost::Guid> guids;
        if (kvhost::GetElementList(type, guids) != 0)
            continue;
        for (size_t i = 0; i < guids.size(); ++i) {
            kvhost::Element e;
            if (kvhost::GetElement(guids[i], e) != 0)
                continue;
            ElementInput input;
            input.type = type;
            // The position counts the host's whole list, skipped elements included. If the second
            // of three walls cannot be read, the others still get 0 and 2.
            input.position = static_cast<int32_t>(i);
            // The outside normal is computed for walls; the other types take the upward Z axis.
            input.outsideNormal = type == thermal::kWall ? CACUtils::GetWallNormal(e) : Point3DKV{0, 0, 1};
            // Beams and columns keep the defaults of ElementInput: kBasic, index 0 and thickness
            // 0.
            if (type == thermal::kWall || type == thermal::kSlab) {
                input.structure = Structure(e.fields);
                input.buildingMaterial = Index(e.fields, "building_material");
                input.composite = Index(e.fields, "composite");
                input.thickness = Number(e.fields, "thickness");
            }
            // An element without readable shapes must not reach AddElementShapes, which would
            // otherwise gather indices for geometry that is not exported.
            if (CACUtils::GetElementShapes(guids[i], input.shapes, nullptr) != 0)
                continue;
            thermal::AddElementShapes(model, input, skins, indices);
        }
    }
}

// Supplies the host reads as two callbacks and leaves the filling to FillMaterialsAndConditions.
// The indices must already be gathered by CollectShapes.
void FillModel(ThermalModel& model, thermal::Indices& indices)
{
    const thermal::MaterialReader materials = [](int32_t index, thermal::MaterialInput& m, KorvelUserData& data) {
        kvhost::Attribute a;
        if (kvhost::GetAttribute(kvhost::AttributeKind_BuildingMaterial, index, a) != 0)
            return false;
        m.name = Utf8(a.header.name);
        m.thermalConductivity = Number(a.fields, "conductivity");
        m.density = Number(a.fields, "density");
        m.heatCapacity = Number(a.fields, "heat_capacity");
        m.embodiedEnergy = Number(a.fields, "embodied_energy");
        // Missing user data does not fail the material: the flag records it, and the values read
        // above still count.
        m.hasUserData = ReadAttributeUserData(kvhost::AttributeKind_BuildingMaterial, index, data) == 0;
        kvhost::Attribute surface;
        // The colour belongs to a separate surface attribute that the building material refers to
        // by index. If it cannot be read, or has fewer than three components, hasSurfaceColour
        // stays false and the material is still accepted.
        if (kvhost::GetAttribute(kvhost::AttributeKind_Material, Index(a.fields, "surface"), surface) == 0) {
            const Json::Value& c = surface.fields["colour"];
            if (c.isArray() && c.size() >= 3) {
                m.hasSurfaceColour = true;
                m.red = c[0].asDouble();
                m.green = c[1].asDouble();
                m.blue = c[2].asDouble();
            }
        }
        return true;
    };
    const thermal::CompositeDataReader composites = [](int32_t index, KorvelUserData& data) {
        return ReadAttributeUserData(kvhost::AttributeKind_Composite, index, data) == 0;
    };
    thermal::FillMaterialsAndConditions(model, indices, materials, composites);
}

// Reads one project setting as text. A standard exception gives an empty string, which
// ThermalExport treats like a setting without a value when it picks the project name.
std::wstring Setting(const char* name)
{
    try {
        ProjectSettings settings;
        return settings->GetProperty(name);
    } catch (const std::exception&) {
        return std::wstring();
    }
}

} // namespace

int ThermalExport(Addon& addon)
{
    using L = LocalizedStringCode;
    ThermalModel model;
    thermal::Indices indices;
    // The order matters: this call gathers the indices that FillModel turns into materials and
    // conditions.
    CollectShapes(model, indices);
    FillModel(model, indices);
    bool cutting = false;
    std::vector<kvhost::CutPlane> planes;
    // The planes are sent when the call succeeds and cutting is switched on; planes reported while
    // it is off are ignored.
    if (kvhost::GetCutPlanes(cutting, planes) == 0 && cutting)
        for (const kvhost::CutPlane& p : planes)
            model.cut_planes.push_back(ThermalCutPlane::FromPlane(p.a, p.b, p.c, p.d));
    std::wstring projectName = Setting("PROJECTNAME");
    // A project without a name goes out under its file name.
    if (projectName.empty())
        projectName = Setting("FILENAME");
    model.project_name = CUtils::WstringToStringUTF8(projectName);
    const KVVersion version = Version::GetVersion();
    model.signer = thermal::Signer(version.major, version.minor, version.build);

    // The answer changes nothing yet.
    if (!model.shapes.empty())
        ShowYesNoQuestion(L::STR_EXPORT_BOUNDARIES_QUESTION, L::STR_GEOMETRY_EXPORT);

    Json::Value request(Json::objectValue);
    model.ToJson(request);
    // Asks the plug-in for the finished XML, which comes back as the "xml" text of the answer and
    // is stored further down.
    request["generate_xml"] = true;
    Json::Value answer;
    addon.ExecutePlugin(L"GeometryConvertor", request, answer);
    ThermalModel converted;
    try {
        // The error is tested before the answer is read as a model. An "error" member that cannot
        // become text raises a JSON exception, which the handler below also turns into 4.
        if (answer.isObject() && answer.isMember("error")) {
            Report("Failed to export geometry: " + answer["error"].asString());
            return 4;
        }
        converted.FromJson(answer);
    } catch (const Json::Exception& e) {
        // An answer of the wrong types is a failed export, not a crash.
        Report(std::string("Failed to export geometry: ") + e.what());
        return 4;
    }

    // The converted model serves just these counts; the file is written from the answer's own XML
    // text, not from this model.
    const thermal::ReportCounts counts = thermal::CountReport(converted.report);
    {
        // The enclosing braces destroy the summary dialog before the file dialog opens.
        QuestionDialog summary(true);
        summary.SetTitle(GetLocalizedText(L::STR_GEOMETRY_EXPORT));
        summary.SetMessage(
            Host(thermal::FormatSummary(LocalizationManager::GetW(L::STR_TMREAL_EXPORT_SUMMARY), counts)));
        summary.SetIcon(L"korvel_icon.png");
        summary.SetButtonSet(0);
        summary.Run();
    }

    kvhost::FileDialogDesc dialog;
    dialog.kind = kvhost::FileDialog_Save;
    const std::unique_ptr<FileTypeSet> fileTypes = CACUtils::CreateFileTypeManager();
    for (const kvhost::FileType& type : fileTypes->types)
        if (type.group == u"TM Real")
            dialog.types.push_back(type);
    std::wstring fileName = Setting("FILENAME");
    CUtils::SetExtenstion(fileName, L"real");
    dialog.fileName = Host(fileName);
    std::u16string chosen;
    bool confirmed = false;
    // A dialog that fails to run is treated like a cancelled one.
    if (kvhost::RunFileDialog(dialog, chosen, confirmed) != 0 || !confirmed)
        return 1;

    const std::string path = Utf8(chosen);
    const bool hasXml = answer.isMember("xml") && answer["xml"].isString();
    std::ofstream file;
    // The file is opened only when there is XML to store, because truncation would otherwise empty
    // an existing file for nothing. Binary mode keeps the "\r\n" made by FileText from being
    // expanded again on Windows.
    if (hasXml)
        file.open(path, std::ios::binary | std::ios::trunc);
    if (!hasXml || !file) {
        char line[96];
        // The number is errno when opening failed and 0 when the answer held no XML text.
        std::snprintf(line, sizeof line, "Failed to write geometry to output file: %d", hasXml ? errno : 0);
        Report(line);
    } else {
        const std::string text = thermal::FileText(answer["xml"].asString());
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    // Closing flushes the buffered text, so it has to come before another program is asked to open
    // the file.
    file.close();

    const std::wstring wide = CUtils::StringUTF8ToWstring(path);
    // The file is opened only if the program is found. If it is not found, or opening fails, the
    // web page is shown instead.
    if (!(CUtils::FindInstalledProgram(L"TM-Real", nullptr) && CUtils::OpenFile(wide, false)))
        CUtils::OpenWebPage(std::wstring(kMakerSite) + L"/novinky/sketchup-tmreal-news/");
    return 0;
}

} // namespace vanteo
