#include "os/SystemProxy.h"

#include "os/Registry.h"

#include <cstdlib>
#include <mutex>

namespace kvos {
namespace {

enum class Override
{
    None,
    Record,
    Unavailable
};

struct State
{
    std::mutex lock;
    Override mode = Override::None;
    SystemProxyRecord record;
};

State& GetState()
{
    static State state;
    return state;
}

const char* const kSettingsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

std::optional<std::string> Environment(const char* lower, const char* upper)
{
    for (const char* name : {lower, upper}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return std::string(value);
    }
    return std::nullopt;
}

std::string LowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

bool FromRegistry(SystemProxyRecord& out)
{
    using registry::Root;
    if (!registry::KeyExists(Root::CurrentUser, kSettingsKey))
        return false;
    out = SystemProxyRecord();
    auto enabled = registry::ReadString(Root::CurrentUser, kSettingsKey, "ProxyEnable");
    if (enabled && *enabled == "1") {
        out.proxy = registry::ReadString(Root::CurrentUser, kSettingsKey, "ProxyServer");
        out.proxyBypass = registry::ReadString(Root::CurrentUser, kSettingsKey, "ProxyOverride");
    }
    out.autoConfigUrl = registry::ReadString(Root::CurrentUser, kSettingsKey, "AutoConfigURL");
    auto detect = registry::ReadString(Root::CurrentUser, kSettingsKey, "AutoDetect");
    out.autoDetect = detect && *detect == "1";
    return true;
}

void FromEnvironment(SystemProxyRecord& out)
{
    out = SystemProxyRecord();
    std::string list;
    auto add = [&list](const std::string& item) {
        if (!list.empty())
            list += ";";
        list += item;
    };
    if (auto http = Environment("http_proxy", "HTTP_PROXY")) {
        std::string hostPort = ProxyHostPortFromUrl(*http);
        if (!hostPort.empty())
            add("http=" + hostPort);
    }
    if (auto https = Environment("https_proxy", "HTTPS_PROXY")) {
        std::string hostPort = ProxyHostPortFromUrl(*https);
        if (!hostPort.empty())
            add("https=" + hostPort);
    }
    if (auto all = Environment("all_proxy", "ALL_PROXY")) {
        std::string hostPort = ProxyHostPortFromUrl(*all);
        if (!hostPort.empty())
            add(LowerAscii(*all).rfind("socks", 0) == 0 ? "socks=" + hostPort : hostPort);
    }
    if (!list.empty())
        out.proxy = list;
    if (auto noProxy = Environment("no_proxy", "NO_PROXY")) {
        std::string bypass;
        for (char c : *noProxy)
            bypass.push_back(c == ',' ? ';' : c);
        out.proxyBypass = bypass;
    }
}

} // namespace

std::string ProxyHostPortFromUrl(const std::string& url)
{
    std::string rest = url;
    size_t scheme = rest.find("://");
    if (scheme != std::string::npos)
        rest = rest.substr(scheme + 3);
    size_t slash = rest.find('/');
    if (slash != std::string::npos)
        rest = rest.substr(0, slash);
    size_t at = rest.rfind('@');
    if (at != std::string::npos)
        rest = rest.substr(at + 1);
    return rest;
}

bool ReadSystemProxy(SystemProxyRecord& out)
{
    State& state = GetState();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.mode == Override::Unavailable)
            return false;
        if (state.mode == Override::Record) {
            out = state.record;
            return true;
        }
    }
    if (FromRegistry(out))
        return true;
    FromEnvironment(out);
    return true;
}

void SetSystemProxy(const SystemProxyRecord& record)
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.mode = Override::Record;
    state.record = record;
}

void SetSystemProxyUnavailable()
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.mode = Override::Unavailable;
}

void ResetSystemProxy()
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.mode = Override::None;
    state.record = SystemProxyRecord();
}

} // namespace kvos
