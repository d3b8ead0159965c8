/*
 * Joins three section classes into one concrete element record and supplies the accessors that
 * TElementInfo leaves abstract. The base class reaches the sections through those accessors, so
 * its code needs no knowledge of the concrete types. KORVEL_RECORD then gives each combination a
 * named, exported class.
 */
#pragma once

// The record of an element type made of its three sections.
#include "Elements/TElementInfo.h"

// A placement that is the relation list alone; the handle is for the flat
// interface.
class KORVEL_API TRelationsPlacementHolder : public TElementPlacement
{
public:
    // The handle loses its type, so whoever casts it back must use TElementPlacement*, the type
    // stored here.
    TRelationsPlacementHolder() : placement(static_cast<TElementPlacement*>(this)) {}
    // A copied handle would still point into the source object, hence no copying.
    TRelationsPlacementHolder(const TRelationsPlacementHolder&) = delete;
    TRelationsPlacementHolder& operator=(const TRelationsPlacementHolder&) = delete;
    void* placement;
};

// Attributes and Placement must derive from IJsonDeSerializable, while Quantities needs only
// IJsonSerializable, as quantities are never read from JSON through this interface. Each must be
// default constructible.
template <class Attributes, class Placement, class Quantities, TElementType Type>
class TRecordInfo : public TElementInfo
{
public:
    explicit TRecordInfo(const TStringId& id) : TElementInfo(id, Type) {}

    // The accessors return references to members, valid only as long as the record lives.
    const IJsonDeSerializable& GetAttributes() const override { return attributes; }
    IJsonDeSerializable& GetAttributes() override { return attributes; }
    const IJsonDeSerializable& GetPlacement() const override { return placement; }
    IJsonDeSerializable& GetPlacement() override { return placement; }
    const IJsonSerializable& GetQuantities() const override { return quantities; }

    Attributes attributes;
    Placement placement;
    Quantities quantities;
};

#define KORVEL_RECORD(Class, Attributes, Placement, Quantities, Type)                                                  \
    class KORVEL_API Class : public TRecordInfo<Attributes, Placement, Quantities, Type>                               \
    {                                                                                                                  \
    public:                                                                                                            \
        explicit Class(const TStringId& id) : TRecordInfo(id) {}                                                       \
        ~Class() override;                                                                                             \
    };
