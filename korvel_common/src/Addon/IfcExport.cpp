/*
 * Adds quantities and property sets to the records of an IFC STEP file and writes the layer
 * quantities gathered on the way as a semicolon-separated report. A run goes through the element
 * kinds pass by pass: it lists the ids of a kind, finds the step record with that tag, reads the
 * element from its handler and appends record sets assigned to that record's reference number.
 * Material records come last and are matched by name. The passes fill the rows and the material
 * names that the report is built from, so the report has to be written after the decoration, by
 * the same object. Bad data in one element is logged and the run goes on, while an abort from the
 * progress listener ends it.
 */
#include "Addon/IfcExport.h"

#include "Addon/AttributeHandlerBase.h"
#include "Addon/ElementHandlerBase.h"
#include "Elements/TColumnInfo.h"
#include "Elements/TDoorInfo.h"
#include "Elements/TObjectInfo.h"
#include "Elements/TSlabInfo.h"
#include "Elements/TWallInfo.h"
#include "Foundation/KVException.h"
#include "Foundation/MKVProgressListener.h"
#include "Ifc/IFCUserData.h"
#include "Streams/FileStreams.h"
#include "Streams/OutputStream.h"
#include "UserData/KorvelUserData.h"
#include "Utils/CUtils.h"

#include <tinyxml.h>

#include <charconv>
#include <cstring>
#include <span>

namespace {

// Progress is (pass + share of the pass done) / kPasses. RunPass gets the numbers 0 to 9 and the
// lamp and object loop takes 10 and 11, so adding a pass means raising this and renumbering the
// later ones. The material pass has no slot.
constexpr int kPasses = 12;

// JSON, XML and parameter names arrive as UTF-8, while the record sets take wide strings.
std::wstring Wide(const std::string& utf8) { return CUtils::StringUTF8ToWstring(utf8); }

// A number at a key path of a section's JSON; 0 when absent or not a number.
double Num(const Json::Value& v, const char* a, const char* b = nullptr)
{
    // The object test has to come first, because JsonCpp reports an error when a number, string or
    // array is asked for a member.
    if (!v.isObject() || !v.isMember(a))
        return 0;
    const Json::Value& first = v[a];
    // Both shapes must match: with {"volume": {"gross": 2.5}}, Num(q, "volume", "gross") gives 2.5
    // and Num(q, "volume") gives 0, since an object is not numeric. With {"volume": 2.5} it is the
    // other way round.
    if (b) {
        if (!first.isObject() || !first.isMember(b))
            return 0;
        const Json::Value& second = first[b];
        return second.isNumeric() ? second.asDouble() : 0;
    }
    return first.isNumeric() ? first.asDouble() : 0;
}

// A missing key, a null member and a value that is not an object all give the empty string, so
// callers cannot tell them apart. Members that are neither string nor null come back as JSON text.
std::string Text(const Json::Value& v, const char* key)
{
    if (!v.isObject() || !v.isMember(key))
        return std::string();
    const Json::Value& m = v[key];
    return m.isString() ? m.asString() : m.isNull() ? std::string() : m.toStyledString();
}

std::wstring Utf8Attribute(const TiXmlElement* e, const char* name)
{
    // TinyXML returns null for a missing attribute, and a std::string must not be built from null.
    // A missing and an empty attribute therefore look the same to callers, which use that to pick
    // fallback names.
    const char* value = e->Attribute(name);
    return value ? Wide(value) : std::wstring();
}

// Turns a false return of the listener into the exception that ends the run. Without a listener
// there is neither progress nor a way to cancel.
void Report(MKVProgressListener* listener, double value)
{
    if (listener && !listener->SetProgressValue(value, 1, 0))
        throw KVException(-7004, "Aborted");
}

// Work on one element ends on any failure of the element's data; the run goes on.
template <class F>
void Guarded(const char* what, F&& f)
{
    try {
        f();
    } catch (const KVException& e) {
        // This is the code Report throws on abort. Swallowing it here would let the run continue
        // after the user cancelled.
        if (e.GetErrorCode() == -7004)
            throw;
        e.Log(what, true);
    } catch (const std::exception& e) {
        // Wrapped in a KVException so that both kinds of failure go through the same Log call.
        // Nothing is undone in either case: sets assigned before the failure stay in the file.
        KVException(std::string(e.what())).Log(what, true);
    }
}

} // namespace

IfcExport::IfcExport(ElementHandlerBase& elements, AttributeHandlerBase& attributes)
    : elements_(elements), attributes_(attributes)
{}

IfcExport::~IfcExport() = default;

// --- base quantities ------------------------------------------------------

namespace {

// Chooses the AddQuantity call in AddBaseQuantities. The switch there has no default, so a new
// kind without its own case would be dropped silently.
enum class QuantityKind
{
    Length,
    Area,
    Volume
};

// A base quantity: its IFC name, its kind, and where the element's
// quantities JSON holds it. With sub-keys the value is the sum of them;
// a missing value counts as 0.
struct BaseQuantity
{
    const wchar_t* name;
    QuantityKind kind;
    const char* key;
    // An initializer_list does not own its elements. The keys stay valid because the entries sit
    // in namespace-scope tables, whose backing arrays live as long as the tables; an entry built
    // from a temporary and kept would be left pointing at nothing.
    std::initializer_list<const char*> subKeys;
};

// The linear sizes are read from the "max" member of their object, whereas "area" has to be a
// plain number. Both footprint areas come from that one value and so are equal.
const BaseQuantity kWallQuantities[] = {
    {L"Length", QuantityKind::Length, "length", {"max"}},
    {L"Height", QuantityKind::Length, "height", {"max"}},
    {L"Width", QuantityKind::Length, "thickness", {"max"}},
    {L"GrossFootprintArea", QuantityKind::Area, "area", {}},
    {L"NetFootprintArea", QuantityKind::Area, "area", {}},
    {L"GrossVolume", QuantityKind::Volume, "volume", {"gross"}},
    {L"NetVolume", QuantityKind::Volume, "volume", {"net"}},
};

// Used for slabs, roofs and shells alike, through the shared slabLike callback in
// DecorateStepFile. Perimeter, area and thickness are plain numbers here; the three surfaces are
// objects holding "net".
const BaseQuantity kSlabQuantities[] = {
    {L"GrossVolume", QuantityKind::Volume, "volume", {"gross"}},
    {L"NetVolume", QuantityKind::Volume, "volume", {"net"}},
    {L"Perimeter", QuantityKind::Length, "perimeter", {}},
    {L"Area", QuantityKind::Area, "area", {}},
    {L"Thickness", QuantityKind::Length, "thickness", {}},
    {L"Top Surface Area", QuantityKind::Area, "interior_surface", {"net"}},
    {L"Bottom Surface Area", QuantityKind::Area, "exterior_surface", {"net"}},
    {L"Edge Surface Area", QuantityKind::Area, "edge_surface", {"net"}},
};

// The surface is the sum of five faces: top 2, bottom 2, left 1, right 1 and ends 0.5 give 6.5. A
// face that is missing from the JSON adds 0.
const BaseQuantity kBeamQuantities[] = {
    {L"GrossVolume", QuantityKind::Volume, "volume", {"gross"}},
    {L"NetVolume", QuantityKind::Volume, "volume", {"net"}},
    {L"Length", QuantityKind::Length, "length", {"max"}},
    {L"Surface Area", QuantityKind::Area, "surface", {"top", "bottom", "left", "right", "ends"}},
};

// The height is not in this table because it comes from the element record, not from the JSON;
// AddColumnBaseQuantities appends it.
const BaseQuantity kColumnQuantities[] = {
    {L"Area", QuantityKind::Area, "area", {}},
};

// Writes one quantity per table entry, also when the JSON has no value for it, so absent data
// shows up as 0 and not as a missing quantity. The returned set is not yet attached to an element:
// the caller may append more and must then call AssignToRef.
IfcStepFile::IfcRecordSet AddBaseQuantities(IfcStepFile& file, const Json::Value& q,
                                            std::span<const BaseQuantity> table)
{
    IfcStepFile::IfcRecordSet set =
        file.AddRecordSet("IFCELEMENTQUANTITY", L"BaseQuantities", L"Korvel BIM Base Quantities");
    for (const BaseQuantity& quantity : table) {
        double value = 0;
        // Just one of the two ways contributes: the plain value when there are no sub-keys,
        // otherwise the loop below, which starts from 0.
        if (quantity.subKeys.size() == 0)
            value = Num(q, quantity.key);
        for (const char* sub : quantity.subKeys)
            value += Num(q, quantity.key, sub);
        switch (quantity.kind) {
        case QuantityKind::Length: set.AddQuantityLength(quantity.name, value); break;
        case QuantityKind::Area: set.AddQuantityArea(quantity.name, value); break;
        case QuantityKind::Volume: set.AddQuantityVolume(quantity.name, value); break;
        }
    }
    return set;
}

} // namespace

void IfcExport::AddWallBaseQuantities(IfcStepFile& file, int64_t ref, const Json::Value& q)
{
    AddBaseQuantities(file, q, kWallQuantities).AssignToRef(ref);
}

void IfcExport::AddSlabBaseQuantities(IfcStepFile& file, int64_t ref, const Json::Value& q)
{
    AddBaseQuantities(file, q, kSlabQuantities).AssignToRef(ref);
}

void IfcExport::AddBeamBaseQuantities(IfcStepFile& file, int64_t ref, const Json::Value& q)
{
    AddBaseQuantities(file, q, kBeamQuantities).AssignToRef(ref);
}

void IfcExport::AddColumnBaseQuantities(IfcStepFile& file, int64_t ref, const Json::Value& q, double height)
{
    IfcStepFile::IfcRecordSet set = AddBaseQuantities(file, q, kColumnQuantities);
    // Has to come before AssignToRef, as the last member of the set. The caller passes the upper
    // end of the column's range as the height.
    set.AddQuantityLength(L"Height", height);
    set.AssignToRef(ref);
}

// Serves windows, doors and openings. Unlike the functions for the other kinds it also adds the
// layer quantities, so its callers must not call AddComponentQuantities again, or the layers would
// be written and reported twice.
void IfcExport::AddDoorWindowBaseQuantities(IfcStepFile& file, int64_t ref, const Json::Value& q,
                                            const std::string& tag)
{
    {
        // The inner block ends this set's lifetime before AddComponentQuantities begins a second
        // one on the same file.
        IfcStepFile::IfcRecordSet set =
            file.AddRecordSet("IFCELEMENTQUANTITY", L"BaseQuantities", L"Korvel BIM Base Quantities");
        set.AddQuantityLength(L"W/D Nominal Head Height", Num(q, "head_height", "nominal"));
        set.AddQuantityLength(L"W/D Head Height on the Reveal Side", Num(q, "head_height", "reveal"));
        set.AddQuantityLength(L"W/D Head Height on the Side Opposite to the Reveal Side",
                              Num(q, "head_height", "opposite"));
        set.AddQuantityLength(L"W/D Nominal Sill Height", Num(q, "sill_height", "nominal"));
        set.AddQuantityLength(L"W/D Sill Height on the Reveal Side", Num(q, "sill_height", "reveal"));
        set.AddQuantityLength(L"W/D Sill Height on the Side Opposite to the Reveal Side",
                              Num(q, "sill_height", "opposite"));
        set.AddQuantityLength(L"W/D Opening Width on the Reveal Side", Num(q, "reveal", "width"));
        set.AddQuantityLength(L"W/D Opening Height on the Reveal Side", Num(q, "reveal", "height"));
        set.AddQuantityLength(L"W/D Opening Width on the Side Opposite to the Reveal Side",
                              Num(q, "opposite", "width"));
        set.AddQuantityLength(L"W/D Opening Height on the Side Opposite to the Reveal Side",
                              Num(q, "opposite", "height"));
        set.AddQuantityLength(L"Nominal W/D Opening Width on the Reveal Side", Num(q, "nominal_reveal", "width"));
        set.AddQuantityLength(L"Nominal W/D Opening Height on the Reveal Side", Num(q, "nominal_reveal", "height"));
        set.AddQuantityLength(L"Nominal W/D Opening Width on the Side Opposite to the Reveal Side",
                              Num(q, "nominal_opposite", "width"));
        set.AddQuantityLength(L"Nominal W/D Opening Height on the Side Opposite to the Reveal Side",
                              Num(q, "nominal_opposite", "height"));
        set.AddQuantityVolume(L"Net Volume", Num(q, "volume", "net"));
        set.AddQuantityVolume(L"Gross Volume", Num(q, "volume", "gross"));
        set.AddQuantityArea(L"Surface Area", Num(q, "surface", "net"));
        set.AssignToRef(ref);
    }
    AddComponentQuantities(file, ref, q, tag);
}

// Skylight quantities are flat: each key holds a number directly, and the head height is under
// "header_height". The nested keys of doors and windows would read as 0 here, which is why
// skylights do not share that function.
void IfcExport::AddSkylightBaseQuantities(IfcStepFile& file, int64_t ref, const Json::Value& q)
{
    IfcStepFile::IfcRecordSet set =
        file.AddRecordSet("IFCELEMENTQUANTITY", L"BaseQuantities", L"Korvel BIM Base Quantities");
    set.AddQuantityLength(L"W/D Nominal Head Height", Num(q, "header_height"));
    set.AddQuantityLength(L"W/D Nominal Sill Height", Num(q, "sill_height"));
    set.AddQuantityLength(L"W/D Opening Height", Num(q, "height"));
    set.AddQuantityLength(L"W/D Opening Width", Num(q, "width"));
    set.AddQuantityVolume(L"Net Volume", Num(q, "volume"));
    set.AddQuantityArea(L"Surface Area", Num(q, "surface"));
    set.AssignToRef(ref);
}

void IfcExport::AddObjectBaseQuantities(IfcStepFile& file, int64_t ref, const Json::Value& q)
{
    IfcStepFile::IfcRecordSet set =
        file.AddRecordSet("IFCELEMENTQUANTITY", L"BaseQuantities", L"Korvel BIM Base Quantities");
    // Objects keep volume and surface as plain numbers, with no "net" or "gross" below them.
    set.AddQuantityVolume(L"Net Volume", Num(q, "volume"));
    set.AddQuantityArea(L"Surface Area", Num(q, "surface"));
    set.AssignToRef(ref);
}

// Writes an element's layers to the file and also records them for the report. Returns false,
// before a set is begun, when there is no non-empty "layers" array; such an element gets no
// component set and no report row.
bool IfcExport::AddComponentQuantities(IfcStepFile& file, int64_t ref, const Json::Value& q, const std::string& tag)
{
    if (!q.isObject() || !q.isMember("layers") || !q["layers"].isArray() || q["layers"].empty())
        return false;
    IfcStepFile::IfcRecordSet set =
        file.AddRecordSet("IFCELEMENTQUANTITY", L"Component Quantities", L"Korvel BIM Components Quantities");
    for (const Json::Value& layer : q["layers"]) {
        const std::string material = Text(layer, "building_material");
        // An empty or non-numeric material files under index 0.
        const int32_t index = static_cast<int32_t>(CUtils::ToLongLong(material.c_str(), 10, 0));
        const double surface = Num(layer, "surface");
        const double volume = Num(layer, "volume");
        // Each layer becomes a complex quantity named after its material, and area and volume go
        // inside it, not directly into the set. The name lookup also fills materialNames_, where
        // the report later finds its column headings.
        IfcStepFile::IfcComplexRecord complex = set.AddComplexQuantityRefRecord(GetMaterialName(index));
        complex().AddQuantityArea(L"Projected Component/Skin Area", surface);
        complex().AddQuantityVolume(L"Skin/Component Volume", volume);
        // One row per layer, without merging: a wall with two layers of the same material gives
        // two rows with the same tag and reference. Rows add up over the run and over further
        // calls on this object.
        rows_.push_back({tag, ref, index, surface, volume});
    }
    set.AssignToRef(ref);
    return true;
}

// Looks a material name up once per index and answers from materialNames_ afterwards.
std::wstring IfcExport::GetMaterialName(int32_t index)
{
    auto found = materialNames_.find(index);
    if (found != materialNames_.end())
        return found->second;
    Json::Value out;
    std::wstring name = L"Unknown";
    // A result of 0 means success. A failed lookup leaves "Unknown", while a material found
    // without a name gets an empty name.
    if (attributes_.GetAttribute(kAttributeBuildingMaterial, std::to_string(index), 0, out) == 0)
        name = Wide(Text(out, "name"));
    // Failures are stored too, so an unknown index is asked for just once, however many layers use
    // it.
    materialNames_[index] = name;
    return name;
}

// --- library parts --------------------------------------------------------

void IfcExport::AddObjectInstanceProperties(IfcStepFile& file, int64_t ref, const Json::Value& attributes)
{
    IfcStepFile::IfcRecordSet set = file.AddRecordSet("IFCPROPERTYSET", L"Object instance", nullptr);
    // Ids are written as labels whatever their JSON type; a missing key gives an empty label, and
    // the property is still there.
    set.AddPropertySingleRecord(L"Object Id", Wide(Text(attributes, "object")), L"IFCLABEL", L"");
    set.AddPropertySingleRecord(L"Object Type Id", Wide(Text(attributes, "object_type")), L"IFCLABEL", L"");
    set.AssignToRef(ref);
}

void IfcExport::AddObjectParameters(IfcStepFile& file, int64_t ref, const TParametersStorage& storage)
{
    IfcStepFile::IfcRecordSet set = file.AddRecordSet("IFCPROPERTYSET", L"Object parameters", nullptr);
    for (const TObjectParameter& p : storage.parameters) {
        const std::wstring name = Wide(p.name.c_str());
        // The low byte of the type is the kind of value and kArray is a bit tested apart from it,
        // so an array of text has both. Comparing the whole type with kText would miss those
        // arrays.
        const bool text = (p.type & 0xff) == TObjectParameter::kText;
        if (p.type & TObjectParameter::kArray) {
            // An array parameter holds no values itself, just its row count, its column count and
            // the index of its first value in the shared storage.
            const int32_t rows = p.Int(0), columns = p.Int(1), first = p.Int(2);
            // The list is written flat, row by row, and this note lets a reader restore the shape:
            // a 2 by 3 array gives six values and "cols 3". A single column needs no note and
            // passes null.
            const std::wstring cols = L"cols " + std::to_wstring(columns);
            // The reference is used through both loops, so no record may be appended to the file
            // until they are done.
            StepRecord& list = set.AddPropertyListRecord(name, columns > 1 ? &cols : nullptr, L"");
            for (int32_t r = 0; r < rows; ++r) {
                for (int32_t c = 0; c < columns; ++c) {
                    // Values lie row after row. With first 10 and 3 columns, row 1 column 2 is at
                    // 10 + 1 * 3 + 2 = 15. The sum is done in 64 bits so that large counts do not
                    // overflow an int.
                    const int64_t at = static_cast<int64_t>(first) + static_cast<int64_t>(r) * columns + c;
                    StepArgument typed(StepArgument::Function);
                    if (text) {
                        typed.text = "IFCLABEL";
                        typed.items.emplace_back(storage.GetStringParam(static_cast<int>(at)));
                    } else {
                        typed.text = "IFCREAL";
                        // An index outside the stored reals gives 0.0 instead of being skipped,
                        // which keeps the list at rows times columns and the later values in their
                        // places.
                        const bool inside = at >= 0 && at < static_cast<int64_t>(storage.reals.size());
                        typed.items.emplace_back(inside ? storage.reals[static_cast<size_t>(at)] : 0.0);
                    }
                    // Argument 2 holds the values of an IFC list property, after its name and
                    // description.
                    list.arguments[2].items.push_back(std::move(typed));
                }
            }
        } else if (text) {
            // For a single text parameter the stored integer is an index into the string storage,
            // not the value. Single numbers are held in the parameter itself.
            set.AddPropertySingleRecord(name, storage.GetStringParam(p.Int(0)), L"IFCLABEL", L"");
        } else {
            set.AddPropertySingleRecord(name, p.Number(), L"IFCREAL", L"");
        }
    }
    set.AssignToRef(ref);
}

// --- property sets --------------------------------------------------------

void IfcExport::AddTypedValue(StepArgument& typed, const IFCUserDataValue& value, const IFCUserDataValueType& type)
{
    // Puts the value inside a typed argument, as the 2.5 in IFCREAL(2.5). The primitive type
    // decides which getter is used; whatever is not integer, real or boolean is written as a
    // string.
    switch (type.GetPrimitiveTypeAsEnum()) {
    case kIfcInteger: typed.items.emplace_back(value.GetValueAsInt()); break;
    case kIfcReal: typed.items.emplace_back(value.GetValueAsReal()); break;
    case kIfcBoolean: typed.items.emplace_back(value.GetValueAsBool()); break;
    default: typed.items.emplace_back(value.GetValueAsString()); break;
    }
}

namespace {

// The IFC type of a value; a value type without one (or none at all) would
// write a bare "('x')", which IFC readers take for a list, so it gets the
// plain type of its kind.
std::wstring IfcTypeName(const IFCUserDataValueType& type)
{
    // The value's own IFC type has priority, for example a specific measure type; the fallback
    // below depends on the primitive kind alone.
    std::wstring name = type.GetIFCType();
    if (!name.empty())
        return name;
    switch (type.GetPrimitiveTypeAsEnum()) {
    case kIfcInteger: return L"IFCINTEGER";
    case kIfcReal: return L"IFCREAL";
    case kIfcBoolean: return L"IFCBOOLEAN";
    default: return L"IFCLABEL";
    }
}

// Gives just the type name with no content yet. AddTypedValue must follow before the argument is
// stored, or it would be written without a value.
StepArgument TypedOf(const IFCUserDataValue& value)
{
    StepArgument typed(StepArgument::Function);
    typed.text = CUtils::WstringToStringUTF8(IfcTypeName(value.GetDataType()));
    return typed;
}

} // namespace

void IfcExport::AddIfcPropertySets(IFCUserData& data, IfcStepFile& file, const std::vector<int64_t>& refs)
{
    // Sets are finished one after another. A set that throws ends the work on the element, while
    // the sets before it are already assigned and stay.
    for (const IFCUserDataPropertySet& source : data.ListPropertySets()) {
        // Kinds and value types are checked before the set is begun, so a
        // failing set leaves no empty or half-filled set behind.
        for (const IFCUserDataProperty& p : source.ListProperties()) {
            const IFCPropertyType kind = p.GetPropertyTypeEnum();
            // Reference values are not exported; the switch further down passes over them as well.
            if (kind == kIfcReferenceValue)
                continue;
            const IFCPrimitiveType primitive = p.GetValueType(0).GetPrimitiveTypeAsEnum();
            if (kind == kIfcBoundedValue && primitive != kIfcInteger && primitive != kIfcReal)
                throw KVException("Non numeric bounded value");
            // The result is dropped on purpose: the call is made so that an unusable type in the
            // second column of a table fails here, before the set exists.
            if (kind == kIfcTableValue)
                p.GetValueType(1).GetPrimitiveTypeAsEnum();
        }
        IfcStepFile::IfcRecordSet set = file.AddRecordSet("IFCPROPERTYSET", source.GetPropertySetName(), nullptr);
        for (const IFCUserDataProperty& p : source.ListProperties()) {
            const std::wstring name = p.GetPropertyDisplayName();
            switch (p.GetPropertyTypeEnum()) {
            case kIfcSingleValue: {
                const IFCUserDataValue v = p.GetValue(0, 0);
                const IFCUserDataValueType type = v.GetDataType();
                const std::wstring ifcType = IfcTypeName(type);
                switch (type.GetPrimitiveTypeAsEnum()) {
                case kIfcInteger: set.AddPropertySingleRecord(name, v.GetValueAsInt(), ifcType, L""); break;
                case kIfcReal: set.AddPropertySingleRecord(name, v.GetValueAsReal(), ifcType, L""); break;
                // A boolean has its own builder call, which takes no type name.
                case kIfcBoolean: set.AddPropertySingleBoolRecord(name, v.GetValueAsBool(), L""); break;
                default: set.AddPropertySingleRecord(name, v.GetValueAsString(), ifcType, L""); break;
                }
                break;
            }
            // Value 0 is the lower bound and value 1 the upper. The written type name comes from
            // the lower bound and is used for the pair.
            case kIfcBoundedValue: {
                const IFCUserDataValue lower = p.GetValue(0, 0);
                const IFCUserDataValue upper = p.GetValue(1, 0);
                const IFCUserDataValueType type = p.GetValueType(0);
                const std::wstring ifcType = IfcTypeName(lower.GetDataType());
                // The builder takes the upper bound first, where IFC wants it.
                switch (type.GetPrimitiveTypeAsEnum()) {
                case kIfcInteger:
                    set.AddPropertyBoundedRecord(name, upper.GetValueAsInt(), lower.GetValueAsInt(), ifcType, L"");
                    break;
                case kIfcReal:
                    set.AddPropertyBoundedRecord(name, upper.GetValueAsReal(), lower.GetValueAsReal(), ifcType, L"");
                    break;
                // The check before the set was begun has already refused these types; this keeps
                // the switch complete.
                default: throw KVException("Non numeric bounded value");
                }
                break;
            }
            case kIfcListValue: {
                StepRecord& list = set.AddPropertyListRecord(name, nullptr, L"");
                const IFCUserDataValueType type = p.GetValueType(0);
                const int count = p.GetValuesCount();
                for (int i = 0; i < count; ++i) {
                    const IFCUserDataValue v = p.GetValue(i, 0);
                    StepArgument typed = TypedOf(v);
                    AddTypedValue(typed, v, type);
                    // The type name comes from the value itself, whereas the getter follows the
                    // type of the property's column, so the two should agree.
                    list.arguments[2].items.push_back(std::move(typed));
                }
                break;
            }
            case kIfcEnumeratedValue: {
                // An enumerated property takes two records: the enumeration with its possible
                // values, and the property with the chosen ones. With values A, B and C of which B
                // is referenced, the first gets A, B, C and the second just B.
                StepRecord& enumeration = set.AddPropertyEnumerationRecord();
                const IFCUserDataValueType type = p.GetValueType(0);
                const int count = p.GetValuesCount();
                for (int i = 0; i < count; ++i) {
                    const IFCUserDataValue v = p.GetValue(i, 0);
                    StepArgument typed = TypedOf(v);
                    AddTypedValue(typed, v, type);
                    enumeration.arguments[1].items.push_back(std::move(typed));
                }
                // Kept as a number because appending the next record may move this one; the
                // reference must not be used after that.
                const int64_t enumerationRef = enumeration.referenceNumber;
                StepRecord& values =
                    set.AddPropertyEnumeratedValuesRecord(*file.FindRecordByRef(enumerationRef), name, L"");
                for (int i = 0; i < count; ++i) {
                    const IFCUserDataValue v = p.GetValue(i, 0);
                    // Marks the values that are chosen. When none is, the property is still
                    // written, with an empty selection.
                    if (!v.IsReferenced())
                        continue;
                    StepArgument typed = TypedOf(v);
                    AddTypedValue(typed, v, type);
                    values.arguments[2].items.push_back(std::move(typed));
                }
                break;
            }
            case kIfcTableValue: {
                // A table is two parallel lists, the defining values in argument 2 and the defined
                // values in argument 3; entry i of one belongs to entry i of the other.
                StepRecord& table = set.AddPropertyTableRecord(name, L"");
                const int64_t tableRef = table.referenceNumber;
                const IFCUserDataValueType defining = p.GetValueType(0);
                const IFCUserDataValueType defined = p.GetValueType(1);
                const int count = p.GetValuesCount();
                for (int i = 0; i < count; ++i) {
                    const IFCUserDataValue a = p.GetValue(i, 0);
                    const IFCUserDataValue b = p.GetValue(i, 1);
                    StepArgument first = TypedOf(a);
                    AddTypedValue(first, a, defining);
                    StepArgument second = TypedOf(b);
                    AddTypedValue(second, b, defined);
                    // Both values are built before either is stored, so a value that throws cannot
                    // leave the two lists with different lengths.
                    StepRecord& record = *file.FindRecordByRef(tableRef);
                    record.arguments[2].items.push_back(std::move(first));
                    record.arguments[3].items.push_back(std::move(second));
                }
                break;
            }
            case kIfcReferenceValue: break;
            }
        }
        // One set is shared by the given records, for example by several materials of the same
        // name, instead of being written once for each.
        set.AssignToRef(refs);
    }
}

void IfcExport::AddIfcPropertySets(IFCUserData& data, IfcStepFile& file, int64_t ref)
{
    AddIfcPropertySets(data, file, std::vector<int64_t>{ref});
}

// Exports user data from three sources in turn: the IFC properties, the general properties and the
// XML property sets. Each source is optional. The attribute flag changes nothing but the name of
// the second set, telling data of a material or structure from data of the element itself.
void IfcExport::AddUserDataPropertySets(KorvelUserData& data, IfcStepFile& file, const std::vector<int64_t>& refs,
                                        bool attribute)
{
    if (data.HasData("IfcProperties")) {
        IFCUserData ifc(data.GetData("IfcProperties"));
        AddIfcPropertySets(ifc, file, refs);
    }
    KorvelXMLProperties properties = data.GetProperties();
    if (!properties.IsEmpty()) {
        IfcStepFile::IfcRecordSet set = file.AddRecordSet(
            "IFCPROPERTYSET", attribute ? L"Korvel Attribute properties" : L"Korvel Custom properties", nullptr);
        // Two properties are carried over by name. If others exist but these do not, the set is
        // still written, with empty labels.
        set.AddPropertySingleRecord(L"Manufacturer", properties.GetUniquePropertyValue("Manufacturer", L""),
                                    L"IFCLABEL", L"");
        set.AddPropertySingleRecord(L"guid", properties.GetUniquePropertyValue("guid", L""), L"IFCLABEL", L"");
        set.AssignToRef(refs);
    }
    KorvelXMLPropertySets psets = data.GetPropertySets();
    for (TiXmlElement* pset = psets.GetFirstPset(); pset; pset = pset->NextSiblingElement("Pset")) {
        // A Pset without child elements would give an empty property set, so it is passed over.
        if (!pset->FirstChildElement())
            continue;
        std::wstring name = Utf8Attribute(pset, "Name");
        if (name.empty())
            name = L"Korvel Properties";
        IfcStepFile::IfcRecordSet set = file.AddRecordSet("IFCPROPERTYSET", name, nullptr);
        for (TiXmlElement* child = pset->FirstChildElement(); child; child = child->NextSiblingElement()) {
            // The title is preferred as property name, with the Name attribute as fallback. A
            // child having neither is written with an empty name.
            std::wstring title = Utf8Attribute(child, "Title");
            if (title.empty())
                title = Utf8Attribute(child, "Name");
            // TinyXML gives null for an element without text. The property is kept with an empty
            // value.
            const char* text = child->GetText();
            set.AddPropertySingleRecord(title, text ? Wide(text) : std::wstring(), L"IFCTEXT",
                                        Utf8Attribute(child, "Standard"));
        }
        set.AssignToRef(refs);
    }
}

void IfcExport::AddUserDataPropertySets(KorvelUserData& data, IfcStepFile& file, int64_t ref, bool attribute)
{
    AddUserDataPropertySets(data, file, std::vector<int64_t>{ref}, attribute);
}

// Fetches the user data of an attribute once and serves later requests from userDataCache_, as
// many elements share a material or structure. On false, data is left as it was.
bool IfcExport::GetCachedAttributeUserData(TAttributeType type, const std::string& id, KorvelUserData& data)
{
    // The type is part of the key because different attribute types may use the same id: id 12
    // under types 3 and 4 gives "3_12" and "4_12".
    const std::string key = std::to_string(static_cast<int>(type)) + "_" + id;
    auto found = userDataCache_.find(key);
    if (found == userDataCache_.end()) {
        // Fetched into an object of its own first, so a failed fetch leaves no half-filled cache
        // entry. Unlike material names, failures are not remembered, and the next request asks
        // again.
        auto fetched = std::make_unique<KorvelUserData>();
        if (attributes_.GetAttributeUserData(type, id, *fetched) != 0)
            return false;
        found = userDataCache_.emplace(key, std::move(fetched)).first;
    }
    data = *found->second;
    return true;
}

bool IfcExport::GetStructureUserData(const TStructureRef& structure, KorvelUserData& data)
{
    // A basic structure refers directly to a building material; other structure types are looked
    // up as a sandwich.
    const TAttributeType type =
        structure.structure_type == TStructureRef::kBasic ? kAttributeBuildingMaterial : kAttributeSandwich;
    return GetCachedAttributeUserData(type, structure.id.c_str(), data);
}

// --- the run --------------------------------------------------------------

void IfcExport::AddElementSets(IfcStepFile& file, int64_t ref, TElementInfo& record)
{
    // The element's IFC properties come first, then its user data, marked as belonging to the
    // element and not to an attribute.
    AddIfcPropertySets(record.ifc, file, ref);
    AddUserDataPropertySets(record.user_data, file, ref, false);
}

// Decorates one lamp or object. False means the record has too few arguments to carry a tag; true
// does not mean that data was added, since a missing handler or a logged failure also ends in
// true.
bool IfcExport::DecorateObject(IfcStepFile& file, StepRecord& step)
{
    // The tag is the eighth argument of an IFC element, index 7.
    if (step.arguments.size() < 8)
        return false;
    const int64_t ref = step.referenceNumber;
    Guarded("IfcExport::DecorateObject", [&] {
        IObjectHandler* handler = elements_.GetObjectHandler();
        if (!handler)
            return;
        TObjectInfo record(step.arguments[7].text.c_str());
        handler->GetObject(kReadMask, record);
        Json::Value attributes, quantities;
        record.attributes.ToJson(attributes);
        record.quantities.ToJson(quantities);
        AddObjectInstanceProperties(file, ref, attributes);
        // The pointer is null for an object without parameters and untyped otherwise, hence the
        // cast.
        if (record.attributes.parameters)
            AddObjectParameters(file, ref, *static_cast<TParametersStorage*>(record.attributes.parameters));
        AddObjectBaseQuantities(file, ref, quantities);
        AddComponentQuantities(file, ref, quantities, step.arguments[7].text);
        AddElementSets(file, ref, record);
    });
    return true;
}

// Runs one pass over an element kind: lists the ids, finds the step records and hands each element
// read to decorate. The member pointer lets one loop serve the different handler interfaces. A
// null handler skips the elements, but progress still moves to the end of the pass.
template <class Record, class Interface, class Decorate>
void IfcExport::RunPass(IfcStepFile& file, MKVProgressListener* listener, int pass, TElementType kind,
                        Interface* handler, void (Interface::*read)(int32_t, Record&), Decorate decorate)
{
    if (handler) {
        std::vector<std::string> ids;
        elements_.ListElements(kind, ids);
        const double n = static_cast<double>(ids.size());
        for (size_t k = 0; k < ids.size(); ++k) {
            StepRecord* step = file.FindRecordByTag(ids[k]);
            // Elements that were not written to the file are passed over, as are records too short
            // to hold a tag at index 7.
            if (!step || step->arguments.size() < 8)
                continue;
            // Held as numbers: appending records may move the step record.
            const int64_t ref = step->referenceNumber;
            const std::string tag = step->arguments[7].text;
            Guarded("IfcExport::DecorateStepFile", [&] {
                // Created inside the guard, so a failure while reading is logged for this element
                // like one while decorating.
                Record record(tag.c_str());
                (handler->*read)(kReadMask, record);
                decorate(ref, tag, record);
            });
            // Stands outside the guard, so an abort leaves directly. For the first of 4 elements
            // in pass 2 the value is (1 / 4 + 2) / 12 = 0.1875; n cannot be 0 inside the loop.
            Report(listener, ((static_cast<double>(k) + 1) / n + pass) / kPasses);
        }
    }
    // Brings progress to the pass boundary even if the kind had no elements: pass 3 ends at 4 /
    // 12. The final pass has no such report.
    if (pass < kPasses - 1)
        Report(listener, (pass + 1.0) / kPasses);
}

// Works on the file in memory and leaves writing it to the caller. An abort leaves by exception,
// with the sets added so far still in the file object.
void IfcExport::DecorateStepFile(IfcStepFile& file, MKVProgressListener* listener)
{
    // The quantity functions look values up by key, so the typed sections of a record are turned
    // into JSON first. Going through TElementInfo lets one lambda serve the element kinds.
    auto sections = [](TElementInfo& record, Json::Value& attributes, Json::Value& quantities) {
        record.GetAttributes().ToJson(attributes);
        record.GetQuantities().ToJson(quantities);
    };
    // Adds the user data of the material or sandwich an element is built from to the element
    // itself. If it cannot be fetched, nothing is added.
    auto structure = [&](int64_t ref, const TStructureRef& s) {
        KorvelUserData data;
        if (GetStructureUserData(s, data))
            AddUserDataPropertySets(data, file, ref, true);
    };
    auto doorLike = [&](bool library) {
        // library is captured by value because it is a parameter of the outer lambda and is gone
        // when the returned one runs. The rest is captured by reference and lives until this
        // method returns.
        return [&, library](int64_t ref, const std::string& tag, auto& record) {
            Json::Value a, q;
            sections(record, a, q);
            AddDoorWindowBaseQuantities(file, ref, q, tag);
            // False for openings, which get no instance properties or parameters. It is a run-time
            // test, so the opening record too must have attributes.parameters for this to compile.
            if (library) {
                AddObjectInstanceProperties(file, ref, a);
                if (record.attributes.parameters)
                    AddObjectParameters(file, ref, *static_cast<TParametersStorage*>(record.attributes.parameters));
            }
            AddElementSets(file, ref, record);
        };
    };
    // The generic record parameter lets slabs, roofs and shells share this; their record types
    // must all provide attributes.structure.
    auto slabLike = [&](int64_t ref, const std::string& tag, auto& record) {
        Json::Value a, q;
        sections(record, a, q);
        AddSlabBaseQuantities(file, ref, q);
        AddComponentQuantities(file, ref, q, tag);
        AddElementSets(file, ref, record);
        structure(ref, record.attributes.structure);
    };

    RunPass<TWallInfo>(file, listener, 0, kElementWall, elements_.GetWallHandler(), &IWallHandler::GetWall,
                       [&](int64_t ref, const std::string& tag, TWallInfo& record) {
                           Json::Value a, q;
                           sections(record, a, q);
                           AddWallBaseQuantities(file, ref, q);
                           AddComponentQuantities(file, ref, q, tag);
                           AddElementSets(file, ref, record);
                           structure(ref, record.attributes.structure);
                       });
    RunPass<TWindowInfo>(file, listener, 1, kElementWindow, elements_.GetWindowHandler(), &IWindowHandler::GetWindow,
                         doorLike(true));
    RunPass<TDoorInfo>(file, listener, 2, kElementDoor, elements_.GetDoorHandler(), &IDoorHandler::GetDoor,
                       doorLike(true));
    RunPass<TOpeningInfo>(file, listener, 3, kElementOpening, elements_.GetOpeningHandler(),
                          &IOpeningHandler::GetOpening, doorLike(false));
    RunPass<TSkylightInfo>(
        file, listener, 4, kElementSkylight, elements_.GetSkylightHandler(), &ISkylightHandler::GetSkylight,
        [&](int64_t ref, const std::string& tag, TSkylightInfo& record) {
            Json::Value a, q;
            sections(record, a, q);
            AddSkylightBaseQuantities(file, ref, q);
            // Called here because AddSkylightBaseQuantities, unlike the function for doors and
            // windows, does not add the layers itself.
            AddComponentQuantities(file, ref, q, tag);
            AddObjectInstanceProperties(file, ref, a);
            if (record.attributes.parameters)
                AddObjectParameters(file, ref, *static_cast<TParametersStorage*>(record.attributes.parameters));
            AddElementSets(file, ref, record);
        });
    RunPass<TSlabInfo>(file, listener, 5, kElementSlab, elements_.GetSlabHandler(), &ISlabHandler::GetSlab, slabLike);
    RunPass<TBeamInfo>(file, listener, 6, kElementBeam, elements_.GetBeamHandler(), &IBeamHandler::GetBeam,
                       [&](int64_t ref, const std::string& tag, TBeamInfo& record) {
                           Json::Value a, q;
                           sections(record, a, q);
                           AddBeamBaseQuantities(file, ref, q);
                           AddComponentQuantities(file, ref, q, tag);
                           AddElementSets(file, ref, record);
                       });
    RunPass<TColumnInfo>(file, listener, 7, kElementColumn, elements_.GetColumnHandler(), &IColumnHandler::GetColumn,
                         [&](int64_t ref, const std::string& tag, TColumnInfo& record) {
                             Json::Value a, q;
                             sections(record, a, q);
                             // The height is taken from the typed record, because the column table
                             // reads just the area from the JSON.
                             AddColumnBaseQuantities(file, ref, q, record.quantities.range.max);
                             AddComponentQuantities(file, ref, q, tag);
                             AddElementSets(file, ref, record);
                         });
    RunPass<TRoofInfo>(file, listener, 8, kElementRoof, elements_.GetRoofHandler(), &IRoofHandler::GetRoof, slabLike);
    RunPass<TShellInfo>(file, listener, 9, kElementShell, elements_.GetShellHandler(), &IShellHandler::GetShell,
                        slabLike);

    // Lamps are read through the object interface, so both must be there.
    const TElementType objectKinds[] = {kElementLamp, kElementObject};
    for (int i = 0; i < 2; ++i) {
        const int pass = 10 + i;
        const bool present = elements_.GetObjectHandler() && (i == 1 || elements_.GetLampHandler() != nullptr);
        if (present) {
            std::vector<std::string> ids;
            elements_.ListElements(objectKinds[i], ids);
            const double n = static_cast<double>(ids.size());
            for (size_t k = 0; k < ids.size(); ++k) {
                StepRecord* step = file.FindRecordByTag(ids[k]);
                if (!step)
                    continue;
                // Does its own check of the argument count and guards its own failures, so this
                // loop needs neither. Progress moves on even if the record was refused.
                DecorateObject(file, *step);
                Report(listener, ((static_cast<double>(k) + 1) / n + pass) / kPasses);
            }
        }
        if (pass < kPasses - 1)
            Report(listener, (pass + 1.0) / kPasses);
    }
    // Runs after the element passes and reports no progress, so it cannot be cancelled through the
    // listener.
    MaterialPass(file);
}

// Gives the material records the user data of the building materials with the same name.
void IfcExport::MaterialPass(IfcStepFile& file)
{
    // Maps a name to the reference numbers of the records bearing it, since several IFCMATERIAL
    // records may share one. It is complete before the first set is appended, so the walk over the
    // records is not disturbed, and it holds numbers because records may move.
    std::map<std::wstring, std::vector<int64_t>> index;
    for (StepRecord* r = file.NextRecord("IFCMATERIAL", nullptr); r; r = file.NextRecord("IFCMATERIAL", r))
        if (!r->arguments.empty())
            index[r->arguments[0].GetUnescapedStringValue()].push_back(r->referenceNumber);
    Json::Value list;
    if (attributes_.ListAttributes(kAttributeBuildingMaterial, 0, list) != 0)
        return;
    // The list may come wrapped in an "attributes" member or bare, and as an array or as an object
    // keyed by id.
    const Json::Value& items = list.isObject() && list.isMember("attributes") ? list["attributes"] : list;
    if (!items.isObject() && !items.isArray())
        return;
    for (auto it = items.begin(); it != items.end(); ++it) {
        const Json::Value& item = *it;
        // Names must match exactly. Two building materials with the same name both add their sets
        // to the same records.
        auto found = index.find(Wide(Text(item, "name")));
        if (found == index.end())
            continue;
        std::string id = Text(item, "id");
        // In the keyed form the member name stands in for a missing id. Array items have no such
        // key, so their id stays empty.
        if (id.empty() && items.isObject())
            id = it.name();
        // Guarded per material, so one with bad data does not keep the others from being
        // decorated.
        Guarded("IfcExport::MaterialPass", [&] {
            KorvelUserData data;
            if (GetCachedAttributeUserData(kAttributeBuildingMaterial, id, data))
                AddUserDataPropertySets(data, file, found->second, true);
        });
    }
}

void IfcExport::DecorateStepFile(const std::wstring& path)
{
    // Without a listener the run cannot be aborted. Write is reached once the decoration has
    // returned, so an exception that escapes it leaves the changes unwritten.
    IfcStepFile file(path);
    DecorateStepFile(file, nullptr);
    file.Write();
}

// --- the report -----------------------------------------------------------

namespace {

// "%Lf" in the classic locale, whatever the process's locale.
void AppendFixed(std::string& out, double value)
{
    // Large enough for the widest finite double: 309 digits before the point, a sign, the point
    // and 6 decimals make 317 characters. This is why the result's error code is not looked at.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<long double>(value), std::chars_format::fixed, 6);
    // std::to_chars writes no terminating zero, so the end comes from the result. 2.5 is appended
    // as 2.500000.
    out.append(buffer, result.ptr);
}

// Header fields are quoted; a quote inside a name is doubled.
void AppendQuoted(std::string& out, const std::string& text)
{
    // The quotes keep a semicolon inside a material name from starting a new field. The name 5"
    // board becomes "5"" board".
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void WriteText(OutputStream& out, const std::string& text) { out.Write(text.data(), text.size()); }

} // namespace

// Writes a header and then one line per recorded layer, with a volume and a surface column for
// each material. With no rows recorded, the header with its two fixed fields is the whole report.
void IfcExport::WriteQuantitiesReport(OutputStream& out)
{
    std::map<int32_t, int32_t> columnOf;
    std::vector<int32_t> columns;
    // Columns follow the order in which materials first appear. Rows with materials 7, 3, 7 give
    // the columns 7, 3: emplace takes the current size as the new column's index and refuses the
    // second 7, so nothing is pushed for it.
    for (const QuantityReportRow& row : rows_)
        if (columnOf.emplace(row.materialIndex, static_cast<int32_t>(columns.size())).second)
            columns.push_back(row.materialIndex);
    std::string line = "\"ifc element id\";\"element guid\"";
    for (int32_t material : columns) {
        auto found = materialNames_.find(material);
        const std::string name =
            found == materialNames_.end() ? std::string() : CUtils::WstringToStringUTF8(found->second);
        line += ';';
        AppendQuoted(line, "vol " + name);
        line += ';';
        AppendQuoted(line, "sur " + name);
    }
    line += "\r\n";
    WriteText(out, line);
    const size_t n = columns.size();
    for (const QuantityReportRow& row : rows_) {
        // Finds an existing entry, because the loop above has registered the material of every
        // row.
        const size_t c = static_cast<size_t>(columnOf[row.materialIndex]);
        line = std::to_string(row.elementRef);
        line += ';';
        line += row.elementTag;
        line += ';';
        // Each other material takes two empty cells, which keeps the values under their headings.
        // With 3 materials and c = 1, two separators come before the volume and two after the
        // surface, giving 7 in the line, as many as in the header.
        for (size_t i = 0; i < c; ++i)
            line += ";;";
        AppendFixed(line, row.volume);
        line += ';';
        AppendFixed(line, row.surface);
        for (size_t i = c + 1; i < n; ++i)
            line += ";;";
        line += "\r\n";
        WriteText(out, line);
    }
}

void IfcExport::WriteQuantitiesReportFile(const std::wstring& path)
{
    // An existing report at this path is replaced, not appended to.
    FileOutputStream file(path, FileOutputStream::kTruncate);
    WriteQuantitiesReport(file);
    file.Close();
}
