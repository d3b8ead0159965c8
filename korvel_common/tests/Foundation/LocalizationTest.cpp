/*
 * Checks LocalizationManager from the outside: tests lay SQLite files and a configuration file in
 * a private module folder, call the manager, then compare its answers and read back what it wrote
 * through the sqlite3 program. The first lookup in a test triggers the load, so the database and
 * the "lang" key have to be in place before it. Loading also writes: it adds rows for keys that
 * have none, and several tests count these rows. The last two tests stand apart from the fixture
 * and check the built database and the compiled key table.
 */
#include "Foundation/Config.h"
#include "Foundation/Database.h"
#include "Foundation/LocalizationManager.h"
#include "Utils/CUtils.h"

#include "os/Backend.h"
#include "os/Session.h"
#include "os/UserInterface.h"
#include "support/Sqlite.h"
#include "support/TestSupport.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using kvtest::W;

const std::string kSource = KORVEL_SOURCE_DIR "/korvel_common/data/localisation.sql";

// Czech, written in Czech: C with caron, e, s with caron, t with caron, i, n, a.
const std::string kCzechName = "\xC4\x8C"
                               "e\xC5\xA1\xC5\xA5ina";

using Collector = kvtest::SqlResults;

// Each test has its own module folder: the database and the configuration
// file lie there, built with the sqlite3 program from the repository's source.
class LocalizationTest : public kvtest::RootedTest
{
protected:
    // The order matters: the base class goes first because modules_ is built from its root_, and
    // the module path and configuration path are set before a test body can cause a load.
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        // A skip in SetUp also keeps the test body from running, so the bodies can rely on the
        // program being there.
        if (!kvtest::HaveProgram("sqlite3"))
            GTEST_SKIP() << "sqlite3 is not installed";
        // The scripted backend lets a test choose the session's language and read back the message
        // boxes.
        kvos::SetBackend(kvos::BackendKind::Scripted);
        kvos::ui::ResetScript();
        kvos::SetUiLanguageId(0x0409);
        modules_ = root_ / "modules";
        ASSERT_EQ(mkdir(modules_.c_str(), 0700), 0);
        // The test creates no library of this name; the path serves to make modules_ the folder
        // where the databases are looked for.
        CUtils::SetModuleFilePath(W(modules_ + "/libVanteos.so"));
        config_ = modules_ + "/config.ini";
        Config_Default::Initialize(W(config_));
    }

    // Rewrites the whole file with a single key. The value goes in as it is, quotes included. A
    // manager that has already loaded takes no notice until ReloadLocalizations is called.
    void SetLang(const std::string& value) { kvtest::WriteFile(config_, "[Vanteos]\r\nlang=" + value + "\r\n"); }

    std::string Db(const std::string& name = "loc.db") const { return modules_ + "/" + name; }

    // The repository's database with further statements.
    void MakeDatabase(const std::string& extraSql, const std::string& name = "loc.db")
    {
        // The repository's script runs first because the extra statements insert into the tables
        // it creates and refer to its language ids: 1 Czech, 2 English, 3 German, 4 Slovenian.
        Sqlite(Db(name), ".read " + kSource);
        if (!extraSql.empty())
            Sqlite(Db(name), extraSql);
    }

    static std::string Sqlite(const std::string& db, const std::string& sql) { return kvtest::Sqlite(db, sql); }

    // Runs writing statements as well as SELECTs; the reload test changes a row through it behind
    // the manager's back.
    std::string Query(const std::string& sql, const std::string& name = "loc.db") const
    {
        return Sqlite(Db(name), sql);
    }

    std::string modules_;
    std::string config_;
};

// Each text ends in the short code of its language, so a test can build the expected text from the
// TLang it got: short code "de" gives "OK-de".
const char* const kTextsPerLanguage =
    "INSERT INTO string (key, language, value, approved) VALUES "
    "('STR_OK', 1, 'OK-cs', 1), ('STR_OK', 2, 'OK-en', 1), ('STR_OK', 3, 'OK-de', 1), ('STR_OK', 4, 'OK-sl', 1);";

TEST_F(LocalizationTest, LanguageByConfigurationKeyAndBySession)
{
    MakeDatabase(kTextsPerLanguage);
    struct Case
    {
        const char* lang;
        uint16_t ui;
        const char* expected;
    };
    // The primary language is the low ten bits of a Windows language id, and windows_id holds that
    // number: 0x0c07 gives 7, which is de-DE, 0x0424 gives 36, sl-SI, and 0x0411 gives 17, which
    // no row has. Rows such as "czech" with 0x0407 let the two sources disagree, to show that a
    // known configuration name wins over the session.
    const Case cases[] = {
        {"german", 0x0409, "de-DE"}, {"de", 0x0409, "de-DE"},        {"de-DE", 0x0405, "de-DE"},
        {"German", 0x0424, "sl-SI"}, // not a known name: the session's language decides
        {"czech", 0x0407, "cs-CZ"},  {"slovenian", 0x0409, "sl-SI"}, {"english", 0x0405, "en-US"},
        {"", 0x0405, "cs-CZ"},       {"", 0x0c07, "de-DE"}, // de-AT: the primary language counts
        {"", 0x0411, "en-US"},                              // not in the list: English, the first row
        {"xx", 0x0411, "en-US"},
    };
    for (const Case& c : cases) {
        SetLang(c.lang);
        kvos::SetUiLanguageId(c.ui);
        // Passing false forces the load. With true, neighbouring cases that differ only in the
        // session's language, such as the two with an empty "lang", would keep the earlier result.
        LocalizationManager::ReloadLocalizations(false);
        const TLang current = LocalizationManager::GetLang(nullptr);
        EXPECT_EQ(current.full_code, c.expected) << c.lang << " " << c.ui;
        EXPECT_EQ(LocalizationManager::GetW(LocalizedStringCode::STR_OK), W("OK-" + current.short_code)) << c.lang;
    }
}

TEST_F(LocalizationTest, ReloadWithRereadFollowsOnlyALanguageChange)
{
    MakeDatabase(kTextsPerLanguage);
    SetLang("de");
    EXPECT_EQ(LocalizationManager::GetW(LocalizedStringCode::STR_OK), L"OK-de");

    // Changes the German text on disk after it was loaded. The old text must still be answered
    // below, since lookups are served from what the last load read.
    Query("UPDATE string SET value='OK-de-2' WHERE key='STR_OK' AND language=3;");
    LocalizationManager::ReloadLocalizations(true); // "lang" unchanged: nothing happens
    EXPECT_EQ(LocalizationManager::GetW(LocalizedStringCode::STR_OK), L"OK-de");

    SetLang("sl");
    LocalizationManager::ReloadLocalizations(true);
    EXPECT_EQ(LocalizationManager::GetW(LocalizedStringCode::STR_OK), L"OK-sl");
    // Coming back to German is a language change again, so the texts are read anew and the update
    // made above shows at last.
    SetLang("de");
    LocalizationManager::ReloadLocalizations(true);
    EXPECT_EQ(LocalizationManager::GetW(LocalizedStringCode::STR_OK), L"OK-de-2");
}

TEST_F(LocalizationTest, LookupOfTexts)
{
    // The doubled backslashes put a backslash and a letter into the database, not a control
    // character; the lookup turns them into a line feed and a tab. The doubled single quote is
    // SQL's way of writing one quote inside a text.
    MakeDatabase("INSERT INTO string (key, language, value, approved) VALUES "
                 "('STR_CANCEL', 2, 'Line1\\nLine2\\tTabbed', 1),"
                 "('it''s \"quoted\"', 2, 'found', 1),"
                 "('STR_YES', 2, 'Ano \xC5\xA1', 1),"
                 "('btn.save', 2, 'Save', 1),"
                 "('STR_NO', 1, 'Ne', 1);");
    SetLang("en");
    EXPECT_EQ(LocalizationManager::GetW(LocalizedStringCode::STR_CANCEL), L"Line1\nLine2\tTabbed");
    EXPECT_EQ(LocalizationManager::GetByCode("it's \"quoted\""), L"found");
    EXPECT_EQ(LocalizationManager::Get(LocalizedStringCode::STR_YES), "Ano \xC5\xA1");
    EXPECT_EQ(LocalizationManager::GetW(LocalizedStringCode::STR_YES), W("Ano \xC5\xA1"));
    // The enumerator has an underscore where the stored key has a dot, so this lookup goes through
    // the key table and not through the enumerator's name.
    EXPECT_EQ(LocalizationManager::GetW(LocalizedStringCode::btn_save), L"Save");
    // No row in the current language: the key answers.
    EXPECT_EQ(LocalizationManager::GetW(LocalizedStringCode::STR_OK), L"STR_OK");
    // STR_NO has a text in Czech only; the answer is still the key, not the text of another
    // language.
    EXPECT_EQ(LocalizationManager::GetW(LocalizedStringCode::STR_NO), L"STR_NO");
    EXPECT_EQ(LocalizationManager::GetByCode("no such key"), L"no such key");
    EXPECT_EQ(LocalizationManager::GetByCode("' OR 1=1 --"), L"' OR 1=1 --");
    EXPECT_EQ(LocalizationManager::GetByCode(nullptr), L"");
    // The last valid code is 538, so 539 is the first one past the table. It has no key to fall
    // back on and gives an empty text.
    EXPECT_EQ(LocalizationManager::GetW(static_cast<LocalizedStringCode>(539)), L"");
}

TEST_F(LocalizationTest, LanguagesByCodeWindowsIdAndMacId)
{
    MakeDatabase("");
    // Slovenian is made current because it is neither the first row of the list nor a language
    // asked for below, so every "sl-SI" answer marks the fallback to the current language.
    SetLang("sl");
    const std::vector<TLang>& list = LocalizationManager::GetLanguagesList();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].full_code, "en-US"); // English first, then by id
    EXPECT_EQ(list[1].full_code, "cs-CZ");
    EXPECT_EQ(list[2].full_code, "de-DE");
    EXPECT_EQ(list[3].full_code, "sl-SI");
    EXPECT_EQ(list[1].display_name, W(kCzechName));
    EXPECT_EQ(list[1].windows_id, 5);
    EXPECT_EQ(list[1].osx_id, "cs-CZ");

    const std::wstring german = L"german", de = L"de", unknown = L"xx";
    EXPECT_EQ(LocalizationManager::GetLang(&german).full_code, "de-DE");
    EXPECT_EQ(LocalizationManager::GetLang(&de).full_code, "de-DE");
    EXPECT_EQ(LocalizationManager::GetLang(&unknown).full_code, "sl-SI");
    EXPECT_EQ(LocalizationManager::GetLang(nullptr).full_code, "sl-SI");
    EXPECT_EQ(LocalizationManager::GetLangFromWindows(7).full_code, "de-DE");
    EXPECT_EQ(LocalizationManager::GetLangFromWindows(99).full_code, "sl-SI");

    struct Case
    {
        const char* osx;
        const char* expected;
    };
    // A code without a row of its own is tried by the part before the hyphen: "de-AT" is not
    // listed, "de" is, so de-DE answers. For "xx-YY" neither part helps and the current language
    // stays.
    const Case cases[] = {
        {"de-AT", "de-DE"}, {"de-DE", "de-DE"}, {"de", "de-DE"},    {"en-US", "en-US"},
        {"cs", "cs-CZ"},    {"xx", "sl-SI"},    {"xx-YY", "sl-SI"}, {"", "sl-SI"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalizationManager::GetLangFromOSX(c.osx).full_code, c.expected) << c.osx;
}

TEST_F(LocalizationTest, SeedingAddsExactlyOneRowPerMissingKey)
{
    MakeDatabase("INSERT INTO string (key, language, value, approved) VALUES ('STR_OK', 1, 'Budi\xC5\xBE', 1);");
    SetLang("cs");
    EXPECT_EQ(LocalizationManager::GetW(LocalizedStringCode::STR_OK), W("Budi\xC5\xBE"));
    EXPECT_EQ(LocalizationManager::GetW(LocalizedStringCode::STR_WARNING), L"STR_WARNING");

    // The first load knows only the preset Czech language.
    EXPECT_EQ(Query("SELECT count(*) FROM string WHERE language=1;"), "539");
    EXPECT_EQ(Query("SELECT count(*) FROM string WHERE language<>1;"), "0");
    // The translated row counts as present: seeding adds the other 538 keys and leaves this one
    // alone, which makes the 539 above.
    EXPECT_EQ(Query("SELECT count(*) FROM string WHERE key='STR_OK';"), "1");
    // A seeded row carries its key as the text and is marked as not approved. This is the last key
    // of the table, so the seeding ran to its end.
    EXPECT_EQ(Query("SELECT value || '|' || approved FROM string WHERE key='writing_data';"), "writing_data|0");

    // Later loads seed every language read before, and add nothing twice.
    LocalizationManager::ReloadLocalizations(false);
    // The second reload is the check for duplicates: 4 * 539 = 2156 rows must be there after it,
    // just as if there had been one.
    LocalizationManager::ReloadLocalizations(false);
    EXPECT_EQ(Query("SELECT count(*) FROM string;"), std::to_string(4 * 539));
    EXPECT_EQ(Query("SELECT count(*) FROM (SELECT key, language FROM string GROUP BY key, language "
                    "HAVING count(*) > 1);"),
              "0");
    EXPECT_EQ(Query("SELECT count(*) FROM language;"), "4");
}

// In a LIKE pattern "_" stands for any one character and ASCII case is ignored, so 'STRxOK' would
// match STR_OK and 'str_cancel' would match STR_CANCEL. Seeding would then take both keys as
// present and add no row, and the counts at the end would be 0.
TEST_F(LocalizationTest, SeedingComparesKeysExactly)
{
    // Rows whose keys LIKE would take for STR_OK and STR_CANCEL.
    MakeDatabase("INSERT INTO string (key, language, value, approved) VALUES "
                 "('STRxOK', 1, 'wrong', 1), ('str_cancel', 1, 'lower', 1);");
    SetLang("cs");
    EXPECT_EQ(LocalizationManager::GetW(LocalizedStringCode::STR_OK), L"STR_OK");
    EXPECT_EQ(LocalizationManager::GetW(LocalizedStringCode::STR_CANCEL), L"STR_CANCEL");
    EXPECT_EQ(Query("SELECT count(*) FROM string WHERE key='STR_OK' AND language=1;"), "1");
    EXPECT_EQ(Query("SELECT count(*) FROM string WHERE key='STR_CANCEL' AND language=1;"), "1");
}

TEST_F(LocalizationTest, LanguageCodeFromTheDatabaseStaysAQuotedValue)
{
    // After SQL unquoting the two codes are xx'yy and zz' OR '1'='1, the same strings that SetLang
    // writes below.
    MakeDatabase("INSERT INTO language (id, full_code, short_code, display_name, windows_id, osx_id) VALUES "
                 "(5, 'xx''yy', 'xq', 'Quoted', 0, 'xq'), (6, 'zz'' OR ''1''=''1', 'zz', 'Sly', 0, 'zz');"
                 "INSERT INTO string (key, language, value, approved) VALUES ('STR_OK', 5, 'quoted ok', 1),"
                 "('STR_OK', 2, 'OK-en', 1), ('custom_key', 2, 'custom-en', 1);");
    Collector errors;
    LocalizationManager::GetInstance().SetResultListener(&errors);

    SetLang("xx'yy");
    LocalizationManager::ReloadLocalizations(false);
    EXPECT_EQ(LocalizationManager::GetLang(nullptr).full_code, "xx'yy");
    EXPECT_EQ(LocalizationManager::GetW(LocalizedStringCode::STR_OK), L"quoted ok");

    // A code shaped like a condition matches only itself: the English text
    // of a key outside the key table (never seeded) stays out of reach.
    SetLang("zz' OR '1'='1");
    LocalizationManager::ReloadLocalizations(false);
    EXPECT_EQ(LocalizationManager::GetLang(nullptr).short_code, "zz");
    EXPECT_EQ(LocalizationManager::GetByCode("custom_key"), L"custom_key");
    // The counter-check: in English the same key does give its text, so the answer before came
    // from the language filter and not from a missing row.
    SetLang("en");
    LocalizationManager::ReloadLocalizations(false);
    EXPECT_EQ(LocalizationManager::GetByCode("custom_key"), L"custom-en");
    // A quote that ended the SQL text early would show up here as a reported syntax error. The
    // message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors.results.empty()) << errors.results.front().second;
    // The manager was given the address of a local object, so it is detached before that object
    // goes out of scope.
    LocalizationManager::GetInstance().SetResultListener(nullptr);
}

TEST_F(LocalizationTest, ProductDatabaseNameComesFirst)
{
    // Both files lie in the folder with different texts for one key, so the text itself tells
    // which file was opened.
    MakeDatabase("INSERT INTO string (key, language, value, approved) VALUES ('STR_OK', 2, 'from loc', 1);");
    MakeDatabase("INSERT INTO string (key, language, value, approved) VALUES ('STR_OK', 2, 'from vanteos', 1);",
                 "vanteos_loc.db");
    SetLang("en");
    EXPECT_EQ(LocalizationManager::GetW(LocalizedStringCode::STR_OK), L"from vanteos");
}

TEST_F(LocalizationTest, MissingDatabaseIsCreatedWithKeysAsTexts)
{
    SetLang("");
    EXPECT_EQ(LocalizationManager::GetW(LocalizedStringCode::STR_OK), L"STR_OK");
    // Stops the test if the manager made no file, because the queries below are meant to read the
    // manager's own work.
    ASSERT_TRUE(kvtest::FileExists(Db()));
    EXPECT_EQ(Query("SELECT count(*) FROM string;"), "539");
    // The created row holds only a code. In SQL, joining NULL to a text gives NULL, so without
    // ifnull the missing short code would blank the whole line.
    EXPECT_EQ(Query("SELECT id || '|' || full_code || '|' || ifnull(short_code, 'null') FROM language;"),
              "1|cs-CZ|null");
    // Sorting by cid gives the columns in table order, so their order is checked along with their
    // names.
    EXPECT_EQ(Query("SELECT name FROM pragma_table_info('language') ORDER BY cid;"),
              "id\nfull_code\nshort_code\ndisplay_name\nwindows_id\nosx_id");
    EXPECT_EQ(Query("SELECT name FROM pragma_table_info('string') ORDER BY cid;"),
              "id\nkey\nlanguage\nvalue\napproved");
    const std::vector<TLang>& list = LocalizationManager::GetLanguagesList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].full_code, "cs-CZ");
}

TEST_F(LocalizationTest, DatabaseThatIsNoDatabaseAnswersWithKeys)
{
    // The content lacks the header that SQLite expects at the start of a file, so opening may
    // succeed but reading fails.
    kvtest::WriteFile(Db(), std::string(4096, 'x'));
    SetLang("en");
    EXPECT_EQ(LocalizationManager::GetW(LocalizedStringCode::STR_OK), L"STR_OK");
    Collector errors;
    LocalizationManager::GetInstance().SetResultListener(&errors);
    // The first load ran before the listener was attached; this forced one fails again where its
    // error can be collected.
    LocalizationManager::ReloadLocalizations(false);
    EXPECT_EQ(LocalizationManager::GetW(LocalizedStringCode::STR_YES), L"STR_YES");
    ASSERT_FALSE(errors.results.empty());
    EXPECT_EQ(errors.results.front().first, 1);
    EXPECT_EQ(errors.results.front().second, "file is not a database");
    EXPECT_EQ(LocalizationManager::GetLanguagesList().size(), 1u); // the preset stays
    LocalizationManager::GetInstance().SetResultListener(nullptr);
}

// The preset Czech row leaves short_code NULL, as the test of the missing database shows, so NOT
// NULL turns its insert away.
TEST_F(LocalizationTest, EmptyLanguageListIsReported)
{
    // A language table that refuses rows holding only a code: the list stays empty.
    Sqlite(Db(), "CREATE TABLE language (id integer PRIMARY KEY, full_code TEXT, short_code TEXT NOT NULL, "
                 "display_name TEXT, windows_id integer, osx_id TEXT);");
    SetLang("");
    EXPECT_EQ(LocalizationManager::GetW(LocalizedStringCode::STR_OK), L"STR_OK");
    EXPECT_TRUE(LocalizationManager::GetLanguagesList().empty());
    EXPECT_EQ(LocalizationManager::GetLang(nullptr).full_code, "");
    const auto boxes = kvos::ui::Records();
    // Exactly one box, although three calls above asked for texts or languages: the failure is not
    // reported again for each of them.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "Could not load language settings");
    EXPECT_EQ(boxes[0].style, 1);
    EXPECT_EQ(boxes[0].owner, nullptr);
}

TEST(LocalizationDatabaseTest, BuildPlacesTheDatabaseBesideTheModules)
{
    if (!kvtest::HaveProgram("sqlite3"))
        GTEST_SKIP() << "sqlite3 is not installed";
    const std::string db = kvtest::BinPath("loc.db");
    ASSERT_TRUE(kvtest::FileExists(db));
    // The file is a product of the build and not a private copy, hence the read-only access. The
    // timeout is in milliseconds: a locked database is waited for up to ten seconds.
    const kvtest::ProcessResult r =
        kvtest::Run({"sqlite3", "-readonly", "-cmd", ".timeout 10000", db,
                     "SELECT id, full_code, short_code, display_name, windows_id, osx_id FROM language ORDER BY id;"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The windows_id column is decimal, so Slovenian's 0x24 appears as 36. A hex escape runs on as
    // long as hex digits follow: "\x8D" can stand before "ina", while kCzechName has to split its
    // literal before the "e".
    EXPECT_EQ(r.out, "1|cs-CZ|cs|" + kCzechName +
                         "|5|cs-CZ\n"
                         "2|en-US|en|English|9|en-US\n"
                         "3|de-DE|de|Deutsch|7|de-DE\n"
                         "4|sl-SI|sl|Sloven\xC5\xA1\xC4\x8Dina|36|sl-SI\n");
}

// If a key were renamed, seeding would add a fresh row under the new name, and the translations
// stored under the old one would no longer be found.
TEST(LocalizedStringKeysTest, TheKeyTableIsFixed)
{
    // Stored databases name their rows by these keys: 539 of them, in order.
    std::set<std::string> unique;
    std::string joined;
    for (int code = 0; code < kLocalizedStringCodeCount; ++code) {
        const std::string key = LocalizedStringKey(static_cast<LocalizedStringCode>(code));
        EXPECT_FALSE(key.empty()) << code;
        unique.insert(key);
        // The separator makes the boundaries between keys count: without it "ab", "c" and "a",
        // "bc" would join to the same text. It stands only between keys, so 538 of the 10494
        // characters are line feeds.
        joined += (code ? "\n" : "") + key;
    }
    EXPECT_EQ(kLocalizedStringCodeCount, 539);
    EXPECT_EQ(unique.size(), 539u);
    EXPECT_EQ(joined.size(), 10494u);
    uint64_t hash = 0xcbf29ce484222325ull; // FNV-1a over the joined keys
    // The unsigned char keeps a byte above 0x7F from being sign-extended, and the product wraps
    // modulo 2^64 as FNV-1a intends. Each step depends on the one before, so swapping two keys
    // changes the result though count and length stay equal.
    for (unsigned char c : joined)
        hash = (hash ^ c) * 0x100000001b3ull;
    EXPECT_EQ(hash, 0x8aad12d3ee75a2b6ull);

    struct Case
    {
        LocalizedStringCode code;
        int index;
        const char* key;
    };
    // The hash tells only that something changed; these samples help to find where. An insertion
    // after btn_save, for example, leaves 0 and 19 right and shifts the later indexes.
    const Case cases[] = {
        {LocalizedStringCode::add_settings_schema_action, 0, "add_settings_schema_action"},
        {LocalizedStringCode::btn_save, 19, "btn.save"},
        {LocalizedStringCode::CurveId, 60, "CurveId"},
        {LocalizedStringCode::STR_FILE_WRITE_ERROR, 289, "STR_FILE_WRITE_ERROR"},
        {LocalizedStringCode::STR_FILE_WRITE_ERROR_INSTRUCTIONS, 290, "STR_FILE_WRITE_ERROR_INSTRUCTIONS"},
        {LocalizedStringCode::STR_DROVIK_EXPORT_NOT_CONFIGURED, 299, "STR_DROVIK_EXPORT_NOT_CONFIGURED"},
        {LocalizedStringCode::STR_MENU_EXPORT_TMRIEAL, 371, "STR_MENU_EXPORT_TMRIEAL"},
        {LocalizedStringCode::STR_OK, 409, "STR_OK"},
        {LocalizedStringCode::STR_WARNING, 499, "STR_WARNING"},
        {LocalizedStringCode::writing_data, 538, "writing_data"},
    };
    for (const Case& c : cases) {
        // The enumerator's number and the table's text are checked apart, since either could move
        // without the other.
        EXPECT_EQ(static_cast<int>(c.code), c.index) << c.key;
        EXPECT_STREQ(LocalizedStringKey(c.code), c.key);
    }
}

} // namespace
