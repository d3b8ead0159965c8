/*
 * Gives typed access to properties stored as child elements with text, through light views that
 * hold pointers into the XML document. The Has and Get overloads meet in FindUnique, which creates
 * nothing, and the value setters end in the const char* overload, which gets its element from
 * UniqueElement. KorvelXMLUniqueProperties keeps its elements directly under the given node;
 * KorvelXMLProperties puts them under a Unique child and adds a Multiple child where a name may
 * repeat. Both children are created on first write.
 */
#include "UserData/KorvelXMLProperties.h"

#include "Foundation/KVXMLUtils.h"
#include "UserData/XmlNames.h"
#include "Utils/CUtils.h"

#include <string>

// --- KorvelXMLUniqueProperties ---

KorvelXMLUniqueProperties::KorvelXMLUniqueProperties(TiXmlNode* node)
    : root_(node ? node->ToElement() : nullptr), unique_(root_)
{}

// Here the node itself is the container; KorvelXMLProperties has its own version, which creates
// the Unique child.
void KorvelXMLUniqueProperties::InitUnique() { unique_ = root_; }

void KorvelXMLUniqueProperties::Clear()
{
    if (root_)
        root_->Clear();
}

bool KorvelXMLUniqueProperties::IsEmpty() const { return !unique_ || !unique_->FirstChildElement(); }

TiXmlElement* KorvelXMLUniqueProperties::GetFirstUniqueProperty() const
{
    return unique_ ? unique_->FirstChildElement() : nullptr;
}

TiXmlElement* KorvelXMLUniqueProperties::FindUnique(const char* name) const
{
    return name && *name ? KVXMLUtils::FirstChildElement(unique_, name) : nullptr;
}

// Finds the property or appends it, and tells the caller through created which of the two
// happened. Only a name not found is checked, and that before its element is added.
TiXmlElement* KorvelXMLUniqueProperties::UniqueElement(const char* name, bool* created)
{
    InitUnique();
    *created = false;
    if (TiXmlElement* found = FindUnique(name))
        return found;
    UserDataXml::CheckElementName(name);
    *created = true;
    return KVXMLUtils::NewChildElementByName(unique_, name);
}

bool KorvelXMLUniqueProperties::HasUniquePropertyValue(const char* name) const { return FindUnique(name) != nullptr; }

// out may be null, and it is written even when the property is missing, so the returned bool, not
// the value, tells whether it exists. The overloads below do the same.
bool KorvelXMLUniqueProperties::HasUniquePropertyValue(const char* name, int* out) const
{
    const TiXmlElement* e = FindUnique(name);
    if (out)
        *out = KVXMLUtils::GetElementIntValue(e, 0);
    return e != nullptr;
}

bool KorvelXMLUniqueProperties::HasUniquePropertyValue(const char* name, double* out) const
{
    const TiXmlElement* e = FindUnique(name);
    if (out)
        *out = KVXMLUtils::GetElementDoubleValue(e, 0.0);
    return e != nullptr;
}

bool KorvelXMLUniqueProperties::HasUniquePropertyValue(const char* name, int64_t* out) const
{
    const TiXmlElement* e = FindUnique(name);
    if (out)
        *out = KVXMLUtils::GetElementLongValue(e, 0);
    return e != nullptr;
}

bool KorvelXMLUniqueProperties::HasUniquePropertyValue(const char* name, std::string* out) const
{
    const TiXmlElement* e = FindUnique(name);
    if (out)
        *out = KVXMLUtils::GetElementTextValue(e, std::string());
    return e != nullptr;
}

bool KorvelXMLUniqueProperties::HasUniquePropertyValue(const char* name, std::wstring* out) const
{
    const TiXmlElement* e = FindUnique(name);
    if (out)
        *out = KVXMLUtils::GetElementValue(e, std::wstring());
    return e != nullptr;
}

std::string KorvelXMLUniqueProperties::GetUniquePropertyValue(const char* name, const char* def) const
{
    // std::string cannot be built from a null pointer, so a null def is replaced first.
    return KVXMLUtils::GetElementTextValue(FindUnique(name), def ? def : "");
}

std::string KorvelXMLUniqueProperties::GetUniquePropertyValue(const char* name, const std::string& def) const
{
    return KVXMLUtils::GetElementTextValue(FindUnique(name), def);
}

std::wstring KorvelXMLUniqueProperties::GetUniquePropertyValue(const char* name, const wchar_t* def) const
{
    return KVXMLUtils::GetElementValue(FindUnique(name), def ? def : L"");
}

std::wstring KorvelXMLUniqueProperties::GetUniquePropertyValue(const char* name, const std::wstring& def) const
{
    return KVXMLUtils::GetElementValue(FindUnique(name), def);
}

int KorvelXMLUniqueProperties::GetUniquePropertyValue(const char* name, int def) const
{
    return KVXMLUtils::GetElementIntValue(FindUnique(name), def);
}

double KorvelXMLUniqueProperties::GetUniquePropertyValue(const char* name, double def) const
{
    return KVXMLUtils::GetElementDoubleValue(FindUnique(name), def);
}

int64_t KorvelXMLUniqueProperties::GetUniquePropertyValue(const char* name, int64_t def) const
{
    return KVXMLUtils::GetElementLongValue(FindUnique(name), def);
}

bool KorvelXMLUniqueProperties::SetUniquePropertyValue(const char* name, const char* value, bool cdata)
{
    bool created = false;
    TiXmlElement* e = UniqueElement(name, &created);
    // SetText has to stand on the left: with created first, || would skip writing the text of a
    // new element. The result is true for a new property even when SetText returns false.
    return UserDataXml::SetText(e, value, cdata) || created;
}

bool KorvelXMLUniqueProperties::SetUniquePropertyValue(const char* name, const std::string& value, bool cdata)
{
    return SetUniquePropertyValue(name, value.c_str(), cdata);
}

bool KorvelXMLUniqueProperties::SetUniquePropertyValue(const char* name, const std::wstring& value)
{
    return SetUniquePropertyValue(name, KVXMLUtils::WcharToUtf8(value).c_str(), false);
}

bool KorvelXMLUniqueProperties::SetUniquePropertyValue(const char* name, int value)
{
    return SetUniquePropertyValue(name, CUtils::FromInt(value).c_str(), false);
}

bool KorvelXMLUniqueProperties::SetUniquePropertyValue(const char* name, double value)
{
    return SetUniquePropertyValue(name, UserDataXml::DoubleText(value).c_str(), false);
}

bool KorvelXMLUniqueProperties::SetUniquePropertyValue(const char* name, int64_t value)
{
    return SetUniquePropertyValue(name, std::to_string(value).c_str(), false);
}

bool KorvelXMLUniqueProperties::SetUniquePropertyAttribute(const char* name, const char* attribute, const char* value)
{
    // Checked before UniqueElement, so that an exception here leaves no empty property behind.
    UserDataXml::CheckAttributeName(attribute);
    bool created = false;
    TiXmlElement* e = UniqueElement(name, &created);
    e->SetAttribute(attribute, value ? value : "");
    return true;
}

bool KorvelXMLUniqueProperties::ClearUniqueProperty(const char* name)
{
    TiXmlElement* e = FindUnique(name);
    if (!e)
        return false;
    unique_->RemoveChild(e);
    return true;
}

void KorvelXMLUniqueProperties::ToJson(Json::Value& out) const
{
    if (!unique_)
        return;
    for (const TiXmlElement* e = unique_->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const char* text = KVXMLUtils::TextOf(e);
        // Values are written as JSON strings, 12 becoming "12", and element attributes are left
        // out. When a name occurs twice, the last one stays.
        out[e->Value()] = text ? text : "";
    }
}

void KorvelXMLUniqueProperties::SetPropertyJsonValue(const char* name, const Json::Value& v)
{
    if (!name || !*name)
        return;
    // Null removes the property. Booleans, arrays and objects match no branch and change nothing.
    if (v.isNull()) {
        ClearUniqueProperty(name);
    } else if (v.isString()) {
        SetUniquePropertyValue(name, v.asString().c_str(), false);
    } else if (v.isInt64()) {
        // A real number without a fraction also counts as Int64, so 2.0 is stored as 2. The
        // integer tests come before isNumeric so that large integers keep all their digits instead
        // of passing through double.
        SetUniquePropertyValue(name, static_cast<int64_t>(v.asInt64()));
    } else if (v.isUInt64()) {
        // Integral, but past the signed range: its decimal text.
        SetUniquePropertyValue(name, std::to_string(v.asUInt64()).c_str(), false);
    } else if (v.isNumeric()) {
        SetUniquePropertyValue(name, v.asDouble());
    }
}

// {"Area": {"value": 12, "unit": "m2"}} makes an Area element with the text 12 and the attribute
// unit="m2"; {"Area": 12} sets just the text. An object without "value" is skipped whole, its
// attributes too.
void KorvelXMLUniqueProperties::SetFromJson(const Json::Value& in)
{
    for (const std::string& key : in.getMemberNames()) {
        const Json::Value& v = in[key];
        if (!v.isObject()) {
            SetPropertyJsonValue(key.c_str(), v);
            continue;
        }
        if (!v.isMember("value"))
            continue;
        SetPropertyJsonValue(key.c_str(), v["value"]);
        for (const std::string& attribute : v.getMemberNames()) {
            if (attribute == "value")
                continue;
            const std::string text = v[attribute].asString();
            SetUniquePropertyAttribute(key.c_str(), attribute.c_str(), text.c_str());
        }
    }
}

// --- KorvelXMLProperties ---

KorvelXMLProperties::KorvelXMLProperties(TiXmlNode* properties) : KorvelXMLUniqueProperties(properties)
{
    // The base constructor set unique_ to the node itself. It is replaced even when there is no
    // Unique child, since null marks a container still to be created. Looking up without creating
    // keeps plain reading from changing the document.
    unique_ = KVXMLUtils::FirstChildElement(root_, "Unique");
    multiple_ = KVXMLUtils::FirstChildElement(root_, "Multiple");
}

void KorvelXMLProperties::InitUnique()
{
    if (!unique_ && root_)
        unique_ = KVXMLUtils::FindChildElementByName(root_, "Unique", 0, true);
}

void KorvelXMLProperties::InitMultiple()
{
    if (!multiple_ && root_)
        multiple_ = KVXMLUtils::FindChildElementByName(root_, "Multiple", 0, true);
}

void KorvelXMLProperties::Clear()
{
    if (root_)
        root_->Clear();
    // root_->Clear() has deleted both containers, so the pointers must go; the next write creates
    // them anew. Another view of the same node keeps its old pointers and must not be used any
    // more.
    unique_ = nullptr;
    multiple_ = nullptr;
}

bool KorvelXMLProperties::IsEmpty() const
{
    return (!unique_ || !unique_->FirstChildElement()) && (!multiple_ || !multiple_->FirstChildElement());
}

// Appends in every case, so adding "A" twice keeps two values. The name is checked before Multiple
// is created.
void KorvelXMLProperties::AddPropertyValue(const char* name, const std::string& value)
{
    UserDataXml::CheckElementName(name);
    InitMultiple();
    TiXmlElement* e = KVXMLUtils::NewChildElementByName(multiple_, name);
    UserDataXml::SetText(e, value.c_str(), false);
}

void KorvelXMLProperties::AddPropertyValue(const char* name, const std::wstring& value)
{
    AddPropertyValue(name, KVXMLUtils::WcharToUtf8(value));
}

void KorvelXMLProperties::AddPropertyValue(const char* name, int value)
{
    AddPropertyValue(name, CUtils::FromInt(value));
}

void KorvelXMLProperties::AddPropertyValue(const char* name, int64_t value)
{
    AddPropertyValue(name, std::to_string(value));
}

int KorvelXMLProperties::GetPropertiesCount(const char* name) const
{
    return KVXMLUtils::CountChildElementsByName(multiple_, name);
}

TiXmlElement* KorvelXMLProperties::FindValue(const char* name, int index) const
{
    if (index < 0 || !multiple_)
        return nullptr;
    // The lookup goes through a const node and so cannot add a missing element; taking const away
    // again is allowed because multiple_ points to a non-const element.
    return const_cast<TiXmlElement*>(
        KVXMLUtils::FindChildElementByName(static_cast<const TiXmlNode*>(multiple_), name, index));
}

std::wstring KorvelXMLProperties::GetPropertyStringValue(const char* name, int index) const
{
    return KVXMLUtils::GetElementValue(FindValue(name, index), std::wstring());
}

int KorvelXMLProperties::GetPropertyIntValue(const char* name, int index) const
{
    return KVXMLUtils::GetElementIntValue(FindValue(name, index), 0);
}

int64_t KorvelXMLProperties::GetPropertyLongValue(const char* name, int index) const
{
    return KVXMLUtils::GetElementLongValue(FindValue(name, index), 0);
}

void KorvelXMLProperties::RemovePropertyValue(const char* name, int index)
{
    // Later values of the same name move down by one: after removing index 0, the former index 1
    // is 0. To remove several, go from the highest index down.
    if (TiXmlElement* e = FindValue(name, index))
        multiple_->RemoveChild(e);
}

void KorvelXMLProperties::ClearProperty(const char* name)
{
    if (multiple_ && name)
        KVXMLUtils::RemoveChildElementsByName(multiple_, name);
}

TiXmlElement* KorvelXMLProperties::GetFirstNonUniqueProperty() const
{
    return multiple_ ? multiple_->FirstChildElement() : nullptr;
}

void KorvelXMLProperties::ToJson(Json::Value& out) const
{
    if (unique_ && unique_->FirstChildElement())
        KorvelXMLUniqueProperties::ToJson(out["unique"]);
    if (!multiple_)
        return;
    for (const TiXmlElement* e = multiple_->FirstChildElement(); e; e = e->NextSiblingElement()) {
        // Repeated values join the unique ones under "unique" and form an array even when there is
        // one: Unique A=1 with Multiple A=2 and B=3 gives {"A": ["1", "2"], "B": ["3"]}.
        // operator[] adds a null member for a new name, which append turns into an array.
        Json::Value& member = out["unique"][e->Value()];
        if (!member.isNull() && !member.isArray()) {
            // A unique property of the same name: both go into one array.
            Json::Value list(Json::arrayValue);
            list.append(member);
            member = list;
        }
        const char* text = KVXMLUtils::TextOf(e);
        member.append(text ? text : "");
    }
}

void KorvelXMLProperties::SetFromJson(const Json::Value& in)
{
    // Only unique properties are read. An array, the form ToJson gives repeated values, is ignored
    // by SetPropertyJsonValue, so Multiple stays as it was.
    if (in.isMember("unique"))
        KorvelXMLUniqueProperties::SetFromJson(in["unique"]);
}
