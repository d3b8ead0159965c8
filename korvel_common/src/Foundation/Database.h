#pragma once

#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Receives the errors of database work (the localisation store, the
// catalogue). Level 1 carries SQLite's message, level 2 the catalogue's own
// "Could not serialize user data". The text lives only during the call.
class KORVEL_API MDBAccessListener
{
public:
    virtual void OnDBMessage(int32_t level, const char* text) = 0;
    virtual ~MDBAccessListener();
};

// Runs one statement, collecting no rows. A non-zero result code goes to the
// listener (when given) with SQLite's text for the connection. Returns the
// result code; never throws.
KORVEL_API int ExecuteSql(sqlite3* db, const std::string& sql, MDBAccessListener* listener = nullptr);

// The same with each "?" of the statement bound, in order, to one text.
// Text that comes from outside goes in this way, never into the statement.
KORVEL_API int ExecuteSql(sqlite3* db, const std::string& sql, const std::vector<std::string>& parameters,
                          MDBAccessListener* listener = nullptr);

// The first column of the first row as its bytes; empty text without a row.
// A statement that cannot be prepared goes to the listener and gives empty
// text; a failing step is not reported. Never throws.
KORVEL_API std::string QuerySingleText(sqlite3* db, const std::string& sql, MDBAccessListener* listener = nullptr);

// The same with bound text parameters, as for ExecuteSql. An error while
// binding goes to the listener as well.
KORVEL_API std::string QuerySingleText(sqlite3* db, const std::string& sql, const std::vector<std::string>& parameters,
                                       MDBAccessListener* listener = nullptr);

// Stores the column's UTF-8 text, decoded, in target; NULL gives empty text.
// The connection and the listener are not used.
KORVEL_API void ReadColumnAsWstring(sqlite3* db, MDBAccessListener* listener, int column, sqlite3_stmt* statement,
                                    std::wstring& target);
