/*
 * Defines one abstract interface per element type, all built from one macro over a small common
 * base. A caller can ask GetFeatures which operations a type supports, then list or delete
 * elements by string ids, or pass a record through the type's Get and Set methods. Records and id
 * lists travel by reference, so the caller owns them throughout.
 */
#pragma once

#include "Elements/TElementInfoTypes.h"
#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <string>
#include <vector>

// The per-type interfaces through which the element handler reaches the
// host: each moves one element between the host and its record. The host
// add-on implements those of the types it serves.
class KORVEL_API IElementHandler
{
public:
    // Feature bits of element routes.
    enum Feature : int32_t
    {
        // Each feature is a bit of its own, so they combine with a bitwise or: kGet and kModify
        // together give 6.
        kList = 1,
        kGet = 2,
        kModify = 4,
        kCreate = 8,
        kDelete = 16,
        kSyncPosition = 32,
    };

    // Takes the type as an argument, so one object that serves several types can answer
    // differently for each.
    virtual int32_t GetFeatures(TElementType type) = 0;

protected:
    // Protected and not virtual: an implementation cannot be deleted through an interface pointer,
    // so its lifetime stays with whoever holds the concrete object.
    ~IElementHandler() = default;
};

// Declares I<Name>Handler with List<Plural>, Delete<Plural>, Get<Name>, Set<Name>.
#define KORVEL_ELEMENT_INTERFACE(Name, Plural, Record)                                                                 \
    class KORVEL_API I##Name##Handler : public IElementHandler                                                         \
    {                                                                                                                  \
    public:                                                                                                            \
        virtual void List##Plural(std::vector<std::string>& ids);                                                      \
        virtual void Delete##Plural(const std::vector<std::string>& ids);                                              \
        virtual void Get##Name(int32_t flags, Record& record) = 0;                                                     \
        virtual std::string Set##Name(int32_t flags, Record& record) = 0;                                              \
                                                                                                                       \
    protected:                                                                                                         \
        ~I##Name##Handler() = default;                                                                                 \
    };

// This line yields IWallHandler with ListWalls, DeleteWalls, GetWall and SetWall on a TWallInfo.
// Get and Set are pure and must be implemented, while List and Delete are not, so a handler may
// leave those two out. The record is not const in Set either, so an implementation may write to
// it.
KORVEL_ELEMENT_INTERFACE(Wall, Walls, TWallInfo)
KORVEL_ELEMENT_INTERFACE(Slab, Slabs, TSlabInfo)
KORVEL_ELEMENT_INTERFACE(Shell, Shells, TShellInfo)
KORVEL_ELEMENT_INTERFACE(Roof, Roofs, TRoofInfo)
KORVEL_ELEMENT_INTERFACE(Column, Columns, TColumnInfo)
KORVEL_ELEMENT_INTERFACE(Beam, Beams, TBeamInfo)
KORVEL_ELEMENT_INTERFACE(Door, Doors, TDoorInfo)
KORVEL_ELEMENT_INTERFACE(Window, Windows, TWindowInfo)
KORVEL_ELEMENT_INTERFACE(Skylight, Skylights, TSkylightInfo)
KORVEL_ELEMENT_INTERFACE(Lamp, Lamps, TLampInfo)
KORVEL_ELEMENT_INTERFACE(Object, Objects, TObjectInfo)
KORVEL_ELEMENT_INTERFACE(Opening, Openings, TOpeningInfo)
KORVEL_ELEMENT_INTERFACE(Zone, Zones, TZoneInfo)

#undef KORVEL_ELEMENT_INTERFACE
