#pragma once

#include "Addon/ElementHandlerBase.h"
#include "Elements/TElementInfoTypes.h"
#include "host/api/HostApi.h"

#include <json/value.h>

#include <map>
#include <string>
#include <vector>

namespace vanteo {

class QuantityReader;

// The host id a record's id text names; the null id for no text or not an id.
kvhost::Guid GuidOf(const char* text);
// The id's 16 bytes, as the companion's user-data calls take them.
inline const unsigned char (&GuidBytes(const kvhost::Guid& g))[16]
{
    return *reinterpret_cast<const unsigned char(*)[16]>(g.bytes.data());
}

// The element routes against the host project: lists, reads and deletes the
// elements of 13 types, and writes walls, objects, windows, openings and zones
// (a write of another type is refused as not supported).
class ElementHandler : public ElementHandlerBase,
                       public IWallHandler,
                       public ISlabHandler,
                       public IBeamHandler,
                       public IColumnHandler,
                       public IRoofHandler,
                       public IShellHandler,
                       public IWindowHandler,
                       public IDoorHandler,
                       public ISkylightHandler,
                       public ILampHandler,
                       public IObjectHandler,
                       public IOpeningHandler,
                       public IZoneHandler
{
public:
    ElementHandler();
    ~ElementHandler() override;

    void HandleRequest(HTTPRequest& request) override;
    int32_t GetFeatures(TElementType type) override;

    IWallHandler* GetWallHandler() override { return this; }
    ISlabHandler* GetSlabHandler() override { return this; }
    IShellHandler* GetShellHandler() override { return this; }
    IRoofHandler* GetRoofHandler() override { return this; }
    IColumnHandler* GetColumnHandler() override { return this; }
    IBeamHandler* GetBeamHandler() override { return this; }
    IDoorHandler* GetDoorHandler() override { return this; }
    IWindowHandler* GetWindowHandler() override { return this; }
    ISkylightHandler* GetSkylightHandler() override { return this; }
    ILampHandler* GetLampHandler() override { return this; }
    IObjectHandler* GetObjectHandler() override { return this; }
    IOpeningHandler* GetOpeningHandler() override { return this; }
    IZoneHandler* GetZoneHandler() override { return this; }

    void ListElements(TElementType type, std::vector<std::string>& ids) override;
    void DeleteElements(TElementType type, const std::vector<std::string>& ids) override;

    // Reads
    void ReadWall(int32_t flags, TWallInfo& record);
    void ReadSlab(int32_t flags, TSlabInfo& record);
    void ReadColumn(int32_t flags, TColumnInfo& record, const kvhost::ElementMemo* memo = nullptr);
    void ReadBeam(int32_t flags, TBeamInfo& record, const kvhost::ElementMemo* memo = nullptr);
    void ReadRoof(int32_t flags, TRoofInfo& record);
    void ReadShell(int32_t flags, TShellInfo& record);
    void ReadDoor(int32_t flags, TDoorInfo& record, const kvhost::ElementMemo* memo = nullptr);
    void ReadWindow(int32_t flags, TWindowInfo& record, const kvhost::ElementMemo* memo = nullptr);
    template <typename Opening>
    void ReadOpening(int32_t flags, Opening& record, const kvhost::ElementMemo* memo);
    void ReadSkylight(int32_t flags, TSkylightInfo& record, const kvhost::ElementMemo* memo = nullptr);
    void ReadLamp(int32_t flags, TLampInfo& record);
    void ReadObject(int32_t flags, TObjectInfo& record, const kvhost::ElementMemo* memo = nullptr);
    void ReadOpening(int32_t flags, TOpeningInfo& record);
    void ReadZone(int32_t flags, TZoneInfo& record);

    // The favourite's element (not in the project) into "header", "attributes", "placement".
    void ReadFavoriteElement(const kvhost::Element& element, const kvhost::ElementMemo* memo, Json::Value& out);

    // Fills the attributes (flag 4) and placement (flag 2) of an opening from the host.
    void FillOpeningFromHost(const kvhost::Element& opening, int32_t flags, TOpeningInfo& record);

    double GetStoryLevel(int32_t story);
    // The last story whose level is not above z (the first when z is below all).
    int32_t FindStoryByLevel(double z, double& level);

    static void ReadLibraryPartParameters(const std::vector<kvhost::LibParam>& params, TParametersStorage& storage);

    // The interfaces' operations
    void GetWall(int32_t f, TWallInfo& r) override { ReadWall(f, r); }
    std::string SetWall(int32_t f, TWallInfo& r) override;
    void GetSlab(int32_t f, TSlabInfo& r) override { ReadSlab(f, r); }
    std::string SetSlab(int32_t f, TSlabInfo& r) override;
    void GetShell(int32_t f, TShellInfo& r) override { ReadShell(f, r); }
    std::string SetShell(int32_t f, TShellInfo& r) override;
    void GetRoof(int32_t f, TRoofInfo& r) override { ReadRoof(f, r); }
    std::string SetRoof(int32_t f, TRoofInfo& r) override;
    void GetColumn(int32_t f, TColumnInfo& r) override { ReadColumn(f, r); }
    std::string SetColumn(int32_t f, TColumnInfo& r) override;
    void GetBeam(int32_t f, TBeamInfo& r) override { ReadBeam(f, r); }
    std::string SetBeam(int32_t f, TBeamInfo& r) override;
    void GetDoor(int32_t f, TDoorInfo& r) override { ReadDoor(f, r); }
    std::string SetDoor(int32_t f, TDoorInfo& r) override;
    void GetWindow(int32_t f, TWindowInfo& r) override { ReadWindow(f, r); }
    std::string SetWindow(int32_t f, TWindowInfo& r) override;
    void GetSkylight(int32_t f, TSkylightInfo& r) override { ReadSkylight(f, r); }
    std::string SetSkylight(int32_t f, TSkylightInfo& r) override;
    void GetLamp(int32_t f, TLampInfo& r) override { ReadLamp(f, r); }
    std::string SetLamp(int32_t f, TLampInfo& r) override;
    void GetObject(int32_t f, TObjectInfo& r) override { ReadObject(f, r); }
    std::string SetObject(int32_t f, TObjectInfo& r) override;
    void GetOpening(int32_t f, TOpeningInfo& r) override { ReadOpening(f, r); }
    std::string SetOpening(int32_t f, TOpeningInfo& r) override;
    void GetZone(int32_t f, TZoneInfo& r) override { ReadZone(f, r); }
    std::string SetZone(int32_t f, TZoneInfo& r) override;

private:
    // The common steps; the host's per-type record out. Clears kQuantities in
    // flags when the host has none for the element.
    kvhost::Element ReadCommon(int32_t& flags, TElementInfo& record, QuantityReader& quantities);
    void ReadIfcData(const kvhost::Guid& guid, TElementInfo& record);
    void ReadSolidOperations(const kvhost::Guid& guid, TElementInfo& record);
    void FillStoryLevels();

    std::map<int32_t, double> storyLevels;
    // The favourite being read instead of a project element.
    const kvhost::Element* favorite_ = nullptr;
};

} // namespace vanteo
