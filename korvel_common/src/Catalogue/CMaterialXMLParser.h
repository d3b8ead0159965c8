#pragma once

#include "Catalogue/CXMLParser.h"
#include "Catalogue/CatalogueRecords.h"
#include "Foundation/Allocator.h"
#include "Foundation/KorvelExport.h"

#include <memory>
#include <string>
#include <vector>

class KorvelUserData;
class MKVProgressListener;
class TiXmlDocument;
class TiXmlElement;

// Reads one material catalogue (fills, surface materials, building
// materials, composites, profiles) into plain records. The document stays
// loaded after parsing so that GetUserData can address items in it.
class KORVEL_API CMaterialXMLParser : public CXMLParser, public KVAllocated
{
public:
    CMaterialXMLParser();
    ~CMaterialXMLParser() override;

    // Appends what the file holds to the lists; null (lists unchanged) when
    // the file does not load.
    TiXmlDocument* Parse(const std::wstring& path, MKVProgressListener& listener);
    // The same for a document loaded before (null: it did not load).
    TiXmlDocument* Parse(std::unique_ptr<TiXmlDocument> loaded, MKVProgressListener& listener);
    bool HasData() const { return hasData_; }

    const std::vector<std::unique_ptr<FillStruct>>& GetFills() const { return fills_; }
    const std::vector<MaterialStruct>& GetMaterials() const { return materials_; }
    const std::vector<BuildingMaterialStruct>& GetBuildingMaterials() const { return buildingMaterials_; }
    const std::vector<CompositeStruct>& GetComposites() const { return composites_; }
    const std::vector<ProfileStruct>& GetProfiles() const { return profiles_; }

    // Copies the catalogue data of the item at path (parts separated by "/",
    // "Name[i]" for the i-th of that name from 0) into the user data. The
    // moved parts (ETICS, property sets, IFC properties) leave the document.
    bool GetUserData(const std::wstring& path, KorvelUserData& userData);

    // --- ETICS, thermal data and user data ---
    static void ProcessEtics(const TiXmlElement* element, EticsStruct& out);
    static void DumpEtics(const EticsStruct& etics, TiXmlElement* element);
    static void AddAnchor(TiXmlElement* anchors, const SandwichAnchor& anchor);
    static void ReadThermalProperties(const TiXmlElement* element, ThermalPropertiesStruct& record);
    static void DumpBoundaryConditions(const BoundaryCondition& condition, TiXmlElement* element);
    // An unlisted child with text, as a free attribute value; nothing for
    // one without text.
    static void AddFreeAttribute(const TiXmlElement* element, std::vector<FreeAttributeValue>& values);
    static void SetPropertiesUserData(const KVFreeAttributeHolder& holder, KorvelUserData& userData);
    static void FillCompositeStructUserData(const CompositeStruct& composite, KorvelUserData& userData);

    // --- Reading single elements (used by Parse, open for the tests) ---
    static std::unique_ptr<FillStruct> ReadFill(const TiXmlElement* element);
    static MaterialStruct ReadMaterial(const TiXmlElement* element);
    static BuildingMaterialStruct ReadBuildingMaterial(const TiXmlElement* element);
    // False when the composite is dropped (no layer or no thickness).
    static bool ReadComposite(const TiXmlElement* element, CompositeStruct& out);
    // False when the profile has no drawing.
    static bool ReadProfile(TiXmlElement* element, ProfileStruct& out, MKVProgressListener* listener);

    // The element printed on one line, without indentation.
    static std::string PrintCompact(const TiXmlNode* node);

private:
    TiXmlDocument* Read(TiXmlDocument* document, MKVProgressListener& listener);

    std::vector<std::unique_ptr<FillStruct>> fills_;
    std::vector<MaterialStruct> materials_;
    std::vector<BuildingMaterialStruct> buildingMaterials_;
    std::vector<CompositeStruct> composites_;
    std::vector<ProfileStruct> profiles_;
    bool hasData_ = false;
};

// Flat C exports; the handle is a CMaterialXMLParser.
extern "C" {
KORVEL_API CMaterialXMLParser* CMaterialXMLParser_Create();
// 0 when the file was loaded, -1 otherwise.
KORVEL_API int CMaterialXMLParser_Parse(CMaterialXMLParser* handle, const char16_t* path);
KORVEL_API bool CMaterialXMLParser_GetUserData(CMaterialXMLParser* handle, const char16_t* path,
                                               KorvelUserData* userData);
KORVEL_API void CMaterialXMLParser_Delete(CMaterialXMLParser* handle);
}
