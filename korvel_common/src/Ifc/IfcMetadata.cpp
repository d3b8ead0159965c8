// The XML summary of an IFC model: its property and quantity sets, the
// materials they apply to, and references from the elements of a building
// decomposition tree that another party wrote into the same file.
#include "Foundation/KVException.h"
#include "Foundation/KVXMLUtils.h"
#include "Ifc/IfcStepFile.h"
#include "Utils/CUtils.h"

#include <locale.h>
#include <sys/stat.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

namespace {

// The xlink:href links written below are only valid for namespace-aware readers if the root
// element binds the prefix to this address.
const char kXlinkNamespace[] = "http://www.w3.org/1999/xlink";

// A null record or an index past the end gives nullptr, so the result of a failed FindRecordByRef
// can be passed straight in and callers test one pointer.
const StepArgument* Arg(const StepRecord* record, size_t index)
{
    return record && index < record->arguments.size() ? &record->arguments[index] : nullptr;
}

// The stored text of a string argument (GlobalIds), else "".
std::string Raw(const StepRecord* record, size_t index)
{
    const StepArgument* arg = Arg(record, index);
    return arg && arg->type == StepArgument::String ? arg->text : std::string();
}

// Unlike Raw, this takes the unescaped value and converts it to UTF-8, the encoding in which the
// document is loaded. A null argument gives the empty text.
std::string Text(const StepArgument* arg)
{
    return arg ? CUtils::WstringToStringUTF8(arg->GetUnescapedStringValue()) : std::string();
}

std::string Text(const StepRecord* record, size_t index) { return Text(Arg(record, index)); }

// The XML library's "%g", whatever the process locale.
std::string FormatDouble(double value) { return CUtils::FromDouble(value); }

// The comparison is exact, case included: GlobalIds use upper and lower case letters as different
// digits. An element without an id does not match, even for an empty guid.
bool Matches(const TiXmlElement* element, const std::string& guid)
{
    const char* id = element->Attribute("id");
    return id && guid == id;
}

// Appends a copy of the reference unless the element holds the same already.
void AttachTo(TiXmlElement* target, const TiXmlElement& reference)
{
    const char* href = reference.Attribute("xlink:href");
    // When the extraction runs again over its own output, the link of the earlier run is found
    // here and no second one is added.
    if (KVXMLUtils::FindChildElementByNameAndAttribute(target, reference.Value(), "xlink:href", href ? href : ""))
        return;
    // InsertEndChild stores a clone, so the caller can go on attaching the same reference to
    // further elements.
    target->InsertEndChild(reference);
}

// Follows the fixed path of site, building and storey, then tests the children of the storey and
// what fills their openings; an element at another depth is not found. The search ends at the
// first match. True means that the element exists, even if AttachTo left it alone because it had
// the link already, and AttachSet relies on that to write the definition.
bool AttachToDecomposition(TiXmlElement* project, const TiXmlElement& reference, const std::string& guid)
{
    // A record without a GlobalId must not match an element whose id attribute is empty.
    if (guid.empty())
        return false;
    for (TiXmlElement* site = project->FirstChildElement("IfcSite"); site; site = site->NextSiblingElement("IfcSite"))
        for (TiXmlElement* building = site->FirstChildElement("IfcBuilding"); building;
             building = building->NextSiblingElement("IfcBuilding"))
            for (TiXmlElement* storey = building->FirstChildElement("IfcBuildingStorey"); storey;
                 storey = storey->NextSiblingElement("IfcBuildingStorey"))
                for (TiXmlElement* element = storey->FirstChildElement(); element;
                     element = element->NextSiblingElement()) {
                    if (Matches(element, guid)) {
                        AttachTo(element, reference);
                        return true;
                    }
                    for (TiXmlElement* opening = element->FirstChildElement("IfcOpeningElement"); opening;
                         opening = opening->NextSiblingElement("IfcOpeningElement")) {
                        // A door or window is kept as a child of the opening it fills. Only the
                        // first child of an opening is tested.
                        TiXmlElement* filling = opening->FirstChildElement();
                        if (filling && Matches(filling, guid)) {
                            AttachTo(filling, reference);
                            return true;
                        }
                    }
                }
    return false;
}

// Maps an upper-case STEP entity name to its mixed-case XML name. An unknown entity gives nullptr,
// and the caller then falls back to the entity name itself.
const char* QuantityElementName(const std::string& entity)
{
    static const std::map<std::string, const char*> names = {
        {"IFCQUANTITYLENGTH", "IfcQuantityLength"},
        {"IFCQUANTITYAREA", "IfcQuantityArea"},
        {"IFCQUANTITYVOLUME", "IfcQuantityVolume"},
        {"IFCQUANTITYWEIGHT", "IfcQuantityWeight"},
        {"IFCQUANTITYTIME", "IfcQuantityTime"},
        {"IFCQUANTITYCOUNT", "IfcQuantityCount"},
        {"IFCPHYSICALCOMPLEXQUANTITY", "IfcPhysicalComplexQuantity"}};
    const auto it = names.find(entity);
    return it == names.end() ? nullptr : it->second;
}

// The complex quantity has no entry because it holds parts in place of one value;
// AppendQuantityElement needs the nullptr to reach its branch for them.
const char* QuantityValueName(const std::string& entity)
{
    static const std::map<std::string, const char*> names = {
        {"IFCQUANTITYLENGTH", "LengthValue"}, {"IFCQUANTITYAREA", "AreaValue"}, {"IFCQUANTITYVOLUME", "VolumeValue"},
        {"IFCQUANTITYWEIGHT", "WeightValue"}, {"IFCQUANTITYTIME", "TimeValue"}, {"IFCQUANTITYCOUNT", "CountValue"}};
    const auto it = names.find(entity);
    return it == names.end() ? nullptr : it->second;
}

// Merges relations of the STEP file into an XML tree. Full definitions go into lists under the
// root, while elements and materials receive links to them by id. It keeps a reference to the
// file, which must outlive it.
class Extractor
{
public:
    explicit Extractor(IfcStepFile& file) : file_(file) {}

    // Handles single values; another kind of property, or a record too short to have a nominal
    // value, is skipped.
    void AppendPropertyElement(TiXmlElement& set, const StepRecord& property)
    {
        if (property.entityName != "IFCPROPERTYSINGLEVALUE" || property.arguments.size() < 3)
            return;
        TiXmlElement element("IfcPropertySingleValue");
        element.SetAttribute("Name", Text(&property, 0));
        if (property.arguments[1].type == StepArgument::String)
            element.SetAttribute("Description", Text(&property, 1));
        const StepArgument& nominal = property.arguments[2];
        std::string value;
        // A nominal value is wrapped in its type, which parses as a function with one item:
        // IFCLENGTHMEASURE(2.5) takes the Real branch, IFCINTEGER(7) gives 7 and IFCBOOLEAN(.T.)
        // gives true. The type name itself is not written.
        if (nominal.type == StepArgument::Function && !nominal.items.empty()) {
            const StepArgument& inner = nominal.items[0];
            if (nominal.text == "IFCBOOLEAN")
                value = inner.type == StepArgument::Constant && inner.text == "T" ? "true" : "false";
            else if (inner.type == StepArgument::Real)
                value = FormatDouble(inner.realValue);
            else if (inner.type == StepArgument::Integer)
                value = std::to_string(inner.intValue);
            else
                value = Text(&inner);
        }
        // A value that is not typed ($ and the like) is written empty.
        element.SetAttribute("NominalValue", value);
        set.InsertEndChild(element);
    }

    // Each top-level quantity starts with an empty path of its own.
    void AppendQuantityElement(TiXmlElement& parent, const StepRecord& quantity)
    {
        std::vector<int64_t> path;
        AppendQuantityElement(parent, quantity, path);
    }

    // path: the complex quantities being written, so that one holding itself
    // is not followed again.
    void AppendQuantityElement(TiXmlElement& parent, const StepRecord& quantity, std::vector<int64_t>& path)
    {
        const char* name = QuantityElementName(quantity.entityName);
        TiXmlElement element(name ? name : quantity.entityName.c_str());
        element.SetAttribute("Name", Text(&quantity, 0));
        if (const char* valueName = QuantityValueName(quantity.entityName)) {
            // A simple quantity has its value at index 3, after name, description and unit. It is
            // written as the file holds it, without unit scaling; a missing or non-numeric value
            // becomes 0.
            const StepArgument* arg = Arg(&quantity, 3);
            double value = 0;
            if (arg && arg->type == StepArgument::Real)
                value = arg->realValue;
            else if (arg && arg->type == StepArgument::Integer)
                value = static_cast<double>(arg->intValue);
            element.SetAttribute(valueName, FormatDouble(value));
        } else if (quantity.entityName == "IFCPHYSICALCOMPLEXQUANTITY") {
            element.SetAttribute("Discrimination", Text(&quantity, 3));
            const StepArgument* parts = Arg(&quantity, 2);
            // If complex quantity #10 lists #11 and #10, the first is written and the second is
            // skipped, because 10 is on the path. The number is taken off again afterwards: a part
            // shared by two siblings is no cycle and is written under both.
            path.push_back(quantity.referenceNumber);
            if (parts)
                for (const StepArgument& item : parts->items)
                    if (item.type == StepArgument::Reference &&
                        std::find(path.begin(), path.end(), item.intValue) == path.end())
                        if (const StepRecord* part = file_.FindRecordByRef(item.intValue))
                            AppendQuantityElement(element, *part, path);
            path.pop_back();
        }
        // The parent receives a clone, so this has to come last; anything added to the local
        // element later would not reach the tree.
        parent.InsertEndChild(element);
    }

    // Sections that the document already has are reused and missing ones are created, so the steps
    // below need no null checks. If there was no decomposition tree, the new IfcProject has no
    // sites and only sets attached to materials are written.
    void Run(TiXmlDocument& doc)
    {
        TiXmlElement* ifc = doc.FirstChildElement("ifc");
        if (!ifc)
            ifc = static_cast<TiXmlElement*>(doc.LinkEndChild(new TiXmlElement("ifc")));
        if (!ifc->Attribute("xmlns:xlink"))
            ifc->SetAttribute("xmlns:xlink", kXlinkNamespace);
        TiXmlElement* properties = KVXMLUtils::FindChildElementByName(ifc, "properties", 0, true);
        TiXmlElement* quantities = KVXMLUtils::FindChildElementByName(ifc, "quantities", 0, true);
        TiXmlElement* materials = KVXMLUtils::FindChildElementByName(ifc, "materials", 0, true);
        TiXmlElement* decomposition = KVXMLUtils::FindChildElementByName(ifc, "decomposition", 0, true);
        TiXmlElement* project = KVXMLUtils::FindChildElementByName(decomposition, "IfcProject", 0, true);

        // Passing nullptr starts at the first relation, and passing a record continues after it.
        for (const StepRecord* rel = file_.NextRecord("IFCRELDEFINESBYPROPERTIES", nullptr); rel;
             rel = file_.NextRecord("IFCRELDEFINESBYPROPERTIES", rel))
            AttachSet(*rel, properties, quantities, materials, project);
        AttachLayerSets(project);
    }

private:
    // Handles one relation between objects and a set. The links are placed first, and the
    // definition follows only if at least one of them found a target.
    void AttachSet(const StepRecord& rel, TiXmlElement* properties, TiXmlElement* quantities, TiXmlElement* materials,
                   TiXmlElement* project)
    {
        // Index 4 holds the related objects and index 5 the set, the layout that AssignToRef
        // writes. The size test covers both.
        if (rel.arguments.size() < 6 || rel.arguments[5].type != StepArgument::Reference)
            return;
        const StepRecord* set = file_.FindRecordByRef(rel.arguments[5].intValue);
        if (!set)
            return;
        const bool isQuantitySet = set->entityName == "IFCELEMENTQUANTITY";
        const char* name = isQuantitySet ? "IfcElementQuantity" : "IfcPropertySet";
        const std::string guid = Raw(set, 0);
        TiXmlElement reference(name);
        reference.SetAttribute("xlink:href", "#" + guid);

        bool attached = false;
        for (const StepArgument& item : rel.arguments[4].items) {
            if (item.type != StepArgument::Reference)
                continue;
            const StepRecord* object = file_.FindRecordByRef(item.intValue);
            if (!object)
                continue;
            if (object->entityName == "IFCMATERIAL") {
                const std::string materialName = Text(object, 0);
                // Materials have no GlobalId, so their name is the key: two material records of
                // the same name share one element, which collects the sets of both.
                TiXmlElement* material = KVXMLUtils::FindChildElementByNameAndAttribute(materials, "IfcMaterial",
                                                                                        "Name", materialName.c_str());
                if (!material) {
                    material = KVXMLUtils::NewChildElementByName(materials, "IfcMaterial");
                    material->SetAttribute("Name", materialName);
                }
                material->InsertEndChild(reference);
                attached = true;
            } else if (AttachToDecomposition(project, reference, Raw(object, 0))) {
                attached = true;
            }
        }
        // This way no definition is added that nothing links to.
        if (!attached)
            return;

        TiXmlElement* list = isQuantitySet ? quantities : properties;
        // Several relations may share one set, so its definition is written once. One that is
        // already in the document is kept as it stands.
        if (KVXMLUtils::FindChildElementByNameAndAttribute(list, name, "id", guid.c_str()))
            return;
        TiXmlElement definition(name);
        definition.SetAttribute("id", guid);
        definition.SetAttribute("Name", Text(set, 2));
        if (isQuantitySet)
            definition.SetAttribute("MethodOfMeasurement", Text(set, 4));
        // Both kinds of set begin with GlobalId, owner history, name and description. A quantity
        // set then has its MethodOfMeasurement at index 4, which moves its members to 5.
        const StepArgument* members = Arg(set, isQuantitySet ? 5 : 4);
        if (members)
            for (const StepArgument& item : members->items) {
                if (item.type != StepArgument::Reference)
                    continue;
                const StepRecord* member = file_.FindRecordByRef(item.intValue);
                if (!member)
                    continue;
                if (isQuantitySet)
                    AppendQuantityElement(definition, *member);
                else
                    AppendPropertyElement(definition, *member);
            }
        list->InsertEndChild(definition);
    }

    // Links elements to the material of their type. The associations are first sorted into direct
    // ones and those that come through a type, and links are written only after all have been
    // read: a direct association takes precedence and may stand later in the file.
    void AttachLayerSets(TiXmlElement* project)
    {
        // The first type relation of each type object.
        std::map<int64_t, const StepRecord*> typeRelations;
        for (const StepRecord* rel = file_.NextRecord("IFCRELDEFINESBYTYPE", nullptr); rel;
             rel = file_.NextRecord("IFCRELDEFINESBYTYPE", rel))
            if (rel->arguments.size() == 6 && rel->arguments[5].type == StepArgument::Reference)
                typeRelations.emplace(rel->arguments[5].intValue, rel);

        // Example: wall #50 has type #20, and material #30 is associated with #20, so byType maps
        // 50 to 30. If another association names #50 itself, direct holds 50 and the wall gets no
        // link here. When two associations reach an element through types, the later one wins.
        std::set<int64_t> direct;
        std::map<int64_t, int64_t> byType;
        for (const StepRecord* rel = file_.NextRecord("IFCRELASSOCIATESMATERIAL", nullptr); rel;
             rel = file_.NextRecord("IFCRELASSOCIATESMATERIAL", rel)) {
            if (rel->arguments.size() < 6 || rel->arguments[5].type != StepArgument::Reference ||
                rel->arguments[4].type != StepArgument::List)
                continue;
            const StepRecord* material = file_.FindRecordByRef(rel->arguments[5].intValue);
            if (!material)
                continue;
            for (const StepArgument& item : rel->arguments[4].items) {
                if (item.type != StepArgument::Reference)
                    continue;
                const StepRecord* object = file_.FindRecordByRef(item.intValue);
                const std::string& entity = object ? object->entityName : std::string();
                // A type object is told by the end of its entity name: IFCWALLTYPE is one, IFCWALL
                // is not. The size test keeps the start position from wrapping around for short
                // names.
                if (object && entity.size() >= 4 && entity.compare(entity.size() - 4, 4, "TYPE") == 0) {
                    const auto it = typeRelations.find(object->referenceNumber);
                    // Index 4 needs no size test, as the map takes in only relations with six
                    // arguments.
                    if (it == typeRelations.end() || it->second->arguments[4].type != StepArgument::List)
                        continue;
                    for (const StepArgument& typed : it->second->arguments[4].items)
                        if (typed.type == StepArgument::Reference)
                            byType[typed.intValue] = material->referenceNumber;
                } else {
                    direct.insert(item.intValue);
                }
            }
        }

        for (const auto& [elementRef, materialRef] : byType) {
            if (direct.count(elementRef))
                continue;
            const StepRecord* element = file_.FindRecordByRef(elementRef);
            const StepRecord* material = file_.FindRecordByRef(materialRef);
            const StepArgument* guid = Arg(element, 0);
            if (!guid || guid->type != StepArgument::String || !material)
                continue;
            const char* name =
                material->entityName == "IFCMATERIALLAYERSET" ? "IfcMaterialLayerSet" : "IfcMaterialLayerSetUsage";
            char href[128];
            // These records have no GlobalId, so the record number makes the id: layer set #30
            // becomes #IfcMaterialLayerSet_30. The longest possible text takes 47 bytes with its
            // terminator.
            std::snprintf(href, sizeof href, "#%s_%lld", name, static_cast<long long>(materialRef));
            TiXmlElement reference(name);
            reference.SetAttribute("xlink:href", href);
            // The result is not needed: an element that is missing from the tree gets no link.
            AttachToDecomposition(project, reference, guid->text);
        }
    }

    IfcStepFile& file_;
};

} // namespace

void IfcStepFile::ExtractMetadataFromFile(const std::string& xmlPath)
{
    ExtractMetadataFromFile(CUtils::StringUserCPToWstring(xmlPath));
}

// Adds the metadata to an existing XML file or creates a new one. The file is written only by
// SaveFile at the end, so an exception while loading or in Run leaves it as it was.
void IfcStepFile::ExtractMetadataFromFile(const std::wstring& xmlPath)
{
    const std::string path = CUtils::WstringToStringUserCP(xmlPath);
    TiXmlDocument doc;
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) {
        // A file that is there but does not read as XML is not replaced.
        if (!KVXMLUtils::LoadDocument(doc, xmlPath, TIXML_ENCODING_UTF8))
            throw KVException(doc.ErrorId(), doc.ErrorDesc());
    }
    Extractor(*this).Run(doc);
    if (!doc.SaveFile(path.c_str())) {
        // SaveFile can return false without setting an error, for instance when the file cannot be
        // opened. One is set here so that the exception carries a reason.
        if (!doc.Error())
            doc.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        throw KVException(doc.ErrorId(), doc.ErrorDesc());
    }
}
