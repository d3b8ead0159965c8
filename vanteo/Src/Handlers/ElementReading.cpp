// Reading elements of every type from the host into their records.
#include "ACUtils.h"
#include "Companion.h"
#include "ElementHandler.h"
#include "Foundation/KVException.h"
#include "IFCUserDataAC.h"
#include "OpeningAnchor.h"
#include "QuantityReader.h"
#include "Utils/CUtils.h"

#include <cmath>
#include <cstring>

namespace vanteo {
namespace {

// ReadCommon takes this code from the quantity read as "none for this element": it clears the flag
// and carries on, where any other error is thrown.
constexpr int32_t kNoQuantities = kvhost::APIERR_BADPARS;

// The text passes through a Guid, so an id comes out in the host's own spelling. A missing field,
// a value that is not a string and text that does not parse all give the empty string.
std::string GuidText(const Json::Value& v)
{
    kvhost::Guid g;
    if (!v.isString() || !kvhost::Guid::FromText(v.asString(), g))
        return {};
    return g.ToText();
}

void SetId(TStringIdBase<40>& id, const std::string& text) { id.Set(text.c_str()); }
// A value that is missing or not a number is stored as index 0, so use this only where 0 is
// acceptable for an absent field. Callers that must keep "absent" apart test the member first, as
// ReadColumn does for ends_material.
void SetIndex(TStringIdBase<40>& id, const Json::Value& v) { id.Set(v.isNumeric() ? v.asInt() : 0); }

// A field's number, 0 when it holds none.
double NumberField(const Json::Value& f, const char* key)
{
    // Indexing a const Json::Value with an unknown key yields a null value and inserts nothing.
    // The isNumeric test then matters for text, on which asDouble would throw.
    const Json::Value& v = f[key];
    return v.isNumeric() ? v.asDouble() : 0;
}

int32_t IntegerField(const Json::Value& f, const char* key)
{
    const Json::Value& v = f[key];
    return v.isNumeric() ? v.asInt() : 0;
}

// The structure reference from the host's kind and indices.
void StructureRef(TStructureRef& ref, int32_t kind, const Json::Value& f, bool profileAllowed)
{
    // Kind 0 is a basic structure, 1 a composite and 2 a profile, and each takes its index from a
    // different field. Any other kind leaves the reference as the caller had it.
    switch (kind) {
    case 0:
        ref.structure_type = TStructureRef::kBasic;
        SetIndex(ref.id, f["building_material"]);
        break;
    case 1:
        ref.structure_type = TStructureRef::kComposite;
        SetIndex(ref.id, f["composite"]);
        break;
    case 2:
        ref.structure_type = TStructureRef::kProfile;
        // Slabs, roofs and shells pass false here: the type still says profile, but the id is
        // emptied instead of naming one. Walls, columns and beams pass true and get the index.
        if (profileAllowed)
            SetIndex(ref.id, f["profile"]);
        else
            ref.id.Set("");
        break;
    default: break;
    }
}

std::string Narrow(const std::u16string& text) { return kvhost::ToUtf8(text); }

} // namespace

void ElementHandler::FillStoryLevels()
{
    // An empty map means "not loaded yet". HandleRequest clears it before it dispatches, so the
    // levels are fetched at most once for a request that needs them and do not outlive a change of
    // stories between requests.
    if (!storyLevels.empty())
        return;
    std::vector<kvhost::Story> stories;
    // A failed call leaves the map empty, so the next lookup asks the host again. The lookups
    // themselves then answer with level 0.
    if (kvhost::GetStories(stories) != 0)
        return;
    for (const kvhost::Story& s : stories)
        storyLevels[s.index] = s.level;
}

double ElementHandler::GetStoryLevel(int32_t story)
{
    FillStoryLevels();
    const auto it = storyLevels.find(story);
    // An unknown story counts as level 0, so a height added to it stays as it was.
    return it == storyLevels.end() ? 0 : it->second;
}

int32_t ElementHandler::FindStoryByLevel(double z, double& level)
{
    FillStoryLevels();
    // With no stories to search the answer is story 0 at level 0, and begin() below is not
    // dereferenced on an empty map.
    if (storyLevels.empty()) {
        level = 0;
        return 0;
    }
    // The map runs in order of story index and the last match wins, so the result relies on levels
    // rising with the index. With levels -3.0, 0 and 3.2 for stories -1, 0 and 1, z = 3.0 gives
    // story 0 and z = 3.2 gives story 1. For z = -5 nothing matches and the starting value, story
    // -1 at -3.0, stands.
    auto found = storyLevels.begin();
    for (auto it = storyLevels.begin(); it != storyLevels.end(); ++it)
        if (it->second <= z)
            found = it;
    level = found->second;
    return found->first;
}

// Properties are handed over first and attributes second, through one IFCUserDataAC set up on the
// record's ifc data. The two lists fail differently: a failed property list is passed over in
// silence, while a failed attribute list can end the whole read.
void ElementHandler::ReadIfcData(const kvhost::Guid& guid, TElementInfo& record)
{
    std::vector<kvhost::IfcProperty> properties;
    const int32_t listed = kvhost::GetIfcProperties(guid, false, properties);
    IFCUserDataAC data(record.ifc);
    if (listed == 0)
        for (const kvhost::IfcProperty& p : properties)
            data.StoreProperty(p);
    std::vector<kvhost::IfcAttribute> attributes;
    const int32_t err = kvhost::GetIfcAttributes(guid, false, attributes);
    if (err != 0) {
        // BADPARS is taken to mean that the element has no attributes, so the method returns
        // normally with what the properties gave. Other codes are thrown.
        if (err != kvhost::APIERR_BADPARS)
            throw KVException(err, "Failed to gather element IFC parameters");
        return;
    }
    for (const kvhost::IfcAttribute& a : attributes)
        data.AddAttribute(a.name, a.value, a.type);
}

// An element can stand on both sides of a solid operation. The host is asked for the operators
// that act on it and for the targets it acts on, and each pair becomes one entry in the matching
// list of the record.
void ElementHandler::ReadSolidOperations(const kvhost::Guid& guid, TElementInfo& record)
{
    // The link is looked up by target and operator in that order, so the two callers below place
    // this element in different positions. The parameter "other" is the far end, the id that gets
    // stored.
    auto link = [](const kvhost::Guid& target, const kvhost::Guid& op, const kvhost::Guid& other,
                   std::vector<TSolidInfo>& out) {
        int32_t flags = 0;
        uint32_t code = 0;
        // Both the flags and the operation must be readable. Otherwise the pair is left out and
        // the remaining ones are still read.
        if (kvhost::GetSolidLinkFlags(target, op, flags) != 0 || kvhost::GetSolidLinkOperation(target, op, code) != 0)
            return;
        TSolidInfo info;
        SetId(info.element, other.ToText());
        switch (code) {
        case kvhost::FourCC("SSUB"): info.operation = TSolidInfo::kSubtract; break;
        case kvhost::FourCC("SSUU"): info.operation = TSolidInfo::kSubtractUp; break;
        case kvhost::FourCC("SSUD"): info.operation = TSolidInfo::kSubtractDown; break;
        case kvhost::FourCC("SINT"): info.operation = TSolidInfo::kIntersect; break;
        case kvhost::FourCC("SADD"): info.operation = TSolidInfo::kAdd; break;
        // An operation code not listed above is still recorded, with operation 0, so the link
        // itself is not lost.
        default: info.operation = 0; break;
        }
        // Bit 0 carries the operator's attributes and bit 2 ignores holes. Flags of 5 set both,
        // flags of 4 only the second; other bits are not read.
        info.operator_attributes = (flags & 1) != 0;
        info.ignore_holes = (flags & 4) != 0;
        out.push_back(info);
    };
    // The two lists are independent: if the host refuses one, that side stays empty and the other
    // is still filled.
    std::vector<kvhost::Guid> operators, targets;
    if (kvhost::GetSolidLinkOperators(guid, operators) == 0)
        for (const kvhost::Guid& op : operators)
            link(guid, op, op, record.solid_operations.operators);
    if (kvhost::GetSolidLinkTargets(guid, targets) == 0)
        for (const kvhost::Guid& target : targets)
            link(target, guid, target, record.solid_operations.targets);
}

// Each Read method calls this first and must test its flags only afterwards, because they are
// passed by reference and sections that cannot be served are removed here. The header is filled
// whatever the flags say; user data, geometry, quantities, IFC data and solid operations follow on
// request. The returned element carries the type-specific fields that the caller reads next.
kvhost::Element ElementHandler::ReadCommon(int32_t& flags, TElementInfo& record, QuantityReader& quantities)
{
    const kvhost::Guid guid = GuidOf(record.header.id.c_str());
    kvhost::Element e;
    // While ReadFavoriteElement runs, the element comes from the favourite instead of the project.
    // The flags are cut to placement and attributes, since the other sections are looked up by the
    // id of a project element.
    if (favorite_) {
        e = *favorite_;
        flags &= TElementInfo::kPlacement | TElementInfo::kAttributes;
    }
    // An empty or unreadable id parses to the null id and is reported as BADID without a call to
    // the host. A favourite needs no lookup and cannot fail here.
    int32_t err = favorite_ ? 0 : guid.IsNull() ? kvhost::APIERR_BADID : kvhost::GetElementRecord(guid, e);
    if (err != 0)
        throw KVException(err, "Failed to get element data");
    const Json::Value& f = e.fields;
    TElementInfoHeader& h = record.header;
    h.floor = e.header.story;
    SetId(h.group, e.header.group.ToText());
    SetId(h.hotlink, GuidText(f["hotlink"]));
    h.layer = e.header.layer;
    // The host's states 0 and 2 both become kNew, so the two cannot be told apart in the record. A
    // value outside -1 to 3 leaves the field as it was.
    switch (e.header.renovation) {
    case -1: h.renovation = TElementInfoHeader::kUndefined; break;
    case 0:
    case 2: h.renovation = TElementInfoHeader::kNew; break;
    case 1: h.renovation = TElementInfoHeader::kExisting; break;
    case 3: h.renovation = TElementInfoHeader::kDemolished; break;
    default: break;
    }
    SetId(h.renovation_filter, GuidText(f["renovation_filter"]));
    SetIndex(h.team_owner, f["team_owner"]);
    SetIndex(h.team_lock, f["team_lock"]);
    // The header is complete for a favourite at this point. Everything below asks the host by guid
    // and has to stay behind this return.
    if (favorite_)
        return e;

    if (flags & TElementInfo::kUserData) {
        err = ReadElementUserData(GuidBytes(guid), record.user_data);
        // These three codes are accepted as an element without user data. Anything else ends the
        // read.
        if (err != 0 && err != kvhost::APIERR_NOUSERDATA && err != kvhost::APIERR_BADINDEX &&
            err != kvhost::APIERR_BADID)
            throw KVException(err, "Failed to get element user data");
    }
    if (flags & TElementInfo::kGeometry) {
        record.geometry.outside_normal = CACUtils::GetWallNormal(e);
        // Materials are gathered only when attributes are requested along with the geometry. A
        // null pointer tells GetElementShapes to leave them out.
        const bool withMaterials = (flags & TElementInfo::kAttributes) != 0;
        err = CACUtils::GetElementShapes(guid, record.geometry.shapes,
                                         withMaterials ? &record.geometry.materials : nullptr);
        if (err != 0)
            throw KVException(err, "Failed to gather element geometry");
    }
    // Records of type kElementOpening are passed over, and ReadOpening for TOpeningInfo
    // accordingly copies no quantities.
    if ((flags & TElementInfo::kQuantities) && record.header.type != kElementOpening) {
        err = quantities.Read(guid);
        if (err != 0) {
            // The flag is cleared before the error is examined, so when there are simply no
            // quantities the caller skips its copy step and does not copy from a reader that holds
            // nothing.
            flags &= ~TElementInfo::kQuantities;
            if (err != kNoQuantities)
                throw KVException(err, "Failed to gather element quantitites");
        }
    }
    // Objects are excluded here, so the IFC flag has no effect on them in this method.
    if ((flags & TElementInfo::kIfc) && record.header.type != kElementObject)
        ReadIfcData(guid, record);
    if (flags & TElementInfo::kSolidOperations)
        ReadSolidOperations(guid, record);
    return e;
}

// Scalars are stored inside their entry, except text, which goes to the storage's string list.
// Arrays go to the shared string or number list, and the entry holds only their dimensions and
// starting position. Entries are appended, so a storage that is already filled keeps its earlier
// ones.
void ElementHandler::ReadLibraryPartParameters(const std::vector<kvhost::LibParam>& params, TParametersStorage& storage)
{
    for (const kvhost::LibParam& p : params) {
        TObjectParameter entry;
        // A name is cut after 39 characters.
        entry.name.Set(p.name.substr(0, 39).c_str());
        int32_t kind = 0;
        // Codes 12 and 15 are text and 13 is a boolean. Code 14 and anything outside 1 to 17 is
        // dropped, which leaves 1 to 11, 16 and 17 as numbers.
        if (p.typeCode == 12 || p.typeCode == 15)
            kind = TObjectParameter::kText;
        else if (p.typeCode == 13)
            kind = TObjectParameter::kBoolean;
        else if (p.typeCode == 14 || p.typeCode < 1 || p.typeCode > 17)
            continue;
        else
            kind = TObjectParameter::kNumber;
        if (p.typeMod == 2) {
            // An array without a positive size in both dimensions is dropped before anything
            // reaches the shared lists. It also keeps a negative dimension from turning into a
            // huge count in the cast below.
            if (p.dim1 <= 0 || p.dim2 <= 0)
                continue;
            const size_t count = static_cast<size_t>(p.dim1) * static_cast<size_t>(p.dim2);
            // The position must be taken before the items are appended. A 2 by 3 number array
            // arriving when reals holds 4 values gets first = 4, fills places 4 to 9 and is stored
            // as 2, 3, 4; the next number array then starts at 10.
            int32_t first = 0;
            if (kind == TObjectParameter::kText) {
                first = storage.GetStringCount();
                // The loop runs to the declared size and not to the size of the source, filling up
                // with empty text (or 0 for numbers below). An array therefore occupies exactly
                // dim1 times dim2 places, and a reader can trust the dimensions.
                for (size_t i = 0; i < count; ++i)
                    storage.AddStringParam(i < p.texts.size() ? Narrow(p.texts[i]) : std::string());
            } else {
                // Boolean arrays share this list with the numbers; only the entry's type tells
                // them apart.
                first = static_cast<int32_t>(storage.reals.size());
                for (size_t i = 0; i < count; ++i)
                    storage.reals.push_back(i < p.values.size() ? p.values[i] : 0);
            }
            entry.type = kind | TObjectParameter::kArray;
            entry.SetInt(0, p.dim1);
            entry.SetInt(1, p.dim2);
            entry.SetInt(2, first);
        } else {
            entry.type = kind;
            // A single text is stored as the value AddStringParam returns for it, while a number
            // or boolean sits in the entry itself.
            if (kind == TObjectParameter::kText)
                entry.SetInt(0, storage.AddStringParam(Narrow(p.text)));
            else
                entry.SetNumber(p.value);
        }
        storage.parameters.push_back(entry);
    }
}

namespace {

// Library part and parameters of doors, windows and skylights.
void OpeningAttributes(const kvhost::Element& e, TOpeningAttributes& a, TParametersStorage& storage,
                       const kvhost::ElementMemo* memo)
{
    // Pens, material and size come from the element's own fields and are set before the library
    // part is looked up, so they survive when there is none.
    const Json::Value& f = e.fields;
    SetIndex(a.pen, f["pen"]);
    SetIndex(a.material, f["material"]);
    a.width = NumberField(f, "width");
    a.height = NumberField(f, "height");
    kvhost::LibPart part;
    // Without a library part the names and the parameters stay unset, and this is not an error.
    // Failing to get the memo further down is one.
    if (kvhost::GetLibPart(e.header.guid, part) != 0)
        return;
    a.object.Set(Narrow(part.ownUnId).c_str());
    a.object_type.Set(Narrow(part.parentUnId).c_str());
    a.name.Set(Narrow(part.docName).c_str());
    // A memo handed in by the caller is used in place of the host's. This is how a favourite,
    // which is not in the project, brings its own parameters.
    if (memo) {
        ElementHandler::ReadLibraryPartParameters(memo->params, storage);
        return;
    }
    kvhost::ElementMemo got;
    if (int32_t err = kvhost::GetElementMemo(e.header.guid, got))
        throw KVException(err, "Failed to get element parts");
    ElementHandler::ReadLibraryPartParameters(got.params, storage);
}

void DoorPlacement(const Json::Value& f, TDoorPlacement& p)
{
    const int32_t anchor = IntegerField(f, "anchor");
    // Anchor -1 is the beginning, 0 the centre and any other value the end. A missing anchor reads
    // as 0 and so means the centre.
    p.fix_point = anchor == -1 ? TDoorPlacement::kBegin : anchor == 0 ? TDoorPlacement::kCenter : TDoorPlacement::kEnd;
    p.location = NumberField(f, "position");
    p.lower = NumberField(f, "sill");
    p.direction_x = f["direction"][0].asDouble();
    p.direction_y = f["direction"][1].asDouble();
    // The sense is inverted: direction_z is true when vertical_direction is false, and also when
    // the field is missing, since a null value reads as false.
    p.direction_z = !f["vertical_direction"].asBool();
}

} // namespace

// The other Read methods follow the same pattern: build a quantity reader, let ReadCommon fill the
// header and the shared sections, then copy the type's own sections for the flags that are left.
void ElementHandler::ReadWall(int32_t flags, TWallInfo& record)
{
    // The smallest opening size is taken from the incoming record and has to reach the reader
    // before ReadCommon reads the quantities with it.
    QuantityReader q(record.quantities.min_opening_size);
    const kvhost::Element e = ReadCommon(flags, record, q);
    const Json::Value& f = e.fields;
    if (flags & TElementInfo::kQuantities)
        CopyWallQuantities(q, e, record.quantities);
    if (flags & TElementInfo::kAttributes) {
        TWallAttributesHolder& a = record.attributes;
        SetIndex(a.contour_pen, f["contour_pen"]);
        SetIndex(a.contour_line, f["contour_line"]);
        SetIndex(a.contour_pen_3d, f["contour_pen_3d"]);
        SetIndex(a.below_view_line, f["below_view_line"]);
        StructureRef(a.structure, IntegerField(f, "structure"), f, true);
        const int32_t kind = IntegerField(f, "wall_type");
        // Type 0, which a missing field also gives, is a normal wall and 2 a polygonal one. Every
        // other value is reported as a trapezoid.
        a.wall_type = kind == 0   ? TWallAttributes::kNormal
                      : kind == 2 ? TWallAttributes::kPoly
                                  : TWallAttributes::kTrapezoid;
        // A flag the wall carries answers without asking the host for its openings.
        auto connected = [&](const char* flag, int32_t type) {
            // find returns a null pointer for an absent key, which keeps "not stated" apart from
            // "stated as false". Plain indexing would turn both into false, and the host would not
            // be asked.
            const Json::Value* given = f.find(flag, flag + std::strlen(flag));
            if (given)
                return given->asBool();
            std::vector<kvhost::Guid> openings;
            kvhost::GetConnectedElements(e.header.guid, type, openings);
            // The result of the host call is not looked at: if it fails the list stays empty and
            // the wall counts as having no such openings.
            return !openings.empty();
        };
        a.has_doors = TBool3(connected("has_doors", kvhost::ElementType_Door));
        a.has_windows = TBool3(connected("has_windows", kvhost::ElementType_Window));
    }
    if (flags & TElementInfo::kPlacement) {
        TWallPlacementHolder& p = record.placement;
        p.beg_x = f["begin"][0].asDouble();
        p.beg_y = f["begin"][1].asDouble();
        p.end_x = f["end"][0].asDouble();
        p.end_y = f["end"][1].asDouble();
        p.height = NumberField(f, "height");
        p.bottom_offset = NumberField(f, "bottom");
        p.top_offset = NumberField(f, "top_offset");
        p.thickness = NumberField(f, "thickness");
        p.thicknes_end = NumberField(f, "thickness_end");
        p.offset = NumberField(f, "offset");
        p.offset_from_outside = NumberField(f, "offset_from_outside");
        p.mirrored = f["mirrored"].asBool();
        const int32_t profile = IntegerField(f, "profile_type");
        // Profile type 3 has one slant and type 5 has two, so alpha is read for both and beta only
        // for 5. For other types the slants keep the values already in the record.
        if (profile == 3 || profile == 5)
            p.slant_alpha = NumberField(f, "slant_alpha");
        if (profile == 5)
            p.slant_beta = NumberField(f, "slant_beta");
        // The five lists are told apart by position alone, and that position becomes the
        // relation's type: an id in lists[2] is stored with type 2. A favourite has no neighbours
        // in the project, so the host is not asked for it.
        kvhost::WallRelations relations;
        if (!favorite_ && kvhost::GetWallRelations(e.header.guid, relations) == 0)
            for (int32_t kind = 0; kind < 5; ++kind)
                for (const kvhost::Guid& g : relations.lists[static_cast<size_t>(kind)]) {
                    TElementRelation r;
                    r.type = kind;
                    SetId(r.id, g.ToText());
                    p.AddRelation(r);
                }
    }
}

// Only quantities and attributes are filled beyond the common sections; a placement flag adds
// nothing here. The same holds for roofs, shells and skylights.
void ElementHandler::ReadSlab(int32_t flags, TSlabInfo& record)
{
    QuantityReader q(record.quantities.min_opening_size);
    const kvhost::Element e = ReadCommon(flags, record, q);
    const Json::Value& f = e.fields;
    if (flags & TElementInfo::kQuantities)
        CopySlabQuantities(q, e, record.quantities);
    if (flags & TElementInfo::kAttributes) {
        TSlabAttributesHolder& a = record.attributes;
        SetIndex(a.contour_pen, f["contour_pen"]);
        SetIndex(a.contour_line, f["contour_line"]);
        SetIndex(a.contour_section_pen, f["contour_section_pen"]);
        SetIndex(a.floor_fill_pen, f["floor_fill_pen"]);
        SetIndex(a.floor_fill_bg_pen, f["floor_fill_bg_pen"]);
        SetIndex(a.floor_fill, f["floor_fill"]);
        StructureRef(a.structure, IntegerField(f, "structure"), f, false);
    }
}

namespace {

// Roofs and shells share these attributes, and their callers add only the roof or shell type.
void ShellBase(const Json::Value& f, TShellBaseAttributes& a)
{
    SetIndex(a.pen, f["pen"]);
    SetIndex(a.line, f["line"]);
    SetIndex(a.contour_pen, f["contour_pen"]);
    SetIndex(a.contour_line, f["contour_line"]);
    StructureRef(a.structure, IntegerField(f, "structure"), f, false);
}

} // namespace

void ElementHandler::ReadRoof(int32_t flags, TRoofInfo& record)
{
    QuantityReader q(record.quantities.min_opening_size);
    const kvhost::Element e = ReadCommon(flags, record, q);
    if (flags & TElementInfo::kQuantities)
        CopyRoofQuantities(q, e, record.quantities);
    if (flags & TElementInfo::kAttributes) {
        // A missing roof_type reads as 0 and so gives a plane roof; any other number is a
        // polygonal one.
        record.attributes.roof_type =
            IntegerField(e.fields, "roof_type") == 0 ? TRoofAttributes::kPlane : TRoofAttributes::kPoly;
        ShellBase(e.fields, record.attributes);
    }
}

void ElementHandler::ReadShell(int32_t flags, TShellInfo& record)
{
    QuantityReader q(record.quantities.min_opening_size);
    const kvhost::Element e = ReadCommon(flags, record, q);
    // Shells use the roof's copy routine, so a change to it affects both types.
    if (flags & TElementInfo::kQuantities)
        CopyRoofQuantities(q, e, record.quantities);
    if (flags & TElementInfo::kAttributes) {
        const int32_t kind = IntegerField(e.fields, "shell_type");
        // Type 0 is extruded and 1 revolved. The rest are reported as ruled.
        record.attributes.shell_type = kind == 0   ? TShellAttributes::kExtruded
                                       : kind == 1 ? TShellAttributes::kRevolved
                                                   : TShellAttributes::kRuled;
        ShellBase(e.fields, record.attributes);
    }
}

namespace {

// The segment memo of a column or beam (hosts 23 and later): the one given,
// or the host's when a section needs it.
kvhost::ElementMemo SegmentMemo(int32_t flags, const kvhost::Element& e, const kvhost::ElementMemo* given,
                                bool segmented, const char* failure)
{
    kvhost::ElementMemo memo;
    // A given memo is used whatever the host version or flags. Otherwise the host is asked only
    // when the segments will be read, so a request for placement alone costs no extra call and
    // gets an empty memo.
    if (given)
        memo = *given;
    else if (segmented && (flags & (TElementInfo::kAttributes | TElementInfo::kQuantities))) {
        if (int32_t err = kvhost::GetElementMemo(e.header.guid, memo))
            throw KVException(err, failure);
    }
    return memo;
}

// Each segment's quantities count as a part of the element's.
void ReadSegmentParts(QuantityReader& q, const kvhost::ElementMemo& memo, const kvhost::Guid& owner)
{
    // All segments are added before the single ReadParts call, which then works on the complete
    // set for the owner.
    for (const kvhost::Segment& s : memo.segments)
        q.AddPart(s.guid);
    q.ReadParts(owner);
}

} // namespace

void ElementHandler::ReadColumn(int32_t flags, TColumnInfo& record, const kvhost::ElementMemo* given)
{
    QuantityReader q(0);
    const kvhost::Element e = ReadCommon(flags, record, q);
    const Json::Value& f = e.fields;
    // From host version 23 on, structure and materials belong to segments held in the memo. Older
    // hosts keep them in the element's fields, which are reported as one segment so that the
    // record has the same shape either way.
    const bool segmented = RunningHostVersion() >= 23;
    // This has to follow ReadCommon: it needs the element's id, and a quantities flag cleared
    // there no longer causes the memo to be fetched.
    const kvhost::ElementMemo memo = SegmentMemo(flags, e, given, segmented, "Failed to get column extended memo");
    if (flags & TElementInfo::kQuantities) {
        if (segmented)
            ReadSegmentParts(q, memo, e.header.guid);
        CopyColumnQuantities(q, record.quantities);
    }
    if (flags & TElementInfo::kAttributes) {
        TColumnAttributesHolder& a = record.attributes;
        SetIndex(a.core_pen, f["core_pen"]);
        SetIndex(a.veneer_line_pen, f["veneer_line_pen"]);
        if (!segmented) {
            TColumnSegmentAttributes& s = a.AddSegment();
            StructureRef(s.structure, IntegerField(f, "structure"), f, true);
            // The member test keeps an absent ends material unset; SetIndex alone would turn it
            // into index 0.
            if (f.isMember("ends_material"))
                SetIndex(s.ends_material, f["ends_material"]);
            // A veneer is read only for a basic structure, here and in the segment loop below,
            // which also wants a thickness above 0.
            if (IntegerField(f, "structure") == 0)
                SetIndex(s.veneer_building_material, f["veneer_building_material"]);
            // Leaving here is possible because attributes are the last section. A section added
            // below would not be reached on older hosts.
            return;
        }
        for (const kvhost::Segment& seg : memo.segments) {
            TColumnSegmentAttributes& s = a.AddSegment();
            SetId(s.id, seg.guid.ToText());
            // The segment's indices are wrapped in a small JSON object so that StructureRef serves
            // both host generations.
            Json::Value idx;
            idx["building_material"] = seg.buildingMaterial;
            idx["profile"] = seg.profile;
            StructureRef(s.structure, seg.structure, idx, true);
            // That object has no "composite" member, so StructureRef has just stored index 0 for
            // structure 1. Emptying the id keeps 0 from passing as a real composite.
            if (seg.structure == 1)
                s.structure.id.Set("");
            s.column_type = seg.circular ? kExtrusionCircle : kExtrusionRectangle;
            // The segment's ends material counts only when it is overridden; otherwise the id
            // stays unset.
            if (seg.endsOverridden)
                s.ends_material.Set(seg.endsMaterial);
            if (seg.structure == 0 && seg.veneerThickness > 0)
                s.veneer_building_material.Set(seg.veneerBuildingMaterial);
        }
    }
}

// Works like ReadColumn, with the same split at version 23, but each segment also carries
// materials for its four sides and its ends.
void ElementHandler::ReadBeam(int32_t flags, TBeamInfo& record, const kvhost::ElementMemo* given)
{
    QuantityReader q(0);
    const kvhost::Element e = ReadCommon(flags, record, q);
    const Json::Value& f = e.fields;
    const bool segmented = RunningHostVersion() >= 23;
    const kvhost::ElementMemo memo = SegmentMemo(flags, e, given, segmented, "Failed to get columnt extended memo");
    if (flags & TElementInfo::kQuantities) {
        if (segmented)
            ReadSegmentParts(q, memo, e.header.guid);
        CopyBeamQuantities(q, record.quantities);
    }
    if (flags & TElementInfo::kAttributes) {
        TBeamAttributesHolder& a = record.attributes;
        SetIndex(a.pen, f["pen"]);
        SetIndex(a.line, f["line"]);
        SetIndex(a.ref_pen, f["ref_pen"]);
        SetIndex(a.ref_line, f["ref_line"]);
        // The order is left, right, top, bottom, ends. All five are plain integers, so the
        // compiler will not notice two swapped arguments.
        auto sides = [](TBeamSegmentAttributes& s, int32_t l, int32_t r, int32_t t, int32_t b, int32_t en) {
            s.left_building_material.Set(l);
            s.right_building_material.Set(r);
            s.top_building_material.Set(t);
            s.bottom_building_material.Set(b);
            s.ends_building_material.Set(en);
        };
        // Side materials missing from the fields are stored as index 0 here, since IntegerField
        // does not report absence.
        if (!segmented) {
            TBeamSegmentAttributes& s = a.AddSegment();
            StructureRef(s.structure, IntegerField(f, "structure"), f, true);
            sides(s, IntegerField(f, "left_building_material"), IntegerField(f, "right_building_material"),
                  IntegerField(f, "top_building_material"), IntegerField(f, "bottom_building_material"),
                  IntegerField(f, "ends_building_material"));
            return;
        }
        for (const kvhost::Segment& seg : memo.segments) {
            TBeamSegmentAttributes& s = a.AddSegment();
            SetId(s.id, seg.guid.ToText());
            Json::Value idx;
            idx["building_material"] = seg.buildingMaterial;
            idx["profile"] = seg.profile;
            StructureRef(s.structure, seg.structure, idx, true);
            // As for columns, a composite has no index in the segment, and the 0 just stored is
            // emptied.
            if (seg.structure == 1)
                s.structure.id.Set("");
            // A circular section takes precedence over a profile: a circular segment with profile
            // 12 is still a circle. A segment that is not circular needs a profile above 0 to
            // count as one.
            s.beam_type = seg.circular ? kExtrusionCircle : seg.profile > 0 ? kExtrusionProfile : kExtrusionRectangle;
            sides(s, seg.left, seg.right, seg.top, seg.bottom, seg.ends);
        }
    }
}

// Doors and windows are read alike; only the record type differs.
template <typename Opening>
void ElementHandler::ReadOpening(int32_t flags, Opening& record, const kvhost::ElementMemo* memo)
{
    // The reader gets 0 as its smallest opening size, unlike walls, slabs, roofs and shells, which
    // take it from the record.
    QuantityReader q(0);
    const kvhost::Element e = ReadCommon(flags, record, q);
    if (flags & TElementInfo::kQuantities)
        CopyDoorQuantities(q, record.quantities);
    if (flags & TElementInfo::kAttributes) {
        record.attributes.has_reveal = e.fields["has_reveal"].asBool();
        // The parent is the id of the wall that holds the door or window, or empty when the field
        // holds no id.
        SetId(record.attributes.parent, GuidText(e.fields["wall"]));
        OpeningAttributes(e, record.attributes, record.attributes.storage, memo);
    }
    if (flags & TElementInfo::kPlacement)
        DoorPlacement(e.fields, record.placement);
}

void ElementHandler::ReadDoor(int32_t flags, TDoorInfo& record, const kvhost::ElementMemo* memo)
{
    // The third argument selects the template. The overload with two arguments is the separate
    // read for TOpeningInfo, so leaving out the memo would not compile to the same call.
    ReadOpening(flags, record, memo);
}

void ElementHandler::ReadWindow(int32_t flags, TWindowInfo& record, const kvhost::ElementMemo* memo)
{
    ReadOpening(flags, record, memo);
}

void ElementHandler::ReadSkylight(int32_t flags, TSkylightInfo& record, const kvhost::ElementMemo* memo)
{
    // Skylights share the library part and parameter handling of doors and windows through
    // OpeningAttributes, and add their two angles.
    QuantityReader q(0);
    const kvhost::Element e = ReadCommon(flags, record, q);
    if (flags & TElementInfo::kQuantities)
        CopySkylightQuantities(q, record.quantities);
    if (flags & TElementInfo::kAttributes) {
        record.attributes.azimuth_angle = NumberField(e.fields, "azimuth_angle");
        record.attributes.elevation_angle = NumberField(e.fields, "elevation_angle");
        SetId(record.attributes.parent, GuidText(e.fields["wall"]));
        OpeningAttributes(e, record.attributes, record.attributes.storage, memo);
    }
}

namespace {

void ObjectAttributesCommon(const kvhost::Element& e, TObjectAttributes& a, TParametersStorage& storage,
                            const kvhost::ElementMemo* memo, const std::function<void(const std::string&)>& docName)
{
    // Lamps and objects share this. The document name goes through a callback because a lamp keeps
    // it in a fixed buffer and an object sets it through a method.
    const Json::Value& f = e.fields;
    SetIndex(a.line, f["line"]);
    SetIndex(a.material, f["material"]);
    SetIndex(a.pen, f["pen"]);
    kvhost::LibPart part;
    // When the host gives no library part, the three states below stay unset as well,
    // missing_definition included. That flag is set only from a part that was returned.
    if (kvhost::GetLibPart(e.header.guid, part) != 0)
        return;
    a.object.Set(Narrow(part.ownUnId).c_str());
    a.object_type.Set(Narrow(part.parentUnId).c_str());
    docName(Narrow(part.docName));
    a.is_placeable = TBool3(part.placeable);
    a.is_template = TBool3(part.isTemplate);
    a.missing_definition = TBool3(part.missing);
    // A given memo replaces the call to the host, as it does for doors and windows.
    if (memo) {
        ElementHandler::ReadLibraryPartParameters(memo->params, storage);
        return;
    }
    kvhost::ElementMemo got;
    if (int32_t err = kvhost::GetElementMemo(e.header.guid, got))
        throw KVException(err, "Failed to get element parts");
    ElementHandler::ReadLibraryPartParameters(got.params, storage);
}

} // namespace

void ElementHandler::ReadLamp(int32_t flags, TLampInfo& record)
{
    QuantityReader q(0);
    const kvhost::Element e = ReadCommon(flags, record, q);
    if (flags & TElementInfo::kQuantities)
        CopyObjectQuantities(q, record.quantities);
    if (flags & TElementInfo::kAttributes) {
        TLampAttributesHolder& a = record.attributes;
        // A lamp without a colour yields a null value here, and indexing that gives 0 for all
        // three components.
        const Json::Value& c = e.fields["light_colour"];
        a.red = c[0].asDouble();
        a.green = c[1].asDouble();
        a.blue = c[2].asDouble();
        ObjectAttributesCommon(e, a, a.storage, nullptr, [&](const std::string& name) {
            // snprintf cuts a long name to the buffer and still ends it with a zero byte.
            std::snprintf(a.document_name, sizeof a.document_name, "%s", name.c_str());
        });
    }
}

void ElementHandler::ReadObject(int32_t flags, TObjectInfo& record, const kvhost::ElementMemo* memo)
{
    QuantityReader q(0);
    const kvhost::Element e = ReadCommon(flags, record, q);
    const Json::Value& f = e.fields;
    if (flags & TElementInfo::kQuantities)
        CopyObjectQuantities(q, record.quantities);
    if (flags & TElementInfo::kPlacement) {
        TObjectPlacementHolder& p = record.placement;
        p.pos_x = f["position"][0].asDouble();
        p.pos_y = f["position"][1].asDouble();
        // The host's z is relative to the element's story, so the story level is added to get a
        // project height: 0.9 on a story at 3.2 becomes 4.1.
        p.pos_z = f["position"][2].asDouble() + GetStoryLevel(e.header.story);
        p.offset_x = f["offset"][0].asDouble();
        p.offset_y = f["offset"][1].asDouble();
        // The offset is read in plan only.
        p.offset_z = 0;
        p.angle = NumberField(f, "angle");
        // The field is a number on the host's side; above 0 means fixed, while 0 or a missing
        // field means not fixed.
        p.fixed_angle = NumberField(f, "fixed_angle") > 0;
        p.reflected = f["reflected"].asBool();
        p.x_ratio = NumberField(f, "x_ratio");
        p.y_ratio = NumberField(f, "y_ratio");
    }
    if (flags & TElementInfo::kAttributes) {
        TObjectAttributesHolder& a = record.attributes;
        ObjectAttributesCommon(e, a, a.storage, memo, [&](const std::string& name) { a.SetDocumentName(name); });
    }
}

void ElementHandler::ReadOpening(int32_t flags, TOpeningInfo& record)
{
    // The reader is here only because ReadCommon requires one; for this type it stays unused.
    QuantityReader q(0);
    const kvhost::Element e = ReadCommon(flags, record, q);
    FillOpeningFromHost(e, flags, record);
}

// Turns the host's anchor point into a location along the parent wall and a height. It works from
// the element passed in and touches no handler state, so it needs no preceding ReadCommon.
void ElementHandler::FillOpeningFromHost(const kvhost::Element& opening, int32_t flags, TOpeningInfo& record)
{
    const Json::Value& f = opening.fields;
    const double w = NumberField(f, "width");
    // An opening without a height of its own is as high as it is wide: a width of 0.8 gives 0.8 by
    // 0.8. The attributes and the anchor shift at the end both use this value.
    const double h = f["has_height"].asBool() ? NumberField(f, "height") : w;
    if (flags & TElementInfo::kAttributes) {
        SetId(record.attributes.parent, GuidText(f["parent"]));
        record.attributes.width = w;
        record.attributes.height = h;
    }
    if (!(flags & TElementInfo::kPlacement))
        return;
    TOpeningPlacementHolder& p = record.placement;
    const int32_t direction = IntegerField(f, "direction_type");
    kvhost::Guid parent;
    kvhost::Guid::FromText(f["parent"].asString(), parent);
    kvhost::Element holder;
    // If the parent is missing or cannot be read, no error is raised; location and lower keep what
    // the record held, and only the shape and the anchor shift are still applied.
    if (!parent.IsNull() && kvhost::GetElementRecord(parent, holder) == 0) {
        // The level of the parent's story is wanted, not that of the opening. It stays 0 if the
        // stories cannot be read or none matches.
        double level = 0;
        std::vector<kvhost::Story> stories;
        if (kvhost::GetStories(stories) == 0)
            for (const kvhost::Story& s : stories)
                if (s.index == holder.header.story)
                    level = s.level;
        if (holder.header.type == kvhost::ElementType_Wall) {
            // Location is the distance in plan from the wall's start to the anchor. With a start
            // at (1, 2) and an anchor at (4, 6, 5.2), dx is 3, dy is 4 and the location is 5. With
            // a wall bottom of 0.2, lower is first 5.0, and a story level of 3.0 then brings it
            // down to 2.0.
            const Json::Value& a = f["anchor"];
            const double dx = a[0].asDouble() - holder.fields["begin"][0].asDouble();
            const double dy = a[1].asDouble() - holder.fields["begin"][1].asDouble();
            const double len = std::sqrt(dx * dx + dy * dy);
            p.location = len;
            p.lower = a[2].asDouble() - NumberField(holder.fields, "bottom");
            // An anchor on the wall's start has no direction to take.
            if (direction == 2 && len > 0) {
                // This is the unit vector from start to anchor turned by a quarter to the left: dx
                // = 3, dy = 4, len = 5 give (-0.8, 0.6). The test above also keeps the division
                // from a zero length.
                p.direction_x = -dy / len;
                p.direction_y = dx / len;
                p.direction_z = true;
            }
            p.vertical = direction == 0;
        }
        p.lower -= level;
    }
    const int32_t shape = IntegerField(f, "shape");
    // Shape 0, which a missing field also gives, is rectangular and 1 circular. Others are
    // reported as polygons.
    p.shape_type = shape == 0   ? TOpeningPlacement::kRectangular
                   : shape == 1 ? TOpeningPlacement::kCircular
                                : TOpeningPlacement::kPolygon;
    p.fix_point = TDoorPlacement::kCenter;
    // This comes last because it works on the finished location and lower. The fix point is
    // reported as the centre throughout, so the host's own anchor position has to be expressed
    // through this call.
    ShiftByAnchorKind(IntegerField(f, "anchor_position"), w, h, p.location, p.lower);
}

void ElementHandler::ReadZone(int32_t flags, TZoneInfo& record)
{
    QuantityReader q(0);
    const kvhost::Element e = ReadCommon(flags, record, q);
    const Json::Value& f = e.fields;
    if (flags & TElementInfo::kQuantities)
        CopyZoneQuantities(q, record.quantities);
    if (flags & TElementInfo::kPlacement) {
        TZonePlacementHolder& p = record.placement;
        p.pos_x = f["position"][0].asDouble();
        p.pos_y = f["position"][1].asDouble();
        p.ref_x = f["ref_position"][0].asDouble();
        p.ref_y = f["ref_position"][1].asDouble();
        kvhost::ZoneRelations rel;
        // When the relations cannot be read, the lists stay empty and the rest of the zone is
        // still returned.
        if (kvhost::GetZoneRelations(e.header.guid, rel) == 0) {
            for (const auto& [hostType, guids] : rel.elements) {
                const TElementType type = ElementTypeFromAPIType(hostType);
                // Walls, curtain walls and beams are left out of the related elements because they
                // are listed with their measurements in the part lists below.
                if (type == kElementWall || type == kElementCurtainWall || type == kElementBeam)
                    continue;
                for (const kvhost::Guid& g : guids)
                    p.AddRelatedElement(type, TStringId(g.ToText().c_str()));
            }
            for (const kvhost::ZoneRelations::Niche& n : rel.niches) {
                TZoneNiche niche;
                niche.height = n.height;
                Json::Value poly;
                // The ends list has one entry more than there are contours, so ends of 0, 5, 9
                // describe two contours.
                const int contours = static_cast<int>(n.polygon.ends.size()) - 1;
                PolygonToJson(n.polygon.coords, n.polygon.arcs, static_cast<int>(n.polygon.arcs.size()), n.polygon.ends,
                              contours, poly);
                // Only the contour list is kept from the converted polygon.
                niche.polygons = poly["sub_polygons"];
                p.niches.push_back(niche);
            }
            // Walls and curtain walls go into the same list, walls first, and nothing in an entry
            // says which kind it came from.
            auto wallPart = [&](const kvhost::ZoneRelations::WallPart& w) {
                TZoneWallPart part;
                SetId(part.guid, w.guid.ToText());
                part.edge = w.edge;
                part.a = w.a;
                part.b = w.b;
                p.wall_parts.push_back(part);
            };
            for (const auto& w : rel.wallParts)
                wallPart(w);
            for (const auto& w : rel.curtainWallParts)
                wallPart(w);
            for (const auto& b : rel.beamParts) {
                TZoneBeamPart part;
                SetId(part.guid, b.guid.ToText());
                part.a = b.a;
                part.b = b.b;
                p.beam_parts.push_back(part);
            }
        }
    }
    if (flags & TElementInfo::kAttributes) {
        TZoneAttributesHolder& a = record.attributes;
        SetIndex(a.pen, f["pen"]);
        a.is_manual = f["is_manual"].asBool();
        // asString gives empty text for a missing field, so a zone without a name or number gets
        // an empty one.
        a.name.Set(f["name"].asString().c_str());
        a.room_nr.Set(f["number"].asString().c_str());
        SetIndex(a.zone_category, f["category"]);
        a.room_base_level = NumberField(f, "base_level");
        a.room_height = NumberField(f, "height");
        a.room_top_offset = NumberField(f, "top_offset");
        a.room_floor_thickness = NumberField(f, "floor_thickness");
        a.reduce_percent = NumberField(f, "reduce_percent");
        SetIndex(a.material, f["material"]);
        SetIndex(a.floor_pen, f["floor_pen"]);
        SetIndex(a.floor_bg_pen, f["floor_bg_pen"]);
        SetIndex(a.floor_fill, f["floor_fill"]);
        SetIndex(a.floor_contour_pen, f["floor_contour_pen"]);
        SetIndex(a.floor_contour_line, f["floor_contour_line"]);
        SetId(a.stamp, GuidText(f["stamp"]));
    }
}

void ElementHandler::ReadFavoriteElement(const kvhost::Element& element, const kvhost::ElementMemo* memo,
                                         Json::Value& out)
{
    const TElementType type = ElementTypeFromAPIType(element.header.type);
    // Unsupported types, zones among them, are refused before a record is made or favorite_ is
    // set. A new type has to be added both here and in the second switch; if it is only here, its
    // sections come out unfilled.
    switch (type) {
    case kElementWall:
    case kElementSlab:
    case kElementShell:
    case kElementRoof:
    case kElementColumn:
    case kElementBeam:
    case kElementWindow:
    case kElementDoor:
    case kElementSkylight:
    case kElementLamp:
    case kElementObject:
    case kElementOpening: break;
    default: throw KVException("Element type not supported");
    }
    TElementInfoPtr record = ElementInfoFactory(type, TStringId(element.header.guid.ToText().c_str()), 0);
    const int32_t flags = TElementInfo::kPlacement | TElementInfo::kAttributes;
    // From here on ReadCommon takes this element instead of asking the project, which lets the
    // ordinary Read methods serve favourites unchanged.
    favorite_ = &element;
    // The pointer is cleared on every way out, including an exception from a Read method. Left
    // set, it would make the next project read return this favourite, through a pointer that may
    // no longer be valid.
    struct Reset
    {
        const kvhost::Element*& p;
        ~Reset() { p = nullptr; }
    } reset{favorite_};
    // The casts rely on ElementInfoFactory having made the record for this same type. The memo
    // goes to the reads that accept one, so that they take segments or parameters from it.
    switch (type) {
    case kElementWall: ReadWall(flags, static_cast<TWallInfo&>(*record)); break;
    case kElementSlab: ReadSlab(flags, static_cast<TSlabInfo&>(*record)); break;
    case kElementShell: ReadShell(flags, static_cast<TShellInfo&>(*record)); break;
    case kElementRoof: ReadRoof(flags, static_cast<TRoofInfo&>(*record)); break;
    case kElementColumn: ReadColumn(flags, static_cast<TColumnInfo&>(*record), memo); break;
    case kElementBeam: ReadBeam(flags, static_cast<TBeamInfo&>(*record), memo); break;
    case kElementWindow: ReadWindow(flags, static_cast<TWindowInfo&>(*record), memo); break;
    case kElementDoor: ReadDoor(flags, static_cast<TDoorInfo&>(*record), memo); break;
    case kElementSkylight: ReadSkylight(flags, static_cast<TSkylightInfo&>(*record), memo); break;
    case kElementLamp: ReadLamp(flags, static_cast<TLampInfo&>(*record)); break;
    case kElementObject: ReadObject(flags, static_cast<TObjectInfo&>(*record), memo); break;
    case kElementOpening: ReadOpening(flags, static_cast<TOpeningInfo&>(*record)); break;
    default: break;
    }
    // Only the three sections a favourite can fill are written.
    record->header.ToJson(out["header"]);
    record->GetAttributes().ToJson(out["attributes"]);
    record->GetPlacement().ToJson(out["placement"]);
}

} // namespace vanteo
