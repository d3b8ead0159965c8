// Flat C functions of the element records: plain sections copied whole into
// and out of a record, and the lists the plain sections reach by handle.
#include "Elements/TColumnInfo.h"
#include "Elements/TDoorInfo.h"
#include "Elements/TObjectInfo.h"
#include "Elements/TSlabInfo.h"
#include "Elements/TWallInfo.h"
#include "Elements/TZoneInfo.h"
#include "FlatC/FlatCommon.h"

#include <type_traits>

namespace {

// The plain sections cross the boundary byte for byte.
static_assert(std::is_trivially_copyable_v<TElementInfoHeader> && std::is_trivially_copyable_v<TWallAttributes> &&
                  std::is_trivially_copyable_v<TWallPlacement> && std::is_trivially_copyable_v<TWallQuantities> &&
                  std::is_trivially_copyable_v<TObjectParameter> && std::is_trivially_copyable_v<TDoorPlacement>,
              "plain sections are copied byte for byte");

template <class Plain, class Holder>
void CopyOut(const Holder& holder, void* out)
{
    if (out)
        *static_cast<Plain*>(out) = static_cast<const Plain&>(holder);
}

template <class Plain, class Holder>
void CopyIn(Holder& holder, const void* in)
{
    if (in)
        static_cast<Plain&>(holder) = *static_cast<const Plain*>(in);
}

TParametersStorage& Storage(void* handle) { return *static_cast<TParametersStorage*>(handle); }

bool InRange(size_t size, int index) { return index >= 0 && size_t(index) < size; }

} // namespace

extern "C" {

KORVEL_API void TElementInfo_GetHeader(void* record, TElementInfoHeader* out)
{
    if (out)
        *out = static_cast<TElementInfo*>(record)->header;
}

KORVEL_API void TElementInfo_SetHeader(void* record, const TElementInfoHeader* in)
{
    if (in)
        static_cast<TElementInfo*>(record)->header = *in;
}

KORVEL_API void* TElementInfo_GetGeometry(void* record) { return &static_cast<TElementInfo*>(record)->geometry; }
KORVEL_API void* TElementInfo_GetIFC(void* record) { return &static_cast<TElementInfo*>(record)->ifc; }
KORVEL_API void* TElementInfo_GetUserData(void* record) { return &static_cast<TElementInfo*>(record)->user_data; }

KORVEL_API void TElementPlacement_AddRelation(void* placement, const TElementRelation* relation)
{
    if (placement && relation)
        static_cast<TElementPlacement*>(placement)->AddRelation(*relation);
}

KORVEL_API TLayerQuantity* TCompositeQuantities_AddLayer(void* composite, const TLayerQuantity* layer)
{
    if (!composite || !layer)
        return nullptr;
    return &static_cast<TCompositeQuantities*>(composite)->AddLayer(*layer);
}

} // extern "C"

// Get and Set of one plain section of a record type.
#define KORVEL_COPY(Prefix, Record, Section, member, Plain)                                                            \
    extern "C" KORVEL_API void Prefix##_Get##Section(void* record, Plain* out)                                         \
    {                                                                                                                  \
        CopyOut<Plain>(static_cast<Record*>(record)->member, out);                                                     \
    }                                                                                                                  \
    extern "C" KORVEL_API void Prefix##_Set##Section(void* record, const Plain* in)                                    \
    {                                                                                                                  \
        CopyIn<Plain>(static_cast<Record*>(record)->member, in);                                                       \
    }

// The placement that is the relation list alone travels as its handle.
#define KORVEL_PLACEMENT_HANDLE(Prefix, Record)                                                                        \
    extern "C" KORVEL_API void Prefix##_GetPlacement(void* record, void** out)                                         \
    {                                                                                                                  \
        if (out)                                                                                                       \
            *out = static_cast<Record*>(record)->placement.placement;                                                  \
    }                                                                                                                  \
    extern "C" KORVEL_API void Prefix##_SetPlacement(void* record, void* const* in)                                    \
    {                                                                                                                  \
        if (in)                                                                                                        \
            static_cast<Record*>(record)->placement.placement = *in;                                                   \
    }

KORVEL_COPY(WallInfo, TWallInfo, Attributes, attributes, TWallAttributes)
KORVEL_COPY(WallInfo, TWallInfo, Placement, placement, TWallPlacement)
KORVEL_COPY(WallInfo, TWallInfo, Quantities, quantities, TWallQuantities)

KORVEL_COPY(SlabInfo, TSlabInfo, Attributes, attributes, TSlabAttributes)
KORVEL_PLACEMENT_HANDLE(SlabInfo, TSlabInfo)
KORVEL_COPY(SlabInfo, TSlabInfo, Quantities, quantities, THorizontalStructureQuantities)

KORVEL_COPY(RoofInfo, TRoofInfo, Attributes, attributes, TRoofAttributes)
KORVEL_PLACEMENT_HANDLE(RoofInfo, TRoofInfo)
KORVEL_COPY(RoofInfo, TRoofInfo, Quantities, quantities, THorizontalStructureQuantities)

KORVEL_COPY(ShellInfo, TShellInfo, Attributes, attributes, TShellAttributes)
KORVEL_PLACEMENT_HANDLE(ShellInfo, TShellInfo)
KORVEL_COPY(ShellInfo, TShellInfo, Quantities, quantities, THorizontalStructureQuantities)

KORVEL_COPY(ColumnInfo, TColumnInfo, Attributes, attributes, TColumnAttributes)
KORVEL_PLACEMENT_HANDLE(ColumnInfo, TColumnInfo)
KORVEL_COPY(ColumnInfo, TColumnInfo, Quantities, quantities, TColumnQuantities)

KORVEL_COPY(BeamInfo, TBeamInfo, Attributes, attributes, TBeamAttributes)
KORVEL_PLACEMENT_HANDLE(BeamInfo, TBeamInfo)
KORVEL_COPY(BeamInfo, TBeamInfo, Quantities, quantities, TBeamQuantities)

KORVEL_COPY(DoorInfo, TDoorInfo, Attributes, attributes, TDoorAttributes)
KORVEL_COPY(DoorInfo, TDoorInfo, Placement, placement, TDoorPlacement)
KORVEL_COPY(DoorInfo, TDoorInfo, Quantities, quantities, TDoorQuantities)

KORVEL_COPY(WindowInfo, TWindowInfo, Attributes, attributes, TDoorAttributes)
KORVEL_COPY(WindowInfo, TWindowInfo, Placement, placement, TDoorPlacement)
KORVEL_COPY(WindowInfo, TWindowInfo, Quantities, quantities, TDoorQuantities)

KORVEL_COPY(SkylightInfo, TSkylightInfo, Attributes, attributes, TSkylightAttributes)
KORVEL_COPY(SkylightInfo, TSkylightInfo, Quantities, quantities, TSkylightQuantities)

KORVEL_COPY(OpeningInfo, TOpeningInfo, Attributes, attributes, TOpeningAttributes)
KORVEL_COPY(OpeningInfo, TOpeningInfo, Placement, placement, TOpeningPlacement)
KORVEL_COPY(OpeningInfo, TOpeningInfo, Quantities, quantities, TDoorQuantities)

KORVEL_COPY(LampInfo, TLampInfo, Attributes, attributes, TLampAttributes)
KORVEL_PLACEMENT_HANDLE(LampInfo, TLampInfo)
KORVEL_COPY(LampInfo, TLampInfo, Quantities, quantities, TObjectQuantities)

KORVEL_COPY(ObjectInfo, TObjectInfo, Attributes, attributes, TObjectAttributes)
KORVEL_COPY(ObjectInfo, TObjectInfo, Placement, placement, TObjectPlacement)
KORVEL_COPY(ObjectInfo, TObjectInfo, Quantities, quantities, TObjectQuantities)

KORVEL_COPY(ZoneInfo, TZoneInfo, Attributes, attributes, TZoneAttributes)
KORVEL_COPY(ZoneInfo, TZoneInfo, Quantities, quantities, TZoneQuantities)

#undef KORVEL_COPY
#undef KORVEL_PLACEMENT_HANDLE

extern "C" {

KORVEL_API void ZoneInfo_GetPlacement(void* record, TZonePlacement* out)
{
    if (out)
        *out = static_cast<TZonePlacement&>(static_cast<TZoneInfo*>(record)->placement);
}

KORVEL_API void ZoneInfo_SetPlacement(void* record, const TZonePlacement* in)
{
    if (!in)
        return;
    TZonePlacement& placement = static_cast<TZoneInfo*>(record)->placement;
    placement.pos_x = in->pos_x;
    placement.pos_y = in->pos_y;
    placement.ref_x = in->ref_x;
    placement.ref_y = in->ref_y;
}

KORVEL_API void ZonePlacement_AddRelatedElement(void* placement, int type, const TStringId* id)
{
    if (placement && id)
        static_cast<TZonePlacement*>(placement)->AddRelatedElement(TElementType(type), *id);
}

KORVEL_API void ZonePlacement_AddRelatedWallPart(void* placement, const TZoneWallPart* part)
{
    if (placement && part)
        static_cast<TZonePlacement*>(placement)->wall_parts.push_back(*part);
}

KORVEL_API void ZonePlacement_AddRelatedBeamPart(void* placement, const TZoneBeamPart* part)
{
    if (placement && part)
        static_cast<TZonePlacement*>(placement)->beam_parts.push_back(*part);
}

KORVEL_API void ColumnInfo_AddAttributeSegment(void* segments, const TColumnSegmentAttributes* segment)
{
    if (segments && segment)
        static_cast<TSegmentList<TColumnSegmentAttributes>*>(segments)->push_back(*segment);
}

KORVEL_API void ColumnInfo_AddQuantitySegment(void* segments, const TColumnSegmentQuantity* segment)
{
    if (segments && segment)
        static_cast<TSegmentList<TColumnSegmentQuantity>*>(segments)->push_back(*segment);
}

KORVEL_API void BeamInfo_AddAttributesSegment(void* segments, const TBeamSegmentAttributes* segment)
{
    if (segments && segment)
        static_cast<TSegmentList<TBeamSegmentAttributes>*>(segments)->push_back(*segment);
}

KORVEL_API void BeamInfo_AddQuantitiesSegment(void* segments, const TBeamSegmentQuantity* segment)
{
    if (segments && segment)
        static_cast<TSegmentList<TBeamSegmentQuantity>*>(segments)->push_back(*segment);
}

KORVEL_API void ObjectParameters_AddParameter(void* parameters, const TObjectParameter* parameter)
{
    if (parameters && parameter)
        Storage(parameters).parameters.push_back(*parameter);
}

KORVEL_API int ObjectParameters_AddRealValue(void* parameters, double value)
{
    std::vector<double>& reals = Storage(parameters).reals;
    reals.push_back(value);
    return int(reals.size() - 1);
}

KORVEL_API int ObjectParameters_AddStringValue(void* parameters, const char16_t* text)
{
    return Storage(parameters).AddStringParam(FlatC::ToUtf8(text));
}

KORVEL_API int64_t ObjectParameters_GetParametersCount(void* parameters)
{
    return parameters ? int64_t(Storage(parameters).parameters.size()) : 0;
}

// Indexes outside the lists leave the output untouched, give null or 0.
KORVEL_API void ObjectParameters_GetParameter(void* parameters, int index, TObjectParameter* out)
{
    if (parameters && out && InRange(Storage(parameters).parameters.size(), index))
        *out = Storage(parameters).parameters[size_t(index)];
}

KORVEL_API KVBSTR ObjectParameters_GetName(void* parameters, int index)
{
    if (!parameters || !InRange(Storage(parameters).parameters.size(), index))
        return nullptr;
    return FlatC::Utf8ToBstrOrNull(Storage(parameters).parameters[size_t(index)].name.c_str());
}

KORVEL_API double ObjectParameters_GetRealValue(void* parameters, int index)
{
    if (!parameters || !InRange(Storage(parameters).reals.size(), index))
        return 0.0;
    return Storage(parameters).reals[size_t(index)];
}

KORVEL_API KVBSTR ObjectParameters_GetStringValue(void* parameters, int index)
{
    if (!parameters)
        return nullptr;
    return FlatC::WideToBstr(Storage(parameters).GetStringParam(index));
}

} // extern "C"
