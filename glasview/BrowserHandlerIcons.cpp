// The browser handler's leave confirmation and window icon.
#include "glasview/BrowserHandler.h"

#include "Foundation/CKVLogger.h"
#include "Foundation/LocalizationManager.h"
#include "Foundation/LogScope.h"
#include "Utils/CUtils.h"
#include "Utils/LittleEndian.h"
#include "browser/CefTask.h"
#include "os/Icons.h"

#include <climits>
#include <cstdlib>
#include <mutex>

namespace {

const char* const kSource = "glasview/browser_handler";

// The icons last made, for the whole process, and each size's first icon of
// the window (put back when a later icon cannot be made). UI thread only.
kvos::win::IconHandle g_icons[2] = {nullptr, nullptr};
kvos::win::IconHandle g_firstIcons[2] = {nullptr, nullptr};
bool g_haveFirstIcon[2] = {false, false};

} // namespace

// Lets posted icon work find out whether its handler still lives.
struct BrowserHandler::IconGuard
{
    std::mutex lock;
    BrowserHandler* owner = nullptr;
};

// --- Leave confirmation ---

bool BrowserHandler::OnBeforeUnloadDialog(CefRefPtr<CefBrowser>, const CefString&, bool,
                                          CefRefPtr<CefJSDialogCallback> callback)
{
    LogScope scope(kSource, __LINE__, "BrowserHandler::OnBeforeUnloadDialog",
                   TFormatPackage("BrowserHandler::OnBeforeUnloadDialog"));
    const std::wstring caption = LocalizationManager::GetW(LocalizedStringCode::STR_WARNING);
    const std::wstring question = LocalizationManager::GetW(LocalizedStringCode::STR_EXIT_WITHOUT_SAVE);
    void* window = listener_.GetMainWindow();
    const bool leave = CUtils::ShowYesNoAskMessageBox(window, caption, question, std::wstring(), std::wstring()) == 1;
    if (callback)
        callback->Continue(leave, CefString(leave ? "Exit" : "Canceled the leave"));
    CUtils::BringApplicationToForeground(window);
    return false;
}

// --- Icon files ---

bool BrowserHandler::IsAcceptedIconFile(const std::string& file)
{
    if (file.size() < 6 || Le16(file, 0) != 0 || Le16(file, 2) > 2)
        return false;
    const uint16_t count = Le16(file, 4);
    if (count < 1 || count > 63 || file.size() < 6 + 16 * static_cast<size_t>(count))
        return false;
    // Every image must lie within the file before any of it is read.
    for (size_t i = 0; i < count; ++i) {
        const size_t entry = 6 + 16 * i;
        const uint64_t size = Le32(file, entry + 8), offset = Le32(file, entry + 12);
        if (offset > file.size() || size > file.size() - offset)
            return false;
    }
    return true;
}

std::string BrowserHandler::ChooseIconImage(const std::string& file, int width, int height)
{
    if (!IsAcceptedIconFile(file))
        return std::string();
    const uint16_t count = Le16(file, 4);
    const int64_t wanted = static_cast<int64_t>(width) * height;
    int best = -1, fallback = -1;
    int64_t bestScore = INT64_MAX;
    for (int i = 0; i < count; ++i) {
        const size_t entry = 6 + 16 * static_cast<size_t>(i);
        const int w = static_cast<unsigned char>(file[entry]) ? static_cast<unsigned char>(file[entry]) : 256;
        const int h = static_cast<unsigned char>(file[entry + 1]) ? static_cast<unsigned char>(file[entry + 1]) : 256;
        int64_t score = static_cast<int64_t>(w) * h - wanted;
        if (w < width || h < height)
            score = -std::llabs(score);
        if (score >= 0 && score < bestScore) {
            bestScore = score;
            best = i;
        } else
            fallback = i;
        if (best >= 0 && bestScore == 0)
            break;
    }
    const int chosen = best >= 0 ? best : fallback;
    if (chosen < 0)
        return std::string();
    const size_t entry = 6 + 16 * static_cast<size_t>(chosen);
    return file.substr(Le32(file, entry + 12), Le32(file, entry + 8));
}

bool BrowserHandler::ApplyIcon(CefRefPtr<CefBrowser> browser, const std::string& file)
{
    if (!browser || !IsAcceptedIconFile(file))
        return false;
    CefRefPtr<CefBrowserHost> host = browser->GetHost();
    void* window = host ? host->GetWindowHandle() : nullptr;
    const int sizes[2] = {16, 32};
    for (int which : {kvos::win::kIconSmall, kvos::win::kIconBig}) {
        if (g_icons[which])
            kvos::win::DestroyIcon(g_icons[which]);
        g_icons[which] = kvos::win::CreateIconFromImage(ChooseIconImage(file, sizes[which], sizes[which]), sizes[which],
                                                        sizes[which]);
        if (g_icons[which]) {
            kvos::win::IconHandle previous = kvos::win::SetWindowIcon(window, which, g_icons[which]);
            if (!g_haveFirstIcon[which]) {
                g_firstIcons[which] = previous;
                g_haveFirstIcon[which] = true;
            }
        } else if (g_haveFirstIcon[which]) {
            kvos::win::SetWindowIcon(window, which, g_firstIcons[which]);
        }
    }
    return g_icons[kvos::win::kIconSmall] != nullptr;
}

// --- Favicon announcements and the icon thread ---

void BrowserHandler::OnFaviconURLChange(CefRefPtr<CefBrowser> browser, const std::vector<CefString>& iconUrls)
{
    LogScope scope(kSource, __LINE__, "BrowserHandler::OnFaviconURLChange",
                   TFormatPackage("BrowserHandler::OnFaviconURLChange"));
    std::vector<std::u16string> addresses;
    for (const CefString& url : iconUrls)
        addresses.push_back(url.ToString16());
    if (!listener_.OnFaviconUrls(browser, addresses))
        return;
    MTUtils::LockedSection section(lock_);
    iconAddresses_ = addresses;
    if (iconThread_) {
        ++iconGeneration_;
        iconWake_.Broadcast();
        return;
    }
    if (!iconGuard_) {
        iconGuard_ = std::make_shared<IconGuard>();
        iconGuard_->owner = this;
    }
    iconRunning_ = true;
    iconGeneration_ = 1;
    iconThread_ = std::make_unique<MTUtils::Thread>(&BrowserHandler::IconThreadMain, this, true);
}

void BrowserHandler::IconThreadMain(void* self) { static_cast<BrowserHandler*>(self)->IconThreadBody(); }

void BrowserHandler::IconThreadBody()
{
    MTUtils::LockedSection section(lock_);
    std::u16string lastApplied;
    uint32_t seen = 0;
    while (iconRunning_) {
        if (iconAddresses_.empty() || iconGeneration_ == seen) {
            iconWake_.Wait(lock_, -1);
            continue;
        }
        seen = iconGeneration_;
        const std::vector<std::u16string> addresses = iconAddresses_;
        for (const std::u16string& address : addresses) {
            if (!iconRunning_ || address == lastApplied)
                break;
            auto cached = iconCache_.find(address);
            std::string bytes;
            if (cached == iconCache_.end()) {
                int32_t status = 0;
                {
                    MTUtils::UnlockedSection unlocked(lock_);
                    status = listener_.Request(address, bytes, 5000);
                }
                if (status == 200)
                    iconCache_[address] = bytes;
                if (iconGeneration_ != seen)
                    break; // a newer list is taken from the top
                if (status != 200 || bytes.empty())
                    continue;
            } else if (cached->second.empty()) {
                continue;
            } else {
                bytes = cached->second;
            }
            // Applied on the UI thread, to every browser of the handler.
            std::shared_ptr<IconGuard> guard = iconGuard_;
            CefPostTask(TID_UI, CefCreateClosureTask([guard, bytes] {
                            std::lock_guard<std::mutex> lock(guard->lock);
                            if (guard->owner)
                                guard->owner->RunUiActionHere(6, std::u16string(), bytes, std::u16string());
                        }));
            lastApplied = address;
            break;
        }
    }
}

void BrowserHandler::StopIconThread()
{
    if (iconGuard_) {
        std::lock_guard<std::mutex> lock(iconGuard_->lock);
        iconGuard_->owner = nullptr;
    }
    std::unique_ptr<MTUtils::Thread> thread;
    {
        MTUtils::LockedSection section(lock_);
        iconRunning_ = false;
        iconWake_.Broadcast();
        thread = std::move(iconThread_);
    }
    if (thread)
        thread->Join();
}
