#include "Addon/VersionedItemsHandler.h"

#include "Addon/AddonBase.h"
#include "Addon/AddonCommand.h"
#include "Addon/AttributeHandlerBase.h"
#include "Foundation/LocalizationManager.h"
#include "Foundation/TFormatPackage.h"
#include "UserData/KorvelUserData.h"
#include "Utils/CUtils.h"

#include <set>

namespace {

std::string Text(const Json::Value& v) { return v.isString() ? v.asString() : std::string(); }

} // namespace

VersionedItemsHandler::VersionedItemsHandler(AttributeHandlerBase& attributes, AddonBase& addon)
    : attributes_(attributes), addon_(addon)
{}

int VersionedItemsHandler::GatherVersionedItems(std::vector<VersionedItem>& items)
{
    if (!collected_) {
        items_.clear();
        std::set<TAttributeType> types;
        attributes_.GetSupportedAttributeTypes(types);
        for (TAttributeType type : types) {
            if (type != kAttributeSandwich && type != kAttributeBuildingMaterial)
                continue;
            Json::Value list;
            if (attributes_.ListAttributes(type, AttributeHandlerBase::kFilterUserData, list) != 0)
                continue;
            const Json::Value& attributes = list["attributes"];
            if (!attributes.isObject())
                continue;
            for (const std::string& key : attributes.getMemberNames()) {
                const Json::Value& a = attributes[key];
                VersionedItem item;
                item.internal_id = key;
                item.type = type;
                const Json::Value& named = a.isMember("header") ? a["header"] : a;
                item.name = CUtils::StringUTF8ToWstring(Text(named["name"]));
                const Json::Value& unique = a["user_data"]["properties"]["unique"];
                if (unique.isObject()) {
                    if (unique.isMember("VersionedItem") && Text(unique["VersionedItem"]) != "0")
                        continue;
                    item.version =
                        unique.isMember("checked_version") ? Text(unique["checked_version"]) : Text(unique["version"]);
                    item.guid = Text(unique["guid"]);
                }
                items_.push_back(std::move(item));
            }
        }
        collected_ = true;
    }
    items = items_;
    return 0;
}

int VersionedItemsHandler::GatherOutdatedItemsDetails(std::vector<VersionedItemDetails>& items)
{
    for (VersionedItemDetails& item : items) {
        if (attributes_.GetAttribute(item.type, item.internal_id, 7, item.details) != 0)
            item.details = Json::Value();
        KorvelUserData data;
        if (attributes_.GetAttributeUserData(item.type, item.internal_id, data) == 0) {
            data.GetProperties().SetUniquePropertyValue("checked_version", item.version.c_str(), false);
            attributes_.SetAttributeUserData(item.type, item.internal_id, data);
        }
    }
    collected_ = false;
    return 0;
}

void VersionedItemsHandler::ReportOutdatedVersionedItems(std::vector<VersionedItemDetails>& items)
{
    std::wstring names;
    for (const VersionedItemDetails& item : items) {
        if (!names.empty())
            names += L"\n";
        names += item.name;
    }
    const std::wstring message = StringUtils::FormatWString(
        LocalizationManager::GetW(LocalizedStringCode::STR_NEW_VERSIONED_ITEMS_AVAILABLE), names);
    // The box and the command belong to the host's main thread.
    addon_.RunInMainThread([&] {
        if (addon_.ShowApproval(message, LocalizationManager::GetW(LocalizedStringCode::STR_MATERIAL_DIALOG_TITLE)))
            addon_.ExecuteAddonCommand(Korvan::kDataVerification);
        return 0;
    });
}
