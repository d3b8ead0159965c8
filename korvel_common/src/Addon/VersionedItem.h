#pragma once

#include "Elements/ElementTypes.h"
#include "Foundation/KorvelExport.h"

#include <json/value.h>

#include <string>
#include <vector>

// One catalogue item of the project.
struct KORVEL_API VersionedItem
{
    std::wstring name;
    std::string internal_id;
    std::string guid;
    TAttributeType type = static_cast<TAttributeType>(0);
    std::string version;
};

struct KORVEL_API VersionedItemDetails : VersionedItem
{
    Json::Value details; // the item's attribute JSON; null until filled
};

// Works on the project for the periodic item-version check.
class KORVEL_API MProjectItemsVersionListener
{
public:
    virtual int GatherVersionedItems(std::vector<VersionedItem>& items) = 0;
    // Not 0 drops the list.
    virtual int GatherOutdatedItemsDetails(std::vector<VersionedItemDetails>& items) = 0;
    virtual void ReportOutdatedVersionedItems(std::vector<VersionedItemDetails>& items) = 0;

protected:
    ~MProjectItemsVersionListener() = default;
};
