// Creating and changing walls, objects, windows, openings and zones from their records.
#include "ACUtils.h"
#include "Companion.h"
#include "ElementHandler.h"
#include "Foundation/KVException.h"
#include "Utils/CUtils.h"
#include "host/api/CompanionEdits.h"

#include <tinyxml.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace vanteo {
namespace {

int64_t Index(const TStringIdBase<40>& id) { return CUtils::ToLongLong(id.c_str(), 10, 0); }
int16_t Pen(const TStringIdBase<40>& id) { return static_cast<int16_t>(Index(id)); }

// What the reading makes of a host renovation status.
int32_t RecordRenovation(int32_t host)
{
    switch (host) {
    case -1: return TElementInfoHeader::kUndefined;
    case 0:
    case 2: return TElementInfoHeader::kNew;
    case 1: return TElementInfoHeader::kExisting;
    case 3: return TElementInfoHeader::kDemolished;
    default: return host;
    }
}

struct Prepared
{
    kvhost::Element element;
    kvhost::ElementMemo memo;
    bool existing = false;
};

Prepared PrepareElement(TElementInfo& record)
{
    Prepared p;
    const int32_t type = ElementTypeToAPIType(record.header.type);
    if (!record.header.id.IsEmpty()) {
        const kvhost::Guid guid = GuidOf(record.header.id.c_str());
        int32_t err = guid.IsNull() ? kvhost::APIERR_BADID : kvhost::GetElement(guid, p.element);
        if (err != 0)
            throw KVException(err, "Failed to get element data");
        err = kvhost::GetElementMemo(guid, p.memo);
        if (err != 0)
            throw KVException(err, "Failed to get element memo data");
        p.existing = true;
    } else if (int32_t err = kvhost::GetElementDefaults(type, p.element)) {
        throw KVException(err, "Failed to get element default data");
    }
    kvhost::ElementHeader& h = p.element.header;
    if (record.header.floor != INT32_MIN)
        h.story = static_cast<int16_t>(record.header.floor);
    h.group = GuidOf(record.header.group.c_str());
    p.element.fields["hotlink"] = record.header.hotlink.c_str();
    p.element.fields["renovation_filter"] = record.header.renovation_filter.c_str();
    h.layer = record.header.layer;
    // The host's status stays unless the record asks for another one: the
    // record cannot tell "default" from "new".
    if (RecordRenovation(h.renovation) != record.header.renovation) {
        switch (record.header.renovation) {
        case TElementInfoHeader::kUndefined: h.renovation = -1; break;
        case TElementInfoHeader::kNew: h.renovation = 2; break;
        case TElementInfoHeader::kExisting: h.renovation = 1; break;
        case TElementInfoHeader::kDemolished: h.renovation = 3; break;
        default: break;
        }
    }
    return p;
}

uint32_t OperationCode(int32_t operation)
{
    switch (operation) {
    case 1: return kvhost::FourCC("SSUU");
    case 2: return kvhost::FourCC("SSUD");
    case 3: return kvhost::FourCC("SINT");
    case 4: return kvhost::FourCC("SADD");
    default: return kvhost::FourCC("SSUB");
    }
}

std::string CommitElement(int32_t flags, TElementInfo& record, Prepared& p, int32_t parameterResult, bool window,
                          int32_t deferred = 0)
{
    if (parameterResult < 0)
        throw KVException(parameterResult, "Failed to prepare element parameters");
    std::string answer;
    int32_t err = 0;
    if (p.existing) {
        err = kvhost::ChangeElement(p.element);
    } else {
        p.element.header.guid = kvhost::Guid{};
        err = kvhost::CreateElement(p.element);
        if (err == 0)
            answer = p.element.header.guid.ToText();
    }
    if (err != 0)
        throw KVException(err, "Failed to modify / create element");
    const kvhost::Guid guid = p.element.header.guid;
    if (flags & TElementInfo::kUserData) {
        KorvelUserData copy;
        record.user_data.CloneTo(copy);
        if (!window && copy.HasElementSynchronisation()) {
            const std::string target = guid.ToText();
            ElementSynchronisationInfo info = copy.GetElementSynchronisation(target.c_str());
            info.ToXml(copy.GetData("ElementSynchronisation"));
        }
        err = WriteElementUserData(GuidBytes(guid), window ? record.user_data : copy);
        if (err == kvhost::APIERR_NOTEDITABLE && !window)
            throw KVException(err, "Element is not editable. Most likely due to locked or hidden layer.");
        if (err != 0)
            throw KVException(err, "Failed to set element user data");
    }
    if (deferred != 0)
        throw KVException(deferred, "Failed to prepare element parameters");
    if (flags & TElementInfo::kSolidOperations) {
        auto link = [](const kvhost::Guid& target, const kvhost::Guid& op, const TSolidInfo& s) {
            const int32_t linkFlags = (s.ignore_holes ? 4 : 0) | (s.operator_attributes ? 1 : 0);
            const int32_t rc = kvhost::CreateSolidLink(target, op, OperationCode(s.operation), linkFlags);
            // An existing link is what was asked for.
            if (rc != 0 && rc != kvhost::APIERR_LINKEXIST)
                throw KVException(rc, "Failed to create solid operation link");
        };
        for (const TSolidInfo& s : record.solid_operations.targets)
            link(GuidOf(s.element.c_str()), guid, s);
        for (const TSolidInfo& s : record.solid_operations.operators)
            link(guid, GuidOf(s.element.c_str()), s);
    }
    return answer;
}

// The found part's index with its own parameter list in params, the posted
// parameters go over it; the host's code when it cannot be found or opened.
int32_t OpenLibraryPartParameters(const kvhost::LibraryPartSearch& search, std::vector<kvhost::LibParam>& params)
{
    int32_t index = 0;
    if (int32_t err = kvhost::SearchLibraryPart(search, index))
        return err;
    std::vector<kvhost::LibParam> own;
    if (int32_t err = kvhost::GetLibraryPartDefaults(index, own))
        return err;
    params = own;
    return index;
}

// The storage's entries as the host's parameter list, value by value.
int32_t WriteLibraryPartParameters(const TParametersStorage& storage, std::vector<kvhost::LibParam>& params)
{
    for (const TObjectParameter& entry : storage.parameters) {
        const int32_t kind = entry.type & 0xFF;
        kvhost::LibParam p;
        p.name = entry.name.c_str();
        auto existing =
            std::find_if(params.begin(), params.end(), [&](const kvhost::LibParam& x) { return x.name == p.name; });
        if (existing != params.end())
            p = *existing;
        p.typeCode = kind == TObjectParameter::kText      ? 12
                     : kind == TObjectParameter::kBoolean ? 13
                     : p.typeCode                         ? p.typeCode
                                                          : 4;
        if (entry.type & TObjectParameter::kArray) {
            const int32_t rows = entry.Int(0), columns = entry.Int(1), first = entry.Int(2);
            p.typeMod = 2;
            p.dim1 = rows;
            p.dim2 = columns;
            p.values.clear();
            p.texts.clear();
            for (int32_t i = 0; i < rows * columns; ++i) {
                if (kind == TObjectParameter::kText) {
                    const std::wstring w = storage.GetStringParam(first + i);
                    p.texts.push_back(kvhost::ToHostString(CUtils::WstringToStringUTF8(w)));
                } else {
                    const size_t at = static_cast<size_t>(first + i);
                    if (at >= storage.reals.size())
                        return kvhost::APIERR_BADPARS;
                    p.values.push_back(storage.reals[at]);
                }
            }
        } else if (kind == TObjectParameter::kText) {
            p.text = kvhost::ToHostString(CUtils::WstringToStringUTF8(storage.GetStringParam(entry.Int(0))));
        } else {
            p.value = entry.Number();
        }
        if (existing != params.end())
            *existing = p;
        else
            params.push_back(p);
    }
    return 0;
}

} // namespace

std::string ElementHandler::SetWall(int32_t flags, TWallInfo& record)
{
    Prepared p = PrepareElement(record);
    Json::Value& f = p.element.fields;
    if (flags & TElementInfo::kPlacement) {
        const TWallPlacementHolder& pl = record.placement;
        f["height"] = pl.height;
        f["bottom"] = pl.bottom_offset;
        f["top_offset"] = pl.top_offset;
        f["thickness"] = pl.thickness;
        f["thickness_end"] = pl.thicknes_end;
        f["offset"] = pl.offset;
        Json::Value b(Json::arrayValue), e(Json::arrayValue);
        b.append(pl.beg_x);
        b.append(pl.beg_y);
        e.append(pl.end_x);
        e.append(pl.end_y);
        f["begin"] = b;
        f["end"] = e;
        if (pl.slant_alpha != 0)
            f["slant_alpha"] = pl.slant_alpha;
        if (pl.slant_beta != 0)
            f["slant_beta"] = pl.slant_beta;
    }
    if (flags & TElementInfo::kAttributes) {
        const TWallAttributesHolder& a = record.attributes;
        f["contour_pen"] = Pen(a.contour_pen);
        f["contour_pen_3d"] = Pen(a.contour_pen_3d);
        f["contour_line"] = static_cast<int>(Index(a.contour_line));
        f["below_view_line"] = static_cast<int>(Index(a.below_view_line));
        // The index goes into the slot of the reference's kind; the wall's own kind stays.
        const char* slot = a.structure.structure_type == TStructureRef::kComposite ? "composite"
                           : a.structure.structure_type == TStructureRef::kProfile ? "profile"
                                                                                   : "building_material";
        f[slot] = static_cast<int>(Index(a.structure.id));
        f["wall_type"] = a.wall_type == TWallAttributes::kNormal ? 0 : a.wall_type == TWallAttributes::kPoly ? 2 : 1;
    }
    return CommitElement(flags, record, p, 0, false);
}

std::string ElementHandler::SetObject(int32_t flags, TObjectInfo& record)
{
    Prepared p = PrepareElement(record);
    Json::Value& f = p.element.fields;
    if (flags & TElementInfo::kPlacement) {
        const TObjectPlacementHolder& pl = record.placement;
        f["angle"] = pl.angle;
        f["fixed_angle"] = pl.fixed_angle ? 1 : 0;
        Json::Value off(Json::arrayValue), pos(Json::arrayValue);
        off.append(pl.offset_x);
        off.append(pl.offset_y);
        f["offset"] = off;
        double z = pl.pos_z;
        if (record.header.floor == INT32_MIN) {
            double level = 0;
            p.element.header.story = FindStoryByLevel(z, level);
            z -= level;
        } else {
            z -= GetStoryLevel(record.header.floor);
        }
        pos.append(pl.pos_x);
        pos.append(pl.pos_y);
        pos.append(z);
        f["position"] = pos;
        f["reflected"] = pl.reflected;
        f["x_ratio"] = pl.x_ratio;
        f["y_ratio"] = pl.y_ratio;
    }
    int32_t answer = 0;
    if (flags & TElementInfo::kAttributes) {
        const TObjectAttributesHolder& a = record.attributes;
        f["material"] = static_cast<int>(Index(a.material));
        f["pen"] = Pen(a.pen);
        f["line"] = static_cast<int>(Index(a.line));
        kvhost::LibraryPartSearch search;
        search.ownUnId = a.object.c_str();
        search.parentUnId = a.object_type.c_str();
        search.docName =
            kvhost::ToHostString(std::string(a.document_name, strnlen(a.document_name, sizeof a.document_name)));
        answer = OpenLibraryPartParameters(search, p.memo.params);
        if (answer > 0) {
            const int32_t index = answer;
            answer = WriteLibraryPartParameters(a.storage, p.memo.params);
            if (answer == 0) {
                kvhost::SetMemoParameters(p.element, p.memo.params);
                answer = index;
            }
        }
        if (answer > 0)
            f["library_part_index"] = answer;
    }
    return CommitElement(flags, record, p, answer, false);
}

std::string ElementHandler::SetWindow(int32_t flags, TWindowInfo& record)
{
    Prepared p = PrepareElement(record);
    Json::Value& f = p.element.fields;
    int32_t written = 0;
    if (flags & TElementInfo::kPlacement) {
        const TDoorPlacementHolder& pl = record.placement;
        f["sill"] = pl.lower;
        f["position"] = pl.location;
        f["anchor"] = pl.fix_point == TDoorPlacement::kBegin ? -1 : pl.fix_point == TDoorPlacement::kCenter ? 0 : 1;
        Json::Value dir(Json::arrayValue);
        dir.append(pl.direction_x);
        dir.append(pl.direction_y);
        f["direction"] = dir;
        f["vertical_direction"] = !pl.direction_z;
        f["reveal_offset"] = pl.reveal_offset;
    }
    if (flags & TElementInfo::kAttributes) {
        const TDoorAttributesHolder& a = record.attributes;
        f["has_reveal"] = a.has_reveal;
        f["width"] = a.width;
        f["height"] = a.height;
        if (!a.pen.IsEmpty())
            f["pen"] = Pen(a.pen);
        if (!a.material.IsEmpty())
            f["material"] = static_cast<int>(Index(a.material));
        f["wall"] = GuidOf(a.parent.c_str()).ToText();
        kvhost::LibraryPartSearch search;
        search.ownUnId = a.object.c_str();
        search.parentUnId = a.object_type.c_str();
        const int32_t index = OpenLibraryPartParameters(search, p.memo.params);
        if (index < 0)
            throw KVException(index, "");
        // The parameter write is checked; its failure is reported once the element is written.
        written = WriteLibraryPartParameters(a.storage, p.memo.params);
        if (written == 0)
            kvhost::SetMemoParameters(p.element, p.memo.params);
        f["library_part_index"] = index;
    }
    return CommitElement(flags, record, p, 0, true, written);
}

std::string ElementHandler::SetOpening(int32_t flags, TOpeningInfo& record)
{
    Prepared p = PrepareElement(record);
    return CommitElement(flags, record, p, 0, false);
}

std::string ElementHandler::SetZone(int32_t flags, TZoneInfo& record)
{
    Prepared p = PrepareElement(record);
    return CommitElement(flags, record, p, 0, false);
}

// Writes these types would need are not offered: say so instead of doing nothing.
#define KV_NO_WRITE(Name, Record)                                                                                      \
    std::string ElementHandler::Set##Name(int32_t, Record&)                                                            \
    {                                                                                                                  \
        throw KVException(kvhost::APIERR_NOTSUPPORTED, "Element write is not supported");                              \
    }
KV_NO_WRITE(Slab, TSlabInfo)
KV_NO_WRITE(Shell, TShellInfo)
KV_NO_WRITE(Roof, TRoofInfo)
KV_NO_WRITE(Column, TColumnInfo)
KV_NO_WRITE(Beam, TBeamInfo)
KV_NO_WRITE(Door, TDoorInfo)
KV_NO_WRITE(Skylight, TSkylightInfo)
KV_NO_WRITE(Lamp, TLampInfo)
#undef KV_NO_WRITE

} // namespace vanteo
