/*
 * Keeps named settings as texts in a user data document and converts them to and from numbers, XML
 * and JSON. Reads and writes call LoadProperties first, so a subclass can fill the store on
 * demand, and writes call SetModified when a stored text really changed. A process-wide factory
 * pointer decides which store a ProjectSettings handle creates; the handle installs the default
 * factory if that pointer is still null, and deletes its store at the end.
 */
#include "UserData/ProjectSettings.h"

#include "Foundation/KVException.h"
#include "UserData/XmlNames.h"
#include "Utils/CUtils.h"

#include <atomic>
#include <climits>
#include <new>

namespace {

std::atomic<ProjectSettingsImpl::Factory> gFactory{nullptr};

const TiXmlText* FirstText(const TiXmlElement* element)
{
    // Looks at the first child alone: if that is a comment or an element, the result is null,
    // which callers turn into the empty text.
    const TiXmlNode* first = element->FirstChild();
    return first ? first->ToText() : nullptr;
}

} // namespace

void ProjectSettingsImpl::RegisterFactory(Factory factory) { gFactory.store(factory); }

ProjectSettingsImpl::Factory ProjectSettingsImpl::GetFactory() { return gFactory.load(); }

ProjectSettingsImpl::~ProjectSettingsImpl() = default;

std::wstring ProjectSettingsImpl::GetProperty(const char* name)
{
    LoadProperties();
    return userData_.GetProperties().GetUniquePropertyValue(name, std::wstring());
}

int ProjectSettingsImpl::GetPropertyAsInt(const char* name, int def)
{
    // Through UTF-8: a text with other letters is no number.
    const std::string text = CUtils::WstringToStringUTF8(GetProperty(name));
    if (!CUtils::IsIntegerNumber(text.c_str()))
        return def;
    // The text is converted twice with different fallbacks, 0 and 1. A readable number such as 12
    // gives 12 both times; a failed conversion gives 0 and then 1, and the mismatch selects def.
    const int64_t value = CUtils::ToLongLong(text.c_str(), 10, 0);
    // A number past the 64-bit range also reads as the default.
    if (value < INT_MIN || value > INT_MAX || CUtils::ToLongLong(text.c_str(), 10, 1) != value)
        return def;
    return static_cast<int>(value);
}

double ProjectSettingsImpl::GetPropertyAsDouble(const char* name, double def)
{
    const std::string text = CUtils::WstringToStringUTF8(GetProperty(name));
    if (!CUtils::IsRealNumber(text.c_str()))
        return def;
    // The fallback here is 0.0, not def: it applies to a text that passed the check above but is
    // refused by the conversion.
    return CUtils::ToDouble(text.c_str(), false, 0.0);
}

bool ProjectSettingsImpl::Store(const char* name, const std::string& utf8)
{
    // The copy is a view on the same element, so writing through it changes userData_. Marking the
    // store modified is left to the callers, which lets a batch do it once.
    KorvelXMLProperties properties = userData_.GetProperties();
    return properties.SetUniquePropertyValue(name, utf8.c_str(), false);
}

bool ProjectSettingsImpl::SetProperty(const char* name, const std::wstring& value)
{
    LoadProperties();
    const bool changed = Store(name, CUtils::WstringToStringUTF8(value));
    if (changed)
        SetModified();
    return changed;
}

bool ProjectSettingsImpl::SetProperty(const char* name, int value)
{
    return SetProperty(name, CUtils::StringUTF8ToWstring(CUtils::FromInt(value)));
}

bool ProjectSettingsImpl::SetProperty(const char* name, double value)
{
    // Changes are judged by text, not by number: a setting held as 1.5 becomes 1.50000000000000000
    // and counts as changed, while setting 1.5 again does not.
    return SetProperty(name, CUtils::StringUTF8ToWstring(UserDataXml::FixedText17(value)));
}

void ProjectSettingsImpl::SetProperties(const TiXmlElement* element)
{
    if (!element)
        return;
    LoadProperties();
    bool changed = false;
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const TiXmlText* text = FirstText(child);
        // Store must stay on the left of the ||; otherwise the first change would short-circuit
        // the remaining writes.
        changed = Store(child->Value(), text ? text->Value() : "") || changed;
    }
    if (changed)
        SetModified();
}

void ProjectSettingsImpl::DumpPropertiesToJSON(Json::Value& out)
{
    LoadProperties();
    out = Json::Value(Json::objectValue);
    for (const TiXmlElement* e = userData_.GetProperties().GetFirstUniqueProperty(); e; e = e->NextSiblingElement()) {
        const TiXmlText* text = FirstText(e);
        out[e->Value()] = text ? text->Value() : "";
    }
}

bool ProjectSettingsImpl::LoadPropertiesFromJSON(const Json::Value& in)
{
    LoadProperties();
    bool changed = false;
    if (!in.isObject())
        return false;
    // A name XML cannot hold refuses the whole object before anything changes.
    for (const std::string& name : in.getMemberNames())
        if (!in[name].isArray() && !in[name].isObject())
            UserDataXml::CheckElementName(name.c_str());
    for (const std::string& name : in.getMemberNames()) {
        const Json::Value& value = in[name];
        if (value.isArray() || value.isObject())
            continue;
        // asString turns true into "true" and null into the empty text, so a null member blanks
        // the setting and does not remove it.
        const std::string text = CUtils::WstringToStringUTF8(CUtils::StringUTF8ToWstring(value.asString()));
        changed = Store(name.c_str(), text) || changed;
    }
    if (changed)
        SetModified();
    return changed;
}

bool ProjectSettingsDummy::GetProjectOffset(Point3DKV& offset)
{
    offset = Point3DKV();
    return true;
}

ProjectSettingsImpl* CreateDefaultProjectSettings()
{
    try {
        return new ProjectSettingsDummy();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ProjectSettings::ProjectSettings()
{
    ProjectSettingsImpl::Factory expected = nullptr;
    // Installs the default only where the pointer is null, so a factory registered earlier is
    // kept.
    gFactory.compare_exchange_strong(expected, &CreateDefaultProjectSettings);
    store_ = ProjectSettingsImpl::GetFactory()();
    if (!store_)
        throw KVException(0, "No project settings store");
}

ProjectSettings::~ProjectSettings() { delete store_; }
