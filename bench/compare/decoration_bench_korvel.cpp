// Our side of bench/compare/decoration_compare.sh: AddonBase::DecorateIfcExport
// of the given IFC file, with handlers that answer one fixed wall record
// (three layers, IFC and user data) for every tag listed in the tags file.
#include "../BenchAddon.h"
#include "Addon/AttributeHandlerBase.h"
#include "Addon/ElementHandlerBase.h"
#include "Elements/TWallInfo.h"
#include "UserData/KorvelUserData.h"
#include "Utils/CUtils.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// Filled by main before the add-on is set up and only read after that, so the handlers use it
// without a lock.
std::vector<std::string> g_tags;

class Walls : public ElementHandlerBase, public IWallHandler
{
public:
    int32_t GetFeatures(TElementType) override { return kList | kGet; }
    IWallHandler* GetWallHandler() override { return this; }
    // Gives back the whole tag list for walls and leaves ids as it came for any other type,
    // although GetFeatures answers the same for all types.
    void ListElements(TElementType type, std::vector<std::string>& ids) override
    {
        if (type == kElementWall)
            ids = g_tags;
    }
    // Ignores the index and fills in the same record each time, so the run's cost grows with the
    // number of tags and not with differing data.
    void GetWall(int32_t, TWallInfo& r) override
    {
        // The figures belong together: 4.5 x 0.3 = 1.35 is the area, 4.5 x 2.7 = 12.15 the surface
        // of each layer, and three layers of 1.2 make up the gross volume of 3.6. Change them
        // together.
        r.quantities.length.max = 4.5;
        r.quantities.height.max = 2.7;
        r.quantities.thickness.max = 0.3;
        r.quantities.area = 1.35;
        r.quantities.volume.gross = 3.6;
        r.quantities.volume.net = 3.2;
        for (const char* material : {"1", "2", "3"}) {
            TLayerQuantity& layer = r.quantities.AddLayer();
            layer.building_material.Set(material);
            layer.surface = 12.15;
            layer.volume = 1.2;
        }
        r.attributes.structure.structure_type = TStructureRef::kBasic;
        r.attributes.structure.id.Set("1");
        // One property with a single value and one with a lower and an upper bound, so both shapes
        // of value are present on every wall.
        r.ifc.Parse("<IFC><IFCPropertySet><Name>Pset_WallCommon</Name><IFCProperty><Name>IsExternal</Name>"
                    "<IFCValueType PrimitiveType=\"boolean\">IfcBoolean</IFCValueType><NominalValue>true</NominalValue>"
                    "</IFCProperty><IFCProperty Type=\"BoundedValue\"><Name>Tolerance</Name><IFCValueType "
                    "PrimitiveType=\"real\">IfcReal</IFCValueType><LowerBoundValue>1</LowerBoundValue>"
                    "<UpperBoundValue>2</UpperBoundValue></IFCProperty></IFCPropertySet></IFC>");
        r.user_data.ReadFromMemory("<KorvelUserData version=\"1.0\"><Properties><Unique><Manufacturer>ACME"
                                   "</Manufacturer></Unique></Properties></KorvelUserData>");
    }
    std::string SetWall(int32_t, TWallInfo&) override { return {}; }
};

class Materials : public AttributeHandlerBase
{
public:
    // Answers for any id by building the name from it, so the layers' materials 2 and 3 have names
    // although ListAttributes lists material 1 alone.
    int GetAttribute(TAttributeType, const std::string& id, int32_t, Json::Value& out) override
    {
        out["name"] = "Material " + id;
        return 0;
    }
    // The setters here refuse with -1 and change nothing, as the run only reads attributes.
    int HandleSetAttribute(TAttributeType, std::string&, const Json::Value&) override { return -1; }
    int ListAttributes(TAttributeType, int32_t, Json::Value& out) override
    {
        out["1"]["id"] = "1";
        out["1"]["name"] = "Material 1";
        return 0;
    }
    void GetSupportedAttributeTypes(std::set<TAttributeType>& types) override
    {
        types.insert(kAttributeBuildingMaterial);
    }
    // Every material gets the same property set, whatever its id; the result is that of the parse.
    int GetAttributeUserData(TAttributeType, const std::string&, KorvelUserData& data) override
    {
        return data.ReadFromMemory("<KorvelUserData version=\"1.0\"><CustomProperties><Psets><Pset Name=\"Material\">"
                                   "<Property Name=\"Density\">2400</Property></Pset></Psets></CustomProperties>"
                                   "</KorvelUserData>");
    }
    int SetAttributeUserData(TAttributeType, const std::string&, KorvelUserData&) override { return -1; }
};

// Supplies the two handlers through the init hooks. They keep no data of their own, so a new
// instance answers just like an earlier one.
class DecorationAddon : public BenchAddon
{
public:
    DecorationAddon() : BenchAddon(false) {}
    ElementHandlerBase* InitElementHandler() override { return new Walls; }
    AttributeHandlerBase* InitAttributeHandler() override { return new Materials; }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: decoration_bench_korvel <model.ifc> <tags file>\n");
        return 2;
    }
    // One tag per line, with empty lines skipped and duplicates kept. A file that cannot be opened
    // leaves the list empty, and the run goes on with 0 walls.
    std::ifstream tags(argv[2]);
    for (std::string line; std::getline(tags, line);)
        if (!line.empty())
            g_tags.push_back(line);
    DecorationAddon addon;
    addon.InitAddon(nullptr, "archicad", nullptr, nullptr, false);
    addon.InitServer(47800, 100, nullptr, 0, nullptr, 0);
    // Started after both init calls, so the time covers the decoration and not the start of the
    // add-on.
    const auto start = std::chrono::steady_clock::now();
    const std::wstring archive = addon.DecorateIfcExport(CUtils::StringUTF8ToWstring(argv[1]), L"IFC export", false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The count is that of the tags read from the file, not of walls found in the model.
    std::printf("decorated %zu walls into %s in %.2f s\n", g_tags.size(), CUtils::WstringToStringUTF8(archive).c_str(),
                seconds);
    // Stops the services while the addon object still exists, and after the timing, so that
    // shutting down is not counted.
    addon.StopConcurrentServices();
    return 0;
}
