#pragma once

#include "Addon/VersionedItem.h"
#include "Foundation/KorvelExport.h"

#include <vector>

class AddonBase;
class AttributeHandlerBase;

// The add-on's listener of the item-version check: it reads and marks the
// project's catalogue items through the attribute handler and offers the
// data verification page when newer versions exist.
class KORVEL_API VersionedItemsHandler final : public MProjectItemsVersionListener
{
public:
    VersionedItemsHandler(AttributeHandlerBase& attributes, AddonBase& addon);
    ~VersionedItemsHandler() = default;
    VersionedItemsHandler(const VersionedItemsHandler&) = delete;
    VersionedItemsHandler& operator=(const VersionedItemsHandler&) = delete;

    int GatherVersionedItems(std::vector<VersionedItem>& items) override;
    int GatherOutdatedItemsDetails(std::vector<VersionedItemDetails>& items) override;
    void ReportOutdatedVersionedItems(std::vector<VersionedItemDetails>& items) override;

private:
    AttributeHandlerBase& attributes_;
    AddonBase& addon_;
    std::vector<VersionedItem> items_;
    bool collected_ = false;
};
