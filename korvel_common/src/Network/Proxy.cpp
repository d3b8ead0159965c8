#include "Network/Proxy.h"

#include "Foundation/Config.h"
#include "Foundation/KVException.h"
#include "Network/HTTPConnector.h"
#include "Network/NetClientLog.h"
#include "Network/PacInterpreter.h"
#include "Network/URI.h"
#include "Utils/CUtils.h"
#include "os/SystemProxy.h"
#include "os/Wpad.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

const char* const kTrimSet = " \r\n\t";

wchar_t* NewWideText(const std::optional<std::string>& text)
{
    if (!text)
        return nullptr;
    std::wstring wide = CUtils::StringUTF8ToWstring(*text);
    wchar_t* copy = new wchar_t[wide.size() + 1];
    std::copy(wide.begin(), wide.end(), copy);
    copy[wide.size()] = L'\0';
    return copy;
}

std::wstring Narrow16(const char* text)
{
    std::wstring out;
    for (const char* p = text; *p; ++p)
        out.push_back(wchar_t(static_cast<unsigned char>(*p)));
    return out;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A replaced script stays alive for callers that still hold a reference.
void RetireScript(std::unique_ptr<std::wstring>& script, std::vector<std::unique_ptr<std::wstring>>& retired)
{
    if (script)
        retired.push_back(std::move(script));
}

// One auto-config source: a local file or an HTTP address, fetched directly.
bool FetchScript(const std::string& url, std::wstring& script)
{
    if (StartsWith(url, "file://")) {
        std::wstring text = CUtils::LoadFileToWString(CUtils::StringUTF8ToWstring(url.substr(7)));
        if (text.empty())
            return false;
        script = text;
        return true;
    }
    try {
        Proxy direct;
        HTTPConnector connector{URI(url), nullptr};
        connector.SetProxy(direct);
        connector.SetRequestTimeoutMs(5000);
        if (connector.GetResponseCode() != 200)
            return false;
        script = connector.GetResponse();
        return true;
    } catch (const KVThrowable& e) {
        e.Log("Proxy auto-config download failed: " + url, false);
    } catch (const std::exception& e) {
        KV_NET_LOG_INFO(TMessage("Proxy auto-config download failed: {0} - {1}"), TFormatArg(url),
                        TFormatArg(e.what()));
    }
    return false;
}

// The candidate's host replaced as the injectable resolver says; false when
// the candidate is to be skipped.
bool ResolveWpadCandidate(std::string& url)
{
    const std::string prefix = "http://";
    if (!StartsWith(url, prefix.c_str()))
        return true;
    size_t hostEnd = url.find('/', prefix.size());
    std::string host =
        url.substr(prefix.size(), hostEnd == std::string::npos ? std::string::npos : hostEnd - prefix.size());
    std::optional<std::string> target = kvos::wpad::ResolveCandidate(host);
    if (!target)
        return false;
    if (!target->empty())
        url = prefix + *target + (hostEnd == std::string::npos ? std::string("/") : url.substr(hostEnd));
    return true;
}

} // namespace

// --- Proxy ---

Proxy::Proxy() = default;

Proxy::~Proxy() = default;

void Proxy::InitDefaultProxy()
{
    KV_NET_LOG_SCOPE("Proxy::InitDefaultProxy");
    std::wstring proxyText;
    std::wstring bypassText;
    try {
        Config config;
        if (config.operator->() != nullptr) {
            proxyText = config->GetProperty(std::string("proxy"));
            bypassText = config->GetProperty(std::string("proxyBypass"));
        }
    } catch (const std::exception& e) {
        KV_NET_LOG_ERROR(TMessage("Proxy::InitDefaultProxy - configuration unavailable: {0}"), TFormatArg(e.what()));
    }
    proxyText = CUtils::Trim(proxyText, std::wstring(L" \r\n\t"));
    KV_NET_LOG_INFO(TMessage("Proxy::InitDefaultProxy - proxy obtained"));

    std::vector<ProxySetting> custom;
    TProxyMode mode;
    if (proxyText == L"auto" || proxyText == L"autodetect") {
        mode = Autodetect;
    } else if (proxyText == L"direct" || proxyText == L"none") {
        mode = Direct;
    } else if (proxyText.empty() || proxyText == L"system") {
        mode = System;
    } else {
        ProxyUtils::ReadProxyConfig(proxyText, custom);
        mode = Custom;
    }
    KV_NET_LOG_INFO(TMessage("Proxy::InitDefaultProxy - bypass obtained"));
    std::vector<std::string> bypass = CUtils::Split(CUtils::WstringToStringUTF8(bypassText), ';', true, true);

    std::lock_guard<std::mutex> fetchGuard(fetchLock_);
    std::lock_guard<std::mutex> guard(lock_);
    bypassList_ = std::move(bypass);
    customProxies_ = std::move(custom);
    hostCache_.clear();
    RetireScript(autoconfigScript_, retiredScripts_);
    mode_ = mode;
}

std::vector<ProxySetting> Proxy::GetProxyForHost(std::string host, std::string url,
                                                 const MProxyConfigProfider& provider) const
{
    std::vector<std::string> bypass;
    std::vector<ProxySetting> custom;
    TProxyMode mode;
    {
        std::lock_guard<std::mutex> guard(lock_);
        bypass = bypassList_;
        custom = customProxies_;
        mode = mode_;
    }
    std::vector<std::string> autoconfigUrls;
    std::vector<ProxySetting> result;

    std::string protocol = ProxyUtils::RevaluateHostAndURLForProxyAndGetProtocol(host, url);
    if (host.empty() && url.empty())
        return result;

    try {
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto cached = hostCache_.find(host);
            if (cached != hostCache_.end())
                return cached->second;
        }
        if (mode == System) {
            KV_NET_LOG_SCOPE("Fetching proxy config from system");
            void* raw = provider.GetWindowsConfig();
            if (raw == nullptr) {
                mode = Autodetect;
            } else {
                ProxyConfigRecord* record = static_cast<ProxyConfigRecord*>(raw);
                try {
                    result = ProxyUtils::GetFromSystemProxy(*record, protocol, mode, bypass, autoconfigUrls);
                } catch (...) {
                    provider.FreeWindowsConfig(record);
                    delete record;
                    throw;
                }
                provider.FreeWindowsConfig(record);
                delete record;
            }
        }
        if (mode == Autodetect || !autoconfigUrls.empty()) {
            KV_NET_LOG_SCOPE("Autodetecting proxy");
            const std::wstring& script = provider.GetProxyAutoconfigScript(autoconfigUrls, mode == Autodetect);
            std::vector<ProxySetting> detected =
                ProxyUtils::GetAutodetectProxy(host, url, protocol, script, mode, bypass);
            result.insert(result.end(), detected.begin(), detected.end());
        }
        if (mode != Direct && !bypass.empty()) {
            KV_NET_LOG_SCOPE("Proxy resolving DNS");
            Network::NetAddress address = provider.DnsResolve(host);
            if (address.IsValid())
                ProxyUtils::GetDirectProxy(address, protocol, mode, bypass);
        }
        if (mode == Custom) {
            for (const ProxySetting& setting : custom) {
                if (setting.protocol.empty() || setting.protocol == protocol)
                    result.push_back(setting);
            }
        } else if (mode == Direct) {
            result.clear();
        }
    } catch (const KVThrowable& e) {
        e.Log("Proxy discovery for " + host + " failed; using what was found so far", false);
    } catch (const std::exception& e) {
        KV_NET_LOG_INFO(TMessage("Proxy discovery for {0} failed; using what was found so far: {1}"), TFormatArg(host),
                        TFormatArg(e.what()));
    } catch (...) {
        KV_NET_LOG_INFO(TMessage("Proxy discovery for {0} failed; using what was found so far"), TFormatArg(host));
    }

    if (result.empty()) {
        result.push_back(ProxySetting());
    }
    std::lock_guard<std::mutex> guard(lock_);
    hostCache_[host] = result;
    return result;
}

void Proxy::SetProxy(const ProxySetting& setting)
{
    std::lock_guard<std::mutex> guard(lock_);
    customProxies_.clear();
    customProxies_.push_back(setting);
    mode_ = Custom;
    bypassList_.clear();
}

void Proxy::SetProxyMode(TProxyMode mode)
{
    if (mode == Custom)
        throw KVException("Custom proxy is set via SetProxy with parameters");
    std::lock_guard<std::mutex> guard(lock_);
    customProxies_.clear();
    mode_ = mode;
}

std::vector<ProxySetting> Proxy::GetProxySetting() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return customProxies_;
}

Proxy::TProxyMode Proxy::GetProxyMode() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return mode_;
}

std::vector<std::string> Proxy::GetBypassList() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return bypassList_;
}

void* Proxy::GetWindowsConfig() const
{
    kvos::SystemProxyRecord system;
    if (!kvos::ReadSystemProxy(system))
        return nullptr;
    ProxyConfigRecord* record = new ProxyConfigRecord();
    record->fAutoDetect = system.autoDetect;
    record->lpszAutoConfigUrl = NewWideText(system.autoConfigUrl);
    record->lpszProxy = NewWideText(system.proxy);
    record->lpszProxyBypass = NewWideText(system.proxyBypass);
    return record;
}

void Proxy::FreeWindowsConfig(void* raw) const
{
    if (raw == nullptr)
        return;
    ProxyConfigRecord* record = static_cast<ProxyConfigRecord*>(raw);
    delete[] record->lpszProxy;
    delete[] record->lpszAutoConfigUrl;
    delete[] record->lpszProxyBypass;
    record->lpszProxy = record->lpszAutoConfigUrl = record->lpszProxyBypass = nullptr;
}

const std::wstring& Proxy::GetProxyAutoconfigScript(std::vector<std::string>& urls, bool autodetect) const
{
    std::lock_guard<std::mutex> fetchGuard(fetchLock_);
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (autoconfigScript_)
            return *autoconfigScript_;
    }
    // Only the WPAD names made here go through the candidate resolver; the
    // system's address and the DHCP answer are used as given.
    size_t firstCandidate = urls.size();
    if (autodetect) {
        try {
            std::string dhcp = QueryWpadByDhcp(252);
            if (!dhcp.empty())
                urls.push_back(dhcp);
        } catch (const KVThrowable& e) {
            e.Log("WPAD query by DHCP failed", false);
        } catch (...) {}
        firstCandidate = urls.size();
        for (const std::string& candidate : ProxyUtils::GetWpadDnsCandidates(CUtils::GetComputerDnsName()))
            urls.push_back(candidate);
    }

    std::wstring script;
    for (size_t index = 0; index < urls.size(); ++index) {
        std::string url = urls[index];
        if (index >= firstCandidate && !ResolveWpadCandidate(url))
            continue;
        if (FetchScript(url, script))
            break;
        script.clear();
    }

    std::lock_guard<std::mutex> guard(lock_);
    autoconfigScript_ = std::make_unique<std::wstring>(std::move(script));
    return *autoconfigScript_;
}

Network::NetAddress Proxy::DnsResolve(const std::string& host) const { return Network::Utils::DnsResolve(host); }

// --- MockProxy ---

void* MockProxy::GetWindowsConfig() const
{
    ProxyConfigRecord* record = new ProxyConfigRecord();
    record->fAutoDetect = false;
    record->lpszAutoConfigUrl = NewWideText(std::string("test.pac"));
    record->lpszProxy = NewWideText(std::string("http=127.0.0.1:8888;https=127.0.0.1:8888"));
    record->lpszProxyBypass = NewWideText(std::string("<-loopback>;"));
    return record;
}

void MockProxy::FreeWindowsConfig(void* raw) const
{
    // The fixed texts of a mock are released with the record by the caller's
    // delete; free them here so nothing leaks.
    Proxy().FreeWindowsConfig(raw);
}

const std::wstring& MockProxy::GetProxyAutoconfigScript(std::vector<std::string>&, bool) const { return script_; }

Network::NetAddress MockProxy::DnsResolve(const std::string&) const
{
    const uint8_t bytes[4] = {192, 168, 1, 200};
    return Network::NetAddress(bytes, Network::NetAddress::IPv4, 0);
}

MockProxyNoPac::MockProxyNoPac() : MockProxy(std::wstring()) {}

MockProxySimplePac::MockProxySimplePac()
    : MockProxy(Narrow16("function FindProxyForURL(url, host) {\n"
                         "    return \"PROXY proxy.example.com:8080; DIRECT\";\n"
                         "}\n"))
{}

namespace {

std::wstring ThreeRuleScript(const char* network)
{
    std::string text = "function FindProxyForURL(url, host) {\n"
                       "    // hosts of our own domain go straight\n"
                       "    if (shExpMatch(host, \"*.example.org\"))\n"
                       "        return \"DIRECT\";\n"
                       "    // the office network has its own proxy\n"
                       "    if (isInNet(host, \"";
    text += network;
    text += "\", \"255.255.255.0\"))\n"
            "        return \"PROXY office-proxy.example.org:8080\";\n"
            "    // everything else\n"
            "    return \"PROXY proxy.example.org:8080; DIRECT\";\n"
            "}\n";
    return Narrow16(text.c_str());
}

} // namespace

MockProxyPacFile::MockProxyPacFile() : MockProxy(ThreeRuleScript("203.0.113.0")) {}

MockProxyPacFileInNet::MockProxyPacFileInNet() : MockProxy(ThreeRuleScript("192.168.1.200")) {}

// --- ProxyUtils ---

std::string ProxyUtils::RevaluateHostAndURLForProxyAndGetProtocol(std::string& host, std::string& url)
{
    std::string protocol;
    size_t query = url.find('?');
    if (query != std::string::npos)
        url.erase(query);
    if (host.empty())
        host = url;
    else if (url.empty())
        url = host;
    size_t scheme = host.find("://");
    if (scheme != std::string::npos) {
        protocol = host.substr(0, scheme);
        host.erase(0, scheme + 3);
    }
    size_t slash = host.find('/');
    if (slash != std::string::npos)
        host.erase(slash);
    size_t colon = host.find(':');
    if (colon != std::string::npos)
        host.erase(colon);
    return protocol;
}

std::vector<ProxySetting> ProxyUtils::GetFromSystemProxy(ProxyConfigRecord record, std::string protocol,
                                                         Proxy::TProxyMode& mode, std::vector<std::string>& bypassList,
                                                         std::vector<std::string>& autoconfigUrls)
{
    std::vector<ProxySetting> list;
    if (record.lpszProxyBypass != nullptr) {
        std::string bypass = CUtils::WstringToStringUTF8(record.lpszProxyBypass);
        bypassList.clear();
        size_t start = 0;
        while (true) {
            size_t end = bypass.find(';', start);
            bypassList.push_back(bypass.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    if (record.lpszProxy != nullptr) {
        for (const std::string& part : CUtils::Split(CUtils::WstringToStringUTF8(record.lpszProxy), ';', true, false)) {
            ProxySetting setting;
            std::string scheme;
            size_t equals = part.find('=');
            if (equals != std::string::npos) {
                scheme = part.substr(0, equals);
                setting.address = part.substr(equals + 1);
            } else {
                setting.address = part;
            }
            if (scheme == "socks") {
                setting.isSocks = true;
                scheme.clear();
            }
            if (!scheme.empty()) {
                if (scheme != protocol)
                    continue;
                setting.protocol = scheme;
            }
            list.push_back(setting);
        }
    }
    if (record.fAutoDetect)
        mode = Proxy::Autodetect;
    if (record.lpszAutoConfigUrl != nullptr)
        autoconfigUrls.push_back(CUtils::WstringToStringUserCP(record.lpszAutoConfigUrl));
    return list;
}

void ProxyUtils::ReadProxyConfig(const std::wstring& text, std::vector<ProxySetting>& out)
{
    for (std::string part : CUtils::Split(CUtils::WstringToStringUTF8(text), ';', true, false)) {
        part = CUtils::ToLowerCase(CUtils::Trim(part, kTrimSet));
        ProxySetting setting;
        if (StartsWith(part, "direct")) {
            out.push_back(setting);
            continue;
        }
        if (StartsWith(part, "proxy")) {
            setting.address = CUtils::Trim(part.substr(5), " \r\n\t=");
        } else if (StartsWith(part, "socks")) {
            setting.address = CUtils::Trim(part.substr(5), " \r\n\t=");
            setting.isSocks = true;
        } else {
            setting.address = part;
        }
        size_t scheme = setting.address.find("://");
        if (scheme != std::string::npos) {
            setting.protocol = setting.address.substr(0, scheme);
            setting.address.erase(0, scheme + 3);
        }
        out.push_back(setting);
    }
}

std::vector<ProxySetting> ProxyUtils::GetAutodetectProxy(std::string host, std::string url, std::string,
                                                         const std::wstring& script, Proxy::TProxyMode& mode,
                                                         std::vector<std::string>& bypassList)
{
    std::vector<ProxySetting> list;
    if (script.empty()) {
        mode = Proxy::Custom;
        return list;
    }
    try {
        std::wstring answer = ProxyAutoConfig::FindProxyForURL(script, CUtils::StringUTF8ToWstring(url),
                                                               CUtils::StringUTF8ToWstring(host));
        ReadProxyConfig(answer, list);
        bypassList.clear();
    } catch (const KVException& e) {
        e.Log("Proxy auto-config script failed; using the custom list", false);
        mode = Proxy::Custom;
        list.clear();
    }
    return list;
}

void ProxyUtils::GetDirectProxy(Network::NetAddress address, std::string, Proxy::TProxyMode& mode,
                                std::vector<std::string>& bypassList)
{
    if (mode == Proxy::Direct)
        return;
    std::string text = address.ToString();
    std::vector<Network::NetAddress> local;
    bool localRead = false;
    for (const std::string& entry : bypassList) {
        if (entry == text) {
            mode = Proxy::Direct;
        } else if (entry == "<local>") {
            if (!localRead) {
                local = Network::Utils::GetLocalAddresses(0);
                localRead = true;
            }
            for (const Network::NetAddress& own : local) {
                if (own.IsSameNetwork(address, nullptr)) {
                    mode = Proxy::Direct;
                    break;
                }
            }
        }
        if (mode == Proxy::Direct)
            break;
    }
}

std::vector<std::string> ProxyUtils::GetWpadDnsCandidates(const std::string& name)
{
    static const char* const kTwoLabelSuffixes[] = {".uk", ".ar", ".at", ".br", ".fr", ".hu", ".nz", ".il",
                                                    ".ru", ".za", ".kr", ".es", ".th", ".tr", ".ua", ".us"};
    std::vector<std::string> candidates;
    size_t dot = name.find('.');
    if (dot == std::string::npos)
        return candidates;
    std::string suffix = name.substr(dot);
    while (true) {
        size_t next = suffix.find('.', 1);
        if (next == std::string::npos)
            break;
        candidates.push_back("http://wpad" + suffix + "/wpad.dat");
        suffix = suffix.substr(next);
    }
    for (const char* tld : kTwoLabelSuffixes) {
        if (suffix == tld) {
            if (!candidates.empty())
                candidates.pop_back();
            break;
        }
    }
    return candidates;
}

// --- DHCP ---

std::string QueryWpadByDhcp(int optionCode)
{
    kvos::wpad::DhcpTarget target = kvos::wpad::GetDhcpTarget();
    if (!target.enabled)
        return std::string();

    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw KVException(errno, "Failed to initialize windows sockets");

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(uint16_t(target.clientPort));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    int on = target.broadcast ? 1 : 0;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    timeval wait{};
    wait.tv_sec = 3;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));

    unsigned char request[247] = {};
    request[0] = 1;
    request[1] = 1;
    request[2] = 6;
    uint32_t xid = static_cast<uint32_t>(CUtils::GetCurrentTimeMicro());
    CUtils::PutLittleEndian32(request + 4, xid);
    request[10] = 0x80;
    request[236] = 0x63;
    request[237] = 0x82;
    request[238] = 0x53;
    request[239] = 0x63;
    request[240] = 53;
    request[241] = 1;
    request[242] = 8;
    request[243] = 55;
    request[244] = 1;
    request[245] = static_cast<unsigned char>(optionCode);
    request[246] = 255;

    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(uint16_t(target.port));
    if (::inet_pton(AF_INET, target.address.c_str(), &server.sin_addr) != 1) {
        ::close(fd);
        return std::string();
    }
    ::sendto(fd, request, sizeof(request), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&server), sizeof(server));

    std::string result;
    unsigned char reply[752];
    for (int attempt = 0; attempt < 11; ++attempt) {
        ssize_t length = ::recv(fd, reply, sizeof(reply), 0);
        if (length <= 0)
            break;
        if (length < 240 || std::memcmp(reply + 4, request + 4, 4) != 0 || reply[236] != 0x63 || reply[239] != 0x63)
            continue;
        size_t position = 240;
        while (position + 2 <= size_t(length)) {
            unsigned char code = reply[position];
            size_t valueLength = reply[position + 1];
            if (position + 2 + valueLength > size_t(length))
                break;
            if (code == optionCode) {
                result.assign(reinterpret_cast<const char*>(reply + position + 2), valueLength);
                break;
            }
            position += 2 + valueLength;
        }
        break;
    }
    ::close(fd);
    return result;
}
