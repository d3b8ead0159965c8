#pragma once

#include "Catalogue/CDBAccess.h"

#include <sqlite3.h>

// One savepoint per operation; savepoints nest, so an operation may call
// another. Anything but Commit rolls the operation back.
class CDBAccess::Transaction
{
public:
    explicit Transaction(CDBAccess& db) : db_(db) { rc_ = db_.Run("SAVEPOINT korvel_operation", {}); }
    ~Transaction()
    {
        if (rc_ == SQLITE_OK && !done_ && db_.connection_ != nullptr) {
            sqlite3_exec(db_.connection_, "ROLLBACK TO korvel_operation", nullptr, nullptr, nullptr);
            sqlite3_exec(db_.connection_, "RELEASE korvel_operation", nullptr, nullptr, nullptr);
        }
    }
    int Started() const { return rc_; }
    // Makes the operation last; SQLite's code when that fails.
    int Commit()
    {
        const int rc = db_.Run("RELEASE korvel_operation", {});
        if (rc == SQLITE_OK)
            done_ = true;
        return rc;
    }

private:
    CDBAccess& db_;
    int rc_ = SQLITE_OK;
    bool done_ = false;
};
