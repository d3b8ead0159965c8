#pragma once

#include "Elements/ElementTypes.h"
#include "Foundation/KorvelExport.h"
#include "Ifc/IfcStepFile.h"

#include <json/value.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class AttributeHandlerBase;
class ElementHandlerBase;
class IFCUserData;
class IFCUserDataValue;
class IFCUserDataValueType;
class KorvelUserData;
class MKVProgressListener;
class OutputStream;
class TElementInfo;
class TObjectInfo;
class TParametersStorage;
class StepArgument;
class StepRecord;
struct TStructureRef;

// One layer of one decorated element, for the materials report.
struct KORVEL_API QuantityReportRow
{
    std::string elementTag;
    int64_t elementRef = 0;
    int32_t materialIndex = 0;
    double surface = 0;
    double volume = 0;
};

// Adds the add-on's quantities and property sets to an IFC file the host
// exported, finding each element again by the host id in its Tag.
class KORVEL_API IfcExport
{
public:
    // Sections read for every element: attributes, quantities, user data, ifc.
    static constexpr int32_t kReadMask = 60;

    IfcExport(ElementHandlerBase& elements, AttributeHandlerBase& attributes);
    ~IfcExport();
    IfcExport(const IfcExport&) = delete;
    IfcExport& operator=(const IfcExport&) = delete;

    void DecorateStepFile(IfcStepFile& file, MKVProgressListener* listener);
    // Reads the file at the path, decorates it and writes it back there.
    void DecorateStepFile(const std::wstring& path);

    void WriteQuantitiesReport(OutputStream& out);
    void WriteQuantitiesReportFile(const std::wstring& path);

    const std::vector<QuantityReportRow>& GetQuantityRows() const { return rows_; }
    std::vector<QuantityReportRow>& GetQuantityRows() { return rows_; }

    void AddIfcPropertySets(IFCUserData& data, IfcStepFile& file, const std::vector<int64_t>& refs);
    void AddIfcPropertySets(IFCUserData& data, IfcStepFile& file, int64_t ref);
    void AddTypedValue(StepArgument& typed, const IFCUserDataValue& value, const IFCUserDataValueType& type);
    void AddUserDataPropertySets(KorvelUserData& data, IfcStepFile& file, const std::vector<int64_t>& refs,
                                 bool attribute);
    void AddUserDataPropertySets(KorvelUserData& data, IfcStepFile& file, int64_t ref, bool attribute);
    bool GetStructureUserData(const TStructureRef& structure, KorvelUserData& data);
    bool GetCachedAttributeUserData(TAttributeType type, const std::string& id, KorvelUserData& data);
    std::wstring GetMaterialName(int32_t index);

private:
    void AddWallBaseQuantities(IfcStepFile& file, int64_t ref, const Json::Value& q);
    void AddSlabBaseQuantities(IfcStepFile& file, int64_t ref, const Json::Value& q);
    void AddBeamBaseQuantities(IfcStepFile& file, int64_t ref, const Json::Value& q);
    void AddColumnBaseQuantities(IfcStepFile& file, int64_t ref, const Json::Value& q, double height);
    void AddDoorWindowBaseQuantities(IfcStepFile& file, int64_t ref, const Json::Value& q, const std::string& tag);
    void AddSkylightBaseQuantities(IfcStepFile& file, int64_t ref, const Json::Value& q);
    void AddObjectBaseQuantities(IfcStepFile& file, int64_t ref, const Json::Value& q);
    bool AddComponentQuantities(IfcStepFile& file, int64_t ref, const Json::Value& q, const std::string& tag);
    void AddObjectInstanceProperties(IfcStepFile& file, int64_t ref, const Json::Value& attributes);
    void AddObjectParameters(IfcStepFile& file, int64_t ref, const TParametersStorage& parameters);
    void AddElementSets(IfcStepFile& file, int64_t ref, TElementInfo& record);
    bool DecorateObject(IfcStepFile& file, StepRecord& record);

    template <class Record, class Interface, class Decorate>
    void RunPass(IfcStepFile& file, MKVProgressListener* listener, int pass, TElementType kind, Interface* handler,
                 void (Interface::*read)(int32_t, Record&), Decorate decorate);
    void MaterialPass(IfcStepFile& file);

    ElementHandlerBase& elements_;
    AttributeHandlerBase& attributes_;
    std::map<std::string, std::unique_ptr<KorvelUserData>> userDataCache_;
    std::map<int32_t, std::wstring> materialNames_;
    std::vector<QuantityReportRow> rows_;
};
