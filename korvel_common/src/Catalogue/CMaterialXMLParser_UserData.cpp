/*
 * Carries catalogue item data between three forms: the loaded XML document, plain records such as
 * EticsStruct, and the sections and properties of a KorvelUserData. GetUserData walks a path to
 * one element of the document and sends its children to sections, fixed properties or free
 * attributes, moving some subtrees out of the document as it goes. FillCompositeStructUserData
 * produces similar user data from a CompositeStruct that has already been read. Both share the
 * thermal writer, while the Process/Dump pair for ETICS converts between XML and record. Sections
 * are emptied before they are refilled in most paths, because the dump helpers add to what they
 * find.
 */
#include "Catalogue/CMaterialXMLParser.h"

#include "Catalogue/CatalogueNames.h"
#include "Foundation/KVXMLUtils.h"
#include "UserData/KorvelUserData.h"
#include "Utils/CUtils.h"

#include <tinyxml.h>

#include <cstring>

using CatalogueNames::Hash;
using CatalogueNames::HashOf;

namespace {

// Null counts as empty text, so raw attribute values need no check before the call.
std::wstring Wide(const char* text) { return CUtils::StringUTF8ToWstring(text != nullptr ? text : ""); }

std::string Utf8(const std::wstring& text) { return CUtils::WstringToStringUTF8(text); }

// The XML library's double attribute ("%g"), with a decimal point whatever
// the process locale.
void SetDouble(TiXmlElement* element, const char* name, double value)
{
    element->SetAttribute(name, CUtils::FromDouble(value).c_str());
}

TiXmlElement* Child(TiXmlElement* element, const char* name)
{
    return KVXMLUtils::FindChildElementByName(element, name, 0, true);
}

// Copies the node into the target and removes it from its parent; TinyXML
// 2.6.2 cannot detach a node. The element that followed it is returned.
TiXmlElement* MoveElement(TiXmlElement* element, TiXmlNode* target)
{
    // Fetched first, since RemoveChild deletes the element together with its sibling link.
    TiXmlElement* next = element->NextSiblingElement();
    target->InsertEndChild(*element);
    element->Parent()->RemoveChild(element);
    return next;
}

// Text, comments and the attributes of the source stay behind; each child element goes over with
// its whole subtree, in document order.
void MoveChildElements(TiXmlElement* from, TiXmlElement* to)
{
    TiXmlElement* child = from->FirstChildElement();
    while (child != nullptr)
        child = MoveElement(child, to);
}

void WriteThermalSection(const ThermalPropertiesStruct& thermal, KorvelUserData& userData)
{
    TiXmlElement* section = userData.GetData("ThermalProperties");
    section->Clear();
    for (const auto& [name, value] : thermal.attributes)
        section->SetAttribute(name.c_str(), Utf8(value).c_str());
    // The side is expressed by the element name here, not by an IsInternal attribute as in the
    // catalogue, so ReadThermalProperties does not read this layout back.
    CMaterialXMLParser::DumpBoundaryConditions(thermal.interior, Child(section, "InteriorCondition"));
    CMaterialXMLParser::DumpBoundaryConditions(thermal.exterior, Child(section, "ExteriorCondition"));
}

} // namespace

// Starts by emptying the anchor list, so a reused record does not collect anchors from an earlier
// element. The other fields are all assigned, from the child element or from a default.
void CMaterialXMLParser::ProcessEtics(const TiXmlElement* element, EticsStruct& out)
{
    out.anchors.clear();
    // The default stands in only for a missing child. A UsageCategory element that is present but
    // has no text gives an empty string, not "A".
    auto text = [element](const char* name, const wchar_t* def) {
        const TiXmlElement* c = KVXMLUtils::FirstChildElement(element, name);
        return c != nullptr ? Wide(GetNodeTextValue(c, nullptr).c_str()) : std::wstring(def);
    };
    out.usageCategory = text("UsageCategory", L"A");
    out.insulationType = text("InsulationType", L"");
    out.montageType = text("MontageType", L"A");
    const TiXmlElement* selected = KVXMLUtils::FirstChildElement(element, "SelectedAnchor");
    out.selectedAnchor =
        selected != nullptr
            ? static_cast<int32_t>(CUtils::ToLongLong(GetNodeTextValue(selected, nullptr).c_str(), 10, 0))
            : 0;

    const TiXmlElement* anchors = KVXMLUtils::FirstChildElement(element, "Anchors");
    if (anchors == nullptr)
        return;
    for (const TiXmlElement* a = anchors->FirstChildElement("Anchor"); a != nullptr;
         a = a->NextSiblingElement("Anchor")) {
        SandwichAnchor anchor;
        for (const TiXmlAttribute* at = a->FirstAttribute(); at != nullptr; at = at->Next()) {
            // Case labels are hashes computed at compile time, so two listed names with equal
            // hashes would not compile. Both spellings of the guid are read, and the later one in
            // the element wins.
            switch (HashOf(at->Name())) {
            case Hash("Guid"):
            case Hash("guid"): anchor.guid = at->Value(); break;
            case Hash("Name"): anchor.name = Wide(at->Value()); break;
            case Hash("Rpanel"): anchor.Rpanel = CUtils::ReadDouble(at->Value()); break;
            case Hash("Rjoint"): anchor.Rjoint = CUtils::ReadDouble(at->Value()); break;
            case Hash("InSituForce"): anchor.InSituForce = CUtils::ReadDouble(at->Value()); break;
            case Hash("Montage"): anchor.montage = at->Value(); break;
            // Unlisted attributes are kept by name, which lets AddAnchor write them out again.
            default: anchor.attributes[at->Name()] = Wide(at->Value()); break;
            }
        }
        out.anchors.push_back(std::move(anchor));
    }
}

// Does not empty the element: the single values are set in place, but every anchor is added as a
// new child. Pass an element without anchors, as FillCompositeStructUserData does by clearing the
// section first, or they pile up.
void CMaterialXMLParser::DumpEtics(const EticsStruct& etics, TiXmlElement* element)
{
    if (element == nullptr)
        return;
    KVXMLUtils::SetElementTextValue(Child(element, "UsageCategory"), etics.usageCategory);
    KVXMLUtils::SetElementTextValue(Child(element, "InsulationType"), etics.insulationType);
    KVXMLUtils::SetElementTextValue(Child(element, "MontageType"), etics.montageType);
    KVXMLUtils::SetElementIntValue(Child(element, "SelectedAnchor"), etics.selectedAnchor);
    TiXmlElement* anchors = Child(element, "Anchors");
    for (const SandwichAnchor& anchor : etics.anchors)
        AddAnchor(anchors, anchor);
}

void CMaterialXMLParser::AddAnchor(TiXmlElement* anchors, const SandwichAnchor& anchor)
{
    if (anchors == nullptr)
        return;
    TiXmlElement* a = KVXMLUtils::NewChildElementByName(anchors, "Anchor");
    a->SetAttribute("Name", Utf8(anchor.name).c_str());
    a->SetAttribute("guid", anchor.guid.c_str());
    a->SetAttribute("Montage", anchor.montage.c_str());
    SetDouble(a, "Rpanel", anchor.Rpanel);
    SetDouble(a, "Rjoint", anchor.Rjoint);
    SetDouble(a, "InSituForce", anchor.InSituForce);
    // SetAttribute replaces an attribute of the same name, so an extra named like a fixed one
    // would override it. Records filled by ProcessEtics hold no such extras.
    for (const auto& [name, value] : anchor.attributes)
        a->SetAttribute(name.c_str(), Utf8(value).c_str());
}

// Attributes are reset, but the two boundary conditions are not: groups from an earlier read would
// remain. GetUserData therefore hands in a fresh record.
void CMaterialXMLParser::ReadThermalProperties(const TiXmlElement* element, ThermalPropertiesStruct& record)
{
    record.attributes.clear();
    if (element == nullptr)
        return;
    for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next())
        record.attributes[a->Name()] = Wide(a->Value());
    for (const TiXmlElement* bc = element->FirstChildElement("BoundaryCondition"); bc != nullptr;
         bc = bc->NextSiblingElement("BoundaryCondition")) {
        const char* internal = bc->Attribute("IsInternal");
        // Only the exact text "False" selects the exterior; a missing attribute or another
        // spelling such as "false" falls to the interior. Two conditions for the same side merge,
        // the later values winning.
        BoundaryCondition& condition =
            (internal != nullptr && std::strcmp(internal, "False") == 0) ? record.exterior : record.interior;
        condition.safetyRhMargin = KVXMLUtils::GetAttributeDoubleValue(bc, "safetyRhMargin", 0.0);
        condition.Rhsicr = KVXMLUtils::GetAttributeDoubleValue(bc, "Rhsicr", 0.0);
        for (const TiXmlElement* group = bc->FirstChildElement(); group != nullptr;
             group = group->NextSiblingElement()) {
            // Keyed by tag name, so groups with the same tag share one map and a repeated
            // attribute keeps its last value.
            auto& values = condition.groups[group->Value()];
            for (const TiXmlAttribute* a = group->FirstAttribute(); a != nullptr; a = a->Next())
                values[a->Name()] = CUtils::ToDouble(a->Value(), true, 0.0);
        }
    }
}

void CMaterialXMLParser::DumpBoundaryConditions(const BoundaryCondition& condition, TiXmlElement* element)
{
    if (element == nullptr)
        return;
    // Clear removes the child nodes and leaves attributes alone; the two attributes are
    // overwritten right below.
    element->Clear();
    SetDouble(element, "safetyRhMargin", condition.safetyRhMargin);
    SetDouble(element, "Rhsicr", condition.Rhsicr);
    for (const auto& [group, values] : condition.groups) {
        TiXmlElement* g = Child(element, group.c_str());
        for (const auto& [name, value] : values)
            SetDouble(g, name.c_str(), value);
    }
}

void CMaterialXMLParser::SetPropertiesUserData(const KVFreeAttributeHolder& holder, KorvelUserData& userData)
{
    KorvelXMLProperties properties = userData.GetProperties();
    for (const FreeAttributeValue& value : holder.freeAttributes) {
        const std::string name = Utf8(value.name);
        if (name.empty())
            continue;
        // Type 3 means the property is to be removed, so its value is not looked at. GetUserData
        // applies the same rule.
        if (value.type == 3)
            properties.ClearUniqueProperty(name.c_str());
        else
            properties.SetUniquePropertyValue(name.c_str(), value.value);
    }
    userData.GetPropertySets().SetFromSerializedData(holder.propertySets.c_str());
}

// The order matters: free attributes are written first, then guid, version and wind_load, so the
// composite's own fields win over free attributes with those names.
void CMaterialXMLParser::FillCompositeStructUserData(const CompositeStruct& composite, KorvelUserData& userData)
{
    TiXmlElement* ifc = userData.GetData("IFC");
    ifc->Clear();
    if (!composite.ifcText.empty()) {
        // The parsed document ends with this block, so its content must be cloned into the
        // section. Text that yields no root element leaves the section empty.
        TiXmlDocument parsed;
        KVXMLUtils::ParseDocument(parsed, composite.ifcText, TIXML_ENCODING_UTF8);
        if (TiXmlElement* root = parsed.RootElement())
            KVXMLUtils::CloneNodeTree(ifc, root);
    }

    WriteThermalSection(composite.thermalProperties, userData);
    SetPropertiesUserData(composite, userData);

    KorvelXMLProperties properties = userData.GetProperties();
    properties.SetUniquePropertyValue("guid", composite.korvel_id);
    properties.SetUniquePropertyValue("version", composite.version);
    properties.SetUniquePropertyValue("wind_load", composite.windLoad ? 1 : 0);
    properties.ClearUniqueProperty("checked_version");

    // Anchors decide alone: without one, the usage category, insulation type and montage type of
    // the record are not written either.
    if (composite.etics.anchors.empty()) {
        userData.ClearData("Etics");
    } else {
        TiXmlElement* etics = userData.GetData("Etics");
        etics->Clear();
        DumpEtics(composite.etics, etics);
    }
}

// Each false return comes before the user data is touched, so a path that cannot be resolved
// leaves it unchanged. After that, the children are handled in document order and the collected
// free attributes are written last.
bool CMaterialXMLParser::GetUserData(const std::wstring& path, KorvelUserData& userData)
{
    if (document_ == nullptr)
        return false;
    TiXmlElement* item = document_->RootElement();
    if (item == nullptr)
        return false;
    // Matching starts below the root, whose own name is not part of the path. "A/B[2]" takes the
    // first A under the root, then the third B inside it.
    for (const std::string& part : CUtils::Split(Utf8(path), '/', true, true)) {
        std::string name = part;
        int index = 0;
        const size_t open = part.find('[');
        if (open != std::string::npos) {
            name = part.substr(0, open);
            // Cuts out what lies between the brackets by dropping the last character. "Name[12]"
            // has size 8 and the bracket at 4, so two characters from position 5 give "12"; a part
            // ending in "[" gives an empty number.
            const std::string number = part.size() > open + 1 ? part.substr(open + 1, part.size() - open - 2) : "";
            index = static_cast<int32_t>(CUtils::ToLongLong(number.c_str(), 10, 0));
        }
        // The cast back to non-const is needed because children of the item are moved out of the
        // document further down.
        item = const_cast<TiXmlElement*>(
            KVXMLUtils::FindChildElementByName(static_cast<const TiXmlNode*>(item), name.c_str(), index));
        if (item == nullptr)
            return false;
    }

    std::vector<FreeAttributeValue> values;
    KorvelXMLProperties properties = userData.GetProperties();
    TiXmlElement* child = item->FirstChildElement();
    while (child != nullptr) {
        // Taken before the switch because the IFCProperties case deletes the child; reading its
        // sibling afterwards would touch freed memory.
        TiXmlElement* next = child->NextSiblingElement();
        switch (HashOf(child->Value())) {
        case Hash("Etics"): {
            TiXmlElement* section = userData.GetData("Etics");
            section->Clear();
            // The Etics element itself stays in the document without its child elements, so a
            // later call for the same item finds nothing left to move. Properties behaves the same
            // way.
            MoveChildElements(child, section);
            break;
        }
        case Hash("Properties"): {
            TiXmlElement* section = userData.GetData("Psets");
            section->Clear();
            MoveChildElements(child, section);
            break;
        }
        case Hash("IFCProperties"): next = MoveElement(child, userData.GetData("IFC")); break;
        case Hash("Comments"):
            properties.SetUniquePropertyValue("full_description", GetNodeTextValue(child, nullptr));
            break;
        case Hash("WindLoad"):
            // Only the number 1 turns the flag on; 2 or 0 both store 0.
            properties.SetUniquePropertyValue(
                "wind_load", CUtils::ToLongLong(GetNodeTextValue(child, nullptr).c_str(), 10, 0) == 1 ? 1 : 0);
            break;
        // The guid property is fed from this element; the item's Guid child is in the skip list
        // below.
        case Hash("dozazeVU"): properties.SetUniquePropertyValue("guid", GetNodeTextValue(child, nullptr)); break;
        case Hash("Version"): properties.SetUniquePropertyValue("version", GetNodeTextValue(child, nullptr)); break;
        case Hash("ThermalProperties"): {
            ThermalPropertiesStruct thermal;
            ReadThermalProperties(child, thermal);
            // Boundary conditions alone are not enough: without attributes on the element, the
            // existing section is left as it is.
            if (!thermal.attributes.empty())
                WriteThermalSection(thermal, userData);
            break;
        }
        // Known children that must not turn into user properties. A new catalogue element with
        // text becomes a free attribute through the default case unless it is listed here. Upper
        // and lower case count as different, hence both Flags and flags.
        case Hash("ID"):
        case Hash("Xml"):
        case Hash("Guid"):
        case Hash("Name"):
        case Hash("Class"):
        case Hash("Skin"):
        case Hash("Files"):
        case Hash("Flags"):
        case Hash("Index"):
        case Hash("SandwichType"):
        case Hash("Model"):
        case Hash("EmbodiedEnergy"):
        case Hash("AddToFavorites"):
        case Hash("ReplaceID"):
        case Hash("flags"):
        case Hash("CutFillBackgroundPen"):
        case Hash("ThermalConductivity"):
        case Hash("EmbodiedCarbon"):
        case Hash("CutMaterial"):
        case Hash("CutFillPen"):
        case Hash("Description"):
        case Hash("CollisionDetection"):
        case Hash("ConnPriority"):
        case Hash("SkinFaceLine"):
        case Hash("TotalThickness"):
        case Hash("Density"):
        case Hash("ShowUncutLines"):
        case Hash("ApplyOnSelection"):
        case Hash("CutFill"):
        case Hash("HeatCapacity"):
        case Hash("CutFillOrientation"):
        case Hash("Transparency"):
        case Hash("Manufacturer"):
        case Hash("Layers"):
        case Hash("Parameters"):
        case Hash("OdbObj"):
        case CatalogueNames::kManufacturerAlias:
        case CatalogueNames::kSkippedItemChild:
        case CatalogueNames::kSkippedUserDataChild: break;
        default: AddFreeAttribute(child, values); break;
        }
        child = next;
    }

    // Written after the loop, so a free attribute that shares its name with a fixed property is
    // applied last.
    for (const FreeAttributeValue& value : values) {
        const std::string name = Utf8(value.name);
        if (value.type == 3) {
            properties.ClearUniqueProperty(name.c_str());
            continue;
        }
        properties.SetUniquePropertyValue(name.c_str(), value.value);
        if (!value.guid.empty())
            properties.SetUniquePropertyAttribute(name.c_str(), "Guid", value.guid.c_str());
    }
    return true;
}
