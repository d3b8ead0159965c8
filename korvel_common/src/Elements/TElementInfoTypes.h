#pragma once

// The records of every element type that has routes. Walls have their
// sections; the other types carry empty sections until theirs are written,
// so their routes answer headers, geometry, user data and solid operations.
#include "Elements/TElementInfo.h"
#include "Elements/TWallInfo.h"

// A section that writes and reads nothing.
class KORVEL_API TEmptySection : public IJsonDeSerializable
{
public:
    void ToJson(Json::Value&) const override {}
    void SetFromJson(const Json::Value&) override {}
};

class KORVEL_API TSectionlessElementInfo : public TElementInfo
{
public:
    TSectionlessElementInfo(const TStringId& id, TElementType type) : TElementInfo(id, type) {}
    ~TSectionlessElementInfo() override;

    const IJsonDeSerializable& GetAttributes() const override { return attributes; }
    IJsonDeSerializable& GetAttributes() override { return attributes; }
    const IJsonDeSerializable& GetPlacement() const override { return placement; }
    IJsonDeSerializable& GetPlacement() override { return placement; }
    const IJsonSerializable& GetQuantities() const override { return quantities; }

    TEmptySection attributes;
    TEmptySection placement;
    TEmptySection quantities;
    double min_opening_size = 0; // for the types whose quantities carry it
};

#define KORVEL_SECTIONLESS_RECORD(Class, Type)                                               \
    class KORVEL_API Class : public TSectionlessElementInfo                                  \
    {                                                                                        \
    public:                                                                                  \
        explicit Class(const TStringId& id) : TSectionlessElementInfo(id, Type) {}           \
    };

KORVEL_SECTIONLESS_RECORD(TSlabInfo, kElementSlab)
KORVEL_SECTIONLESS_RECORD(TColumnInfo, kElementColumn)
KORVEL_SECTIONLESS_RECORD(TBeamInfo, kElementBeam)
KORVEL_SECTIONLESS_RECORD(TRoofInfo, kElementRoof)
KORVEL_SECTIONLESS_RECORD(TShellInfo, kElementShell)
KORVEL_SECTIONLESS_RECORD(TDoorInfo, kElementDoor)
KORVEL_SECTIONLESS_RECORD(TWindowInfo, kElementWindow)
KORVEL_SECTIONLESS_RECORD(TSkylightInfo, kElementSkylight)
KORVEL_SECTIONLESS_RECORD(TLampInfo, kElementLamp)
KORVEL_SECTIONLESS_RECORD(TObjectInfo, kElementObject)
KORVEL_SECTIONLESS_RECORD(TOpeningInfo, kElementOpening)
KORVEL_SECTIONLESS_RECORD(TZoneInfo, kElementZone)

#undef KORVEL_SECTIONLESS_RECORD
