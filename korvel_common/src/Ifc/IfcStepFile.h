#pragma once

#include "Foundation/KorvelExport.h"
#include "Ifc/StepFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MKVProgressListener;

// A STEP file that knows enough of IFC to add property and quantity sets:
// GlobalIds, the owner history, the model's units and its schema.
class KORVEL_API IfcStepFile : public StepFile
{
public:
    class IfcRecordSet;

    // Handle of a complex property or quantity inside a set; valid while
    // the parent set lives.
    class KORVEL_API IfcComplexRecord
    {
    public:
        explicit IfcComplexRecord(IfcRecordSet* set) : set_(set) {}
        IfcRecordSet& operator()() const { return *set_; }

    private:
        IfcRecordSet* set_;
    };

    // Collects the records of one property set, quantity set or complex
    // property / quantity; writes the set record when stored or destroyed.
    class KORVEL_API IfcRecordSet
    {
    public:
        IfcRecordSet(IfcStepFile* file, const std::string& kind, const std::wstring& name, const wchar_t* description);
        IfcRecordSet(IfcRecordSet&& other) noexcept;
        IfcRecordSet(const IfcRecordSet&) = delete;
        IfcRecordSet& operator=(const IfcRecordSet&) = delete;
        IfcRecordSet& operator=(IfcRecordSet&&) = delete;
        // Stores the set; a failure then is logged, not thrown.
        ~IfcRecordSet();

        StepRecord& AddPropertySingleRecord(const std::wstring& name, const std::wstring& value,
                                            const std::wstring& type, const std::wstring& relatedStandard);
        StepRecord& AddPropertySingleRecord(const std::wstring& name, double value, const std::wstring& type,
                                            const std::wstring& relatedStandard);
        StepRecord& AddPropertySingleRecord(const std::wstring& name, int64_t value, const std::wstring& type,
                                            const std::wstring& relatedStandard);
        StepRecord& AddPropertySingleBoolRecord(const std::wstring& name, bool value,
                                                const std::wstring& relatedStandard);
        // first is the upper bound, second the lower one.
        StepRecord& AddPropertyBoundedRecord(const std::wstring& name, double first, double second,
                                             const std::wstring& type, const std::wstring& relatedStandard);
        StepRecord& AddPropertyBoundedRecord(const std::wstring& name, int64_t first, int64_t second,
                                             const std::wstring& type, const std::wstring& relatedStandard);
        // Not a member: the enumerated values refer to it.
        StepRecord& AddPropertyEnumerationRecord();
        StepRecord& AddPropertyEnumeratedValuesRecord(const StepRecord& enumeration, const std::wstring& name,
                                                      const std::wstring& description);
        StepRecord& AddPropertyListRecord(const std::wstring& name, const std::wstring* description,
                                          const std::wstring& relatedStandard);
        StepRecord& AddPropertyTableRecord(const std::wstring& name, const std::wstring& relatedStandard);

        // Values in SI base units, written in the model's units.
        StepRecord& AddQuantityArea(const std::wstring& name, double value);
        StepRecord& AddQuantityCount(const std::wstring& name, double value);
        StepRecord& AddQuantityLength(const std::wstring& name, double value);
        StepRecord& AddQuantityTime(const std::wstring& name, double value);
        StepRecord& AddQuantityVolume(const std::wstring& name, double value);
        StepRecord& AddQuantityWeight(const std::wstring& name, double value);
        StepRecord& AddQuantityRefRecord(const std::string& entity, const std::wstring& name, double value);
        StepRecord& AddRefRecord(const std::string& entity, const std::wstring& name);

        IfcComplexRecord AddComplexPropertyRefRecord(const std::wstring& name);
        IfcComplexRecord AddComplexQuantityRefRecord(const std::wstring& name);

        // Writes the set record once; its reference number.
        int64_t Store();
        // Stores the set and relates it to the elements (a new relation per call).
        void AssignToRef(const std::vector<int64_t>& elements);
        void AssignToRef(int64_t element);

        const std::vector<int64_t>& GetMembers() const { return members_; }

    private:
        void CheckEditable();
        void AddNormReference(const StepRecord& property, const std::wstring& relatedStandard);
        StepRecord& AddMember(const std::string& entity, const std::wstring& name, size_t argumentCount);
        StepRecord& AddSingleValue(const std::wstring& name, const std::string& type, StepArgument value,
                                   const std::wstring& relatedStandard);
        // The upper bound first, as the overloads take them.
        StepRecord& AddBoundedValue(const std::wstring& name, StepArgument first, StepArgument second,
                                    const std::wstring& type, const std::wstring& relatedStandard);
        IfcComplexRecord StartComplex(const char* kind, const std::wstring& name);
        void StorePending();

        IfcStepFile* file_;
        std::string kind_;
        std::wstring name_;
        std::wstring description_;
        bool hasDescription_;
        std::vector<int64_t> members_;
        int64_t stored_ = 0;
        std::unique_ptr<IfcRecordSet> pending_;
        std::vector<std::unique_ptr<IfcRecordSet>> complexes_; // stored ones, kept for their handles
    };

    IfcStepFile();
    // A narrow path is in the user's code page.
    explicit IfcStepFile(const std::string& path, MKVProgressListener* listener = nullptr);
    explicit IfcStepFile(const std::wstring& path, MKVProgressListener* listener = nullptr);
    ~IfcStepFile() override;

    // A new 22-character IFC GlobalId.
    std::string GenerateGuid() const;
    // A record with a new GlobalId and the owner history (IFC4: "$" when the
    // file has none), with room for that many arguments in all.
    StepRecord& AddGuidRecord(const std::string& entity, size_t argumentCount = 0);
    // The first IFCOWNERHISTORY's number; 0 in an IFC4 file without one.
    int64_t GetOwnerHistoryRef();
    bool IsIFC4() const { return GetFileSchema() == "IFC4"; }
    // description: Description of a property set, MethodOfMeasurement of a
    // quantity set; null for none.
    IfcRecordSet AddRecordSet(const std::string& kind, const std::wstring& name, const wchar_t* description);

    // Merges a summary of the model into the XML file at the path.
    void ExtractMetadataFromFile(const std::wstring& xmlPath);
    void ExtractMetadataFromFile(const std::string& xmlPath);

    double GetLengthScale() const { return lengthScale_; }
    double GetAreaScale() const { return areaScale_; }
    double GetVolumeScale() const { return volumeScale_; }
    double GetMassScale() const { return massScale_; }
    double GetPlaneAngleScale() const { return planeAngleScale_; }
    double GetTimeScale() const { return timeScale_; }

protected:
    void ReadUnitScales();
    static double GetUnitPrefixFactor(const StepArgument& prefix);
    double ConvertQuantity(const std::string& entity, double value) const;

private:
    // Secure random bytes drawn a block at a time for the GUIDs.
    mutable unsigned char randomPool_[4096];
    mutable size_t randomLeft_ = 0;
    int64_t ownerHistory_ = 0;
    bool ownerHistoryLookedUp_ = false;
    double lengthScale_ = 1;
    double areaScale_ = 1;
    double volumeScale_ = 1;
    double massScale_ = 1;
    double planeAngleScale_ = 1;
    double timeScale_ = 1;
};
