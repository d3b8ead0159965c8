#include "Addon/StatusHandlerBase.h"

#include "Addon/AddonBase.h"
#include "Foundation/CKVLogger.h"
#include "Foundation/Config.h"
#include "Foundation/KVException.h"
#include "Foundation/LocalizationManager.h"
#include "Foundation/LogScope.h"
#include "Foundation/LogSite.h"
#include "Network/HTTPRequest.h"
#include "Network/SocketFactory.h"
#include "UserData/ProjectSettings.h"
#include "Utils/CUtils.h"

#include "Utils/JsonUtils.h"
#include "os/DebugOutput.h"

#include <chrono>
#include <memory>

namespace {

constexpr const char* kSite = "src/Addon/StatusHandlerBase";
constexpr LogSite kLog(kSite);

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool ParseJson(const std::string& text, Json::Value& out) { return JsonUtils::Parse(text, out); }

// The POST body as JSON (an object when object is set); false once the
// request is answered 400.
bool JsonBody(HTTPRequest& request, const char* invalid, bool object, Json::Value& body)
{
    const std::string& text = request.GetBody();
    if (text.empty()) {
        request.Respond(400, "Missing request body");
        return false;
    }
    if (!ParseJson(text, body) || (object && !body.isObject())) {
        request.Respond(400, invalid);
        return false;
    }
    return true;
}

// The route's own path: the local part without its leading separator.
std::string PathOf(HTTPRequest& request)
{
    std::string path = CUtils::WstringToStringUTF8(request.GetURI().GetLocalPart());
    while (!path.empty() && path.front() == '/')
        path.erase(path.begin());
    return path;
}

// Raises the I/O error of a client that has gone.
bool StillThere(HTTPRequest& request)
{
    request.CheckValid(true);
    if (request.IsClientGone())
        throw KVIOException("Socket is terminated");
    return true;
}

void DebugText(const std::string& text)
{
    if (CKVLogger::IsLogToOutputDebugViewEnabled())
        kvos::DebugOutput::Write(text);
}

} // namespace

StatusHandlerBase::StatusHandlerBase(AddonBase& addon) : addon_(addon)
{
    for (const wchar_t* route : {L"info", L"addon", L"localization", L"properties", L"config", L"event"})
        addon_.RegisterRequestHandler(*this, route, 0);
    addon_.RegisterRequestHandler(*this, L"dialog", 1);
}

StatusHandlerBase::~StatusHandlerBase()
{
    Shutdown();
    addon_.UnregisterRequestHandler(this, L"");
}

void StatusHandlerBase::Shutdown()
{
    MTUtils::LockedSection lock(mutex_);
    if (!shutDown_) {
        shutDown_ = true;
        for (const std::string& name : counters_.getMemberNames())
            counters_[name] = -1;
        changed_.Broadcast();
    }
    // Every poll sees a change within its next step; the handler's memory
    // must outlive each request it still serves.
    while (active_ > 0)
        changed_.Wait(mutex_, 100);
}

int StatusHandlerBase::ActiveRequests()
{
    MTUtils::LockedSection lock(mutex_);
    return active_;
}

int StatusHandlerBase::GetCounter(const std::string& section)
{
    MTUtils::LockedSection lock(mutex_);
    const Json::Value& c = counters_[section];
    return c.isInt() ? c.asInt() : 0;
}

// ---------------------------------------------------------------------------
// Sections

bool StatusHandlerBase::DoGetSelection(Json::Value&, bool) { return false; }

void StatusHandlerBase::DoSetSelection(const Json::Value&) { throw KVException("Not supported"); }

bool StatusHandlerBase::DoGetPens(Json::Value&) { return false; }

bool StatusHandlerBase::DoGetAddonInfo(Json::Value& out)
{
    out["VERSION"] = CUtils::WstringToStringUTF8(addon_.GetAddOnVersion());
    out["BUILD"] = addon_.GetAddonAssembmlyDate();
    out["NAME"] = "Korvel Tools";
    return true;
}

bool StatusHandlerBase::DoGetLocalizationInfo(Json::Value& out)
{
    Json::Value languages(Json::arrayValue);
    for (const TLang& lang : LocalizationManager::GetLanguagesList()) {
        Json::Value entry;
        entry["code"] = lang.short_code;
        entry["name"] = CUtils::WstringToStringUTF8(lang.display_name);
        languages.append(entry);
    }
    out["LANGUAGES"] = languages;
    out["CURRENT_LANGUAGE"] = LocalizationManager::GetLang(nullptr).short_code;
    return true;
}

bool StatusHandlerBase::DoGetConfig(Json::Value& out)
{
    Config config;
    return config().ExportToJson(out);
}

void StatusHandlerBase::ReloadLocalizations()
{
    LocalizationManager::ReloadLocalizations(false);
    addon_.ExecuteAddonCommand(Korvan::kReloadConfiguration);
}

void StatusHandlerBase::EnsureAddonInfo()
{
    if (state_.isMember("addon"))
        return;
    Json::Value& section = state_["addon"];
    bool ok = false;
    try {
        ok = DoGetAddonInfo(section);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok)
        state_["addon"]["partial"] = true;
}

// A section its provider cannot fill (false or an exception) is left out,
// so the next read asks again.
void StatusHandlerBase::EnsureSection(const char* name, const std::function<bool(Json::Value&)>& fill)
{
    if (state_.isMember(name))
        return;
    bool ok = false;
    try {
        ok = fill(state_[name]);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok)
        state_.removeMember(name);
}

void StatusHandlerBase::EnsureConfig()
{
    EnsureSection("config", [this](Json::Value& out) { return DoGetConfig(out); });
}

void StatusHandlerBase::EnsureLocalization()
{
    if (state_.isMember("localization"))
        return;
    try {
        DoGetLocalizationInfo(state_["localization"]);
    } catch (const std::exception&) {
        // the section stays as written
    }
}

void StatusHandlerBase::EnsurePens()
{
    EnsureSection("pens", [this](Json::Value& out) { return DoGetPens(out); });
}

void StatusHandlerBase::EnsureSelection()
{
    EnsureSection("selection", [this](Json::Value& out) { return DoGetSelection(out, false); });
}

void StatusHandlerBase::EnsureProperties()
{
    if (state_.isMember("properties"))
        return;
    Json::Value dump(Json::objectValue);
    try {
        MTUtils::UnlockedSection unlocked(mutex_);
        ProjectSettings settings;
        settings->DumpPropertiesToJSON(dump);
    } catch (const std::exception&) {
        state_.removeMember("properties");
        return;
    }
    state_["properties"] = dump;
}

Json::Value StatusHandlerBase::GetCurrentState()
{
    MTUtils::LockedSection lock(mutex_);
    EnsureAddonInfo();
    EnsureLocalization();
    EnsurePens();
    EnsureSelection();
    EnsureProperties();
    return state_;
}

bool StatusHandlerBase::GetAddonInfo(Json::Value& out)
{
    MTUtils::LockedSection lock(mutex_);
    EnsureAddonInfo();
    out = state_["addon"];
    return !out.isMember("partial");
}

void StatusHandlerBase::MarkChanged(const char* section)
{
    state_.removeMember(section);
    const Json::Value& old = counters_[section];
    counters_[section] = (old.isInt() ? old.asInt() : 0) + 1;
}

void StatusHandlerBase::Changed(std::initializer_list<const char*> sections)
{
    MTUtils::LockedSection lock(mutex_);
    for (const char* s : sections)
        MarkChanged(s);
    changed_.Broadcast();
}

void StatusHandlerBase::SelectionChanged() { Changed({"selection"}); }

void StatusHandlerBase::ProjectSettingsChanged(bool) { Changed({"properties", "pens"}); }

void StatusHandlerBase::SetSoftwareVersion(const std::wstring&) { Changed({"addon"}); }

void StatusHandlerBase::RespondSection(HTTPRequest& request, const char* section)
{
    request.RespondJson(state_.isMember(section) ? state_[section] : Json::Value(), 200, "");
}

// ---------------------------------------------------------------------------
// Dispatch

void StatusHandlerBase::HandleRequest(HTTPRequest& request)
{
    {
        MTUtils::LockedSection lock(mutex_);
        if (shutDown_) {
            request.Respond(204, "Listen timed out");
            return;
        }
        ++active_;
    }
    struct Leave
    {
        StatusHandlerBase& self;
        ~Leave()
        {
            MTUtils::LockedSection lock(self.mutex_);
            --self.active_;
            self.changed_.Broadcast();
        }
    } leave{*this};

    const std::string path = PathOf(request);
    try {
        if (path == "event") {
            HandleEvent(request);
            return;
        }
        if (!addon_.IsCurrentThreadMain()) {
            int listen = 0;
            if (request.GetMethod() == "GET" && request.GetURI().GetParameter(L"listen", listen) && listen != 0)
                WaitForSectionChange(request, path);
            if (addon_.HandleRequestInMainThread(*this, request, false))
                return;
        }
        if (path == "dialog") {
            // A box waits for a person: never under the mutex, which every
            // change and every poll needs meanwhile.
            HandleDialog(request);
            return;
        }
        MTUtils::LockedSection lock(mutex_);
        Dispatch(request, path);
    } catch (const KVException& e) {
        if (e.GetErrorCode() == 204) {
            request.Respond(204, "Listen timed out");
            return;
        }
        if (!request.IsResponded())
            request.Respond(500, e.what());
        throw;
    } catch (const std::exception& e) {
        if (!request.IsResponded())
            request.Respond(500, e.what());
        throw;
    } catch (...) {
        if (!request.IsResponded())
            request.Respond(500, "");
    }
}

void StatusHandlerBase::Dispatch(HTTPRequest& request, const std::string& path)
{
    if (path == "info") {
        EnsureAddonInfo();
        EnsureLocalization();
        EnsurePens();
        EnsureSelection();
        EnsureProperties();
        request.RespondJson(state_, 200, "");
    } else if (path == "addon") {
        EnsureAddonInfo();
        RespondSection(request, "addon");
    } else if (path == "pens") {
        EnsurePens();
        RespondSection(request, "pens");
    } else if (path == "selection") {
        HandleSelection(request);
    } else if (path == "localization") {
        HandleLocalization(request);
    } else if (path == "properties") {
        HandleProperties(request);
    } else if (path == "config") {
        HandleConfig(request);
    } else if (path == "dialog") {
        HandleDialog(request);
    }
}

void StatusHandlerBase::WaitForSectionChange(HTTPRequest& request, const std::string& section)
{
    MTUtils::LockedSection lock(mutex_);
    const Json::Value remembered = counters_.isMember(section) ? counters_[section] : Json::Value(0);
    const int64_t deadline = NowMs() + listenBudgetMs_;
    while (state_.isMember(section) && StillThere(request)) {
        changed_.Wait(mutex_, kListenStepMs);
        StillThere(request);
        if (NowMs() >= deadline) {
            DebugText("Wait for state change timedout: " + section);
            throw KVException(204, "TimedOut");
        }
        const Json::Value now = counters_.isMember(section) ? counters_[section] : Json::Value(0);
        if (now != remembered)
            break;
    }
    if (shutDown_)
        throw KVException(204, "TimedOut");
}

bool StatusHandlerBase::IsStateUnchanged(const Json::Value& body)
{
    for (const std::string& name : body.getMemberNames())
        if (counters_.isMember(name) && counters_[name] != body[name])
            return false;
    return true;
}

void StatusHandlerBase::HandleEvent(HTTPRequest& request)
{
    Json::Value body;
    if (!ParseJson(request.GetBody(), body) || !body.isObject()) {
        request.Respond(400, "Invalid event data sent. Data must be valid JSON");
        return;
    }
    Json::Value reply(Json::objectValue);
    {
        MTUtils::LockedSection lock(mutex_);
        for (const std::string& name : body.getMemberNames()) {
            Json::Value& v = body[name];
            if (!v.isInt())
                v = counters_[name];
            else if (v.asInt() <= 0 && counters_.isMember(name))
                v = counters_[name];
        }
        const int64_t deadline = NowMs() + listenBudgetMs_;
        while (IsStateUnchanged(body)) {
            changed_.Wait(mutex_, kListenStepMs);
            StillThere(request);
            if (NowMs() >= deadline) {
                DebugText("Wait for state change in event queue timedout: ");
                throw KVException(204, "TimedOut");
            }
        }
        for (const std::string& name : body.getMemberNames())
            if (counters_.isMember(name) && counters_[name].isInt() && counters_[name] != body[name])
                reply[name] = counters_[name];
    }
    request.RespondJson(reply, 200, "");
}

// ---------------------------------------------------------------------------
// The routes of the sections

void StatusHandlerBase::HandleSelection(HTTPRequest& request)
{
    LogScope scope(kSite, __LINE__, "HandleSelection", TFormatPackage("StatusHandlerBase::HandleSelection"));
    if (request.GetMethod() != "POST") {
        EnsureSelection();
        RespondSection(request, "selection");
        return;
    }
    Json::Value body;
    if (!JsonBody(request, "Invalid selection data sent. Data must be valid JSON", false, body))
        return;
    DoSetSelection(body);
    request.Respond(200, "");
}

void StatusHandlerBase::HandleLocalization(HTTPRequest& request)
{
    if (request.GetMethod() != "POST") {
        EnsureLocalization();
        RespondSection(request, "localization");
        return;
    }
    const std::string& bytes = request.GetBody();
    if (bytes.empty()) {
        request.Respond(400, "Missing request body");
        return;
    }
    std::wstring text;
    for (unsigned char c : bytes)
        text += static_cast<wchar_t>(c);
    const TLang lang = LocalizationManager::GetLang(&text);
    Config config;
    const bool stored = config().SetProperty("lang", lang.full_code);
    if (stored) {
        ReloadLocalizations();
        MarkChanged("localization");
        changed_.Broadcast();
        request.Respond(200, "");
        return;
    }
    if (CUtils::WstringToStringUTF8(config().GetProperty("lang")) == lang.full_code) {
        changed_.Broadcast();
        request.Respond(200, "");
        return;
    }
    request.Respond(500, "Unable to modify config file");
}

void StatusHandlerBase::HandleProperties(HTTPRequest& request)
{
    if (request.GetMethod() != "POST") {
        EnsureProperties();
        RespondSection(request, "properties");
        return;
    }
    Json::Value body;
    if (!JsonBody(request, "Invalid properties data sent. Data must be valid JSON", true, body))
        return;
    {
        ProjectSettings settings;
        settings->LoadPropertiesFromJSON(body);
    }
    MarkChanged("properties");
    changed_.Broadcast();
    request.Respond(200, "");
}

void StatusHandlerBase::HandleConfig(HTTPRequest& request)
{
    LogScope scope(kSite, __LINE__, "HandleConfig", TFormatPackage("StatusHandlerBase::HandleConfig"));
    if (request.GetMethod() != "POST") {
        kLog.Info(__LINE__, __func__, TFormatPackage("StatusHandlerBase::HandleConfig GET"));
        EnsureConfig();
        RespondSection(request, "config");
        return;
    }
    kLog.Info(__LINE__, __func__, TFormatPackage("StatusHandlerBase::HandleConfig POST"));
    Json::Value body;
    if (!JsonBody(request, "Invalid properties data sent. Data must be valid JSON", true, body))
        return;
    bool proxyChanged = false, langChanged = false, pluginsChanged = false;
    {
        Config config;
        config().SetFromJson(body, proxyChanged, langChanged, pluginsChanged);
    }
    MarkChanged("config");
    if (proxyChanged)
        SocketFactory::GetDefault().GetProxy().InitDefaultProxy();
    if (langChanged) {
        ReloadLocalizations();
        MarkChanged("localization");
    }
    if (pluginsChanged)
        addon_.ExecuteAddonCommand(Korvan::kRescanPlugins);
    changed_.Broadcast();
    request.Respond(200, "");
}

void StatusHandlerBase::HandleDialog(HTTPRequest& request)
{
    std::wstring message, title, type;
    const URI& uri = request.GetURI();
    uri.GetParameter(L"message", message);
    uri.GetParameter(L"title", title);
    uri.GetParameter(L"type", type);
    std::string button = "ok";
    if (type == L"approval") {
        button = addon_.ShowApproval(message, title) ? "yes" : "no";
    } else if (type == L"warning") {
        addon_.ShowWarning(message);
    } else if (type == L"alert" || type.empty()) {
        addon_.ShowAlert(message, title);
    } else {
        request.Respond(400, "Invalid type");
        return;
    }
    Json::Value answer;
    answer["clicked_button"] = button;
    request.RespondJson(answer, 200, "");
}
