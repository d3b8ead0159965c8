// The catalogue database, checked through the sqlite3 program: schema and
// upgrades of older files, bad files, locks, imports of a generated
// catalogue, composites, user data and dialog positions.
#include "Addon/ProgressWindow.h"
#include "Catalogue/CDBAccess.h"
#include "Catalogue/CMaterialXMLParser.h"
#include "Catalogue/CatalogueGenerator.h"
#include "UserData/KorvelUserData.h"
#include "Utils/CUtils.h"
#include "support/Sqlite.h"
#include "support/TestSupport.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {

using kvtest::Sqlite;
using Results = kvtest::SqlResults;

std::wstring W(const std::string& s) { return CUtils::StringUTF8ToWstring(s); }

// The type of a column as the schema text spells it (sqlite3 shows some
// type names in capitals); the engine's rendering when it cannot be found.
std::string DeclaredType(const std::string& schema, const std::string& name, const std::string& type)
{
    // The name may stand in quotes, after a comma, after the opening parenthesis or after a space.
    // A hit counts when the text behind it equals the reported type apart from case; otherwise the
    // next form is tried. For a column declared as "name text" and reported as TEXT the result is
    // text.
    for (const std::string& form : {"\"" + name + "\" ", "," + name + " ", "(" + name + " ", " " + name + " "}) {
        const size_t at = schema.find(form);
        if (at == std::string::npos)
            continue;
        const std::string declared = schema.substr(at + form.size(), type.size());
        if (CUtils::StringsEqualsCaseInsensitive(declared, type))
            return declared;
    }
    return type;
}

// One "name|type|notnull|default|pk" line per column.
std::string Columns(const std::string& db, const std::string& table)
{
    const std::string schema = Sqlite(db, "SELECT sql FROM sqlite_master WHERE name = '" + table + "';");
    // The word notnull is quoted because it is an SQL keyword in SQLite. IFNULL is needed because
    // || with a NULL operand gives NULL, so a column without a default would lose its whole line.
    const std::string rows = Sqlite(db, "SELECT name || '|' || type || '|' || \"notnull\" || '|' || "
                                        "IFNULL(dflt_value, '') || '|' || pk FROM pragma_table_info('" +
                                            table + "');");
    std::string result;
    for (const std::string& line : CUtils::Split(rows, '\n', true, false)) {
        // Empty parts have to survive this split: "id|integer|1||1" has five fields, the fourth
        // being the empty default, and the line is joined again from the same parts.
        std::vector<std::string> parts = CUtils::Split(line, '|', false, false);
        if (parts.size() > 1)
            parts[1] = DeclaredType(schema, parts[0], parts[1]);
        std::string joined;
        for (size_t k = 0; k < parts.size(); ++k)
            joined += (k ? "|" : "") + parts[k];
        result += (result.empty() ? "" : "\n") + joined;
    }
    return result;
}

std::string Expected(const std::vector<std::string>& columns)
{
    std::string text;
    for (const std::string& c : columns)
        text += (text.empty() ? "" : "\n") + c;
    return text;
}

const std::string kId = "id|integer|1||1";

// The order is part of the expectation and is relied on elsewhere: the upgrade test takes entry 1,
// korvel_id, and the last three entries as the columns an old file lacks. A column inserted at
// either end shifts that split.
std::vector<std::string> BuildingMaterialColumns()
{
    std::vector<std::string> c{kId, "korvel_id|TEXT|0||0"};
    const char* const rest[] = {"name|TEXT",
                                "manufacturer|TEXT",
                                "description|TEXT",
                                "cutfill|integer",
                                "cutfillbackgroundpen|integer",
                                "cutfillpen_rgb|integer",
                                "cutfillpen_type|integer",
                                "cutfillpen_thickness|REAL",
                                "heatcapacity|REAL",
                                "cutfillorientation|TEXT",
                                "connpriority|integer",
                                "thermalconductivity|REAL",
                                "cutmaterial|integer",
                                "density|REAL",
                                "flags|integer",
                                "embodiedenergy|REAL",
                                "showuncutlines|integer",
                                "embodiedcarbon|REAL",
                                "collisiondetection|integer",
                                "texturename|TEXT",
                                "fillindex|integer",
                                "textstatus|integer",
                                "fillcolor|integer",
                                "xsize|REAL",
                                "ysize|REAL",
                                "rotationangle|REAL",
                                "img_emissioncolor|integer",
                                "img_surfacecolor|integer",
                                "img_specularcolor|integer",
                                "img_type|integer",
                                "img_ambientreflection|integer",
                                "img_diffusereflection|integer",
                                "img_specularreflection|integer",
                                "img_transparency|integer",
                                "img_shine|integer",
                                "img_transparencyattenuation|integer",
                                "img_emissionattenuation|integer",
                                "surf_file|TEXT",
                                "cut_fill_type_allplan|integer",
                                "cut_fill_pattern_allplan|integer",
                                "cut_fill_style_allplan|integer"};
    // Apart from the id, the columns of this table are all nullable, without default and outside
    // the key, so one suffix serves them.
    for (const char* r : rest)
        c.push_back(std::string(r) + "|0||0");
    return c;
}

const std::vector<std::string> kLayer{kId,
                                      "sandwich|integer|0||0",
                                      "building_material|integer|0||0",
                                      "description|TEXT|0||0",
                                      "level|integer|0||0",
                                      "type|TEXT|0||0",
                                      "thickness|REAL|0||0",
                                      "weight|integer|0||0",
                                      "rvt_function|integer|1|'0'|0",
                                      "allp_unit_id|integer|1|'0'|0",
                                      "allp_trade_id|integer|1|'0'|0",
                                      "allp_layer_id|integer|1|'0'|0"};

// The indexes of the name and key look-ups (none unique, names without
// regard to ASCII case): "index|table|columns and collations".
std::string LookupIndexes(const std::string& db)
{
    return Sqlite(db, "SELECT m.name || '|' || m.tbl_name || '|' || "
                      "(SELECT group_concat(name || ' ' || coll, ',') FROM pragma_index_xinfo(m.name) WHERE key) || "
                      "'|' || (SELECT \"unique\" FROM pragma_index_list(m.tbl_name) WHERE name = m.name) "
                      "FROM sqlite_master m WHERE m.type = 'index' AND m.sql IS NOT NULL ORDER BY m.name;");
}

const std::string kLookupIndexes =
    "attributes_name|attributes|name NOCASE|0\n"
    "b_m_attr_values_material|b_m_attr_values|building_material_id BINARY,attr_id BINARY|0\n"
    "building_material_name|building_material|name NOCASE|0\n"
    "layer_sandwich|layer|sandwich BINARY|0\n"
    "line_layer_sandwich|line_layer|sandwich BINARY|0\n"
    "sandwich_korvel_id|sandwich|korvel_id NOCASE|0\n"
    "sandwich_name|sandwich|name NOCASE|0\n"
    "user_data_name|user_data|name NOCASE|0";

// integrity_check looks at the structure of the file and its indexes and answers with the single
// row ok. It does not look for rows that break a foreign key.
void ExpectIntegrity(const std::string& db) { EXPECT_EQ(Sqlite(db, "PRAGMA integrity_check;"), "ok"); }

TEST(CatalogueStore, NewFileHasTheSchema)
{
    kvtest::TempDir dir;
    const std::string db = dir / "cat.db";
    Results results;
    {
        // The block ends the store's lifetime before the sqlite3 program reads the file, so the
        // checks below see what was left on disk.
        CDBAccess store(W(db), &results);
        EXPECT_TRUE(store.IsOpen());
    }
    EXPECT_TRUE(results.results.empty());
    // SQLite creates sqlite_sequence itself as soon as a table uses AUTOINCREMENT, so it is kept
    // out of the list of the store's own tables.
    EXPECT_EQ(Sqlite(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' "
                         "ORDER BY name;"),
              "attributes\nb_m_attr_values\nbuilding_material\ndialogs\nlayer\nline_layer\nsandwich\nuser_data");
    EXPECT_EQ(Columns(db, "building_material"), Expected(BuildingMaterialColumns()));
    EXPECT_EQ(Columns(db, "attributes"),
              Expected({kId, "name|TEXT|0||0", "type|TEXT|0||0", "archicad_id|TEXT|0||0", "allplan_id|TEXT|0||0"}));
    EXPECT_EQ(Columns(db, "b_m_attr_values"),
              Expected({kId, "building_material_id|integer|0||0", "attr_id|integer|0||0", "value|TEXT|0||0"}));
    EXPECT_EQ(Columns(db, "sandwich"),
              Expected({kId, "korvel_id|TEXT|0||0", "name|text|0||0", "description|text|0||0", "image|TEXT|0||0"}));
    EXPECT_EQ(Columns(db, "layer"), Expected(kLayer));
    EXPECT_EQ(Columns(db, "line_layer"),
              Expected({kId, "sandwich|integer|0||0", "pen|integer|0||0", "color|integer|0||0",
                        "line_type|integer|0||0", "level|integer|0||0"}));
    EXPECT_EQ(Columns(db, "dialogs"), Expected({kId, "dialog|TEXT|1||0", "x|integer|0||0", "y|integer|0||0"}));
    EXPECT_EQ(Columns(db, "user_data"), Expected({kId, "name|TEXT|1||0", "value|TEXT|1||0"}));
    EXPECT_EQ(
        Sqlite(db, "SELECT \"table\" || '|' || \"from\" FROM pragma_foreign_key_list('layer') ORDER BY \"from\";"),
        "building_material|building_material\nsandwich|sandwich");
    EXPECT_EQ(LookupIndexes(db), kLookupIndexes);
    EXPECT_NE(Sqlite(db, "SELECT sql FROM sqlite_master WHERE name = 'user_data';").find("AUTOINCREMENT"),
              std::string::npos);

    // A second opening changes nothing and says nothing.
    const std::string schema = Sqlite(db, ".schema");
    {
        CDBAccess again(W(db), &results);
    }
    EXPECT_TRUE(results.results.empty());
    EXPECT_EQ(Sqlite(db, ".schema"), schema);
    ExpectIntegrity(db);
}

// Both helpers are defined further down but are already used by tests above their definitions.
BuildingMaterialStruct Material(const std::string& name, int index);
CompositeStruct Composite(const std::string& name, std::vector<int> materials, std::vector<float> thickness);

TEST(CatalogueStore, OldLayoutGainsTheLaterColumns)
{
    kvtest::TempDir dir;
    const std::string db = dir / "old.db";
    std::vector<std::string> old = BuildingMaterialColumns();
    std::string create = "CREATE TABLE building_material (id integer NOT NULL PRIMARY KEY AUTOINCREMENT";
    // Starts at 2 to skip id and korvel_id and stops short of the last three columns, which leaves
    // the old table. For "name|TEXT|0||0" the bars are at 4 and 9, so name and the four characters
    // TEXT are cut out and ", name TEXT NULL" is added.
    for (size_t i = 2; i + 3 < old.size(); ++i) {
        const std::string& c = old[i];
        const size_t bar = c.find('|');
        create += ", " + c.substr(0, bar) + " " + c.substr(bar + 1, c.find('|', bar + 1) - bar - 1) + " NULL";
    }
    create += ");";
    // One material, one sandwich and one layer joining them, each with id 1. The rows have to be
    // there before the store opens the file, since the upgrade must keep them and the reads below
    // find them by these ids.
    Sqlite(db, create + "INSERT INTO building_material (name, density) VALUES ('Old brick', 1800);"
                        "CREATE TABLE sandwich (id integer NOT NULL PRIMARY KEY AUTOINCREMENT, name text, "
                        "description text, image TEXT);"
                        "INSERT INTO sandwich (name) VALUES ('Old wall');"
                        "CREATE TABLE layer (id integer NOT NULL PRIMARY KEY AUTOINCREMENT, sandwich integer NULL, "
                        "building_material integer NULL, description TEXT NULL, level integer NULL, type TEXT NULL, "
                        "thickness REAL NULL, weight integer NULL, rvt_function integer NOT NULL DEFAULT '0');"
                        "INSERT INTO layer (sandwich, building_material, level, thickness) VALUES (1, 1, 1, 0.2);");
    Results results;
    {
        CDBAccess store(W(db), &results);
        EXPECT_TRUE(store.IsOpen());
        const BuildingMaterialStructDefinition read = store.GetBuildingMaterial(1);
        EXPECT_EQ(read.name, "Old brick");
        EXPECT_DOUBLE_EQ(read.density, 1800);
        const CompositeStructDefinition wall = store.GetSandwich(1);
        EXPECT_EQ(wall.name, "Old wall");
        // This row has no korvel_id of its own, and the column is NULL after the upgrade. The read
        // gives "1", equal to the row's id, instead of an empty text.
        EXPECT_EQ(wall.korvel_id, "1");
        ASSERT_EQ(wall.layers.size(), 1u);
        EXPECT_EQ(wall.building_materials.at(0).name, "Old brick");
        // The old rows are found by name through the new indexes, case aside.
        BuildingMaterialStruct again = Material("OLD BRICK", 1);
        EXPECT_EQ(store.InsertBuildingMaterial(again, {MaterialStruct()}, L""), 0);
        EXPECT_TRUE(again.alreadyStored);
    }
    EXPECT_TRUE(results.results.empty());
    EXPECT_EQ(LookupIndexes(db), kLookupIndexes);
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM building_material;"), "1");
    // ALTER TABLE adds columns at the end, so an upgraded file has korvel_id behind the old
    // columns and the three cut_fill columns after it, whereas a new file has korvel_id second.
    // Code that reads by position would see two different layouts.
    std::vector<std::string> upgraded{old[0]};
    upgraded.insert(upgraded.end(), old.begin() + 2, old.end() - 3);
    upgraded.push_back(old[1]);
    upgraded.insert(upgraded.end(), old.end() - 3, old.end());
    EXPECT_EQ(Columns(db, "building_material"), Expected(upgraded));
    EXPECT_EQ(Sqlite(db, "SELECT korvel_id IS NULL, cut_fill_type_allplan IS NULL, cut_fill_style_allplan IS NULL "
                         "FROM building_material;"),
              "1|1|1");
    EXPECT_EQ(Sqlite(db, "SELECT name FROM pragma_table_info('sandwich') ORDER BY cid;"),
              "id\nname\ndescription\nimage\nkorvel_id");
    EXPECT_EQ(Columns(db, "layer"), Expected(kLayer));
    // These columns are NOT NULL, which SQLite accepts for an added column when it has a default
    // that is not NULL. The row that was there before therefore reads 0 in all three.
    EXPECT_EQ(Sqlite(db, "SELECT allp_unit_id, allp_trade_id, allp_layer_id FROM layer;"), "0|0|0");
    ExpectIntegrity(db);
}

TEST(CatalogueStore, BadFilesFailCleanly)
{
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "random.db", std::string(4096, '\x5a') + "random bytes, not a database");
    // The first path is a directory, which cannot be opened as a database. The second is a regular
    // file, but its first bytes are not an SQLite header.
    for (const std::string& path : {dir.path(), dir / "random.db"}) {
        SCOPED_TRACE(path);
        Results results;
        CDBAccess store(W(path), &results);
        EXPECT_FALSE(store.IsOpen());
        ASSERT_EQ(results.results.size(), 1u);
        EXPECT_EQ(results.results[0].first, 1);
        // Cleared so that the count further down covers the messages of the operations and not the
        // one from opening.
        results.results.clear();

        BuildingMaterialStruct b;
        EXPECT_NE(store.InsertBuildingMaterial(b, {MaterialStruct()}, L""), 0);
        EXPECT_EQ(store.GetBuildingMaterial(1).name, "");
        EXPECT_TRUE(store.GetBuildingMaterialIds().empty());
        EXPECT_EQ(store.GetSandwich(1).id, -1);
        std::string stored;
        EXPECT_NE(store.InsertSandwich(CompositeStruct(), {}, stored), 0);
        KorvelUserData ud;
        // The result 0 does not mean that a document was read: it comes back from a store that did
        // not open, and later from one that has no document of that name.
        EXPECT_EQ(store.GetKVUserData(ud, "x"), 0);
        int x = 3, y = 4;
        // A failed load reports 1 and must leave the caller's numbers alone, so a dialog keeps the
        // position it passed in.
        EXPECT_EQ(store.LoadSandwichDialogPosition(x, y), 1);
        EXPECT_EQ(x, 3);
        EXPECT_NE(store.StoreSandwichDialogPosition(1, 2), 0);
        EXPECT_GE(results.results.size(), 7u);
        for (const auto& r : results.results)
            EXPECT_EQ(r.first, 1) << r.second;
    }
    // The file still starts with its own bytes, so the failed opening has not turned it into a
    // fresh database.
    EXPECT_EQ(kvtest::ReadFile(dir / "random.db").substr(0, 4), std::string(4, '\x5a'));

    CDBAccess silent(W(dir.path()), nullptr);
    // A store without a results object still has to answer. The record returned for a material
    // that cannot be read has index 1, as it also does for an unknown id in an open store, so the
    // index does not tell whether anything was found.
    EXPECT_EQ(silent.GetBuildingMaterial(5).index, 1);
}

// A second sqlite3 holds an exclusive lock while the store writes.
TEST(CatalogueStore, LockedFileReportsBusy)
{
    kvtest::TempDir dir;
    const std::string db = dir / "cat.db";
    Results results;
    CDBAccess store(W(db), &results);
    ASSERT_TRUE(store.IsOpen());

    const std::string hold = dir / "hold";
    const std::string ready = dir / "ready";
    // This file must exist before the other process reaches its loop, which runs as long as the
    // file is there. Without it the lock would be released at once and the insert below might
    // succeed.
    kvtest::WriteFile(hold, "");
    // The other process takes the exclusive lock, writes a row, and then creates the ready file,
    // so by the time that file appears the lock is held. The COMMIT is reached once the hold file
    // is gone.
    const std::string script = "BEGIN EXCLUSIVE;\nINSERT INTO dialogs (dialog, x, y) VALUES ('other', 1, 1);\n"
                               ".shell touch '" +
                               ready + "'; while [ -e '" + hold +
                               "' ]; do sleep 0.02; done\n"
                               "COMMIT;\n";
    kvtest::WriteFile(dir / "lock.sql", script);
    // The run lasts as long as the lock is held, so it needs a thread of its own while this one
    // tries to write.
    std::thread locker([&] { kvtest::Run({"sh", "-c", "sqlite3 '" + db + "' < '" + (dir / "lock.sql") + "'"}); });
    ASSERT_TRUE(kvtest::AwaitFile(ready));

    MaterialStruct surface;
    BuildingMaterialStruct b;
    b.name = "Locked";
    EXPECT_EQ(store.InsertBuildingMaterial(b, {surface}, L""), SQLITE_BUSY);
    EXPECT_EQ(store.StoreSandwichDialogPosition(1, 2), SQLITE_BUSY);
    ASSERT_FALSE(results.results.empty());
    // The message is SQLite's own text for SQLITE_BUSY, passed on with severity 1.
    EXPECT_EQ(results.results[0], std::make_pair(1, std::string("database is locked")));

    // Removing the file lets the other process commit, and the join waits until it has ended.
    // Without the join the next insert could still meet the lock.
    std::remove(hold.c_str());
    locker.join();
    EXPECT_EQ(store.InsertBuildingMaterial(b, {surface}, L""), 0);
    // The single dialogs row is the one written by the other process; the position that was
    // refused while the file was locked has left nothing.
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM building_material; SELECT count(*) FROM dialogs;"), "1\n1");
    ExpectIntegrity(db);
}

BuildingMaterialStruct Material(const std::string& name, int index)
{
    BuildingMaterialStruct b;
    b.name = name;
    b.index = index;
    return b;
}

// The store keeps its statements between calls: none may keep the file
// read-locked (a look-up stops at its first row), and another program's
// change of the schema is followed.
TEST(CatalogueStore, KeptStatementsHoldNoLockAndFollowSchemaChanges)
{
    kvtest::TempDir dir;
    const std::string db = dir / "cat.db";
    Results results;
    CDBAccess store(W(db), &results);
    ASSERT_TRUE(store.IsOpen());
    MaterialStruct surface;
    for (const char* name : {"Brick", "Concrete", "Timber"})
        ASSERT_EQ(store.InsertBuildingMaterial(Material(name, 1), {surface}, L""), 0);
    std::string stored;
    ASSERT_EQ(store.InsertSandwich(Composite("Wall", {1}, {0.2f}), {Material("Brick", 1)}, stored), 0);
    EXPECT_EQ(store.GetBuildingMaterialStructDefs().size(), 3u);
    EXPECT_EQ(store.GetSandwich(1).name, "Wall");

    // An exclusive lock of another program is granted at once.
    EXPECT_EQ(Sqlite(db, ".timeout 0\nBEGIN EXCLUSIVE; INSERT INTO dialogs (dialog, x, y) VALUES ('o', 1, 1); "
                         "COMMIT; SELECT count(*) FROM dialogs;"),
              "1");
    // Indexes dropped and a column added by another program.
    Sqlite(db, "DROP INDEX building_material_name; DROP INDEX sandwich_name; "
               "ALTER TABLE building_material ADD COLUMN extra TEXT;");
    // The name index is gone by now, yet TIMBER must still match Timber. Matching without regard
    // to case therefore has to come from the query, with the index there for speed.
    BuildingMaterialStruct again = Material("TIMBER", 1);
    EXPECT_EQ(store.InsertBuildingMaterial(again, {surface}, L""), 0);
    EXPECT_TRUE(again.alreadyStored);
    EXPECT_EQ(store.InsertBuildingMaterial(Material("Stone", 1), {surface}, L""), 0);
    EXPECT_EQ(store.InsertSandwich(Composite("WALL", {1}, {0.2f}), {Material("Brick", 1)}, stored), 1);
    // Brick, Concrete and Timber took the ids 1 to 3 and TIMBER added no row, so Stone is number
    // 4.
    EXPECT_EQ(store.GetBuildingMaterial(4).name, "Stone");
    EXPECT_TRUE(results.results.empty());
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM building_material; SELECT count(*) FROM sandwich;"), "4\n1");
    ExpectIntegrity(db);
}

TEST(CatalogueStore, BuildingMaterialsStoredAndReadBack)
{
    kvtest::TempDir dir;
    const std::string db = dir / "cat.db";
    Results results;
    CDBAccess store(W(db), &results);
    EXPECT_TRUE(store.GetFreeAttributes().empty());
    EXPECT_EQ(store.GetBuildingMaterial(9).index, 1);

    MaterialStruct surface;
    surface.index = 3;
    surface.textureLocation = "brick.jpg";
    surface.textureXSize = 1.23456789;
    // A half is chosen because 0.5 * 255 is 127.5, which shows how the store rounds: it is cut to
    // 127. The packed number is 255 * 65536 + 127 * 256 + 0 = 16744192, and reading it back gives
    // 127 / 255 and not 0.5.
    surface.rendering.surfaceColor = {1.0, 0.5, 0.0};
    surface.rendering.shine = 5000;
    BuildingMaterialStruct b = Material("Quote \"double\" and 'single'", 1);
    b.cutMaterial = 3;
    b.cutFillPenColor = {1.0, 0.5, 0.0};
    b.density = 1800.123456;
    b.manufacturer = "O'Brien";
    FreeAttributeValue fire;
    fire.name = L"FireClass";
    fire.type = 2;
    fire.archicadId = "-1";
    fire.allplanId = "-1";
    fire.value = L"A1 \"it's\"";
    b.freeAttributes.push_back(fire);

    // An empty list of surface materials is refused with -1. The next call still finds the
    // material not stored, so the refused one has left no row.
    EXPECT_EQ(store.InsertBuildingMaterial(b, {}, L""), -1); // no surface material
    EXPECT_EQ(store.InsertBuildingMaterial(b, {surface}, L"/tex/surf\u00e9.png"), 0);
    EXPECT_FALSE(b.alreadyStored);
    // The two tables are joined without a condition, which gives one line because each holds one
    // row. The reals are cut to six digits, 1800.123456 to 1800.12, and a material without an
    // identifier gets NULL in korvel_id.
    EXPECT_EQ(Sqlite(db, "SELECT cutfillpen_rgb, img_surfacecolor, density, xsize, korvel_id IS NULL, value "
                         "FROM building_material, b_m_attr_values;"),
              "16744192|16744192|1800.12|1.23457|1|A1 \"it's\"");

    const BuildingMaterialStructDefinition read = store.GetBuildingMaterial(1);
    EXPECT_EQ(read.name, b.name);
    EXPECT_EQ(read.manufacturer, "O'Brien");
    EXPECT_DOUBLE_EQ(read.cutFillPenColor.green, 127 / 255.0);
    EXPECT_DOUBLE_EQ(read.surface.rendering.surfaceColor.red, 1.0);
    EXPECT_EQ(read.surface.rendering.shine, 5000);
    EXPECT_EQ(read.surface.textureLocation, "brick.jpg");
    EXPECT_EQ(read.surface_file, L"/tex/surf\u00e9.png");
    ASSERT_EQ(read.freeAttributes.size(), 1u);
    EXPECT_EQ(read.freeAttributes[0].value, fire.value);
    ASSERT_EQ(store.GetFreeAttributes().size(), 1u);
    EXPECT_EQ(store.GetFreeAttributes()[0].type, 2);

    // A second import adds only what the material lacks.
    FreeAttributeValue colour = fire;
    colour.name = L"Colour";
    colour.value = L"red";
    b.freeAttributes.push_back(colour);
    // The material now carries FireClass and Colour, and the first is already in the file. The row
    // is found by its name, so the count of materials stays 1 and the values go from 1 to 2.
    EXPECT_EQ(store.InsertBuildingMaterial(b, {surface}, L""), 0);
    EXPECT_TRUE(b.alreadyStored);
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM building_material; SELECT count(*) FROM b_m_attr_values;"), "1\n2");

    // Updating rewrites the row and the values.
    BuildingMaterialStructDefinition changed = store.GetBuildingMaterial(1);
    changed.korvel_id = "dz-1";
    changed.freeAttributes[1].value = L"blue";
    EXPECT_EQ(store.UpdateBuildingMaterial(changed, false), 0);
    EXPECT_EQ(Sqlite(db, "SELECT korvel_id FROM building_material; SELECT value FROM b_m_attr_values ORDER BY id;"),
              "dz-1\nA1 \"it's\"\nblue");
    // With the record marked as already stored and the second argument true, the call answers 1.
    // This is no database error, since the results are still empty at the end of the test.
    changed.alreadyStored = true;
    EXPECT_EQ(store.UpdateBuildingMaterial(changed, true), 1);

    // Ids keep 32 bits.
    Sqlite(db, "UPDATE sqlite_sequence SET seq = 32767 WHERE name = 'building_material';");
    BuildingMaterialStruct big = Material("Big", 2);
    big.cutMaterial = 3;
    EXPECT_EQ(store.InsertBuildingMaterial(big, {surface}, L""), 0);
    // The index of a material read back is its row id; the 2 given to Material above was its
    // number in the catalogue.
    EXPECT_EQ(store.GetBuildingMaterial(32768).index, 32768);
    // The list is not in ascending order of id: Big, which is newer and earlier in the alphabet,
    // comes first.
    EXPECT_EQ(store.GetBuildingMaterialIds(), (std::vector<int>{32768, 1}));
    EXPECT_EQ(store.GetBuildingMaterialStructDefs().size(), 2u);
    EXPECT_TRUE(results.results.empty());
    ExpectIntegrity(db);
}

// A failing statement in the middle leaves nothing of the operation.
TEST(CatalogueStore, FailedOperationWritesNothing)
{
    kvtest::TempDir dir;
    const std::string db = dir / "cat.db";
    Results results;
    CDBAccess store(W(db), &results);
    // The values table refers to the ids of both the material and the attribute, so its insert
    // comes after theirs. RAISE(ABORT) undoes the failing statement alone and leaves the
    // transaction open, hence the store must roll back the earlier inserts itself for both counts
    // to be 0.
    Sqlite(db, "CREATE TRIGGER refuse BEFORE INSERT ON b_m_attr_values BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    BuildingMaterialStruct b = Material("Brick", 1);
    FreeAttributeValue v;
    v.name = L"A";
    v.value = L"1";
    b.freeAttributes.push_back(v);
    EXPECT_EQ(store.InsertBuildingMaterial(b, {MaterialStruct()}, L""), SQLITE_CONSTRAINT);
    ASSERT_EQ(results.results.size(), 1u);
    EXPECT_EQ(results.results[0], std::make_pair(1, std::string("refused")));
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM building_material; SELECT count(*) FROM attributes;"), "0\n0");
    ExpectIntegrity(db);
}

// Values belong to the newest material of their name, also when something
// else (here a trigger) made one after the material being imported.
TEST(CatalogueStore, ValuesGoToTheNewestMaterialOfTheirName)
{
    kvtest::TempDir dir;
    const std::string db = dir / "cat.db";
    Results results;
    CDBAccess store(W(db), &results);
    // Brick is stored as row 1 and the trigger adds the twin as row 2. When a trigger ends,
    // SQLite's last insert rowid returns to the outer row, 1, so the expected 2 is not the id it
    // would report. The WHEN clause keeps the twin from making a twin of its own, and IS NOT also
    // holds for a NULL description.
    Sqlite(db, "CREATE TRIGGER twin AFTER INSERT ON building_material WHEN NEW.description IS NOT 'twin' "
               "BEGIN INSERT INTO building_material (name, description) VALUES (NEW.name, 'twin'); END;");
    FreeAttributeValue fire;
    fire.name = L"FireClass";
    fire.value = L"A1";
    BuildingMaterialStruct brick = Material("Brick", 1);
    brick.freeAttributes.push_back(fire);
    EXPECT_EQ(store.InsertBuildingMaterial(brick, {MaterialStruct()}, L""), 0);
    EXPECT_EQ(Sqlite(db, "SELECT b.id || ' ' || b.description FROM b_m_attr_values v "
                         "JOIN building_material b ON b.id = v.building_material_id;"),
              "2 twin");

    Sqlite(db, "DROP TRIGGER twin;");
    BuildingMaterialStruct stone = Material("Stone", 2);
    stone.freeAttributes.push_back(fire);
    // The copy just added is renamed before the second one goes in, which gives Stone the
    // attributes Colour and FireClass in this order. FireClass exists since Brick was stored,
    // while Colour is new.
    stone.freeAttributes.back().name = L"Colour";
    stone.freeAttributes.push_back(fire);
    EXPECT_EQ(store.InsertBuildingMaterial(stone, {MaterialStruct()}, L""), 0);
    // The condition leaves out the value of Brick, which belongs to row 2. Stone is row 3, and
    // ordering by the value's id shows that values are written in the order of the list.
    EXPECT_EQ(Sqlite(db, "SELECT v.building_material_id || ' ' || a.name FROM b_m_attr_values v "
                         "JOIN attributes a ON a.id = v.attr_id WHERE v.building_material_id <> 2 ORDER BY v.id;"),
              "3 Colour\n3 FireClass");
    EXPECT_TRUE(results.results.empty());
    ExpectIntegrity(db);
}

// Six significant digits, as printf's %g writes them.
TEST(CatalogueStore, RealsKeepSixSignificantDigits)
{
    const std::pair<double, double> cases[] = {
        {840, 840},
        {999999, 999999},
        {-42, -42},
        {1234567, 1234570},
        {1e15, 1e15},
        {0.35, 0.35},
        {1800.123456, 1800.12},
        {123456.7, 123457},
        {-2.5e-7, -2.5e-7},
        {0.1f, 0.1},
        {1.0000004, 1},
        {0, 0},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        // The comparison is exact, so the result must be the very double that the short decimal
        // literal gives: 1234567 becomes 1234570, and 0.1f, slightly above a tenth, becomes 0.1.
        EXPECT_EQ(CDBAccess::RoundReal(in), out);
    }
    // -0.0 equals 0, so a plain comparison would miss a lost sign. NaN is unequal even to itself,
    // hence the separate test for it.
    EXPECT_TRUE(std::signbit(CDBAccess::RoundReal(-0.0)));
    EXPECT_TRUE(std::isinf(CDBAccess::RoundReal(HUGE_VAL)));
    EXPECT_TRUE(std::isnan(CDBAccess::RoundReal(std::nan(""))));
}

// The numbers stand for materials, composites, layers, line layers, user data and attribute
// values, in this order. Every "6 4 8 4 4 10" below is read that way.
std::string Counts(const std::string& db)
{
    return Sqlite(db, "SELECT (SELECT count(*) FROM building_material) || ' ' || (SELECT count(*) FROM sandwich) || "
                      "' ' || (SELECT count(*) FROM layer) || ' ' || (SELECT count(*) FROM line_layer) || ' ' || "
                      "(SELECT count(*) FROM user_data) || ' ' || (SELECT count(*) FROM b_m_attr_values);");
}

struct Imported
{
    std::vector<int> results;
    std::vector<std::string> names;
};

// The materials go in first because the layers of a composite refer to materials already in the
// store. For a composite the result is 0 when it was written and 1 when it was already there, and
// the name is the one the store reports back, which can differ from the name in the catalogue.
Imported Import(CDBAccess& store, const CMaterialXMLParser& parser)
{
    Imported out;
    for (const BuildingMaterialStruct& b : parser.GetBuildingMaterials())
        EXPECT_EQ(store.InsertBuildingMaterial(b, parser.GetMaterials(), L""), 0);
    for (const CompositeStruct& c : parser.GetComposites()) {
        std::string name;
        out.results.push_back(store.InsertSandwich(c, parser.GetBuildingMaterials(), name));
        out.names.push_back(name);
    }
    return out;
}

TEST(CatalogueStore, GeneratedCatalogueImportsOnce)
{
    kvtest::TempDir dir;
    cattest::Generate(dir.path(), "cat", 6, 4);
    CMaterialXMLParser parser;
    CKVDummyProgressListener progress;
    ASSERT_NE(parser.Parse(W(dir / "cat.xml"), progress), nullptr);
    const std::string db = dir / "cat.db";
    Results results;
    CDBAccess store(W(db), &results);

    const Imported first = Import(store, parser);
    EXPECT_EQ(first.results, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(first.names, (std::vector<std::string>{"Wall 0", "Wall 1", "Wall 2", "Wall 3"}));
    // 6 materials, 4 composites of 2 layers and 1 line, one document each, 2 values per material but 1 for
    // the material without catalogue identifier.
    EXPECT_EQ(Counts(db), "6 4 8 4 4 10");
    // The stored identifier is the one from the catalogue, an underscore and the name in the
    // store: cw-0 and Wall 0 give "cw-0_Wall 0". The look-up by identifier further down needs this
    // combined form.
    EXPECT_EQ(Sqlite(db, "SELECT korvel_id FROM sandwich ORDER BY id LIMIT 1;"), "cw-0_Wall 0");
    EXPECT_EQ(Sqlite(db, "SELECT name FROM building_material WHERE id = 3;"), "Under_score 50%");
    // Levels count from 1. The type column holds the usage of the composite, 3 for both flags, and
    // the thicknesses are the 0.1 * (k + 1) of the generator.
    EXPECT_EQ(Sqlite(db, "SELECT level, type, thickness, allp_layer_id FROM layer WHERE sandwich = 1 ORDER BY level;"),
              "1|3|0.1|12\n2|3|0.2|12");
    ExpectIntegrity(db);

    const Imported second = Import(store, parser);
    EXPECT_EQ(second.results, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(second.names, first.names);
    EXPECT_EQ(Counts(db), "6 4 8 4 4 10");
    // The mark is set on the parser's own records while Import runs, although the loops see them
    // as const. Whoever reuses a parser for another store finds the marks of the earlier import.
    for (const BuildingMaterialStruct& b : parser.GetBuildingMaterials())
        EXPECT_TRUE(b.alreadyStored);

    // The stored composite reads back with its layers, materials and user data.
    const CompositeStructDefinition wall = store.GetSandwich(1);
    EXPECT_EQ(wall.name, "Wall 0");
    EXPECT_EQ(wall.korvel_id, "cw-0_Wall 0");
    ASSERT_EQ(wall.layers.size(), 2u);
    EXPECT_FLOAT_EQ(wall.layers[1].thickness, 0.2f);
    // The layer table has no column for this pen, so a layer read back has -1 here whatever the
    // catalogue said.
    EXPECT_EQ(wall.layers[0].endFacePen, -1);
    EXPECT_EQ(wall.building_materials.at(0).name, "Material 0");
    ASSERT_EQ(wall.lineLayers.size(), 1u);
    EXPECT_EQ(wall.lineLayers[0].pen, 3);
    EXPECT_EQ(wall.lineLayers[0].lineType, 2);
    // The property sets come back under a Psets element, while the catalogue has them under
    // Properties.
    EXPECT_EQ(wall.propertySets, "<Psets><Pset Guid=\"cps\" /></Psets>");
    EXPECT_TRUE(wall.ifcText.empty());
    EXPECT_EQ(wall.thermalProperties.attributes.at("U"), L"0.25");
    ASSERT_EQ(wall.etics.anchors.size(), 1u);
    EXPECT_EQ(wall.etics.usageCategory, L"B");
    EXPECT_EQ(store.GetSandwichByDozazeVU(L"cw-1_Wall 1").name, "Wall 1");
    // An underscore in place of the space finds nothing, so the identifier is compared as it
    // stands. In a LIKE pattern the underscore of the line above would match any character.
    EXPECT_EQ(store.GetSandwichByDozazeVU(L"cw-1_Wall_1").id, -1);
    EXPECT_EQ(store.GetSandwiches().size(), 4u);
    // Layers take the material (j + k) % 6 + 1, which is 3 for j = 1, k = 1 and for j = 2, k = 0.
    EXPECT_EQ(store.GetSandwichesByBuildingMaterialID(3).size(), 2u); // Wall 1 and Wall 2 use it
    EXPECT_EQ(store.GetSandwichesByBuildingMaterialID(99).size(), 0u);
    EXPECT_EQ(store.GetSandwich(99).id, -1);
    EXPECT_TRUE(results.results.empty());
    ExpectIntegrity(db);
}

TEST(CatalogueStore, AnImportInOneTransactionIsSeenWhenItEndsAndKeepsWhatEachOperationWrote)
{
    kvtest::TempDir dir;
    cattest::Generate(dir.path(), "cat", 6, 4);
    CMaterialXMLParser parser;
    CKVDummyProgressListener progress;
    ASSERT_NE(parser.Parse(W(dir / "cat.xml"), progress), nullptr);
    const std::string db = dir / "cat.db";
    Results results;
    CDBAccess store(W(db), &results);
    // The WHEN clause limits the refusal to one value, so the catalogue itself imports normally
    // and the failure hits the one material made for it.
    Sqlite(db, "CREATE TRIGGER refuse BEFORE INSERT ON b_m_attr_values "
               "WHEN NEW.value = 'refused' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    {
        CDBAccess::ImportTransaction transaction(store);
        const Imported first = Import(store, parser);
        // The look-ups of the import run on the connection that holds the transaction, so they see
        // rows which are not committed yet.
        EXPECT_EQ(first.results, (std::vector<int>{0, 0, 0, 0}));
        // Another connection sees nothing of the import yet.
        EXPECT_EQ(Counts(db), "0 0 0 0 0 0");
        // An operation that fails inside the import leaves nothing of itself.
        BuildingMaterialStruct b = Material("Refused", 40);
        FreeAttributeValue v;
        v.name = L"A";
        v.value = L"refused";
        b.freeAttributes.push_back(v);
        // Only the refused material may be undone here, not the import around it. SQLite does not
        // nest BEGIN, so an operation inside the transaction needs a boundary of its own, and
        // Commit must still succeed afterwards with the first import complete.
        EXPECT_EQ(store.InsertBuildingMaterial(b, {MaterialStruct()}, L""), SQLITE_CONSTRAINT);
        EXPECT_EQ(transaction.Commit(), SQLITE_OK);
    }
    EXPECT_EQ(Counts(db), "6 4 8 4 4 10");
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM building_material WHERE name = 'Refused';"), "0");
    ExpectIntegrity(db);
}

// Each composite gets the identifier "k" and the usage 1, so composites from here differ in name
// and layers. The thickness list must be at least as long as the materials list, since it is read
// by the same index without a check.
CompositeStruct Composite(const std::string& name, std::vector<int> materials, std::vector<float> thickness)
{
    CompositeStruct c;
    c.name = name;
    c.korvel_id = "k";
    c.usage = 1;
    for (size_t i = 0; i < materials.size(); ++i) {
        LayerStruct l;
        l.buildingMaterialIndex = materials[i];
        l.thickness = thickness[i];
        c.layers.push_back(l);
    }
    return c;
}

TEST(CatalogueStore, CompositeNamesAndBuildUps)
{
    kvtest::TempDir dir;
    const std::string db = dir / "cat.db";
    Results results;
    CDBAccess store(W(db), &results);
    const std::vector<BuildingMaterialStruct> materials{Material("Brick", 1), Material("Wool", 2),
                                                        Material("Wall_%", 3)};
    for (const BuildingMaterialStruct& b : materials)
        ASSERT_EQ(store.InsertBuildingMaterial(b, {MaterialStruct()}, L""), 0);
    // Names match as names: "_" and "%" stand for themselves, case aside.
    EXPECT_TRUE(store.InsertBuildingMaterial(Material("WALL_%", 9), {MaterialStruct()}, L"") == 0);
    // As a LIKE pattern "Wall_%" would match "WallX%", and the material would be taken for one
    // already stored. A fourth row shows that it is not.
    BuildingMaterialStruct other = Material("WallX%", 4);
    EXPECT_EQ(store.InsertBuildingMaterial(other, {MaterialStruct()}, L""), 0);
    EXPECT_FALSE(other.alreadyStored);
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM building_material;"), "4");

    struct Step
    {
        CompositeStruct composite;
        int result;
        const char* storedName;
    };
    // The steps build on one another and must run in this order. Row 5 finds the composite that
    // row 3 stored as "Wall A_1", although it asks for "Wall A". Row 2 matches apart from case and
    // gets back its own spelling, "wall a", while the row in the file keeps "Wall A".
    const Step steps[] = {
        {Composite("Wall A", {1, 2}, {0.1f, 0.2f}), 0, "Wall A"},
        {Composite("wall a", {1, 2}, {0.1f, 0.2f}), 1, "wall a"},   // same name, same build-up
        {Composite("Wall A", {1, 2}, {0.1f, 0.3f}), 0, "Wall A_1"}, // another build-up
        {Composite("Wall A", {1}, {0.1f}), 0, "Wall A_2"},          // a part of the first is not it
        {Composite("Wall A", {1, 2}, {0.1f, 0.3f}), 1, "Wall A_1"},
        {Composite("Wall_A", {2}, {0.5f}), 0, "Wall_A"},        // "_" is no wildcard
        {Composite("Wall%", {1, 7}, {0.1f, 0.1f}), 0, "Wall%"}, // material 7 is not in the list
        {Composite("Wall%", {1, 7}, {0.1f, 0.1f}), 1, "Wall%"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.composite.name);
        std::string stored;
        EXPECT_EQ(store.InsertSandwich(s.composite, materials, stored), s.result);
        EXPECT_EQ(stored, s.storedName);
        ExpectIntegrity(db);
    }
    EXPECT_EQ(Sqlite(db, "SELECT name || '=' || korvel_id FROM sandwich ORDER BY id;"),
              "Wall A=k_Wall A\nWall A_1=k_Wall A_1\nWall A_2=k_Wall A_2\nWall_A=k_Wall_A\nWall%=k_Wall%");
    // Sandwich 5 is "Wall%", made of materials 1 and 7. The layer with the unknown material is
    // left out and a single one at level 1 remains; the last step still recognises the composite,
    // so the comparison leaves that layer out too.
    EXPECT_EQ(Sqlite(db, "SELECT level FROM layer WHERE sandwich = 5;"), "1");

    // A second composite with the same catalogue identifier is told about.
    std::string stored;
    EXPECT_EQ(store.InsertSandwich(Composite("Wall", {1}, {0.1f}), materials, stored), 0);
    EXPECT_TRUE(results.results.empty());
    CompositeStruct again = Composite("Wall", {1}, {0.1f});
    again.korvel_id = "k";
    // Renaming the row behind the store's back hides it from the search by name, while its
    // identifier stays "k_Wall". The next insert stores a new "Wall" with the same identifier,
    // which succeeds with 0 and adds a message.
    Sqlite(db, "UPDATE sandwich SET name = 'Renamed' WHERE name = 'Wall';");
    EXPECT_EQ(store.InsertSandwich(again, materials, stored), 0);
    ASSERT_EQ(results.results.size(), 1u);
    EXPECT_EQ(results.results[0], std::make_pair(1, std::string("DOZAZEVU already exists")));
    ExpectIntegrity(db);
}

TEST(CatalogueStore, UpdateThenReimportAndRemove)
{
    kvtest::TempDir dir;
    const std::string db = dir / "cat.db";
    Results results;
    CDBAccess store(W(db), &results);
    const std::vector<BuildingMaterialStruct> materials{Material("Brick", 1), Material("Wool", 2)};
    for (const BuildingMaterialStruct& b : materials)
        ASSERT_EQ(store.InsertBuildingMaterial(b, {MaterialStruct()}, L""), 0);
    CompositeStruct wall = Composite("Wall", {1, 2}, {0.1f, 0.2f});
    LineLayerStruct line;
    line.pen = 4;
    line.color = {1.0, 0.5, 0.0};
    wall.lineLayers.push_back(line);
    std::string stored;
    ASSERT_EQ(store.InsertSandwich(wall, materials, stored), 0);
    // The same packing as for material colours: 255, 127 and 0 give 16744192.
    EXPECT_EQ(Sqlite(db, "SELECT color FROM line_layer;"), "16744192");

    // Rename and keep both layers: a re-import still finds it.
    CompositeStructDefinition before = store.GetSandwich(1);
    CompositeStructDefinition renamed = before;
    renamed.name = "Wall";
    renamed.usage = wall.usage; // the store keeps the usage only in the layers
    EXPECT_EQ(store.UpdateSandwich(before, renamed), 0);
    // Both layers keep their ids, so an update changes existing rows in place instead of deleting
    // and writing them again.
    EXPECT_EQ(Sqlite(db, "SELECT id || ':' || level FROM layer ORDER BY id;"), "1:1\n2:2");
    EXPECT_EQ(store.InsertSandwich(wall, materials, stored), 1);
    EXPECT_EQ(stored, "Wall");

    // Drop the second layer and add a new one.
    CompositeStructDefinition relayered = store.GetSandwich(1);
    relayered.layers.pop_back();
    // This layer has not been read from the store and so belongs to no row yet. The update removes
    // row 2, which is no longer in the list, and writes the new layer as row 3 at level 2,
    // following its place in the list.
    LayerStruct added;
    added.buildingMaterialIndex = 2;
    added.thickness = 0.4f;
    relayered.layers.push_back(added);
    relayered.usage = wall.usage;
    EXPECT_EQ(store.UpdateSandwich(before, relayered), 0);
    EXPECT_EQ(Sqlite(db, "SELECT id || ':' || level || ':' || thickness FROM layer ORDER BY id;"), "1:1:0.1\n3:2:0.4");
    // The stored wall now has 0.4 in its second layer where the catalogue wall has 0.2. The
    // build-ups differ, so the import writes a second composite under the next free name.
    EXPECT_EQ(store.InsertSandwich(wall, materials, stored), 0);
    EXPECT_EQ(stored, "Wall_1");

    // The layers, the line layers and the user data document named after the id go together with
    // the composite. The one sandwich and two layers left belong to "Wall_1".
    EXPECT_EQ(store.RemoveSandwich(1), 0);
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM layer WHERE sandwich = 1; SELECT count(*) FROM line_layer WHERE "
                         "sandwich = 1; SELECT count(*) FROM user_data WHERE name = 'Sandwich_1_UserData';"),
              "0\n0\n0");
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM sandwich; SELECT count(*) FROM layer;"), "1\n2");
    // Removing an id that does not exist counts as success and adds no message.
    EXPECT_EQ(store.RemoveSandwich(77), 0);
    EXPECT_TRUE(results.results.empty());
    ExpectIntegrity(db);
}

// A document whose text cannot be made is reported and not stored.
struct UnprintableUserData : KorvelUserData
{
    using KorvelUserData::Serialize;
    // Overriding one overload hides the others of that name, so the using declaration above brings
    // them back. A size is set along with the error, which means the store must go by the return
    // value and not by the size.
    int Serialize(char*, int& size) const override
    {
        size = 4;
        return -7;
    }
};

TEST(CatalogueStore, UnserializableUserDataIsNotStored)
{
    kvtest::TempDir dir;
    const std::string db = dir / "cat.db";
    Results results;
    CDBAccess store(W(db), &results);
    UnprintableUserData doc;
    EXPECT_EQ(store.SetKVUserData(doc, "doc"), -7);
    ASSERT_EQ(results.results.size(), 1u);
    // The severity is 2 here, while the database errors in these tests carry 1. The code -7 goes
    // back to the caller unchanged.
    EXPECT_EQ(results.results[0], std::make_pair(2, std::string("Could not serialize user data")));
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM user_data;"), "0");
}

TEST(CatalogueStore, UserDataAndDialogPosition)
{
    kvtest::TempDir dir;
    const std::string db = dir / "cat.db";
    Results results;
    CDBAccess store(W(db), &results);

    KorvelUserData filled;
    filled.GetProperties().SetUniquePropertyValue("keep", "me");
    // The text is taken before the look-up so that the whole document can be compared afterwards:
    // a name that is not stored gives 0 and must not clear what the document already holds.
    const std::string before = [&] {
        std::string t;
        filled.Serialize(t);
        return t;
    }();
    EXPECT_EQ(store.GetKVUserData(filled, "missing"), 0);
    std::string after;
    filled.Serialize(after);
    EXPECT_EQ(after, before);

    KorvelUserData doc;
    doc.GetProperties().SetUniquePropertyValue("quote", "it's \"so\"");
    EXPECT_EQ(store.SetKVUserData(doc, "Doc_1"), 0);
    EXPECT_EQ(store.SetKVUserData(doc, "Doc_1"), 0);
    // Names match apart from case, so the three stores share one row, which ends up with the last
    // spelling, DOC_1. "Doc%1" gets a row of its own; as a pattern it would have matched this one.
    EXPECT_EQ(store.SetKVUserData(doc, "DOC_1"), 0);
    EXPECT_EQ(store.SetKVUserData(doc, "Doc%1"), 0); // not a pattern
    EXPECT_EQ(Sqlite(db, "SELECT name FROM user_data ORDER BY id;"), "DOC_1\nDoc%1");
    KorvelUserData read;
    EXPECT_EQ(store.GetKVUserData(read, "doc_1"), 0);
    EXPECT_EQ(read.GetProperties().GetUniquePropertyValue("quote", std::string()), "it's \"so\"");
    EXPECT_EQ(store.GetKVUserData(read, "DocX1"), 0); // "_" stands for itself

    // Stored bytes that are no UTF-8 are parsed as they are, not emptied.
    KorvelUserData latinSource;
    latinSource.GetProperties().SetUniquePropertyValue("n", "X");
    std::string latinText;
    latinSource.Serialize(latinText);
    // In UTF-8 the byte E9 announces a sequence of three bytes. Here the "<" and "/" of the end
    // tag follow it at once, and the parse is expected to fail; in the text below x and y fill the
    // sequence and the tag stays whole. This copy must be made first, because ">X<" is gone from
    // latinText after the next line.
    const std::string cutText = std::string(latinText).replace(latinText.find(">X<") + 1, 1, "\xE9");
    latinText.replace(latinText.find(">X<") + 1, 1, "\xE9xy");
    // The hex literal carries the bytes through the SQL text unharmed, and the cast to TEXT
    // changes the type without converting them.
    Sqlite(db, "INSERT INTO user_data (name, value) VALUES ('latin', CAST(X'" + CUtils::StringToHex(latinText) +
                   "' AS TEXT));"
                   "INSERT INTO user_data (name, value) VALUES ('cut', CAST(X'" +
                   CUtils::StringToHex(cutText) +
                   "' AS TEXT));"
                   "INSERT INTO user_data (name, value) VALUES ('broken', '<KorvelUserData><Properties>');");
    KorvelUserData latin;
    EXPECT_EQ(store.GetKVUserData(latin, "latin"), 0);
    EXPECT_EQ(latin.GetProperties().GetUniquePropertyValue("n", std::string()), "\xE9xy");
    KorvelUserData cut;
    // A document that is there but cannot be parsed returns a code above kParseErrorBase, which
    // sets it apart from the 0 for a document that is missing.
    EXPECT_GT(store.GetKVUserData(cut, "cut"), KorvelUserData::kParseErrorBase);
    KorvelUserData broken;
    EXPECT_GT(store.GetKVUserData(broken, "broken"), KorvelUserData::kParseErrorBase);

    KorvelUserData none;
    none.GetProperties().SetUniquePropertyValue("x", "1");
    EXPECT_EQ(store.GetSandwichUserData("nothing", none), 0);
    EXPECT_TRUE(none.GetProperties().HasUniquePropertyValue("x"));

    int x = 10, y = 20;
    // No position has been stored yet. The result is 0 and x and y keep the caller's values, so a
    // caller can pass its defaults and needs no special case for the first use.
    EXPECT_EQ(store.LoadSandwichDialogPosition(x, y), 0);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    // A negative coordinate and one above 32767 must both come back unchanged. Storing twice
    // leaves one row, so the position is replaced and not added.
    EXPECT_EQ(store.StoreSandwichDialogPosition(-5, 40000), 0);
    EXPECT_EQ(store.StoreSandwichDialogPosition(-5, 40000), 0);
    EXPECT_EQ(Sqlite(db, "SELECT dialog || ' ' || x || ' ' || y FROM dialogs;"), "SANDWICH_MANAGER -5 40000");
    EXPECT_EQ(store.LoadSandwichDialogPosition(x, y), 0);
    EXPECT_EQ(x, -5);
    EXPECT_EQ(y, 40000);
    // The changed name would match "SANDWICH_MANAGER" if that were used as a LIKE pattern. Since x
    // stays 1, the name of the dialog is compared literally.
    Sqlite(db, "UPDATE dialogs SET dialog = 'SANDWICHXMANAGER';");
    x = 1;
    EXPECT_EQ(store.LoadSandwichDialogPosition(x, y), 0);
    EXPECT_EQ(x, 1);
    EXPECT_TRUE(results.results.empty());
    ExpectIntegrity(db);
}

} // namespace
