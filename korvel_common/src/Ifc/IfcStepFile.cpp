/*
 * Writes property and quantity sets into a STEP model and supplies what they need: GlobalIds, the
 * shared owner history and the factors from SI values to the units of the file. A set writes its
 * simple members at once, while its own record follows in Store, called by AssignToRef or at the
 * latest by the destructor; after that it refuses additions. A nested complex set stays open until
 * its parent gets another member or is stored, so one must be filled before the next is begun. The
 * unit factors are read in the constructors.
 */
#include "Ifc/IfcStepFile.h"

#include "Foundation/KVException.h"
#include "Utils/CUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The position of a character is its digit value, 0 to 63, in the form IFC prescribes for
// GlobalIds. The order differs from that of common Base64, so the two cannot be exchanged.
const char kGuidAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$";

// Being noreturn, it can end a function that has a result without a return statement after it.
[[noreturn]] void Fail(const std::string& message) { throw KVException(0, message); }

[[noreturn]] void UnknownUnit() { Fail("Unknown unit structure"); }

StepArgument Name(const std::wstring& name) { return StepArgument(name); }

// Builds a typed value such as IFCLABEL('x'): a Function argument with the type as its text and
// the value as its single item.
StepArgument Typed(const std::string& type, StepArgument value)
{
    StepArgument arg(StepArgument::Function);
    arg.text = type;
    arg.items.push_back(std::move(value));
    return arg;
}

// Single values pass their type through here, so a caller may write IfcLabel for IFCLABEL.
std::string UpperType(const std::wstring& type) { return CUtils::WstringToStringUTF8(CUtils::ToUpperCase(type)); }

std::string PlainType(const std::wstring& type) { return CUtils::WstringToStringUTF8(type); }

const StepArgument* Argument(const StepRecord* record, size_t index)
{
    return record && index < record->arguments.size() ? &record->arguments[index] : nullptr;
}

} // namespace

// --- IfcStepFile ---

IfcStepFile::IfcStepFile() : StepFile(std::wstring()) { ReadUnitScales(); }

IfcStepFile::IfcStepFile(const std::string& path, MKVProgressListener* listener)
    : IfcStepFile(CUtils::StringUserCPToWstring(path), listener)
{}

// The units can be looked up only after the base class has read the file. A unit structure that is
// not understood makes the constructor throw.
IfcStepFile::IfcStepFile(const std::wstring& path, MKVProgressListener* listener) : StepFile(path, listener)
{
    ReadUnitScales();
}

IfcStepFile::~IfcStepFile() = default;

// Returns 22 characters for 16 bytes: the first byte gives two, and the other 15 form five groups
// of three bytes with four characters each, 2 + 20 = 22. The method is const but still uses up
// bytes of the random pool.
std::string IfcStepFile::GenerateGuid() const
{
    // 128 random bits with the version nibble 4 (byte 6, high half).
    if (randomLeft_ < 16) {
        // A rest of fewer than 16 bytes is dropped and the whole pool is drawn anew.
        CUtils::GetSecureRandomBytes(randomPool_, sizeof randomPool_);
        randomLeft_ = sizeof randomPool_;
    }
    unsigned char bytes[16];
    // Bytes are taken from the front: the offset is the pool size less what is left, so a fresh
    // pool starts at 0 and no byte goes into two ids.
    std::memcpy(bytes, randomPool_ + sizeof randomPool_ - randomLeft_, sizeof bytes);
    randomLeft_ -= sizeof bytes;
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    std::string guid;
    guid.reserve(22);
    // One byte needs two digits, the first at most 3: 255 / 64 = 3 and 255 % 64 = 63 give "3$".
    guid += kGuidAlphabet[bytes[0] / 64];
    guid += kGuidAlphabet[bytes[0] % 64];
    for (int i = 1; i < 16; i += 3) {
        const uint32_t n =
            (static_cast<uint32_t>(bytes[i]) << 16) | (static_cast<uint32_t>(bytes[i + 1]) << 8) | bytes[i + 2];
        // Takes the 24 bits six at a time from the top: the bytes 0x00, 0x10 and 0x83 give the
        // digits 0, 1, 2 and 3.
        for (int shift = 18; shift >= 0; shift -= 6)
            guid += kGuidAlphabet[(n >> shift) & 63];
    }
    return guid;
}

// Returns the number of the first owner history in the file, or 0 if an IFC4 file has none; for
// other schemas a missing one is an error.
int64_t IfcStepFile::GetOwnerHistoryRef()
{
    if (!ownerHistoryLookedUp_) {
        const StepRecord* history = NextRecord("IFCOWNERHISTORY", nullptr);
        ownerHistory_ = history ? history->referenceNumber : 0;
        // A miss is remembered in IFC4 only. Elsewhere it throws below, and the caller can add the
        // record and try again.
        ownerHistoryLookedUp_ = history != nullptr || IsIFC4();
    }
    // Optional in IFC4 only.
    if (ownerHistory_ == 0 && !IsIFC4())
        Fail("IFCOWNERHISTORY record MUST be added to the file prior to guid element");
    return ownerHistory_;
}

// Begins a record whose first two arguments are the GlobalId and the owner history; the caller
// appends the rest in schema order. argumentCount is the full number, these two included.
StepRecord& IfcStepFile::AddGuidRecord(const std::string& entity, size_t argumentCount)
{
    // Looked up first, so that a failure leaves no half-written record.
    const int64_t history = GetOwnerHistoryRef();
    StepRecord& record = AddRecord(entity, std::max<size_t>(argumentCount, 2));
    record.arguments.emplace_back(GenerateGuid());
    // The place is filled even without a history, because STEP arguments are told apart by
    // position alone.
    if (history != 0)
        record.AddRefArgument(history);
    else
        record.AddUndefinedArgument(1);
    return record;
}

// The set keeps a pointer to this file and may write to it as late as in its destructor, so it
// must not outlive the file.
IfcStepFile::IfcRecordSet IfcStepFile::AddRecordSet(const std::string& kind, const std::wstring& name,
                                                    const wchar_t* description)
{
    return IfcRecordSet(this, kind, name, description);
}

// An omitted prefix counts as 1. A prefix that is not in the table throws, since reading it as 1
// would give quantities of the wrong size without notice.
double IfcStepFile::GetUnitPrefixFactor(const StepArgument& prefix)
{
    if (prefix.type == StepArgument::Undefined)
        return 1;
    if (prefix.type != StepArgument::Constant)
        Fail("Invalid unit prefix");
    static const struct
    {
        const char* name;
        double factor;
    } prefixes[] = {{"MILLI", 0.001},  {"KILO", 1000},       {"CENTI", 0.01}, {"DECI", 0.1},
                    {"MEGA", 1000000}, {"GIGA", 1000000000}, {"HECTO", 100},  {"DECA", 10}};
    for (const auto& p : prefixes)
        if (prefix.text == p.name)
            return p.factor;
    Fail("Unsupported unit prefix multiplicator: " + prefix.text);
}

// Finds for each kind of unit the factor that turns an SI value into the unit of the file. All
// start at 1, so values pass unchanged if there is no unit assignment. The first assignment is the
// one used, and if it names two units of a kind, the later one wins.
void IfcStepFile::ReadUnitScales()
{
    lengthScale_ = areaScale_ = volumeScale_ = massScale_ = planeAngleScale_ = timeScale_ = 1;
    const StepRecord* assignment = NextRecord("IFCUNITASSIGNMENT", nullptr);
    if (!assignment || assignment->arguments.empty())
        return;
    const StepArgument& units = assignment->arguments[0];
    if (units.type != StepArgument::List)
        UnknownUnit();
    for (const StepArgument& item : units.items) {
        if (item.type != StepArgument::Reference)
            UnknownUnit();
        const StepRecord* unit = FindRecordByRef(item.intValue);
        // SI units and conversion based units both have four arguments with the kind at index 1. A
        // reference that leads nowhere, or a record of another length such as a monetary unit, is
        // skipped and does not fail.
        if (!unit || unit->arguments.size() != 4)
            continue;
        const StepArgument& typeArg = unit->arguments[1];
        if (typeArg.type != StepArgument::Constant)
            UnknownUnit();
        const std::string& type = typeArg.text;

        double factor = 1;
        // A conversion based unit is a number times a base unit. For a foot, factor becomes 0.3048
        // and the base is the metre, so lengthScale_ ends as 1 / 0.3048 and 3.048 m is written as
        // 10.
        if (unit->entityName == "IFCCONVERSIONBASEDUNIT") {
            const StepArgument& factorRef = unit->arguments[3];
            if (factorRef.type != StepArgument::Reference)
                UnknownUnit();
            const StepRecord* measure = FindRecordByRef(factorRef.intValue);
            const StepArgument* value = Argument(measure, 0);
            const StepArgument* base = Argument(measure, 1);
            if (!value || value->type != StepArgument::Function || value->items.empty() || !base ||
                base->type != StepArgument::Reference)
                UnknownUnit();
            const StepArgument& inner = value->items[0];
            if (inner.type == StepArgument::Real)
                factor = inner.realValue;
            else if (inner.type == StepArgument::Integer)
                factor = static_cast<double>(inner.intValue);
            else
                UnknownUnit();
            // The negated test also rejects NaN. Zero or infinity would make the division below
            // useless.
            if (!(factor > 0) || !std::isfinite(factor))
                UnknownUnit();
            // From here on unit is the base unit, while type still refers to the kind named in the
            // conversion record.
            unit = FindRecordByRef(base->intValue);
        }
        if (!unit || unit->entityName != "IFCSIUNIT" || unit->arguments.size() != 4)
            UnknownUnit();

        // Prefixes act on the unit itself: squared for areas, cubed for
        // volumes; masses count from the kilogram.
        double prefix = GetUnitPrefixFactor(unit->arguments[2]);
        // With MILLI the prefix is 0.001, which gives 0.000001 for areas, so 2 square metres
        // become 2000000. The factor of a conversion based unit is not raised, because it already
        // relates to the whole area or volume.
        if (type == "AREAUNIT")
            prefix *= prefix;
        else if (type == "VOLUMEUNIT")
            prefix *= prefix * prefix;
        else if (type == "MASSUNIT" && unit->arguments[3].type == StepArgument::Constant &&
                 unit->arguments[3].text == "GRAM")
            prefix *= 0.001;
        // Plain GRAM gives 1 * 0.001 and so a mass scale of 1000, while KILO with GRAM gives 1000
        // * 0.001 = 1 and leaves kilograms unchanged.
        const double scale = 1 / (prefix * factor);

        if (type == "LENGTHUNIT")
            lengthScale_ = scale;
        else if (type == "AREAUNIT")
            areaScale_ = scale;
        else if (type == "VOLUMEUNIT")
            volumeScale_ = scale;
        else if (type == "MASSUNIT")
            massScale_ = scale;
        else if (type == "PLANEANGLEUNIT")
            planeAngleScale_ = scale;
        else if (type == "TIMEUNIT")
            timeScale_ = scale;
    }
}

// Expects SI values, with masses in kilograms. An entity that is not one of the simple quantities
// throws, so a wrong name cannot end up as an unscaled value.
double IfcStepFile::ConvertQuantity(const std::string& entity, double value) const
{
    if (entity == "IFCQUANTITYLENGTH")
        return value * lengthScale_;
    if (entity == "IFCQUANTITYAREA")
        return value * areaScale_;
    if (entity == "IFCQUANTITYVOLUME")
        return value * volumeScale_;
    if (entity == "IFCQUANTITYWEIGHT")
        return value * massScale_;
    if (entity == "IFCQUANTITYTIME")
        return value * timeScale_;
    // A count has no unit to convert.
    if (entity == "IFCQUANTITYCOUNT")
        return value;
    Fail("Unknown measure: " + entity);
}

// --- IfcStepFile::IfcRecordSet ---

IfcStepFile::IfcRecordSet::IfcRecordSet(IfcStepFile* file, const std::string& kind, const std::wstring& name,
                                        const wchar_t* description)
    : file_(file), kind_(kind), name_(name), description_(description ? description : L""),
      hasDescription_(description != nullptr)
{}

// Passes on the duty to write the set. The open complex set moves as a pointer and stays at its
// address, so a handle that StartComplex returned earlier still points to it.
IfcStepFile::IfcRecordSet::IfcRecordSet(IfcRecordSet&& other) noexcept
    : file_(other.file_), kind_(std::move(other.kind_)), name_(std::move(other.name_)),
      description_(std::move(other.description_)), hasDescription_(other.hasDescription_),
      members_(std::move(other.members_)), stored_(other.stored_), pending_(std::move(other.pending_)),
      complexes_(std::move(other.complexes_))
{
    // The moved-from set writes nothing.
    other.file_ = nullptr;
}

// A set that was not stored before is written here, so that its members do not stay in the file
// without an owner. An exception must not leave a destructor: a KVException is logged and others
// are dropped.
IfcStepFile::IfcRecordSet::~IfcRecordSet()
{
    if (!file_)
        return;
    try {
        Store();
    } catch (const KVException& e) {
        e.Log("IfcStepFile::IfcRecordSet::~IfcRecordSet: set not stored", true);
    } catch (...) {}
}

// Closes the open complex set, if there is one, and lists its record among the members. The object
// is kept in complexes_ because the handle from StartComplex still points to it; further additions
// to it throw, as it is now stored.
void IfcStepFile::IfcRecordSet::StorePending()
{
    if (!pending_)
        return;
    members_.push_back(pending_->Store());
    complexes_.push_back(std::move(pending_));
}

// Comes first in each addition. A stored set has already written its member list, so a later
// member would be missing from it. Closing the open complex set at this point keeps the members in
// the order in which they were added.
void IfcStepFile::IfcRecordSet::CheckEditable()
{
    if (stored_ != 0)
        Fail("IfcRecordSet is already stored and thus no longer editable");
    StorePending();
}

// Writes the start of the record with the name alone and notes its number for the member list. The
// caller appends the other arguments; argumentCount includes the name.
StepRecord& IfcStepFile::IfcRecordSet::AddMember(const std::string& entity, const std::wstring& name,
                                                 size_t argumentCount)
{
    StepRecord& record = file_->AddRecord(entity, argumentCount);
    record.arguments.push_back(Name(name));
    members_.push_back(record.referenceNumber);
    return record;
}

// Ties a standard to a property by two records, an objective that names the standard and a
// relation from it to the property. They stand beside the set and are not members of it. An empty
// standard writes nothing.
void IfcStepFile::IfcRecordSet::AddNormReference(const StepRecord& property, const std::wstring& relatedStandard)
{
    if (relatedStandard.empty())
        return;
    StepRecord& objective = file_->AddRecord("IFCOBJECTIVE", 11);
    objective.arguments.emplace_back("Definice souvisejici normy");
    objective.AddUndefinedArgument(1);
    objective.AddConstantArgument("HARD");
    // This is the ConstraintSource of the objective. The five undefined arguments after it bring
    // the ObjectiveQualifier to index 9 of 11.
    objective.arguments.push_back(Name(relatedStandard));
    objective.AddUndefinedArgument(5);
    objective.AddConstantArgument("SPECIFICATION");
    objective.AddUndefinedArgument(1);
    // Taken before the next AddRecord, so the relation does not depend on the objective's
    // reference afterwards.
    const int64_t objectiveRef = objective.referenceNumber;

    StepRecord& relation = file_->AddRecord("IFCRESOURCECONSTRAINTRELATIONSHIP", 4);
    relation.AddUndefinedArgument(2);
    relation.AddRefArgument(objectiveRef);
    relation.AddRefArgumentList(property.referenceNumber);
}

// One IFCPROPERTYSINGLEVALUE: name, no description, the typed value, no unit.
StepRecord& IfcStepFile::IfcRecordSet::AddSingleValue(const std::wstring& name, const std::string& type,
                                                      StepArgument value, const std::wstring& relatedStandard)
{
    CheckEditable();
    StepRecord& record = AddMember("IFCPROPERTYSINGLEVALUE", name, 4);
    record.AddUndefinedArgument(1);
    record.arguments.push_back(Typed(type, std::move(value)));
    record.AddUndefinedArgument(1);
    AddNormReference(record, relatedStandard);
    return record;
}

// The overloads differ in the kind of argument they build from the value. The type name is not
// checked against it, so a caller who passes a double has to name a type based on real numbers.
StepRecord& IfcStepFile::IfcRecordSet::AddPropertySingleRecord(const std::wstring& name, const std::wstring& value,
                                                               const std::wstring& type,
                                                               const std::wstring& relatedStandard)
{
    return AddSingleValue(name, UpperType(type), StepArgument(value), relatedStandard);
}

StepRecord& IfcStepFile::IfcRecordSet::AddPropertySingleRecord(const std::wstring& name, double value,
                                                               const std::wstring& type,
                                                               const std::wstring& relatedStandard)
{
    return AddSingleValue(name, UpperType(type), StepArgument(value), relatedStandard);
}

StepRecord& IfcStepFile::IfcRecordSet::AddPropertySingleRecord(const std::wstring& name, int64_t value,
                                                               const std::wstring& type,
                                                               const std::wstring& relatedStandard)
{
    return AddSingleValue(name, UpperType(type), StepArgument(value), relatedStandard);
}

// The type is fixed here; AppendPropertyElement looks for this very name to write true or false.
StepRecord& IfcStepFile::IfcRecordSet::AddPropertySingleBoolRecord(const std::wstring& name, bool value,
                                                                   const std::wstring& relatedStandard)
{
    return AddSingleValue(name, "IFCBOOLEAN", StepArgument(value), relatedStandard);
}

StepRecord& IfcStepFile::IfcRecordSet::AddPropertyBoundedRecord(const std::wstring& name, double first, double second,
                                                                const std::wstring& type,
                                                                const std::wstring& relatedStandard)
{
    return AddBoundedValue(name, StepArgument(first), StepArgument(second), type, relatedStandard);
}

StepRecord& IfcStepFile::IfcRecordSet::AddPropertyBoundedRecord(const std::wstring& name, int64_t first, int64_t second,
                                                                const std::wstring& type,
                                                                const std::wstring& relatedStandard)
{
    return AddBoundedValue(name, StepArgument(first), StepArgument(second), type, relatedStandard);
}

// In the schema UpperBoundValue stands before LowerBoundValue, so first takes the place of the
// upper bound. The two are written in the order given and are not compared.
StepRecord& IfcStepFile::IfcRecordSet::AddBoundedValue(const std::wstring& name, StepArgument first,
                                                       StepArgument second, const std::wstring& type,
                                                       const std::wstring& relatedStandard)
{
    CheckEditable();
    StepRecord& record = AddMember("IFCPROPERTYBOUNDEDVALUE", name, file_->IsIFC4() ? 6 : 5);
    record.AddUndefinedArgument(1);
    record.arguments.push_back(Typed(PlainType(type), std::move(first)));
    record.arguments.push_back(Typed(PlainType(type), std::move(second)));
    record.AddUndefinedArgument(file_->IsIFC4() ? 2 : 1); // IFC4 adds SetPointValue
    AddNormReference(record, relatedStandard);
    return record;
}

// Writes an enumeration with an empty name and an empty list, which the caller fills through the
// returned reference. It is not a member of the set: properties refer to it, and one enumeration
// can serve several of them.
StepRecord& IfcStepFile::IfcRecordSet::AddPropertyEnumerationRecord()
{
    CheckEditable();
    StepRecord& record = file_->AddRecord("IFCPROPERTYENUMERATION", 3);
    record.arguments.emplace_back("");
    record.arguments.emplace_back(StepArgument::List);
    record.AddUndefinedArgument(1);
    return record;
}

StepRecord& IfcStepFile::IfcRecordSet::AddPropertyEnumeratedValuesRecord(const StepRecord& enumeration,
                                                                         const std::wstring& name,
                                                                         const std::wstring& description)
{
    CheckEditable();
    // Read before AddMember adds another record to the file.
    const int64_t enumerationRef = enumeration.referenceNumber;
    StepRecord& record = AddMember("IFCPROPERTYENUMERATEDVALUE", name, 4);
    record.arguments.push_back(Name(description));
    // The list of chosen values starts empty and is filled by the caller through the returned
    // reference.
    record.arguments.emplace_back(StepArgument::List);
    record.AddRefArgument(enumerationRef);
    return record;
}

// A null description is written as undefined, an empty one as an empty text. The values are left
// to the caller, who adds them to the list in the returned record.
StepRecord& IfcStepFile::IfcRecordSet::AddPropertyListRecord(const std::wstring& name, const std::wstring* description,
                                                             const std::wstring& relatedStandard)
{
    CheckEditable();
    StepRecord& record = AddMember("IFCPROPERTYLISTVALUE", name, 4);
    if (description)
        record.arguments.push_back(Name(*description));
    else
        record.AddUndefinedArgument(1);
    record.arguments.emplace_back(StepArgument::List);
    record.AddUndefinedArgument(1);
    AddNormReference(record, relatedStandard);
    return record;
}

StepRecord& IfcStepFile::IfcRecordSet::AddPropertyTableRecord(const std::wstring& name,
                                                              const std::wstring& relatedStandard)
{
    CheckEditable();
    StepRecord& record = AddMember("IFCPROPERTYTABLEVALUE", name, file_->IsIFC4() ? 8 : 7);
    record.AddUndefinedArgument(1);
    // The defining values come first, then the defined ones. The caller fills both to the same
    // length, since they are paired by position.
    record.arguments.emplace_back(StepArgument::List);
    record.arguments.emplace_back(StepArgument::List);
    record.AddUndefinedArgument(file_->IsIFC4() ? 4 : 3); // IFC4 adds CurveInterpolation
    AddNormReference(record, relatedStandard);
    return record;
}

// Takes the value in SI units and stores it in those of the file: in a millimetre model a length
// of 2.5 becomes 2500. The unit argument stays undefined, which in IFC means the units of the
// project, the same ones the conversion uses.
StepRecord& IfcStepFile::IfcRecordSet::AddQuantityRefRecord(const std::string& entity, const std::wstring& name,
                                                            double value)
{
    CheckEditable();
    // Checked before anything is written.
    const double converted = file_->ConvertQuantity(entity, value);
    StepRecord& record = file_->AddRecord(entity, file_->IsIFC4() ? 5 : 4);
    record.arguments.push_back(Name(name));
    record.AddUndefinedArgument(2);
    record.arguments.emplace_back(converted);
    if (file_->IsIFC4())
        record.AddUndefinedArgument(1); // Formula
    members_.push_back(record.referenceNumber);
    return record;
}

StepRecord& IfcStepFile::IfcRecordSet::AddQuantityArea(const std::wstring& name, double value)
{
    return AddQuantityRefRecord("IFCQUANTITYAREA", name, value);
}

StepRecord& IfcStepFile::IfcRecordSet::AddQuantityCount(const std::wstring& name, double value)
{
    return AddQuantityRefRecord("IFCQUANTITYCOUNT", name, value);
}

StepRecord& IfcStepFile::IfcRecordSet::AddQuantityLength(const std::wstring& name, double value)
{
    return AddQuantityRefRecord("IFCQUANTITYLENGTH", name, value);
}

// The value is in seconds: if the file counts in hours, with a factor of 3600, then 7200 is stored
// as 2.
StepRecord& IfcStepFile::IfcRecordSet::AddQuantityTime(const std::wstring& name, double value)
{
    return AddQuantityRefRecord("IFCQUANTITYTIME", name, value);
}

// The value is in cubic metres: in a model with CENTI for volumes, 0.002 is stored as 2000.
StepRecord& IfcStepFile::IfcRecordSet::AddQuantityVolume(const std::wstring& name, double value)
{
    return AddQuantityRefRecord("IFCQUANTITYVOLUME", name, value);
}

// The value is in kilograms: in a file that counts in grams, 1.5 is stored as 1500.
StepRecord& IfcStepFile::IfcRecordSet::AddQuantityWeight(const std::wstring& name, double value)
{
    return AddQuantityRefRecord("IFCQUANTITYWEIGHT", name, value);
}

// Serves entities that have no method of their own. The record is a member at once but holds only
// its name, so the caller must append the other arguments in schema order.
StepRecord& IfcStepFile::IfcRecordSet::AddRefRecord(const std::string& entity, const std::wstring& name)
{
    CheckEditable();
    return AddMember(entity, name, 1);
}

// Opens a nested set that has no record yet. CheckEditable has just closed the previous one, so at
// most one is open at a time. The handle holds a plain pointer to it and must not be used after
// the parent set is gone.
IfcStepFile::IfcComplexRecord IfcStepFile::IfcRecordSet::StartComplex(const char* kind, const std::wstring& name)
{
    CheckEditable();
    pending_ = std::make_unique<IfcRecordSet>(file_, kind, name, nullptr);
    return IfcComplexRecord(pending_.get());
}

IfcStepFile::IfcComplexRecord IfcStepFile::IfcRecordSet::AddComplexPropertyRefRecord(const std::wstring& name)
{
    return StartComplex("IFCCOMPLEXPROPERTY", name);
}

IfcStepFile::IfcComplexRecord IfcStepFile::IfcRecordSet::AddComplexQuantityRefRecord(const std::wstring& name)
{
    return StartComplex("IFCPHYSICALCOMPLEXQUANTITY", name);
}

// Writes the record of the set once; further calls return the same number and add nothing.
int64_t IfcStepFile::IfcRecordSet::Store()
{
    if (stored_ != 0)
        return stored_;
    // Has to come before the list is built, because it may add one more member.
    StorePending();

    // A set made with a null description gets an undefined argument, while an empty text is kept
    // as a text.
    StepArgument description = hasDescription_ ? StepArgument(description_) : StepArgument();
    StepArgument members(StepArgument::List);
    members.items.reserve(members_.size());
    for (int64_t m : members_) {
        StepArgument item(StepArgument::Reference);
        item.intValue = m;
        members.items.push_back(std::move(item));
    }

    StepRecord* record = nullptr;
    // The two complex kinds have no GlobalId or owner history in the schema, so they use
    // AddRecord; the sets below need AddGuidRecord. The order of the arguments differs by kind and
    // has to match the schema.
    if (kind_ == "IFCCOMPLEXPROPERTY") {
        record = &file_->AddRecord(kind_, 4);
        record->arguments.push_back(Name(name_));
        record->arguments.push_back(std::move(description));
        record->arguments.emplace_back(""); // UsageName
        record->arguments.push_back(std::move(members));
    } else if (kind_ == "IFCPHYSICALCOMPLEXQUANTITY") {
        record = &file_->AddRecord(kind_, 6);
        record->arguments.push_back(Name(name_));
        record->arguments.push_back(std::move(description));
        record->arguments.push_back(std::move(members));
        record->arguments.emplace_back("layer"); // Discrimination
        record->AddUndefinedArgument(2);
    } else if (kind_ == "IFCPROPERTYSET") {
        record = &file_->AddGuidRecord(kind_, 5);
        record->arguments.push_back(Name(name_));
        record->arguments.push_back(std::move(description));
        record->arguments.push_back(std::move(members));
    } else {
        // A quantity set: the text is its MethodOfMeasurement.
        record = &file_->AddGuidRecord(kind_, 6);
        record->arguments.push_back(Name(name_));
        record->AddUndefinedArgument(1);
        record->arguments.push_back(std::move(description));
        record->arguments.push_back(std::move(members));
    }
    // Set last: if AddGuidRecord throws for want of an owner history, the set still counts as not
    // stored and Store can be called again.
    stored_ = record->referenceNumber;
    return stored_;
}

// Stores the set, which ends its editing, and relates it to the elements. A second call adds
// another relation to the same set record, so elements can be assigned in several steps.
void IfcStepFile::IfcRecordSet::AssignToRef(const std::vector<int64_t>& elements)
{
    const int64_t set = Store();
    StepRecord& relation = file_->AddGuidRecord("IFCRELDEFINESBYPROPERTIES", 6);
    relation.AddUndefinedArgument(2);
    // The elements go to index 4 and the set to index 5, where Extractor::AttachSet reads them.
    relation.AddRefArgumentList(elements);
    relation.AddRefArgument(set);
}

void IfcStepFile::IfcRecordSet::AssignToRef(int64_t element) { AssignToRef(std::vector<int64_t>{element}); }
