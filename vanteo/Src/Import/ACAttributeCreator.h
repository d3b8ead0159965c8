#pragma once

// Turns catalogue records into host attributes and remembers, for one import,
// which host attribute each catalogue item became. Main thread only.
#include "host/api/HostTypes.h"

#include <json/value.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class KorvelUserData;
struct BuildingMaterialStruct;
struct CompositeStruct;
struct FillStruct;
struct MaterialStruct;
struct ProfileStruct;

namespace vanteo {

struct PenColor
{
    double red = 0.0, green = 0.0, blue = 0.0;
};

struct PenTableEntry
{
    int32_t index = 0;
    std::wstring description;
    double width = 0.0;
    PenColor color;
};

struct PenTable
{
    int32_t index = 0;
    std::wstring name;
    std::array<PenTableEntry, 256> pens{};
    bool firstUseFlag = false;
    bool secondUseFlag = false;
    // Whether a pen table in use delivered its pens.
    bool pensRead = false;
};

// The pen the creator gives when it cannot read the pens.
constexpr int kFallbackPen = 82;
// The header's 8-bit name field holds this many bytes besides its terminator.
constexpr size_t kAttributeNameLength = 255;
// Numbered names tried before the creation gives up.
constexpr int kMaxNameAttempts = 1000;

// Equal for values, and also for two NaNs.
bool SameValue(double a, double b);

class ACAttributeCreator
{
public:
    ACAttributeCreator() = default;
    ACAttributeCreator(const ACAttributeCreator&) = delete;
    ACAttributeCreator& operator=(const ACAttributeCreator&) = delete;

    // The kinds: each answers the host code of the creation.
    int32_t CreateFill(const FillStruct& fill, std::wstring& name, int attempt);
    int32_t CreateSurfaceMaterial(const MaterialStruct& material, std::wstring& name, int attempt);
    int32_t CreateBuildingMaterial(const BuildingMaterialStruct& material, std::wstring& name, int attempt);
    int32_t SetBuildingMaterialAdditionalAttributes(kvhost::Attribute& attribute,
                                                    const BuildingMaterialStruct& material, bool isNew);
    int32_t CreateProfile(const ProfileStruct& profile, std::wstring& name, int attempt);
    int32_t CreateComposite(const CompositeStruct& composite, std::wstring& name, std::wstring& report, int attempt);
    int32_t AssignCompositeToSelection(const CompositeStruct& composite, std::wstring& name, int32_t& changed);

    // The host index made for a catalogue surface material, else the number.
    int32_t GetMaterialIndex(int16_t number) const;

    // The pens of the last pen table in use in the model; the import's
    // nearest pen for a colour and the pen route's list come from here.
    int32_t GetPens(PenTable& table);
    int FindNearestPen(const PenColor& color);
    int32_t PensToJson(const PenTable& table, Json::Value& value);

    static int32_t ReadAttributeUserData(int32_t type, int32_t index, KorvelUserData& data);
    static int32_t WriteAttributeUserData(int32_t type, int32_t index, const KorvelUserData& data);

    // One kind's part in the creation protocol.
    struct Kind
    {
        const char* function = "";      // "ACAttributeCreator::CreateFill"
        const char* nameLine = nullptr; // logged with the name, or none
        const char* successLine = "";
        const char* errorLine = "";
        int32_t type = 0;        // host attribute type
        int32_t headerIndex = 0; // preset index of the header
        bool modify = false;     // overwrite headerIndex instead of creating
        std::map<int32_t, int32_t>* cache = nullptr;
        int32_t key = 0;           // catalogue number
        std::string catalogueName; // UTF-8
        bool folder = false;       // put into the category folder
        std::string category;
        int32_t reusedResult = 0; // what an identical existing attribute answers
        // Fills the record's fields (the header's type, index and name are set).
        std::function<int32_t(kvhost::Attribute&)> fill;
        // Whether the existing attribute equals the one made.
        std::function<bool(const kvhost::Attribute& existing, const kvhost::Attribute& made)> equal;
        // After a success (reused false) or a reused identical attribute.
        std::function<void(const kvhost::Attribute&, bool reused)> followUp;
    };
    // Runs the protocol from the given attempt on; the out name receives the
    // name finally given.
    int32_t Create(const Kind& kind, std::wstring& name, int attempt);

    // The name of an attempt: the catalogue name cut so that " (n)" still
    // fits the name field, then the suffix for n above 0.
    static std::u16string AttemptName(const std::string& catalogueName, int attempt);
    // Puts the attribute into the folder path of the category ("a/b");
    // "Korvel" when it has none. Answers the move's result.
    static int32_t PutIntoCategoryFolder(int32_t type, const kvhost::Guid& attribute, const std::string& category);

    std::map<int32_t, int32_t> fillIndices;
    std::map<int32_t, int32_t> materialIndices;
    std::map<int32_t, int32_t> buildingMaterialIndices;
    std::map<int32_t, int32_t> compositeIndices;
    std::map<int32_t, int32_t> profileIndices;
};

} // namespace vanteo
