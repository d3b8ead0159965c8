#pragma once

// The thermal export's model building, summary and file text. The host
// reads are passed in as records and callbacks, so that the command's own
// steps stay apart from the host calls that feed them.
#include "ThermalModel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class KorvelUserData;

namespace thermal {

// Host element types of the export, in the order they are collected.
constexpr int32_t kWall = 1;
constexpr int32_t kColumn = 2;
constexpr int32_t kBeam = 3;
constexpr int32_t kSlab = 8;

// Structure of a wall or slab.
constexpr int kBasic = 0;
constexpr int kComposite = 1;

// What the export reads of one element.
struct ElementInput
{
    int32_t type = kWall;
    int32_t position = 0; // in the host's list of that type
    int structure = kBasic;
    int32_t buildingMaterial = 0;
    int32_t composite = 0;
    double thickness = 0.0;
    Point3DKV outsideNormal{0, 0, 1};
    std::vector<Shape3D> shapes;
};

// The skins of a composite structure; false when it cannot be read.
using CompositeReader = std::function<bool(int32_t composite, std::vector<ThermalLayer>& skins)>;

// Index lists gathered while shapes are collected.
struct Indices
{
    std::vector<int32_t> buildingMaterials;
    std::vector<int32_t> composites;
    // Sorted, without duplicates.
    void Normalize();
};

// Appends the element's shapes with their layers and ids.
void AddElementShapes(ThermalModel& model, const ElementInput& element, const CompositeReader& composites,
                      Indices& indices);

// One building material as read from the host; false when it cannot be.
struct MaterialInput
{
    std::string name;
    double thermalConductivity = 0.0;
    double density = 0.0;
    double heatCapacity = 0.0;
    double embodiedEnergy = 0.0;
    bool hasUserData = false;
    bool hasSurfaceColour = false;
    double red = 0.0, green = 0.0, blue = 0.0; // 0 to 1
};
using MaterialReader = std::function<bool(int32_t index, MaterialInput& material, KorvelUserData& userData)>;
// The composite's user data; false when it has none that can be read.
using CompositeDataReader = std::function<bool(int32_t composite, KorvelUserData& userData)>;

// The materials and the conditions pairs of the gathered indices, then the
// shapes' conditions ids as positions among the composites.
void FillMaterialsAndConditions(ThermalModel& model, Indices& indices, const MaterialReader& materials,
                                const CompositeDataReader& composites);

// The unique properties "R", "Sd", "emissivity1", "emissivity2" and
// "VapourResistance", each keeping the record's value when missing.
void ReadMaterialUserData(KorvelUserData& data, ThermalMaterial& material);
// The "ThermalProperties" section: its attributes (while the model has none
// yet) and the interior and exterior conditions.
void ReadCompositeConditions(KorvelUserData& data, ThermalModel& model, ThermalConditionsPair& pair);

// 0xFFRRGGBB of colour components from 0 to 1.
uint32_t SurfaceColour(double red, double green, double blue);

// Counts of the plug-in's report.
struct ReportCounts
{
    int all = 0;
    int okCuttedOut = 0;
    int ok = 0;
    int okCutPartially = 0;
    int okColliding = 0;
    int notConverted = 0;
    int notPerpendicular = 0;
    int notPerpendicularWithScene = 0;
};
ReportCounts CountReport(const std::vector<ConversionReport>& report);
// The summary text with "<0>" ... "<7>" replaced by the counts.
std::wstring FormatSummary(const std::wstring& text, const ReportCounts& counts);

// "Vanteos major.minor.build".
std::string Signer(int major, int minor, int build);
// The XML as it is stored: every "\n" becomes "\r\n".
std::string FileText(const std::string& xml);

} // namespace thermal

namespace vanteo {
class Addon;
// Menu command 32510, on the host's main thread: 0 when the file dialog was
// confirmed, 1 when cancelled, 4 when the plug-in reported an error.
int ThermalExport(Addon& addon);
} // namespace vanteo
