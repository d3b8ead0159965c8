#pragma once

#include "Foundation/KorvelExport.h"

#include <json/value.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CACDocument;

// The plain records a material catalogue is read into. Texts read from the
// catalogue stay UTF-8 unless a field is wide.

struct KORVEL_API CatalogueColor
{
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
};

struct KORVEL_API CataloguePoint
{
    double x = 0.0;
    double y = 0.0;
};

// --- Fills ---

struct KORVEL_API FillLineStruct
{
    double frequency = 0.0;
    double angle = 0.0;
    double offsetLine = 0.0;
    CataloguePoint offset;
    std::vector<double> partLengths;
};

struct KORVEL_API SymbolFillItem
{
    enum Kind
    {
        Arc = 0,
        Line = 1
    };
    int kind = Arc;
    CataloguePoint begin;
    CataloguePoint origin; // arcs
    double angle = 0.0;    // arcs
    CataloguePoint end;    // lines
};

struct KORVEL_API FillStruct
{
    int index = 0;
    uint16_t usage = 0;
    CataloguePoint vector1;
    CataloguePoint vector2;
    double xSpacing = 0.0;
    double ySpacing = 0.0;
    double angle = 0.0;
    int fillOption = 1;
    double percent = 0.0;
    double textureRotation = 0.0;
    double textureYSize = 0.0;
    double textureXSize = 0.0;
    int textureStatus = 0;
    std::vector<FillLineStruct> lines;
    std::vector<std::unique_ptr<SymbolFillItem>> symbolItems;
    std::string pattern;
    std::string name = "Fill";
    std::string textureName;
    std::string category;
    int kind = 1; // 0 vector fill, 1 symbol fill
};

// --- Surface materials ---

struct KORVEL_API MaterialRenderingStruct
{
    int type = 0;
    CatalogueColor surfaceColor;
    int ambientReflection = 0;
    int diffuseReflection = 0;
    int specularReflection = 0;
    int transparency = 0;
    int shine = 0;
    int transparencyAttenuation = 0;
    int emissionAttenuation = 0;
    CatalogueColor specularColor;
    CatalogueColor emissionColor;
};

struct KORVEL_API MaterialStruct
{
    int16_t index = 0;
    std::string category;
    int16_t fill = 0;
    int textStatus = 0;
    int fillColor = 0;
    double textureXSize = 0.0;
    double textureYSize = 0.0;
    double textureRotation = 0.0;
    MaterialRenderingStruct rendering;
    std::string name; // the reader's default is "Fill"
    std::string textureLocation;

    void ToJson(Json::Value& out) const;
};

// --- Free attributes ---

struct KORVEL_API FreeAttributeDef
{
    std::wstring name;
    int type = 0;
    std::string guid;
    std::string archicadId;
    std::string allplanId;
};

// Type 3 asks for the property to be removed where values are written into
// user data; the catalogue reader makes type 2.
struct KORVEL_API FreeAttributeValue : FreeAttributeDef
{
    std::wstring value;
};

struct KORVEL_API KVFreeAttributeHolder
{
    std::vector<FreeAttributeValue> freeAttributes;
    // The printed "Properties" elements of the item, one after the other.
    std::string propertySets;
};

// --- Building materials ---

// A record made by its constructor has empty texts; the reader starts from
// "BuildMaterial" and "Sandwich".
struct KORVEL_API BuildingMaterialStruct : KVFreeAttributeHolder
{
    std::string name;
    std::string category;
    std::string description;
    std::string manufacturer;
    int index = 1;
    int replaceId = 0;
    int flags = 0;
    int id = 1;
    std::string korvel_id;
    std::string version;
    int connectionPriority = 0;
    int cutFillPen = 0;
    int cutFillPenLineType = 1;
    double cutFillPenThickness = 0.25;
    CatalogueColor cutFillPenColor;
    int16_t cutFill = 0;
    int cutFillBackgroundPen = 0;
    int16_t cutMaterial = 0;
    std::string cutFillOrientation;
    double thermalConductivity = 0.0;
    double density = 0.0;
    double heatCapacity = 0.0;
    double embodiedEnergy = 0.0;
    double embodiedCarbon = 0.0;
    int showUncutLines = 0;
    int collisionDetection = 1;
    int allplanFillType = 0;
    int allplanFillPattern = 0;
    int allplanFillStyle = 0;
    // Set by the store on the const record it is given.
    mutable bool alreadyStored = false;
};

// --- ETICS and thermal data ---

struct KORVEL_API SandwichAnchor
{
    std::wstring name;
    std::string montage;
    std::string guid;
    double Rpanel = 0.0;
    double Rjoint = 0.0;
    double InSituForce = 0.0;
    std::map<std::string, std::wstring> attributes;
};

struct KORVEL_API EticsStruct
{
    std::wstring usageCategory;
    std::wstring insulationType;
    std::wstring montageType;
    std::vector<SandwichAnchor> anchors;
    int selectedAnchor = 0;
};

struct KORVEL_API BoundaryCondition
{
    std::map<std::string, std::map<std::string, double>> groups;
    double safetyRhMargin = 0.0;
    double Rhsicr = 0.0;
};

struct KORVEL_API ThermalPropertiesStruct
{
    std::map<std::string, std::wstring> attributes;
    BoundaryCondition interior;
    BoundaryCondition exterior;
};

// --- Composites ---

struct KORVEL_API LayerStruct
{
    int id = 0;
    int buildingMaterialIndex = -1;
    int16_t endFacePen = -1;
    float thickness = -1.0f;
    int16_t skinFlags = -1;
    int allplanTradeId = 0;
    int allplanUnitId = 0;
    int allplanLayerId = 3879;
};

struct KORVEL_API LineLayerStruct
{
    int lineType = 0;
    int16_t pen = 0;
    CatalogueColor color;
};

struct KORVEL_API CompositeStruct : KVFreeAttributeHolder
{
    int id = -1;
    int replaceId = 0;
    uint16_t usage = 0;
    double totalThickness = 0.0;
    std::string korvel_id;
    std::string version;
    bool applyOnSelection = false;
    bool windLoad = false;
    bool addToFavorites = false;
    std::map<std::string, std::wstring> favoriteAttributes;
    std::string name;
    std::string category;
    std::vector<LayerStruct> layers;
    std::vector<LineLayerStruct> lineLayers;
    ThermalPropertiesStruct thermalProperties;
    EticsStruct etics;
    // The printed "IFCProperties" elements wrapped in <IFC>...</IFC>.
    std::string ifcText;
};

// --- Profiles ---

struct KORVEL_API ProfileStruct
{
    ProfileStruct();
    ~ProfileStruct();
    ProfileStruct(ProfileStruct&&) noexcept;
    ProfileStruct& operator=(ProfileStruct&&) noexcept;

    std::string name = "Profile";
    int index = 0;
    int profileFlag = 0;
    bool useFlag1 = false;
    bool useFlag2 = false;
    bool useFlag3 = false;
    std::map<std::string, std::string> drawingAttributes;
    CACDocument* drawing = nullptr; // owned
};
