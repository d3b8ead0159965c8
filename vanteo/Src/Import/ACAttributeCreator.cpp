#include "Import/ACAttributeCreator.h"

#include "ACUtils.h"
#include "Companion.h"
#include "Foundation/LogSite.h"
#include "Foundation/TFormatPackage.h"
#include "Import/ImportReport.h"
#include "Utils/CUtils.h"
#include "host/api/Drawing.h"
#include "host/api/HostApi.h"

#include <utf8.h>

#include <cmath>
#include <cstdio>

namespace vanteo {

namespace {

constexpr LogSite kLog("ACAttributeCreator.cpp");

} // namespace

bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

std::u16string ACAttributeCreator::AttemptName(const std::string& catalogueName, int attempt)
{
    std::string valid;
    utf8::replace_invalid(catalogueName.begin(), catalogueName.end(), std::back_inserter(valid));
    std::string suffix;
    if (attempt > 0) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, " (%d)", attempt);
        suffix = buffer;
    }
    return kvhost::ToHostString(CutUtf8(valid, kAttributeNameLength - suffix.size()) + suffix);
}

int32_t ACAttributeCreator::Create(const Kind& kind, std::wstring& name, int attempt)
{
    int32_t result = 0;
    for (int n = attempt < 0 ? 0 : attempt;; ++n) {
        kvhost::Attribute attribute;
        attribute.header.kind = kind.type;
        attribute.header.index = kind.headerIndex;
        const std::u16string hostName = AttemptName(kind.catalogueName, n);
        attribute.header.name = hostName;
        name.assign(hostName.begin(), hostName.end());
        const std::string utf8Name = kvhost::ToUtf8(hostName);
        if (kind.nameLine)
            kLog.Info(__LINE__, kind.function, TFormatPackage(kind.nameLine, utf8Name.c_str()));

        result = kind.fill ? kind.fill(attribute) : 0;
        if (result == 0)
            result = kind.modify ? kvhost::ModifyAttribute(attribute) : kvhost::CreateAttribute(attribute);

        if (result == 0) {
            kLog.Info(__LINE__, kind.function, TFormatPackage(kind.successLine, utf8Name.c_str()));
            if (kind.cache)
                kind.cache->emplace(kind.key, attribute.header.index);
            if (kind.followUp)
                kind.followUp(attribute, false);
            if (kind.folder)
                PutIntoCategoryFolder(kind.type, attribute.header.guid, kind.category);
            return 0;
        }
        if (kind.modify) {
            if (kind.folder)
                PutIntoCategoryFolder(kind.type, attribute.header.guid, kind.category);
            return result;
        }
        const std::string errorName = importing::GetApiErrorName(result);
        kLog.Info(__LINE__, kind.function, TFormatPackage(kind.errorLine, utf8Name.c_str(), errorName.c_str()));
        if (result != kvhost::APIERR_ATTREXIST) {
            if (kind.folder)
                PutIntoCategoryFolder(kind.type, attribute.header.guid, kind.category);
            return result;
        }
        kvhost::Attribute existing;
        const bool read = kvhost::GetAttribute(kind.type, attribute.header.index, existing) == 0;
        if (read && (!kind.equal || kind.equal(existing, attribute))) {
            if (kind.cache)
                kind.cache->emplace(kind.key, existing.header.index);
            if (kind.followUp)
                kind.followUp(existing, true);
            if (kind.folder)
                PutIntoCategoryFolder(kind.type, attribute.header.guid, kind.category);
            return kind.reusedResult;
        }
        // A different attribute holds the name: try the next number, up to a bound.
        if (n + 1 >= kMaxNameAttempts) {
            kLog.Error(__LINE__, kind.function,
                       TFormatPackage("AttributeCreator Error: no free name for {0} after {1} attempts\n",
                                      kind.catalogueName.c_str(), kMaxNameAttempts));
            if (kind.folder)
                PutIntoCategoryFolder(kind.type, attribute.header.guid, kind.category);
            return result;
        }
    }
}

int32_t ACAttributeCreator::PutIntoCategoryFolder(int32_t type, const kvhost::Guid& attribute,
                                                  const std::string& category)
{
    kvhost::AttributeFolder folder;
    folder.kind = type;
    for (const std::string& part : CUtils::Split(category, '/', false, false))
        folder.path.push_back(kvhost::ToHostString(part));
    if (folder.path.empty())
        folder.path.push_back(u"Korvel");
    kvhost::CreateAttributeFolder(folder);
    return kvhost::MoveAttributesAndFolders({}, {attribute}, folder);
}

int32_t ACAttributeCreator::GetMaterialIndex(int16_t number) const
{
    auto it = materialIndices.find(number);
    return it == materialIndices.end() ? number : it->second;
}

int32_t ACAttributeCreator::ReadAttributeUserData(int32_t type, int32_t index, KorvelUserData& data)
{
    return vanteo::ReadAttributeUserData(type, index, data);
}

int32_t ACAttributeCreator::WriteAttributeUserData(int32_t type, int32_t index, const KorvelUserData& data)
{
    return vanteo::WriteAttributeUserData(type, index, data);
}

} // namespace vanteo
