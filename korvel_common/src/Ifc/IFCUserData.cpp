#include "Ifc/IFCUserData.h"
#include "Elements/RecordJson.h"
#include "Ifc/IFCUserDataXml.h"
#include "Utils/CUtils.h"

#include <cstring>
#include <ctime>
#include <memory>

using RecordJson::operator""_key;

IFCUserData::IFCUserData() : owning_(true), root_(new TiXmlElement("IFC")) {}

IFCUserData::IFCUserData(TiXmlNode* node) : owning_(false), root_(node ? node->ToElement() : nullptr)
{
    if (!root_) {
        // Nothing to view: hold data of our own rather than none.
        owning_ = true;
        root_ = new TiXmlElement("IFC");
    }
    PostProcess();
}

IFCUserData::IFCUserData(const IFCUserData& other) : owning_(false), root_(other.root_) {}

IFCUserData::~IFCUserData()
{
    if (owning_)
        delete root_;
}

int IFCUserData::GetPropertySetsCount() const { return KVXMLUtils::CountChildElementsByName(root_, "IFCPropertySet"); }

bool IFCUserData::HasPropertySets() const { return IfcXml::Find(root_, "IFCPropertySet") != nullptr; }

IFCUserDataPropertySet IFCUserData::GetPropertySet(int index) const
{
    TiXmlElement* set = index >= 0 ? IfcXml::Find(root_, "IFCPropertySet") : nullptr;
    for (int i = 0; set && i < index; ++i)
        set = KVXMLUtils::NextSiblingElement(set, "IFCPropertySet");
    if (!set)
        throw IFCUserDataException("Property set index out of bounds");
    return IFCUserDataPropertySet(set);
}

TiXmlElement* IFCUserData::FindSet(const std::wstring& name) const
{
    const std::string wanted = KVXMLUtils::WcharToUtf8(name);
    for (TiXmlElement* s = IfcXml::Find(root_, "IFCPropertySet"); s;
         s = KVXMLUtils::NextSiblingElement(s, "IFCPropertySet"))
        if (wanted == IfcXml::TextOf(IfcXml::Find(s, "Name")))
            return s;
    return nullptr;
}

IFCUserDataPropertySet IFCUserData::GetPropertySet(const std::wstring& name) const
{
    if (TiXmlElement* found = FindSet(name))
        return IFCUserDataPropertySet(found);
    TiXmlElement* set = KVXMLUtils::NewChildElementByName(root_, "IFCPropertySet");
    UserDataXml::SetText(KVXMLUtils::NewChildElementByName(set, "Name"), KVXMLUtils::WcharToUtf8(name).c_str(), false);
    return IFCUserDataPropertySet(set);
}

std::vector<IFCUserDataPropertySet> IFCUserData::ListPropertySets() const
{
    std::vector<IFCUserDataPropertySet> out;
    for (TiXmlElement* s = IfcXml::Find(root_, "IFCPropertySet"); s;
         s = KVXMLUtils::NextSiblingElement(s, "IFCPropertySet"))
        out.emplace_back(s);
    return out;
}

std::vector<IFCUserDataProperty> IFCUserData::ListProperties() const
{
    std::vector<IFCUserDataProperty> out;
    for (TiXmlElement* s = IfcXml::Find(root_, "IFCPropertySet"); s;
         s = KVXMLUtils::NextSiblingElement(s, "IFCPropertySet"))
        IFCUserDataPropertySet(s).ListProperties(out);
    return out;
}

bool IFCUserData::HasProperty(const std::wstring& setName, const std::wstring& propertyName) const
{
    TiXmlElement* set = FindSet(setName);
    return set && IFCUserDataPropertySet(set).HasProperty(propertyName);
}

bool IFCUserData::HasProperty(const IFCUserDataProperty& property) const
{
    return HasProperty(property.GetPropertySet().GetPropertySetName(), property.GetPropertyName());
}

void IFCUserData::AddAttribute(const std::wstring& name, const std::wstring& value, const std::wstring& type)
{
    TiXmlElement* attributes = IfcXml::FindOrCreate(root_, "Attributes");
    const std::string key = KVXMLUtils::WcharToUtf8(name);
    TiXmlElement* attribute = KVXMLUtils::FindChildElementByName(attributes, key.c_str(), 0, true);
    UserDataXml::SetText(attribute, KVXMLUtils::WcharToUtf8(value).c_str(), false);
    attribute->SetAttribute("type", KVXMLUtils::WcharToUtf8(type).c_str());
}

int IFCUserData::Parse(const char* xmlText)
{
    TiXmlDocument document;
    bool complete = false;
    if (!KVXMLUtils::ParseDocument(document, xmlText, xmlText ? std::strlen(xmlText) : 0, TIXML_ENCODING_UTF8,
                                   &complete))
        return document.ErrorId();
    if (!complete)
        return -1;
    TiXmlElement* incoming = document.FirstChildElement();
    if (!incoming)
        return 0;
    for (TiXmlElement* child = incoming->FirstChildElement(); child;) {
        TiXmlElement* next = child->NextSiblingElement();
        if (std::strcmp(child->Value(), "IFCPropertySet") == 0) {
            IFCUserDataPropertySet target =
                GetPropertySet(KVXMLUtils::Utf8ToWchar(IfcXml::TextOf(IfcXml::Find(child, "Name"))));
            IFCUserDataPropertySet source(child);
            target.ProcessNewData(source);
        } else {
            root_->InsertEndChild(*child);
            incoming->RemoveChild(child);
        }
        child = next;
    }
    return 0;
}

void IFCUserData::ToJSON(Json::Value& out) const
{
    out = Json::Value(Json::objectValue);
    // Normalising leaves an empty Updated behind; that is no time stamp.
    TiXmlElement* updated = IfcXml::Find(root_, "Updated");
    if (updated && *IfcXml::TextOf(updated))
        out["updated"_key] = IfcXml::TextOf(updated);
    for (TiXmlElement* s = IfcXml::Find(root_, "IFCPropertySet"); s;
         s = KVXMLUtils::NextSiblingElement(s, "IFCPropertySet")) {
        const IFCUserDataPropertySet set(s);
        // Sets of one name share a member; the later one writes over it.
        set.ToJSON(out["psets"_key][CUtils::WstringToStringUTF8(set.GetPropertySetName())]);
    }
    TiXmlElement* attributes = IfcXml::Find(root_, "Attributes");
    if (attributes && attributes->FirstChildElement()) {
        Json::Value& all = out["attributes"_key];
        for (TiXmlElement* a = attributes->FirstChildElement(); a; a = a->NextSiblingElement()) {
            Json::Value& one = all[a->Value()];
            one["name"_key] = a->Value();
            const char* type = a->Attribute("type");
            one["type"_key] = type ? type : "";
            one["value"_key] = IfcXml::TextOf(a);
        }
    }
}

void IFCUserData::PostProcess()
{
    std::string latest;
    bool seen = false;
    for (TiXmlElement* child = root_->FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (std::strcmp(child->Value(), "Updated") == 0) {
            seen = true;
            latest = std::max(latest, std::string(IfcXml::TextOf(child)));
        } else if (std::strcmp(child->Value(), "IFCProperties") == 0) {
            seen = true;
            // The wrapper's content moves up to the root, behind what is there.
            for (TiXmlElement* inner = child->FirstChildElement(); inner;) {
                TiXmlElement* next = inner->NextSiblingElement();
                if (std::strcmp(inner->Value(), "Updated") == 0)
                    latest = std::max(latest, std::string(IfcXml::TextOf(inner)));
                else
                    root_->InsertEndChild(*inner);
                child->RemoveChild(inner);
                inner = next;
            }
        }
    }
    if (seen)
        KVXMLUtils::RemoveChildElementsByName(root_, "Updated");
    TiXmlElement* updated = IfcXml::FindOrCreate(root_, "Updated");
    IfcXml::SetText(updated, latest);
}

std::string IFCUserData::FormatNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    const size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(buffer, length);
}
