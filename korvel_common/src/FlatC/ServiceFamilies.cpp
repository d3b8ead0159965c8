// The configuration, localisation, string-vector and undoable-operation
// families of the flat C interface.
#include "Addon/UndoableOperation.h"
#include "FlatC/FlatCommon.h"
#include "FlatC/FlatRecords.h"
#include "FlatC/HandedOperation.h"
#include "Foundation/Config.h"
#include "Foundation/LocalizationManager.h"
#include "Utils/CUtils.h"

#include <cstring>
#include <vector>

namespace {

// Config_Default opens the fixed file; this makes one in the hooked heap.
class FlatConfig : public Config_Default
{
public:
    // Reset runs after the base has taken the path, as the last step of construction.
    explicit FlatConfig(std::wstring path) : Config_Default(std::move(path)) { Reset(); }
};

// The handle must have been a ConfigImpl pointer when it became void*, which is why Config_Create
// casts to that base before returning.
ConfigImpl& Cfg(void* handle) { return *static_cast<ConfigImpl*>(handle); }

// Copies a language into the caller's fixed-size record and does nothing when the record is null,
// so the exports need no check of their own.
void FillLang(FlatC::LanguageRecord* out, const TLang& lang)
{
    if (!out)
        return;
    // The capacities count char16_t units including the terminating zero: 3 leaves room for a
    // two-letter code, 6 for five units such as "en-US". They have to agree with the array sizes
    // in LanguageRecord.
    FlatC::PutWideText(out->shortCode, 3, CUtils::StringUTF8ToWstring(lang.short_code));
    FlatC::PutWideText(out->fullCode, 6, CUtils::StringUTF8ToWstring(lang.full_code));
    FlatC::PutWideText(out->displayName, 64, lang.display_name);
    out->windowsId = lang.windows_id;
    FlatC::PutWideText(out->osxId, 32, CUtils::StringUTF8ToWstring(lang.osx_id));
}

using StringVector = std::vector<std::string>;

} // namespace

// Writes text into a fixed field, cut to fit and always zero-terminated. The capacity must be at
// least 1, because capacity - 1 is unsigned and would wrap at 0.
void FlatC::PutWideText(char16_t* field, size_t capacity, const std::wstring& text)
{
    std::u16string wide = FlatC::ToU16(text);
    if (wide.size() > capacity - 1) {
        // With capacity 3, a letter followed by a surrogate pair is three units; the cut to two
        // leaves the letter and a high surrogate, which is then dropped, so only the letter is
        // stored.
        wide.resize(capacity - 1);
        // Never half a surrogate pair.
        if (!wide.empty() && wide.back() >= 0xD800 && wide.back() < 0xDC00)
            wide.pop_back();
    }
    // Clearing the whole field first supplies the terminator and removes leftovers of a longer
    // text from a reused record.
    std::memset(field, 0, capacity * sizeof(char16_t));
    std::memcpy(field, wide.data(), wide.size() * sizeof(char16_t));
}

extern "C" {

// --- Configuration ---

KORVEL_API void Config_Initialize(const char16_t* path) { Config_Default::Initialize(FlatC::ToWide(path)); }

KORVEL_API void* Config_Create()
{
    try {
        std::wstring file;
        {
            // The inner scope destroys this Config before the new one is made; only the copied
            // path is carried over.
            Config fixed;
            file = fixed->GetConfigFile();
        }
        // The cast to ConfigImpl* has to come before the conversion to void*, since Cfg and
        // Config_Delete cast back to exactly that type.
        return static_cast<ConfigImpl*>(FlatC::Make<FlatConfig>(file));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

KORVEL_API void Config_Delete(void* config) { FlatC::Release(static_cast<ConfigImpl*>(config)); }

KORVEL_API bool Config_GetBoolProperty(void* config, const char* key, bool def)
{
    return FlatC::Reported([&] { return Cfg(config).GetBoolProperty(key ? key : "", def); });
}

KORVEL_API KVBSTR Config_GetProperty(void* config, const char16_t* key)
{
    return FlatC::Reported([&] { return FlatC::WideToBstr(Cfg(config).GetProperty(FlatC::ToWide(key))); });
}

KORVEL_API bool Config_SetProperty(void* config, const char16_t* key, const char16_t* value)
{
    return FlatC::Reported([&] { return Cfg(config).SetProperty(FlatC::ToWide(key), FlatC::ToWide(value)); });
}

KORVEL_API KVBSTR Config_GetSetting(void* config, int setting)
{
    return FlatC::Reported([&] {
        ConfigImpl& c = Cfg(config);
        std::wstring path;
        // Settings 0 to 2 are read from the given object, 3 to 7 from static functions of Config,
        // so those do not depend on which handle is passed.
        switch (setting) {
        case 0: path = c.GetIFCDBFile(); break;
        case 1: path = c.GetTexturesDir(); break;
        case 2: path = c.GetObjectsDir(); break;
        case 3: path = Config::GetProgramDataKorvelPath(); break;
        case 4: path = Config::GetUserDataDir(); break;
        case 5: path = Config::GetCEFBinaryPath(); break;
        case 6: path = Config::GetDLLPath(); break;
        case 7: path = Config::GetLocalizationDirPath(); break;
        default: throw KVException(0, "Setting property out of range");
        }
        return FlatC::WideToBstr(path);
    });
}

// --- Localisation ---

KORVEL_API KVBSTR LocalizationManager_Get(int code)
{
    return FlatC::Reported(
        [&] { return FlatC::WideToBstr(LocalizationManager::GetW(static_cast<LocalizedStringCode>(code))); });
}

KORVEL_API KVBSTR LocalizationManager_GetCode(const char* key)
{
    return FlatC::Reported([&] { return FlatC::WideToBstr(LocalizationManager::GetByCode(key ? key : "")); });
}

KORVEL_API void LocalizationManager_GetLang(FlatC::LanguageRecord* out, const char16_t* lang)
{
    FlatC::Reported([&] {
        // Null is passed on as a null pointer and not as an empty string, so GetLang can tell "no
        // language given" from an empty name.
        if (!lang) {
            FillLang(out, LocalizationManager::GetLang(nullptr));
            return;
        }
        const std::wstring text = FlatC::ToWide(lang);
        // GetLang receives the address of a local string; FillLang copies the result into the
        // record before that string is destroyed.
        FillLang(out, LocalizationManager::GetLang(&text));
    });
}

KORVEL_API void LocalizationManager_GetLangFromOSX(FlatC::LanguageRecord* out, const char* osxId)
{
    FlatC::Reported([&] { FillLang(out, LocalizationManager::GetLangFromOSX(osxId ? osxId : "")); });
}

KORVEL_API void LocalizationManager_GetLangFromWindows(FlatC::LanguageRecord* out, int windowsId)
{
    FlatC::Reported([&] { FillLang(out, LocalizationManager::GetLangFromWindows(windowsId)); });
}

KORVEL_API bool LocalizationManager_GetLanguage(FlatC::LanguageRecord* out, int index)
{
    return FlatC::Reported([&] {
        const std::vector<TLang>& list = LocalizationManager::GetLanguagesList();
        // Out of range returns false and leaves the record untouched. With a valid index the
        // result is true even if out is null, so a caller can probe an index without a record.
        if (index < 0 || size_t(index) >= list.size())
            return false;
        FillLang(out, list[size_t(index)]);
        return true;
    });
}

KORVEL_API int64_t LocalizationManager_GetLanguagesCount()
{
    return FlatC::Reported([&] { return int64_t(LocalizationManager::GetLanguagesList().size()); });
}

KORVEL_API void LocalizationManager_ReloadLocalizations(bool rereadConfiguration)
{
    FlatC::Reported([&] { LocalizationManager::ReloadLocalizations(rereadConfiguration); });
}

// --- String vectors ---

KORVEL_API int64_t StringVector_GetSize(void* vector)
{
    // A null vector counts as empty, in line with StringVector_Get returning null for it.
    return vector ? int64_t(static_cast<StringVector*>(vector)->size()) : 0;
}

KORVEL_API KVBSTR StringVector_Get(void* vector, int index)
{
    // An index outside the vector gives null, as an empty entry does.
    if (!vector || index < 0)
        return nullptr;
    const StringVector& v = *static_cast<StringVector*>(vector);
    if (size_t(index) >= v.size())
        return nullptr;
    return FlatC::Utf8ToBstrOrNull(v[size_t(index)]);
}

KORVEL_API void StringVector_Append(void* vector, const char16_t* text)
{
    if (vector)
        static_cast<StringVector*>(vector)->push_back(FlatC::ToUtf8(text));
}

// --- Undoable operations ---

KORVEL_API KVBSTR UndoableOperation_GetName(void* operation)
{
    return FlatC::WideToBstr(static_cast<UndoableOperation*>(operation)->GetName());
}

KORVEL_API void UndoableOperation_PeformAndDelete(void* operation)
{
    auto* op = static_cast<UndoableOperation*>(operation);
    if (!op)
        return;
    // The guard deletes the operation when Execute returns and also when it throws. The handle is
    // dead after this call, so the caller must neither use nor delete it again.
    struct Deleter
    {
        UndoableOperation* op;
        ~Deleter() { delete op; }
    } deleter{op};
    op->Execute();
}

} // extern "C"
