#pragma once

#include "os/Backend.h"

#include <optional>
#include <string>

// The current user's proxy record, as the system's HTTP service reports it:
// the auto-detect flag, the auto-config script address, the proxy list
// ("host:port" or "scheme=host:port" items joined by ";") and the bypass
// list (";"-separated). Texts are UTF-8; an absent text is not set at all.
//
// Where it comes from, first match wins:
// 1. a record set by SetSystemProxy (tests, korvel-host);
// 2. the registry key "Software\Microsoft\Windows\CurrentVersion\Internet
//    Settings" of the current user: values ProxyEnable ("1" enables
//    ProxyServer and ProxyOverride), ProxyServer, ProxyOverride,
//    AutoConfigURL and AutoDetect ("1");
// 3. the usual environment variables http_proxy, https_proxy, all_proxy
//    (a socks* scheme makes a "socks=" item) and no_proxy, lower case
//    before upper case.
namespace kvos {

struct SystemProxyRecord
{
    bool autoDetect = false;
    std::optional<std::string> autoConfigUrl;
    std::optional<std::string> proxy;
    std::optional<std::string> proxyBypass;
};

// False when the system gives no record (the query failed).
KVOS_API bool ReadSystemProxy(SystemProxyRecord& out);

KVOS_API void SetSystemProxy(const SystemProxyRecord& record);
// Makes ReadSystemProxy fail, as a system without the service would.
KVOS_API void SetSystemProxyUnavailable();
// Back to the registry and the environment.
KVOS_API void ResetSystemProxy();

// The "host:port" of a proxy address as the environment writes it
// (scheme, user information and path dropped); empty when none is left.
KVOS_API std::string ProxyHostPortFromUrl(const std::string& url);

} // namespace kvos
