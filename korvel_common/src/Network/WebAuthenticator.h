#pragma once

#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class HTTPHeaders;

// The party network code asks for a user name and password: the add-on asks
// the user, the socket factory forwards to a delegate.
class KORVEL_API WebAuthenticator
{
public:
    // Why the party is asked (again).
    enum TLastError : int32_t
    {
        NoError = 0,
        InvalidUserName = 1,
        InvalidPassword = 2,
        Refused = 3
    };

    // True when credentials were given; false when none are available
    // (cancelled, or no one to ask).
    virtual bool GetCredentialsForRealm(const std::wstring& resource, bool proxy, const std::wstring& realm,
                                        TLastError lastError, std::wstring& userName, std::wstring& password) = 0;

protected:
    ~WebAuthenticator() = default;
};

// Method codes: HTTP schemes carry 1 in the second byte, SOCKS5 methods are
// below 256.
enum : int32_t
{
    AuthMethodNone = 0,
    AuthMethodSocksUserPassword = 2,
    AuthMethodBasic = 257,
    AuthMethodNtlm = 258,
    AuthMethodAny = -1,       // asked for another component (the browser); stored as it came
    AuthMethodCachedOnly = -2 // hand out stored credentials only; never ask
};

struct KORVEL_API CredentialEntry
{
    int32_t method = AuthMethodNone;
    std::string userName; // UTF-8
    std::string password; // UTF-8
    bool refused = false;
    bool forProxy = false;
};

// Credentials per proxy (or browser resource), kept in memory only. Every
// operation is serialised by the store's own lock; the user is asked outside
// it, so a slow answer does not hold up other connections.
class KORVEL_API ProxyCredentialCache
{
public:
    ProxyCredentialCache();
    ~ProxyCredentialCache();
    ProxyCredentialCache(const ProxyCredentialCache&) = delete;
    ProxyCredentialCache& operator=(const ProxyCredentialCache&) = delete;

    bool GetCredentials(WebAuthenticator* authenticator, int32_t& method, const std::wstring& resource, bool proxy,
                        const std::wstring& realm, std::string& userName, std::string& password);
    bool GetCredentialsW(WebAuthenticator* authenticator, const std::wstring& resource, bool proxy,
                         const std::wstring& realm, std::wstring& userName, std::wstring& password);
    void MarkRefused(const std::wstring& resource);

    static bool ParseAuthenticateHeader(const std::string& challenge, int32_t& method, std::wstring& realm);
    bool AnswerProxyChallenge(WebAuthenticator* authenticator, const std::wstring& resource,
                              const std::string& challenge, HTTPHeaders& headers);
    bool AddProxyAuthorization(WebAuthenticator* authenticator, const std::wstring& resource, int32_t method,
                               const std::wstring& realm, HTTPHeaders& headers);
    static void SetAuthorizationHeader(int32_t method, const std::string& userName, const std::string& password,
                                       HTTPHeaders& headers);
    bool GetSocksUserPasswordRequest(WebAuthenticator* authenticator, const std::wstring& resource,
                                     int32_t chosenMethod, std::string& out);

    // True when the resource has an entry (refused or not).
    bool HasEntry(const std::wstring& resource) const;
    // Forgets every entry, its secrets wiped.
    void Clear();

    // Overwrites the bytes of a secret with zeros before it is released.
    static void Wipe(std::string& secret);
    static void Wipe(std::wstring& secret);

private:
    mutable std::mutex lock_;
    std::map<std::wstring, CredentialEntry> entries_;
};
