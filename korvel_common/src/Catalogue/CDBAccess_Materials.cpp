/*
 * Writes building materials with their free attributes to the catalogue tables and reads them
 * back. A material is one row of building_material, with its surface material flattened into the
 * same row; free attributes are split into shared definitions (attributes) and values per material
 * (b_m_attr_values). One column list feeds the insert, replace and select statements, so writing
 * and reading both walk it by position. Insert and update open a Transaction first and simply
 * return on an error, which rolls back through its destructor; the attribute step runs inside that
 * transaction and opens none itself. The static lookups search lists in memory only.
 */
#include "Catalogue/CDBAccess.h"
#include "Catalogue/CDBAccessColumns.h"
#include "Catalogue/CDBAccessTransaction.h"

#include "Utils/CUtils.h"

#include <sqlite3.h>

namespace {

// Every column but "id" and "korvel_id", in the table's order.
const char* const kMaterialColumns =
    "\"name\", \"manufacturer\", \"description\", \"cutfill\", \"cutfillbackgroundpen\", \"cutfillpen_rgb\", "
    "\"cutfillpen_type\", \"cutfillpen_thickness\", \"heatcapacity\", \"cutfillorientation\", \"connpriority\", "
    "\"thermalconductivity\", \"cutmaterial\", \"density\", \"flags\", \"embodiedenergy\", \"showuncutlines\", "
    "\"embodiedcarbon\", \"collisiondetection\", \"texturename\", \"fillindex\", \"textstatus\", \"fillcolor\", "
    "\"xsize\", \"ysize\", \"rotationangle\", \"img_emissioncolor\", \"img_surfacecolor\", \"img_specularcolor\", "
    "\"img_type\", \"img_ambientreflection\", \"img_diffusereflection\", \"img_specularreflection\", "
    "\"img_transparency\", \"img_shine\", \"img_transparencyattenuation\", \"img_emissionattenuation\", "
    "\"surf_file\", \"cut_fill_type_allplan\", \"cut_fill_pattern_allplan\", \"cut_fill_style_allplan\"";

using Value = CDBAccess::Value;
using namespace CDBAccessColumns;

// Appends 41 values in exactly the order of kMaterialColumns. Binding goes by position, so a new
// column needs the same place in the name list, here and in GetBuildingMaterial, and the
// placeholder counts 41 and 43 have to grow with it. Values already in the vector stay in front,
// which UpdateBuildingMaterial uses for id and korvel_id.
void AppendMaterialValues(const BuildingMaterialStruct& b, const MaterialStruct& s, const std::wstring& surfaceFile,
                          std::vector<Value>& values)
{
    const MaterialRenderingStruct& r = s.rendering;
    // Moved in one by one: a braced list would copy each text once more.
    values.reserve(values.size() + 41);
    values.emplace_back(b.name);
    values.emplace_back(b.manufacturer);
    values.emplace_back(b.description);
    values.push_back(I(b.cutFill));
    values.push_back(I(b.cutFillBackgroundPen));
    values.push_back(I(CDBAccess::PackColor(b.cutFillPenColor)));
    values.push_back(I(b.cutFillPenLineType));
    // R rounds to six significant digits before binding: 0.12345678 is stored as 0.123457.
    values.push_back(R(b.cutFillPenThickness));
    values.push_back(R(b.heatCapacity));
    values.emplace_back(b.cutFillOrientation);
    values.push_back(I(b.connectionPriority));
    values.push_back(R(b.thermalConductivity));
    values.push_back(I(b.cutMaterial));
    values.push_back(R(b.density));
    values.push_back(I(b.flags));
    values.push_back(R(b.embodiedEnergy));
    values.push_back(I(b.showUncutLines));
    values.push_back(R(b.embodiedCarbon));
    values.push_back(I(b.collisionDetection));
    values.emplace_back(s.textureLocation);
    values.push_back(I(s.fill));
    values.push_back(I(s.textStatus));
    values.push_back(I(s.fillColor));
    values.push_back(R(s.textureXSize));
    values.push_back(R(s.textureYSize));
    values.push_back(R(s.textureRotation));
    values.push_back(I(CDBAccess::PackColor(r.emissionColor)));
    values.push_back(I(CDBAccess::PackColor(r.surfaceColor)));
    values.push_back(I(CDBAccess::PackColor(r.specularColor)));
    values.push_back(I(r.type));
    values.push_back(I(r.ambientReflection));
    values.push_back(I(r.diffuseReflection));
    values.push_back(I(r.specularReflection));
    values.push_back(I(r.transparency));
    values.push_back(I(r.shine));
    values.push_back(I(r.transparencyAttenuation));
    values.push_back(I(r.emissionAttenuation));
    values.emplace_back(CUtils::WstringToStringUTF8(surfaceFile));
    values.push_back(I(b.allplanFillType));
    values.push_back(I(b.allplanFillPattern));
    values.push_back(I(b.allplanFillStyle));
}

// Builds the parameter list of a VALUES clause: 3 gives "?, ?, ?". The count must equal the number
// of columns named, or SQLite refuses to prepare the statement.
std::string Placeholders(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += i == 0 ? "?" : ", ?";
    return text;
}

} // namespace

// Works in three passes: find or create the definition of each attribute, determine the material's
// row, write the values. It relies on the caller's open transaction, because an early return can
// leave new definitions behind that only the caller's rollback removes. Names match without regard
// to ASCII case, so "Fire" and "fire" share one definition.
int CDBAccess::WriteBuildingMaterialAttributes(const BuildingMaterialStruct& material, bool replaceValues,
                                               InsertedMaterial inserted)
{
    if (material.freeAttributes.empty())
        return SQLITE_OK;
    // The definitions first, keeping for each value the id of the last
    // definition of its name (the one just made, when it was missing).
    std::vector<int64_t> attributeIds;
    // Counts the rows this operation itself has changed: one for the new material, one more per
    // definition added below. Example: a new material with three attributes, one of them not
    // defined yet, gives 2; if SQLite's total was 57 before the material and is 59 now, nothing
    // else wrote.
    int64_t ownChanges = inserted.id != 0 ? 1 : 0;
    for (const FreeAttributeValue& value : material.freeAttributes) {
        const std::string name = CUtils::WstringToStringUTF8(value.name);
        int64_t id = 0;
        bool found = false;
        int rc = QueryInt("SELECT \"id\" FROM \"attributes\" WHERE \"name\" = ? COLLATE NOCASE ORDER BY \"id\" DESC",
                          {T(name)}, id, found);
        if (rc != SQLITE_OK)
            return rc;
        // A definition that exists is left alone, even when the value carries another type or
        // other ids. A name that occurs twice in the list is created once, since the second lookup
        // finds the row made by the first.
        if (!found) {
            rc = Run("INSERT INTO \"attributes\" (\"name\", \"type\", \"archicad_id\", \"allplan_id\") "
                     "VALUES (?, ?, ?, ?)",
                     {T(name), I(value.type), T(value.archicadId), T(value.allplanId)});
            if (rc != SQLITE_OK)
                return rc;
            id = sqlite3_last_insert_rowid(connection_);
            ++ownChanges;
        }
        // One entry per attribute in list order, so that the last loop can pair ids and values by
        // position.
        attributeIds.push_back(id);
    }
    int64_t materialId = 0;
    bool materialFound = false;
    // The row just made is the only one of its name (none was found before
    // it) unless something else wrote since, as a trigger could.
    if (inserted.id != 0 && sqlite3_total_changes(connection_) - inserted.changesBefore == ownChanges) {
        materialId = inserted.id;
        materialFound = true;
    } else {
        // Taken whenever inserted.id is 0, that is for an already stored material and for an
        // update. If several rows share the name, the one with the highest id gets the values.
        const int rc = QueryInt("SELECT \"id\" FROM \"building_material\" WHERE \"name\" = ? COLLATE NOCASE "
                                "ORDER BY \"id\" DESC",
                                {T(material.name)}, materialId, materialFound);
        if (rc != SQLITE_OK)
            return rc;
    }
    if (!materialFound)
        return SQLITE_OK; // no material of that name: a value would belong to nothing
    for (size_t i = 0; i < material.freeAttributes.size(); ++i) {
        const int64_t attributeId = attributeIds[i];
        const std::string text = CUtils::WstringToStringUTF8(material.freeAttributes[i].value);
        int64_t valueRow = 0;
        bool valueFound = false;
        // A value belongs to the pair of material and definition. If two entries of the list share
        // a definition, the second finds the first one's row: it overwrites it with replaceValues
        // set and is dropped otherwise.
        int rc =
            QueryInt("SELECT \"id\" FROM \"b_m_attr_values\" WHERE \"building_material_id\" = ? AND \"attr_id\" = ?",
                     {I(materialId), I(attributeId)}, valueRow, valueFound);
        if (rc != SQLITE_OK)
            return rc;
        if (valueFound && replaceValues) {
            // Writing under the same row id keeps the attribute's place, because
            // GetBuildingMaterial orders attributes by that id.
            rc = Run("REPLACE INTO \"b_m_attr_values\" (\"id\", \"building_material_id\", \"attr_id\", \"value\") "
                     "VALUES (?, ?, ?, ?)",
                     {I(valueRow), I(materialId), I(attributeId), T(text)});
        } else if (!valueFound) {
            rc = Run("INSERT INTO \"b_m_attr_values\" (\"building_material_id\", \"attr_id\", \"value\") "
                     "VALUES (?, ?, ?)",
                     {I(materialId), I(attributeId), T(text)});
        }
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

// Stores the material unless its name is taken; then the stored row stays as it is and only
// attributes it lacks are added. The result is -1 when no surface has the index named by
// cutMaterial, and SQLITE_OK both for a new and for an already stored material.
int CDBAccess::InsertBuildingMaterial(const BuildingMaterialStruct& material,
                                      const std::vector<MaterialStruct>& surfaces, const std::wstring& surfaceFile)
{
    const MaterialStruct* surface = nullptr;
    // The first match counts. The search comes before the transaction, so the -1 below leaves the
    // file untouched.
    for (const MaterialStruct& s : surfaces) {
        if (s.index == material.cutMaterial) {
            surface = &s;
            break;
        }
    }
    if (surface == nullptr)
        return -1;

    Transaction transaction(*this);
    if (transaction.Started() != SQLITE_OK)
        return transaction.Started();

    std::string found;
    int rc = QueryText("SELECT \"id\" FROM \"building_material\" WHERE \"name\" = ? COLLATE NOCASE", {T(material.name)},
                       found);
    if (rc != SQLITE_OK)
        return rc;
    // QueryText gives "" without a row, so any text means the name is taken; even an id of 0 would
    // arrive as "0".
    bool stored = !found.empty();
    InsertedMaterial inserted;
    if (!stored) {
        static const std::string sql = std::string("INSERT INTO \"building_material\" (") + kMaterialColumns +
                                       ") VALUES (" + Placeholders(41) + ")";
        std::vector<Value> values;
        AppendMaterialValues(material, *surface, surfaceFile, values);
        // Read directly before the insert, so that the insert is the first change counted. Taken
        // after it, the difference would be one short of ownChanges and the row would be searched
        // by name instead.
        inserted.changesBefore = sqlite3_total_changes(connection_);
        rc = Run(sql.c_str(), values);
        if (rc != SQLITE_OK)
            return rc;
        // To be fetched before the attributes are written, as their inserts move SQLite's last row
        // id on.
        inserted.id = sqlite3_last_insert_rowid(connection_);
    }
    rc = WriteBuildingMaterialAttributes(material, false, inserted);
    if (rc != SQLITE_OK)
        return rc;
    rc = transaction.Commit();
    if (rc != SQLITE_OK)
        return rc;
    // Set after the commit, so a failed call never marks the material. The flag is how the caller
    // learns that the name was taken, since the result is the same in both cases; being written
    // through a const reference, the member has to be mutable.
    if (stored)
        material.alreadyStored = true;
    return SQLITE_OK;
}

// Rewrites the whole row with the record's id, then writes its attributes over the stored values.
// No statement here deletes the value of an attribute that the record lacks. After the commit the
// result is 0, or 1 for a record marked alreadyStored.
int CDBAccess::UpdateBuildingMaterial(const BuildingMaterialStructDefinition& record, bool)
{
    Transaction transaction(*this);
    if (transaction.Started() != SQLITE_OK)
        return transaction.Started();

    std::string found;
    int rc = QueryText("SELECT \"id\" FROM \"building_material\" WHERE \"id\" = ?", {I(record.index)}, found);
    if (rc != SQLITE_OK)
        return rc;
    if (!found.empty()) {
        // REPLACE removes the old row and inserts a new one, so id and korvel_id have to be bound
        // as well; without them the row would get another id and lose its identifier. These 2 and
        // the 41 appended values make the 43 placeholders.
        std::vector<Value> values{I(record.index), T(record.korvel_id)};
        AppendMaterialValues(record, record.surface, record.surface_file, values);
        static const std::string sql = std::string("REPLACE INTO \"building_material\" (\"id\", \"korvel_id\", ") +
                                       kMaterialColumns + ") VALUES (" + Placeholders(43) + ")";
        rc = Run(sql.c_str(), values);
        if (rc != SQLITE_OK)
            return rc;
    }
    // The empty InsertedMaterial makes the attribute step find the row by name. It has to follow
    // the REPLACE, so that a changed name is already in the table.
    rc = WriteBuildingMaterialAttributes(record, true, InsertedMaterial());
    if (rc != SQLITE_OK)
        return rc;
    rc = transaction.Commit();
    if (rc != SQLITE_OK)
        return rc;
    return record.alreadyStored ? 1 : 0;
}

// Reads one material in two statements: first its row, then its attributes. An unknown id or a
// failed read of the row gives a default record, never a half-filled one.
BuildingMaterialStructDefinition CDBAccess::GetBuildingMaterial(int id)
{
    BuildingMaterialStructDefinition d;
    bool found = false;
    static const std::string sql = std::string("SELECT \"id\", \"korvel_id\", ") + kMaterialColumns +
                                   " FROM \"building_material\" WHERE \"id\" = ?";
    const int rc = Run(sql.c_str(), {I(id)}, [&](sqlite3_stmt* s) {
        found = true;
        BuildingMaterialStruct& b = d;
        MaterialStruct& m = d.surface;
        MaterialRenderingStruct& r = m.rendering;
        // Runs along the selected columns: id is 0, korvel_id 1, name 2, and the last fill style
        // 42. Each read is a statement of its own, which fixes the order of the increments;
        // leaving one out would shift every field after it.
        int c = 0;
        b.index = Int32(s, c++);
        b.korvel_id = ColumnText(s, c++);
        b.name = ColumnText(s, c++);
        b.manufacturer = ColumnText(s, c++);
        b.description = ColumnText(s, c++);
        // Int16 keeps the low 16 bits: -1 stays -1, while a stored 65537 would be read as 1.
        b.cutFill = Int16(s, c++);
        b.cutFillBackgroundPen = Int32(s, c++);
        b.cutFillPenColor = UnpackColor(sqlite3_column_int64(s, c++));
        b.cutFillPenLineType = Int32(s, c++);
        b.cutFillPenThickness = sqlite3_column_double(s, c++);
        b.heatCapacity = sqlite3_column_double(s, c++);
        b.cutFillOrientation = ColumnText(s, c++);
        b.connectionPriority = Int32(s, c++);
        b.thermalConductivity = sqlite3_column_double(s, c++);
        b.cutMaterial = Int16(s, c++);
        b.density = sqlite3_column_double(s, c++);
        b.flags = Int32(s, c++);
        b.embodiedEnergy = sqlite3_column_double(s, c++);
        b.showUncutLines = Int32(s, c++);
        b.embodiedCarbon = sqlite3_column_double(s, c++);
        b.collisionDetection = Int32(s, c++);
        m.textureLocation = ColumnText(s, c++);
        m.fill = Int16(s, c++);
        m.textStatus = Int32(s, c++);
        m.fillColor = Int32(s, c++);
        m.textureXSize = sqlite3_column_double(s, c++);
        m.textureYSize = sqlite3_column_double(s, c++);
        m.textureRotation = sqlite3_column_double(s, c++);
        r.emissionColor = UnpackColor(sqlite3_column_int64(s, c++));
        r.surfaceColor = UnpackColor(sqlite3_column_int64(s, c++));
        r.specularColor = UnpackColor(sqlite3_column_int64(s, c++));
        r.type = Int32(s, c++);
        r.ambientReflection = Int32(s, c++);
        r.diffuseReflection = Int32(s, c++);
        r.specularReflection = Int32(s, c++);
        r.transparency = Int32(s, c++);
        r.shine = Int32(s, c++);
        r.transparencyAttenuation = Int32(s, c++);
        r.emissionAttenuation = Int32(s, c++);
        d.surface_file = CUtils::StringUTF8ToWstring(ColumnText(s, c++));
        b.allplanFillType = Int32(s, c++);
        b.allplanFillPattern = Int32(s, c++);
        b.allplanFillStyle = Int32(s, c++);
        return false;
    });
    if (rc != SQLITE_OK || !found)
        return BuildingMaterialStructDefinition();

    // The inner join leaves out values whose definition no longer exists. The order by value id
    // decides which of two equal names is kept below.
    Run("SELECT a.\"name\", a.\"archicad_id\", a.\"allplan_id\", v.\"value\" FROM \"b_m_attr_values\" v "
        "JOIN \"attributes\" a ON a.\"id\" = v.\"attr_id\" WHERE v.\"building_material_id\" = ? ORDER BY v.\"id\"",
        {I(id)}, [&](sqlite3_stmt* s) {
            FreeAttributeValue value;
            value.name = CUtils::StringUTF8ToWstring(ColumnText(s, 0));
            // The definition's type is not selected, so every attribute read here carries 2;
            // GetFreeAttributes gives the stored type.
            value.type = 2;
            value.archicadId = ColumnText(s, 1);
            value.allplanId = ColumnText(s, 2);
            value.value = CUtils::StringUTF8ToWstring(ColumnText(s, 3));
            // Several definitions can have the same name; the first value read is kept. This
            // comparison is exact, so names that differ only in case both stay.
            for (const FreeAttributeValue& held : d.freeAttributes)
                if (held.name == value.name)
                    return true;
            d.freeAttributes.push_back(std::move(value));
            return true;
        });
    return d;
}

std::vector<int> CDBAccess::GetBuildingMaterialIds()
{
    std::vector<int> ids;
    Run("SELECT \"id\" FROM \"building_material\" ORDER BY \"name\"", {}, [&](sqlite3_stmt* s) {
        ids.push_back(Int32(s, 0));
        return true;
    });
    return ids;
}

// The ids are collected completely before the first material is read, and the list keeps their
// order by name. Each material found costs two more statements: 200 materials take 401.
std::vector<BuildingMaterialStructDefinition> CDBAccess::GetBuildingMaterialStructDefs()
{
    std::vector<BuildingMaterialStructDefinition> list;
    for (int id : GetBuildingMaterialIds())
        list.push_back(GetBuildingMaterial(id));
    return list;
}

// Lists the definitions alone, whether or not a material has a value for them. Without an ORDER
// BY, their order is up to SQLite.
std::vector<FreeAttributeDef> CDBAccess::GetFreeAttributes()
{
    std::vector<FreeAttributeDef> list;
    Run("SELECT \"name\", \"type\", \"archicad_id\", \"allplan_id\" FROM \"attributes\"", {}, [&](sqlite3_stmt* s) {
        FreeAttributeDef def;
        def.name = CUtils::StringUTF8ToWstring(ColumnText(s, 0));
        def.type = static_cast<int32_t>(CUtils::ToLongLong(ColumnText(s, 1).c_str(), 10, 0));
        def.archicadId = ColumnText(s, 2);
        def.allplanId = ColumnText(s, 3);
        list.push_back(std::move(def));
        return true;
    });
    return list;
}

// Compares the index stored in each entry, not the position: in a list with the indices 5 and 9,
// asking for 9 gives the second entry. The first match wins, nullptr means none, and the pointer
// holds only until the list changes.
const BuildingMaterialStruct* CDBAccess::GetBuildingMaterial(const std::vector<BuildingMaterialStruct>& list, int index)
{
    for (const BuildingMaterialStruct& b : list)
        if (b.index == index)
            return &b;
    return nullptr;
}

// The same search on full records, but the entry found is writable, so a caller can change it in
// place. The file sees such a change only through UpdateBuildingMaterial.
BuildingMaterialStructDefinition*
CDBAccess::GetBuildingMaterialStructDef(std::vector<BuildingMaterialStructDefinition>& list, int index)
{
    for (BuildingMaterialStructDefinition& b : list)
        if (b.index == index)
            return &b;
    return nullptr;
}

// First match or nullptr, the same rule by which InsertBuildingMaterial picks the surface of a
// material.
const MaterialStruct* CDBAccess::GetMaterial(const std::vector<MaterialStruct>& list, int index)
{
    for (const MaterialStruct& m : list)
        if (int(m.index) == index)
            return &m;
    return nullptr;
}
