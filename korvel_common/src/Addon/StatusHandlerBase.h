#pragma once

#include "Foundation/KorvelExport.h"
#include "Foundation/MTUtils.h"
#include "Network/MHTTPRequestHandler.h"

#include <functional>
#include <json/value.h>

#include <string>

class AddonBase;
class HTTPRequest;

// The picture of the add-on and the open project that the web application
// keeps: sections built on first request, cached until invalidated, with a
// counter of invalidations each. A GET of a section with "listen" waits for
// its change; "event" waits for a change of any section it names.
class KORVEL_API StatusHandlerBase : public MHTTPRequestHandler
{
public:
    explicit StatusHandlerBase(AddonBase& addon);
    // Wakes every waiting poll and waits until each request has left.
    ~StatusHandlerBase() override;

    void HandleRequest(HTTPRequest& request) override;

    virtual bool DoGetSelection(Json::Value& out, bool force);
    virtual void DoSetSelection(const Json::Value& selection);
    virtual bool DoGetPens(Json::Value& out);
    virtual bool DoGetAddonInfo(Json::Value& out);
    virtual bool DoGetLocalizationInfo(Json::Value& out);
    virtual bool DoGetConfig(Json::Value& out);
    virtual void ReloadLocalizations();

    // The cached sections, built where absent (all but "config").
    Json::Value GetCurrentState();
    // A copy of "addon"; false when it is partial.
    bool GetAddonInfo(Json::Value& out);

    // The caller holds the mutex.
    void MarkChanged(const char* section);
    // Marks the sections changed and wakes the polls.
    void Changed(std::initializer_list<const char*> sections);

    void SelectionChanged();
    void ProjectSettingsChanged(bool);
    void SetSoftwareVersion(const std::wstring& version);

    // Ends every poll (counters -1) and waits until every request has left;
    // requests arriving later are refused. Runs once.
    void Shutdown();

    MTUtils::Mutex& GetMutex() { return mutex_; }
    // Requests inside the handler now.
    int ActiveRequests();
    // A section's counter (0 when absent).
    int GetCounter(const std::string& section);

    // The long polls' limit and their wake-up step, in milliseconds.
    void SetListenBudgetMs(int ms) { listenBudgetMs_ = ms; }
    static constexpr int kListenBudgetMs = 30000;
    static constexpr int kListenStepMs = 500;

protected:
    AddonBase& GetAddon() { return addon_; }

    void EnsureSection(const char* name, const std::function<bool(Json::Value&)>& fill);
    void EnsureAddonInfo();
    void EnsureConfig();
    void EnsureLocalization();
    void EnsurePens();
    void EnsureProperties();
    void EnsureSelection();
    // 200 with the section (null when absent).
    void RespondSection(HTTPRequest& request, const char* section);

private:
    void Dispatch(HTTPRequest& request, const std::string& path);
    void WaitForSectionChange(HTTPRequest& request, const std::string& section);
    void HandleEvent(HTTPRequest& request);
    bool IsStateUnchanged(const Json::Value& body);
    void HandleSelection(HTTPRequest& request);
    void HandleLocalization(HTTPRequest& request);
    void HandleProperties(HTTPRequest& request);
    void HandleConfig(HTTPRequest& request);
    void HandleDialog(HTTPRequest& request);

    AddonBase& addon_;
    Json::Value state_{Json::objectValue};
    Json::Value counters_{Json::objectValue};
    MTUtils::Mutex mutex_;
    MTUtils::CondVar changed_;
    int active_ = 0;
    bool shutDown_ = false;
    int listenBudgetMs_ = kListenBudgetMs;
};
