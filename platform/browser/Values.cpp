// Nested containers of the message lists.
#include "browser/CefValues.h"

// Nested dictionaries and lists share one slot layout: a setter tags the slot with its type, or as
// null for an empty reference, and a getter checks that tag before its static cast, giving nullptr
// for a missing slot or another type.
bool CefListValue::SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value)
{
    Plain(index, value ? VTYPE_DICTIONARY : VTYPE_NULL).container = value.get();
    return true;
}

bool CefListValue::SetList(size_t index, CefRefPtr<CefListValue> value)
{
    Plain(index, value ? VTYPE_LIST : VTYPE_NULL).container = value.get();
    return true;
}

CefRefPtr<CefDictionaryValue> CefListValue::GetDictionary(size_t index) const
{
    const Value* v = At(index);
    return v && v->type == VTYPE_DICTIONARY ? static_cast<CefDictionaryValue*>(v->container.get()) : nullptr;
}

CefRefPtr<CefListValue> CefListValue::GetList(size_t index) const
{
    const Value* v = At(index);
    return v && v->type == VTYPE_LIST ? static_cast<CefListValue*>(v->container.get()) : nullptr;
}
