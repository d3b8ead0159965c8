/*
 * Reads and edits a section of Pset elements through one borrowed pointer, so the XML tree must
 * outlive the object. Lookups by Guid or Name share one find-or-append routine, which means that
 * asking for a missing set adds it to the document. ToJson turns the sets into nested objects
 * keyed by Guid, and SetFromJson reads that shape back, merging it into what is there.
 * SetFromSerializedData instead discards the old content before it parses the new XML.
 */
#include "UserData/KorvelXMLPropertySets.h"

#include "Foundation/KVXMLUtils.h"
#include "UserData/XmlNames.h"

#include <cstring>

namespace {

const char* AttributeOrEmpty(const TiXmlElement* e, const char* name)
{
    const char* value = e->Attribute(name);
    return value ? value : "";
}

} // namespace

// ToElement gives null for a node that is not an element, so psets_ can be null even when a node
// was passed; Clear, SetFromSerializedData and SetFromJson then do nothing.
KorvelXMLPropertySets::KorvelXMLPropertySets(TiXmlNode* psets) : psets_(psets ? psets->ToElement() : nullptr) {}

TiXmlElement* KorvelXMLPropertySets::GetFirstPset() const { return KVXMLUtils::FirstChildElement(psets_, "Pset"); }

TiXmlElement* KorvelXMLPropertySets::FindOrAppend(const char* attribute, const char* value)
{
    // Null is searched as the empty text: it matches a Pset that lacks the attribute, or else
    // appends one with an empty attribute. When several sets share a value, the first wins.
    const char* wanted = value ? value : "";
    for (TiXmlElement* e = GetFirstPset(); e; e = KVXMLUtils::NextSiblingElement(e, "Pset"))
        if (std::strcmp(AttributeOrEmpty(e, attribute), wanted) == 0)
            return e;
    TiXmlElement* e = KVXMLUtils::NewChildElementByName(psets_, "Pset");
    e->SetAttribute(attribute, wanted);
    return e;
}

TiXmlElement* KorvelXMLPropertySets::GetPsetByGuid(const char* guid) { return FindOrAppend("Guid", guid); }

TiXmlElement* KorvelXMLPropertySets::GetPsetByName(const char* name) { return FindOrAppend("Name", name); }

TiXmlElement* KorvelXMLPropertySets::GetPsetByName(const std::wstring& name)
{
    return GetPsetByName(KVXMLUtils::WcharToUtf8(name).c_str());
}

void KorvelXMLPropertySets::Clear()
{
    if (psets_)
        psets_->Clear();
}

bool KorvelXMLPropertySets::IsEmpty() const { return GetFirstPset() == nullptr; }

void KorvelXMLPropertySets::SetFromSerializedData(const char* xml)
{
    if (!psets_)
        return;
    // Clearing comes before the check on xml, so null or empty input leaves an empty section. It
    // also deletes the old nodes, so xml must not point at text held inside this section.
    psets_->Clear();
    if (!xml || !*xml)
        return;
    TiXmlDocument parsed;
    KVXMLUtils::ParseDocument(parsed, xml, std::strlen(xml), TIXML_ENCODING_UTF8);
    // The printed element's attributes and content; the section keeps its name.
    if (TiXmlElement* printed = parsed.RootElement())
        KVXMLUtils::MergeNodeTrees(psets_, printed);
}

void KorvelXMLPropertySets::ToJson(Json::Value& out) const
{
    for (const TiXmlElement* set = GetFirstPset(); set; set = KVXMLUtils::NextSiblingElement(set, "Pset")) {
        if (!set->FirstChildElement())
            continue;
        // Sets that share a Guid, or have none, land in the same JSON object, where later
        // attributes overwrite earlier ones.
        Json::Value& s = out[AttributeOrEmpty(set, "Guid")];
        for (const TiXmlAttribute* a = set->FirstAttribute(); a; a = a->Next())
            s[a->Name()] = a->Value();
        // An attribute of that name would leave no room for the properties.
        if (!s["properties"].isObject())
            s["properties"] = Json::Value(Json::objectValue);
        for (const TiXmlElement* p = set->FirstChildElement(); p; p = p->NextSiblingElement()) {
            Json::Value& q = s["properties"][AttributeOrEmpty(p, "Guid")];
            for (const TiXmlAttribute* a = p->FirstAttribute(); a; a = a->Next())
                q[a->Name()] = a->Value();
            // Written after the attributes, so the element's text wins over an attribute named
            // Value.
            q["Value"] = KVXMLUtils::TextOf(p, "");
        }
    }
}

// With {"g1": {"Name": "A", "properties": {"p1": "5"}}}, the Pset with Guid g1 is found or added,
// its Name becomes A, and its existing child with Guid p1 gets the text 5.
void KorvelXMLPropertySets::SetFromJson(const Json::Value& in)
{
    if (!psets_)
        return;
    for (const std::string& key : in.getMemberNames()) {
        const Json::Value& set = in[key];
        // A set without a properties member is skipped whole, its attributes included.
        if (!set.isObject() || !set.isMember("properties"))
            continue;
        TiXmlElement* e = GetPsetByGuid(key.c_str());
        for (const std::string& name : set.getMemberNames()) {
            if (name == "properties")
                continue;
            UserDataXml::CheckAttributeName(name.c_str());
            e->SetAttribute(name.c_str(), set[name].asString().c_str());
        }
        const Json::Value& properties = set["properties"];
        for (const std::string& pkey : properties.getMemberNames()) {
            const Json::Value& p = properties[pkey];
            // Texts must be strings: refuse before anything is appended.
            if (!p.isObject())
                p.asCString();
            else
                for (const std::string& name : p.getMemberNames())
                    if (name == "Value" || !p[name].isNull())
                        p[name].asCString();
            TiXmlElement* element = nullptr;
            for (TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
                if (pkey == AttributeOrEmpty(c, "Guid")) {
                    element = c;
                    break;
                }
            if (!element)
                element = KVXMLUtils::NewChildElementByName(e, "Property");
            if (!p.isObject()) {
                UserDataXml::SetText(element, p.asCString(), false);
                continue;
            }
            for (const std::string& name : p.getMemberNames()) {
                const Json::Value& w = p[name];
                if (name == "Value") {
                    UserDataXml::SetText(element, w.asCString(), false);
                } else if (w.isNull()) {
                    // Null removes the attribute, while a name missing from the JSON leaves its
                    // attribute as it was.
                    element->RemoveAttribute(name.c_str());
                } else {
                    UserDataXml::CheckAttributeName(name.c_str());
                    element->SetAttribute(name.c_str(), w.asCString());
                }
            }
        }
    }
}
