#include "browser/testing/ScriptedListener.h"

#include "browser/Testing.h"

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>

namespace cefstand {

std::string Utf8(const std::u16string& text) { return CefString(text).ToString(); }

namespace {

std::string Hex(const void* p)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", p);
    return buffer;
}

} // namespace

ScriptedListener::ScriptedListener()
{
    defaults_["GetLocale"].text = "en-US";
    defaults_["GetWindowTitle"].text = "Korvel Tools";
    defaults_["GetSoftware"].text = "standalone";
    defaults_["Request"].number = 404;
}

void ScriptedListener::Queue(const std::string& operation, const Answer& answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    queued_[operation].push_back(answer);
}

void ScriptedListener::SetDefault(const std::string& operation, const Answer& answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    defaults_[operation] = answer;
}

void ScriptedListener::OnCall(const std::string& operation, std::function<void(const ListenerCall&)> reaction)
{
    std::lock_guard<std::mutex> lock(mutex_);
    reactions_[operation] = std::move(reaction);
}

std::vector<ListenerCall> ScriptedListener::Calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<ListenerCall> ScriptedListener::CallsOf(const std::string& operation) const
{
    std::vector<ListenerCall> out;
    for (const auto& c : Calls())
        if (c.operation == operation)
            out.push_back(c);
    return out;
}

std::vector<std::string> ScriptedListener::Operations() const
{
    std::vector<std::string> out;
    for (const auto& c : Calls())
        out.push_back(c.operation);
    return out;
}

size_t ScriptedListener::Count(const std::string& operation) const { return CallsOf(operation).size(); }

bool ScriptedListener::WaitForCount(const std::string& operation, size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const ListenerCall& c) {
                   return c.operation == operation;
               })) >= count;
    });
}

BrowserControl* ScriptedListener::Control() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return control_;
}

ScriptedListener::Answer ScriptedListener::Record(const std::string& operation, std::vector<std::string> args)
{
    Answer answer;
    ListenerCall call{operation, CurrentThreadName(), std::move(args)};
    std::function<void(const ListenerCall&)> reaction;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
        auto q = queued_.find(operation);
        if (q != queued_.end() && !q->second.empty()) {
            answer = q->second.front();
            q->second.pop_front();
        } else if (auto d = defaults_.find(operation); d != defaults_.end())
            answer = d->second;
        auto r = reactions_.find(operation);
        if (r != reactions_.end())
            reaction = r->second;
        changed_.notify_all();
    }
    if (reaction)
        reaction(call);
    return answer;
}

const char* ScriptedListener::Keep(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    kept_.push_back(text);
    return kept_.back().c_str();
}

void ScriptedListener::RequestDownload(Korvan::CEFDownloadResult& result, const std::u16string& url,
                                       const std::u16string& method, const std::u16string& contentType,
                                       const std::string& body)
{
    Answer a = Record("RequestDownload", {Utf8(url), Utf8(method), Utf8(contentType), body});
    CefString text(a.text);
    const std::u16string& t = text.ToString16();
    const size_t n = std::min<size_t>(t.size(), 511);
    std::copy_n(t.begin(), n, result.text);
    result.text[n] = 0;
    result.status = static_cast<int32_t>(a.number);
}

int32_t ScriptedListener::Request(const std::u16string& url, std::string& output, int32_t timeout)
{
    Answer a = Record("Request", {Utf8(url), std::to_string(timeout)});
    output = a.text;
    return static_cast<int32_t>(a.number);
}

void ScriptedListener::InstallPluginDownload(const std::u16string& path)
{
    Record("InstallPluginDownload", {Utf8(path)});
}

void ScriptedListener::OnFileDownloaded(Korvan::CEFDownloadResult& result, const std::u16string& path)
{
    Answer a = Record("OnFileDownloaded", {Utf8(path)});
    CefString text(a.text);
    const std::u16string& t = text.ToString16();
    const size_t n = std::min<size_t>(t.size(), 511);
    std::copy_n(t.begin(), n, result.text);
    result.text[n] = 0;
    result.status = static_cast<int32_t>(a.number);
}

void ScriptedListener::OnBridgeState(int32_t state) { Record("OnBridgeState", {std::to_string(state)}); }

const char* ScriptedListener::GetStartUrl() { return Keep(Record("GetStartUrl", {}).text); }

const char* ScriptedListener::GetDownloadFolder() { return Keep(Record("GetDownloadFolder", {}).text); }

const char* ScriptedListener::GetCachePath() { return Keep(Record("GetCachePath", {}).text); }

void ScriptedListener::ReservedOperation1() { Record("ReservedOperation1", {}); }

void ScriptedListener::OnResponseCookies(const std::u16string& url, const char* cookies)
{
    Record("OnResponseCookies", {Utf8(url), cookies ? cookies : ""});
}

std::u16string ScriptedListener::GetWindowTitle() { return CefString(Record("GetWindowTitle", {}).text).ToString16(); }

const char* ScriptedListener::GetLocale() { return Keep(Record("GetLocale", {}).text); }

void ScriptedListener::ReservedOperation2() { Record("ReservedOperation2", {}); }

void* ScriptedListener::GetMainWindow()
{
    Answer a = Record("GetMainWindow", {});
    if (a.window)
        return a.window;
    std::lock_guard<std::mutex> lock(mutex_);
    return firstWindow_;
}

void ScriptedListener::OnBrowserWindow(void* window, const std::string& cookieKey)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!firstWindow_)
            firstWindow_ = window;
    }
    Record("OnBrowserWindow", {Hex(window), cookieKey});
}

void ScriptedListener::OnDownloadProgress(int32_t received, int32_t total)
{
    Record("OnDownloadProgress", {std::to_string(received), std::to_string(total)});
}

bool ScriptedListener::IsTestVersion() { return Record("IsTestVersion", {}).flag; }

bool ScriptedListener::IsClientDownloadEnabled() { return Record("IsClientDownloadEnabled", {}).flag; }

void ScriptedListener::ReservedOperation3() { Record("ReservedOperation3", {}); }

bool ScriptedListener::OnFaviconUrls(CefRefPtr<CefBrowser>, const std::vector<std::u16string>& urls)
{
    std::vector<std::string> args;
    for (const auto& u : urls)
        args.push_back(Utf8(u));
    return Record("OnFaviconUrls", args).flag;
}

bool ScriptedListener::HandleWindowClose() { return Record("HandleWindowClose", {}).flag; }

void ScriptedListener::SetBrowserControl(BrowserControl* control)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        control_ = control;
    }
    Record("SetBrowserControl", {Hex(control)});
}

bool ScriptedListener::IsInteractiveDownload() { return Record("IsInteractiveDownload", {}).flag; }

const char* ScriptedListener::GetAddonServer() { return Keep(Record("GetAddonServer", {}).text); }

const char* ScriptedListener::GetAccessToken() { return Keep(Record("GetAccessToken", {}).text); }

const char* ScriptedListener::GetSoftware() { return Keep(Record("GetSoftware", {}).text); }

bool ScriptedListener::GetAuthCredentials(const std::u16string& server, bool isProxy, const std::u16string& realm,
                                          std::u16string& user, std::u16string& password)
{
    Answer a = Record("GetAuthCredentials", {Utf8(server), isProxy ? "1" : "0", Utf8(realm)});
    if (a.flag) {
        user = CefString(a.text).ToString16();
        password = a.text2;
    }
    return a.flag;
}

bool ScriptedListener::GetProxyForUrl(const std::u16string& url, std::u16string& proxy)
{
    Answer a = Record("GetProxyForUrl", {Utf8(url)});
    if (a.flag)
        proxy = CefString(a.text).ToString16();
    return a.flag;
}

void ScriptedListener::OnControlNotify() { Record("OnControlNotify", {}); }

void ScriptedListener::ShowAddon() { Record("ShowAddon", {}); }

void ScriptedListener::ShowMessage(const std::u16string& text, bool isError)
{
    Record("ShowMessage", {Utf8(text), isError ? "error" : "information"});
}

void ScriptedListener::ShowAlert(const std::u16string& message) { Record("ShowAlert", {Utf8(message)}); }

bool ScriptedListener::ShowConfirm(const std::u16string& message)
{
    return Record("ShowConfirm", {Utf8(message)}).flag;
}

bool ScriptedListener::ReloadConfig() { return Record("ReloadConfig", {}).flag; }

bool ScriptedListener::GetConfig(Json::Value& config)
{
    Answer a = Record("GetConfig", {});
    if (!a.flag)
        return false;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(a.text);
    return Json::parseFromStream(builder, in, &config, &errors);
}

bool ScriptedListener::SetConfig(const Json::Value& config)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Record("SetConfig", {Json::writeString(builder, config)}).flag;
}

int32_t ScriptedListener::GetRemoteDebuggingPort()
{
    return static_cast<int32_t>(Record("GetRemoteDebuggingPort", {}).number);
}

} // namespace cefstand
