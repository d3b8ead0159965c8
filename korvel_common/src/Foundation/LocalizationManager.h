#pragma once

#include "Foundation/KorvelExport.h"
#include "Foundation/LocalizedStringCode.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
class MDBAccessListener;

// One language of the localisation database.
struct KORVEL_API TLang
{
    std::string short_code;    // cs
    std::string full_code;     // cs-CZ: names the language in the database
    std::wstring display_name; // the name in its own language
    int windows_id = 0;        // Windows primary language id
    std::string osx_id;        // macOS language id

    TLang() = default;
    TLang(std::string shortCode, std::string fullCode, std::wstring displayName, int windowsId, std::string osxId);
};

// The key text of a code; empty text for a code outside the table.
KORVEL_API const char* LocalizedStringKey(LocalizedStringCode code);

// The process-wide store of localised texts: the database file beside the
// modules ("vanteos_loc.db", else "loc.db"), completed with rows for missing
// keys, copied into memory, and read in the language chosen by the
// configuration key "lang" or by the user-interface language. A key without
// a text answers with the key itself.
class KORVEL_API LocalizationManager
{
public:
    static LocalizationManager& GetInstance();

    static std::wstring GetW(LocalizedStringCode code);
    static std::string Get(LocalizedStringCode code);
    static std::wstring GetByCode(const char* key);

    // The language a code or name chooses; the current one when lang is
    // null or nothing matches.
    static TLang GetLang(const std::wstring* lang);
    static TLang GetLangFromWindows(int windowsId);
    static TLang GetLangFromOSX(std::string osxId);
    static const std::vector<TLang>& GetLanguagesList();

    // Loads the database again; with rereadConfiguration only when the
    // configuration now chooses another language.
    static void ReloadLocalizations(bool rereadConfiguration);

    void SetResultListener(MDBAccessListener* listener);

    LocalizationManager(const LocalizationManager&) = delete;
    LocalizationManager& operator=(const LocalizationManager&) = delete;

private:
    LocalizationManager();
    ~LocalizationManager();

    static LocalizationManager& Instance(); // created, not yet loaded
    // Back to the state before the first lookup (KVFirstUse).
    static void Forget();
    static const bool forgets_;

    void Load();
    void Seed(sqlite3* file);
    void ReadLanguages();
    // Index into the list of the language a code (and a Windows id) choose.
    int Choose(const std::wstring* lang, const int* windowsId) const;
    TLang LanguageAt(int index) const;
    std::wstring Lookup(const char* key);

    std::wstring folder_;
    std::vector<TLang> languages_;
    MDBAccessListener* listener_ = nullptr;
    bool loaded_ = false;
    int lastResult_ = 0;
    int current_ = -1; // index into languages_; -1 for none
    sqlite3* memory_ = nullptr;
    // Texts already looked up in the loaded language, by key.
    std::unordered_map<std::string, std::wstring> texts_;
    mutable std::recursive_mutex lock_;
};
