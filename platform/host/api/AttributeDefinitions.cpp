/*
 * Reads the definition members of one attribute into a JSON object of their own. A table maps the
 * attribute kind to its member names, GetAttribute supplies the record, and the members it holds
 * are copied over. Codes set through the control call are shared state that stands in front of the
 * read until cleared.
 */
#include "host/api/AttributeDefinitions.h"

#include "host/api/HostApi.h"
#include "host/api/HostState.h"

#include <map>
#include <vector>

namespace kvhost {
namespace {

std::map<int32_t, int32_t>& Failures()
{
    static std::map<int32_t, int32_t> failures;
    return failures;
}

const std::vector<const char*>* DefinitionMembers(int32_t kind)
{
    static const std::map<int32_t, std::vector<const char*>> members = {
        {AttributeKind_Linetype, {"dashes", "items"}},
        {AttributeKind_Fill, {"lines", "parts", "symbolLines", "symbolArcs", "symbolPolygons"}},
        {AttributeKind_Composite, {"skins", "lines"}},
        {AttributeKind_LayerCombination, {"entries"}},
        {AttributeKind_ZoneCategory, {"parameters"}},
        {AttributeKind_PenTable, {"pens"}},
        {AttributeKind_Profile, {"image"}},
    };
    auto it = members.find(kind);
    return it == members.end() ? nullptr : &it->second;
}

} // namespace

int32_t GetAttributeDefinition(int32_t kind, int32_t index, Json::Value& definition)
{
    KVH_MAIN_ONLY("GetAttributeDefinition");
    const std::vector<const char*>* members = DefinitionMembers(kind);
    // The kind is checked before the set failures, so a kind outside the table answers
    // APIERR_BADPARS even when a code was set for it.
    if (!members)
        return APIERR_BADPARS;
    auto failure = Failures().find(kind);
    if (failure != Failures().end())
        return failure->second;
    Attribute a;
    if (int32_t rc = GetAttribute(kind, index, a))
        return rc;
    definition = Json::Value(Json::objectValue);
    for (const char* m : *members)
        if (a.fields.isMember(m))
            definition[m] = a.fields[m];
    return NoError;
}

namespace control {
void FailAttributeDefinitions(int32_t kind, int32_t code)
{
    // A stored 0 would end the read early with the definition unfilled, so 0 removes the entry.
    if (code == 0)
        Failures().erase(kind);
    else
        Failures()[kind] = code;
}
} // namespace control

namespace detail {
void ResetAttributeDefinitions() { Failures().clear(); }
} // namespace detail

} // namespace kvhost
