// Element user data, its property views and property sets, the project
// settings store over callbacks, and the XML elements they hand out.
#include "FlatC/FlatCommon.h"
#include "FlatC/FlatRecords.h"
#include "FlatC/SettingsProgressCS.h"
#include "Foundation/KVXMLUtils.h"
#include "Ifc/IFCUserData.h"
#include "UserData/KorvelUserData.h"
#include "UserData/XmlPrinter.h"
#include "Utils/CUtils.h"
#include "Utils/JsonUtils.h"

#include <cstring>
#include <memory>

namespace {

// The cast from void* is unchecked: the handle must be the non-null KorvelUserData pointer that
// KorvelUserData_Create returned, or the behaviour is undefined.
KorvelUserData& Data(void* handle) { return *static_cast<KorvelUserData*>(handle); }
KorvelXMLProperties& Props(void* handle) { return *static_cast<KorvelXMLProperties*>(handle); }

// Null and "" both count as no name. Callers test this first, so that a null pointer never goes on
// to a lookup.
bool Named(const char* name) { return name && *name; }

// The element's children, one compact line each, side by side.
std::string PrintChildren(const TiXmlElement* element)
{
    std::string out;
    // The walk goes over nodes, not elements, so text and comments between child elements are
    // printed too. The element's own tag and attributes are left out.
    for (const TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling())
        out += UserDataXml::PrintCompact(*child);
    return out;
}

std::string Trimmed(const std::string& text)
{
    const char* blanks = " \r\n\t";
    const size_t first = text.find_first_not_of(blanks);
    // Text of nothing but blanks has no first character to keep. Without this return, substr would
    // be called with npos and throw std::out_of_range.
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(blanks);
    // For " {}\n" first is 1 and last is 2, so two characters from index 1 are kept: "{}".
    return text.substr(first, last - first + 1);
}

// Forwards its arguments to FlatC::Make and turns a failed allocation into a null handle. Other
// exceptions pass through to the caller.
template <class T, class... Args>
T* MakeOrNull(Args&&... args)
{
    try {
        return FlatC::Make<T>(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

extern "C" {

// --- KorvelUserData ---

KORVEL_API void* KorvelUserData_Create() { return MakeOrNull<KorvelUserData>(); }

// Pairs with KorvelUserData_Create. The cast gives the object its type back, which Release could
// not learn from a void*.
KORVEL_API void KorvelUserData_Delete(void* data) { FlatC::Release(static_cast<KorvelUserData*>(data)); }

KORVEL_API int KorvelUserData_ReadFromMemory(void* data, const char* text) { return Data(data).ReadFromMemory(text); }

KORVEL_API int KorvelUserData_Serialize(void* data, char* buffer, int capacity)
{
    // Goes in as the buffer's capacity; whatever it holds after Serialize is the function's
    // result.
    int size = capacity;
    Data(data).Serialize(buffer, size);
    return size;
}

KORVEL_API const char* KorvelUserData_GetLastParseErrorMsg(void* data) { return Data(data).GetLastParseErrorMsg(); }

KORVEL_API bool KorvelUserData_IsDefault(void* data) { return Data(data).IsDefault(); }
KORVEL_API void KorvelUserData_MakeDefault(void* data) { Data(data).MakeDefault(); }

KORVEL_API bool KorvelUserData_HasData(void* data, const char* name) { return Named(name) && Data(data).HasData(name); }

KORVEL_API void KorvelUserData_ClearData(void* data, const char* name)
{
    if (Named(name))
        Data(data).ClearData(name);
}

KORVEL_API KVBSTR KorvelUserData_GetData(void* data, const char* name)
{
    if (!Named(name))
        return nullptr;
    TiXmlElement* section = Data(data).GetData(name);
    // The result holds the section's content without its own tag, whereas KorvelUserData_SetData
    // expects XML with one enclosing root element.
    return section ? FlatC::Utf8ToBstrOrNull(PrintChildren(section)) : nullptr;
}

// Replaces a section's content with that of the root element in xml. The root's name is dropped,
// while its attributes and children move under the existing section. For a section with a="1", the
// text <x b="2"><c/></x> leaves a="1", b="2" and the child c.
KORVEL_API void KorvelUserData_SetData(void* data, const char* name, const char16_t* xml)
{
    if (!Named(name))
        return;
    TiXmlElement* section = Data(data).GetData(name);
    if (!section)
        return;
    // Removes the child nodes but not the attributes, so an attribute the new XML does not mention
    // keeps its value. This happens before parsing: text that fails to parse, or has no root
    // element, leaves the section without children.
    section->Clear();
    const std::string text = FlatC::ToUtf8(xml);
    TiXmlDocument parsed;
    if (!KVXMLUtils::ParseDocument(parsed, text, TIXML_ENCODING_UTF8)) {
        // Recorded as the document's last error, as a read would.
        Data(data).GetDocument().SetError(parsed.ErrorId(), nullptr, nullptr, TIXML_ENCODING_UTF8);
        return;
    }
    const TiXmlElement* element = parsed.RootElement();
    if (!element)
        return;
    // The section keeps its name, so the data stays found under it.
    for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
        section->SetAttribute(a->Name(), a->Value());
    // InsertEndChild adds a copy of the node. The source list therefore stays intact during the
    // walk, and the copies outlive the local document.
    for (const TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling())
        section->InsertEndChild(*child);
}

KORVEL_API void* KorvelUserData_GetProperties(void* data)
{
    // The view is an object of its own, to be released with KorvelXMLProperties_Delete and not
    // with the user data's delete function.
    return MakeOrNull<KorvelXMLProperties>(Data(data).GetProperties());
}

KORVEL_API void* KorvelUserData_GetPropertySets(void* data)
{
    return MakeOrNull<KorvelXMLPropertySets>(Data(data).GetPropertySets());
}

KORVEL_API void* KorvelUserData_GetIfcProperties(void* data)
{
    TiXmlElement* section = Data(data).GetData("IfcProperties");
    // The cast makes MakeOrNull deduce and forward a TiXmlNode*; without it the constructor would
    // be given a TiXmlElement*.
    return MakeOrNull<IFCUserData>(static_cast<TiXmlNode*>(section));
}

KORVEL_API bool KorvelUserData_HasElementSynchronization(void* data) { return Data(data).HasElementSynchronisation(); }

KORVEL_API void KorvelUserData_GetElementSynchronization(void* data, ElementSynchronisationInfo* out,
                                                         const char* target)
{
    // A null target is passed on as an empty string. With a null out nothing is looked up.
    if (out)
        *out = Data(data).GetElementSynchronisation(target ? target : "");
}

KORVEL_API KVBSTR KorvelUserData_ToJson(void* data)
{
    Json::Value out;
    Data(data).ToJson(out);
    // Trimming touches just the two ends of the printed text, so blanks inside JSON strings
    // survive.
    return MakeAutomationString(Trimmed(JsonUtils::Compact(out)));
}

KORVEL_API void KorvelUserData_FromJson(void* data, const char16_t* json)
{
    const std::string text = FlatC::ToUtf8(json);
    JsonUtils::ParseSettings settings;
    settings.collectComments = false;
    Json::Value value;
    // SetFromJson runs only after a successful parse, so malformed JSON leaves the data as it was.
    if (JsonUtils::Parse(text, value, nullptr, settings))
        Data(data).SetFromJson(value);
}

// --- Property views ---

KORVEL_API void KorvelXMLProperties_Delete(void* properties)
{
    FlatC::Release(static_cast<KorvelXMLProperties*>(properties));
}

KORVEL_API void KorvelXMLProperties_Clear(void* properties) { Props(properties).Clear(); }
KORVEL_API bool KorvelXMLProperties_IsEmpty(void* properties) { return Props(properties).IsEmpty(); }

KORVEL_API bool KorvelXMLProperties_HasUniquePropertyValue(void* properties, const char* name)
{
    return Named(name) && Props(properties).HasUniquePropertyValue(name);
}

KORVEL_API KVBSTR KorvelXMLProperties_GetUniquePropertyValue(void* properties, const char* name)
{
    std::string value;
    // One call both tests for the property and fills value. Null is returned for a missing name or
    // when there is no unique property; a property found with an empty value still goes on to
    // MakeAutomationString.
    if (!Named(name) || !Props(properties).HasUniquePropertyValue(name, &value))
        return nullptr;
    return MakeAutomationString(value);
}

KORVEL_API KVBSTR KorvelXMLProperties_GetUniquePropertyValueOrDefault(void* properties, const char* name,
                                                                      const char16_t* def)
{
    std::string value;
    // The default is converted and used only when the lookup fails. A property that is found wins
    // even if its value is empty.
    if (Named(name) && Props(properties).HasUniquePropertyValue(name, &value))
        return MakeAutomationString(value);
    return MakeAutomationString(FlatC::ToUtf8(def));
}

KORVEL_API bool KorvelXMLProperties_SetUniquePropertyValue(void* properties, const char* name, const char16_t* value)
{
    return Named(name) && Props(properties).SetUniquePropertyValue(name, FlatC::ToWide(value));
}

KORVEL_API bool KorvelXMLProperties_SetUniquePropertyCDataValue(void* properties, const char* name, const char* bytes,
                                                                int length)
{
    if (!Named(name))
        return false;
    const std::string value(bytes && length > 0 ? bytes : "", length > 0 ? size_t(length) : 0);
    return Props(properties).SetUniquePropertyValue(name, value, true);
}

KORVEL_API bool KorvelXMLProperties_ClearUniqueProperty(void* properties, const char* name)
{
    return Named(name) && Props(properties).ClearUniqueProperty(name);
}

KORVEL_API void* KorvelXMLProperties_GetFirstUniqueProperty(void* properties)
{
    return Props(properties).GetFirstUniqueProperty();
}

// --- Property sets ---

KORVEL_API void KorvelXMLPropertySets_Delete(void* sets) { FlatC::Release(static_cast<KorvelXMLPropertySets*>(sets)); }

KORVEL_API void* KorvelXMLPropertySets_GetFirstSet(void* sets)
{
    return static_cast<KorvelXMLPropertySets*>(sets)->GetFirstPset();
}

KORVEL_API void* KorvelXMLPropertySets_NextSet(void* element)
{
    // Accepting null lets a caller pass on the result of KorvelXMLPropertySets_GetFirstSet without
    // testing it.
    if (!element)
        return nullptr;
    // Siblings with another tag are skipped, and null marks the end of the sets.
    return static_cast<TiXmlElement*>(element)->NextSiblingElement("Pset");
}

KORVEL_API void* KorvelXMLPropertySets_GetSet(void* sets, const char16_t* name)
{
    return static_cast<KorvelXMLPropertySets*>(sets)->GetPsetByName(FlatC::ToWide(name));
}

// --- Project settings ---

using SettingsFactory = ProjectSettingsImpl* (*)();

KORVEL_API SettingsFactory InitProjectSettings(FlatC::SettingsLoad load, FlatC::SettingsSave save,
                                               FlatC::SettingsOffset offset)
{
    return FlatC::Reported([&] {
        // The callbacks are stored before the factory is registered, so settings created through
        // the factory find them in place.
        FlatC::ProjectSettingsCS::SetCallbacks(load, save, offset);
        ProjectSettingsImpl::RegisterFactory(&FlatC::ProjectSettingsCS::Create);
        return &FlatC::ProjectSettingsCS::Create;
    });
}

// --- XML elements ---

KORVEL_API KVBSTR TiXmlElement_Name(void* element)
{
    const char* name = static_cast<TiXmlElement*>(element)->Value();
    return MakeAutomationString(name ? name : "");
}

KORVEL_API KVBSTR TiXmlElement_Attribute(void* element, const char16_t* name)
{
    const char* value = static_cast<TiXmlElement*>(element)->Attribute(FlatC::ToUtf8(name).c_str());
    // A missing attribute and an empty one give the same result, so the caller cannot tell them
    // apart here.
    return MakeAutomationString(value ? value : "");
}

KORVEL_API KVBSTR TiXmlElement_TextValue(void* element)
{
    // Only the first child is considered: <a>hi<b/></a> gives "hi", but <a><b/>hi</a> gives an
    // empty text.
    const TiXmlNode* first = static_cast<TiXmlElement*>(element)->FirstChild();
    const TiXmlText* text = first ? first->ToText() : nullptr;
    return MakeAutomationString(text && text->Value() ? text->Value() : "");
}

KORVEL_API void* TiXmlElement_FirstChildElement(void* element)
{
    return static_cast<TiXmlElement*>(element)->FirstChildElement();
}

KORVEL_API void* TiXmlElement_NextSibling(void* element)
{
    // Steps over text and comments to the next element of whatever name, and gives null after the
    // last. Unlike KorvelXMLPropertySets_NextSet, it needs a non-null element.
    return static_cast<TiXmlElement*>(element)->NextSiblingElement();
}

} // extern "C"
