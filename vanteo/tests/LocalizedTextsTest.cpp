// The shipped localisation database (vanteos_loc.db, built from
// Src/vanteos_loc.json) read by the framework's localisation manager as the
// add-on reads it: every key has a text in English and in Czech, and the
// texts that callers fill keep their placeholders.
#include "Foundation/Config.h"
#include "Foundation/LocalizationManager.h"
#include "Utils/CUtils.h"

#include "os/Backend.h"
#include "os/Session.h"
#include "support/Json.h"
#include "support/Sqlite.h"
#include "support/TestSupport.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

using kvtest::W;

// Collects the distinct markers of a text: a number in braces or a number in angle brackets. A set
// drops order and repeats, so a translation may move or reuse a marker and still match: "{0} of
// {1}" and "{1}: {0}, {0}" both give {0} and {1}.
std::set<std::string> Placeholders(const std::string& text)
{
    std::set<std::string> found;
    // The braces are escaped because a bare one would start a repeat count in the regex grammar.
    const std::regex marker(R"(\{[0-9]+\}|<[0-9]+>)");
    // The iterator refers to both the text and the regex, so the two have to outlive the loop; a
    // default-made iterator marks the end.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), marker); it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

// The database's rows of one language, key to stored text.
std::map<std::string, std::string> Rows(const std::string& db, const std::string& language)
{
    // With -json sqlite3 prints an array with one object per row. The language goes between the
    // SQL quotes as it stands, so callers pass a plain code such as cs-CZ.
    const Json::Value rows =
        kvtest::ParseJson(kvtest::Run({"sqlite3", "-readonly", "-json", db,
                                       "SELECT key, value FROM string JOIN language ON string.language = language.id "
                                       "WHERE full_code = '" +
                                           language + "'"})
                              .out);
    // A key stored twice would fill one slot here, so the size of the map counts distinct keys,
    // not rows.
    std::map<std::string, std::string> texts;
    for (const Json::Value& row : rows)
        texts[row["key"].asString()] = row["value"].asString();
    return texts;
}

// A module folder of the test's own with a copy of the shipped database.
class LocalizedTexts : public kvtest::RootedTest
{
protected:
    // The base comes first because root_ is used below. A skip or a failed assertion leaves SetUp
    // early; gtest then passes over the test body but still calls TearDown.
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        if (!kvtest::HaveProgram("sqlite3"))
            GTEST_SKIP() << "sqlite3 is not installed";
        kvos::SetBackend(kvos::BackendKind::Scripted);
        // 0x0409 is the Windows language id of US English, a fixed start whatever the machine's
        // own language is.
        kvos::SetUiLanguageId(0x0409);
        modules_ = root_ / "modules";
        ASSERT_EQ(mkdir(modules_.c_str(), 0700), 0);
        db_ = modules_ + "/vanteos_loc.db";
        // Working on a copy lets a test look for rows that loading may have added, without
        // touching the built file.
        kvtest::WriteFile(db_, kvtest::ReadFile(kvtest::BinPath("vanteos_loc.db")));
        // No Vanteos.so is written here; the path serves to name the folder where the copied
        // database lies.
        CUtils::SetModuleFilePath(W(modules_ + "/Vanteos.so"));
        config_ = modules_ + "/config.ini";
        Config_Default::Initialize(W(config_));
    }

    void TearDown() override
    {
        // The interface language was set outside the fixture's own fields, so it has to be put
        // back for the tests that follow.
        kvos::ResetUiLanguage();
        kvtest::RootedTest::TearDown();
    }

    // Replaces the whole config file and then reloads, in that order, so that the reload finds the
    // new value. An empty argument leaves "lang=" with no value, which lets the session's language
    // decide.
    void Choose(const std::string& lang)
    {
        kvtest::WriteFile(config_, "[Vanteos]\r\nlang=" + lang + "\r\n");
        LocalizationManager::ReloadLocalizations(false);
    }

    std::string modules_, db_, config_;
};

TEST_F(LocalizedTexts, EveryKeyHasAnEnglishAndACzechTextWithTheSamePlaceholders)
{
    // Filled by the loop below and compared after it, since the manager holds one chosen language
    // at a time.
    std::map<std::string, std::map<std::string, std::string>> shown; // language -> key -> text
    for (const char* language : {"en-US", "cs-CZ"}) {
        SCOPED_TRACE(language);
        Choose(language);
        // Stops the test when the language was not taken, as the texts gathered next would be
        // filed under the wrong one.
        ASSERT_EQ(LocalizationManager::GetLang(nullptr).full_code, language);
        for (int code = 0; code < kLocalizedStringCodeCount; ++code) {
            const auto c = static_cast<LocalizedStringCode>(code);
            const std::string key = LocalizedStringKey(c);
            const std::wstring text = LocalizationManager::GetW(c);
            EXPECT_FALSE(text.empty()) << key;
            // A text equal to its own key counts as missing, so a lookup that falls back to the
            // key fails here.
            EXPECT_NE(text, W(key)) << key;
            shown[language][key] = LocalizationManager::Get(c);
        }
    }
    // Loading added no rows of its own: every key was there in both languages.
    EXPECT_EQ(kvtest::Sqlite(db_, "SELECT count(*) FROM string WHERE approved IS NOT 1"), "0");
    // The two ids in this order also show that loading added no third language.
    EXPECT_EQ(kvtest::Sqlite(db_, "SELECT full_code FROM language ORDER BY id"), "en-US\ncs-CZ");

    // Going through the English keys is enough, because the loop above stored the same codes for
    // both languages.
    for (const auto& [key, english] : shown["en-US"])
        EXPECT_EQ(Placeholders(shown["cs-CZ"][key]), Placeholders(english)) << key;
    // The texts whose placeholders the callers fill.
    const std::map<std::string, std::set<std::string>> filled = {
        {"STR_ASSIGNED_NR", {"{0}"}},
        {"STR_FAILED_TO_SET_SURVEY_POINT", {"{0}"}},
        {"STR_ADDON_DESCRIPTION", {"{0}", "{1}", "{2}"}},
        {"STR_NEW_VERSIONED_ITEMS_AVAILABLE", {"{0}"}},
        {"STR_DROVIK_TRANSLATOR_MISSING_QUESTION", {"{0}"}},
        {"PROXY_AUTHENTIZATION_REQUIRED", {"{0}"}},
        {"SERVER_AUTHENTICATION_REQUIRED", {"{0}"}},
        {"STR_REALM", {"{0}"}},
        {"STR_PROCESSING_FILE_ERROR", {"{0}"}},
        {"STR_TMREAL_EXPORT_SUMMARY", {"<0>", "<1>", "<2>", "<3>", "<4>", "<5>", "<6>", "<7>"}},
    };
    // Needed besides the comparison above: if both languages had lost {2} from the same text,
    // their sets would still be equal, but not equal to the set listed here.
    for (const auto& [key, markers] : filled)
        EXPECT_EQ(Placeholders(shown["en-US"][key]), markers) << key;
}

TEST_F(LocalizedTexts, TheDatabaseKeepsLineBreaksAsEscapesAndTheTextsAsUtf8)
{
    // A text of several lines holds "\n" and "\t" as escapes; the manager
    // turns them into the characters.
    for (const char* language : {"en-US", "cs-CZ"}) {
        SCOPED_TRACE(language);
        const std::map<std::string, std::string> rows = Rows(db_, language);
        // With one row per code, a missing key and a surplus key both show up before the texts are
        // looked at.
        ASSERT_EQ(rows.size(), static_cast<size_t>(kLocalizedStringCodeCount));
        for (const auto& [key, value] : rows)
            EXPECT_EQ(value.find_first_of("\n\t"), std::string::npos) << key;
        Choose(language);
        const std::string summary = rows.at("STR_TMREAL_EXPORT_SUMMARY");
        // Makes sure that the sample really has both escapes; without them the comparison below
        // would pass with nothing converted.
        ASSERT_NE(summary.find("\\n"), std::string::npos);
        ASSERT_NE(summary.find("\\t"), std::string::npos);
        // The expected text is built from the stored row by the test's own replacement, so it
        // follows the database when the wording changes.
        std::string expected = summary;
        for (auto [escape, character] : {std::pair<const char*, const char*>{"\\n", "\n"}, {"\\t", "\t"}}) {
            size_t at = 0;
            // The search goes on from the character just put in. As that is a line break or a tab
            // and no backslash, it cannot match again, and the loop ends.
            while ((at = expected.find(escape, at)) != std::string::npos)
                expected.replace(at, 2, character);
        }
        EXPECT_EQ(LocalizationManager::Get(LocalizedStringCode::STR_TMREAL_EXPORT_SUMMARY), expected);
        // Every other text comes back as the database's UTF-8 bytes.
        for (int code = 0; code < kLocalizedStringCodeCount; ++code) {
            const auto c = static_cast<LocalizedStringCode>(code);
            const std::string& stored = rows.at(LocalizedStringKey(c));
            // Any text with a backslash is passed over, since its returned form may differ from
            // the stored one.
            if (stored.find('\\') == std::string::npos) {
                EXPECT_EQ(LocalizationManager::Get(c), stored) << LocalizedStringKey(c);
            }
        }
    }
}

TEST_F(LocalizedTexts, TheSessionsLanguageChoosesCzechOrEnglish)
{
    struct Case
    {
        // 0x0405 is Czech, 0x0409 US English and 0x0407 German. German stands for a language
        // without texts of its own and is expected to get English.
        uint16_t ui;
        const char* expected;
    };
    for (const Case& c : {Case{0x0405, "cs-CZ"}, Case{0x0409, "en-US"}, Case{0x0407, "en-US"}}) {
        // Set before Choose, so that the reload inside it meets the new session language.
        kvos::SetUiLanguageId(c.ui);
        Choose("");
        EXPECT_EQ(LocalizationManager::GetLang(nullptr).full_code, c.expected) << c.ui;
        EXPECT_NE(LocalizationManager::GetW(LocalizedStringCode::STR_CANCEL), L"STR_CANCEL") << c.ui;
    }
}

} // namespace
