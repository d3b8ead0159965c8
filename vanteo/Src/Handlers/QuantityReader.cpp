#include "QuantityReader.h"

#include "Foundation/KVException.h"

#include <algorithm>

namespace vanteo {

int32_t QuantityReader::Read(const kvhost::Guid& guid) { return kvhost::GetQuantities(guid, minOpeningSize_, element); }

void QuantityReader::AddPart(const kvhost::Guid& part)
{
    parts_.push_back(part);
    partReaders_.emplace_back(minOpeningSize_);
}

void QuantityReader::ReadParts(const kvhost::Guid& guid)
{
    if (parts_.empty())
        return;
    std::vector<kvhost::Quantities> got;
    const int32_t err = kvhost::GetPartQuantities(guid, parts_, minOpeningSize_, got);
    if (err != 0)
        throw KVException(err, "Failed to get more quantities");
    for (size_t i = 0; i < partReaders_.size() && i < got.size(); ++i)
        partReaders_[i].element = got[i];
}

double QuantityReader::Value(const char* key) const
{
    const Json::Value& v = element.values[key];
    return v.isNumeric() ? v.asDouble() : 0;
}

double QuantityReader::NetOr(const char* net, const char* second) const
{
    const double n = Value(net);
    return n > 0 ? n : Value(second);
}

void QuantityReader::AddLayers(TCompositeQuantities& out) const
{
    for (const kvhost::QuantityComposite& c : element.composites) {
        TLayerQuantity layer;
        layer.building_material.Set(c.buildingMaterial);
        layer.volume = c.volume;
        if (c.projectedArea != 0)
            layer.surface = c.projectedArea;
        const auto it = std::find(parts_.begin(), parts_.end(), c.part);
        layer.component = c.part.IsNull() || it == parts_.end() ? -1 : static_cast<int32_t>(it - parts_.begin());
        out.AddLayer(layer);
    }
}

void CopyWallQuantities(const QuantityReader& q, const kvhost::Element& wall, TWallQuantitiesHolder& out)
{
    out.volume.Set(q.Value("volume_gross"), q.NetOr("volume_net", "volume_gross"));
    out.perimeter = q.Value("perimeter");
    out.area = q.Value("area");
    out.length.Set(q.Value("length_ref"), q.Value("length_opposite"));
    out.height.Set(q.Value("height_min"), q.Value("height_max"));
    out.thickness.Set(wall.fields["thickness"].asDouble(), wall.fields["thickness_end"].asDouble());
    out.interior_surface.Set(q.Value("opposite_side_surface_gross"),
                             q.NetOr("opposite_side_surface_net", "opposite_side_surface_gross"));
    out.exterior_surface.Set(q.Value("ref_side_surface_gross"),
                             q.NetOr("ref_side_surface_net", "ref_side_surface_gross"));
    if (wall.fields["mirrored"].asBool())
        out.interior_surface.Swap(out.exterior_surface);
    out.edge_surface = q.Value("edge_surface");
    q.AddLayers(out);
}

namespace {

void Horizontal(const QuantityReader& q, THorizontalStructureQuantitiesHolder& out, double thickness)
{
    out.volume.Set(q.Value("volume_gross"), q.NetOr("volume_net", "volume_gross"));
    out.perimeter = q.Value("perimeter");
    out.thickness = thickness;
    out.interior_surface.Set(q.Value("bottom_surface_gross"), q.NetOr("bottom_surface_net", "bottom_surface_gross"));
    out.exterior_surface.Set(q.Value("top_surface_gross"), q.NetOr("top_surface_net", "top_surface_gross"));
}

} // namespace

void CopySlabQuantities(const QuantityReader& q, const kvhost::Element& slab, THorizontalStructureQuantitiesHolder& out)
{
    const double t = slab.fields["thickness"].asDouble();
    Horizontal(q, out, t);
    // A slab without thickness has no area to derive (and JSON holds no infinity).
    out.area = t != 0 ? q.Value("volume_gross") / t : 0;
    const double gross = q.Value("edge_surface_gross");
    out.edge_surface.Set(gross > 0 ? gross : q.Value("edge_surface_net"), q.Value("edge_surface_net"));
    q.AddLayers(out);
}

void CopyRoofQuantities(const QuantityReader& q, const kvhost::Element& roof, THorizontalStructureQuantitiesHolder& out)
{
    Horizontal(q, out, roof.fields["thickness"].asDouble());
    out.area = q.Value("area");
    out.edge_surface.Set(q.Value("edge_surface_gross"), q.Value("edge_surface_net"));
    q.AddLayers(out);
}

namespace {

void ColumnSegment(const QuantityReader& q, TColumnSegmentQuantity& s)
{
    s.core_volume.Set(q.Value("core_volume_gross"), q.NetOr("core_volume_net", "core_volume_gross"));
    s.core_surface.Set(q.Value("core_surface_gross"), q.NetOr("core_surface_net", "core_surface_gross"));
    s.core_top_surface.Set(q.Value("core_top_surface"), q.Value("core_top_surface"));
    s.core_bottom_surface.Set(q.Value("core_top_surface"), q.Value("core_bottom_surface"));
    s.veneer_volume.Set(q.Value("veneer_volume_gross"), q.NetOr("veneer_volume_net", "veneer_volume_gross"));
    s.veneer_surface.Set(q.Value("veneer_surface_gross"), q.NetOr("veneer_surface_net", "veneer_surface_gross"));
    s.veneer_top_surface.Set(q.Value("veneer_top_surface"), q.Value("veneer_top_surface"));
    s.veneer_bottom_surface.Set(q.Value("veneer_top_surface"), q.Value("veneer_bottom_surface"));
}

} // namespace

void CopyColumnQuantities(const QuantityReader& q, TColumnQuantitiesHolder& out)
{
    out.area = q.Value("area");
    out.perimeter = q.Value("perimeter");
    ColumnSegment(q, out);
    for (size_t i = 0; i < q.Parts().size(); ++i)
        ColumnSegment(q.Part(i), out.AddSegment());
    q.AddLayers(out);
}

void CopyBeamQuantities(const QuantityReader& q, TBeamQuantitiesHolder& out)
{
    const double gross = q.Value("volume_gross");
    out.volume.Set(gross > 0 ? gross : q.Value("volume_net"), q.Value("volume_net"));
    out.length.Set(q.Value("length_left"), q.Value("length_right"));
    out.top = q.Value("top_surface");
    out.bottom = q.Value("bottom_surface");
    out.left = q.Value("left_surface");
    out.right = q.Value("right_surface");
    out.ends = q.Value("end_surface");
    for (size_t i = 0; i < q.Parts().size(); ++i) {
        const QuantityReader& p = q.Part(i);
        TBeamSegmentQuantity& s = out.AddSegment();
        s.volume.Set(p.Value("volume_gross"), p.Value("volume_gross"));
        s.length.Set(p.Value("length_left"), p.Value("length_right"));
        s.top = p.Value("top_surface");
        s.bottom = p.Value("bottom_surface");
        s.left = p.Value("left_surface");
        s.right = p.Value("right_surface");
        s.ends = p.Value("end_surface");
    }
    q.AddLayers(out);
}

void CopyDoorQuantities(const QuantityReader& q, TDoorQuantitiesHolder& out)
{
    out.surface.Set(q.Value("surface"), q.Value("surface"));
    out.volume.Set(q.Value("volume"), q.Value("volume"));
    for (TSizePair* s : {&out.reveal, &out.opposite, &out.nominal_reveal, &out.nominal_opposite}) {
        s->width = q.Value("width");
        s->height = q.Value("height");
    }
    out.sill_height = {q.Value("sill_height"), q.Value("sill_height"), q.Value("sill_height")};
    out.head_height = {q.Value("head_height"), q.Value("head_height"), q.Value("head_height")};
    q.AddLayers(out);
}

void CopySkylightQuantities(const QuantityReader& q, TSkylightQuantitiesHolder& out)
{
    out.width = q.Value("width");
    out.height = q.Value("height");
    out.surface = q.Value("surface");
    out.volume = q.Value("volume");
    out.sill_height = q.Value("sill_height");
    out.header_height = q.Value("head_height");
    q.AddLayers(out);
}

void CopyObjectQuantities(const QuantityReader& q, TObjectQuantitiesHolder& out)
{
    out.surface = q.Value("surface");
    out.volume = q.Value("volume");
    q.AddLayers(out);
}

void CopyZoneQuantities(const QuantityReader& q, TZoneQuantitiesHolder& out)
{
    out.area_gross = q.Value("area");
    out.area_net = q.Value("net_area");
    out.area_calculated = q.Value("calc_area");
    out.perimeter_gross = q.Value("perimeter");
    out.perimeter_holes = q.Value("holes_perimeter");
    out.perimeter_walls = q.Value("walls_perimeter");
    out.perimeter_net = q.Value("net_perimeter");
    out.corners_total = static_cast<int32_t>(q.Value("corners"));
    out.corners_concave = static_cast<int32_t>(q.Value("concave_corners"));
    out.doors_width = q.Value("doors_width");
    out.doors_surface = q.Value("doors_surface");
    out.walls_surface = q.Value("walls_surface");
    out.windows_width = q.Value("windows_width");
    out.windows_surface = q.Value("windows_surface");
    out.volume = q.Value("volume");
}

} // namespace vanteo
