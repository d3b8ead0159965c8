#include "Catalogue/CDBAccess.h"
#include "Catalogue/CDBAccessTransaction.h"

#include "Utils/CUtils.h"

#include <sqlite3.h>

#include <cmath>

namespace {

const char* const kCreateBuildingMaterial = "CREATE TABLE IF NOT EXISTS \"building_material\" ("
                                            "\"id\" integer NOT NULL PRIMARY KEY AUTOINCREMENT, "
                                            "\"korvel_id\" TEXT NULL, "
                                            "\"name\" TEXT NULL, "
                                            "\"manufacturer\" TEXT NULL, "
                                            "\"description\" TEXT NULL, "
                                            "\"cutfill\" integer NULL, "
                                            "\"cutfillbackgroundpen\" integer NULL, "
                                            "\"cutfillpen_rgb\" integer NULL, "
                                            "\"cutfillpen_type\" integer NULL, "
                                            "\"cutfillpen_thickness\" REAL NULL, "
                                            "\"heatcapacity\" REAL NULL, "
                                            "\"cutfillorientation\" TEXT NULL, "
                                            "\"connpriority\" integer NULL, "
                                            "\"thermalconductivity\" REAL NULL, "
                                            "\"cutmaterial\" integer NULL, "
                                            "\"density\" REAL NULL, "
                                            "\"flags\" integer NULL, "
                                            "\"embodiedenergy\" REAL NULL, "
                                            "\"showuncutlines\" integer NULL, "
                                            "\"embodiedcarbon\" REAL NULL, "
                                            "\"collisiondetection\" integer NULL, "
                                            "\"texturename\" TEXT NULL, "
                                            "\"fillindex\" integer NULL, "
                                            "\"textstatus\" integer NULL, "
                                            "\"fillcolor\" integer NULL, "
                                            "\"xsize\" REAL NULL, "
                                            "\"ysize\" REAL NULL, "
                                            "\"rotationangle\" REAL NULL, "
                                            "\"img_emissioncolor\" integer NULL, "
                                            "\"img_surfacecolor\" integer NULL, "
                                            "\"img_specularcolor\" integer NULL, "
                                            "\"img_type\" integer NULL, "
                                            "\"img_ambientreflection\" integer NULL, "
                                            "\"img_diffusereflection\" integer NULL, "
                                            "\"img_specularreflection\" integer NULL, "
                                            "\"img_transparency\" integer NULL, "
                                            "\"img_shine\" integer NULL, "
                                            "\"img_transparencyattenuation\" integer NULL, "
                                            "\"img_emissionattenuation\" integer NULL, "
                                            "\"surf_file\" TEXT NULL, "
                                            "\"cut_fill_type_allplan\" integer NULL, "
                                            "\"cut_fill_pattern_allplan\" integer NULL, "
                                            "\"cut_fill_style_allplan\" integer NULL)";

const char* const kUpgradeBuildingMaterial[] = {
    "ALTER TABLE \"building_material\" ADD COLUMN \"korvel_id\" TEXT NULL",
    "ALTER TABLE \"building_material\" ADD COLUMN \"cut_fill_type_allplan\" integer NULL",
    "ALTER TABLE \"building_material\" ADD COLUMN \"cut_fill_pattern_allplan\" integer NULL",
    "ALTER TABLE \"building_material\" ADD COLUMN \"cut_fill_style_allplan\" integer NULL",
};

const char* const kCreateAttributes =
    "CREATE TABLE IF NOT EXISTS \"attributes\" ("
    "\"id\" integer NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "\"name\" TEXT NULL, \"type\" TEXT NULL, \"archicad_id\" TEXT NULL, \"allplan_id\" TEXT NULL)";

const char* const kCreateValues =
    "CREATE TABLE IF NOT EXISTS \"b_m_attr_values\" ("
    "\"id\" integer NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "\"building_material_id\" integer NULL, \"attr_id\" integer NULL, \"value\" TEXT NULL, "
    "FOREIGN KEY(\"building_material_id\") REFERENCES \"building_material\"(\"id\"), "
    "FOREIGN KEY(\"attr_id\") REFERENCES \"attributes\"(\"id\"))";

const char* const kCreateSandwich = "CREATE TABLE IF NOT EXISTS \"sandwich\" ("
                                    "\"id\" integer NOT NULL PRIMARY KEY AUTOINCREMENT, "
                                    "\"korvel_id\" TEXT NULL, \"name\" text, \"description\" text, \"image\" TEXT)";

const char* const kUpgradeSandwich = "ALTER TABLE \"sandwich\" ADD COLUMN \"korvel_id\" TEXT NULL";

const char* const kCreateLayer =
    "CREATE TABLE IF NOT EXISTS \"layer\" ("
    "\"id\" integer NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "\"sandwich\" integer NULL, \"building_material\" integer NULL, \"description\" TEXT NULL, "
    "\"level\" integer NULL, \"type\" TEXT NULL, \"thickness\" REAL NULL, \"weight\" integer NULL, "
    "\"rvt_function\" integer NOT NULL DEFAULT '0', "
    "FOREIGN KEY(\"sandwich\") REFERENCES \"sandwich\"(\"id\"), "
    "FOREIGN KEY(\"building_material\") REFERENCES \"building_material\"(\"id\") "
    "ON DELETE NO ACTION ON UPDATE NO ACTION)";

const char* const kUpgradeLayer = "ALTER TABLE \"layer\" ADD COLUMN \"allp_unit_id\" integer NOT NULL DEFAULT '0';"
                                  "ALTER TABLE \"layer\" ADD COLUMN \"allp_trade_id\" integer NOT NULL DEFAULT '0';"
                                  "ALTER TABLE \"layer\" ADD COLUMN \"allp_layer_id\" integer NOT NULL DEFAULT '0';";

const char* const kCreateLineLayer =
    "CREATE TABLE IF NOT EXISTS \"line_layer\" ("
    "\"id\" integer NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "\"sandwich\" integer NULL, \"pen\" integer NULL, \"color\" integer NULL, \"line_type\" integer NULL, "
    "\"level\" integer NULL, "
    "FOREIGN KEY(\"sandwich\") REFERENCES \"sandwich\"(\"id\") ON DELETE NO ACTION ON UPDATE NO ACTION)";

const char* const kCreateDialogs = "CREATE TABLE IF NOT EXISTS \"dialogs\" ("
                                   "\"id\" integer NOT NULL PRIMARY KEY AUTOINCREMENT, "
                                   "\"dialog\" TEXT NOT NULL, \"x\" integer NULL, \"y\" integer NULL)";

const char* const kCreateUserData = "CREATE TABLE IF NOT EXISTS \"user_data\" ("
                                    "\"id\" integer NOT NULL PRIMARY KEY AUTOINCREMENT, "
                                    "\"name\" TEXT NOT NULL, \"value\" TEXT NOT NULL)";

// Name and key look-ups without a scan of the table; names compare as the
// look-ups do, ASCII case aside. Files of an older layout gain them on open.
const char* const kLookupIndexes[] = {
    "CREATE INDEX IF NOT EXISTS \"building_material_name\" ON \"building_material\" (\"name\" COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS \"attributes_name\" ON \"attributes\" (\"name\" COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS \"b_m_attr_values_material\" ON \"b_m_attr_values\" "
    "(\"building_material_id\", \"attr_id\")",
    "CREATE INDEX IF NOT EXISTS \"sandwich_name\" ON \"sandwich\" (\"name\" COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS \"sandwich_korvel_id\" ON \"sandwich\" (\"korvel_id\" COLLATE NOCASE)",
    "CREATE INDEX IF NOT EXISTS \"layer_sandwich\" ON \"layer\" (\"sandwich\")",
    "CREATE INDEX IF NOT EXISTS \"line_layer_sandwich\" ON \"line_layer\" (\"sandwich\")",
    "CREATE INDEX IF NOT EXISTS \"user_data_name\" ON \"user_data\" (\"name\" COLLATE NOCASE)",
};

} // namespace

CDBAccess::CDBAccess(std::wstring path, MDBAccessListener* listener) : listener_(listener), path_(std::move(path))
{
    OpenDatabase(path_);
}

CDBAccess::~CDBAccess()
{
    for (auto& entry : statements_)
        sqlite3_finalize(entry.second.statement);
    if (connection_ != nullptr)
        sqlite3_close(connection_);
}

void CDBAccess::Report(const char* text)
{
    if (listener_ == nullptr)
        return;
    if (text == nullptr)
        text = connection_ != nullptr ? sqlite3_errmsg(connection_) : sqlite3_errstr(SQLITE_MISUSE);
    listener_->OnDBMessage(1, text);
}

CDBAccess::ImportTransaction::ImportTransaction(CDBAccess& store) : store_(store)
{
    // Without a connection the operations fail as they would alone.
    open_ = store_.connection_ != nullptr && store_.Run("BEGIN", {}) == SQLITE_OK;
}

CDBAccess::ImportTransaction::~ImportTransaction() { Commit(); }

int CDBAccess::ImportTransaction::Commit()
{
    if (!open_)
        return SQLITE_OK;
    open_ = false;
    const int rc = store_.Run("COMMIT", {});
    if (rc != SQLITE_OK)
        sqlite3_exec(store_.connection_, "ROLLBACK", nullptr, nullptr, nullptr);
    return rc;
}

int CDBAccess::OpenDatabase(const std::wstring& path)
{
    sqlite3* db = nullptr;
    // One thread at a time uses a store (its statements are its own), so
    // the connection goes without SQLite's lock around every call.
    const int rc = sqlite3_open_v2(CUtils::WstringToStringUTF8(path).c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        if (listener_ != nullptr)
            listener_->OnDBMessage(1, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return rc;
    }
    auto create = [&](const char* sql) {
        const int result = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (result != SQLITE_OK && listener_ != nullptr)
            listener_->OnDBMessage(1, sqlite3_errmsg(db));
        return result;
    };
    auto upgrade = [&](const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); };

    int result = create(kCreateBuildingMaterial);
    if (result == SQLITE_OK) {
        for (const char* step : kUpgradeBuildingMaterial)
            upgrade(step);
        result = create(kCreateAttributes);
    }
    if (result == SQLITE_OK)
        result = create(kCreateValues);
    if (result == SQLITE_OK) {
        result = create(kCreateSandwich);
        if (result == SQLITE_OK)
            upgrade(kUpgradeSandwich);
    }
    if (result == SQLITE_OK) {
        result = create(kCreateLayer);
        if (result == SQLITE_OK)
            upgrade(kUpgradeLayer);
    }
    if (result == SQLITE_OK)
        result = create(kCreateLineLayer);
    if (result == SQLITE_OK)
        result = create(kCreateDialogs);
    if (result == SQLITE_OK)
        result = create(kCreateUserData);
    if (result == SQLITE_OK) {
        // A file that cannot take them (read only) is still read, by scans.
        for (const char* index : kLookupIndexes)
            upgrade(index);
    }
    if (result != SQLITE_OK) {
        sqlite3_close(db);
        return result;
    }
    connection_ = db;
    return SQLITE_OK;
}

int CDBAccess::Run(const char* sql, const Value* values, size_t count, const Row& onRow)
{
    if (connection_ == nullptr) {
        Report();
        return SQLITE_MISUSE;
    }
    CachedStatement* cached = nullptr;
    sqlite3_stmt* statement = nullptr;
    int rc = SQLITE_OK;
    auto known = statements_.find(std::string_view(sql));
    if (known != statements_.end() && !known->second.busy) {
        cached = &known->second;
        statement = cached->statement;
    } else {
        rc = sqlite3_prepare_v3(connection_, sql, -1, known == statements_.end() ? SQLITE_PREPARE_PERSISTENT : 0,
                                &statement, nullptr);
        if (rc == SQLITE_OK && statement != nullptr && known == statements_.end())
            cached = &statements_.emplace(sql, CachedStatement{statement, false}).first->second;
    }
    if (cached != nullptr)
        cached->busy = true;
    // Texts are bound without a copy: the values outlive the statement's
    // run, and every parameter is bound anew each time (NULL past the
    // values), so nothing of an earlier run is left to read.
    for (size_t i = 0; rc == SQLITE_OK && i < count; ++i) {
        const int n = static_cast<int>(i + 1);
        const Value& v = values[i];
        if (const auto* integer = std::get_if<int64_t>(&v))
            rc = sqlite3_bind_int64(statement, n, *integer);
        else if (const auto* real = std::get_if<double>(&v))
            rc = sqlite3_bind_double(statement, n, *real);
        else if (const auto* text = std::get_if<std::string>(&v))
            rc = sqlite3_bind_text(statement, n, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
        else
            rc = sqlite3_bind_null(statement, n);
    }
    if (rc == SQLITE_OK && statement != nullptr) {
        const int parameters = sqlite3_bind_parameter_count(statement);
        for (int n = static_cast<int>(count) + 1; rc == SQLITE_OK && n <= parameters; ++n)
            rc = sqlite3_bind_null(statement, n);
    }
    if (rc == SQLITE_OK) {
        bool more = true;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            if (more && onRow)
                more = onRow(statement);
            if (!more)
                break;
        }
        if (rc == SQLITE_DONE || rc == SQLITE_ROW)
            rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK)
        Report();
    if (cached != nullptr) {
        // Reset at once: a statement left running would hold the file.
        sqlite3_reset(statement);
        cached->busy = false;
    } else {
        sqlite3_finalize(statement);
    }
    return rc;
}

int CDBAccess::QueryText(const char* sql, std::initializer_list<Value> values, std::string& out)
{
    out.clear();
    return Run(sql, values.begin(), values.size(), [&out](sqlite3_stmt* s) {
        if (const unsigned char* text = sqlite3_column_text(s, 0))
            out.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(s, 0)));
        return false;
    });
}

int CDBAccess::QueryInt(const char* sql, const Value* values, size_t count, int64_t& out, bool& found)
{
    found = false;
    out = 0;
    return Run(sql, values, count, [&](sqlite3_stmt* s) {
        found = sqlite3_column_type(s, 0) != SQLITE_NULL;
        out = sqlite3_column_int64(s, 0);
        return false;
    });
}

int64_t CDBAccess::PackColor(const CatalogueColor& color)
{
    const auto part = [](double v) { return static_cast<int64_t>(std::trunc(v * 255)); };
    return (part(color.red) * 256 + part(color.green)) * 256 + part(color.blue);
}

CatalogueColor CDBAccess::UnpackColor(int64_t value)
{
    CatalogueColor c;
    c.red = double((value >> 16) & 0xFF) / 255.0;
    c.green = double((value >> 8) & 0xFF) / 255.0;
    c.blue = double(value & 0xFF) / 255.0;
    return c;
}

double CDBAccess::RoundReal(double value)
{
    if (!std::isfinite(value))
        return value;
    // A whole number of at most six digits reads back as itself.
    if (std::fabs(value) < 1e6 && std::trunc(value) == value)
        return value;
    return CUtils::ToDouble(CUtils::FromDouble(value).c_str(), false, value);
}
