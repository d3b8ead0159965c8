#pragma once

// Library objects and lamps, and the parameter values of library parts that
// doors and windows carry as well.
#include "Elements/TRecordInfo.h"

#include <string>
#include <vector>

// One parameter as the flat interface copies it: 64 bytes.
struct KORVEL_API TObjectParameter
{
    enum Type : int32_t
    {
        kNumber = 1,
        kText = 2,
        kBoolean = 4,
        kArray = 0x100
    };

    TStringIdBase<40> name;
    int32_t type = 0;
    int32_t reserved1 = 0;
    // Twelve bytes at offset 48, as the record lays them out.
    unsigned char value[12] = {};
    int32_t reserved2 = 0;

    double Number() const;
    void SetNumber(double v);
    int32_t Int(int slot) const;
    void SetInt(int slot, int32_t v);
};
static_assert(sizeof(TObjectParameter) == 64, "the parameter record is 64 bytes");

class KORVEL_API TParametersStorage : public IJsonDeSerializable
{
public:
    int AddStringParam(const std::wstring& text);
    int AddStringParam(const std::string& utf8);
    // Empty for an index outside the stored strings.
    std::wstring GetStringParam(int index) const;
    int GetStringCount() const { return static_cast<int>(string_ends.size()); }

    // "par" with one member per parameter, when there is any.
    void ToJson(Json::Value& out) const override;
    // Reads the members of the "par" object: a parameter of a name already
    // stored is replaced, a new name is appended.
    void SetFromJson(const Json::Value& in) override;

    std::wstring strings;
    std::vector<int32_t> string_ends;
    std::vector<TObjectParameter> parameters;
    std::vector<double> reals;

private:
    Json::Value ElementValue(int32_t type, int32_t index) const;
};

struct KORVEL_API TObjectAttributes
{
    TStringId material;
    TStringId pen;
    TStringId line;
    TLongStringId object;
    TLongStringId object_type;
    char document_name[256] = {};
    TBool3 is_placeable;
    TBool3 is_template;
    TBool3 missing_definition;
    void* parameters = nullptr; // the holder's TParametersStorage
};

struct KORVEL_API TLampAttributes : TObjectAttributes
{
    double red = 0;
    double green = 0;
    double blue = 0;
};

struct KORVEL_API TObjectPlacement
{
    double pos_x = 0, pos_y = 0, pos_z = 0;
    double offset_x = 0, offset_y = 0, offset_z = 0;
    double angle = 0;
    bool fixed_angle = false;
    bool reflected = false;
    double x_ratio = 1.0;
    double y_ratio = 1.0;
    void* placement = nullptr;
};

struct KORVEL_API TObjectQuantities
{
    double surface = 0;
    double volume = 0;
    void* composite = nullptr;
};

class KORVEL_API TObjectAttributesHolder : public TObjectAttributes, public IJsonDeSerializable
{
public:
    TObjectAttributesHolder() { parameters = &storage; }
    TObjectAttributesHolder(const TObjectAttributesHolder&) = delete;
    TObjectAttributesHolder& operator=(const TObjectAttributesHolder&) = delete;
    void ToJson(Json::Value& out) const override;
    // An absent "is_placeable" keeps the flag.
    void SetFromJson(const Json::Value& in) override;

    void SetDocumentName(const std::string& utf8); // "Too long string ID" from 256 bytes on
    TParametersStorage storage;

protected:
    void CommonToJson(Json::Value& out) const;
    void CommonFromJson(const Json::Value& in);
};

class KORVEL_API TLampAttributesHolder : public TLampAttributes, public IJsonDeSerializable
{
public:
    TLampAttributesHolder() { parameters = &storage; }
    TLampAttributesHolder(const TLampAttributesHolder&) = delete;
    TLampAttributesHolder& operator=(const TLampAttributesHolder&) = delete;
    void ToJson(Json::Value& out) const override;
    void SetFromJson(const Json::Value& in) override;

    TParametersStorage storage;
};

class KORVEL_API TObjectPlacementHolder : public TObjectPlacement, public TElementPlacement
{
public:
    TObjectPlacementHolder() { placement = static_cast<TElementPlacement*>(this); }
    TObjectPlacementHolder(const TObjectPlacementHolder&) = delete;
    TObjectPlacementHolder& operator=(const TObjectPlacementHolder&) = delete;
    void ToJson(Json::Value& out) const override;
    void SetFromJson(const Json::Value& in) override;
};

class KORVEL_API TLampPlacementHolder : public TRelationsPlacementHolder
{};

class KORVEL_API TObjectQuantitiesHolder : public TObjectQuantities, public TCompositeQuantities
{
public:
    TObjectQuantitiesHolder() { composite = static_cast<TCompositeQuantities*>(this); }
    TObjectQuantitiesHolder(const TObjectQuantitiesHolder&) = delete;
    TObjectQuantitiesHolder& operator=(const TObjectQuantitiesHolder&) = delete;
    void ToJson(Json::Value& out) const override;
};

KORVEL_RECORD(TObjectInfo, TObjectAttributesHolder, TObjectPlacementHolder, TObjectQuantitiesHolder, kElementObject)
KORVEL_RECORD(TLampInfo, TLampAttributesHolder, TLampPlacementHolder, TObjectQuantitiesHolder, kElementLamp)
