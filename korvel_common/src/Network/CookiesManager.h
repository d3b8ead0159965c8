#pragma once

#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

// The embedded browser's cookies: read from its SQLite database (in memory
// when asked, copied once), values decrypted, matched to a request by the
// domain, path, secure and expiry rules of RFC 6265, and updated from
// "Set-Cookie" answers. One lock serialises every operation, so threads may
// share one instance.
class KORVEL_API CookiesManager
{
public:
    struct TCookie
    {
        std::string name;
        std::string value;
    };

    explicit CookiesManager(const std::string& cookiesPath = std::string(), bool inMemory = false);
    ~CookiesManager();
    CookiesManager(const CookiesManager&) = delete;
    CookiesManager& operator=(const CookiesManager&) = delete;

    // The browser's cookie folder (UTF-8), earlier locations moved in.
    static std::string GetCookiesPath();

    // The cookies for a request to host[:port] at path; secure cookies only
    // when the request goes over TLS. Returns the SQLite code, 0 on success.
    int GetCookiesForHost(const std::string& host, std::vector<TCookie>& out);
    int GetCookiesForHost(const std::string& host, const std::string& path, bool secure, std::vector<TCookie>& out);

    // "Cookie: a=1; b=2", or empty when there is none. No line end.
    std::string GenerateCookiesHeaderForHost(const std::string& host);
    std::string GenerateCookiesHeaderForHost(const std::string& host, const std::string& path, bool secure);

    // Stores one "Set-Cookie" value received from host[:port]; the SQLite
    // code of the last statement.
    int SetCookie(const std::string& host, const std::string& header);

    // The browser's key for its encrypted values; "%3d" stands for "=".
    void SetOSEncryptionPassword(const std::string& key);

    const std::string& GetDatabasePath() const { return cookiesPath_; }

    // Times in the browser's form: microseconds since 1601-01-01 UTC.
    static int64_t BrowserTimeNow();
    // An HTTP date (RFC 1123, RFC 850 or asctime form) as browser time; 0
    // when it cannot be read.
    static int64_t ParseCookieDate(const std::string& text);

private:
    sqlite3* OpenDB(int& code);
    void CloseDB(sqlite3* db);
    static int CreateTables(sqlite3* db);

    std::string cookiesPath_;
    std::string osEncryptionPassword_;
    bool inMemory_ = false;
    sqlite3* memoryDb_ = nullptr;
    std::recursive_mutex lock_;
};
