// IFC properties of walls, slabs, roofs and shells kept in step with the
// properties that their composite carries in its user data.
#include "IFCSync.h"

#include "CommandParams.h"
#include "ModuleDocument.h"

#include "Foundation/KVXMLUtils.h"
#include "Ifc/IFCUserData.h"
#include "UserData/KorvelUserData.h"
#include "UserData/ProjectSettings.h"
#include "Utils/CUtils.h"

#include <cmath>
#include <map>
#include <set>

using namespace kvhost;

namespace ostrel {

namespace {

constexpr const char* kSectionName = "IFCProperties";
// Index of the composite that the last completed sync used; a missing value reads as 0, no
// composite.
constexpr const char* kSyncedComposite = "IFCSyncedComposite";
constexpr const char* kSyncFromAttributes = "SyncFromAttributes";
constexpr const char* kDefaultOperation = "DEFAULT_IFC_SYNC_OP";

std::u16string Host(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// The per-element flags: one unique integer per property key under the section.
class Flags
{
public:
    // section_ is borrowed from the caller's document, which must outlive this object.
    explicit Flags(TiXmlElement* section) : section_(section), props_(section) {}

    bool SyncFromAttributes() const
    {
        // A missing or non-integer attribute means on; of the integers only 1 does, so 0 or 2
        // turns the sync off.
        int value = 1;
        if (section_->QueryIntAttribute(kSyncFromAttributes, &value) != TIXML_SUCCESS)
            return true;
        return value == 1;
    }
    // 1 marks a value written from the composite, 0 one left to the element, and -1 means no flag
    // is stored.
    int Get(const std::string& key) const { return props_.GetUniquePropertyValue(key.c_str(), -1); }
    void Set(const std::string& key, int value) { props_.SetUniquePropertyValue(key.c_str(), value); }
    void ClearAll()
    {
        // The section's attributes (SyncFromAttributes) stay.
        while (TiXmlNode* child = section_->FirstChild())
            section_->RemoveChild(child);
    }

private:
    TiXmlElement* section_;
    KorvelXMLUniqueProperties props_;
};

const IfcRecord* FindByName(const std::vector<IfcRecord>& list, const IfcRecord& q)
{
    for (const IfcRecord& h : list)
        if (h.name == q.name && h.set == q.set)
            return &h;
    return nullptr;
}

int32_t DefaultOperation()
{
    try {
        ProjectSettings settings;
        // 1 means ask at the first difference, and is also the answer when the settings throw.
        return settings->GetPropertyAsInt(kDefaultOperation, 1);
    } catch (...) {
        return 1;
    }
}

void RememberOperation(int32_t mode)
{
    try {
        ProjectSettings settings;
        settings->SetProperty(kDefaultOperation, static_cast<int>(mode));
    } catch (...) {}
}

} // namespace

std::string PropertyKey(const IfcRecord& record)
{
    const std::wstring joined = Wide(record.set) + L"::" + Wide(record.name);
    return CUtils::WstringToStringUTF8(KVXMLUtils::MakeValidElementName(joined));
}

void ConvertIFCValue(const IFCUserDataValue& value, IfcValue& out)
{
    const IFCUserDataValueType type = value.GetDataType();
    out.valueType = Host(type.GetIFCType());
    // Complex types take 4, the text case, so IFCValuesEqual compares them by their string form.
    out.primitive = type.IsComplex() ? 4 : static_cast<int32_t>(type.GetPrimitiveTypeAsEnum());
    out.text = Host(value.GetValueAsString());
    out.boolean = value.GetValueAsBool();
    // A logical (3) shares the integer field, which is why IFCValuesEqual handles 0 and 3 alike.
    out.integer = out.primitive == 3 ? value.GetValueAsLogical() : value.GetValueAsInt();
    out.real = value.GetValueAsReal();
}

void ConvertIFCProperty(const IFCUserDataProperty& property, IfcRecord& record)
{
    record.description = Host(property.GetPropertyDescription());
    record.name = Host(property.GetPropertyName());
    record.set = Host(property.GetPropertySet().GetPropertySetName());
    record.kind = static_cast<int32_t>(property.GetPropertyTypeEnum());
    switch (record.kind) {
    case kIfcSingleValue: ConvertIFCValue(property.GetValue(0, 0), record.nominal); break;
    case kIfcBoundedValue:
        ConvertIFCValue(property.GetValue(0, 0), record.lower);
        ConvertIFCValue(property.GetValue(1, 0), record.upper);
        break;
    case kIfcListValue:
        for (int i = 0; i < property.GetValuesCount(); ++i) {
            record.list.emplace_back();
            ConvertIFCValue(property.GetValue(i, 0), record.list.back());
        }
        break;
    case kIfcTableValue:
        for (int i = 0; i < property.GetValuesCount(); ++i) {
            record.defining.emplace_back();
            ConvertIFCValue(property.GetValue(i, 0), record.defining.back());
            record.defined.emplace_back();
            ConvertIFCValue(property.GetValue(i, 1), record.defined.back());
        }
        break;
    default: // enumerated and reference: no values
        break;
    }
}

void BuildCompositeProperties(KorvelUserData& composite, std::vector<IfcRecord>& out)
{
    out.clear();
    if (!composite.HasData("IFC"))
        return;
    IFCUserData ifc(composite.GetData("IFC"));
    for (const IFCUserDataProperty& property : ifc.ListProperties()) {
        IfcRecord record;
        try {
            ConvertIFCProperty(property, record);
        } catch (const std::exception&) {
            continue; // a property the views refuse is left out
        }
        out.push_back(std::move(record));
    }
}

bool IFCValuesEqual(const IfcValue& a, const IfcValue& b)
{
    if (a.valueType != b.valueType || a.primitive != b.primitive)
        return false;
    switch (a.primitive) {
    case 0:
    case 3: return a.integer == b.integer;
    // Exact, without tolerance; a NaN equals nothing, not even itself, so a property holding one
    // counts as changed.
    case 1: return !std::isnan(a.real) && !std::isnan(b.real) && a.real == b.real;
    case 2: return a.boolean == b.boolean;
    case 4: return a.text == b.text;
    default: return true;
    }
}

namespace {

bool SameValues(const std::vector<IfcValue>& a, const std::vector<IfcValue>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!IFCValuesEqual(a[i], b[i]))
            return false;
    return true;
}

} // namespace

// Name, set and description are left out, so callers must pair the records first; kinds without a
// case of their own are equal on kind alone.
bool IFCPropertiesEqual(const IfcRecord& a, const IfcRecord& b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case kIfcSingleValue: return IFCValuesEqual(a.nominal, b.nominal);
    case kIfcListValue: return SameValues(a.list, b.list);
    case kIfcBoundedValue: return IFCValuesEqual(a.lower, b.lower) && IFCValuesEqual(a.upper, b.upper);
    case kIfcEnumeratedValue: return SameValues(a.possible, b.possible) && SameValues(a.selected, b.selected);
    case kIfcTableValue: return SameValues(a.defined, b.defined) && SameValues(a.defining, b.defining);
    default: return true;
    }
}

// False covers both a missing key and a differing value, so a property deleted from the element
// counts as customised in the sync.
bool HasEqualIFCProperty(const IfcRecord& q, const std::vector<IfcRecord>& list)
{
    const std::string key = PropertyKey(q);
    for (const IfcRecord& h : list)
        if (PropertyKey(h) == key)
            return IFCPropertiesEqual(q, h);
    return false;
}

int32_t ReadCompositeUserData(KorvelUserData& data, int32_t compositeIndex)
{
    UserData stored;
    if (int32_t rc = GetAttributeUserData(AttributeKind_Composite, compositeIndex, stored))
        return rc;
    return ReadStoredRecord(stored, data);
}

int32_t WriteElementUserData(const Guid& guid, const KorvelUserData& data)
{
    return SetElementUserData(guid, StoredRecord(SerializeDocument(data), kUserDataFlags));
}

// Mode -2 is undecided, -1 does nothing, 0 leaves the values and marks customised ones as the
// element's own, 1 asks at the first difference, 3 writes the composite's values and 4 keeps
// differing own values. The final mode goes back through the reference, so a choice made here can
// serve the next element of the series. Flags tell inherited properties from own ones, and the
// stored index tells whether the composite was exchanged.
int32_t SyncElementIFCProperties(int32_t& mode, const Guid& guid, bool newElement, bool mayAsk)
{
    // 1.
    if (newElement)
        mode = 3;
    else if (mode == -1)
        return NoError;
    // 2.
    KorvelUserData user;
    {
        UserData stored;
        // On failure user stays empty: the sync counts as on, no flag is set and no earlier
        // composite is known.
        if (GetElementUserData(guid, stored) == NoError)
            ReadStoredRecord(stored, user);
    }
    TiXmlElement* section = user.GetData(kSectionName);
    Flags flags(section);
    // 3.
    if (!flags.SyncFromAttributes())
        return NoError;
    // 4.
    int32_t d = -1;
    KorvelUserData composite;
    {
        Element element;
        if (GetElement(guid, element) == NoError) {
            d = CompositeOf(element);
            if (d != 0)
                ReadCompositeUserData(composite, d);
        }
    }
    // 5.
    const int32_t e = user.GetProperties().GetUniquePropertyValue(kSyncedComposite, 0);
    // 6.
    std::vector<IfcRecord> host;
    if (int32_t rc = GetIfcProperties(guid, false, host))
        return rc;
    // 7.
    std::vector<IfcRecord> previous;
    bool customised = false;
    if (e != 0) {
        // previous holds what that composite carries now, not what it carried at the last sync.
        // With a flagged value REI60 and the composite since edited to REI90, customised becomes
        // true.
        if (e == d) {
            BuildCompositeProperties(composite, previous);
        } else {
            KorvelUserData earlier;
            ReadCompositeUserData(earlier, e);
            BuildCompositeProperties(earlier, previous);
        }
        // Flags of 0 are passed over: those values already belong to the element and raise no new
        // question.
        for (const IfcRecord& p : previous)
            if (flags.Get(PropertyKey(p)) == 1 && !HasEqualIFCProperty(p, host)) {
                customised = true;
                break;
            }
    }
    // 8.
    if (mode == -2) {
        if (customised && e == d) {
            if (mayAsk) {
                // 1 derives, 0 desynchronises; a closed dialog returns with nothing written and
                // mode still -2, so the next element can ask again.
                const int32_t answer = AskKeepSynced();
                if (answer == 1)
                    mode = 3;
                else if (answer == 0)
                    mode = 0;
                else
                    return NoError;
            } else {
                mode = 3;
            }
        } else {
            mode = DefaultOperation();
        }
    }
    // 9.
    if (mode < 0)
        return NoError;
    // 10.
    std::vector<IfcRecord> wanted;
    // An exchanged composite gives new properties, an unchanged one those already built. If
    // composite 12 was taken away (e 12, d 0), wanted stays empty and mode 3 just removes what 12
    // had supplied.
    if (d != 0 && d != e)
        BuildCompositeProperties(composite, wanted);
    else if (d == e)
        wanted = previous;
    // 11.
    if (mode == 1 || mode == 3 || mode == 4) {
        // Decide first: a property that stays desynchronised keeps the
        // element's own value, so it must not be removed below.
        std::vector<bool> write(wanted.size(), true);
        std::set<std::string> kept;
        for (size_t i = 0; i < wanted.size(); ++i) {
            if (mode == 3)
                continue;
            // A property that the element lacks or already holds with equal values needs no
            // question and is written as usual.
            const IfcRecord* h = FindByName(host, wanted[i]);
            if (!h || IFCPropertiesEqual(*h, wanted[i]))
                continue;
            if (mode == 1) {
                // Asked once: the answer turns mode into 3 or 4 for the properties that follow
                // too. Derive with the box ticked gives 0x80000001; the mask leaves 1, hence mode
                // 3, and bit 31 stores that choice as the default.
                const int32_t answer = AskDeriveOrDesync();
                mode = (answer & 0x7FFFFFFF) != 0 ? 3 : 4;
                if (answer & static_cast<int32_t>(0x80000000u))
                    RememberOperation(mode);
            }
            if (mode == 4) {
                write[i] = false;
                kept.insert(PropertyKey(wanted[i]));
            }
        }
        // Only values flagged 1 came from a composite, so the element's own ones stay. The loop
        // also removes what the new composite no longer has, and it needs the old flags, so it
        // must run before ClearAll.
        for (const IfcRecord& h : host) {
            const std::string key = PropertyKey(h);
            if (flags.Get(key) == 1 && !kept.count(key))
                RemoveIfcProperty(guid, h.set, h.name);
        }
        // Keys of the earlier composite must go, or a later run would take their stale 1 for
        // inherited values and remove them.
        flags.ClearAll();
        for (size_t i = 0; i < wanted.size(); ++i) {
            const std::string key = PropertyKey(wanted[i]);
            if (!write[i]) {
                flags.Set(key, 0);
                continue;
            }
            if (int32_t rc = SetIfcProperty(guid, wanted[i]))
                return rc;
            flags.Set(key, 1);
        }
    } else if (mode == 0) {
        // No value on the element is rewritten; flag 1 becomes 0 where the value differs or is
        // gone, and equal values stay inherited.
        for (const IfcRecord& q : wanted) {
            const std::string key = PropertyKey(q);
            if (flags.Get(key) == 1 && !HasEqualIFCProperty(q, host))
                flags.Set(key, 0);
        }
    }
    // 12.
    user.GetProperties().SetUniquePropertyValue(kSyncedComposite, d);
    // d becomes the e of the next run; flags and index go out in one record, so they match.
    return WriteElementUserData(guid, user);
}

} // namespace ostrel
