#include "Network/ProxyAutoConfigDns.h"

#include "Foundation/LogHook.h"
#include "Foundation/MTUtils.h"
#include "Network/NetworkUseGuard.h"
#include "Utils/CUtils.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace PacDns {
namespace {

// Shared by the caller and the worker; whichever lets go last frees it.
struct Lookup
{
    std::string host;
    MTUtils::Mutex mutex;
    MTUtils::CondVar finished;
    bool done = false;
    std::vector<IPv4> addresses;
    MTUtils::Thread* thread = nullptr;
};

struct WorkerArgument
{
    std::shared_ptr<Lookup> lookup;
};

std::vector<IPv4> GetAddrInfo(const std::string& host)
{
    std::vector<IPv4> result;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list)
        return result;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || !entry->ai_addr)
            continue;
        IPv4 address;
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        std::memcpy(address.data(), &in4->sin_addr, 4);
        result.push_back(address);
    }
    freeaddrinfo(list);
    return result;
}

void Worker(void* raw)
{
    std::unique_ptr<WorkerArgument> argument(static_cast<WorkerArgument*>(raw));
    std::shared_ptr<Lookup> lookup = argument->lookup;
    std::vector<IPv4> addresses = GetAddrInfo(lookup->host);
    MTUtils::Thread* self = nullptr;
    {
        MTUtils::LockedSection hold(lookup->mutex);
        lookup->addresses = std::move(addresses);
        lookup->done = true;
        self = lookup->thread;
        lookup->thread = nullptr;
        lookup->finished.Broadcast();
    }
    // Deleted from its own thread, the object does not wait for it.
    delete self;
}

} // namespace

bool ParseDotted(const std::wstring& text, IPv4& out)
{
    int part = 0;
    int value = -1;
    IPv4 bytes{};
    for (const wchar_t c : text) {
        if (c >= L'0' && c <= L'9') {
            value = (value < 0 ? 0 : value * 10) + (c - L'0');
            if (value > 255)
                return false;
        } else if (c == L'.' && value >= 0 && part < 3) {
            bytes[part++] = static_cast<unsigned char>(value);
            value = -1;
        } else {
            return false;
        }
    }
    if (part != 3 || value < 0)
        return false;
    bytes[3] = static_cast<unsigned char>(value);
    out = bytes;
    return true;
}

bool IsIPv6Literal(const std::wstring& text)
{
    std::string narrow = CUtils::WstringToStringUTF8(text);
    if (narrow.size() > 2 && narrow.front() == '[' && narrow.back() == ']')
        narrow = narrow.substr(1, narrow.size() - 2);
    in6_addr address{};
    return inet_pton(AF_INET6, narrow.c_str(), &address) == 1;
}

std::wstring ToDotted(const IPv4& address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

std::vector<IPv4> ResolveIPv4(const std::wstring& host, int timeoutMs)
{
    IPv4 literal;
    if (ParseDotted(host, literal))
        return {literal};
    const std::string narrow = CUtils::WstringToStringUTF8(host);
    if (narrow.empty() || narrow.find('\0') != std::string::npos)
        return {};

    Network::NetworkUseGuard network;
    auto lookup = std::make_shared<Lookup>();
    lookup->host = narrow;
    auto* argument = new WorkerArgument{lookup};
    MTUtils::Thread* thread = nullptr;
    try {
        thread = new MTUtils::Thread(&Worker, argument, false);
    } catch (...) {
        delete argument;
        // No worker to be had: look the name up here, without the time-out.
        return GetAddrInfo(narrow);
    }
    {
        MTUtils::LockedSection hold(lookup->mutex);
        lookup->thread = thread;
    }
    thread->Resume();

    MTUtils::LockedSection hold(lookup->mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (!lookup->done) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        lookup->finished.Wait(lookup->mutex, static_cast<int>(left.count()));
    }
    if (!lookup->done) {
        KVLogHook::Write(KVLogHook::kWarning, "Name look-up of " + narrow + " took longer than " +
                                                  std::to_string(timeoutMs) + " ms; given up");
        return {};
    }
    return lookup->addresses;
}

} // namespace PacDns
