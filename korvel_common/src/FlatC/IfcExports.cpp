// The IFC property data of an element through small views into its XML.
#include "FlatC/FlatCommon.h"
#include "Ifc/IFCUserData.h"

#include <type_traits>

namespace {

using Set = IFCUserDataPropertySet;
using Property = IFCUserDataProperty;
using ValueType = IFCUserDataValueType;
using Value = IFCUserDataValue;

// Released without a destructor: they only point into their document.
static_assert(std::is_trivially_destructible_v<Property> && std::is_trivially_destructible_v<ValueType> &&
                  std::is_trivially_destructible_v<Value>,
              "property, value type and value views own nothing");

// Handles arrive as void pointers and are cast with no check of type or null, so each must be the
// exact pointer this interface gave out for that type.
IFCUserData& Ifc(void* h) { return *static_cast<IFCUserData*>(h); }
Set& PSet(void* h) { return *static_cast<Set*>(h); }
Property& Prop(void* h) { return *static_cast<Property*>(h); }
ValueType& Type(void* h) { return *static_cast<ValueType*>(h); }
Value& Val(void* h) { return *static_cast<Value*>(h); }

// A new view in the hooked heap; null only when memory runs out.
template <class T>
void* View(const T& view)
{
    try {
        // The view is copied into a heap object that the caller owns and must give back through
        // the matching _Delete function.
        return FlatC::Make<T>(view);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Works with any type that has a ToJSON member filling a Json::Value, so data, sets, properties,
// value types and values share one path. The JSON tree is local; only the BSTR made from it leaves
// the function.
template <class T>
KVBSTR JsonText(const T& object)
{
    Json::Value out;
    object.ToJSON(out);
    return FlatC::JsonToBstr(out);
}

// The const reference can bind to a temporary string returned by a getter; the text is converted
// before such a temporary dies.
KVBSTR Text(const std::wstring& text) { return FlatC::WideToBstr(text); }

} // namespace

extern "C" {

KORVEL_API void* IFCUserData_Create()
{
    try {
        return FlatC::Make<IFCUserData>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Release is used rather than a bare KVAlloc::Free because IFCUserData is not among the types
// asserted to be trivially destructible.
KORVEL_API void IFCUserData_Delete(void* data) { FlatC::Release(static_cast<IFCUserData*>(data)); }
KORVEL_API int IFCUserData_GetPropertySetsCount(void* data) { return Ifc(data).GetPropertySetsCount(); }
// Each call makes a fresh handle, even for an index asked for before, so each result needs its own
// IFCUserDataPropertySet_Delete. Views lead into the XML of the data object, so stop using them
// before that object is deleted.
KORVEL_API void* IFCUserData_GetPropertySet(void* data, int index) { return View(Ifc(data).GetPropertySet(index)); }
KORVEL_API void* IFCUserData_GetPropertySetByName(void* data, const char16_t* name)
{
    // Null stands for exhausted memory here, so a caller cannot use it to test whether a set of
    // that name exists.
    return View(Ifc(data).GetPropertySet(FlatC::ToWide(name)));
}
KORVEL_API bool IFCUserData_HasProperty(void* data, const char16_t* set, const char16_t* property)
{
    return Ifc(data).HasProperty(FlatC::ToWide(set), FlatC::ToWide(property));
}
KORVEL_API KVBSTR IFCUserData_ToJSON(void* data) { return JsonText(Ifc(data)); }

// Sets are left out of the trivially-destructible assertion, so they go through Release; a plain
// KVAlloc::Free would skip their destructor.
KORVEL_API void IFCUserDataPropertySet_Delete(void* set) { FlatC::Release(static_cast<Set*>(set)); }
KORVEL_API KVBSTR IFCUserDataPropertySet_GetName(void* set) { return Text(PSet(set).GetPropertySetName()); }
KORVEL_API KVBSTR IFCUserDataPropertySet_GetDisplayName(void* set)
{
    return Text(PSet(set).GetPropertySetDisplayName());
}
KORVEL_API int IFCUserDataPropertySet_GetPropertiesCount(void* set) { return PSet(set).GetPropertiesCount(); }
KORVEL_API void* IFCUserDataPropertySet_GetProperty(void* set, int index) { return View(PSet(set).GetProperty(index)); }
KORVEL_API void* IFCUserDataPropertySet_GetPropertyByName(void* set, const char16_t* name)
{
    // As with sets, null does not report an unknown name; IFCUserDataPropertySet_HasProperty
    // answers that question.
    return View(PSet(set).GetProperty(FlatC::ToWide(name)));
}
KORVEL_API bool IFCUserDataPropertySet_HasProperty(void* set, const char16_t* name)
{
    return PSet(set).HasProperty(FlatC::ToWide(name));
}
KORVEL_API bool IFCUserDataPropertySet_IsApplicableOnEntity(void* set, const char16_t* entity)
{
    return PSet(set).IsApplicableOnEntity(FlatC::ToWide(entity));
}
KORVEL_API KVBSTR IFCUserDataPropertySet_ToJSON(void* set) { return JsonText(PSet(set)); }

// Properties, value types and values only point into their document.
KORVEL_API void IFCUserDataProperty_Delete(void* property) { KVAlloc::Free(property); }
KORVEL_API KVBSTR IFCUserDataProperty_GetName(void* p) { return Text(Prop(p).GetPropertyName()); }
KORVEL_API KVBSTR IFCUserDataProperty_GetDisplayName(void* p) { return Text(Prop(p).GetPropertyDisplayName()); }
KORVEL_API KVBSTR IFCUserDataProperty_GetDescription(void* p) { return Text(Prop(p).GetPropertyDescription()); }
KORVEL_API int IFCUserDataProperty_GetTypeEnum(void* p) { return int(Prop(p).GetPropertyTypeEnum()); }
KORVEL_API bool IFCUserDataProperty_SetPropertyType(void* p, int type)
{
    // The number is cast straight to IFCPropertyType, so the caller has to pass one of that
    // enumeration's values.
    return FlatC::Reported([&] { return Prop(p).SetPropertyType(IFCPropertyType(type)); });
}
KORVEL_API int IFCUserDataProperty_GetValuesCount(void* p) { return Prop(p).GetValuesCount(); }
KORVEL_API void* IFCUserDataProperty_GetValue(void* p, int index, int column)
{
    return View(Prop(p).GetValue(index, column));
}
// The type is asked for by column alone, while IFCUserDataProperty_GetValue also needs an index,
// so the type does not vary with the index.
KORVEL_API void* IFCUserDataProperty_GetValueType(void* p, int column) { return View(Prop(p).GetValueType(column)); }
KORVEL_API KVBSTR IFCUserDataProperty_GetValueAsString(void* p) { return Text(Prop(p).GetValueAsString()); }
KORVEL_API KVBSTR IFCUserDataProperty_GetValueAsDisplayString(void* p) { return Text(Prop(p).GetValueDisplayString()); }
KORVEL_API bool IFCUserDataProperty_IsCustom(void* p) { return Prop(p).IsCustom(); }
KORVEL_API KVBSTR IFCUserDataProperty_ToJSON(void* p) { return JsonText(Prop(p)); }

// Freeing the memory without running a destructor is right only while the static_assert near the
// top holds; a member that owned something would leak here.
KORVEL_API void IFCUserDataValueType_Delete(void* type) { KVAlloc::Free(type); }
KORVEL_API KVBSTR IFCUserDataValueType_GetIfcType(void* t) { return Text(Type(t).GetIFCType()); }
KORVEL_API KVBSTR IFCUserDataValueType_GetDisplayName(void* t) { return Text(Type(t).GetDisplayName()); }
KORVEL_API KVBSTR IFCUserDataValueType_GetDefinition(void* t) { return Text(Type(t).GetDefinition()); }
KORVEL_API KVBSTR IFCUserDataValueType_GetUnit(void* t) { return Text(Type(t).GetValueUnitUnit()); }
KORVEL_API KVBSTR IFCUserDataValueType_GetUnitName(void* t) { return Text(Type(t).GetValueUnitName()); }
KORVEL_API int IFCUserDataValueType_GetPrimitiveTypeEnum(void* t) { return int(Type(t).GetPrimitiveTypeAsEnum()); }
KORVEL_API bool IFCUserDataValueType_HasBaseType(void* t) { return Type(t).HasBaseType(); }
// Makes a handle without asking HasBaseType first, so a non-null result does not prove that a base
// type exists. Callers walking up a chain of types should stop on IFCUserDataValueType_HasBaseType
// instead.
KORVEL_API void* IFCUserDataValueType_GetBaseType(void* t) { return View(Type(t).GetBaseType()); }
KORVEL_API bool IFCUserDataValueType_IsDerived(void* t) { return Type(t).IsDerived(); }
// Reports one component for any handle; the argument is unnamed and never read.
KORVEL_API int IFCUserDataValueType_GetComplexComponentsCount(void*) { return 1; }
KORVEL_API bool IFCUserDataValueType_SetType(void* t, const char16_t* first, const char16_t* second)
{
    // Both texts are converted inside the lambda, so a failure in the conversion passes through
    // Reported just as one in SetType does.
    return FlatC::Reported([&] { return Type(t).SetType(FlatC::ToWide(first), FlatC::ToWide(second)); });
}
KORVEL_API KVBSTR IFCUserDataValueType_ToJSON(void* t) { return JsonText(Type(t)); }

KORVEL_API void IFCUserDataValue_Delete(void* value) { KVAlloc::Free(value); }
KORVEL_API bool IFCUserDataValue_GetAsBool(void* v) { return Val(v).GetValueAsBool(); }
KORVEL_API int64_t IFCUserDataValue_GetAsInt(void* v) { return Val(v).GetValueAsInt(); }
// An IFC logical can be unknown as well as true or false, a third state that a bool cannot carry,
// hence the int.
KORVEL_API int IFCUserDataValue_GetAsLogical(void* v) { return Val(v).GetValueAsLogical(); }
KORVEL_API double IFCUserDataValue_GetAsReal(void* v) { return Val(v).GetValueAsReal(); }
KORVEL_API KVBSTR IFCUserDataValue_GetAsString(void* v) { return Text(Val(v).GetValueAsString()); }
KORVEL_API KVBSTR IFCUserDataValue_GetAsDisplayString(void* v) { return Text(Val(v).GetValueDisplayString()); }
KORVEL_API KVBSTR IFCUserDataValue_GetDefinition(void* v) { return Text(Val(v).GetValueDefinition()); }
// The data type gets a handle of its own, released separately from the value; since neither view
// owns anything, freeing one leaves the other usable.
KORVEL_API void* IFCUserDataValue_GetDataType(void* v) { return View(Val(v).GetDataType()); }
KORVEL_API void* IFCUserDataValue_GetSubValue(void* v, int index) { return View(Val(v).GetSubValue(index)); }
KORVEL_API bool IFCUserDataValue_IsReferenced(void* v) { return Val(v).IsReferenced(); }
KORVEL_API bool IFCUserDataValue_SetBoolValue(void* v, bool value) { return Val(v).SetBoolValue(value); }
// The parameter type picks the SetValue overload: double here, int64_t in
// IFCUserDataValue_SetIntValue and wide text in IFCUserDataValue_SetValue. Changing one of these
// types can silently select another overload.
KORVEL_API bool IFCUserDataValue_SetDoubleValue(void* v, double value) { return Val(v).SetValue(value); }
KORVEL_API bool IFCUserDataValue_SetIntValue(void* v, int64_t value) { return Val(v).SetValue(value); }
KORVEL_API bool IFCUserDataValue_SetLogicalValue(void* v, int value) { return Val(v).SetLogicalValue(value); }
KORVEL_API bool IFCUserDataValue_SetValue(void* v, const char16_t* text)
{
    return Val(v).SetValue(FlatC::ToWide(text));
}
KORVEL_API KVBSTR IFCUserDataValue_ToJSON(void* v) { return JsonText(Val(v)); }

} // extern "C"
