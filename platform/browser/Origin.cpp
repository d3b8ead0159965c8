// The engine's cross-origin whitelist.
#include "browser/CefOrigin.h"

#include <algorithm>
#include <mutex>

namespace {

// The process-wide list and its lock; entries may be touched only with mutex held.
struct Whitelist
{
    std::mutex mutex;
    std::vector<cefstand::WhitelistEntry> entries;
};

// Created on first use and not freed, so the list can still be used while other statics are being
// destroyed.
Whitelist& List()
{
    static auto* list = new Whitelist;
    return *list;
}

// Changes ASCII letters only and does not depend on the locale; other bytes, such as those of
// UTF-8 text, pass through.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Adding and removing both build their entry here, so differences in letter case do not keep a
// removal from finding what was added.
cefstand::WhitelistEntry Entry(const CefString& source, const CefString& protocol, const CefString& domain,
                               bool subdomains)
{
    return cefstand::WhitelistEntry{Lower(source.ToString()), Lower(protocol.ToString()), Lower(domain.ToString()),
                                    subdomains};
}

// Scheme, host and port ("" when the address has none) of an address.
struct Origin
{
    std::string scheme, host, port;
};

Origin Parse(const std::string& url)
{
    Origin o;
    const size_t p = url.find("://");
    if (p == std::string::npos)
        return o;
    o.scheme = Lower(url.substr(0, p));
    const size_t start = p + 3;
    // The authority is cut off first, so an "@" or ":" in the path or query is not mistaken for
    // user info or a port.
    size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // User info has to go before the port is looked for, since "user:pw@host" has a colon of its
    // own.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority = authority.substr(at + 1);
    const size_t colon = authority.rfind(':');
    // A colon with a "]" after it is part of an IPv6 address. The host keeps its brackets here.
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        o.port = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
    }
    o.host = Lower(authority);
    return o;
}

std::string DefaultPort(const std::string& scheme) { return scheme == "https" ? "443" : scheme == "http" ? "80" : ""; }

bool SameOrigin(const Origin& a, const Origin& b)
{
    const std::string pa = a.port.empty() ? DefaultPort(a.scheme) : a.port;
    const std::string pb = b.port.empty() ? DefaultPort(b.scheme) : b.port;
    return a.scheme == b.scheme && a.host == b.host && pa == pb;
}

} // namespace

bool CefAddCrossOriginWhitelistEntry(const CefString& sourceOrigin, const CefString& targetProtocol,
                                     const CefString& targetDomain, bool allowTargetSubdomains)
{
    const cefstand::WhitelistEntry entry = Entry(sourceOrigin, targetProtocol, targetDomain, allowTargetSubdomains);
    // Source and protocol are required, while an empty domain is accepted. Adding an entry that is
    // already listed succeeds without storing it twice.
    if (entry.sourceOrigin.empty() || entry.targetProtocol.empty())
        return false;
    std::lock_guard<std::mutex> lock(List().mutex);
    auto& entries = List().entries;
    if (std::find(entries.begin(), entries.end(), entry) == entries.end())
        entries.push_back(entry);
    return true;
}

bool CefRemoveCrossOriginWhitelistEntry(const CefString& sourceOrigin, const CefString& targetProtocol,
                                        const CefString& targetDomain, bool allowTargetSubdomains)
{
    const cefstand::WhitelistEntry entry = Entry(sourceOrigin, targetProtocol, targetDomain, allowTargetSubdomains);
    std::lock_guard<std::mutex> lock(List().mutex);
    auto& entries = List().entries;
    auto it = std::find(entries.begin(), entries.end(), entry);
    if (it == entries.end())
        return false;
    entries.erase(it);
    return true;
}

bool CefClearCrossOriginWhitelist()
{
    std::lock_guard<std::mutex> lock(List().mutex);
    List().entries.clear();
    return true;
}

namespace cefstand {

// Returns a copy made under the lock, which lets IsCrossOriginAllowed walk the entries without
// holding it.
std::vector<WhitelistEntry> CrossOriginWhitelist()
{
    std::lock_guard<std::mutex> lock(List().mutex);
    return List().entries;
}

bool IsCrossOriginAllowed(const std::string& sourceOrigin, const std::string& targetUrl)
{
    const Origin source = Parse(sourceOrigin);
    const Origin target = Parse(targetUrl);
    // Must come before SameOrigin, which would take two unparsable addresses for the same origin.
    if (target.scheme.empty())
        return false;
    if (SameOrigin(source, target))
        return true;
    // The entry's source is an origin text; compare it parsed, so a trailing
    // "/" or a default port does not matter.
    for (const WhitelistEntry& e : CrossOriginWhitelist()) {
        if (!SameOrigin(Parse(e.sourceOrigin), source) || e.targetProtocol != target.scheme)
            continue;
        // Parsing the domain as an address separates an optional port. "example.com:8080" admits
        // that port alone, while "example.com" admits every port.
        Origin domain = Parse(e.targetProtocol + "://" + e.targetDomain);
        if (!domain.port.empty() && domain.port != (target.port.empty() ? DefaultPort(target.scheme) : target.port))
            continue;
        if (domain.host == target.host)
            return true;
        // The target must end in the domain with a dot right before it. For "example.com" (11
        // characters), "api.example.com" has its dot at 15 - 11 - 1 = 3 and passes;
        // "badexample.com" has a "d" at 2 and does not.
        if (e.allowTargetSubdomains && target.host.size() > domain.host.size() + 1 &&
            target.host.compare(target.host.size() - domain.host.size(), domain.host.size(), domain.host) == 0 &&
            target.host[target.host.size() - domain.host.size() - 1] == '.')
            return true;
    }
    return false;
}

} // namespace cefstand
