/*
 * Stores, compares, reads, changes and removes composites, and keeps user-data documents and one
 * dialog position. A composite is spread over a sandwich row, its layer and line_layer rows
 * numbered by level, and a user_data document whose name is derived from the row id. Building
 * materials have to be stored before a composite that uses them, because layers refer to their
 * rows and are resolved by name on insert. Writing methods open a Transaction and return early on
 * errors, which rolls back; as these nest, writing a document inside an insert belongs to that
 * insert.
 */
#include "Catalogue/CDBAccess.h"
#include "Catalogue/CDBAccessColumns.h"
#include "Catalogue/CDBAccessTransaction.h"

#include "Catalogue/CMaterialXMLParser.h"
#include "Foundation/KVXMLUtils.h"
#include "UserData/KorvelUserData.h"
#include "Utils/CUtils.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

namespace {

using Value = CDBAccess::Value;
using namespace CDBAccessColumns;

// The one place that forms the document name: row 7 gives "Sandwich_7_UserData". Insert, read and
// removal all go through it, so a change here would cut existing composites off from their
// documents.
std::string UserDataName(const std::string& id) { return "Sandwich_" + id + "_UserData"; }

const char* const kDialogKey = "SANDWICH_MANAGER";

} // namespace

// --- Composites ---

int CDBAccess::InsertSandwich(const CompositeStruct& composite, const std::vector<BuildingMaterialStruct>& materials,
                              std::string& storedName)
{
    // Tries the composite's own name first, then numbered ones: "Wall", "Wall_1", "Wall_2". The
    // loop ends at the latest at the first free name, because an attempt that creates a row never
    // reports kOtherBuildUp.
    std::string candidate = composite.name;
    Transaction transaction(*this);
    int rc = transaction.Started();
    if (rc == SQLITE_OK) {
        for (int counter = 0;;) {
            rc = TryInsertSandwich(composite, materials, candidate);
            if (rc != kOtherBuildUp)
                break;
            // The refused attempt has written nothing: kOtherBuildUp is only returned for a
            // composite that was already stored, and that path just reads. So the next name can be
            // tried in the same transaction.
            ++counter;
            candidate = composite.name + "_" + std::to_string(counter);
        }
        if (rc == 0 || rc == 1) {
            const int committed = transaction.Commit();
            if (committed != SQLITE_OK)
                rc = committed;
        }
    }
    // Set on failure too; it then holds the last name tried.
    storedName = candidate;
    return rc;
}

// One attempt under one name, with two modes. If the name is free, it inserts the composite, its
// document and its layers and returns 0. If the name is taken, it writes nothing and compares:
// each layer and line layer must have an equal row and the counts must agree, which gives 1,
// otherwise kOtherBuildUp. It needs the transaction of InsertSandwich, since an error can come
// after some rows are in.
int CDBAccess::TryInsertSandwich(const CompositeStruct& composite, const std::vector<BuildingMaterialStruct>& materials,
                                 const std::string& candidate)
{
    int64_t id = 0;
    bool existing = false;
    int rc =
        QueryInt("SELECT \"id\" FROM \"sandwich\" WHERE \"name\" = ? COLLATE NOCASE", {T(candidate)}, id, existing);
    if (rc != SQLITE_OK)
        return rc;
    // Contains the candidate and not the original name, so numbered variants get identifiers of
    // their own: "A1" with "Wall_1" gives "A1_Wall_1".
    const std::string storedIdentifier = composite.korvel_id + "_" + candidate;

    if (!existing) {
        // A lookup without a hit returns a default record, recognised by its id of -1. A hit is
        // only reported to the listener; the insert goes ahead.
        if (GetSandwichByDozazeVU(CUtils::StringUTF8ToWstring(storedIdentifier)).id != -1 && listener_ != nullptr)
            listener_->OnDBMessage(1, "DOZAZEVU already exists");
        rc = Run("INSERT INTO \"sandwich\" (\"name\", \"korvel_id\") VALUES (?, ?)",
                 {T(candidate), T(storedIdentifier)});
        if (rc != SQLITE_OK)
            return rc;
        // To be read before the document is written, as that insert into user_data would change
        // SQLite's last row id.
        id = sqlite3_last_insert_rowid(connection_);
        KorvelUserData userData;
        CMaterialXMLParser::FillCompositeStructUserData(composite, userData);
        std::string text;
        userData.Serialize(text);
        WriteUserData(text, UserDataName(std::to_string(id)));
    }

    const int64_t usage = composite.usage;
    int64_t storedLayers = 0;
    int position = 0;
    for (const LayerStruct& layer : composite.layers) {
        // Counted before the layer can be skipped, so the levels keep the place in the composite.
        // If the second of three layers has no stored material, the rows get the levels 1 and 3,
        // and storedLayers is 2.
        ++position;
        // The layer's index leads to an entry of the passed list, and that entry's name leads to
        // the row in the file. The two numberings are unrelated, so the index itself must not be
        // stored here.
        const BuildingMaterialStruct* material = GetBuildingMaterial(materials, layer.buildingMaterialIndex);
        if (material == nullptr)
            continue;
        int64_t materialId = 0;
        bool found = false;
        rc = QueryInt("SELECT \"id\" FROM \"building_material\" WHERE \"name\" = ? COLLATE NOCASE", {T(material->name)},
                      materialId, found);
        if (rc != SQLITE_OK)
            return rc;
        if (!found)
            continue;
        // Bound both to the SELECT and to the INSERT below, whose columns therefore stand in the
        // same order. The thickness is a float, and 0.365f widens to about 0.36500001; rounded to
        // six digits it is 0.365 again, so the equality test in SQL finds the stored row.
        const Value values[] = {I(id),
                                I(materialId),
                                I(position),
                                I(usage),
                                Value(RoundReal(double(layer.thickness))),
                                I(layer.allplanUnitId),
                                I(layer.allplanTradeId),
                                I(layer.allplanLayerId)};
        constexpr size_t kValues = sizeof values / sizeof values[0];
        int64_t row = 0;
        bool rowFound = false;
        rc = QueryInt("SELECT \"id\" FROM \"layer\" WHERE \"sandwich\" = ? AND \"building_material\" = ? AND "
                      "\"level\" = ? AND \"type\" = ? AND \"thickness\" = ? AND \"allp_unit_id\" = ? AND "
                      "\"allp_trade_id\" = ? AND \"allp_layer_id\" = ?",
                      values, kValues, row, rowFound);
        if (rc != SQLITE_OK)
            return rc;
        ++storedLayers;
        if (rowFound)
            continue;
        // A single layer without an equal row decides it. Stored thicknesses of 0.1 and 0.2
        // against incoming 0.1 and 0.25 fail at level 2. A different usage fails as well, since it
        // is compared as the layer's type.
        if (existing)
            return kOtherBuildUp;
        rc = Run("INSERT INTO \"layer\" (\"sandwich\", \"building_material\", \"level\", \"type\", \"thickness\", "
                 "\"allp_unit_id\", \"allp_trade_id\", \"allp_layer_id\") VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                 values, kValues, nullptr);
        if (rc != SQLITE_OK)
            return rc;
    }

    position = 0;
    for (const LineLayerStruct& line : composite.lineLayers) {
        ++position;
        // Line layers name no material, so none is skipped and the levels run from 1 without gaps.
        // As above, one array serves the lookup and the insert.
        const Value values[] = {I(id), I(position), I(line.pen), I(PackColor(line.color)), I(line.lineType)};
        constexpr size_t kValues = sizeof values / sizeof values[0];
        int64_t row = 0;
        bool rowFound = false;
        rc = QueryInt("SELECT \"id\" FROM \"line_layer\" WHERE \"sandwich\" = ? AND \"level\" = ? AND \"pen\" = ? "
                      "AND \"color\" = ? AND \"line_type\" = ?",
                      values, kValues, row, rowFound);
        if (rc != SQLITE_OK)
            return rc;
        if (rowFound)
            continue;
        if (existing)
            return kOtherBuildUp;
        rc = Run("INSERT INTO \"line_layer\" (\"sandwich\", \"level\", \"pen\", \"color\", \"line_type\") "
                 "VALUES (?, ?, ?, ?, ?)",
                 values, kValues, nullptr);
        if (rc != SQLITE_OK)
            return rc;
    }

    if (!existing)
        return 0;
    // Identical means the same build-up, not one that merely contains it.
    int64_t count = 0;
    bool found = false;
    // The loops have shown that each incoming layer is stored; the counts rule out extra ones.
    // With three stored layers and two incoming ones that both match, 3 against 2 means another
    // build-up. Skipped layers are not in storedLayers, so importing the same composite again
    // still matches.
    rc = QueryInt("SELECT COUNT(*) FROM \"layer\" WHERE \"sandwich\" = ?", {I(id)}, count, found);
    if (rc != SQLITE_OK)
        return rc;
    if (count != storedLayers)
        return kOtherBuildUp;
    rc = QueryInt("SELECT COUNT(*) FROM \"line_layer\" WHERE \"sandwich\" = ?", {I(id)}, count, found);
    if (rc != SQLITE_OK)
        return rc;
    if (count != static_cast<int64_t>(composite.lineLayers.size()))
        return kOtherBuildUp;
    return 1;
}

// The statement passed in must select id, korvel_id and name in this order and take one parameter.
// Returns false with a default record if there is no row or the read fails, so nothing half-read
// reaches the caller.
bool CDBAccess::ReadSandwich(const char* sql, const Value& key, CompositeStructDefinition& out)
{
    bool found = false;
    const int rc = Run(sql, {key}, [&](sqlite3_stmt* s) {
        found = true;
        out.id = Int32(s, 0);
        out.korvel_id = ColumnText(s, 1);
        out.name = ColumnText(s, 2);
        // A row without an identifier gets its id as text, for example "7"; this changes the
        // record only, not the file.
        if (out.korvel_id.empty())
            out.korvel_id = std::to_string(out.id);
        return false;
    });
    if (rc != SQLITE_OK || !found) {
        out = CompositeStructDefinition();
        return false;
    }
    // Both readers select by out.id, so they can only run once the row above has been read.
    ReadSandwichLayers(out);
    ReadSandwichLineLayers(out);
    return true;
}

// In a composite read from the file, buildingMaterialIndex holds the row id of the material and
// not an index into a catalogue list; UpdateSandwich writes it back as such.
void CDBAccess::ReadSandwichLayers(CompositeStructDefinition& out)
{
    std::vector<int> materialIds;
    Run("SELECT \"id\", \"sandwich\", \"building_material\", \"description\", \"level\", \"thickness\", \"weight\", "
        "\"rvt_function\", \"allp_unit_id\", \"allp_trade_id\", \"allp_layer_id\" FROM \"layer\" "
        "WHERE \"sandwich\" = ? ORDER BY \"level\"",
        {I(out.id)}, [&](sqlite3_stmt* s) {
            LayerStruct layer;
            layer.id = Int32(s, 0);
            layer.buildingMaterialIndex = Int32(s, 2);
            // Not among the columns selected, so these two fields are set to -1.
            layer.endFacePen = -1;
            layer.skinFlags = -1;
            layer.thickness = static_cast<float>(sqlite3_column_double(s, 5));
            layer.allplanUnitId = Int32(s, 8);
            layer.allplanTradeId = Int32(s, 9);
            layer.allplanLayerId = Int32(s, 10);
            out.layers.push_back(layer);
            materialIds.push_back(layer.buildingMaterialIndex);
            return true;
        });
    // Loaded after the layer query has finished, one entry per layer. A missing material gives a
    // default record instead of a gap, so building_materials[i] always belongs to layers[i].
    for (int materialId : materialIds)
        out.building_materials.push_back(GetBuildingMaterial(materialId));
}

void CDBAccess::ReadSandwichLineLayers(CompositeStructDefinition& out)
{
    Run("SELECT \"pen\", \"color\", \"line_type\" FROM \"line_layer\" WHERE \"sandwich\" = ? ORDER BY \"level\"",
        {I(out.id)}, [&](sqlite3_stmt* s) {
            LineLayerStruct line;
            line.pen = static_cast<int16_t>(static_cast<uint16_t>(sqlite3_column_int64(s, 0)));
            line.color = UnpackColor(sqlite3_column_int64(s, 1));
            // The type is read as a real and cut to a whole number: 3.7 gives 3. Infinite or
            // undefined values become 0, and the clamp keeps the conversion to 64 bits defined for
            // huge ones. Then the low 16 bits count, so 65537 gives 1.
            const double type = std::trunc(sqlite3_column_double(s, 2));
            line.lineType = static_cast<int16_t>(static_cast<uint16_t>(
                static_cast<int64_t>(std::isfinite(type) ? std::clamp(type, -9.0e18, 9.0e18) : 0.0)));
            out.lineLayers.push_back(line);
            return true;
        });
}

// Adds the content of the user-data document to what ReadSandwich delivers. An unknown id gives
// the default record.
CompositeStructDefinition CDBAccess::GetSandwich(int id)
{
    CompositeStructDefinition record;
    if (!ReadSandwich("SELECT \"id\", \"korvel_id\", \"name\" FROM \"sandwich\" WHERE \"id\" = ?", I(id), record))
        return record;

    KorvelUserData userData;
    // 0 is also the result when no document is stored, so the steps below run on a freshly
    // constructed document as well.
    if (GetSandwichUserData(record.korvel_id, userData) == 0) {
        // Property sets go back where the catalogue reader keeps them, so a
        // record written back keeps them as property sets.
        record.propertySets = CMaterialXMLParser::PrintCompact(userData.GetData("Psets"));
        const TiXmlElement* thermal = userData.GetData("ThermalProperties");
        for (const TiXmlAttribute* a = thermal->FirstAttribute(); a != nullptr; a = a->Next())
            record.thermalProperties.attributes[a->Name()] = CUtils::StringUTF8ToWstring(a->Value());
        CMaterialXMLParser::ProcessEtics(userData.GetData("Etics"), record.etics);
    }
    return record;
}

// Matches the full stored identifier, such as "A1_Wall_1", without regard to ASCII case. Unlike
// GetSandwich it does not read the user-data document, so property sets, thermal properties and
// etics stay at their defaults.
CompositeStructDefinition CDBAccess::GetSandwichByDozazeVU(std::wstring identifier)
{
    CompositeStructDefinition record;
    ReadSandwich("SELECT \"id\", \"korvel_id\", \"name\" FROM \"sandwich\" WHERE \"korvel_id\" = ? COLLATE NOCASE",
                 T(CUtils::WstringToStringUTF8(identifier)), record);
    return record;
}

// Gives the identifiers as stored; the replacement by the id that ReadSandwich makes for an empty
// one does not happen here.
std::vector<CompositeStructWrapper> CDBAccess::GetSandwiches()
{
    std::vector<CompositeStructWrapper> list;
    Run("SELECT \"id\", \"korvel_id\", \"name\" FROM \"sandwich\"", {}, [&](sqlite3_stmt* s) {
        list.push_back({Int32(s, 0), ColumnText(s, 1), ColumnText(s, 2)});
        return true;
    });
    return list;
}

// Delivers one entry per matching layer, so a composite with the material at levels 1 and 3
// appears twice. The joins leave out layers whose composite or material row does not exist.
std::vector<CompositeStructWrapper> CDBAccess::GetSandwichesByBuildingMaterialID(int id)
{
    std::vector<CompositeStructWrapper> list;
    Run("SELECT s.\"id\", s.\"korvel_id\", s.\"name\" FROM \"layer\" l "
        "JOIN \"sandwich\" s ON s.\"id\" = l.\"sandwich\" "
        "JOIN \"building_material\" b ON b.\"id\" = l.\"building_material\" WHERE l.\"building_material\" = ?",
        {I(id)}, [&](sqlite3_stmt* s) {
            list.push_back({Int32(s, 0), ColumnText(s, 1), ColumnText(s, 2)});
            return true;
        });
    return list;
}

// Brings name and layers to newState and uses oldState only to find the layers to delete. Example:
// old ids 11, 12, 13 and new ids 11, 0, 13 rewrite 11 and 13 at levels 1 and 3, add a row at level
// 2 and delete 12. Line layers, identifier and user data are not touched.
int CDBAccess::UpdateSandwich(CompositeStructDefinition& oldState, CompositeStructDefinition& newState)
{
    Transaction transaction(*this);
    if (transaction.Started() != SQLITE_OK)
        return transaction.Started();
    int rc = Run("UPDATE \"sandwich\" SET \"name\" = ? WHERE \"id\" = ?", {T(newState.name), I(newState.id)});
    if (rc != SQLITE_OK)
        return rc;
    // Levels count from 1, as the import numbers them, so that importing the
    // catalogue composite again finds the updated one.
    int position = 0;
    for (const LayerStruct& layer : newState.layers) {
        // Levels follow the order of the list, so moving a layer within newState.layers is enough
        // to move it in the composite.
        ++position;
        // A layer not stored yet (id 0) gets a new row of its own.
        const Value layerId = layer.id > 0 ? I(layer.id) : Value();
        // With an id, REPLACE exchanges that row; with NULL, SQLite assigns a new id. The new id
        // is not put into newState, whose layer keeps 0 until the composite is read again.
        rc = Run("REPLACE INTO \"layer\" (\"id\", \"sandwich\", \"building_material\", \"level\", \"type\", "
                 "\"thickness\", \"allp_unit_id\", \"allp_trade_id\", \"allp_layer_id\") "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 {layerId, I(newState.id), I(layer.buildingMaterialIndex), I(position), I(newState.usage),
                  Value(RoundReal(double(layer.thickness))), I(layer.allplanUnitId), I(layer.allplanTradeId),
                  I(layer.allplanLayerId)});
        if (rc != SQLITE_OK)
            return rc;
    }
    for (const LayerStruct& old : oldState.layers) {
        // Layers are matched by id alone, so one that kept its id but changed material, thickness
        // or place is not deleted.
        const bool kept = std::any_of(newState.layers.begin(), newState.layers.end(),
                                      [&old](const LayerStruct& l) { return l.id == old.id; });
        if (kept)
            continue;
        rc = Run("DELETE FROM \"layer\" WHERE \"id\" = ?", {I(old.id)});
        if (rc != SQLITE_OK)
            return rc;
    }
    return transaction.Commit();
}

// Deletes the dependent rows and the document before the composite itself, all or nothing. The
// building materials stay, as other composites may use them. An id that is not stored deletes
// nothing and still succeeds, because a DELETE without a match is no error in SQLite.
int CDBAccess::RemoveSandwich(int id)
{
    Transaction transaction(*this);
    if (transaction.Started() != SQLITE_OK)
        return transaction.Started();
    int rc = Run("DELETE FROM \"layer\" WHERE \"sandwich\" = ?", {I(id)});
    if (rc == SQLITE_OK)
        rc = Run("DELETE FROM \"line_layer\" WHERE \"sandwich\" = ?", {I(id)});
    if (rc == SQLITE_OK)
        rc = Run("DELETE FROM \"user_data\" WHERE \"name\" = ? COLLATE NOCASE", {T(UserDataName(std::to_string(id)))});
    if (rc == SQLITE_OK)
        rc = Run("DELETE FROM \"sandwich\" WHERE \"id\" = ?", {I(id)});
    if (rc != SQLITE_OK)
        return rc;
    return transaction.Commit();
}

// --- User data and dialog positions ---

int CDBAccess::GetKVUserData(KorvelUserData& document, const std::string& name)
{
    bool found = false;
    std::string value;
    const int rc = Run("SELECT \"name\", \"value\" FROM \"user_data\" WHERE \"name\" = ? COLLATE NOCASE", {T(name)},
                       [&](sqlite3_stmt* s) {
                           found = true;
                           // The value is taken as a blob, so its bytes arrive unconverted, zero
                           // bytes included. The size has to be asked for after the blob, because
                           // fetching the column can convert it.
                           const void* bytes = sqlite3_column_blob(s, 1);
                           const int size = sqlite3_column_bytes(s, 1);
                           if (bytes != nullptr && size > 0)
                               value.assign(static_cast<const char*>(bytes), static_cast<size_t>(size));
                           return false;
                       });
    if (rc != SQLITE_OK || !found)
        return 0;
    // The stored bytes as they are; the buffer keeps TinyXML inside them.
    const std::string buffer = KVXMLUtils::MakeParseBuffer(value.data(), value.size());
    return document.ReadFromMemory(buffer.c_str());
}

// Serializes in two calls: the first, without a buffer, yields the size, the second fills a buffer
// one byte larger. A size of 120 gives a buffer of 121. If serializing fails, the listener gets a
// message, the code is returned and the stored document remains.
int CDBAccess::SetKVUserData(const KorvelUserData& document, const std::string& name)
{
    int size = 0;
    document.Serialize(nullptr, size);
    std::vector<char> buffer(static_cast<size_t>(std::max(size, 0)) + 1, '\0');
    size = static_cast<int>(buffer.size());
    const int serialized = document.Serialize(buffer.data(), size);
    if (serialized != 0) {
        if (listener_ != nullptr)
            listener_->OnDBMessage(2, "Could not serialize user data");
        return serialized;
    }
    // After the second call, size serves as the length of the text, so Serialize must leave it
    // below the capacity passed in.
    buffer[static_cast<size_t>(size)] = '\0';
    return WriteUserData(std::string(buffer.data(), static_cast<size_t>(size)), name);
}

// Updates the row of that name or inserts one. The name is written on an update too, so its
// spelling follows the latest call: storing "ABC" over "abc" leaves one row, "ABC".
int CDBAccess::WriteUserData(const std::string& text, const std::string& name)
{
    Transaction transaction(*this);
    if (transaction.Started() != SQLITE_OK)
        return transaction.Started();
    std::string found;
    int rc = QueryText("SELECT \"id\" FROM \"user_data\" WHERE \"name\" = ? COLLATE NOCASE", {T(name)}, found);
    if (rc != SQLITE_OK)
        return rc;
    if (!found.empty())
        rc = Run("UPDATE \"user_data\" SET \"name\" = ?, \"value\" = ? WHERE \"name\" = ? COLLATE NOCASE",
                 {T(name), T(text), T(name)});
    else
        rc = Run("INSERT INTO \"user_data\" (\"name\", \"value\") VALUES (?, ?)", {T(name), T(text)});
    if (rc != SQLITE_OK)
        return rc;
    return transaction.Commit();
}

// Goes from the identifier to the row id and from there to the document name: "A1_Wall" stored in
// row 7 leads to "Sandwich_7_UserData". A failed query gives 0 and leaves the document alone.
int CDBAccess::GetSandwichUserData(std::string identifier, KorvelUserData& document)
{
    std::string id;
    const int rc =
        QueryText("SELECT \"id\" FROM \"sandwich\" WHERE \"korvel_id\" = ? COLLATE NOCASE", {T(identifier)}, id);
    if (rc != SQLITE_OK)
        return 0;
    return GetKVUserData(document, UserDataName(id));
}

int CDBAccess::LoadSandwichDialogPosition(int& x, int& y)
{
    // Start with the caller's values, so a position never stored leaves x and y as passed and
    // still returns 0; defaults can be set before the call. The copies also keep a read that fails
    // midway from changing just part of them.
    int readX = x;
    int readY = y;
    const int rc = Run("SELECT \"x\", \"y\" FROM \"dialogs\" WHERE \"dialog\" = ? COLLATE NOCASE", {T(kDialogKey)},
                       [&](sqlite3_stmt* s) {
                           readX = Int32(s, 0);
                           readY = Int32(s, 1);
                           return true;
                       });
    if (rc != SQLITE_OK)
        return 1;
    x = readX;
    y = readY;
    return 0;
}

// Keeps one row for the dialog: the first call inserts it, later ones update it. The lookup and
// the write share a transaction.
int CDBAccess::StoreSandwichDialogPosition(int x, int y)
{
    Transaction transaction(*this);
    if (transaction.Started() != SQLITE_OK)
        return transaction.Started();
    std::string found;
    int rc = QueryText("SELECT \"id\" FROM \"dialogs\" WHERE \"dialog\" = ? COLLATE NOCASE", {T(kDialogKey)}, found);
    if (rc != SQLITE_OK)
        return rc;
    if (!found.empty())
        rc = Run("UPDATE \"dialogs\" SET \"x\" = ?, \"y\" = ? WHERE \"dialog\" = ? COLLATE NOCASE",
                 {I(x), I(y), T(kDialogKey)});
    else
        rc = Run("INSERT INTO \"dialogs\" (\"dialog\", \"x\", \"y\") VALUES (?, ?, ?)", {T(kDialogKey), I(x), I(y)});
    if (rc != SQLITE_OK)
        return rc;
    return transaction.Commit();
}
