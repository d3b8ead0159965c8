// The add-on core's side of the periodic item-version check.
#include "Addon/AddonBase.h"

#include "Addon/CAddOnLogic.h"
#include "Addon/PeriodicDataChecker.h"
#include "Addon/VersionedItem.h"
#include "Foundation/LocalizationManager.h"
#include "Utils/CUtils.h"

std::string AddonBase::GetItemsVersionCheckUrl()
{
    if (!bridge_)
        return std::string();
    std::string url = bridge_->GetServerUrl();
    if (url.empty() || url.back() != '/')
        url += "/";
    const std::string lang = LocalizationManager::GetLang(nullptr).short_code;
    if (!lang.empty())
        url += lang + "/";
    url += "tools/check-items-version?software=" + bridge_->GetSoftware();
    url += "&brand=" + bridge_->GetBrand();
    url += "&plugin=" + CUtils::WstringToStringUTF8(GetAddOnVersion());
    url += "&version=" + CUtils::WstringToStringUTF8(GetApplicationVersion());
    url += "&key=" + CUtils::WstringToStringUTF8(GetUIDHash());
    url += "&platform=" + CUtils::WstringToStringUTF8(CUtils::GetKVPlatform());
    return url;
}

void AddonBase::CheckForNewItemsVersion(MProjectItemsVersionListener* listener)
{
    PeriodicDataChecker* checker = nullptr;
    {
        MTUtils::LockedSection lock(mutex_);
        itemsListener_ = listener;
        checker = checker_;
    }
    if (!listener) {
        if (checker)
            checker->CancelCheckNow();
        return;
    }
    if (!checker) {
        if (!bridge_ || IsStopping())
            return;
        // Built outside the mutex: the machine hash may still be computed.
        const std::string address = GetItemsVersionCheckUrl();
        MTUtils::LockedSection lock(mutex_);
        if (!checker_ && !stopping_)
            checker_ = new PeriodicDataChecker(*this, URI(address), pollingPeriod_);
        checker = checker_;
    }
    if (checker)
        checker->RequestCheck();
}

namespace {

MProjectItemsVersionListener* CurrentListener(AddonBase& addon) { return addon.GetItemsVersionListener(); }

} // namespace

void AddonBase::GatherVersionedItems(std::vector<VersionedItem>& items)
{
    if (webRequestsOnMainThread_ && !IsCurrentThreadMain()) {
        if (SendMainThreadMessage(EGatherVersionedItems, 0, &items, false) != 0)
            items.clear();
        return;
    }
    if (MProjectItemsVersionListener* listener = CurrentListener(*this))
        listener->GatherVersionedItems(items);
}

void AddonBase::GatherOutdatedItemsDetails(std::vector<VersionedItemDetails>& items)
{
    if (webRequestsOnMainThread_ && !IsCurrentThreadMain()) {
        if (SendMainThreadMessage(EGatherOutdatedItemsDetails, 0, &items, false) != 0)
            items.clear();
        return;
    }
    MProjectItemsVersionListener* listener = CurrentListener(*this);
    if (!listener || listener->GatherOutdatedItemsDetails(items) != 0)
        items.clear();
}

void AddonBase::ReportOutdatedVersionedItems(std::vector<VersionedItemDetails>& items)
{
    if (webRequestsOnMainThread_ && !IsCurrentThreadMain()) {
        SendMainThreadMessage(EOutdatedVersionedItems, 0, &items, false);
        return;
    }
    MProjectItemsVersionListener* listener = CurrentListener(*this);
    if (listener && !items.empty())
        listener->ReportOutdatedVersionedItems(items);
}

int AddonBase::HandleItemsVersionMessage(int id, void* data)
{
    if (!data)
        return kResultNotHandled;
    switch (id) {
    case EGatherVersionedItems: GatherVersionedItems(*static_cast<std::vector<VersionedItem>*>(data)); return 0;
    case EGatherOutdatedItemsDetails: {
        auto& items = *static_cast<std::vector<VersionedItemDetails>*>(data);
        MProjectItemsVersionListener* listener = CurrentListener(*this);
        return !listener || listener->GatherOutdatedItemsDetails(items) != 0 ? 1 : 0;
    }
    case EOutdatedVersionedItems:
        ReportOutdatedVersionedItems(*static_cast<std::vector<VersionedItemDetails>*>(data));
        return 0;
    default: return kResultNotHandled;
    }
}
