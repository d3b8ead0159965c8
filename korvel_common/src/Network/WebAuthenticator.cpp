#include "Network/WebAuthenticator.h"

#include "Foundation/KVException.h"
#include "Network/Base64.h"
#include "Network/HTTPHeaders.h"
#include "Utils/CUtils.h"

#include <string.h>

namespace {

constexpr int kMaxAskAttempts = 10;

bool HasControlCharacter(const std::wstring& text)
{
    for (wchar_t c : text) {
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// Replaces a stored secret, wiping the old bytes first.
void StoreSecret(std::string& target, const std::string& value)
{
    ProxyCredentialCache::Wipe(target);
    target = value;
}

} // namespace

ProxyCredentialCache::ProxyCredentialCache() = default;

ProxyCredentialCache::~ProxyCredentialCache() { Clear(); }

void ProxyCredentialCache::Clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& [resource, entry] : entries_) {
        Wipe(entry.userName);
        Wipe(entry.password);
    }
    entries_.clear();
}

void ProxyCredentialCache::Wipe(std::string& secret)
{
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

void ProxyCredentialCache::Wipe(std::wstring& secret)
{
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size() * sizeof(wchar_t));
    secret.clear();
}

bool ProxyCredentialCache::HasEntry(const std::wstring& resource) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return entries_.count(resource) != 0;
}

bool ProxyCredentialCache::GetCredentials(WebAuthenticator* authenticator, int32_t& method,
                                          const std::wstring& resource, bool proxy, const std::wstring& realm,
                                          std::string& userName, std::string& password)
{
    WebAuthenticator::TLastError lastError = WebAuthenticator::NoError;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = entries_.find(resource);
        if (found != entries_.end()) {
            CredentialEntry& entry = found->second;
            if (method == AuthMethodAny) {
                // The browser asks again only when its last answer failed.
                entry.refused = true;
                lastError = WebAuthenticator::Refused;
            } else if (!entry.refused) {
                userName = entry.userName;
                password = entry.password;
                method = entry.method;
                return true;
            } else {
                lastError = entry.userName.empty() ? WebAuthenticator::NoError : WebAuthenticator::Refused;
            }
        }
    }

    if (method == AuthMethodCachedOnly)
        return false;
    if (authenticator == nullptr)
        return false;

    std::wstring wideUser;
    std::wstring widePassword;
    for (int attempt = 0; attempt < kMaxAskAttempts; ++attempt) {
        Wipe(userName);
        Wipe(password);
        Wipe(wideUser);
        Wipe(widePassword);
        if (!authenticator->GetCredentialsForRealm(resource, proxy, realm, lastError, wideUser, widePassword)) {
            Wipe(wideUser);
            Wipe(widePassword);
            return false;
        }
        if (HasControlCharacter(wideUser)) {
            lastError = WebAuthenticator::InvalidUserName;
            continue;
        }
        if (HasControlCharacter(widePassword)) {
            lastError = WebAuthenticator::InvalidPassword;
            continue;
        }
        userName = CUtils::WstringToStringUTF8(wideUser);
        password = CUtils::WstringToStringUTF8(widePassword);
        Wipe(wideUser);
        Wipe(widePassword);

        bool accepted = false;
        if (method == AuthMethodBasic) {
            if (userName.find(':') != std::string::npos)
                lastError = WebAuthenticator::InvalidUserName;
            else
                accepted = true;
        } else if (method == AuthMethodSocksUserPassword) {
            if (userName.size() >= 256)
                lastError = WebAuthenticator::InvalidUserName;
            else if (password.size() >= 256)
                lastError = WebAuthenticator::InvalidPassword;
            else
                accepted = true;
        } else if (method == AuthMethodAny) {
            accepted = true;
        } else {
            // A method we cannot answer (NTLM among them).
            Wipe(userName);
            Wipe(password);
            return false;
        }
        if (!accepted)
            continue;

        std::lock_guard<std::mutex> guard(lock_);
        CredentialEntry& entry = entries_[resource];
        entry.method = method;
        StoreSecret(entry.userName, userName);
        StoreSecret(entry.password, password);
        entry.forProxy = proxy;
        entry.refused = false;
        return true;
    }
    // Out of attempts: answers that broke the method's rules are neither
    // kept nor sent.
    Wipe(userName);
    Wipe(password);
    return false;
}

bool ProxyCredentialCache::GetCredentialsW(WebAuthenticator* authenticator, const std::wstring& resource, bool proxy,
                                           const std::wstring& realm, std::wstring& userName, std::wstring& password)
{
    int32_t method = AuthMethodAny;
    std::string user;
    std::string pass;
    bool ok = GetCredentials(authenticator, method, resource, proxy, realm, user, pass);
    if (ok) {
        userName = CUtils::StringUTF8ToWstring(user);
        password = CUtils::StringUTF8ToWstring(pass);
    }
    Wipe(user);
    Wipe(pass);
    return ok;
}

void ProxyCredentialCache::MarkRefused(const std::wstring& resource)
{
    std::lock_guard<std::mutex> guard(lock_);
    entries_[resource].refused = true;
}

bool ProxyCredentialCache::ParseAuthenticateHeader(const std::string& challenge, int32_t& method, std::wstring& realm)
{
    size_t blank = challenge.find(' ');
    if (blank == std::string::npos)
        return false;
    std::string scheme = challenge.substr(0, blank);
    std::string rest = challenge.substr(blank + 1);

    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find(';', start);
        std::string part =
            CUtils::Trim(rest.substr(start, end == std::string::npos ? std::string::npos : end - start), " \r\n\t");
        size_t equals = part.find('=');
        if (equals != std::string::npos) {
            std::string name = CUtils::Trim(part.substr(0, equals), " \r\n\t");
            std::string value = CUtils::Trim(part.substr(equals + 1), " \r\n\t");
            if (CUtils::StringsEqualsCaseInsensitive(name, "realm"))
                realm = CUtils::StringUTF8ToWstring(CUtils::RemoveQuotes(value, '"'));
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }

    if (CUtils::StringsEqualsCaseInsensitive(scheme, "Basic")) {
        method = AuthMethodBasic;
        return true;
    }
    if (scheme == "NTLM") {
        method = AuthMethodNtlm;
        return true;
    }
    return false;
}

bool ProxyCredentialCache::AnswerProxyChallenge(WebAuthenticator* authenticator, const std::wstring& resource,
                                                const std::string& challenge, HTTPHeaders& headers)
{
    int32_t method = AuthMethodNone;
    std::wstring realm;
    if (!ParseAuthenticateHeader(challenge, method, realm))
        return false;
    return AddProxyAuthorization(authenticator, resource, method, realm, headers);
}

bool ProxyCredentialCache::AddProxyAuthorization(WebAuthenticator* authenticator, const std::wstring& resource,
                                                 int32_t method, const std::wstring& realm, HTTPHeaders& headers)
{
    if (method == AuthMethodNone)
        return true;
    std::string user;
    std::string pass;
    bool ok = GetCredentials(authenticator, method, resource, true, realm, user, pass);
    if (ok) {
        try {
            SetAuthorizationHeader(method, user, pass, headers);
        } catch (...) {
            Wipe(user);
            Wipe(pass);
            throw;
        }
    }
    Wipe(user);
    Wipe(pass);
    return ok;
}

void ProxyCredentialCache::SetAuthorizationHeader(int32_t method, const std::string& userName,
                                                  const std::string& password, HTTPHeaders& headers)
{
    if (method != AuthMethodBasic)
        throw KVException("Unsupported authentication method");
    std::string plain = userName + ":" + password;
    std::string value = "Basic " + Base64::Encode(plain);
    Wipe(plain);
    headers.SetHeader("Proxy-Authorization", value);
    Wipe(value);
}

bool ProxyCredentialCache::GetSocksUserPasswordRequest(WebAuthenticator* authenticator, const std::wstring& resource,
                                                       int32_t chosenMethod, std::string& out)
{
    if (chosenMethod != AuthMethodSocksUserPassword)
        throw KVIOException("Unsupported proxy server required authentication method");
    int32_t method = chosenMethod;
    std::string user;
    std::string pass;
    bool ok = GetCredentials(authenticator, method, resource, true, std::wstring(), user, pass);
    if (ok && (user.size() > 255 || pass.size() > 255)) {
        // Stored for another method (the browser's); the request cannot carry it.
        ok = false;
    }
    if (ok) {
        out.push_back(char(1));
        out.push_back(char(static_cast<unsigned char>(user.size())));
        out += user;
        out.push_back(char(static_cast<unsigned char>(pass.size())));
        out += pass;
    }
    Wipe(user);
    Wipe(pass);
    return ok;
}
