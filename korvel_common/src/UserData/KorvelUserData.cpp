/*
 * Keeps user data as a TinyXML document and caches raw pointers to its root and two containers.
 * EnsureStructure finds or creates those three elements, so methods that write or hand out views
 * call it first, while const readers accept null pointers and create nothing. Loading, assigning
 * and clearing go through Reset, which drops the pointers before they can dangle. JSON output
 * leaves properties, property sets and IFC data to their own classes and converts other sections
 * by their shape.
 */
#include "UserData/KorvelUserData.h"

#include "Foundation/KVXMLUtils.h"
#include "Ifc/IFCUserData.h"
#include "UserData/XmlPrinter.h"
#include "Utils/CUtils.h"

#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

namespace {

void CheckName(const char* name)
{
    if (!name || !*name)
        throw std::runtime_error("Illegal empty user data name");
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// A section holding only text counts as empty; one attribute or child element is enough to make it
// count.
bool HasContent(const TiXmlElement* section) { return section->FirstAttribute() || section->FirstChildElement(); }

// Appends to the array member; a value already there under that name
// becomes the first item.
void AppendTo(Json::Value& member, Json::Value item)
{
    // A null member needs no wrapping, because append turns null into an array; wrapping it would
    // put a null item in front.
    if (!member.isNull() && !member.isArray()) {
        Json::Value list(Json::arrayValue);
        list.append(std::move(member));
        member = std::move(list);
    }
    member.append(std::move(item));
}

} // namespace

KorvelUserData::KorvelUserData() = default;

// The cached pointers are not copied, as they point into the other document; EnsureStructure finds
// their counterparts in the copy.
KorvelUserData::KorvelUserData(const KorvelUserData& other) : document_(other.document_) { EnsureStructure(); }

KorvelUserData& KorvelUserData::operator=(const KorvelUserData& other)
{
    if (this != &other) {
        Reset();
        document_ = other.document_;
        EnsureStructure();
    }
    return *this;
}

KorvelUserData::~KorvelUserData() = default;

void KorvelUserData::Reset()
{
    document_.Clear();
    document_.ClearError();
    root_ = properties_ = customProperties_ = nullptr;
}

void KorvelUserData::EnsureStructure()
{
    if (!root_) {
        root_ = KVXMLUtils::FindChildElementByName(&document_, "KorvelUserData", 0, true);
        // The attribute is overwritten on an existing root too, so whatever version was read from
        // text becomes 1.0.
        root_->SetAttribute("version", "1.0");
    }
    if (!properties_)
        properties_ = KVXMLUtils::FindChildElementByName(root_, "Properties", 0, true);
    if (!customProperties_)
        customProperties_ = KVXMLUtils::FindChildElementByName(root_, "CustomProperties", 0, true);
}

int KorvelUserData::ReadFromMemory(const char* text)
{
    Reset();
    const char* data = text ? text : "";
    if (!KVXMLUtils::ParseDocument(document_, data, std::strlen(data), TIXML_ENCODING_UTF8)) {
        // On a real failure the cached pointers stay null and the document keeps its error for
        // GetLastParseErrorMsg; error 3 returns 123003.
        if (document_.ErrorId() != TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY)
            return kParseErrorBase + document_.ErrorId();
        // Nothing to read is an empty document, not a failure.
        document_.ClearError();
    }
    EnsureStructure();
    return 0;
}

const char* KorvelUserData::GetLastParseErrorMsg() const { return document_.Error() ? document_.ErrorDesc() : ""; }

void KorvelUserData::Serialize(std::string& out) const { out = UserDataXml::PrintCompact(document_); }

int KorvelUserData::Serialize(char* buffer, int& size) const
{
    std::string text;
    Serialize(text);
    // size is both input and output, so the capacity is saved before the needed length overwrites
    // it. A call with a null buffer returns -1 and so serves to ask for the length.
    const int capacity = size;
    size = static_cast<int>(text.size());
    if (!buffer || capacity < size)
        return -1;
    std::memcpy(buffer, text.data(), text.size());
    return 0;
}

bool KorvelUserData::IsDefault() const
{
    // root_ is null after a failed parse or MakeDefault, so the document itself is searched,
    // without creating anything.
    const TiXmlElement* root = root_ ? root_ : KVXMLUtils::FirstChildElement(&document_, "KorvelUserData");
    if (!root)
        return true;
    for (const TiXmlElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
        // Properties has one level more than the sections have: empty Unique or Multiple groups
        // still count as default, so creating the containers alone does not make a document
        // non-default.
        if (StartsWith(child->Value(), "Properties")) {
            for (const TiXmlElement* group = child->FirstChildElement(); group; group = group->NextSiblingElement())
                if (group->FirstChildElement())
                    return false;
        } else if (StartsWith(child->Value(), "CustomProperties")) {
            for (const TiXmlElement* s = child->FirstChildElement(); s; s = s->NextSiblingElement())
                if (HasContent(s))
                    return false;
        } else {
            return false;
        }
    }
    return true;
}

void KorvelUserData::MakeDefault() { Reset(); }

void KorvelUserData::CloneTo(KorvelUserData& other) const
{
    // Reparsing into itself would free the elements that callers hold pointers to.
    if (&other == this)
        return;
    std::string text;
    Serialize(text);
    other.ReadFromMemory(text.c_str());
}

TiXmlElement* KorvelUserData::GetData(const char* name)
{
    CheckName(name);
    EnsureStructure();
    return KVXMLUtils::FindChildElementByName(customProperties_, name, 0, true);
}

bool KorvelUserData::HasData(const char* name) const
{
    if (!name || !*name || !customProperties_)
        return false;
    const TiXmlElement* section = KVXMLUtils::FirstChildElement(customProperties_, name);
    return section && HasContent(section);
}

void KorvelUserData::ClearData(const char* name)
{
    CheckName(name);
    EnsureStructure();
    if (TiXmlElement* section = KVXMLUtils::FirstChildElement(customProperties_, name))
        customProperties_->RemoveChild(section);
}

TiXmlElement* KorvelUserData::GetFirstData() const
{
    return customProperties_ ? customProperties_->FirstChildElement() : nullptr;
}

KorvelXMLProperties KorvelUserData::GetProperties()
{
    EnsureStructure();
    return KorvelXMLProperties(properties_);
}

KorvelXMLPropertySets KorvelUserData::GetPropertySets() { return KorvelXMLPropertySets(GetData("Psets")); }

bool KorvelUserData::HasElementSynchronisation() const { return HasData("ElementSynchronisation"); }

ElementSynchronisationInfo KorvelUserData::GetElementSynchronisation(const char* target)
{
    return ElementSynchronisationInfo(GetData("ElementSynchronisation"), target);
}

int KorvelUserData::ToJson(Json::Value& out)
{
    // This call also runs EnsureStructure, so properties_ and customProperties_ are set for the
    // code below.
    const KorvelXMLProperties properties = GetProperties();
    const TiXmlElement* unique = KVXMLUtils::FirstChildElement(properties_, "Unique");
    const TiXmlElement* multiple = KVXMLUtils::FirstChildElement(properties_, "Multiple");
    if ((unique && unique->FirstChildElement()) || (multiple && multiple->FirstChildElement()))
        properties.ToJson(out["properties"]);

    int converted = 0;
    for (TiXmlElement* section = customProperties_->FirstChildElement(); section;
         section = section->NextSiblingElement()) {
        const char* name = section->Value();
        if (CUtils::StringsEqualsCaseInsensitive(name, "IfcProperties")) {
            IFCUserData ifc(GetData("IfcProperties"));
            ifc.ToJSON(out["ifc_properties"]);
        } else if (CUtils::StringsEqualsCaseInsensitive(name, "Psets")) {
            GetPropertySets().ToJson(out["psets"]);
        } else {
            Json::Value value;
            SectionToJson(section, value);
            out[ToJsonName(name, false)] = value;
            ++converted;
        }
    }
    return converted;
}

void KorvelUserData::SetFromJson(const Json::Value& in)
{
    if (in.isMember("properties")) {
        const Json::Value& properties = in["properties"];
        if (properties.isMember("unique"))
            GetProperties().SetFromJson(properties);
    }
    if (in.isMember("psets"))
        GetPropertySets().SetFromJson(in["psets"]);
    if (in.isMember("ifc_properties"))
        IFCUserData normalise(GetData("IfcProperties"));
    if (in.isMember("element_synchronisation")) {
        TiXmlElement* section = GetData("ElementSynchronisation");
        // The stored record is loaded first, so that keys missing from the JSON keep their values
        // when ToXml writes the fields back.
        ElementSynchronisationInfo info(section, "");
        info.SetFromJson(in["element_synchronisation"]);
        info.ToXml(section);
    }
}

// A run of capitals is one word: "HTTPServer" gives "httpserver", while "NetArea2D" gives
// "net_area2_d", since a digit counts as a non-capital. Bytes outside A to Z are copied unchanged.
std::string KorvelUserData::ToJsonName(const char* name, bool plural)
{
    const char* source = name ? name : "_";
    std::string out;
    bool previousUpper = false;
    for (const char* p = source; *p; ++p) {
        const char c = *p;
        if (c >= 'A' && c <= 'Z') {
            if (!previousUpper && !out.empty())
                out += '_';
            out += static_cast<char>(c - 'A' + 'a');
            previousUpper = true;
        } else {
            out += c;
            previousUpper = false;
        }
    }
    // Names of one character stay as they are. "Branch" gives "branches", "Entry" gives "entries"
    // and "Key" gives "keys".
    if (plural && out.size() >= 2) {
        const char last = out[out.size() - 1];
        const char before = out[out.size() - 2];
        if (last == 's' || last == 'x' || (before == 's' && last == 'h') || (before == 'c' && last == 'h')) {
            out += "es";
        } else if (last == 'y' && std::strchr("aeiou", before) == nullptr) {
            out.pop_back();
            out += "ies";
        } else {
            out += 's';
        }
    }
    return out;
}

bool KorvelUserData::IsPluralName(const char* name, const char* candidate)
{
    return ToJsonName(candidate, false) == ToJsonName(name, true);
}

// The shape of the element picks the JSON type, so out should start as null. A leaf without
// attributes becomes a string; attributes or distinct children make an object; repeated children
// of a single name, with no attributes beside them, make an array. A leaf with neither text nor
// attributes leaves out null.
void KorvelUserData::SectionToJson(const TiXmlElement* element, Json::Value& out)
{
    for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
        out[ToJsonName(a->Name(), false)] = a->Value();

    const TiXmlElement* first = element->FirstChildElement();
    if (!first) {
        const TiXmlNode* node = element->FirstChild();
        if (node && node->ToText()) {
            if (element->FirstAttribute())
                out["value"] = node->Value();
            else
                out = node->Value();
        }
        return;
    }

    std::map<std::string, int> counts;
    for (const TiXmlElement* c = first; c; c = c->NextSiblingElement())
        ++counts[c->Value()];
    // "Layers" holding "Layer" elements becomes a list even when there is just one, so the type
    // does not change with the count.
    const bool plural = counts.size() == 1 && IsPluralName(first->Value(), element->Value());
    const bool hasAttributes = element->FirstAttribute() != nullptr;

    for (const TiXmlElement* c = first; c; c = c->NextSiblingElement()) {
        const std::string key = ToJsonName(c->Value(), false);
        // A single child whose key is taken goes to the plural instead: an attribute name="x" and
        // a child Name with the text y give "name": "x" and "names": ["y"].
        if (!plural && counts[c->Value()] == 1 && (out.isNull() || (out.isObject() && !out.isMember(key)))) {
            SectionToJson(c, out[key]);
            continue;
        }
        Json::Value item;
        SectionToJson(c, item);
        // Beside other members the items need a key: the children Title, Layer a and Layer b give
        // "title" and "layers": ["a", "b"]. With the two Layer children alone and no attributes,
        // out itself is the array.
        if (counts.size() > 1 || hasAttributes || out.isObject())
            AppendTo(out[ToJsonName(c->Value(), true)], std::move(item));
        else
            out.append(std::move(item));
    }
}
