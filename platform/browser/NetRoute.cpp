// How the engine stand-in's loads reach their servers: the request
// context's "proxy" preference turned into our HTTP client's proxy list and a
// socket pool per way.
#include "browser/NetRoute.h"

#include "browser/CefValues.h"

#include "Network/HTTPConnector.h"
#include "Network/Proxy.h"
#include "Network/SocketFactory.h"
#include "Utils/CUtils.h"

#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace cefstand::detail {
namespace {

// Holds a proxy and its socket factory in one object because RouteFor hands out raw pointers to
// both, so they must live equally long.
struct Way
{
    Proxy proxy;
    DefaultSocketFactory factory;
};

// One parsed entry of the "server" text. When direct is set, setting was never filled in and must
// not be used.
struct Candidate
{
    std::string scheme; // the address scheme it serves; empty for all
    bool direct = false;
    ProxySetting setting;
};

std::string Lower(const std::string& text) { return CUtils::ToLowerCase(text); }

// One entry of the "server" text: "[<scheme>=][<proxy scheme>://]<host>[:<port>]".
// Our client speaks CONNECT to HTTP proxies and SOCKS5; other kinds are left out.
bool ReadCandidate(std::string part, Candidate& out)
{
    part = CUtils::Trim(part, " \t\r\n");
    const size_t equals = part.find('=');
    const size_t marker = part.find("://");
    if (equals != std::string::npos && (marker == std::string::npos || equals < marker)) {
        out.scheme = Lower(CUtils::Trim(part.substr(0, equals), " \t"));
        part = CUtils::Trim(part.substr(equals + 1), " \t");
    }
    std::string kind = "http";
    const size_t at = part.find("://");
    if (at != std::string::npos) {
        kind = Lower(part.substr(0, at));
        part = part.substr(at + 3);
    }
    while (!part.empty() && part.back() == '/')
        part.pop_back();
    if (kind == "direct") {
        out.direct = true;
        return true;
    }
    int defaultPort = 0;
    if (kind == "http")
        defaultPort = 80;
    else if (kind == "socks" || kind == "socks5") {
        defaultPort = 1080;
        out.setting.isSocks = true;
    } else
        return false;
    if (part.empty())
        return false;
    const size_t colon = part.rfind(':');
    const size_t bracket = part.rfind(']');
    // A colon inside brackets belongs to an IPv6 address and is no port separator. "[::1]"
    // therefore becomes "[::1]:80" for an HTTP proxy, while "[::1]:3128" stays as it is.
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket))
        part += ":" + std::to_string(defaultPort);
    out.setting.address = part;
    return true;
}

// The entry for the address's scheme, else one for every scheme, else a
// "socks=" one; none means direct.
bool ChooseProxy(const std::string& servers, const std::string& scheme, ProxySetting& chosen)
{
    std::vector<Candidate> candidates;
    for (const std::string& part : CUtils::Split(servers, ';', true, false)) {
        Candidate c;
        if (ReadCandidate(part, c))
            candidates.push_back(c);
    }
    // The wanted scheme is the outer loop, so a closer match beats an earlier position in the
    // list. With "a:1;https=b:2" an https address gets b:2 and an http address gets a:1. Among
    // entries of equal rank the first one wins.
    for (const char* wanted : {scheme.c_str(), "", "socks"}) {
        for (const Candidate& c : candidates) {
            if (c.scheme == wanted) {
                // A matching direct entry ends the search, so later or less specific proxies are
                // not tried. The caller sees the same false as for no match, and chosen is left
                // alone.
                if (c.direct)
                    return false;
                chosen = c.setting;
                return true;
            }
        }
    }
    return false;
}

// Finds or creates the Way for a setting; null stands for the direct one. Ways are not erased and
// each sits behind its own unique_ptr, so the returned reference stays valid when the map grows
// and after the lock is released.
Way& WayFor(const ProxySetting* setting)
{
    // Allocated and not freed, so the ways outlast static destruction and can still be used by
    // loads that end late.
    static auto* lock = new std::mutex;
    static auto* ways = new std::map<std::string, std::unique_ptr<Way>>;
    // The kind is part of the key: a SOCKS5 and an HTTP proxy at the same "host:port" get separate
    // entries, such as "socks5 p:1080" and "http p:1080".
    const std::string key =
        setting == nullptr ? std::string("direct") : (setting->isSocks ? "socks5 " : "http ") + setting->address;
    std::lock_guard<std::mutex> guard(*lock);
    std::unique_ptr<Way>& way = (*ways)[key];
    if (!way) {
        way = std::make_unique<Way>();
        if (setting != nullptr)
            way->proxy.SetProxy(*setting);
        else
            way->proxy.SetProxyMode(Proxy::Direct);
    }
    return *way;
}

} // namespace

// Turns the context's preference into a route. A missing context, a missing or differently typed
// value, another mode or no fitting entry all end in the direct way, so the result has both
// pointers set in each case.
NetRoute RouteFor(CefRefPtr<CefRequestContext> context, const std::string& url)
{
    NetRoute route;
    ProxySetting setting;
    bool proxied = false;
    CefRefPtr<CefValue> value = context ? context->GetPreference("proxy") : nullptr;
    CefRefPtr<CefDictionaryValue> dictionary = value ? value->GetDictionary() : nullptr;
    if (dictionary && dictionary->GetType("mode") == VTYPE_STRING &&
        dictionary->GetString("mode").ToString() == "fixed_servers" && dictionary->GetType("server") == VTYPE_STRING) {
        // An address without a colon gives an empty scheme, which matches the entries that serve
        // every scheme and then the "socks" ones.
        const size_t colon = url.find(':');
        const std::string scheme = Lower(colon == std::string::npos ? std::string() : url.substr(0, colon));
        proxied = ChooseProxy(dictionary->GetString("server").ToString(), scheme, setting);
    }
    Way& way = WayFor(proxied ? &setting : nullptr);
    route.proxy = &way.proxy;
    route.factory = &way.factory;
    // Filled in only for a proxy, because NetRoute::Proxied() decides by whether this text is
    // empty.
    if (proxied)
        route.through = setting.address;
    return route;
}

void Apply(const NetRoute& route, HTTPConnector& connector)
{
    // A default-constructed NetRoute has null pointers; it sends the connector out without a
    // proxy.
    if (route.proxy == nullptr || route.factory == nullptr) {
        connector.SetNoProxy();
        return;
    }
    connector.SetProxy(*route.proxy);
    connector.SetSocketFactory(*route.factory);
}

// Answers proxy challenges only; a server's own challenge gets false, as does an empty ask_.
// userName and password are written only when the client supplied credentials.
bool ProxyAsker::GetCredentialsForRealm(const std::wstring& resource, bool proxy, const std::wstring& realm, TLastError,
                                        std::wstring& userName, std::wstring& password)
{
    if (!proxy || !ask_)
        return false;
    std::string address = CUtils::WstringToStringUTF8(resource);
    std::string host = address;
    int port = 0;
    const size_t colon = address.rfind(':');
    // Splits at the last colon unless a "]" follows it. "[::1]:8080" gives port 8080, whereas
    // "[::1]" keeps its colons and port 0. The brackets come off afterwards, so the client sees
    // "::1" in both cases.
    if (colon != std::string::npos && address.find(']', colon) == std::string::npos) {
        host = address.substr(0, colon);
        port = static_cast<int>(CUtils::ToLongLong(address.substr(colon + 1).c_str(), 10, 0));
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::string user, secret;
    if (!ask_(host, port, CUtils::WstringToStringUTF8(realm), user, secret))
        return false;
    userName = CUtils::StringUTF8ToWstring(user);
    password = CUtils::StringUTF8ToWstring(secret);
    return true;
}

// The first answer counts: once done_ is set, by an earlier Continue or by Cancel, this call
// changes nothing.
void AuthWait::Continue(const CefString& username, const CefString& password)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (done_)
        return;
    done_ = ok_ = true;
    user_ = username.ToString();
    password_ = password.ToString();
    changed_.notify_all();
}

// Leaves ok_ as it is. Without an earlier Continue it is still false and Wait returns false; after
// one, the stored credentials stay good.
void AuthWait::Cancel()
{
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    changed_.notify_all();
}

bool AuthWait::Wait(const std::function<bool()>& stop, std::string& user, std::string& password)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Wakes at least every 50 ms because neither stop() turning true nor a dropped reference
        // signals changed_. Both are polled below with mutex_ held, so stop() must not call
        // Continue or Cancel on this object. The waiter must also hold exactly one reference
        // itself, or HasOneRef cannot notice that the client let go.
        if (changed_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; })) {
            if (!ok_)
                return false;
            user = user_;
            password = password_;
            return true;
        }
        // Only the waiter holds the callback: nobody can answer it any more.
        if ((stop && stop()) || HasOneRef())
            return false;
    }
}

bool BasicRealm(const std::string& challenge, std::string& realm)
{
    const std::string text = CUtils::Trim(challenge, " \t");
    const std::string lower = Lower(text);
    // The scheme must be a whole word: "Basic" and "basic realm=x" pass, "basicx" does not.
    if (lower.rfind("basic", 0) != 0 || (lower.size() > 5 && lower[5] != ' ' && lower[5] != '\t'))
        return false;
    realm.clear();
    // Searches the lower-case copy but cuts from text, which keeps the realm's own letter case. A
    // challenge without a realm still counts as Basic, with realm empty.
    const size_t at = lower.find("realm=");
    if (at == std::string::npos)
        return true;
    std::string rest = text.substr(at + 6);
    if (!rest.empty() && rest[0] == '"') {
        // For "My Proxy" in quotes the closing quote is at 9, so 8 characters are taken from
        // position 1. Without a closing quote the rest of the text is the realm.
        const size_t close = rest.find('"', 1);
        realm = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else
        realm = rest.substr(0, rest.find_first_of(", \t"));
    return true;
}

} // namespace cefstand::detail
