#pragma once

#include "Elements/TElementInfoTypes.h"
#include "host/api/HostApi.h"

#include <vector>

namespace vanteo {

// The host's quantities of one element (and of its parts) for one read.
class QuantityReader
{
public:
    explicit QuantityReader(double minOpeningSize) : minOpeningSize_(minOpeningSize) {}

    // The element's own quantities; the host's code.
    int32_t Read(const kvhost::Guid& guid);
    void AddPart(const kvhost::Guid& part);
    // All parts at once; KVException "Failed to get more quantities" on failure.
    void ReadParts(const kvhost::Guid& guid);

    double Value(const char* key) const;
    // The host's net value when above 0, else the second value.
    double NetOr(const char* net, const char* second) const;
    // One layer per composite entry, in the host's order.
    void AddLayers(TCompositeQuantities& out) const;

    const std::vector<kvhost::Guid>& Parts() const { return parts_; }
    const QuantityReader& Part(size_t i) const { return partReaders_[i]; }

    kvhost::Quantities element;

private:
    double minOpeningSize_ = 0;
    std::vector<kvhost::Guid> parts_;
    std::vector<QuantityReader> partReaders_;
};

// The copy rules per type (flipped: the wall's surfaces exchanged).
void CopyWallQuantities(const QuantityReader& q, const kvhost::Element& wall, TWallQuantitiesHolder& out);
void CopySlabQuantities(const QuantityReader& q, const kvhost::Element& slab,
                        THorizontalStructureQuantitiesHolder& out);
void CopyRoofQuantities(const QuantityReader& q, const kvhost::Element& roof,
                        THorizontalStructureQuantitiesHolder& out);
void CopyColumnQuantities(const QuantityReader& q, TColumnQuantitiesHolder& out);
void CopyBeamQuantities(const QuantityReader& q, TBeamQuantitiesHolder& out);
void CopyDoorQuantities(const QuantityReader& q, TDoorQuantitiesHolder& out);
void CopySkylightQuantities(const QuantityReader& q, TSkylightQuantitiesHolder& out);
void CopyObjectQuantities(const QuantityReader& q, TObjectQuantitiesHolder& out);
void CopyZoneQuantities(const QuantityReader& q, TZoneQuantitiesHolder& out);

} // namespace vanteo
