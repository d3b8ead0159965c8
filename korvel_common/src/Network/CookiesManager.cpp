#include "Network/CookiesManager.h"

#include "Foundation/Config.h"
#include "Network/NetClientLog.h"
#include "Utils/CUtils.h"

#include <sqlite3.h>

#include <cstring>
#include <ctime>

namespace {

const char* const kBrowserVersion = "87.1.14+ga29e9a3+chromium-87.0.4280.141";
// Seconds from 1601-01-01 to 1970-01-01, the browser's epoch to Unix time.
constexpr int64_t kEpochOffsetSeconds = 11644473600LL;

void LogDbError(bool isError, const char* text, int code, sqlite3* db)
{
    const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    if (isError)
        KV_NET_LOG_ERROR(TMessage(text), TFormatArg(code), TFormatArg(message ? message : ""));
    else
        KV_NET_LOG_INFO(TMessage(text), TFormatArg(code), TFormatArg(message ? message : ""));
}

std::string LowerAscii(const std::string& text) { return CUtils::ToLowerCase(text); }

// host[:port] without the port, lower-cased. A bracketed IPv6 literal keeps
// its address.
std::string ReduceHost(const std::string& host)
{
    std::string reduced = host;
    if (!reduced.empty() && reduced[0] == '[') {
        size_t close = reduced.find(']');
        reduced = reduced.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        return LowerAscii(reduced);
    }
    size_t colon = reduced.rfind(':');
    if (colon != std::string::npos && reduced.find(':') == colon)
        reduced.erase(colon);
    return LowerAscii(reduced);
}

bool IsIpAddress(const std::string& host)
{
    if (host.find(':') != std::string::npos)
        return true;
    if (host.empty())
        return false;
    for (char c : host) {
        if (!((c >= '0' && c <= '9') || c == '.'))
            return false;
    }
    return true;
}

// RFC 6265 5.1.3: the host is the domain or ends with "." + domain.
bool DomainMatches(const std::string& host, const std::string& domain)
{
    if (host == domain)
        return true;
    if (IsIpAddress(host) || domain.empty() || host.size() <= domain.size())
        return false;
    return host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

// A stored host key: ".example.com" for a domain cookie, "example.com" for
// a cookie of that host alone.
bool HostKeyMatches(const std::string& host, const std::string& hostKey)
{
    std::string key = LowerAscii(hostKey);
    if (!key.empty() && key[0] == '.')
        return DomainMatches(host, key.substr(1));
    return host == key;
}

// RFC 6265 5.1.4.
bool PathMatches(const std::string& requestPath, const std::string& cookiePath)
{
    if (requestPath == cookiePath)
        return true;
    if (cookiePath.empty() || requestPath.compare(0, cookiePath.size(), cookiePath) != 0)
        return false;
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// Text that would break the Cookie line it goes into.
bool FitsCookieLine(const std::string& text)
{
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

std::string ColumnText(sqlite3_stmt* statement, int column)
{
    const unsigned char* text = sqlite3_column_text(statement, column);
    int length = sqlite3_column_bytes(statement, column);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text), size_t(length)) : std::string();
}

std::string ColumnBlob(sqlite3_stmt* statement, int column)
{
    const void* blob = sqlite3_column_blob(statement, column);
    int length = sqlite3_column_bytes(statement, column);
    return blob != nullptr ? std::string(static_cast<const char*>(blob), size_t(length)) : std::string();
}

// The default path of a new cookie: the request path up to its last "/".
std::string DefaultPath(const std::string& requestPath)
{
    if (requestPath.empty() || requestPath[0] != '/')
        return "/";
    size_t last = requestPath.rfind('/');
    return last == 0 ? "/" : requestPath.substr(0, last);
}

int MonthFromName(const std::string& name)
{
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    std::string lower = LowerAscii(name.substr(0, 3));
    for (int i = 0; i < 12; ++i) {
        if (lower == kMonths[i])
            return i;
    }
    return -1;
}

} // namespace

CookiesManager::CookiesManager(const std::string& cookiesPath, bool inMemory)
    : cookiesPath_(cookiesPath), inMemory_(inMemory)
{
    if (cookiesPath_.empty())
        cookiesPath_ = GetCookiesPath() + CUtils::GetPathSeparator() + "Cookies";
}

CookiesManager::~CookiesManager()
{
    if (memoryDb_ != nullptr)
        sqlite3_close(memoryDb_);
}

std::string CookiesManager::GetCookiesPath()
{
    const std::wstring separator = CUtils::GetPathSeparatorW();
    std::wstring userData = Config::GetUserDataDir();
    std::wstring folder = userData + CUtils::StringUTF8ToWstring(kBrowserVersion) + separator + L"cookies";
    auto hasDatabase = [&folder, &separator]() {
        return CUtils::FileExists(folder + separator + L"cookies") ||
               CUtils::FileExists(folder + separator + L"Cookies");
    };
    if (hasDatabase())
        return CUtils::WstringToStringUTF8(folder);

    CUtils::CreateDirectories(folder, false);
    std::wstring oldUserFolder = userData + L"cookies";
    if (CUtils::IsExistingDirectory(oldUserFolder))
        CUtils::CopyDirectoryNonRecursive(oldUserFolder, folder, false);
    if (!hasDatabase()) {
        std::wstring programData =
            Config::GetProgramDataKorvelPath() + separator + CUtils::GetModuleId(true) + separator + L"cookies";
        if (CUtils::IsExistingDirectory(programData) && CUtils::CopyDirectoryNonRecursive(programData, folder, false))
            CUtils::RemoveDirectoryKV(programData, true, true, false);
    }
    if (!hasDatabase()) {
        std::wstring moduleFolder = CUtils::GetModuleDirPath() + separator + L"cookies";
        if (CUtils::IsExistingDirectory(moduleFolder) && CUtils::CopyDirectoryNonRecursive(moduleFolder, folder, false))
            CUtils::RemoveDirectoryKV(moduleFolder, true, true, false);
    }
    return CUtils::WstringToStringUTF8(folder);
}

int CookiesManager::CreateTables(sqlite3* db)
{
    static const char* const kCookies =
        "CREATE TABLE IF NOT EXISTS cookies(creation_utc INTEGER NOT NULL UNIQUE PRIMARY KEY,"
        "host_key TEXT NOT NULL,name TEXT NOT NULL,value TEXT NOT NULL,path TEXT NOT NULL,"
        "expires_utc INTEGER NOT NULL,is_secure INTEGER NOT NULL,is_httponly INTEGER NOT NULL,"
        "last_access_utc INTEGER NOT NULL,has_expires INTEGER NOT NULL DEFAULT 1,"
        "is_persistent INTEGER NOT NULL DEFAULT 1,priority INTEGER NOT NULL DEFAULT 1,"
        "encrypted_value BLOB DEFAULT '',firstpartyonly INTEGER NOT NULL DEFAULT 0)";
    static const char* const kMeta =
        "CREATE TABLE IF NOT EXISTS meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR)";
    int code = sqlite3_exec(db, kCookies, nullptr, nullptr, nullptr);
    int metaCode = sqlite3_exec(db, kMeta, nullptr, nullptr, nullptr);
    return code != SQLITE_OK ? code : metaCode;
}

sqlite3* CookiesManager::OpenDB(int& code)
{
    code = SQLITE_OK;
    if (memoryDb_ != nullptr)
        return memoryDb_;
    sqlite3* file = nullptr;
    code = sqlite3_open_v2(cookiesPath_.c_str(), &file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code != SQLITE_OK) {
        LogDbError(true, "CookiesManager::OpenDB err: {0} - {1}", code, file);
        if (file != nullptr)
            sqlite3_close(file);
        return nullptr;
    }
    sqlite3_busy_timeout(file, 2000);
    CreateTables(file);
    if (!inMemory_)
        return file;

    sqlite3* memory = nullptr;
    int memoryCode = sqlite3_open(":memory:", &memory);
    if (memoryCode != SQLITE_OK) {
        LogDbError(true, "CookiesManager::OpenDB open memory db err: {0} - {1}", memoryCode, memory);
        if (memory != nullptr)
            sqlite3_close(memory);
        return file;
    }
    sqlite3_backup* backup = sqlite3_backup_init(memory, "main", file, "main");
    int backupCode = backup != nullptr ? sqlite3_backup_step(backup, -1) : sqlite3_errcode(memory);
    if (backup != nullptr)
        sqlite3_backup_finish(backup);
    if (backupCode != SQLITE_DONE) {
        LogDbError(true, "CookiesManager::OpenDB failed backup to memory err: {0} - {1}", backupCode, memory);
        sqlite3_close(memory);
        return file;
    }
    sqlite3_close(file);
    memoryDb_ = memory;
    return memoryDb_;
}

void CookiesManager::CloseDB(sqlite3* db)
{
    if (db != nullptr && db != memoryDb_)
        sqlite3_close(db);
}

int64_t CookiesManager::BrowserTimeNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return (int64_t(now.tv_sec) + kEpochOffsetSeconds) * 1000000LL + now.tv_nsec / 1000;
}

int64_t CookiesManager::ParseCookieDate(const std::string& text)
{
    // Tokens per RFC 6265 5.1.1: a time, a day of month, a month name, a year.
    int hour = -1, minute = -1, second = -1, day = -1, month = -1, year = -1;
    std::string token;
    auto take = [&](const std::string& t) {
        if (t.empty())
            return;
        int h, m, s;
        char extra;
        if (hour < 0 && sscanf(t.c_str(), "%d:%d:%d%c", &h, &m, &s, &extra) == 3) {
            hour = h;
            minute = m;
            second = s;
            return;
        }
        bool digits = t.find_first_not_of("0123456789") == std::string::npos;
        if (digits && day < 0 && t.size() <= 2) {
            day = std::stoi(t);
            return;
        }
        if (month < 0 && !digits && MonthFromName(t) >= 0) {
            month = MonthFromName(t);
            return;
        }
        if (digits && year < 0 && (t.size() == 2 || t.size() == 4)) {
            year = std::stoi(t);
            if (t.size() == 2)
                year += year < 70 ? 2000 : 1900;
        }
    };
    for (char c : text) {
        if (c == ' ' || c == ',' || c == '-' || c == '\t') {
            take(token);
            token.clear();
        } else {
            token.push_back(c);
        }
    }
    take(token);
    if (hour < 0 || day < 1 || day > 31 || month < 0 || year < 1601 || hour > 23 || minute > 59 || second > 59)
        return 0;
    tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    time_t unix = timegm(&parts);
    return (int64_t(unix) + kEpochOffsetSeconds) * 1000000LL;
}

int CookiesManager::GetCookiesForHost(const std::string& host, std::vector<TCookie>& out)
{
    return GetCookiesForHost(host, "/", false, out);
}

int CookiesManager::GetCookiesForHost(const std::string& host, const std::string& path, bool secure,
                                      std::vector<TCookie>& out)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    out.clear();
    int code = SQLITE_OK;
    sqlite3* db = OpenDB(code);
    if (db == nullptr) {
        LogDbError(true, "CookiesManager::GetCookiesForHost-open db: {0} - {1}", code, nullptr);
        return code != SQLITE_OK ? code : SQLITE_ERROR;
    }
    const std::string reduced = ReduceHost(host);
    const std::string requestPath = path.empty() ? "/" : path;
    sqlite3_stmt* statement = nullptr;
    code = sqlite3_prepare_v2(db,
                              "SELECT host_key, name, value, encrypted_value, path, is_secure, expires_utc "
                              "FROM cookies ORDER BY length(path) DESC, creation_utc",
                              -1, &statement, nullptr);
    if (code != SQLITE_OK) {
        LogDbError(true, "CookiesManager::GetCookiesForHost-prepare stmt: {0} - {1}", code, db);
        CloseDB(db);
        return code;
    }
    const int64_t now = BrowserTimeNow();
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        if (!HostKeyMatches(reduced, ColumnText(statement, 0)))
            continue;
        if (!PathMatches(requestPath, ColumnText(statement, 4)))
            continue;
        if (sqlite3_column_int(statement, 5) != 0 && !secure)
            continue;
        int64_t expires = sqlite3_column_int64(statement, 6);
        if (expires > 0 && expires <= now)
            continue;
        TCookie cookie;
        cookie.name = ColumnText(statement, 1);
        cookie.value = ColumnText(statement, 2);
        std::string encrypted = ColumnBlob(statement, 3);
        if (!encrypted.empty()) {
            std::string plain;
            if (CUtils::OSDecryptString(encrypted, plain, osEncryptionPassword_) ||
                CUtils::DecryptAESGCM(encrypted, plain, osEncryptionPassword_)) {
                cookie.value = plain;
            } else {
                // An unreadable value is left out rather than sent as garbage.
                continue;
            }
        }
        if (!FitsCookieLine(cookie.name) || !FitsCookieLine(cookie.value))
            continue;
        out.push_back(std::move(cookie));
    }
    sqlite3_finalize(statement);
    CloseDB(db);
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

std::string CookiesManager::GenerateCookiesHeaderForHost(const std::string& host)
{
    return GenerateCookiesHeaderForHost(host, "/", false);
}

std::string CookiesManager::GenerateCookiesHeaderForHost(const std::string& host, const std::string& path, bool secure)
{
    std::vector<TCookie> cookies;
    if (GetCookiesForHost(host, path, secure, cookies) != SQLITE_OK || cookies.empty())
        return std::string();
    std::string line = "Cookie: ";
    for (size_t i = 0; i < cookies.size(); ++i) {
        if (i > 0)
            line += "; ";
        line += cookies[i].name + "=" + cookies[i].value;
    }
    return line;
}

int CookiesManager::SetCookie(const std::string& host, const std::string& header)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    int code = SQLITE_OK;
    sqlite3* db = OpenDB(code);
    if (db == nullptr) {
        LogDbError(true, "CookiesManager::SetCookie-open db: {0} - {1}", code, nullptr);
        return code != SQLITE_OK ? code : SQLITE_ERROR;
    }

    // Parts are separated by "; "; a ";" without a blank stays in its part.
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = header.find("; ", start);
        parts.push_back(header.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    auto split = [](const std::string& part, std::string& name, std::string& value) {
        size_t equals = part.find('=');
        name = equals == std::string::npos ? part : part.substr(0, equals);
        value = equals == std::string::npos ? std::string() : part.substr(equals + 1);
    };
    std::string name;
    std::string value;
    split(parts[0], name, value);
    name = CUtils::Trim(name, " \t");

    const std::string requestHost = ReduceHost(host);
    std::string hostKey = requestHost;
    std::string path = "/";
    int hasExpires = 0;
    int64_t expiresUtc = 0;
    bool maxAgeSeen = false;
    int httpOnly = 0;
    int secureFlag = 0;
    const int64_t now = BrowserTimeNow();
    for (size_t i = 1; i < parts.size(); ++i) {
        std::string attribute;
        std::string attributeValue;
        split(parts[i], attribute, attributeValue);
        attribute = LowerAscii(CUtils::Trim(attribute, " \t"));
        attributeValue = CUtils::Trim(attributeValue, " \t");
        if (attribute == "expires") {
            hasExpires = 1;
            if (!maxAgeSeen) {
                int64_t date = ParseCookieDate(attributeValue);
                // A date that cannot be read or lies before the browser's
                // epoch still expires the cookie, as the server asked.
                expiresUtc = date != 0 ? date : 1;
            }
        } else if (attribute == "max-age") {
            int64_t seconds = CUtils::ToLongLong(attributeValue.c_str(), 10, 0);
            maxAgeSeen = true;
            hasExpires = 1;
            expiresUtc = seconds > 0 ? now + seconds * 1000000LL : 1;
        } else if (attribute == "path") {
            path = attributeValue.empty() || attributeValue[0] != '/' ? DefaultPath("/") : attributeValue;
        } else if (attribute == "httponly") {
            httpOnly = 1;
        } else if (attribute == "secure") {
            secureFlag = 1;
        } else if (attribute == "domain" && !attributeValue.empty()) {
            std::string domain = LowerAscii(attributeValue);
            if (domain[0] == '.')
                domain.erase(0, 1);
            if (!DomainMatches(requestHost, domain)) {
                // RFC 6265 5.3 step 6: a cookie for a domain the host is not in is ignored.
                KV_NET_LOG_INFO(TMessage("CookiesManager::SetCookie - cookie for foreign domain {0} from {1} ignored"),
                                TFormatArg(domain), TFormatArg(requestHost));
                CloseDB(db);
                return SQLITE_OK;
            }
            if (!IsIpAddress(requestHost))
                hostKey = "." + domain;
        }
    }

    std::string encrypted;
    std::string storedValue = value;
    if (CUtils::OSEncryptString(value, encrypted, osEncryptionPassword_))
        storedValue.clear();
    else
        encrypted.clear();

    sqlite3_stmt* update = nullptr;
    code = sqlite3_prepare_v2(db,
                              "UPDATE cookies SET value=?1, path=?2, is_httponly=?3, last_access_utc=?4, "
                              "has_expires=?5, encrypted_value=?6, expires_utc=?7, is_secure=?8 "
                              "WHERE host_key=?9 AND name=?10",
                              -1, &update, nullptr);
    int changed = 0;
    if (code == SQLITE_OK) {
        sqlite3_bind_text(update, 1, storedValue.data(), int(storedValue.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 2, path.data(), int(path.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(update, 3, httpOnly);
        sqlite3_bind_int64(update, 4, now);
        sqlite3_bind_int(update, 5, hasExpires);
        sqlite3_bind_blob(update, 6, encrypted.data(), int(encrypted.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(update, 7, expiresUtc);
        sqlite3_bind_int(update, 8, secureFlag);
        sqlite3_bind_text(update, 9, hostKey.data(), int(hostKey.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 10, name.data(), int(name.size()), SQLITE_TRANSIENT);
        code = sqlite3_step(update);
        if (code == SQLITE_DONE) {
            code = SQLITE_OK;
            changed = sqlite3_changes(db);
        }
        sqlite3_finalize(update);
    }
    if (code != SQLITE_OK || changed == 0) {
        LogDbError(false, "CookiesManager::SetCookie-update db: {0} - {1}", code, db);
        sqlite3_stmt* insert = nullptr;
        code = sqlite3_prepare_v2(db,
                                  "INSERT INTO cookies(creation_utc, host_key, name, value, path, expires_utc, "
                                  "is_secure, is_httponly, last_access_utc, has_expires, is_persistent, priority, "
                                  "encrypted_value) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 1, 1, ?11)",
                                  -1, &insert, nullptr);
        if (code == SQLITE_OK) {
            // creation_utc is the key: move on past a row made in the same microsecond.
            for (int64_t creation = now; creation < now + 1000; ++creation) {
                sqlite3_reset(insert);
                sqlite3_bind_int64(insert, 1, creation);
                sqlite3_bind_text(insert, 2, hostKey.data(), int(hostKey.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 3, name.data(), int(name.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 4, storedValue.data(), int(storedValue.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 5, path.data(), int(path.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(insert, 6, expiresUtc);
                sqlite3_bind_int(insert, 7, secureFlag);
                sqlite3_bind_int(insert, 8, httpOnly);
                sqlite3_bind_int64(insert, 9, now);
                sqlite3_bind_int(insert, 10, hasExpires);
                sqlite3_bind_blob(insert, 11, encrypted.data(), int(encrypted.size()), SQLITE_TRANSIENT);
                code = sqlite3_step(insert);
                if (code != SQLITE_CONSTRAINT)
                    break;
            }
            if (code == SQLITE_DONE)
                code = SQLITE_OK;
            sqlite3_finalize(insert);
        }
        if (code != SQLITE_OK)
            LogDbError(true, "CookiesManager::SetCookie-insert db: {0} - {1}", code, db);
    }
    CloseDB(db);
    return code;
}

void CookiesManager::SetOSEncryptionPassword(const std::string& key)
{
    if (key.empty())
        return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    osEncryptionPassword_ = CUtils::ReplaceAll(key, "%3d", "=");
}
