/*
 * Answers text and language lookups from an in-memory copy of an SQLite localization file.
 * GetInstance runs Load on first use: it opens the file, lets Seed add missing entries, copies the
 * result to memory, reads the languages and creates a view limited to the chosen one. Lookup then
 * reads that view and keeps each answer in texts_. Seeding has to come before the copy, because
 * lookups never go back to the file. One recursive lock guards this state, since callers holding
 * it enter methods that take it again. Forget and ReloadLocalizations drop the copy so that it can
 * be rebuilt.
 */
#include "Foundation/LocalizationManager.h"

#include "Foundation/Config.h"
#include "Foundation/Database.h"
#include "Foundation/FirstUse.h"
#include "Utils/CUtils.h"
#include "os/Session.h"

#include <sqlite3.h>

namespace {

// IF NOT EXISTS lets Seed run on a file that already has its tables without disturbing their rows.
const char* const kCreateLanguageTable =
    "CREATE TABLE IF NOT EXISTS \"language\" (\"id\" integer NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "\"full_code\" TEXT, \"short_code\" TEXT, \"display_name\" TEXT, \"windows_id\" integer, \"osx_id\" TEXT)";
const char* const kCreateStringTable =
    "CREATE TABLE IF NOT EXISTS \"string\" (\"id\" integer NOT NULL PRIMARY KEY AUTOINCREMENT, \"key\" TEXT NOT "
    "NULL, \"language\" integer, \"value\" TEXT NOT NULL, \"approved\" integer)";
// The comparison gives 0 for 'en' and 1 for another code, so English comes before those, and id
// settles the rest. A row without short_code gives NULL, which SQLite sorts first. The order
// matters: ReadLanguages makes the first row the current language.
const char* const kSelectLanguages =
    "SELECT full_code, short_code, display_name, windows_id, osx_id FROM language ORDER BY short_code<>'en', id";

// Language codes match without regard to case, as SQL's LIKE would, but
// without its wildcards.
const char* const kSelectLanguageId = "SELECT id FROM language WHERE full_code = ? COLLATE NOCASE";
// Fills full_code only; the other columns stay NULL and are read back as empty text or 0.
const char* const kInsertLanguage = "INSERT INTO language (full_code) VALUES (?)";
const char* const kSelectText = "SELECT value FROM string WHERE key = ? AND language = ?";
// Taking the id by SELECT means that an unknown language inserts no row at all.
const char* const kInsertTexts = "INSERT INTO string (key, language, value, approved) SELECT ?, id, ?, 0 FROM language "
                                 "WHERE full_code = ? COLLATE NOCASE";
// Depends on the view made in Load. Until it exists, preparing this fails and Lookup answers with
// the key.
const char* const kSelectCurrentText = "SELECT value FROM current_string WHERE key = ?";

// Another process may be seeding the same file; wait for it rather than fail.
constexpr int kBusyWaitMs = 10000;

// The text is fetched before its size, so that the byte count belongs to the UTF-8 form. NULL
// becomes an empty string.
std::string ColumnText(sqlite3_stmt* statement, int column)
{
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

// Keeps the low byte of each character, so it suits plain ASCII such as language codes.
std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t c : text)
        narrow.push_back(static_cast<char>(c));
    return narrow;
}

std::wstring Widen(const char* text)
{
    std::wstring wide;
    // The step through unsigned char keeps a byte such as 0xE9 at 0xE9; a signed char would turn
    // it into a negative value first.
    for (; text && *text; ++text)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
    return wide;
}

// The Windows id as the language choice compares it: the primary language.
int SessionWindowsId() { return kvos::UiLanguageId() & 0xFF; }

TLang PresetCzech()
{
    const std::wstring name{0x010C, L'e', 0x0161, 0x0165, L'i', L'n', L'a'};
    // The 5 is in the form SessionWindowsId yields: Windows' id for Czech, 0x0405, masked with
    // 0xFF.
    return TLang("cs", "cs-CZ", name, 5, "cs-CZ");
}

} // namespace

TLang::TLang(std::string shortCode, std::string fullCode, std::wstring displayName, int windowsId, std::string osxId)
    : short_code(std::move(shortCode)), full_code(std::move(fullCode)), display_name(std::move(displayName)),
      windows_id(windowsId), osx_id(std::move(osxId))
{}

LocalizationManager::LocalizationManager()
{
    // Gives Seed a language to fill on the first load, and leaves a valid index 0 if Load stops
    // before reading any languages.
    languages_.push_back(PresetCzech());
    current_ = 0;
}

LocalizationManager::~LocalizationManager()
{
    if (memory_)
        sqlite3_close(memory_);
}

// Hands out the object without loading it, which Forget needs: it would otherwise load everything
// just to drop it.
LocalizationManager& LocalizationManager::Instance()
{
    // Never destroyed: lookups may come from other statics while the process ends.
    static LocalizationManager* instance = new LocalizationManager();
    return *instance;
}

// The check and the load happen under one lock, so two threads cannot both load. The lock is
// released on return, and callers take it again before they use the state.
LocalizationManager& LocalizationManager::GetInstance()
{
    LocalizationManager& instance = Instance();
    std::lock_guard<std::recursive_mutex> hold(instance.lock_);
    if (!instance.loaded_)
        instance.Load();
    return instance;
}

void LocalizationManager::Forget()
{
    LocalizationManager& instance = Instance();
    std::lock_guard<std::recursive_mutex> hold(instance.lock_);
    if (instance.memory_)
        sqlite3_close(instance.memory_);
    instance.memory_ = nullptr;
    instance.loaded_ = false;
    instance.lastResult_ = 0;
    // An empty folder_ makes the next Load ask Config for the path again.
    instance.folder_.clear();
    // Back to the preset, or the next Seed would write the old file's languages into whatever file
    // is opened then. texts_ can wait, as Load clears it.
    instance.languages_.assign(1, PresetCzech());
    instance.current_ = 0;
}

// The initialiser is what matters: it makes the Register call while the library's statics are set
// up.
const bool LocalizationManager::forgets_ = KVFirstUse::Register(&LocalizationManager::Forget);

// Load and Seed pass listener_ on to their SQL calls, so it changes under the lock. Set through
// GetInstance, it hears nothing of the first load, which has already run.
void LocalizationManager::SetResultListener(MDBAccessListener* listener)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    listener_ = listener;
}

void LocalizationManager::Load()
{
    // Set before anything can fail, so a failed load is not repeated on every call; lookups then
    // answer with their keys. It also stops a call that re-enters GetInstance on this thread from
    // loading again.
    loaded_ = true;
    texts_.clear();
    if (folder_.empty())
        folder_ = Config::GetLocalizationDirPath();

    const std::wstring separator = std::wstring() + CUtils::GetPathSeparatorW();
    std::wstring file = folder_ + separator + L"vanteos_loc.db";
    // The second name is used without a check: sqlite3_open creates a missing database, and Seed
    // then builds its tables.
    if (!CUtils::FileExists(file))
        file = folder_ + separator + L"loc.db";

    sqlite3* disk = nullptr;
    lastResult_ = sqlite3_open(CUtils::WstringToStringUTF8(file).c_str(), &disk);
    if (lastResult_ != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed;
        // closing null does nothing.
        sqlite3_close(disk);
        return;
    }
    sqlite3_busy_timeout(disk, kBusyWaitMs);
    Seed(disk);

    if (sqlite3_open(":memory:", &memory_) != SQLITE_OK) {
        sqlite3_close(memory_);
        memory_ = nullptr;
        sqlite3_close(disk);
        return;
    }
    if (sqlite3_backup* backup = sqlite3_backup_init(memory_, "main", disk, "main")) {
        // -1 copies all pages in one step.
        sqlite3_backup_step(backup, -1);
        sqlite3_backup_finish(backup);
    }
    // SQLite records backup errors on the destination connection, so this one check covers a
    // failed init as well as a failed step.
    lastResult_ = sqlite3_errcode(memory_);
    sqlite3_close(disk);
    if (lastResult_ != SQLITE_OK)
        return;

    ReadLanguages();

    const std::wstring lang = Config()->GetProperty(std::string("lang"));
    const int windowsId = SessionWindowsId();
    current_ = Choose(&lang, &windowsId);

    // Negative when the language table has no rows: ReadLanguages then leaves -1, and Choose has
    // nothing better to return.
    if (current_ >= 0) {
        // The view cannot take a bound parameter: the code goes in as a quoted literal.
        char* view = sqlite3_mprintf("CREATE VIEW current_string AS SELECT string.* FROM string JOIN language ON "
                                     "(string.language=language.id) WHERE language.full_code = %Q",
                                     languages_[static_cast<size_t>(current_)].full_code.c_str());
        // Null when memory runs out. Without the view, lookups fall back to their keys.
        if (view) {
            ExecuteSql(memory_, view, listener_);
            sqlite3_free(view);
        }
    } else {
        CUtils::ShowMessageBox(nullptr, L"Error", L"Could not load language settings", 1);
    }
}

// Goes through each key for each language in languages_, adding the language if it is absent and
// then the key as its own text. Texts already in the file are kept.
void LocalizationManager::Seed(sqlite3* file)
{
    ExecuteSql(file, kCreateLanguageTable, listener_);
    ExecuteSql(file, kCreateStringTable, listener_);

    // One transaction: hundreds of single inserts would each wait for the disk.
    const bool inTransaction = ExecuteSql(file, "BEGIN IMMEDIATE", listener_) == SQLITE_OK;
    for (int code = 0; code < kLocalizedStringCodeCount; ++code) {
        const std::string key = LocalizedStringKey(static_cast<LocalizedStringCode>(code));
        for (const TLang& language : languages_) {
            std::string id = QuerySingleText(file, kSelectLanguageId, {language.full_code}, listener_);
            if (id.empty()) {
                ExecuteSql(file, kInsertLanguage, {language.full_code}, listener_);
                id = QuerySingleText(file, kSelectLanguageId, {language.full_code}, listener_);
            }
            if (id.empty())
                continue;
            // id is held as text; the integer affinity of the language column lets "3" match 3.
            if (QuerySingleText(file, kSelectText, {key, id}, listener_).empty())
                ExecuteSql(file, kInsertTexts, {key, key, language.full_code}, listener_);
        }
    }
    if (inTransaction)
        ExecuteSql(file, "COMMIT", listener_);
}

void LocalizationManager::ReadLanguages()
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(memory_, kSelectLanguages, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return;
    }
    // Cleared only once the query is known to be valid, so a failed prepare keeps the earlier list
    // and index.
    languages_.clear();
    current_ = -1;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        TLang language;
        // The column numbers follow the order in kSelectLanguages; change both together.
        language.full_code = ColumnText(statement, 0);
        language.short_code = ColumnText(statement, 1);
        ReadColumnAsWstring(memory_, listener_, 2, statement, language.display_name);
        language.windows_id = sqlite3_column_int(statement, 3);
        language.osx_id = ColumnText(statement, 4);
        languages_.push_back(std::move(language));
    }
    sqlite3_finalize(statement);
    if (!languages_.empty())
        current_ = 0;
}

// A code match wins at once, then a Windows id match, then current_. With en, cs, de listed and
// Windows id 5 stored for cs, "german" becomes "de" and gives 2, while "fr" gives 1. A null
// argument switches its test off.
int LocalizationManager::Choose(const std::wstring* lang, const int* windowsId) const
{
    std::string code = lang ? Narrow(*lang) : std::string();
    if (code == "czech")
        code = "cs";
    else if (code == "english")
        code = "en";
    else if (code == "german")
        code = "de";
    else if (code == "slovenian")
        code = "sl";

    int remembered = -1;
    for (size_t i = 0; i < languages_.size(); ++i) {
        const TLang& language = languages_[i];
        // Without the empty check, an unset language would match any row whose short_code is
        // empty.
        if (!code.empty() && (code == language.full_code || code == language.short_code))
            return static_cast<int>(i);
        if (windowsId && *windowsId == language.windows_id)
            remembered = static_cast<int>(i);
    }
    return remembered >= 0 ? remembered : current_;
}

// Returns a copy, which stays valid after the lock is released or the list is reloaded. An index
// of -1 gives an empty TLang.
TLang LocalizationManager::LanguageAt(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= languages_.size())
        return TLang();
    return languages_[static_cast<size_t>(index)];
}

std::wstring LocalizationManager::Lookup(const char* key)
{
    if (!memory_ || !key)
        return Widen(key);
    auto known = texts_.find(key);
    if (known != texts_.end())
        return known->second;
    // The key stands as the answer unless a row is found, and that fallback is cached too, until
    // the next Load.
    std::wstring result = Widen(key);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(memory_, kSelectCurrentText, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(statement, 1, key, -1, SQLITE_TRANSIENT) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        result = CUtils::StringUTF8ToWstring(ColumnText(statement, 0));
        // Texts are stored with a backslash and a letter as two characters; here they become a
        // real line break or tab.
        CUtils::ReplaceAllSubstrings(result, L"\\n", L"\n");
        CUtils::ReplaceAllSubstrings(result, L"\\t", L"\t");
    }
    sqlite3_finalize(statement);
    texts_.emplace(key, result);
    return result;
}

std::wstring LocalizationManager::GetW(LocalizedStringCode code) { return GetByCode(LocalizedStringKey(code)); }

std::string LocalizationManager::Get(LocalizedStringCode code) { return CUtils::WstringToStringUTF8(GetW(code)); }

std::wstring LocalizationManager::GetByCode(const char* key)
{
    LocalizationManager& manager = GetInstance();
    std::lock_guard<std::recursive_mutex> hold(manager.lock_);
    return manager.Lookup(key);
}

TLang LocalizationManager::GetLang(const std::wstring* lang)
{
    LocalizationManager& manager = GetInstance();
    std::lock_guard<std::recursive_mutex> hold(manager.lock_);
    return manager.LanguageAt(manager.Choose(lang, nullptr));
}

// The id is compared as given, without the mask of SessionWindowsId, so it must already have the
// form kept in windows_id.
TLang LocalizationManager::GetLangFromWindows(int windowsId)
{
    LocalizationManager& manager = GetInstance();
    std::lock_guard<std::recursive_mutex> hold(manager.lock_);
    return manager.LanguageAt(manager.Choose(nullptr, &windowsId));
}

TLang LocalizationManager::GetLangFromOSX(std::string osxId)
{
    LocalizationManager& manager = GetInstance();
    std::lock_guard<std::recursive_mutex> hold(manager.lock_);
    const std::vector<TLang>& list = manager.languages_;
    int found = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        // No break here, so the last of several matches wins.
        if (osxId == list[i].full_code || osxId == list[i].short_code || osxId == list[i].osx_id)
            found = static_cast<int>(i);
    }
    // A two-letter id was already compared with short_code above. A longer one such as "cs-Latn"
    // is cut to "cs", and the first language with that code is taken.
    if (found < 0 && osxId.size() >= 3) {
        const std::string prefix = osxId.substr(0, 2);
        for (size_t i = 0; i < list.size() && found < 0; ++i) {
            if (list[i].short_code == prefix)
                found = static_cast<int>(i);
        }
    }
    return manager.LanguageAt(found >= 0 ? found : manager.current_);
}

const std::vector<TLang>& LocalizationManager::GetLanguagesList()
{
    LocalizationManager& manager = GetInstance();
    std::lock_guard<std::recursive_mutex> hold(manager.lock_);
    return manager.languages_;
}

void LocalizationManager::ReloadLocalizations(bool rereadConfiguration)
{
    LocalizationManager& manager = GetInstance();
    std::lock_guard<std::recursive_mutex> hold(manager.lock_);
    if (rereadConfiguration) {
        Config config;
        config->Reset();
        const std::wstring lang = config->GetProperty(std::string("lang"));
        const int windowsId = SessionWindowsId();
        // When neither the setting nor the session language matches, Choose returns current_,
        // which counts as no change and keeps the loaded copy.
        if (manager.Choose(&lang, &windowsId) == manager.current_)
            return;
    }
    if (manager.loaded_) {
        // Load overwrites memory_, so the old connection has to be closed first or it would leak.
        if (manager.memory_)
            sqlite3_close(manager.memory_);
        manager.memory_ = nullptr;
        manager.loaded_ = false;
    }
    // folder_ and languages_ are kept, so the same folder is read and Seed covers the languages
    // found by the previous load, not just the preset.
    manager.Load();
}
