#pragma once

#include "Foundation/KorvelExport.h"
#include "Network/NetAddress.h"
#include "Network/ProxySetting.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The current user's proxy record as the system reports it. Texts are
// zero-terminated UTF-16 units, null when absent; FreeWindowsConfig of the
// provider that made the record releases them, the caller deletes the record.
struct KORVEL_API ProxyConfigRecord
{
    bool fAutoDetect = false;
    wchar_t* lpszAutoConfigUrl = nullptr;
    wchar_t* lpszProxy = nullptr;
    wchar_t* lpszProxyBypass = nullptr;
};

// Where proxy discovery takes the system's settings, the auto-config script
// and name look-ups from: the real system (Proxy) or a fixed one (MockProxy).
class KORVEL_API MProxyConfigProfider
{
public:
    // A new ProxyConfigRecord, or null when the system gives none.
    virtual void* GetWindowsConfig() const = 0;
    virtual void FreeWindowsConfig(void* record) const = 0;
    // The auto-config script; the reference stays valid as long as the provider.
    virtual const std::wstring& GetProxyAutoconfigScript(std::vector<std::string>& urls, bool autodetect) const = 0;
    virtual Network::NetAddress DnsResolve(const std::string& host) const = 0;

protected:
    ~MProxyConfigProfider() = default;
};

// Chooses the way to each host: direct, the user's system settings, WPAD
// discovery with the auto-config script, or a custom list from the
// configuration. Answers are cached per host. Every member is guarded by
// the object's lock, so queries may overlap each other and InitDefaultProxy.
class KORVEL_API Proxy : public MProxyConfigProfider
{
public:
    enum TProxyMode : int32_t
    {
        Direct = 0,
        System = 1,
        Autodetect = 2,
        Custom = 3
    };

    Proxy();
    ~Proxy();
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    // (Re)reads the keys "proxy" and "proxyBypass" of the configuration.
    void InitDefaultProxy();
    std::vector<ProxySetting> GetProxyForHost(std::string host, std::string url,
                                              const MProxyConfigProfider& provider) const;
    void SetProxy(const ProxySetting& setting);
    void SetProxyMode(TProxyMode mode);
    // A copy: the list may change under another thread's InitDefaultProxy.
    std::vector<ProxySetting> GetProxySetting() const;
    TProxyMode GetProxyMode() const;
    std::vector<std::string> GetBypassList() const;

    void* GetWindowsConfig() const override;
    void FreeWindowsConfig(void* record) const override;
    const std::wstring& GetProxyAutoconfigScript(std::vector<std::string>& urls, bool autodetect) const override;
    Network::NetAddress DnsResolve(const std::string& host) const override;

private:
    mutable std::mutex lock_;
    std::vector<ProxySetting> customProxies_;
    std::vector<std::string> bypassList_;
    mutable std::map<std::string, std::vector<ProxySetting>> hostCache_;
    TProxyMode mode_ = Direct;
    mutable std::unique_ptr<std::wstring> autoconfigScript_;
    // Scripts replaced by InitDefaultProxy stay alive: a caller may still
    // hold a reference to one.
    mutable std::vector<std::unique_ptr<std::wstring>> retiredScripts_;
    // One script fetch at a time.
    mutable std::mutex fetchLock_;
};

// A fixed system for tests and demonstrations.
class KORVEL_API MockProxy : public MProxyConfigProfider
{
public:
    MockProxy() = default;
    explicit MockProxy(std::wstring script) : script_(std::move(script)) {}
    ~MockProxy() = default;

    void* GetWindowsConfig() const override;
    void FreeWindowsConfig(void* record) const override;
    const std::wstring& GetProxyAutoconfigScript(std::vector<std::string>& urls, bool autodetect) const override;
    Network::NetAddress DnsResolve(const std::string& host) const override;

protected:
    std::wstring script_;
};

class KORVEL_API MockProxyNoPac : public MockProxy
{
public:
    MockProxyNoPac();
};

class KORVEL_API MockProxySimplePac : public MockProxy
{
public:
    MockProxySimplePac();
};

class KORVEL_API MockProxyPacFile : public MockProxy
{
public:
    MockProxyPacFile();
};

class KORVEL_API MockProxyPacFileInNet : public MockProxy
{
public:
    MockProxyPacFileInNet();
};

class KORVEL_API ProxyUtils
{
public:
    ProxyUtils() = delete;

    static std::string RevaluateHostAndURLForProxyAndGetProtocol(std::string& host, std::string& url);
    static std::vector<ProxySetting> GetFromSystemProxy(ProxyConfigRecord record, std::string protocol,
                                                        Proxy::TProxyMode& mode, std::vector<std::string>& bypassList,
                                                        std::vector<std::string>& autoconfigUrls);
    static void ReadProxyConfig(const std::wstring& text, std::vector<ProxySetting>& out);
    static std::vector<ProxySetting> GetAutodetectProxy(std::string host, std::string url, std::string protocol,
                                                        const std::wstring& script, Proxy::TProxyMode& mode,
                                                        std::vector<std::string>& bypassList);
    static void GetDirectProxy(Network::NetAddress address, std::string protocol, Proxy::TProxyMode& mode,
                               std::vector<std::string>& bypassList);
    // The WPAD candidate URLs of a computer's DNS name, longest suffix first.
    static std::vector<std::string> GetWpadDnsCandidates(const std::string& computerDnsName);
};

// Asks the DHCP server (kvos::wpad::GetDhcpTarget) for one option with a
// DHCPINFORM; the option's value, empty when none came.
KORVEL_API std::string QueryWpadByDhcp(int optionCode);
