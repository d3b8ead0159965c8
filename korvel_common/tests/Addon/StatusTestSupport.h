#pragma once

// An add-on of the tests with a status handler whose host sections count
// their builds, and curl against its server with an issued token.
#include "AddonTestSupport.h"

#include "Addon/StatusHandlerBase.h"
#include "Network/ServerTestSupport.h"
#include "Utils/CUtils.h"

#include <json/value.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace addontest {

class CountingStatus : public StatusHandlerBase
{
public:
    explicit CountingStatus(AddonBase& addon) : StatusHandlerBase(addon)
    {
        addon.RegisterRequestHandler(*this, L"selection", 0);
        addon.RegisterRequestHandler(*this, L"pens", 0);
    }

    std::atomic<int> addonBuilds{0}, selectionBuilds{0};
    std::atomic<bool> selectionWorks{true}, addonWorks{true};
    std::atomic<int64_t> selectionThread{0};
    Json::Value addonExtra{Json::objectValue};

    bool DoGetSelection(Json::Value& out, bool) override
    {
        ++selectionBuilds;
        selectionThread = CUtils::GetCurrentThreadId();
        if (!selectionWorks)
            return false;
        out["ids"] = Json::Value(Json::arrayValue);
        out["ids"].append("A");
        return true;
    }
    bool DoGetPens(Json::Value& out) override
    {
        out["count"] = 3;
        return true;
    }
    bool DoGetAddonInfo(Json::Value& out) override
    {
        ++addonBuilds;
        StatusHandlerBase::DoGetAddonInfo(out);
        for (const std::string& k : addonExtra.getMemberNames())
            out[k] = addonExtra[k];
        return addonWorks.load();
    }
};

class StatusAddon : public AddonBase
{
public:
    explicit StatusAddon(bool mainThread = false, KVVersion version = KVVersion())
        : AddonBase(mainThread, true, 3600, version)
    {}
    ~StatusAddon() override { StopServer(); }

    // Credentials the dialog "types"; none: cancelled.
    std::optional<std::pair<std::wstring, std::wstring>> credentials;
    std::vector<std::wstring> prompts;
    std::atomic<int64_t> credentialThread{0};

    void CheckPrerequisites() override {}
    void DoProcessCompleted() override {}
    bool DoProcessFilesOfDirectory(const std::wstring&, std::wstring&, void*) override { return false; }
    bool DoPelluraExportRRFFile() override { return false; }
    void InitAdditionalHandlers(std::vector<MHTTPRequestHandler*>&) override {}
    CProgressWindowBase* CreateProgressWindow(void*) override { return nullptr; }
    bool DoGetCredentialsForRealm(const std::wstring& prompt, TLastError, std::wstring& user,
                                  std::wstring& password) override
    {
        credentialThread = CUtils::GetCurrentThreadId();
        prompts.push_back(prompt);
        if (!credentials)
            return false;
        user = credentials->first;
        password = credentials->second;
        return true;
    }
    MHTTPRequestHandler* InitStatusHandler() override { return new CountingStatus(*this); }
    CountingStatus& Status() { return *static_cast<CountingStatus*>(GetStatusHandler()); }
    using AddonBase::InitServerInfo;
};

struct Answer
{
    std::string status; // the status line
    std::string body;
};

// One request by curl; -i so the status line shows.
inline Answer Http(int port, const std::string& token, const std::string& method, const std::string& path,
                   const std::optional<std::string>& body = std::nullopt, std::vector<std::string> extra = {})
{
    std::vector<std::string> args = {"-i", "-X", method, "-H", "X-Korvel-Access-Token: " + token};
    if (body)
        args.insert(args.end(), {"--data-binary", *body});
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(servertest::Url(port, path));
    const std::string out = servertest::Curl(args).out;
    const size_t eol = out.find("\r\n");
    const size_t head = out.find("\r\n\r\n");
    Answer a;
    a.status = out.substr(0, eol);
    while (!a.status.empty() && a.status.back() == ' ')
        a.status.pop_back();
    a.body = head == std::string::npos ? std::string() : out.substr(head + 4);
    return a;
}

} // namespace addontest
