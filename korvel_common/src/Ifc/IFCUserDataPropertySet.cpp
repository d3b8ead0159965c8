#include "Elements/RecordJson.h"
#include "Ifc/IFCUserData.h"
#include "Ifc/IFCUserDataXml.h"
#include "Utils/CUtils.h"

using RecordJson::operator""_key;

IFCUserDataPropertySet::IFCUserDataPropertySet(TiXmlElement* element, bool owning) : element_(element), owning_(owning)
{}

IFCUserDataPropertySet::IFCUserDataPropertySet(const IFCUserDataPropertySet& other)
    : element_(other.element_), owning_(false)
{}

IFCUserDataPropertySet::~IFCUserDataPropertySet()
{
    if (owning_)
        delete element_;
}

std::wstring IFCUserDataPropertySet::GetPropertySetName() const
{
    return IfcXml::WideText(IfcXml::FindOrCreate(element_, "Name"));
}

std::wstring IFCUserDataPropertySet::GetPropertySetDisplayName() const
{
    std::wstring display = IfcXml::ChildText(element_, "DisplayName");
    return display.empty() ? GetPropertySetName() : display;
}

void IFCUserDataPropertySet::SetPropertySetName(const std::wstring& name)
{
    IfcXml::SetText(IfcXml::FindOrCreate(element_, "Name"), KVXMLUtils::WcharToUtf8(name));
}

int IFCUserDataPropertySet::GetPropertiesCount() const
{
    return KVXMLUtils::CountChildElementsByName(element_, "IFCProperty");
}

bool IFCUserDataPropertySet::HasProperties() const { return IfcXml::Find(element_, "IFCProperty") != nullptr; }

TiXmlElement* IFCUserDataPropertySet::FindProperty(const std::wstring& name) const
{
    const std::string wanted = KVXMLUtils::WcharToUtf8(name);
    for (TiXmlElement* p = IfcXml::Find(element_, "IFCProperty"); p;
         p = KVXMLUtils::NextSiblingElement(p, "IFCProperty"))
        if (wanted == IfcXml::TextOf(IfcXml::Find(p, "Name")))
            return p;
    return nullptr;
}

bool IFCUserDataPropertySet::HasProperty(const std::wstring& name) const { return FindProperty(name) != nullptr; }

IFCUserDataProperty IFCUserDataPropertySet::GetProperty(int index) const
{
    TiXmlElement* p = index >= 0 ? IfcXml::Find(element_, "IFCProperty") : nullptr;
    for (int i = 0; p && i < index; ++i)
        p = KVXMLUtils::NextSiblingElement(p, "IFCProperty");
    if (!p)
        throw IFCUserDataException("GetProperty index out of range.");
    return IFCUserDataProperty(p);
}

IFCUserDataProperty IFCUserDataPropertySet::GetProperty(const std::wstring& name) const
{
    if (TiXmlElement* found = FindProperty(name))
        return IFCUserDataProperty(found);
    TiXmlElement* p = KVXMLUtils::NewChildElementByName(element_, "IFCProperty");
    UserDataXml::SetText(KVXMLUtils::NewChildElementByName(p, "Name"), KVXMLUtils::WcharToUtf8(name).c_str(), false);
    return IFCUserDataProperty(p);
}

std::vector<IFCUserDataProperty> IFCUserDataPropertySet::ListProperties() const
{
    std::vector<IFCUserDataProperty> out;
    ListProperties(out);
    return out;
}

void IFCUserDataPropertySet::ListProperties(std::vector<IFCUserDataProperty>& out) const
{
    for (TiXmlElement* p = IfcXml::Find(element_, "IFCProperty"); p;
         p = KVXMLUtils::NextSiblingElement(p, "IFCProperty"))
        out.emplace_back(p);
}

bool IFCUserDataPropertySet::IsApplicableOnEntity(const std::wstring& entity) const
{
    TiXmlElement* entities = IfcXml::Find(element_, "IFCEntities");
    if (!entities)
        return true;
    const std::string wanted = KVXMLUtils::WcharToUtf8(entity);
    for (TiXmlElement* e = IfcXml::Find(entities, "IFCEntity"); e; e = KVXMLUtils::NextSiblingElement(e, "IFCEntity"))
        if (wanted == IfcXml::TextOf(e))
            return true;
    return false;
}

void IFCUserDataPropertySet::ProcessNewData(IFCUserDataPropertySet& newSet)
{
    if (newSet.element_ == element_)
        return;
    for (TiXmlElement* child = newSet.element_->FirstChildElement(); child; child = child->NextSiblingElement()) {
        TiXmlElement* target;
        if (std::strcmp(child->Value(), "IFCProperty") == 0) {
            target = GetProperty(KVXMLUtils::Utf8ToWchar(IfcXml::TextOf(IfcXml::Find(child, "Name")))).GetElement();
        } else {
            target = IfcXml::FindOrCreate(element_, child->Value());
        }
        KVXMLUtils::MergeNodeTrees(target, child);
    }
}

void IFCUserDataPropertySet::ToJSON(Json::Value& out) const
{
    // Not cleared: a second set of the same name adds to the first.
    if (!out.isObject())
        out = Json::Value(Json::objectValue);
    out["name"_key] = CUtils::WstringToStringUTF8(GetPropertySetName());
    out["display_name"_key] = CUtils::WstringToStringUTF8(GetPropertySetDisplayName());
    if (TiXmlElement* entities = IfcXml::Find(element_, "IFCEntities")) {
        for (TiXmlElement* e = IfcXml::Find(entities, "IFCEntity"); e;
             e = KVXMLUtils::NextSiblingElement(e, "IFCEntity")) {
            Json::Value& list = out["entities"_key];
            if (!list.isArray())
                list = Json::Value(Json::arrayValue);
            list.append(IfcXml::TextOf(e));
        }
    }
    Json::Value& properties = out["properties"_key];
    if (!properties.isObject())
        properties = Json::Value(Json::objectValue);
    for (TiXmlElement* p = IfcXml::Find(element_, "IFCProperty"); p;
         p = KVXMLUtils::NextSiblingElement(p, "IFCProperty")) {
        const IFCUserDataProperty property(p);
        property.ToJSON(properties[CUtils::WstringToStringUTF8(property.GetPropertyName())]);
    }
}
