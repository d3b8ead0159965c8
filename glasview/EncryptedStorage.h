#pragma once

#include "glasview/GlasviewExport.h"

#include <string>

struct sqlite3;

// Small values kept across runs: the table encrypted_storage of the database
// "persistent_storage" in the user data folder, each value protected for the
// current user. Opens on first use, closes when destroyed; one thread only.
// Results: 0, -1 no value (Get), -2 the protection failed, else SQLite's code.
class GLASVIEW_API EncryptedStorage
{
public:
    EncryptedStorage();
    explicit EncryptedStorage(const std::string& databasePath); // UTF-8
    ~EncryptedStorage();
    EncryptedStorage(const EncryptedStorage&) = delete;
    EncryptedStorage& operator=(const EncryptedStorage&) = delete;

    int Get(const std::string& name, std::string& value);
    int Set(const std::string& name, const std::string& value);

    const std::string& GetPath() const { return path_; }

private:
    int Open();

    std::string path_;
    std::string entropy_;
    sqlite3* db_ = nullptr;
};
