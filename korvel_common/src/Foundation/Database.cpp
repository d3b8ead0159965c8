#include "Foundation/Database.h"

#include "Utils/CUtils.h"

#include <sqlite3.h>

namespace {

void Report(sqlite3* db, MDBAccessListener* listener)
{
    if (listener)
        listener->OnDBMessage(1, db ? sqlite3_errmsg(db) : "no database connection");
}

// Binds every parameter as text; SQLITE_OK or the first failing code.
int BindAll(sqlite3_stmt* statement, const std::vector<std::string>& parameters)
{
    for (size_t i = 0; i < parameters.size(); ++i) {
        const int rc = sqlite3_bind_text(statement, static_cast<int>(i + 1), parameters[i].data(),
                                         static_cast<int>(parameters[i].size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

std::string FirstColumn(sqlite3_stmt* statement)
{
    std::string text;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* bytes = sqlite3_column_text(statement, 0);
        const int length = sqlite3_column_bytes(statement, 0);
        if (bytes && length > 0)
            text.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    }
    return text;
}

} // namespace

MDBAccessListener::~MDBAccessListener() = default;

int ExecuteSql(sqlite3* db, const std::string& sql, MDBAccessListener* listener)
{
    if (!db) {
        Report(db, listener);
        return SQLITE_MISUSE;
    }
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        Report(db, listener);
    return rc;
}

int ExecuteSql(sqlite3* db, const std::string& sql, const std::vector<std::string>& parameters,
               MDBAccessListener* listener)
{
    sqlite3_stmt* statement = nullptr;
    int rc =
        db ? sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) : SQLITE_MISUSE;
    if (rc == SQLITE_OK)
        rc = BindAll(statement, parameters);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {}
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK)
        Report(db, listener);
    sqlite3_finalize(statement);
    return rc;
}

std::string QuerySingleText(sqlite3* db, const std::string& sql, MDBAccessListener* listener)
{
    return QuerySingleText(db, sql, std::vector<std::string>(), listener);
}

std::string QuerySingleText(sqlite3* db, const std::string& sql, const std::vector<std::string>& parameters,
                            MDBAccessListener* listener)
{
    sqlite3_stmt* statement = nullptr;
    if (!db || sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        Report(db, listener);
        sqlite3_finalize(statement);
        return {};
    }
    std::string text;
    if (BindAll(statement, parameters) == SQLITE_OK)
        text = FirstColumn(statement);
    else
        Report(db, listener);
    sqlite3_finalize(statement);
    return text;
}

void ReadColumnAsWstring(sqlite3*, MDBAccessListener*, int column, sqlite3_stmt* statement, std::wstring& target)
{
    const unsigned char* bytes = statement ? sqlite3_column_text(statement, column) : nullptr;
    if (!bytes) {
        target.clear();
        return;
    }
    const int length = sqlite3_column_bytes(statement, column);
    target =
        CUtils::StringUTF8ToWstring(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
}
