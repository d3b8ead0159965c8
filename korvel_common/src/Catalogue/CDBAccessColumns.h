#pragma once

#include "Catalogue/CDBAccess.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>

// Bound values and column reads shared by the catalogue store's files.
namespace CDBAccessColumns {

inline CDBAccess::Value I(int64_t v) { return CDBAccess::Value(v); }

inline CDBAccess::Value R(double v) { return CDBAccess::Value(CDBAccess::RoundReal(v)); }

inline CDBAccess::Value T(const std::string& v) { return CDBAccess::Value(v); }

inline std::string ColumnText(sqlite3_stmt* s, int column)
{
    const unsigned char* text = sqlite3_column_text(s, column);
    return text != nullptr
               ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(s, column)))
               : std::string();
}

// The stored number reduced to its low 32 (16) bits, as the records hold it.
inline int Int32(sqlite3_stmt* s, int column)
{
    return static_cast<int32_t>(static_cast<uint32_t>(sqlite3_column_int64(s, column)));
}

inline int16_t Int16(sqlite3_stmt* s, int column)
{
    return static_cast<int16_t>(static_cast<uint16_t>(sqlite3_column_int64(s, column)));
}

} // namespace CDBAccessColumns
