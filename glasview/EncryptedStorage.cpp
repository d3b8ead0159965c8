#include "glasview/EncryptedStorage.h"

#include "Foundation/Config.h"
#include "Utils/CUtils.h"

#include <sqlite3.h>

#include <algorithm>

namespace {

const char* const kCreate =
    "CREATE TABLE encrypted_storage (name TEXT NOT NULL UNIQUE PRIMARY KEY,value BLOB NOT NULL,created DATETIME NOT "
    "NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')),modified DATETIME NOT NULL DEFAULT "
    "(strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')),last_accessed DATETIME NULL);";

struct Statement
{
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

void Wipe(std::string& bytes) { std::fill(bytes.begin(), bytes.end(), '0'); }

} // namespace

EncryptedStorage::EncryptedStorage()
    : path_(CUtils::WstringToStringUTF8(Config::GetUserDataDir() + L"persistent_storage"))
{}

EncryptedStorage::EncryptedStorage(const std::string& databasePath) : path_(databasePath) {}

EncryptedStorage::~EncryptedStorage()
{
    if (db_)
        sqlite3_close(db_);
}

int EncryptedStorage::Open()
{
    if (db_)
        return SQLITE_OK;
    // The user data folder may not exist yet on a fresh machine.
    const std::wstring folder = CUtils::GetBasePath(CUtils::StringUTF8ToWstring(path_));
    if (!folder.empty() && !CUtils::IsExistingDirectory(folder))
        CUtils::CreateDirectories(folder, false);
    int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        return rc;
    }
    // Other processes hold the file for one call at a time; wait for them
    // rather than fail.
    sqlite3_busy_timeout(db_, 5000);
    bool exists = false;
    {
        Statement check;
        rc = sqlite3_prepare_v2(db_, "SELECT name FROM sqlite_master WHERE type='table' AND name='encrypted_storage'",
                                -1, &check.stmt, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(check.stmt);
            if (rc == SQLITE_ROW) {
                exists = true;
                rc = SQLITE_OK;
            } else if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
        }
    }
    if (rc == SQLITE_OK && !exists)
        rc = sqlite3_exec(db_, kCreate, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
    return rc;
}

int EncryptedStorage::Get(const std::string& name, std::string& value)
{
    int rc = Open();
    if (rc != SQLITE_OK)
        return rc;
    std::string encrypted;
    {
        Statement select;
        rc = sqlite3_prepare_v2(db_, "SELECT value FROM encrypted_storage WHERE name = ?", -1, &select.stmt, nullptr);
        if (rc != SQLITE_OK)
            return rc;
        sqlite3_bind_text(select.stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(select.stmt) != SQLITE_ROW)
            return -1;
        const void* bytes = sqlite3_column_blob(select.stmt, 0);
        const int size = sqlite3_column_bytes(select.stmt, 0);
        if (bytes && size > 0)
            encrypted.assign(static_cast<const char*>(bytes), static_cast<size_t>(size));
    }
    std::string plain;
    if (!CUtils::OSDecryptString(encrypted, plain, entropy_))
        return -2;
    {
        Statement touch;
        if (sqlite3_prepare_v2(db_,
                               "UPDATE encrypted_storage SET last_accessed = strftime('%Y-%m-%d %H:%M:%f', 'now', "
                               "'localtime') WHERE name = ?",
                               -1, &touch.stmt, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(touch.stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
            sqlite3_step(touch.stmt);
        }
    }
    value = std::move(plain);
    return 0;
}

int EncryptedStorage::Set(const std::string& name, const std::string& value)
{
    int rc = Open();
    if (rc != SQLITE_OK)
        return rc;
    std::string encrypted;
    if (!CUtils::OSEncryptString(value, encrypted, entropy_))
        return -2;
    {
        Statement upsert;
        rc = sqlite3_prepare_v2(db_,
                                "INSERT INTO encrypted_storage (name, value) VALUES (?, ?) ON CONFLICT(name) DO UPDATE "
                                "SET value = excluded.value, modified = strftime('%Y-%m-%d %H:%M:%f', 'now', "
                                "'localtime')",
                                -1, &upsert.stmt, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_bind_text(upsert.stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(upsert.stmt, 2, encrypted.data(), static_cast<int>(encrypted.size()), SQLITE_TRANSIENT);
            rc = sqlite3_step(upsert.stmt);
            if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
        }
    }
    Wipe(encrypted);
    return rc;
}
